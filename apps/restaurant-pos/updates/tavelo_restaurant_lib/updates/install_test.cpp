/*
 * Runs the installer against real folders, archives built in memory and forked child processes,
 * and judges it by what the disk holds afterwards and by what the installed program prints. The
 * helpers build a package whose program echoes its own version, so starting it through the
 * "current" link tells which release is live. The fixture installs 0.11.2 into a fresh temporary
 * folder first; each test then installs more versions, feeds in packages that must be refused, or
 * kills an install midway. Refusals are compared by their text and by the release that still runs
 * after them.
 */
#include "tavelo_restaurant_lib/updates/install.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "tavelo_testing/tar_builder.hpp"
#include "tavelo_testing/temp_dir.hpp"

namespace tavelo_restaurant_lib::updates {
namespace {

namespace fs = std::filesystem;
using tavelo_testing::TarEntry;
using tavelo_testing::TempDir;

// The program is a shell script that prints its version and a newline, so its output identifies
// the release it was started from.
std::string program_text(std::string_view version) { return "#!/bin/sh\necho " + std::string(version) + "\n"; }

// A package of `version`: its program, some folders and files of a size
// that makes unpacking take a moment, a link and a hard link.
std::vector<TarEntry> release_entries(std::string_view version, int files = 3, std::size_t size = 1000) {
  // Some names carry a "./" prefix and others do not, so an ordinary install covers both
  // spellings. The program entry needs an execute bit, or the package is refused as having no
  // program.
  std::vector<TarEntry> e = {
      TarEntry::dir("./"),
      TarEntry::dir("./bin/"),
      TarEntry::file("./bin/tavelo-restaurant", program_text(version), 0755),
      TarEntry::symlink("bin/tavelo", "tavelo-restaurant"),
  };
  // The version is appended to each file's filler, so the same path differs between releases and a
  // folder mixed from two of them would show. With the defaults, file0.bin of 0.11.2 is 1000 times
  // 'a' followed by "0.11.2", 1006 bytes. The letters start over at file26.
  for (int i = 0; i < files; ++i)
    e.push_back(TarEntry::file("share/data/file" + std::to_string(i) + ".bin",
                               std::string(size, static_cast<char>('a' + i % 26)) + std::string(version)));
  // A hard link may name only an earlier file, so this entry has to follow the loop, and `files`
  // must be at least 1.
  e.push_back(TarEntry::hardlink("share/data/copy.bin", "share/data/file0.bin"));
  return e;
}

// Packs the same entries that `release_entries` gives for these arguments, so a test can rebuild
// the list later to know what an installed release must contain.
std::string release_package(std::string_view version, int files = 3, std::size_t size = 1000) {
  return tavelo_testing::make_tar_gz(release_entries(version, files, size));
}

// Runs a program and gives what it wrote on its standard output.
std::optional<std::string> run_program(const fs::path& program) {
  int out[2];
  if (::pipe(out) != 0) return std::nullopt;
  pid_t pid = ::fork();
  // The child makes the pipe its standard output and replaces itself with the program. If that
  // fails it leaves with 127, which the status check below turns into an empty result.
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::close(out[1]);
    ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  // The parent has closed its own write end by now; with it open, the read loop would never see
  // the end of the output. Reading comes before waiting, so a program that fills the pipe cannot
  // block for good.
  std::string text;
  char buf[256];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Death by a signal and a non-zero exit both count as "does not run", whatever was printed
  // before.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return text;
}

// A file that cannot be opened gives an empty string, the same as an empty file does.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every name under `dir` (recursive, relative), links not followed.
std::set<std::string> names_under(const fs::path& dir) {
  std::set<std::string> out;
  std::error_code ec;
  // With `ec`, a folder that cannot be opened gives the end iterator at once, and so an empty set
  // instead of an exception.
  for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::recursive_directory_iterator(); ++it)
    out.insert(fs::relative(it->path(), dir).string());
  return out;
}

// Gives each test its own install folder in which 0.11.2 is already installed and current. That
// release came from `install_package` itself, so its lock file and link are the real ones.
class InstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The install folder has to exist beforehand; `install_package` refuses a missing one. The
    // install that follows is the case with no "current" link to replace.
    fs::create_directories(layout.root);
    auto first = install_package(layout, "0.11.2", release_package("0.11.2"));
    // A fatal failure here makes GoogleTest skip the test body, so the tests can rely on a working
    // first release.
    ASSERT_TRUE(first) << first.error();
  }

  // The path of the link itself, not of the release behind it. A test that must remember a release
  // across an install resolves it with `fs::canonical` first.
  fs::path current() const { return layout.root / kCurrentLink; }
  // Starts the program through the link and strips one trailing newline, so the result compares
  // directly with a version such as "0.11.2". Empty when the program does not run.
  std::optional<std::string> running_version() const {
    auto out = run_program(current() / layout.program);
    if (out && !out->empty() && out->back() == '\n') out->pop_back();
    return out;
  }

  // Declared before `layout`, whose initialiser uses it; members are initialised in declaration
  // order.
  TempDir tmp;
  // `running_release` stays empty here, so installs through this layout protect just the new
  // release and the one it replaced.
  InstallLayout layout{tmp / "install"};
};

