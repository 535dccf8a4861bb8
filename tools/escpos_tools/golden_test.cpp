// The bilingual sample bill, printed for 80 mm (576 dots, native QR) and
// 58 mm (384 dots, QR drawn as an image), previewed as paper and compared dot
// for dot with the committed pictures in testdata/. The job and its preview
// are kept under test-artifacts/escpos/ for a reviewer; on a mismatch a
// picture of the differences is kept beside them. TAVELO_UPDATE_GOLDEN=1
// rewrites the committed pictures instead.
//
// The same job goes through the escpos-preview and escpos-dump programs, so
// the tools are tested as a reviewer runs them.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "escpos_tools/png.hpp"
#include "escpos_tools/preview.hpp"
#include "pos_core/escpos/builder.hpp"
#include "tavelo_testing/print_sample.hpp"
#include "tavelo_testing/temp_dir.hpp"

extern char** environ;

namespace escpos_tools {
namespace {

namespace fs = std::filesystem;
using pos_core::escpos::PrinterProfile;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Runs a program (no shell) with its standard output in `out`; its exit status.
int run(const std::vector<std::string>& argv, const fs::path& out) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

const Preview& preview() {
  static const Preview p = [] {
    auto font = pos_core::text_raster::Font::load(TAVELO_PREVIEW_FONT);
    if (!font) std::abort();
    return *Preview::make(std::move(*font));
  }();
  return p;
}

// Differences as a picture: black where both are black, grey where they differ.
GrayImage difference(const GrayImage& a, const GrayImage& b) {
  GrayImage out(std::max(a.width, b.width), std::max(a.height, b.height));
  for (std::uint32_t y = 0; y < out.height; ++y)
    for (std::uint32_t x = 0; x < out.width; ++x) {
      const bool ia = x < a.width && y < a.height && a.at(x, y) < 128;
      const bool ib = x < b.width && y < b.height && b.at(x, y) < 128;
      out.at(x, y) = ia && ib ? 0 : ia != ib ? 128 : 255;
    }
  return out;
}

// Dots that differ between the pictures (any size difference counts in full).
std::size_t count_differences(const GrayImage& a, const GrayImage& b) {
  if (a.width != b.width || a.height != b.height) return static_cast<std::size_t>(-1);
  std::size_t n = 0;
  for (std::size_t i = 0; i < a.pixels.size(); ++i) n += (a.pixels[i] < 128) != (b.pixels[i] < 128);
  return n;
}

struct GoldenCase {
  const char* name;
  PrinterProfile profile;
};
void PrintTo(const GoldenCase& c, std::ostream* os) { *os << c.name; }

class GoldenBill : public ::testing::TestWithParam<GoldenCase> {
 protected:
  fs::path artefact(std::string_view suffix) const {
    return fs::path(TAVELO_ARTIFACT_DIR) / (std::string(GetParam().name) + std::string(suffix));
  }
  fs::path golden() const { return fs::path(TAVELO_TESTDATA_DIR) / (std::string(GetParam().name) + ".png"); }
};

TEST_P(GoldenBill, PreviewMatchesTheCommittedPicture) {
  const PrinterProfile& profile = GetParam().profile;
  auto job = tavelo_testing::sample_bill(profile, tavelo_testing::print_raster());
  ASSERT_TRUE(job.has_value()) << job.error();
  const std::string bytes(job->begin(), job->end());
  write_file(artefact(".escpos"), bytes);

  const GrayImage paper = preview().render(*job, profile.dots);
  write_file(artefact(".png"), encode_png(paper));
  if (std::getenv("TAVELO_UPDATE_GOLDEN")) write_file(golden(), encode_png(paper));

  auto expected = decode_png(read_file(golden()));
  ASSERT_TRUE(expected.has_value()) << golden() << ": " << expected.error();
  const std::size_t differ = count_differences(paper, *expected);
  if (differ != 0) write_file(artefact(".diff.png"), encode_png(difference(paper, *expected)));
  EXPECT_EQ(paper.width, expected->width);
  EXPECT_EQ(paper.height, expected->height);
  EXPECT_EQ(differ, 0u) << "see " << artefact(".diff.png");
}

TEST_P(GoldenBill, ToolsReadTheJob) {
  const PrinterProfile& profile = GetParam().profile;
  auto job = tavelo_testing::sample_bill(profile, tavelo_testing::print_raster());
  ASSERT_TRUE(job.has_value()) << job.error();
  tavelo_testing::TempDir dir;
  write_file(dir / "job.escpos", std::string(job->begin(), job->end()));

  const fs::path png = artefact(".tool.png");
  fs::create_directories(png.parent_path());
  ASSERT_EQ(run({TAVELO_ESCPOS_PREVIEW, (dir / "job.escpos").string(), png.string(), "--dots",
                 std::to_string(profile.dots)},
                dir / "preview.out"),
            0);
  auto drawn = decode_png(read_file(png));
  ASSERT_TRUE(drawn.has_value()) << drawn.error();
  auto expected = decode_png(read_file(golden()));
  ASSERT_TRUE(expected.has_value()) << expected.error();
  EXPECT_EQ(count_differences(*drawn, *expected), 0u);

  ASSERT_EQ(run({TAVELO_ESCPOS_DUMP, (dir / "job.escpos").string()}, dir / "dump.txt"), 0);
  const std::string dump = read_file(dir / "dump.txt");
  write_file(artefact(".dump.txt"), dump);
  EXPECT_NE(dump.find("ESC @  initialise"), std::string::npos);
  EXPECT_NE(dump.find("text \"YASMEEN\""), std::string::npos);
  // The dash is first found in cp1252, which holds the é and è of later lines too.
  EXPECT_NE(dump.find("ESC t 16  code page cp1252"), std::string::npos);
  EXPECT_NE(dump.find("text \"– Riyadh\""), std::string::npos);
  EXPECT_NE(dump.find("text \"1 x Café Crème"), std::string::npos);
  EXPECT_EQ(dump.find("ESC t 0 "), std::string::npos);
  EXPECT_NE(dump.find(profile.dots == 576 ? "raster band 576x" : "raster band 384x"), std::string::npos);
  EXPECT_NE(dump.find("GS V 1  cut (partial)"), std::string::npos);
  EXPECT_EQ(dump.find("unknown"), std::string::npos);
  if (profile.native_qr) {
    EXPECT_NE(dump.find("GS ( k  QR store 42 bytes \"https://till.example/bill/0042?total=97.00\""),
              std::string::npos);
    EXPECT_NE(dump.find("GS ( k  QR print"), std::string::npos);
  } else {
    EXPECT_EQ(dump.find("GS ( k"), std::string::npos);
  }
}

PrinterProfile drawn_qr_58() {
  PrinterProfile p = pos_core::escpos::preset_58();
  p.native_qr = false;
  return p;
}

INSTANTIATE_TEST_SUITE_P(Paper, GoldenBill,
                         ::testing::Values(GoldenCase{"bilingual_576", pos_core::escpos::preset_80()},
                                           GoldenCase{"bilingual_384", drawn_qr_58()}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace escpos_tools
