// The outlet hub end to end: the real headless core made the hub (a seeded
// data folder), paired tills as processes of their own (hub_test_till)
// following it by long poll through byte relays that stall, cut and reset
// their links, and kitchen screens as server-sent event clients; the hub
// killed and started again on its port, a till killed and started again.
// Every connection is on loopback.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "hub_e2e_support.hpp"
#include "pos_core/base/clock.hpp"
#include "pos_core/db/connection.hpp"
#include "restaurant_testing/hub_folder.hpp"
#include "tavelo_testing/byte_relay.hpp"
#include "tavelo_testing/headless_core.hpp"
#include "tavelo_testing/hub_client.hpp"
#include "tavelo_testing/temp_dir.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace json = pos_core::json;
using namespace std::chrono_literals;
using tavelo_testing::HeadlessCore;
using hub_e2e::unused_loopback_port;
using tavelo_testing::HubConnection;

// One hub_test_till process.
class TillProcess {
 public:
  TillProcess(std::vector<std::string> args) : args_(std::move(args)) { start(); }
  ~TillProcess() { stop(SIGKILL); }
  void start() {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(TAVELO_HUB_TEST_TILL));
    for (auto& a : args_) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, TAVELO_HUB_TEST_TILL, nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
  }
  void stop(int sig) {
    if (pid_ <= 0) return;
    ::kill(pid_, sig);
    int status = 0;
    for (int i = 0; i < 400 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i) std::this_thread::sleep_for(25ms);
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  std::vector<std::string> args_;
  pid_t pid_ = -1;
};

// The runs of one call of hub_test_till --call.
json::Value call_once(const std::vector<std::string>& args) {
  std::string cmd = TAVELO_HUB_TEST_TILL;
  for (const auto& a : args) cmd += " '" + a + "'";
  FILE* p = ::popen(cmd.c_str(), "r");
  std::string out;
  char buf[4096];
  while (p && std::fgets(buf, sizeof buf, p)) out += buf;
  if (p) ::pclose(p);
  auto v = json::parse(out);
  return v ? *v : json::Value();
}

struct Received {
  std::vector<std::int64_t> seqs;
  std::vector<std::string> kinds;
  int resets = 0;
  bool revoked = false;
};

// A kitchen screen: follows the event stream, reconnecting with the last
// event id it saw, until told to stop (or revoked).
class Screen {
 public:
  Screen(std::uint16_t port, std::string fingerprint, std::string credential, std::string source)
      : port_(port), fingerprint_(std::move(fingerprint)), credential_(std::move(credential)),
        source_(std::move(source)) {
    thread_ = std::thread([this] { run(); });
  }
  ~Screen() {
    stop_ = true;
    thread_.join();
  }
  Received received() const {
    std::lock_guard lock(mu_);
    return got_;
  }

 private:
  void run() {
    std::string last = "0";
    while (!stop_) {
      tavelo_testing::HubConnectOptions o;
      o.port = port_;
      o.fingerprint = fingerprint_;
      o.source = source_;
      o.timeout = 2s;
      auto c = HubConnection::open(o);
      if (!c) {
        std::this_thread::sleep_for(200ms);
        continue;
      }
      auto head = c->open_stream("/hub/x/tavelo_restaurant/events",
                                 {{"Authorization", "token " + credential_}, {"Last-Event-ID", last}}, 3s);
      if (!head || head->status != 200) {
        std::this_thread::sleep_for(200ms);
        continue;
      }
      while (!stop_) {
        auto e = c->next_event(1s);
        if (!e) {
          if (e.error() == "timed out") continue;
          break;
        }
        std::lock_guard lock(mu_);
        if (e->event == "hub://reset") ++got_.resets;
        if (e->event == "hub://revoked") {
          got_.revoked = true;
          return;
        }
        if (!e->id || e->event == "hub://reset") continue;
        last = *e->id;
        got_.seqs.push_back(std::stoll(e->id->substr(e->id->rfind('.') + 1)));
        got_.kinds.push_back(e->event);
      }
      std::this_thread::sleep_for(100ms);
    }
  }