TEST_F(InstallTest, InstallsBesideTheCurrentVersionAndSwitches) {
  // Resolved now, because after the next install the link leads to another folder.
  fs::path old_release = fs::canonical(current());
  EXPECT_EQ(running_version(), "0.11.2");
  auto installed = install_package(layout, "0.12.0", release_package("0.12.0"));
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(fs::canonical(current()), fs::canonical(*installed));
  EXPECT_EQ(installed->parent_path(), layout.root);
  EXPECT_TRUE(installed->filename().string().starts_with("release-0.12.0-"));
  EXPECT_TRUE(fs::is_symlink(current()));
  EXPECT_EQ(running_version(), "0.12.0");
  EXPECT_TRUE(fs::exists(old_release / layout.program));  // the running one stays
  EXPECT_EQ(read_file(current() / "share/data/copy.bin"), read_file(current() / "share/data/file0.bin"));
  EXPECT_EQ(fs::read_symlink(current() / "bin/tavelo"), "tavelo-restaurant");
  // Two names for one inode: the hard link was made as a link, not as a second copy of the
  // contents.
  EXPECT_EQ(fs::hard_link_count(current() / "share/data/file0.bin"), 2u);

  // A third version: the first one is removed, the one it replaces stays.
  auto third = install_package(layout, "0.13.0", release_package("0.13.0"));
  ASSERT_TRUE(third) << third.error();
  // The third install keeps 0.13.0 and the 0.12.0 it replaced; 0.11.2 is neither, and this layout
  // names no running release.
  EXPECT_FALSE(fs::exists(old_release));
  EXPECT_TRUE(fs::exists(*installed));
  std::set<std::string> top;
  for (const auto& d : fs::directory_iterator(layout.root)) top.insert(d.path().filename().string());
  // An exact set, so a forgotten staging folder or temporary link would fail here too. The lock
  // file stays between installs.
  EXPECT_EQ(top, (std::set<std::string>{".install.lock", "current", installed->filename().string(),
                                        third->filename().string()}));
}

// The restart after an install did not happen (or did not start the new
// program): a second install in the same process must not remove the
// folder it runs from.
TEST_F(InstallTest, ASecondInstallBeforeTheRestartKeepsTheRunningRelease) {
  // Unlike the fixture's layout, this one carries the name of the release it was located from,
  // which is what protects 0.11.2 below.
  auto running = locate_install(current() / layout.program);
  ASSERT_TRUE(running);
  const fs::path started_from = fs::canonical(current());
  EXPECT_EQ(running->running_release, started_from.filename().string());
  auto second = install_package(*running, "0.12.0", release_package("0.12.0"));
  ASSERT_TRUE(second) << second.error();
  // This install replaces 0.12.0, so 0.11.2 is no longer the previous release and survives through
  // `running_release` alone.
  auto third = install_package(*running, "0.13.0", release_package("0.13.0"));
  ASSERT_TRUE(third) << third.error();
  EXPECT_EQ(run_program(started_from / layout.program), "0.11.2\n");  // still there, still runs
  EXPECT_TRUE(fs::exists(*second));  // the one the third replaced
  EXPECT_EQ(running_version(), "0.13.0");
  // Once the new version runs, the old folder goes with its next install.
  auto restarted = locate_install(current() / layout.program);
  ASSERT_TRUE(restarted);
  // Located again after the switch, the running release is 0.13.0, which is also the one being
  // replaced. One old release is therefore kept, and both 0.11.2 and 0.12.0 go.
  ASSERT_TRUE(install_package(*restarted, "0.14.0", release_package("0.14.0")));
  EXPECT_FALSE(fs::exists(started_from));
  EXPECT_FALSE(fs::exists(*second));
  EXPECT_TRUE(fs::exists(*third));
}

