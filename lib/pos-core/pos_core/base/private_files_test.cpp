/*
 * Runs the folder and file helpers against real files in a temporary folder and compares the
 * permission bits they leave. The creation tests first clear the umask, and the tightening test
 * sets each starting mode by hand, so the expected modes do not depend on the environment.
 */
#include "pos_core/base/private_files.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "tavelo_testing/file_modes.hpp"
#include "tavelo_testing/temp_dir.hpp"

namespace pos_core::private_files {
namespace {

namespace fs = std::filesystem;
using tavelo_testing::mode_of;

TEST(PrivateFiles, FoldersAndFilesAreMadeForTheOwnerAloneWhateverTheUmask) {
  tavelo_testing::TempDir tmp;
  // With a umask of 0 the system strips no bits, so the 0700 and 0600 below can come only from the
  // code under test.
  tavelo_testing::ScopedUmask open_umask(0);
  ASSERT_FALSE(make_private_folder(tmp / "a" / "data"));
  EXPECT_EQ(mode_of(tmp / "a" / "data"), 0700);
  ASSERT_FALSE(create_private_file(tmp / "a" / "data" / "f.db"));
  EXPECT_EQ(mode_of(tmp / "a" / "data" / "f.db"), 0600);
  // An existing file is left as it is.
  std::ofstream(tmp / "kept") << "x";
  // 0640 is wider than 0600, so a call that tightened an existing file would show here.
  fs::permissions(tmp / "kept", fs::perms(0640));
  ASSERT_FALSE(create_private_file(tmp / "kept"));
  EXPECT_EQ(mode_of(tmp / "kept"), 0640);
  // A link is not created through.
  fs::create_symlink(tmp / "elsewhere", tmp / "link");
  (void)create_private_file(tmp / "link");
  EXPECT_FALSE(fs::exists(tmp / "elsewhere"));
}

// A folder made only when missing: then 0700 whatever the umask; one that
// exists keeps its mode; a file in its place is an error.
TEST(PrivateFiles, AFolderCreatedWhenMissingIsTheOwnersAlone) {
  tavelo_testing::TempDir tmp;
  tavelo_testing::ScopedUmask open_umask(0);
  fs::create_directories(tmp / "shared");
  // Under umask 0 the folder was made 0777, so the mode it must keep is set explicitly.
  fs::permissions(tmp / "shared", fs::perms(0755));
  std::ofstream(tmp / "file") << "x";
  const struct {
    fs::path folder;
    int mode;
    bool fails;
  } cases[] = {
      {tmp / "state", 0700, false},
      {tmp / "deep" / "state", 0700, false},
      {tmp / "shared", 0755, false},
      {tmp / "file", 0, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(static_cast<bool>(create_private_folder(c.folder)), c.fails) << c.folder;
    // A failing row has no folder to measure, so its mode of 0 is never compared.
    if (!c.fails) {
      EXPECT_EQ(mode_of(c.folder), c.mode) << c.folder;
    }
  }
}

TEST(PrivateFiles, TighteningTakesOthersOffPlainFilesOnly) {
  tavelo_testing::TempDir tmp;
  const fs::path dir = tmp / "d";
  fs::create_directories(dir / "sub");
  // Bits are only taken away: 0755 loses the owner's execute bit too and ends at 0600, while 0400
  // does not gain a write bit.
  struct Case {
    const char* name;
    int before;
    int after;
  } cases[] = {{"wide.db", 0644, 0600}, {"exec", 0755, 0600}, {"narrow", 0400, 0400}, {"own", 0600, 0600}};
  for (const auto& c : cases) {
    std::ofstream(dir / c.name) << "x";
    fs::permissions(dir / c.name, fs::perms(c.before));
  }
  fs::permissions(dir / "sub", fs::perms(0755));
  std::ofstream(tmp / "outside") << "x";
  fs::permissions(tmp / "outside", fs::perms(0644));
  // A chmod through this link would turn the target's 0644 into 0600.
  fs::create_symlink(tmp / "outside", dir / "link");

  tighten_files_in(dir);
  for (const auto& c : cases) EXPECT_EQ(mode_of(dir / c.name), c.after) << c.name;
  EXPECT_EQ(mode_of(dir / "sub"), 0755) << "folders inside are not files";
  EXPECT_EQ(mode_of(tmp / "outside"), 0644) << "a link is not followed";
  // Named directly, the same folder is tightened, so its 0755 above came from the folder scan
  // skipping it.
  ASSERT_FALSE(tighten(dir / "sub"));
  EXPECT_EQ(mode_of(dir / "sub"), 0700);
}

}  // namespace
}  // namespace pos_core::private_files
