/*
 * Runs a CUPS scheduler whose configuration, spool, logs and backends all sit under one temporary
 * folder. The constructor writes the folder tree and both configuration files, starts cupsd,
 * points CUPS_SERVER at its socket and polls until lpstat reports it running. Later tool calls go
 * through run, which inherits that variable and so reaches this scheduler. The destructor removes
 * the variable, then ends and reaps the child.
 */
#include "restaurant_testing/private_cupsd.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace restaurant_testing {

std::string slurp(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

namespace {

namespace fs = std::filesystem;

void write_file(const fs::path& p, std::string_view text, fs::perms mode = fs::perms::owner_read | fs::perms::owner_write) {
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // mode changes.
  std::ofstream(p, std::ios::binary) << text;
  fs::permissions(p, mode);
}

// Binds to port 0 so that the kernel picks a port, reads the number back, and closes the socket so
// that cupsd can listen there.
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

// Starts the program without waiting and without a PATH search, so argv[0] must be a path. Returns
// -1 when the start fails, which the constructor and destructor both test for.
pid_t spawn(std::vector<std::string> argv) {
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
  return pid;
}

// A backend answers the scheduler's device listing when called without
// arguments, else handles one job (device URI in DEVICE_URI, data on
// standard input or in the file of its sixth argument).
std::string backend(const std::string& name, const std::string& job) {
  // For capture, a call without arguments prints: direct capture "Unknown" "capture". The exit
  // there keeps a listing from running the job part.
  return "#!/bin/sh\n[ $# -eq 0 ] && { echo 'direct " + name + " \"Unknown\" \"" + name + "\"'; exit 0; }\n" + job;
}

constexpr auto kExec = fs::perms::owner_all;

}  // namespace

PrivateCupsd::PrivateCupsd() {
  const fs::path d = dir_.path();
  for (const char* sub : {"spool", "cache", "state", "tmp", "log", "serverbin/backend"}) fs::create_directories(d / sub);
  // ServerBin is moved to the private folder, so the installed helper programs are linked in
  // beside the test backends.
  for (const char* linked : {"daemon", "notifier"})
    fs::create_directory_symlink(fs::path("/usr/lib/cups") / linked, d / "serverbin" / linked);
  // The shell strips the scheme from the URI: capture:/tmp/a appends to /tmp/a. Appending keeps
  // the bytes of earlier jobs.
  write_file(d / "serverbin/backend/capture",
             backend("capture", "out=\"${DEVICE_URI#capture:}\"\n"
                                "if [ -n \"$6\" ]; then cat \"$6\" >> \"$out\"; else cat >> \"$out\"; fi\n"),
             kExec);
  // The job data is read to its end before the sleep, so the sender is not left blocked on a full
  // pipe.
  write_file(d / "serverbin/backend/stall", backend("stall", "cat > /dev/null\nsleep \"${DEVICE_URI#stall:}\"\n"),
             kExec);
  // CUPS reads STATE lines from a backend's standard error; the plus sign adds the reason to the
  // printer's state. The sleep keeps the job active for 60 seconds meanwhile.
  write_file(d / "serverbin/backend/fault",
             backend("fault", "echo \"STATE: +${DEVICE_URI#fault:}\" >&2\nsleep 60\n"), kExec);
  socket_ = (d / "cups.sock").string();
  write_file(d / "cupsd.conf", "Listen 127.0.0.1:" + std::to_string(free_port()) + "\nListen " + socket_ +
                                   "\nBrowsing No\nDefaultAuthType None\nWebInterface No\nLogLevel warn\n");
  auto in = [&](const char* sub) { return (d / sub).string(); };
  write_file(d / "cups-files.conf", "ServerRoot " + d.string() + "\nRequestRoot " + in("spool") + "\nCacheDir " +
                                        in("cache") + "\nStateDir " + in("state") + "\nTempDir " + in("tmp") +
                                        "\nAccessLog " + in("log/access_log") + "\nErrorLog " + in("log/error_log") +
                                        "\nPageLog " + in("log/page_log") + "\nPrintcap " + in("printcap") +
                                        "\nSystemGroup root\nServerBin " + in("serverbin") + "\n");
  // With -f cupsd stays in the foreground, so pid_ remains the scheduler's own PID for the
  // destructor to signal.
  pid_ = spawn({"/usr/sbin/cupsd", "-f", "-c", in("cupsd.conf"), "-s", in("cups-files.conf")});
  ::setenv("CUPS_SERVER", socket_.c_str(), 1);
  // A failed spawn leaves pid_ at -1, which skips the polling and leaves up_ false.
  for (int i = 0; i < 100 && pid_ > 0; ++i) {  // at most 10 seconds
    // lpstat -r exits 0 either way; only its text tells a running scheduler.
    std::string said;
    if (run({"lpstat", "-r"}, &said) == 0 && said.starts_with("scheduler is running")) {
      up_ = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

PrivateCupsd::~PrivateCupsd() {
  ::unsetenv("CUPS_SERVER");
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    // Waiting here means cupsd has exited before dir_, a member, is destroyed after this body.
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
}

std::string PrivateCupsd::log() const { return slurp(dir_ / "log/error_log"); }

bool PrivateCupsd::queue(const std::string& name, const std::string& uri) const {
  // The raw model sends job data on unfiltered, so a capture queue stores the bytes as submitted.
  return run({"lpadmin", "-p", name, "-E", "-v", uri, "-m", "raw"}) == 0;
}

// Searches PATH, discards standard error and waits for the tool. Each call truncates the same
// tool.out, so calls must not overlap. Returns -1 when the tool cannot start or is ended by a
// signal; in the first case `out` is left untouched.
int PrivateCupsd::run(std::vector<std::string> argv, std::string* out) const {
  const fs::path o = dir_ / "tool.out";
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, o.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = 0;
  const int rc = ::posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Filled whatever the exit status, so a failing tool's output can still be read.
  if (out) *out = slurp(o);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace restaurant_testing
