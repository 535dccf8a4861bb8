// Hub discovery between two hosts on one LAN: hubs announced through the
// avahi-daemon of the first namespace are browsed from the second, whose
// browser runs as a process there (`ip netns exec`). Runs only inside
// scripts/in-test-netns --pair with testing/hub_e2e/with-avahi, never in the
// machine's own namespace.
//
// This binary doubles as its own helper process:
//   --browse TYPE MS          browses for MS milliseconds and prints one line
//                             per hub, "hub\tNAME\tADDRESS\tFINGERPRINT", or
//                             "error\tTEXT";
//   --browse-rounds TYPE MS LIMIT_MS
//                             browses again and again for MS milliseconds each
//                             until LIMIT_MS have passed, printing each
//                             round's hubs as --browse does and then
//                             "round\tN";
//   --publish NAME PORT FP    announces a hub and prints "published" or
//                             "error\tTEXT"; withdraws at the end of its input.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "mdns_discovery.hpp"
#include "pos_core/hub/tls.hpp"
#include "tavelo_testing/temp_dir.hpp"

extern char** environ;

namespace pos_core::types {
void PrintTo(const HubInfo& h, std::ostream* os) { *os << '{' << h.name << ", " << h.address << ", " << h.fingerprint << '}'; }
}  // namespace pos_core::types

namespace pos_core::hub {
namespace {

using namespace std::chrono_literals;
using types::HubInfo;

const std::string kType = "_tavelo-pos._tcp.local.";

std::string fingerprint(char fill) { return std::string(60, fill) + "0123"; }

std::string self_path() {
  char buf[4096] = {};
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string{};
}

bool in_namespace_pair() {
  const char* outer = std::getenv("TAVELO_OUTER_NETNS");
  const char* peer = std::getenv("TAVELO_TEST_NETNS_PEER");
  struct stat self {};
  if (!std::getenv("TAVELO_TEST_NETNS") || !outer || !peer || !*peer || !std::getenv("TAVELO_PEER_BUS_ADDRESS") ||
      ::stat("/proc/self/ns/net", &self) != 0)
    return false;
  return std::to_string(self.st_ino) != outer;
}

// A child process with its standard input and output (errors merged) on
// pipes. Killed and reaped when destroyed.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::vector<std::string>& env_set = {}) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      const std::string entry(*e);
      bool replaced = false;
      for (const auto& s : env_set) replaced = replaced || entry.substr(0, entry.find('=') + 1) == s.substr(0, s.find('=') + 1);
      if (!replaced) env.push_back(entry);
    }
    env.insert(env.end(), env_set.begin(), env_set.end());
    std::vector<char*> args, envp;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    in_ = in[1];
    out_ = out[0];
  }
  ~Child() {
    kill_now();
    close_input();
    if (out_ >= 0) ::close(out_);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool running() const { return pid_ > 0; }

  // The next line of output, waiting at most `timeout`; none at its end.
  std::optional<std::string> line(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      if (const auto nl = buffer_.find('\n'); nl != std::string::npos) {
        std::string l = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return l;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || out_ < 0) return std::nullopt;
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char chunk[4096];
      const ssize_t n = ::read(out_, chunk, sizeof chunk);
      if (n <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  // The first line that holds `text`, skipping others.
  std::optional<std::string> line_with(std::string_view text, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      auto l = line(std::max(left, 0ms));
      if (!l) return std::nullopt;
      if (l->find(text) != std::string::npos) return l;
    }
  }

  void close_input() {
    if (in_ >= 0) ::close(in_);
    in_ = -1;
  }

  // Waits at most `timeout` for the child to end; its exit status, or none.
  std::optional<int> wait_end(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (pid_ > 0) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return status;
      }
      if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
      std::this_thread::sleep_for(20ms);
    }
    return std::nullopt;
  }

  void kill_now() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string buffer_;
};

struct Browsed {
  std::vector<HubInfo> hubs;
  std::string error;
};

Browsed read_browse(Child& child, std::chrono::milliseconds timeout) {
  Browsed out;
  while (auto l = child.line(timeout + 5s)) {
    if (l->starts_with("error\t")) {
      out.error = l->substr(6);
      continue;
    }
    if (!l->starts_with("hub\t")) continue;
    HubInfo h;
    const auto a = l->find('\t', 4), b = l->find('\t', a + 1);
    h.name = l->substr(4, a - 4);
    h.address = l->substr(a + 1, b - a - 1);
    h.fingerprint = l->substr(b + 1);
    out.hubs.push_back(h);
  }
  const auto status = child.wait_end(5s);
  if (!status) out.error = "the browser did not end";
  else if (out.error.empty() && *status != 0) out.error = "the browser ended with status " + std::to_string(*status);
  return out;
}

// A browse of `type` from the second host, for `timeout`.
Browsed browse_from_peer(std::chrono::milliseconds timeout, const std::string& type = kType) {
  Child child({"ip", "netns", "exec", std::getenv("TAVELO_TEST_NETNS_PEER"), self_path(), "--browse", type,
               std::to_string(timeout.count())},
              {std::string("DBUS_SYSTEM_BUS_ADDRESS=") + std::getenv("TAVELO_PEER_BUS_ADDRESS")});
  if (!child.running()) return {{}, "the browser did not start"};
  return read_browse(child, timeout);
}