// A package is judged by what it unpacks to before anything is written: a
// few kilobytes may announce gigabytes.
TEST_F(InstallTest, APackageThatUnpacksTooLargeIsRefusedBeforeWriting) {
  // Puts a valid program in front of the extra entries, so a refusal comes from their size or
  // number and not from a missing program.
  const auto with_program = [](std::vector<TarEntry> extra) {
    std::vector<TarEntry> e = {TarEntry::file("bin/tavelo-restaurant", program_text("9.0.0"), 0755)};
    for (auto& x : extra) e.push_back(std::move(x));
    return tavelo_testing::make_tar_gz(e);
  };
  std::vector<TarEntry> many;
  // Thirty files and the program make 31 entries, above the limit of 20 used below.
  for (int i = 0; i < 30; ++i) many.push_back(TarEntry::file("f" + std::to_string(i), "x"));
  struct Case {
    std::string name;
    std::string package;
    PackageLimits limits;
    std::string text;
  };
  // Two entries of 1 GiB add up to exactly 2147483648 bytes, which the limit still allows; the 21
  // bytes of the program script take the sum over it. The zeros are 3 MiB against a limit of 2
  // MiB, though they compress to very little.
  const std::vector<Case> cases = {
      {"a 10 GiB sparse entry", with_program({TarEntry::sparse("share/big", 10ull << 30, std::string(4096, 'x'))}),
       {}, "the package unpacks to more than 2147483648 bytes"},
      {"entries adding up past the cap",
       with_program({TarEntry::sparse("a", 1ull << 30, "x"), TarEntry::sparse("b", 1ull << 30, "x")}), {},
       "the package unpacks to more than 2147483648 bytes"},
      {"compressed zeros", with_program({TarEntry::file("zeros", std::string(3u << 20, '\0'))}),
       PackageLimits{.max_bytes = 2u << 20}, "the package unpacks to more than 2097152 bytes"},
      {"too many entries", with_program(many), PackageLimits{.max_entries = 20}, "the package holds more than 20 entries"},
  };
  for (const auto& c : cases) {
    // Shows that the archive itself is small, so the refusal must come from the unpacked size or
    // the entry count.
    EXPECT_LT(c.package.size(), 64u * 1024) << c.name;
    auto got = install_package(layout, "9.0.0", c.package, c.limits);
    ASSERT_FALSE(got) << c.name;
    EXPECT_EQ(got.error().text, c.text) << c.name;
    // The check alone gives the same refusal as the install, with no install folder involved.
    EXPECT_EQ(check_package(c.package, c.limits).error().text, c.text) << c.name;
  }
  // More than the disk holds, under a cap that would allow it.
  auto huge = install_package(layout, "9.0.0", with_program({TarEntry::sparse("share/huge", 1ull << 52, "x")}),
                              PackageLimits{.max_bytes = ~0ull});
  // The entry announces 2^52 bytes (4 PiB) and the limit is the largest 64-bit number, so the free
  // space is what decides.
  ASSERT_FALSE(huge);
  // The free space differs between machines, so just the fixed parts of the message are compared.
  EXPECT_TRUE(huge.error().text.starts_with("the package needs ")) << huge.error().text;
  EXPECT_NE(huge.error().text.find(" bytes but the install folder has "), std::string::npos) << huge.error().text;
  // Nothing was written: one release, no staging folder, the old version runs.
  std::set<std::string> top;
  for (const auto& d : fs::directory_iterator(layout.root)) top.insert(d.path().filename().string());
  EXPECT_EQ(top.size(), 3u);  // the lock, "current" and the one release
  for (const auto& name : top) EXPECT_FALSE(name.starts_with(".incoming-")) << name;
  EXPECT_EQ(running_version(), "0.11.2");
  // Within the limits the same kind of package installs.
  auto fits = install_package(layout, "9.0.0", with_program({TarEntry::sparse("share/small", 1u << 20, "x")}));
  ASSERT_TRUE(fits) << fits.error();
  // The sparse entry stores one byte of data but must come out at its full 1 MiB length.
  EXPECT_EQ(fs::file_size(*fits / "share/small"), 1u << 20);
}

