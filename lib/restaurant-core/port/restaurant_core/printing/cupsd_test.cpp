// Installed printers through a private CUPS scheduler: cupsd started by the
// test as its own child on a loopback port and a socket in a temporary
// folder, raw queues on three test backends (capture, stall, fault), and
// the till's tools pointed at it with CUPS_SERVER.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "restaurant_core/printing/connector.hpp"
#include "restaurant_core/printing/cups_tools.hpp"
#include "tavelo_testing/temp_dir.hpp"

extern char** environ;

namespace restaurant_core::printing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

void write_file(const fs::path& p, std::string_view text, fs::perms mode = fs::perms::owner_read | fs::perms::owner_write) {
  std::ofstream(p, std::ios::binary) << text;
  fs::permissions(p, mode);
}

std::uint16_t free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
  socklen_t len = sizeof(a);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

constexpr auto kExec = fs::perms::owner_all;

class PrivateCupsd {
 public:
  PrivateCupsd() {
    const fs::path d = dir_.path();
    for (const char* sub : {"spool", "cache", "state", "tmp", "log", "serverbin/backend", "ppd"})
      fs::create_directories(d / sub);
    fs::permissions(d / "spool", fs::perms::owner_all);
    for (const char* linked : {"daemon", "notifier"})
      fs::create_directory_symlink(fs::path("/usr/lib/cups") / linked, d / "serverbin" / linked);
    write_file(d / "serverbin/backend/capture",
               "#!/bin/sh\n[ $# -eq 0 ] && { echo 'direct capture \"Unknown\" \"capture\"'; exit 0; }\n"
               "out=\"${DEVICE_URI#capture:}\"\nif [ -n \"$6\" ]; then cat \"$6\" >> \"$out\"; else cat >> \"$out\"; fi\n",
               kExec);
    write_file(d / "serverbin/backend/stall",
               "#!/bin/sh\n[ $# -eq 0 ] && { echo 'direct stall \"Unknown\" \"stall\"'; exit 0; }\n"
               "cat > /dev/null\nsleep \"${DEVICE_URI#stall:}\"\n",
               kExec);
    write_file(d / "serverbin/backend/fault",
               "#!/bin/sh\n[ $# -eq 0 ] && { echo 'direct fault \"Unknown\" \"fault\"'; exit 0; }\n"
               "echo \"STATE: +${DEVICE_URI#fault:}\" >&2\nsleep 60\n",
               kExec);
    socket_ = (d / "cups.sock").string();
    write_file(d / "cupsd.conf", "Listen 127.0.0.1:" + std::to_string(free_port()) + "\nListen " + socket_ +
                                     "\nBrowsing No\nDefaultAuthType None\nWebInterface No\nLogLevel warn\n");
    write_file(d / "cups-files.conf",
               "ServerRoot " + d.string() + "\nRequestRoot " + (d / "spool").string() + "\nCacheDir " +
                   (d / "cache").string() + "\nStateDir " + (d / "state").string() + "\nTempDir " +
                   (d / "tmp").string() + "\nAccessLog " + (d / "log/access_log").string() + "\nErrorLog " +
                   (d / "log/error_log").string() + "\nPageLog " + (d / "log/page_log").string() + "\nPrintcap " +
                   (d / "printcap").string() + "\nSystemGroup root\nServerBin " + (d / "serverbin").string() + "\n");
    pid_ = spawn({"/usr/sbin/cupsd", "-f", "-c", (d / "cupsd.conf").string(), "-s", (d / "cups-files.conf").string()});
    ::setenv("CUPS_SERVER", socket_.c_str(), 1);
    for (int i = 0; i < 100; ++i) {  // at most 10 seconds
      if (run({"lpstat", "-r"}) == 0) {
        up_ = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  ~PrivateCupsd() {
    ::unsetenv("CUPS_SERVER");
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
  }
  bool up() const { return up_; }
  const fs::path& dir() const { return dir_.path(); }
  std::string log() const { return slurp(dir_ / "log/error_log"); }

  void queue(const std::string& name, const std::string& uri) {
    ASSERT_EQ(run({"lpadmin", "-p", name, "-E", "-v", uri, "-m", "raw"}), 0) << log();
  }
  // Runs a tool to its end; its exit status (output to `out` when given).
  int run(std::vector<std::string> argv, std::string* out = nullptr) const {
    const fs::path o = dir_ / "tool.out";
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, o.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ) != 0) return -1;
    posix_spawn_file_actions_destroy(&fa);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (out) *out = slurp(o);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  static pid_t spawn(std::vector<std::string> argv) {
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
    return pid;
  }

  tavelo_testing::TempDir dir_;
  std::string socket_;
  pid_t pid_ = -1;
  bool up_ = false;
};

PrinterConfig queue_printer(std::string name, std::string queue) {
  PrinterConfig p;
  p.name = std::move(name);
  p.connection = PrinterConnection::Installed;
  p.queue = std::move(queue);
  p.profile = pos_core::escpos::preset_80();
  return p;
}

std::vector<std::uint8_t> sample_job(std::size_t n) {
  std::vector<std::uint8_t> job(n);
  for (std::size_t i = 0; i < n; ++i) job[i] = static_cast<std::uint8_t>((i * 31) ^ (i >> 8));
  return job;
}

class Cupsd : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(cupsd_.up()) << cupsd_.log(); }
  PrivateCupsd cupsd_;
  std::shared_ptr<SystemConnector> system_ = std::make_shared<SystemConnector>(std::make_shared<CupsTools>());
};