  std::uint16_t port_;
  std::string fingerprint_, credential_, source_;
  std::atomic<bool> stop_{false};
  mutable std::mutex mu_;
  Received got_;
  std::thread thread_;
};

Received read_till(const fs::path& out) {
  Received r;
  std::ifstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string tag, stream, seq, kind;
    f >> tag >> stream >> seq >> kind;
    if (tag == "R") ++r.resets;
    if (tag != "E") continue;
    r.seqs.push_back(std::stoll(seq));
    r.kinds.push_back(kind);
  }
  return r;
}

std::string read_text(const fs::path& p) {
  std::ifstream in(p);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The log's events as the hub stored them: seq and topics.
std::vector<std::pair<std::int64_t, std::string>> hub_log(const fs::path& data_dir) {
  auto conn = pos_core::db::Connection::open(data_dir / "tavelo-restaurant.db");
  std::vector<std::pair<std::int64_t, std::string>> out;
  if (!conn) return out;
  auto st = conn->prepare("SELECT seq, topics FROM hub_push_event WHERE ext = 'tavelo_restaurant' ORDER BY seq");
  while (st && *st->step()) out.emplace_back(st->int64(0), st->text(1));
  return out;
}

void exec_on(const fs::path& data_dir, std::string_view sql) {
  auto conn = pos_core::db::Connection::open(data_dir / "tavelo-restaurant.db");
  ASSERT_TRUE(conn);
  ASSERT_TRUE(conn->exec("PRAGMA busy_timeout = 5000"));
  ASSERT_TRUE(conn->exec(sql));
}

class HubE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    data_ = home_ / "data" / "com.tavelo.restaurant";
    port_ = unused_loopback_port();
    hub_ = restaurant_testing::seed_hub_folder(data_, port_, 3, {"Grill", "Bar"});
    start_hub();
  }
  void TearDown() override {
    if (core_) core_->stop();
  }

  // Starts the hub's program and waits until its services answer a till
  // that pins `fingerprint` (the stored certificate's by default).
  void start_hub(std::string fingerprint = {}) {
    if (fingerprint.empty()) fingerprint = hub_.cert.fingerprint;
    tavelo_testing::CoreOptions o;
    o.home = home_.path();
    o.env = {{"TAVELO_HUB_LISTEN", "127.0.0.1"}, {"TAVELO_LOG", "debug"}};
    auto c = HeadlessCore::launch(TAVELO_HEADLESS_CORE, o);
    ASSERT_TRUE(c) << c.error();
    core_.emplace(std::move(*c));
    // The hub's services start in the background: wait for them.
    for (int i = 0; i < 200; ++i) {
      tavelo_testing::HubConnectOptions h;
      h.port = port_;
      h.fingerprint = fingerprint;
      h.timeout = 1s;
      if (auto conn = HubConnection::open(h)) {
        auto r = conn->request("POST", "/api/method/tavelo_pos_api.api.hub.info", "{}",
                               {{"Content-Type", "application/json"}});
        if (r && r->status == 200) return;
      }
      std::this_thread::sleep_for(50ms);
    }
    FAIL() << "the hub did not serve: " << core_->stderr_text();
  }

  std::vector<std::string> till_args(std::size_t i, std::uint16_t port, const fs::path& out) const {
    return {"--hub", "https://127.0.0.1:" + std::to_string(port), "--fingerprint", hub_.cert.fingerprint,
            "--terminal", hub_.tills[i].terminal_id, "--secret", hub_.tills[i].secret, "--out", out.string(),
            "--after", "0"};
  }

  // One order change through the hub's own command port; false when the
  // hub did not take it.
  bool change(int n) {
    const int order = n / 5;
    const std::string id = "O-" + std::to_string(order);
    const std::string station = order % 2 ? "Bar" : "Grill";
    std::string payload;
    if (n % 5 == 0) {
      payload = R"({"local_id":")" + id +
                R"(","order_type":"takeaway","items":[{"line_id":"L0","item_code":"BURGER","qty":"1","rate":"5",)"
                R"("station":")" + station + R"("}]})";
      auto r = core_->call("order_create", R"({"payload":)" + payload + "}");
      if (!r || !r->starts_with("{\"ok\":true")) last_refusal_ = r ? *r : r.error();
      return r && r->starts_with("{\"ok\":true");
    }
    payload = R"({"local_id":")" + id + R"(","ops":[{"op":"add","line":{"line_id":"L)" + std::to_string(n % 5) +
              R"(","item_code":"COLA","qty":"1","rate":"1.50","station":")" + station + R"("}}]})";
    auto r = core_->call("order_update", R"({"payload":)" + payload + "}");
    if (!r || !r->starts_with("{\"ok\":true")) last_refusal_ = r ? *r : r.error();
    return r && r->starts_with("{\"ok\":true");
  }

  tavelo_testing::TempDir home_;
  tavelo_testing::TempDir work_;
  fs::path data_;
  std::uint16_t port_ = 0;
  restaurant_testing::HubFolder hub_;
  std::optional<HeadlessCore> core_;
  // What the command port answered to the last change it did not take.
  std::string last_refusal_;
};

