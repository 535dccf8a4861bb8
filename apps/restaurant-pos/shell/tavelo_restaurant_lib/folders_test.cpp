/*
 * Checks the folder rules: which variable wins, what is said when none can be used, the modes of
 * the folders made, and the order in which resource folders are tried. The lookups run on fixed
 * environments, so the machine's own variables play no part; the rest works in temporary folders.
 */
#include "tavelo_restaurant_lib/folders.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "tavelo_testing/file_modes.hpp"
#include "tavelo_testing/temp_dir.hpp"

namespace tavelo_restaurant_lib::folders {
namespace {

namespace fs = std::filesystem;


TEST(Folders, XdgBaseDirectoriesThenHome) {
  struct Case {
    std::map<std::string, std::string, std::less<>> vars;
    std::string log;
    std::string data;
  };
  const Case cases[] = {
      {{{"HOME", "/home/till"}},
       "/home/till/.local/state/com.tavelo.restaurant/logs",
       "/home/till/.local/share/com.tavelo.restaurant"},
      {{{"HOME", "/home/till"}, {"XDG_STATE_HOME", "/var/till/state"}, {"XDG_DATA_HOME", "/var/till/data"}},
       "/var/till/state/com.tavelo.restaurant/logs",
       "/var/till/data/com.tavelo.restaurant"},
      // Relative and empty values do not count.
      {{{"HOME", "/home/till"}, {"XDG_STATE_HOME", "state"}, {"XDG_DATA_HOME", ""}},
       "/home/till/.local/state/com.tavelo.restaurant/logs",
       "/home/till/.local/share/com.tavelo.restaurant"},
  };
  for (const Case& c : cases) {
    // Comparing the result with a path holds only when there is a value and it is equal, so an
    // error fails here too.
    EXPECT_EQ(log_folder(fixed_env(c.vars)), fs::path(c.log));
    EXPECT_EQ(data_folder(fixed_env(c.vars)), fs::path(c.data));
  }
}

TEST(Folders, WithoutAnyBaseTheFolderCannotBeResolved) {
  // A relative HOME is refused just like a missing one, and with the same text.
  for (const auto& vars : {std::map<std::string, std::string, std::less<>>{},
                           std::map<std::string, std::string, std::less<>>{{"HOME", "relative/home"}}}) {
    EXPECT_EQ(log_folder(fixed_env(vars)).error(),
              "the log folder cannot be resolved: neither XDG_STATE_HOME nor HOME is set to an absolute path");
    EXPECT_EQ(data_folder(fixed_env(vars)).error(),
              "the application data folder cannot be resolved: neither XDG_DATA_HOME nor HOME is set to an "
              "absolute path");
  }
}

// The folders the till makes for itself are the user's alone whatever the
// umask: a missing base folder, and its own folder in it (tightened when it
// was there); a base the user already had keeps its mode.
TEST(Folders, TheApplicationFolderAndAMissingBaseAreMadeForTheUserAlone) {
  tavelo_testing::TempDir dir;
  // Under 022 a folder made with the default mode would come out as 0755, so the 0700 below cannot
  // come from the umask.
  tavelo_testing::ScopedUmask usual(022);
  // An error_code is true when it holds an error, so ASSERT_FALSE means the folder was made.
  ASSERT_FALSE(make_app_folder(dir / "state" / "com.tavelo.restaurant"));
  EXPECT_EQ(tavelo_testing::mode_of(dir / "state"), 0700);
  EXPECT_EQ(tavelo_testing::mode_of(dir / "state" / "com.tavelo.restaurant"), 0700);

  fs::create_directories(dir / "share" / "com.tavelo.restaurant");
  // Both start at 0755; afterwards the base must still have it, and the application folder must be
  // down to 0700.
  fs::permissions(dir / "share", fs::perms(0755));
  fs::permissions(dir / "share" / "com.tavelo.restaurant", fs::perms(0755));
  ASSERT_FALSE(make_app_folder(dir / "share" / "com.tavelo.restaurant"));
  EXPECT_EQ(tavelo_testing::mode_of(dir / "share"), 0755);
  EXPECT_EQ(tavelo_testing::mode_of(dir / "share" / "com.tavelo.restaurant"), 0700);

  std::ofstream(dir / "file") << "x";
  // A plain file stands in the base folder's place, so no folder can be made and the error must
  // come back.
  EXPECT_TRUE(make_app_folder(dir / "file" / "com.tavelo.restaurant"));
}

TEST(Folders, ResourcesOfAnInstalledReleaseComeFirst) {
  tavelo_testing::TempDir dir;
  const fs::path release = dir / "release-0.11.2";
  fs::create_directories(release / "bin");
  fs::create_directories(dir / "build" / "resources");
  // The release has bin but no share folder yet, so the build tree's folder is the answer; once
  // share exists, it wins.
  EXPECT_EQ(resource_folder(release / "bin" / "tavelo-restaurant", dir / "build" / "resources"),
            dir / "build" / "resources");
  fs::create_directories(release / "share" / "tavelo-restaurant");
  EXPECT_EQ(resource_folder(release / "bin" / "tavelo-restaurant", dir / "build" / "resources"),
            release / "share" / "tavelo-restaurant");
  EXPECT_EQ(resource_folder(dir / "elsewhere" / "bin" / "x", dir / "missing"), std::nullopt);
  EXPECT_EQ(resource_folder(dir / "elsewhere" / "bin" / "x", ""), std::nullopt);
}

}  // namespace
}  // namespace tavelo_restaurant_lib::folders
