// The window program on a machine without a display: it ends before the
// start-up, with the shell's message and status 101, and leaves nothing.
#include "tavelo_restaurant_lib/entry.hpp"

#include <gtest/gtest.h>

#include "tavelo_testing/headless_core.hpp"
#include "tavelo_testing/temp_dir.hpp"

namespace tavelo_restaurant_lib {
namespace {

namespace fs = std::filesystem;

TEST(WindowProgram, WithoutADisplayItEndsBeforeTheStart) {
  tavelo_testing::TempDir home;
  const auto [status, err] = tavelo_testing::HeadlessCore::run_to_end(
      TAVELO_WINDOW_PROGRAM, tavelo_testing::CoreOptions{.env = {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}},
                                                         .home = home.path()});
  EXPECT_EQ(status, 101);
  EXPECT_NE(err.find("error while running Tavelo Restaurant: cannot open the display"), std::string::npos) << err;
  // Logging never started: no log folder, no database.
  EXPECT_FALSE(fs::exists(home / "state"));
  EXPECT_FALSE(fs::exists(home / "data"));
}

}  // namespace
}  // namespace tavelo_restaurant_lib