// Waits (bounded) until `done` holds.
template <class F>
bool eventually(F done, std::chrono::seconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(200ms);
  }
  return done();
}

TEST_F(HubE2E, TillsAndScreensGetEveryEventOnceInOrderThroughCrashesAndBadLinks) {
  std::vector<std::unique_ptr<tavelo_testing::ByteRelay>> relays;
  std::vector<std::unique_ptr<TillProcess>> tills;
  std::vector<fs::path> outs;
  for (std::size_t i = 0; i < 3; ++i) {
    relays.push_back(std::make_unique<tavelo_testing::ByteRelay>("127.0.0.1", port_, "127.0.0." + std::to_string(20 + i)));
    outs.push_back(work_ / ("till-" + std::to_string(i) + ".out"));
    tills.push_back(std::make_unique<TillProcess>(till_args(i, relays[i]->port(), outs[i])));
  }
  auto grill = std::make_unique<Screen>(port_, hub_.cert.fingerprint, hub_.screens[0].screen.credential(), "127.0.0.30");
  auto bar = std::make_unique<Screen>(port_, hub_.cert.fingerprint, hub_.screens[1].screen.credential(), "127.0.0.31");

  // 2,000 changes spread over 30 s, with the faults among them.
  const auto start = std::chrono::steady_clock::now();
  int made = 0;
  for (int n = 0; n < 2000; ++n) {
    std::this_thread::sleep_until(start + n * 15ms);
    if (n == 300) relays[0]->stall(true);
    if (n == 450) relays[0]->stall(false);
    if (n == 600) relays[1]->cut();
    if (n == 900) {
      core_->kill_now();
      start_hub();
      ASSERT_FALSE(HasFatalFailure());
    }
    if (n == 1200) {
      tills[2]->stop(SIGKILL);
      tills[2]->start();
    }
    if (n == 1500) relays[0]->reset();
    if (n == 1700) relays[2]->stall(true);
    if (n == 1800) relays[2]->stall(false);
    if (change(n)) ++made;
  }
  EXPECT_GE(made, 1990) << last_refusal_;
  // The links were cut and reset, and the tills came back through them.
  EXPECT_GT(relays[0]->accepted(), 2u);
  EXPECT_GT(relays[1]->accepted(), 2u);
  const auto log = hub_log(data_);
  ASSERT_FALSE(log.empty());
  std::vector<std::int64_t> all;
  std::map<std::string, std::vector<std::int64_t>> by_station;
  for (const auto& [seq, topics] : log) {
    all.push_back(seq);
    for (std::string station : {"Grill", "Bar"})
      if (topics.find("\"station:" + station + "\"") != std::string::npos || topics.find("\"*\"") != std::string::npos)
        by_station[station].push_back(seq);
  }
  // One event per change (a change taken just before the kill may lose its
  // notice with the process), and the hub's status besides.
  EXPECT_GE(static_cast<int>(all.size()) + 1, made);
  // Every till has every event, once, in order; every screen those of its
  // station. The hub may still add events of its own (its status) after the
  // changes, so the log is read again for each comparison.
  auto log_now = [&] {
    std::vector<std::int64_t> seqs;
    std::map<std::string, std::vector<std::int64_t>> stations;
    for (const auto& [seq, topics] : hub_log(data_)) {
      seqs.push_back(seq);
      for (std::string station : {"Grill", "Bar"})
        if (topics.find("\"station:" + station + "\"") != std::string::npos ||
            topics.find("\"*\"") != std::string::npos)
          stations[station].push_back(seq);
    }
    return std::pair{seqs, stations};
  };
  for (std::size_t i = 0; i < outs.size(); ++i)
    EXPECT_TRUE(eventually([&] { return read_till(outs[i]).seqs == log_now().first; }, 60s))
        << "till " << i << ": " << read_till(outs[i]).seqs.size() << " events of " << log_now().first.size();
  EXPECT_TRUE(eventually([&] { return grill->received().seqs == log_now().second["Grill"]; }, 60s))
      << grill->received().seqs.size() << " events of " << log_now().second["Grill"].size();
  EXPECT_TRUE(eventually([&] { return bar->received().seqs == log_now().second["Bar"]; }, 60s))
      << bar->received().seqs.size() << " events of " << log_now().second["Bar"].size();
  EXPECT_LT(by_station["Grill"].size(), all.size());
  EXPECT_LT(by_station["Bar"].size(), all.size());
  for (std::size_t i = 0; i < outs.size(); ++i) EXPECT_EQ(read_till(outs[i]).resets, 0);
  EXPECT_EQ(grill->received().resets, 0);
  std::cout << "events " << all.size() << " in " << std::chrono::duration_cast<std::chrono::seconds>(
                                                         std::chrono::steady_clock::now() - start)
                                                         .count()
            << " s" << std::endl;
}

