// The test pauses of the headless core's test build (tavelo-restaurant-core-
// paused: the program's own main with this file beside it). Linked into no
// program that ships.
//
// With TAVELO_TEST_PAUSE_DIR naming a folder, a command reaching a pause
// point (restaurant_core/hooks/pause.hpp) whose "<point>.hold" file is in it
// takes that file away (the hold is for one command), writes
// "<point>.reached" and waits until "<point>.go" is there, then removes it
// and goes on. It waits at most 120 s, so a test that fails before letting
// it go never leaves the program stuck. Without the variable, or without a
// hold file, a pause point does nothing.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "restaurant_core/hooks/pause.hpp"

namespace {

namespace fs = std::filesystem;

void hold_at(std::string_view point) {
  const char* dir = std::getenv("TAVELO_TEST_PAUSE_DIR");
  if (!dir || !*dir) return;
  const fs::path folder(dir);
  const std::string name(point);
  std::error_code ec;
  if (!fs::remove(folder / (name + ".hold"), ec) || ec) return;
  std::ofstream(folder / (name + ".reached")) << "reached\n";
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!fs::exists(folder / (name + ".go"), ec) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  fs::remove(folder / (name + ".go"), ec);
}

const bool installed = [] {
  restaurant_core::hooks::install_pause_handler(&hold_at);
  return true;
}();

}  // namespace