HubInfo hub(std::string name, std::uint16_t port, const std::string& fp) {
  return {std::move(name), "10.77.0.2:" + std::to_string(port), tls::display_fingerprint(fp)};
}

// avahi-publish with `args`, once it says the daemon took the record.
std::unique_ptr<Child> avahi_publish(std::vector<std::string> args) {
  args.insert(args.begin(), "avahi-publish");
  auto child = std::make_unique<Child>(args);
  const auto said = child->line_with("Established", 10s);
  EXPECT_TRUE(said) << "avahi-publish " << args.back() << " was not established";
  return child;
}

class HubDiscoveryNetns : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(in_namespace_pair()) << "run inside scripts/in-test-netns --pair"; }
  const MdnsDiscovery discovery_{kType};
};

TEST_F(HubDiscoveryNetns, AnnouncedHubIsFoundFromTheOtherHostAndFollowsItsPort) {
  const std::string fp = fingerprint('A');
  auto advert = discovery_.advertise({kType, "Grill #2", 8456, fp});
  ASSERT_TRUE(advert) << advert.error();
  auto found = browse_from_peer(2s);
  EXPECT_EQ(found.error, "");
  EXPECT_EQ(found.hubs, std::vector<HubInfo>{hub("Grill #2", 8456, fp)});

  // The hub moves to another port.
  advert->reset();
  advert = discovery_.advertise({kType, "Grill #2", 9443, fp});
  ASSERT_TRUE(advert) << advert.error();
  found = browse_from_peer(2s);
  EXPECT_EQ(found.hubs, std::vector<HubInfo>{hub("Grill #2", 9443, fp)});

  // Withdrawn: gone from the next browse.
  advert->reset();
  found = browse_from_peer(2s);
  EXPECT_EQ(found.error, "");
  EXPECT_EQ(found.hubs, std::vector<HubInfo>{});
}

// How soon a hub is listed on the other host once announced (the switch
// answers after its announcement returns): the other host browses in rounds
// of 200 ms from before the announcement, and the time from the announcement's
// return to the first round that lists the hub is printed as a figure.
TEST_F(HubDiscoveryNetns, AnAnnouncedHubIsListedOnTheOtherHostSoon) {
  const std::string fp = fingerprint('8');
  Child browser({"ip", "netns", "exec", std::getenv("TAVELO_TEST_NETNS_PEER"), self_path(), "--browse-rounds", kType,
                 "200", "8000"},
                {std::string("DBUS_SYSTEM_BUS_ADDRESS=") + std::getenv("TAVELO_PEER_BUS_ADDRESS")});
  ASSERT_TRUE(browser.running());
  // A round has ended before the hub is announced.
  const auto first = browser.line_with("round\t", 10s);
  ASSERT_TRUE(first) << "the browser on the other host did not browse";
  auto advert = discovery_.advertise({kType, "Pass", 8480, fp});
  ASSERT_TRUE(advert) << advert.error();
  const auto announced = std::chrono::steady_clock::now();
  const auto listed = browser.line_with("\t" + tls::display_fingerprint(fp), 10s);
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - announced);
  ASSERT_TRUE(listed) << "not listed on the other host within the browser's rounds";
  EXPECT_EQ(*listed, "hub\tPass\t10.77.0.2:8480\t" + tls::display_fingerprint(fp));
  std::cout << "[ figure ] hub listed on the other host after its announcement: " << elapsed.count()
            << " ms (browse rounds of 200 ms)" << std::endl;
}

TEST_F(HubDiscoveryNetns, AHubKilledIsGone) {
  const std::string fp = fingerprint('B');
  const std::string name = "\u0645\u0637\u0628\u062e #1";
  Child publisher({self_path(), "--publish", name, "8457", fp});
  ASSERT_EQ(publisher.line(10s), std::optional<std::string>{"published"});
  auto found = browse_from_peer(2s);
  EXPECT_EQ(found.hubs, std::vector<HubInfo>{hub(name, 8457, fp)});

  publisher.kill_now();
  found = browse_from_peer(2s);
  EXPECT_EQ(found.error, "");
  EXPECT_EQ(found.hubs, std::vector<HubInfo>{});
}