TEST_F(HubE2E, AReplacedDatabaseResetsEveryReader) {
  const fs::path out = work_ / "till.out";
  auto till = std::make_unique<TillProcess>(till_args(0, port_, out));
  auto screen = std::make_unique<Screen>(port_, hub_.cert.fingerprint, hub_.screens[0].screen.credential(), "127.0.0.30");
  for (int n = 0; n < 10; ++n) ASSERT_TRUE(change(n * 5));
  ASSERT_TRUE(eventually([&] { return !read_till(out).seqs.empty() && !screen->received().seqs.empty(); }, 30s));
  core_->stop();
  fs::remove_all(data_);
  restaurant_testing::reseed_hub_folder(data_, hub_);
  start_hub();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(eventually([&] { return read_till(out).resets == 1; }, 30s)) << read_text(out);
  EXPECT_TRUE(eventually([&] { return screen->received().resets == 1; }, 30s));
  // Both go on with the new log.
  const auto before = read_till(out).seqs.size();
  ASSERT_TRUE(change(1000));
  EXPECT_TRUE(eventually([&] { return read_till(out).seqs.size() > before; }, 30s));
}

TEST_F(HubE2E, RemovedDevicesAreRefused) {
  const fs::path out = work_ / "till.out";
  auto till = std::make_unique<TillProcess>(till_args(0, port_, out));
  auto screen = std::make_unique<Screen>(port_, hub_.cert.fingerprint, hub_.screens[0].screen.credential(), "127.0.0.30");
  // Both follow the hub before they are removed.
  std::this_thread::sleep_for(2s);
  exec_on(data_, "UPDATE hub_terminal SET revoked = 1 WHERE terminal_id = '" + hub_.tills[0].terminal_id + "'");
  exec_on(data_, "UPDATE hub_client SET revoked = 1 WHERE client_id = '" + hub_.screens[0].screen.client_id + "'");
  const auto revoked_at = std::chrono::steady_clock::now();
  ASSERT_TRUE(change(0)) << last_refusal_;  // wakes the till's poll
  EXPECT_TRUE(eventually([&] { return read_text(out).find(" 403 ") != std::string::npos; }, 30s)) << read_text(out);
  EXPECT_TRUE(eventually([&] { return screen->received().revoked; }, 16s));
  EXPECT_LE(std::chrono::steady_clock::now() - revoked_at, 17s);
}