TEST_F(InstallTest, ModesAreLimited) {
  auto pkg = tavelo_testing::make_tar_gz({TarEntry::file("bin/tavelo-restaurant", program_text("1.0.0"), 06777),
                                          TarEntry::file("readonly", "x", 0400)});
  auto installed = install_package(layout, "1.0.0", pkg);
  ASSERT_TRUE(installed) << installed.error();
  struct stat st {};
  ASSERT_EQ(::stat((*installed / "bin/tavelo-restaurant").c_str(), &st), 0);
  // From 06777 the set-id bits and the write bits of group and others are dropped, leaving 0755.
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  ASSERT_EQ(::stat((*installed / "readonly").c_str(), &st), 0);
  // Modes are also raised where needed: a file packed as 0400 gets owner write and ends as 0600.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  ASSERT_EQ(::stat(installed->c_str(), &st), 0);
  // Unpacking happens in a private staging folder, so the finished release has to be opened up to
  // 0755 for other users to reach the program.
  EXPECT_EQ(st.st_mode & 07777, 0755u);
}

TEST_F(InstallTest, UnsafeArchivesAreRefusedBeforeAnythingIsWritten) {
  // Nearly every case starts with this valid program, so the entry after it is the reason for the
  // refusal.
  const auto program = TarEntry::file("bin/tavelo-restaurant", program_text("9.0.0"), 0755);
  struct Case {
    std::string name;
    std::vector<TarEntry> entries;
    std::string text;
  };
  auto fifo = TarEntry::file("pipe", "");
  fifo.type = TarEntry::Fifo;
  // In "link through another link", "here/.." looks like the package folder when read as text, but
  // "here" is a link to "." and so ".." leads to the parent. The two "lib/x" cases swap file and
  // link, since the order must not matter. "./a" and "a" are one name once normalised. An empty
  // entry list stands for bytes that are no archive.
  const std::vector<Case> cases = {
      {"parent folder", {program, TarEntry::file("../x", "evil")}, "the package holds a path with \"..\": ../x"},
      {"parent inside a path", {program, TarEntry::file("bin/../../x", "evil")},
       "the package holds a path with \"..\": bin/../../x"},
      {"absolute path", {program, TarEntry::file("/tmp/evil", "evil")},
       "the package holds an absolute path: /tmp/evil"},
      {"absolute link", {program, TarEntry::symlink("etc", "/etc")},
       "the package holds a link that leaves the folder: etc -> /etc"},
      {"link to the parent", {program, TarEntry::symlink("up", "..")},
       "the package holds a link that leaves the folder: up -> .."},
      {"link out of a sub-folder", {program, TarEntry::symlink("bin/out", "../../x")},
       "the package holds a link that leaves the folder: bin/out -> ../../x"},
      {"link through another link", {program, TarEntry::symlink("here", "."), TarEntry::symlink("out", "here/..")},
       "the package holds a link that leaves the folder: out -> here/.."},
      {"file written through a link", {program, TarEntry::symlink("lib", "bin"), TarEntry::file("lib/x", "x")},
       "the package holds a path that leads through a link: lib/x"},
      {"file through a link that comes later", {program, TarEntry::file("lib/x", "x"), TarEntry::symlink("lib", "bin")},
       "the package holds a path that leads through a link: lib/x"},
      {"hard link outside", {program, TarEntry::hardlink("pw", "../../etc/passwd")},
       "the package holds a hard link that leaves the folder: pw -> ../../etc/passwd"},
      {"hard link to an absolute path", {program, TarEntry::hardlink("pw", "/etc/passwd")},
       "the package holds a hard link that leaves the folder: pw -> /etc/passwd"},
      {"hard link to nothing before it", {program, TarEntry::hardlink("h", "later"), TarEntry::file("later", "x")},
       "the package holds a hard link to something that is not a file before it: h -> later"},
      {"hard link to a folder", {program, TarEntry::dir("d"), TarEntry::hardlink("h", "d")},
       "the package holds a hard link to something that is not a file before it: h -> d"},
      {"special file", {program, fifo}, "the package holds a special file: pipe"},
      {"same name twice", {program, TarEntry::file("a", "1"), TarEntry::file("./a", "2")},
       "the package holds a twice"},
      {"not an archive", {}, ""},
  };
  const fs::path before_link = fs::read_symlink(current());
  // Taken over the whole temporary folder rather than the install folder, so a file that escaped
  // one level up would show as well. The lock file already exists from the first install and adds
  // no name.
  const auto before = names_under(tmp.path());
  for (const auto& c : cases) {
    std::string pkg = c.entries.empty() ? std::string("not a tar.gz at all") : tavelo_testing::make_tar_gz(c.entries);
    auto got = install_package(layout, "9.0.0", pkg);
    ASSERT_FALSE(got) << c.name;
    if (!c.text.empty()) {
      EXPECT_EQ(got.error().text, c.text) << c.name;
    } else {
      EXPECT_TRUE(got.error().text.starts_with("the package cannot be read: ")) << got.error();
    }
    // The whole failure is compared, not just its text: both functions must refuse for the same
    // reason.
    EXPECT_EQ(check_package(pkg).error(), got.error()) << c.name;
    EXPECT_EQ(names_under(tmp.path()), before) << c.name;  // nothing written anywhere
    EXPECT_EQ(fs::read_symlink(current()), before_link) << c.name;
  }
  EXPECT_FALSE(fs::exists(tmp.path() / "x"));
  EXPECT_FALSE(fs::exists("/tmp/evil"));
}

