// Print jobs as paper for the printing tests: the job previewed with the
// ESC/POS preview and compared dot for dot with a committed golden picture
// (TAVELO_UPDATE_GOLDEN=1 rewrites it); the job, its picture and its
// `escpos-dump` are kept as artefacts.
//
// Header-only: the including test target defines TAVELO_PREVIEW_FONT,
// TAVELO_ESCPOS_DUMP, TAVELO_PRINTING_ARTIFACTS and TAVELO_PRINTING_TESTDATA.
// One test thread at a time.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "escpos_tools/png.hpp"
#include "escpos_tools/preview.hpp"
#include "pos_core/escpos/builder.hpp"

extern char** environ;

namespace restaurant_testing::paper {

namespace fs = std::filesystem;

inline std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_file(const fs::path& p, std::string_view bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Runs a program (no shell) with its standard output into `out`; that output.
inline std::string run(const std::vector<std::string>& argv, const fs::path& out) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return "spawn failed";
  int status = 0;
  waitpid(pid, &status, 0);
  return read_file(out);
}

inline const escpos_tools::Preview& preview() {
  static const auto p = [] {
    auto font = pos_core::text_raster::Font::load(TAVELO_PREVIEW_FONT);
    if (!font) std::abort();
    return *escpos_tools::Preview::make(std::move(*font));
  }();
  return p;
}

inline fs::path artefact(const std::string& name) { return fs::path(TAVELO_PRINTING_ARTIFACTS) / name; }

// The dump of a kept job (`escpos-dump`, one line per command).
inline std::string dump_of(const std::string& name) {
  return run({TAVELO_ESCPOS_DUMP, artefact(name + ".escpos").string()}, artefact(name + ".dump.txt"));
}

// The job's paper against its golden picture; keeps job, picture and dump.
inline void expect_golden(const std::string& name, const pos_core::escpos::Bytes& job, std::uint32_t dots) {
  write_file(artefact(name + ".escpos"), std::string(job.begin(), job.end()));
  const escpos_tools::GrayImage paper = preview().render(job, dots);
  const std::string png = escpos_tools::encode_png(paper);
  write_file(artefact(name + ".png"), png);
  dump_of(name);
  const fs::path golden = fs::path(TAVELO_PRINTING_TESTDATA) / (name + ".png");
  if (std::getenv("TAVELO_UPDATE_GOLDEN")) write_file(golden, png);
  auto expected = escpos_tools::decode_png(read_file(golden));
  ASSERT_TRUE(expected) << golden;
  ASSERT_EQ(paper.width, expected->width);
  ASSERT_EQ(paper.height, expected->height) << name;
  std::size_t differ = 0;
  for (std::size_t i = 0; i < paper.pixels.size(); ++i) differ += (paper.pixels[i] < 128) != (expected->pixels[i] < 128);
  EXPECT_EQ(differ, 0u) << name;
}

}  // namespace restaurant_testing::paper