TEST_F(HubDiscoveryNetns, OnlyBelievableAnnouncementsOfOurTypeAreListed) {
  const std::string twin = fingerprint('C');
  std::vector<std::unique_ptr<Child>> published;
  // A fingerprint one character short.
  published.push_back(avahi_publish({"-s", "Short", "_tavelo-pos._tcp", "8460", "name=Short",
                                     "fp=" + fingerprint('D').substr(1)}));
  // Hosts whose only address is public, or loopback.
  published.push_back(avahi_publish({"-a", "-R", "tavelo-public.local", "198.51.100.7"}));
  published.push_back(avahi_publish({"-s", "-H", "tavelo-public.local", "Public", "_tavelo-pos._tcp", "8461",
                                     "name=Public", "fp=" + fingerprint('E')}));
  published.push_back(avahi_publish({"-a", "-R", "tavelo-loop.local", "127.0.0.1"}));
  published.push_back(avahi_publish({"-s", "-H", "tavelo-loop.local", "Loop", "_tavelo-pos._tcp", "8462",
                                     "name=Loop", "fp=" + fingerprint('F')}));
  // Two announcements of one hub.
  published.push_back(avahi_publish({"-s", "Twin A", "_tavelo-pos._tcp", "8463", "name=Twin", "fp=" + twin}));
  published.push_back(avahi_publish({"-s", "Twin B", "_tavelo-pos._tcp", "8464", "name=Twin", "fp=" + twin}));
  // Another application's hub.
  auto other = discovery_.advertise({"_tavelo-restaurant._tcp.local.", "Kitchen", 8465, fingerprint('9')});
  ASSERT_TRUE(other) << other.error();

  const auto found = browse_from_peer(2s);
  EXPECT_EQ(found.error, "");
  ASSERT_EQ(found.hubs.size(), 1u);
  EXPECT_EQ(found.hubs[0].name, "Twin");
  EXPECT_TRUE(found.hubs[0].address == "10.77.0.2:8463" || found.hubs[0].address == "10.77.0.2:8464")
      << found.hubs[0].address;
  EXPECT_EQ(found.hubs[0].fingerprint, tls::display_fingerprint(twin));
  // The other application finds its own.
  const auto theirs = browse_from_peer(2s, "_tavelo-restaurant._tcp.local.");
  EXPECT_EQ(theirs.hubs, std::vector<HubInfo>{hub("Kitchen", 8465, fingerprint('9'))});
}

TEST_F(HubDiscoveryNetns, ANameTakenOnThisComputerGetsAnother) {
  const std::string fp = fingerprint('7');
  auto first = discovery_.advertise({kType, "Bar", 8470, fp});
  ASSERT_TRUE(first) << first.error();
  auto second = discovery_.advertise({kType, "Bar", 8471, fp});
  ASSERT_TRUE(second) << second.error();
  first->reset();
  const auto found = browse_from_peer(2s);
  EXPECT_EQ(found.hubs, std::vector<HubInfo>{hub("Bar", 8471, fp)});
}

TEST_F(HubDiscoveryNetns, WithoutTheDaemonNothingIsAnnouncedOrFound) {
  tavelo_testing::TempDir dir;
  const std::string no_bus = "DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + (dir.path() / "no-bus").string();
  Child publisher({self_path(), "--publish", "Grill", "8456", fingerprint('A')}, {no_bus});
  EXPECT_EQ(publisher.line(10s), std::optional<std::string>{"error\tmDNS: Daemon not running"});
  Child browser({self_path(), "--browse", kType, "500"}, {no_bus});
  const auto found = read_browse(browser, 500ms);
  EXPECT_EQ(found.error, "mDNS: Daemon not running");
  EXPECT_TRUE(found.hubs.empty());
}

int browse_main(const std::string& type, long ms) {
  const MdnsDiscovery discovery(type);
  const auto hubs = discovery.browse(std::chrono::milliseconds{ms});
  if (!hubs) {
    std::cout << "error\t" << hubs.error().message << std::endl;
    return 1;
  }
  for (const auto& h : *hubs) std::cout << "hub\t" << h.name << '\t' << h.address << '\t' << h.fingerprint << '\n';
  std::cout.flush();
  return 0;
}

int browse_rounds_main(const std::string& type, long ms, long limit_ms) {
  const MdnsDiscovery discovery(type);
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds{limit_ms};
  for (int round = 1; std::chrono::steady_clock::now() < end; ++round) {
    const auto hubs = discovery.browse(std::chrono::milliseconds{ms});
    if (!hubs) {
      std::cout << "error\t" << hubs.error().message << std::endl;
      return 1;
    }
    for (const auto& h : *hubs) std::cout << "hub\t" << h.name << '\t' << h.address << '\t' << h.fingerprint << '\n';
    std::cout << "round\t" << round << std::endl;
  }
  return 0;
}

int publish_main(const std::string& name, long port, const std::string& fp) {
  const MdnsDiscovery discovery(kType);
  auto advert = discovery.advertise({kType, name, static_cast<std::uint16_t>(port), fp});
  if (!advert) {
    std::cout << "error\t" << advert.error().message << std::endl;
    return 1;
  }
  std::cout << "published" << std::endl;
  std::string ignored;
  while (std::getline(std::cin, ignored)) {
  }
  return 0;
}

}  // namespace
}  // namespace pos_core::hub

int main(int argc, char** argv) {
  using namespace pos_core::hub;
  if (argc == 4 && std::strcmp(argv[1], "--browse") == 0) return browse_main(argv[2], std::atol(argv[3]));
  if (argc == 5 && std::strcmp(argv[1], "--browse-rounds") == 0)
    return browse_rounds_main(argv[2], std::atol(argv[3]), std::atol(argv[4]));
  if (argc == 5 && std::strcmp(argv[1], "--publish") == 0) return publish_main(argv[2], std::atol(argv[3]), argv[4]);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