TEST_F(InstallTest, LinksThatStayInsideAreKept) {
  auto entries = release_entries("1.0.0");
  // Read from "share", ".." is the package folder itself, so the target stays inside.
  entries.push_back(TarEntry::symlink("share/up", "../bin/tavelo-restaurant"));
  // Two steps up from "share/data" reach the package folder exactly; one more would leave it. The
  // "./" in the middle must not confuse the count.
  entries.push_back(TarEntry::symlink("share/data/deep", "../../share/./data/file1.bin"));
  // The package folder itself still counts as inside.
  entries.push_back(TarEntry::symlink("self", "."));
  // A target that does not exist is accepted: the rule concerns where a link leads, not whether
  // something is there.
  entries.push_back(TarEntry::symlink("bin/dangling", "missing"));
  auto checked = check_package(tavelo_testing::make_tar_gz(entries));
  ASSERT_TRUE(checked) << checked.error();
  auto installed = install_package(layout, "1.0.0", tavelo_testing::make_tar_gz(entries));
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(read_file(*installed / "share/data/deep"), read_file(*installed / "share/data/file1.bin"));
  EXPECT_EQ(run_program(*installed / "share/up"), "1.0.0\n");
}

TEST_F(InstallTest, APackageWithoutItsProgramIsRefused) {
  const fs::path before_link = fs::read_symlink(current());
  struct Case {
    std::string name;
    std::vector<TarEntry> entries;
  };
  // Nothing in these archives breaks the path rules, so they get past the safety check and fail at
  // the later check of the unpacked program: absent, without an execute bit, or not a regular
  // file.
  const std::vector<Case> cases = {
      {"no program", {TarEntry::file("README", "x")}},
      {"not executable", {TarEntry::file("bin/tavelo-restaurant", program_text("2.0.0"), 0644)}},
      {"a folder", {TarEntry::dir("bin/tavelo-restaurant")}},
  };
  for (const auto& c : cases) {
    auto got = install_package(layout, "2.0.0", tavelo_testing::make_tar_gz(c.entries));
    ASSERT_FALSE(got) << c.name;
    EXPECT_EQ(got.error().text, "the package has no program bin/tavelo-restaurant") << c.name;
    EXPECT_EQ(fs::read_symlink(current()), before_link);
    // Unlike an unsafe archive, these packages reach the staging folder first, so the refusal has
    // to clean it up.
    for (const auto& d : fs::directory_iterator(layout.root))
      EXPECT_FALSE(d.path().filename().string().starts_with(".incoming-")) << c.name;
  }
  EXPECT_EQ(running_version(), "0.11.2");
}

