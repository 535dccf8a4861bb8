// The print tools as child processes: fake lp, lpstat, cancel and cupsenable
// on PATH, each recording its arguments (NUL-separated), its standard input
// and its locale, and answering canned output.
#include "restaurant_core/printing/cups_tools.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "restaurant_core/printing/connector.hpp"
#include "restaurant_core/printing/system_drawer.hpp"
#include "restaurant_testing/private_cupsd.hpp"
#include "tavelo_testing/temp_dir.hpp"

namespace restaurant_core::printing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using restaurant_testing::slurp;

// The temporary stream is destroyed at the end of its statement, so the text is flushed and the
// file closed before chmod. Starting a script that is still open for writing would fail with "Text
// file busy".
void write_file(const fs::path& p, std::string_view text, bool exec = false) {
  std::ofstream(p, std::ios::binary) << text;
  if (exec) ::chmod(p.c_str(), 0700);
}

// PATH set to the given folder for the life of the object.
class PathOverride {
 public:
  // The old value is copied into a string before setenv, which may invalidate the pointer getenv
  // gave; the null check is needed because a std::string cannot be built from null. The system
  // folders stay behind `dir` because the scripts call cat, head and sleep, while the fakes in
  // front hide a real lp.
  explicit PathOverride(const fs::path& dir) : old_(std::getenv("PATH") ? std::getenv("PATH") : "") {
    ::setenv("PATH", (dir.string() + ":/usr/bin:/bin").c_str(), 1);
  }
  ~PathOverride() { ::setenv("PATH", old_.c_str(), 1); }

 private:
  std::string old_;
};

class FakeTools : public ::testing::Test {
 protected:
  // All four names get a default script, so a tool that a test does not prepare is still found
  // here before a real one in /usr/bin.
  void SetUp() override {
    fs::create_directories(bin());
    for (const char* tool : {"lp", "lpstat", "cancel", "cupsenable"}) tool_script(tool, "");
  }
  fs::path bin() const { return dir_ / "bin"; }
  // A fake tool: records, then runs `body` (a default answer when empty).
  void tool_script(const std::string& name, const std::string& body) {
    // The script's printf repeats its format for each argument, so `-d K` is recorded as
    // "-d\0K\0". An argument cannot contain a NUL itself, which keeps the boundaries exact even
    // for names with spaces or newlines.
    const std::string d = (dir_ / name).string();
    std::string script = "#!/bin/sh\nprintf '%s\\0' \"$@\" > '" + d + ".argv'\n";
    script += "printf '%s|%s|%s' \"$LANG\" \"$LC_ALL\" \"$CUPS_SERVER\" > '" + d + ".env'\n";
    // The default answer first drains the input, so a job is taken in full, then prints the ".out"
    // file if there is one and exits with the ".status" number, or 0 without that file. A body of
    // its own replaces all of this, so the input is then recorded only if the body does so.
    if (body.empty()) {
      script += "cat > '" + d + ".stdin'\n";
      script += "[ -f '" + d + ".out' ] && cat '" + d + ".out'\n";
      script += "exit $(cat '" + d + ".status' 2>/dev/null || echo 0)\n";
    } else {
      script += body;
    }
    write_file(bin() / name, script, true);
  }
  // The default script reads both files when it runs, so an answer can be set or changed after the
  // script was written, up to the moment of the run.
  void answer(const std::string& name, std::string_view out, int status = 0) {
    write_file(dir_ / (name + ".out"), out);
    write_file(dir_ / (name + ".status"), std::to_string(status));
  }
  std::string argv(const std::string& name) const { return slurp(dir_ / (name + ".argv")); }

  tavelo_testing::TempDir dir_;
  CupsTools tools_;
};

PrinterConfig queue_printer(std::string queue) {
  PrinterConfig p;
  p.name = "Kitchen";
  p.connection = PrinterConnection::Installed;
  p.queue = std::move(queue);
  p.profile = pos_core::escpos::preset_80();
  return p;
}