using CupsdSlow = Cupsd;

TEST_F(Cupsd, JobLandsByteForByte) {
  const fs::path capture = cupsd_.dir() / "capture.bin";
  cupsd_.queue("Kitchen", "capture:" + capture.string());
  const auto job = sample_job(20000);
  auto r = system_->send(queue_printer("Kitchen", "Kitchen"), job);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(*r, Delivery::Confirmed);
  for (int i = 0; i < 50 && slurp(capture).size() < job.size(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(slurp(capture), std::string(job.begin(), job.end()));
  auto names = system_->installed_printers();
  ASSERT_TRUE(names);
  EXPECT_EQ(*names, std::vector<std::string>{"Kitchen"});
}

TEST_F(Cupsd, PausedQueueIsResumedAndPrints) {
  const fs::path capture = cupsd_.dir() / "paused.bin";
  cupsd_.queue("K", "capture:" + capture.string());
  ASSERT_EQ(cupsd_.run({"cupsdisable", "K"}), 0);
  std::string listing;
  cupsd_.run({"lpstat", "-l", "-p", "K"}, &listing);
  ASSERT_TRUE(listing.starts_with("printer K disabled since")) << listing;
  auto r = system_->send(queue_printer("Kitchen", "K"), sample_job(100));
  ASSERT_TRUE(r) << r.error().message;
}

TEST_F(Cupsd, OutOfPaperTakesTheJobOffTheQueue) {
  cupsd_.queue("Empty", "fault:media-empty-error");
  auto r = system_->send(queue_printer("Kitchen", "Empty"), sample_job(100));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message,
            "Printer installed printer Empty did not take the job: the printer is out of paper: the job was taken off "
            "the computer's print queue and is sent again once the printer is back");
  std::string jobs;
  cupsd_.run({"lpstat", "-o", "Empty"}, &jobs);
  EXPECT_EQ(jobs, "");
}

TEST_F(CupsdSlow, JobStillQueuedAfterTwentySeconds) {
  cupsd_.queue("Slow", "stall:60");
  const auto t0 = Clock::now();
  auto r = system_->send(queue_printer("Kitchen", "Slow"), sample_job(100));
  const auto took = Clock::now() - t0;
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message,
            "Printer installed printer Slow did not take the job: the printer did not confirm the job within 20 "
            "seconds: the job was taken off the computer's print queue and is sent again once the printer is back");
  EXPECT_GE(took, std::chrono::seconds(20));
  EXPECT_LT(took, std::chrono::seconds(25));
}

TEST_F(CupsdSlow, OneJobAtATimePerQueue) {
  cupsd_.queue("A", "stall:2");
  cupsd_.queue("B", "stall:2");
  OneJobAtATime one(system_);
  struct Span {
    std::string queue;
    Clock::time_point begin, end;
  };
  std::mutex mu;
  std::vector<Span> spans;
  auto send = [&](std::string queue) {
    const auto begin = Clock::now();
    auto r = one.send(queue_printer(queue, queue), sample_job(100));
    EXPECT_TRUE(r) << r.error().message;
    std::lock_guard lock(mu);
    spans.push_back({queue, begin, Clock::now()});
  };
  const auto t0 = Clock::now();
  std::vector<std::thread> threads;
  threads.emplace_back(send, "A");
  threads.emplace_back(send, "A");
  threads.emplace_back(send, "B");
  for (auto& t : threads) t.join();
  std::vector<Clock::duration> a_ends, b_ends;
  for (const auto& s : spans) (s.queue == "A" ? a_ends : b_ends).push_back(s.end - t0);
  ASSERT_EQ(a_ends.size(), 2u);
  std::sort(a_ends.begin(), a_ends.end());
  // Queue A's second job was handed over only when the first had left the
  // queue (about 2 s each); queue B's ran beside them.
  EXPECT_GE(a_ends[1] - a_ends[0], std::chrono::milliseconds(1500));
  EXPECT_LT(b_ends[0], a_ends[1]);
}

}  // namespace
}  // namespace restaurant_core::printing