TEST_F(HubE2E, AnotherCertificateFailsInTheHandshake) {
  core_->stop();
  const auto other = tavelo_testing::make_test_cert("another hub");
  restaurant_testing::replace_hub_cert(data_, other);
  start_hub(other.fingerprint);
  ASSERT_FALSE(HasFatalFailure());
  auto answer = call_once({"--hub", "https://127.0.0.1:" + std::to_string(port_), "--fingerprint",
                           hub_.cert.fingerprint, "--terminal", hub_.tills[0].terminal_id, "--secret",
                           hub_.tills[0].secret, "--call", "hub.info"});
  ASSERT_TRUE(answer.find("error")) << json::to_string(answer);
  EXPECT_EQ(answer.find("error")->as_string(), "FingerprintMismatch");
  EXPECT_TRUE(eventually(
      [&] {
        for (const auto& f : fs::directory_iterator(core_->log_dir()))
          if (read_text(f.path()).find("tls handshake failed: ") != std::string::npos) return true;
        return false;
      },
      10s));
}

// A loopback TCP connection to `port` whose reads give up after 2 s; -1
// when it could not be made.
int connect_to(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  timeval limit{2, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// What a connection to `port` first reads: the bytes, or "reset" / "closed"
// when it ends before any (a read that waited out its 2 s: "silent").
std::string first_read(std::uint16_t port) {
  const int fd = connect_to(port);
  if (fd < 0) return "not connected";
  char buf[16];
  const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
  const int err = errno;
  ::close(fd);
  if (n > 0) return std::string(buf, static_cast<std::size_t>(n));
  if (n == 0) return "closed";
  return err == ECONNRESET ? "reset" : err == EAGAIN || err == EWOULDBLOCK ? "silent" : std::strerror(err);
}

// A relay told to refuse keeps its port, so no other program takes it
// meanwhile and the tills find it where they left it; each connection taken
// then ends before a byte passes; told otherwise, it relays again.
TEST(ByteRelayRefusing, KeepsItsPortAndEndsEachConnectionUntilToldOtherwise) {
  // The target greets each connection it takes.
  const int target = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(target, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  ASSERT_EQ(::listen(target, 8), 0);
  socklen_t len = sizeof at;
  ::getsockname(target, reinterpret_cast<sockaddr*>(&at), &len);
  std::thread greeter([target] {
    for (int c; (c = ::accept(target, nullptr, nullptr)) >= 0; ::close(c)) (void)::send(c, "hello", 5, MSG_NOSIGNAL);
  });
  {
    tavelo_testing::ByteRelay relay("127.0.0.1", ntohs(at.sin_port));
    EXPECT_EQ(first_read(relay.port()), "hello");
    relay.refuse(true);
    for (int i = 0; i < 3; ++i) {
      const std::string got = first_read(relay.port());
      EXPECT_TRUE(got == "reset" || got == "closed" || got == "not connected") << got;
    }
    // Its port is still its own.
    const int other = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(other, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in same{};
    same.sin_family = AF_INET;
    same.sin_port = htons(relay.port());
    same.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_NE(::bind(other, reinterpret_cast<sockaddr*>(&same), sizeof same), 0);
    EXPECT_EQ(errno, EADDRINUSE);
    ::close(other);
    relay.refuse(false);
    EXPECT_EQ(first_read(relay.port()), "hello");
    EXPECT_EQ(relay.accepted(), 2u) << "the connections ended while refusing are not counted";
  }
  ::shutdown(target, SHUT_RDWR);
  ::close(target);
  greeter.join();
}

}  // namespace