TEST_F(InstallTest, LeftOversOfAnInterruptedInstallAreCleared) {
  fs::create_directories(layout.root / ".incoming-abcdef/bin");
  // Stands for a new link that was made but not yet renamed over "current". Its target does not
  // exist.
  fs::create_symlink("release-x", layout.root / ".current-abcdef");
  ASSERT_TRUE(install_package(layout, "0.12.0", release_package("0.12.0")));
  EXPECT_FALSE(fs::exists(layout.root / ".incoming-abcdef"));
  // `fs::exists` follows links and would say false for this dangling one even if it were still
  // there, so the link itself is tested.
  EXPECT_FALSE(fs::is_symlink(layout.root / ".current-abcdef"));
  fs::create_directories(layout.root / "keep-me");  // not ours: left alone
  ASSERT_TRUE(install_package(layout, "0.13.0", release_package("0.13.0")));
  EXPECT_TRUE(fs::exists(layout.root / "keep-me"));
}

TEST_F(InstallTest, OneInstallAtATimeAndSaneArguments) {
  // A flock lock belongs to the open file, not to the process, so this separate open conflicts
  // with the installer's own even though both run in the same process.
  int fd = ::open((layout.root / ".install.lock").c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  auto got = install_package(layout, "0.12.0", release_package("0.12.0"));
  ::close(fd);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text, "another update is being installed");
  // The version becomes part of a folder name, so one with slashes and ".." is refused. The lock
  // is free again here, so it plays no part in this refusal or the next.
  EXPECT_FALSE(install_package(layout, "../../x", release_package("0.12.0")));
  EXPECT_FALSE(install_package(InstallLayout{tmp / "missing"}, "0.12.0", release_package("0.12.0")));
  EXPECT_EQ(running_version(), "0.11.2");

  fs::path real = fs::read_symlink(current());
  fs::remove(current());
  // A link can be replaced by a rename, but a folder in its place cannot, so the installer must
  // notice this and refuse.
  fs::create_directory(current());  // a folder where the link belongs
  auto refused = install_package(layout, "0.12.0", release_package("0.12.0"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text, "the install folder's \"current\" is not a link");
}

TEST_F(InstallTest, LocatesTheInstallFolderFromTheRunningProgram) {
  auto found = locate_install(current() / layout.program);
  ASSERT_TRUE(found);
  // The root comes back resolved, so the expected path is resolved too; the temporary folder may
  // itself lie behind a link.
  EXPECT_EQ(found->root, fs::canonical(layout.root));
  EXPECT_EQ(found->program, "bin/tavelo-restaurant");
  // The resolved path is the form /proc/self/exe gives; the call above went through the link, and
  // both must be recognised.
  EXPECT_TRUE(locate_install(fs::canonical(current() / layout.program)));
  // A program elsewhere (a build folder) or a release that is not current.
  fs::create_directories(tmp / "build/bin");
  std::ofstream(tmp / "build/bin/tavelo-restaurant") << "x";
  EXPECT_FALSE(locate_install(tmp / "build/bin/tavelo-restaurant"));
  fs::path old = fs::canonical(current());
  ASSERT_TRUE(install_package(layout, "0.12.0", release_package("0.12.0")));
  // The old release is still on disk as the one just replaced, but "current" no longer points at
  // it, so a program started from there is not the installed one.
  EXPECT_FALSE(locate_install(old / layout.program));
  EXPECT_FALSE(locate_install(tmp / "nothing"));
}

// A child installs while the parent kills it at a random moment; after each
// kill "current" must name a whole version that runs.
TEST_F(InstallTest, SigkillAtAnyMomentLeavesAWholeVersion) {
  // Forty files of 20,000 bytes each make unpacking long enough for a random kill to land inside
  // it.
  const std::map<std::string, std::string> packages = {
      {"1.0.0", release_package("1.0.0", 40, 20'000)},
      {"2.0.0", release_package("2.0.0", 40, 20'000)},
  };
  // What a whole release must contain, by normalised path: "./bin/tavelo-restaurant" becomes
  // "bin/tavelo-restaurant", as it is found on disk. Links and folders are left out.
  auto expected_files = [](std::string_view version) {
    std::map<std::string, std::string> files;
    for (const auto& e : release_entries(version, 40, 20'000))
      if (e.type == TarEntry::File) files[fs::path(e.path).lexically_normal().string()] = e.data;
    return files;
  };
  // Leaves the fixture's 0.11.2 behind, so that from here on the current version is one of the two
  // in `packages`.
  ASSERT_TRUE(install_package(layout, "1.0.0", packages.at("1.0.0")));

  // The child ends with `_exit` on both outcomes, so it does not return into the test body or
  // flush output buffers copied from the parent.
  auto install_in_child = [&](const std::string& version) {
    pid_t pid = ::fork();
    if (pid == 0) {
      auto ok = install_package(layout, version, packages.at(version));
      ::_exit(ok ? 0 : 1);
    }
    return pid;
  };
  // How long a whole install takes here, child start included.
  auto t0 = std::chrono::steady_clock::now();
  // This uninterrupted run sets the time scale and also makes 2.0.0 current for the first round.
  pid_t timing = install_in_child("2.0.0");
  int status = 0;
  ::waitpid(timing, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  auto whole = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0);

  // A fixed seed repeats the same random sequence; where the kills land still depends on
  // scheduling.
  std::mt19937 rng(20260105);
  // Delays cover the whole length of an install, at least 1000 microseconds. If one took 40 ms,
  // kills would fall anywhere from 0 to 40,000 microseconds after the fork.
  std::uniform_int_distribution<long> delay(0, std::max<long>(whole.count(), 1000));
  int killed = 0, killed_old = 0, killed_new = 0;
  for (int round = 0; round < 30; ++round) {
    auto version = running_version();
    ASSERT_TRUE(version) << "round " << round;
    // The child installs the version that is not current, so the version found after the kill
    // tells whether the switch had happened.
    std::string next = *version == "1.0.0" ? "2.0.0" : "1.0.0";
    pid_t pid = install_in_child(next);
    std::this_thread::sleep_for(std::chrono::microseconds(delay(rng)));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    auto now = running_version();
    ASSERT_TRUE(now == "1.0.0" || now == "2.0.0") << "round " << round << ": " << now.value_or("(does not run)");
    // A child that finished before the signal has exited normally and is not counted. It stays
    // unreaped until `waitpid`, so its process id cannot have passed to another process when the
    // signal is sent.
    if (WIFSIGNALED(status)) {
      ++killed;
      ++(*now == next ? killed_new : killed_old);
    }
    // Running the program proves one file; comparing every regular file byte for byte proves the
    // release complete. The version at the end of each file would reveal one taken from the other
    // release.
    fs::path release = fs::canonical(current());
    for (const auto& [path, data] : expected_files(*now))
      ASSERT_EQ(read_file(release / path), data) << "round " << round << ": " << path;
  }
  // Some kills land in the middle of an install, before its switch.
  EXPECT_GT(killed_old, 0) << killed << " killed, " << killed_new << " after the switch";
  // The split goes into the test report, since it varies with the speed of the machine.
  RecordProperty("killed_before_switch", killed_old);
  RecordProperty("killed_after_switch", killed_new);
  // The next install clears what the kills left behind.
  ASSERT_TRUE(install_package(layout, "3.0.0", release_package("3.0.0")));
  int releases = 0;
  for (const auto& d : fs::directory_iterator(layout.root)) {
    std::string name = d.path().filename().string();
    EXPECT_FALSE(name.starts_with(".incoming-") || name.starts_with(".current-")) << name;
    if (name.starts_with("release-")) ++releases;
  }
  // What remains is 3.0.0 and the release it replaced. Folders that reached their release name but
  // were killed before the switch must be gone as well.
  EXPECT_EQ(releases, 2);
  EXPECT_EQ(running_version(), "3.0.0");
}

}  // namespace
}  // namespace tavelo_restaurant_lib::updates