TEST_F(FakeTools, JobGoesToLpAsOneArgvWithoutAShell) {
  // A shell would end the command at ";" and run the touch, with ${IFS} expanding to the blank
  // between its words. Passed as one argv entry, the text stays a mere queue name.
  const std::string queue = "Kitchen;$(touch${IFS}hacked)";
  answer("lpstat", "printer x is idle.\n\tAlerts: none\n");
  answer("lp", "request id is K-42 (1 file(s))\n");
  PathOverride path(bin());
  ::setenv("CUPS_SERVER", "/tmp/x.sock", 1);
  ::setenv("LANG", "de_DE.UTF-8", 1);
  SystemConnector connector(std::make_shared<CupsTools>());
  // The NUL would cut the job short if it were handled as a C string, and 0xFF is invalid in
  // UTF-8, so a conversion to text would show as well.
  const std::vector<std::uint8_t> job = {0x1B, 0x40, 0x00, 'a', 0xFF};
  auto r = connector.send(queue_printer(queue), job);
  ::unsetenv("CUPS_SERVER");
  ::unsetenv("LANG");
  ASSERT_TRUE(r) << r.error().message;
  using namespace std::string_literals;
  // The s suffix keeps the embedded NULs; a plain literal would end at the first. The title with
  // its blanks comes back as a single argument.
  EXPECT_EQ(argv("lp"), "-d\0"s + queue + "\0-o\0raw\0-t\0Tavelo Restaurant - Kitchen\0"s);
  EXPECT_EQ(slurp(dir_ / "lp.stdin"), std::string(job.begin(), job.end()));
  // The test set LANG to German, yet the child sees "C" for both locale variables, while
  // CUPS_SERVER arrives unchanged.
  EXPECT_EQ(slurp(dir_ / "lp.env"), "C|C|/tmp/x.sock");
  // A shell would have created the file relative to the working directory, so that place is
  // checked besides the temporary folder.
  EXPECT_FALSE(fs::exists("hacked"));
  EXPECT_FALSE(fs::exists(dir_ / "hacked"));
}

TEST_F(FakeTools, WithoutPrintTools) {
  tavelo_testing::TempDir empty;
  // PathOverride would add /usr/bin and /bin, where a real lpstat may be installed; here PATH is
  // the empty folder alone.
  const std::string old = std::getenv("PATH");
  ::setenv("PATH", empty.path().c_str(), 1);
  SystemConnector connector(std::make_shared<CupsTools>());
  auto list = connector.installed_printers();
  // Without lpstat the list is empty and no error, whereas the paper check and the send below
  // fail, each with its own wording.
  ASSERT_TRUE(list);
  EXPECT_TRUE(list->empty());
  auto paper = connector.paper_status(queue_printer("Kitchen"));
  ASSERT_FALSE(paper);
  EXPECT_EQ(paper.error().message,
            "Printer Kitchen cannot be checked: this computer has no print system (CUPS) for installed printers");
  auto sent = connector.send(queue_printer("Kitchen"), std::vector<std::uint8_t>{1});
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().message,
            "Printer installed printer Kitchen did not take the job: this computer has no print system (lp) for "
            "installed printers");
  ::setenv("PATH", old.c_str(), 1);
}

TEST_F(FakeTools, HungToolIsKilledAtItsLimit) {
  // With exec the sleep takes over the shell's PID, which is the one run kills. As a child of the
  // shell it could outlive the kill and keep the output pipes open.
  tool_script("lpstat", "exec sleep 30\n");
  PathOverride path(bin());
  const auto t0 = Clock::now();
  auto r = tools_.run("lpstat", {"-e"}, {}, std::chrono::milliseconds(300));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, spooler::ToolFailure::TimedOut);
  EXPECT_LT(Clock::now() - t0, std::chrono::seconds(3));
}

TEST_F(FakeTools, TalkativeLpDoesNotDeadlock) {
  // The script writes 2,000,000 bytes before it reads any of its 4 MiB input, both far more than a
  // pipe holds. A run that wrote all its input before reading would block on a full pipe while the
  // script blocked on the other.
  tool_script("lp", "head -c 2000000 /dev/zero\ncat > /dev/null\necho 'request id is K-1 (1 file(s))' >&2\n");
  PathOverride path(bin());
  const std::vector<std::uint8_t> job(4u << 20, 0x41);
  auto r = tools_.run("lp", {"-d", "K"}, job, std::chrono::seconds(10));
  ASSERT_TRUE(r) << r.error().text;
  // Zero bytes are valid UTF-8, so the conversion to text keeps their number.
  EXPECT_EQ(r->out.size(), 2000000u);
  EXPECT_EQ(r->err, "request id is K-1 (1 file(s))\n");
}

TEST_F(FakeTools, LpThatStopsReadingIsAWriteError) {
  tool_script("lp", "exit 0\n");
  PathOverride path(bin());
  // 8 MiB does not fit into the pipe's buffer, so the write cannot finish unnoticed once the
  // script has gone; a few bytes might.
  const std::vector<std::uint8_t> job(8u << 20, 0x41);
  auto r = tools_.run("lp", {"-d", "K"}, job, std::chrono::seconds(10));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, spooler::ToolFailure::Failed);
  EXPECT_EQ(r.error().text, "Broken pipe");
}

TEST_F(FakeTools, LpThatFailsBeforeReadingAnswersWithItsOwnMessage) {
  // The input breaks off just as in the test above, but this script leaves an error line and
  // status 1. The run then counts as answered, and the caller gets lp's own reason instead of
  // "Broken pipe".
  tool_script("lp", "echo 'lp: The printer or class does not exist.' >&2\nexit 1\n");
  PathOverride path(bin());
  const std::vector<std::uint8_t> job(8u << 20, 0x41);
  auto r = tools_.run("lp", {"-d", "Gone"}, job, std::chrono::seconds(10));
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_EQ(r->status, 1);
  EXPECT_EQ(r->err, "lp: The printer or class does not exist.\n");
}

TEST_F(FakeTools, DrawerPulseGoesToLpAsArgvWithItsFiveBytes) {
  PathOverride path(bin());
  SystemDrawer drawer(std::make_shared<CupsTools>());
  using pos_core::drawer::DrawerTarget;
  ASSERT_TRUE(drawer.send(DrawerTarget::printer("Receipt"), pos_core::drawer::kKickPulse));
  using namespace std::string_literals;
  EXPECT_EQ(argv("lp"), "-d\0Receipt\0-o\0raw\0"s);
  EXPECT_EQ(slurp(dir_ / "lp.stdin"), "\x1B\x70\x00\x19\xFA"s);

  // Names lp would read as options or that hold what a queue name cannot
  // are refused before anything runs.
  fs::remove(dir_ / "lp.argv");
  for (const char* name : {"-d", "-oraw", "Front Desk", "a/b", "Receipt\n-h"}) {
    auto r = drawer.send(DrawerTarget::printer(name), pos_core::drawer::kKickPulse);
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error().message, "The printer's name contains characters that cannot be used");
  }
  EXPECT_FALSE(fs::exists(dir_ / "lp.argv"));

  answer("lp", "", 1);
  tool_script("lp", "echo ' lp: The printer or class does not exist. ' >&2\nexit 1\n");
  auto refused = drawer.send(DrawerTarget::printer("Gone"), pos_core::drawer::kKickPulse);
  ASSERT_FALSE(refused);
  // The blanks around lp's line are trimmed before the prefix is put in front.
  EXPECT_EQ(refused.error().message, "lp failed: lp: The printer or class does not exist.");

  // Seven lines give four names: the blanks around "Bar" are trimmed, the empty line is dropped
  // and the three "Receipt" become one. The order ignores case (a plain byte order would put "Bar"
  // before "alpha"), yet "bar" and "Bar" both stay.
  answer("lpstat", "Receipt\nbar\n  Bar \nReceipt\nReceipt\n\nalpha\n");
  auto names = drawer.list_printers();
  ASSERT_TRUE(names);
  EXPECT_EQ(*names, (std::vector<std::string>{"alpha", "bar", "Bar", "Receipt"}));
}

TEST_F(FakeTools, HungLpIsKilledAtTheDrawersLimit) {
  tool_script("lp", "exec sleep 30\n");
  PathOverride path(bin());
  // The limit given here is the number that appears in the message below; the sleep of 30 seconds
  // is far beyond it.
  SystemDrawer drawer(std::make_shared<CupsTools>(), std::chrono::seconds(1));
  const auto t0 = Clock::now();
  auto r = drawer.send(pos_core::drawer::DrawerTarget::printer("Receipt"), pos_core::drawer::kKickPulse);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "lp failed: the print system did not answer within 1 seconds");
  EXPECT_LT(Clock::now() - t0, std::chrono::seconds(3));
}

TEST_F(FakeTools, DrawerWithoutPrintTools) {
  tavelo_testing::TempDir empty;
  const std::string old = std::getenv("PATH");
  ::setenv("PATH", empty.path().c_str(), 1);
  SystemDrawer drawer(std::make_shared<CupsTools>());
  auto names = drawer.list_printers();
  auto sent = drawer.send(pos_core::drawer::DrawerTarget::printer("Receipt"), pos_core::drawer::kKickPulse);
  ::setenv("PATH", old.c_str(), 1);
  // The results are checked only after PATH is restored, because a failed ASSERT leaves the test
  // at once.
  ASSERT_TRUE(names);
  EXPECT_TRUE(names->empty());
  ASSERT_FALSE(sent);
  // The drawer passes on the system's own text for a missing program, where the connector has a
  // sentence of its own.
  EXPECT_EQ(sent.error().message, "No such file or directory");
}

}  // namespace
}  // namespace restaurant_core::printing
