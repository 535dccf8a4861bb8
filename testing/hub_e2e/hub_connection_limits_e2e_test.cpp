// Who may hold the outlet hub's 128 connections, run as an outlet runs it:
// the sample site on loopback HTTPS, one till made the hub, paired devices
// that pair by "hub.pair" with the hub's codes as a till does (confirmed as
// tills on the hub unless a test says otherwise), kitchen screens paired by
// the hub's codes, and the test's own TLS clients, each from a loopback
// address of its own as devices on the LAN.
//
// - One screen's token, one till's credential and one device no manager
//   confirmed, each from one address, open connections by the hundred and
//   keep them busy: each holds no more than its share (8, none for the
//   unconfirmed one once its time to show a credential ends), while another
//   till's calls and fresh connections are served throughout.
// - A device removed on the hub (a screen, a till) loses its links within a
//   few seconds, its stream told "hub://revoked", and its slots serve others.
// - An idle connection of a till closes after 15 s; its long poll keeps its
//   connection from one 15 s wait to the next.
// - 32 busy tills (each a hub_test_till over a paired till's own link)
//   leave room for three kitchen screens to pair and stay connected, and
//   every call of theirs is served.
// - Requests with bodies of 6.2 MB, 4 and then 20 clients at once, leave the
//   hub's memory within 16 MiB of a fresh hub's once they are over.
// - The hub full of idle tills' connections (17 devices, 128 connections):
//   strangers with no request and a ninth connection of one credential end
//   none of them; a till that proves itself still gets in, in place of one
//   connection of a device that holds several.
//
// TAVELO_E2E_CORE names another build's headless core for the hub, and
// TAVELO_E2E_KEPT_IDLE the seconds after which the busy tills' links let an
// idle connection go (another build's, 25 before this one's 10): the same
// runs before a change. Run under scripts/with-keyring: the hub keeps its
// secrets in the session's Secret Service.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "hub_e2e_support.hpp"
#include "kitchen_reader.hpp"
#include "pos_core/json/value.hpp"
#include "sample_outlet.hpp"
#include "tavelo_testing/hub_client.hpp"

namespace {

namespace json = pos_core::json;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Headers = std::vector<std::pair<std::string, std::string>>;
using hub_e2e::Answer;
using hub_e2e::OutletTill;
using hub_e2e::SampleOutlet;
using hub_e2e::within;
using tavelo_testing::HubConnection;

constexpr std::string_view kReport = "/api/method/tavelo_restaurant.api.device_report";

// One socket of /proc/net/tcp: the two ends in the kernel's hex, the state
// and the socket's inode.
struct TcpRow {
  std::string local, remote;
  unsigned state = 0;
  unsigned long inode = 0;
};

// The kernel writes that table in pieces, not as one snapshot: while other
// sockets come and go (other tests beside this one), a row can be listed
// twice or not at all. So each socket is taken once, by its inode; callers
// that count read again until two reads agree.
std::vector<TcpRow> tcp_rows() {
  std::ifstream in("/proc/net/tcp");
  std::string line;
  std::vector<TcpRow> out;
  std::set<unsigned long> seen;
  char local[64], remote[64];
  unsigned state = 0;
  unsigned long inode = 0;
  std::getline(in, line);
  while (std::getline(in, line))
    if (std::sscanf(line.c_str(), "%*d: %63s %63s %x %*s %*s %*s %*s %*s %lu", local, remote, &state, &inode) == 4 &&
        (inode == 0 || seen.insert(inode).second))
      out.push_back({local, remote, state, inode});
  return out;
}

// The inodes of the sockets process `pid` holds open.
std::set<unsigned long> sockets_of(pid_t pid) {
  std::set<unsigned long> out;
  std::error_code ec;
  for (const auto& fd : std::filesystem::directory_iterator(fmt::format("/proc/{}/fd", pid), ec)) {
    std::error_code link_ec;
    const std::string target = std::filesystem::read_symlink(fd.path(), link_ec).string();
    unsigned long inode = 0;
    if (std::sscanf(target.c_str(), "socket:[%lu]", &inode) == 1) out.insert(inode);
  }
  return out;
}

// The process that holds the socket `inode`, as its pid and command line.
std::string holder_of(unsigned long inode) {
  std::error_code ec;
  for (const auto& proc : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string pid = proc.path().filename();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    if (!sockets_of(std::stoi(pid)).contains(inode)) continue;
    std::ifstream cmd(proc.path() / "cmdline");
    std::string args((std::istreambuf_iterator<char>(cmd)), {});
    std::replace(args.begin(), args.end(), '\0', ' ');
    return "pid " + pid + " " + args.substr(0, 120);
  }
  return "no process";
}

// The established connections the hub (process `hub`) holds on its port
// `port` at 127.0.0.1, each as "local remote" in the kernel's hex: its own
// ends, not a client's that was given the same port number on another
// loopback address. Read until two reads in a row agree, as the
// connections settle and the table is read whole (at most 50 reads, 20 ms
// apart; the last read when they never agree).
std::vector<std::string> hub_ends(pid_t hub, std::uint16_t port) {
  auto read_once = [&] {
    const std::set<unsigned long> held = sockets_of(hub);
    std::vector<std::string> out;
    for (const TcpRow& r : tcp_rows()) {
      const auto colon = r.local.rfind(':');
      // 127.0.0.1 as the kernel writes it: the address's bytes in host order.
      if (colon != std::string::npos && r.state == 1 && r.local.substr(0, colon) == "0100007F" &&
          std::stoul(r.local.substr(colon + 1), nullptr, 16) == port && held.contains(r.inode))
        out.push_back(r.local + " " + r.remote);
    }
    std::sort(out.begin(), out.end());
    return out;
  };
  std::vector<std::string> last = read_once();
  for (int i = 0; i < 50; ++i) {
    std::this_thread::sleep_for(20ms);
    std::vector<std::string> now = read_once();
    if (now == last) return now;
    last = std::move(now);
  }
  return last;
}

// Each end of `ends` (as hub_ends gives them) with the state and holder of
// its other end: what to look at when a count is off.
std::string who_holds(const std::vector<std::string>& ends) {
  const std::vector<TcpRow> rows = tcp_rows();
  std::string out;
  for (const std::string& end : ends) {
    const std::string local = end.substr(0, end.find(' ')), remote = end.substr(end.find(' ') + 1);
    std::string peer = "no other end";
    for (const TcpRow& r : rows)
      if (r.local == remote && r.remote == local) peer = fmt::format("state {:X}, {}", r.state, holder_of(r.inode));
    out += fmt::format("{}: other end {}\n", end, peer);
  }
  return out;
}

// A device paired with the hub by its code, without a till program.
struct Device {
  std::string terminal_id;
  std::string secret;
  Headers as() const { return {{"Authorization", "token " + terminal_id + ":" + secret}}; }
};

class HubConnectionLimits : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* program = std::getenv("TAVELO_E2E_CORE"); program && *program) outlet_.use_program(program);
    ASSERT_NO_THROW(outlet_.set_up(hub_));
    ASSERT_NO_THROW(outlet_.make_hub(hub_));
  }

  std::string hub_url() const { return "https://127.0.0.1:" + std::to_string(outlet_.hub_port()); }

  std::vector<std::string> till_args() const { return {"--hub", hub_url(), "--fingerprint", outlet_.fingerprint()}; }

  // Pairs a device by "hub.pair" with a code of the hub's, and has the
  // hub's manager confirm it as a till unless `confirm` is false.
  Device pair(const std::string& device_id, bool confirm = true) {
    const hub_e2e::PairedDevice d = hub_e2e::pair_device(outlet_, hub_, device_id, "Till " + device_id, confirm);
    return Device{d.terminal_id, d.secret};
  }

  // A kitchen screen paired for the Hot Kitchen: its client id and token.
  std::pair<std::string, std::string> pair_screen(const std::string& name) {
    const Answer code = hub_.call("kds_pairing_code", R"({"station":"Hot Kitchen","name":")" + name + R"("})");
    SampleOutlet::must(hub_, code, "kds_pairing_code");
    auto c = open();
    if (!c) throw std::runtime_error("the screen did not reach the hub: " + c.error());
    auto paired = pair_on(*c, hub_e2e::text_at(code.value, "code"), name);
    if (!paired || paired->status != 200) throw std::runtime_error("the screen did not pair");
    const json::Value body = paired->json();
    return {hub_e2e::text_at(body, "clientId"), hub_e2e::text_at(body, "token")};
  }

  static std::expected<tavelo_testing::HubReply, std::string> pair_on(HubConnection& c, const std::string& code,
                                                                      const std::string& name) {
    json::Value body = json::Value::object();
    body.push_member("code", code);
    body.push_member("name", name);
    body.push_member("want_token", true);
    return c.request("POST", "/hub/session", json::to_string(body), {{"Content-Type", "application/json"}});
  }

  std::expected<HubConnection, std::string> open(std::optional<std::string> source = std::nullopt) const {
    tavelo_testing::HubConnectOptions o;
    o.port = outlet_.hub_port();
    o.fingerprint = outlet_.fingerprint();
    o.source = std::move(source);
    o.timeout = 10s;
    return HubConnection::open(o);
  }

  // A device's report, as a paired till sends it.
  static bool report(HubConnection& c, const Headers& as, unsigned* status = nullptr) {
    Headers h = as;
    h.emplace_back("Content-Type", "application/json");
    auto r = c.request("POST", std::string(kReport), "{}", h, 5s);
    if (status) *status = r ? r->status : 0;
    return r.has_value();
  }

  SampleOutlet outlet_;
  OutletTill hub_{"Counter 1"};
};

// Links opened from one address, each shown a request once; `ask_again`
// asks on each link still held and lets go those the hub closed, `held()`
// how many the hub still holds a second after their last answers.
struct Links {
  std::vector<HubConnection> links;
  std::size_t opened = 0;
  std::size_t answered = 0;

  template <class Ask>
  void ask_again(Ask ask) {
    std::erase_if(links, [&](HubConnection& c) { return !ask(c); });
  }
  std::size_t held() {
    std::this_thread::sleep_for(1s);
    std::erase_if(links, [](HubConnection& c) { return c.closed_within(20ms); });
    return links.size();
  }
};

// Another till at work beside the attackers: a call every 100 ms on its kept
// connection and a call on a fresh connection every second, from its own
// address; every failure counted.
class HonestTill {
 public:
  HonestTill(std::function<std::expected<HubConnection, std::string>()> open, Headers as)
      : open_(std::move(open)), as_(std::move(as)), thread_([this] { run(); }) {}
  ~HonestTill() { stop(); }
  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  std::size_t fresh_served() const { return fresh_served_; }
  std::size_t calls() const { return calls_; }
  std::vector<std::string> failures() const {
    std::lock_guard lock(mu_);
    return failures_;
  }

 private:
  void failed(std::string what) {
    std::lock_guard lock(mu_);
    failures_.push_back(std::move(what));
  }
  bool call(HubConnection& c) {
    Headers h = as_;
    h.emplace_back("Content-Type", "application/json");
    auto r = c.request("POST", std::string(kReport), "{}", h, 5s);
    return r && r->status == 200;
  }
  void run() {
    std::optional<HubConnection> kept;
    auto next_fresh = Clock::now();
    while (!stop_) {
      if (!kept) {
        auto c = open_();
        if (!c) {
          failed("kept: " + c.error());
          std::this_thread::sleep_for(100ms);
          continue;
        }
        kept.emplace(std::move(*c));
      }
      if (call(*kept)) {
        ++calls_;
      } else {
        failed("kept: no answer");
        kept.reset();  // the next call connects anew, as a till does
      }
      if (Clock::now() >= next_fresh) {
        next_fresh += 1s;
        auto fresh = open_();
        if (!fresh) failed("fresh: " + fresh.error());
        else if (!call(*fresh)) failed("fresh: no answer");
        else ++fresh_served_;
      }
      std::this_thread::sleep_for(100ms);
    }
  }

  std::function<std::expected<HubConnection, std::string>()> open_;
  Headers as_;
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> calls_{0};
  std::atomic<std::size_t> fresh_served_{0};
  mutable std::mutex mu_;
  std::vector<std::string> failures_;
  std::thread thread_;
};

TEST_F(HubConnectionLimits, OneScreenOneTillAndOneUnconfirmedDeviceHoldNoMoreThanTheirShare) {
  const Device honest = pair("dev-honest");
  const Device taken = pair("dev-taken");
  const Device waiting = pair("dev-waiting", false);
  const auto screen = pair_screen("Hot Kitchen display");
  const Headers as_screen{{"Authorization", "token " + screen.second}};
  HonestTill till([this] { return open("127.0.0.21"); }, honest.as());

  // Each attacker opens its links as fast as the hub takes them, each shown
  // one request.
  auto attack = [&](const std::string& from, std::size_t n, auto ask) {
    Links links;
    for (std::size_t i = 0; i < n; ++i) {
      auto c = open(from);
      if (!c) continue;
      ++links.opened;
      if (ask(*c)) ++links.answered;
      links.links.push_back(std::move(*c));
    }
    return links;
  };
  auto screen_asks = [&](HubConnection& c) {
    auto r = c.request("GET", "/hub/session", "", as_screen, 5s);
    return r && r->status == 200;
  };
  auto till_asks = [&](HubConnection& c) { return report(c, taken.as()); };
  auto waiting_asks = [&](HubConnection& c) { return report(c, waiting.as()); };
  Links by_screen = attack("127.0.0.66", 96, screen_asks);
  Links by_till = attack("127.0.0.67", 124, till_asks);
  Links by_waiting = attack("127.0.0.68", 30, waiting_asks);
  std::printf("screen: %zu opened, %zu answered; till: %zu, %zu; unconfirmed: %zu, %zu\n", by_screen.opened,
              by_screen.answered, by_till.opened, by_till.answered, by_waiting.opened, by_waiting.answered);

  // For 25 s each link still open asks again every 10 s, as the attack did.
  for (int round = 0; round < 3; ++round) {
    by_screen.ask_again(screen_asks);
    by_till.ask_again(till_asks);
    if (round < 2) std::this_thread::sleep_for(10s);
  }
  const std::size_t screen_holds = by_screen.held();
  const std::size_t till_holds = by_till.held();
  const std::size_t waiting_holds = by_waiting.held();
  std::printf("held after 25 s: screen %zu, till %zu, unconfirmed %zu\n", screen_holds, till_holds, waiting_holds);
  EXPECT_LE(screen_holds, 8u);
  EXPECT_LE(till_holds, 8u);
  EXPECT_EQ(waiting_holds, 0u);

  till.stop();
  std::printf("the honest till: %zu calls, %zu fresh connections served\n", till.calls(), till.fresh_served());
  const auto failures = till.failures();
  EXPECT_TRUE(failures.empty()) << failures.size() << " failures, the first: " << failures.front();
  EXPECT_GE(till.fresh_served(), 20u);
}

TEST_F(HubConnectionLimits, ARemovedDevicesLinksEndWithinSecondsAndItsSlotsServeOthers) {
  const auto screen = pair_screen("Hot Kitchen display");
  const Headers as_screen{{"Authorization", "token " + screen.second}};
  const Device removed = pair("dev-removed");
  const Device other = pair("dev-other");

  auto stream = open("127.0.0.70");
  ASSERT_TRUE(stream) << stream.error();
  ASSERT_TRUE(stream->open_stream("/hub/x/tavelo_restaurant/events", as_screen));
  std::vector<HubConnection> screen_links, till_links;
  for (int i = 0; i < 7; ++i) {
    auto c = open("127.0.0.70");
    ASSERT_TRUE(c) << c.error();
    ASSERT_EQ(c->request("GET", "/hub/session", "", as_screen)->status, 200u);
    screen_links.push_back(std::move(*c));
  }
  for (int i = 0; i < 8; ++i) {
    auto c = open("127.0.0.71");
    ASSERT_TRUE(c) << c.error();
    unsigned status = 0;
    ASSERT_TRUE(report(*c, removed.as(), &status));
    ASSERT_EQ(status, 200u);
    till_links.push_back(std::move(*c));
  }

  const auto screen_at = Clock::now();
  SampleOutlet::must(hub_, hub_.call("revoke_screen", R"({"clientId":")" + screen.first + R"("})"), "revoke_screen");
  bool told = false;
  while (auto e = stream->next_event(5s))
    if (e->event == "hub://revoked") told = true;
  EXPECT_TRUE(told) << "the screen's stream was not told it was removed";
  for (auto& c : screen_links) EXPECT_TRUE(c.closed_within(5s));
  const double screen_took = std::chrono::duration<double>(Clock::now() - screen_at).count();

  const auto till_at = Clock::now();
  SampleOutlet::must(hub_, hub_.call("revoke_device", R"({"terminalId":")" + removed.terminal_id + R"("})"),
                     "revoke_device");
  for (auto& c : till_links) EXPECT_TRUE(c.closed_within(5s));
  const double till_took = std::chrono::duration<double>(Clock::now() - till_at).count();
  std::printf("the removed screen's links ended within %.1f s, the till's within %.1f s\n", screen_took, till_took);
  EXPECT_LT(screen_took, 8.0);
  EXPECT_LT(till_took, 8.0);

  // The removed device counts for nothing: another till keeps its own 8
  // from that address.
  std::vector<HubConnection> others;
  for (int i = 0; i < 8; ++i) {
    auto c = open("127.0.0.71");
    ASSERT_TRUE(c) << c.error();
    unsigned status = 0;
    ASSERT_TRUE(report(*c, other.as(), &status));
    EXPECT_EQ(status, 200u);
    others.push_back(std::move(*c));
  }
  std::this_thread::sleep_for(1s);
  for (auto& c : others) EXPECT_FALSE(c.closed_within(20ms));
}

TEST_F(HubConnectionLimits, AnIdleTillConnectionClosesAt15SecondsAndItsLongPollKeepsItsOwn) {
  const Device till = pair("dev-idle");
  auto c = open("127.0.0.75");
  ASSERT_TRUE(c) << c.error();
  unsigned status = 0;
  ASSERT_TRUE(report(*c, till.as(), &status));
  ASSERT_EQ(status, 200u);
  const auto answered = Clock::now();
  const bool closed = c->closed_within(25s);
  const double idle = std::chrono::duration<double>(Clock::now() - answered).count();
  std::printf("the idle till connection closed after %.1f s\n", idle);
  EXPECT_TRUE(closed);
  EXPECT_GE(idle, 13.5);
  EXPECT_LE(idle, 17.5);

  // Two long polls of 15 s one after the other on one connection.
  auto poll = open("127.0.0.75");
  ASSERT_TRUE(poll) << poll.error();
  Headers h = till.as();
  h.emplace_back("Content-Type", "application/json");
  for (int i = 0; i < 2; ++i) {
    const auto asked = Clock::now();
    auto r = poll->request("POST", "/api/method/tavelo_pos_api.api.hub.events",
                           R"({"ext":"tavelo_restaurant","wait":15,"kinds":["orders://changed"]})", h, 30s);
    ASSERT_TRUE(r) << "poll " << i << ": " << r.error();
    EXPECT_EQ(r->status, 200u);
    EXPECT_GE(Clock::now() - asked, 14s);
  }
}

TEST_F(HubConnectionLimits, BusyTillsLeaveRoomForAScreensPairing) {
  constexpr int kTills = 32;
  std::vector<Device> tills;
  for (int i = 0; i < kTills; ++i) tills.push_back(pair("dev-busy-" + std::to_string(i)));
  // Each till: a long poll, a report every 100 ms, and every 24 s three at
  // once (two connections more than it otherwise needs), the tills' bursts
  // spread over the 24 s.
  std::vector<hub_e2e::TillAnswer> done(kTills);
  std::vector<std::thread> running;
  for (int i = 0; i < kTills; ++i) {
    running.emplace_back([&, i] {
      auto args = till_args();
      args.insert(args.end(), {"--terminal", tills[static_cast<std::size_t>(i)].terminal_id, "--secret",
                               tills[static_cast<std::size_t>(i)].secret, "--busy", "70", "--burst", "3",
                               "--burst-every", "24", "--burst-at", std::to_string(i * 750)});
      if (const char* idle = std::getenv("TAVELO_E2E_KEPT_IDLE"); idle && *idle)
        args.insert(args.end(), {"--kept-idle", idle});
      done[static_cast<std::size_t>(i)] = hub_e2e::till_call(args);
    });
    std::this_thread::sleep_for(150ms);
  }
  // Past the first bursts and the time a kept connection idles out.
  std::this_thread::sleep_for(30s);
  int paired = 0;
  std::string why;
  // Each screen keeps the connection it paired on, as its page does.
  std::vector<HubConnection> screens;
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::printf("connections to the hub before pairing %d: %zu\n", attempt, hub_ends(hub_.core->pid(), outlet_.hub_port()).size());
    const Answer code = hub_.call("kds_pairing_code", R"({"station":"Hot Kitchen","name":"Screen )" +
                                                          std::to_string(attempt) + R"("})");
    SampleOutlet::must(hub_, code, "kds_pairing_code");
    auto c = open("127.0.0.80");
    if (!c) {
      why += "no connection: " + c.error() + "\n";
    } else {
      auto r = pair_on(*c, hub_e2e::text_at(code.value, "code"), "Screen " + std::to_string(attempt));
      if (r && r->status == 200) {
        ++paired;
        screens.push_back(std::move(*c));
      } else {
        why += r ? "status " + std::to_string(r->status) + "\n" : r.error() + "\n";
      }
    }
    std::this_thread::sleep_for(5s);
  }
  for (auto& t : running) t.join();
  std::uint64_t calls = 0, failed = 0, opened = 0;
  for (const auto& d : done) {
    auto at = [&](std::string_view key) {
      const json::Value* v = d.ok.is_object() ? d.ok.find(key) : nullptr;
      return v && v->is_number() ? static_cast<std::uint64_t>(v->number_as_double()) : 0;
    };
    calls += at("calls");
    failed += at("failed");
    opened += at("opened");
  }
  std::printf("%d of 3 screen pairings; the tills: %llu calls, %llu failed, %llu connections opened\n", paired,
              static_cast<unsigned long long>(calls), static_cast<unsigned long long>(failed),
              static_cast<unsigned long long>(opened));
  EXPECT_EQ(paired, 3) << why;
  EXPECT_GT(calls, 10'000u);
  // Nor do the tills' own fresh connections go without a slot.
  EXPECT_EQ(failed, 0u) << "the tills' calls that failed";
}

TEST_F(HubConnectionLimits, LargeBodiesLeaveTheHubsMemoryWhereItWas) {
  std::vector<Headers> as;
  for (int d = 0; d < 5; ++d) {
    Headers h = pair("dev-large-" + std::to_string(d)).as();
    h.emplace_back("Content-Type", "application/json");
    as.push_back(std::move(h));
  }
  auto body = [](int wait) {
    return R"({"ext":"tavelo_restaurant","wait":)" + std::to_string(wait) +
           R"(,"kinds":["orders://changed"],"pad":")" + std::string(6'200'000, 'x') + R"("})";
  };
  // `clients` at once, each from an address of its own with a device's
  // credential (four clients a device), `each` long polls one after another.
  auto flood = [&](int clients, int each, int wait) {
    const std::string sent = body(wait);
    std::atomic<int> answered{0};
    std::vector<std::thread> running;
    for (int k = 0; k < clients; ++k)
      running.emplace_back([&, k] {
        const std::string from = "127.0.0." + std::to_string(85 + k);
        const Headers& h = as[static_cast<std::size_t>(k / 4)];
        auto c = open(from);
        for (int i = 0; c && i < each; ++i) {
          auto r = c->request("POST", "/api/method/tavelo_pos_api.api.hub.events", sent, h, 60s);
          if (r && r->status == 200) ++answered;
          c = open(from);
        }
      });
    for (auto& t : running) t.join();
    return answered.load();
  };
  const std::uint64_t fresh = hub_e2e::rss_kib(hub_.core->pid()) / 1024;
  // A first round sets the hub's threads going.
  ASSERT_EQ(flood(4, 2, 0), 8);
  std::this_thread::sleep_for(5s);
  const std::uint64_t before = hub_e2e::rss_kib(hub_.core->pid()) / 1024;
  hub_e2e::RssWatch rss(hub_.core->pid());
  // Four clients one request after another, then twenty waiting polls at
  // once, five times over.
  const int quick = flood(4, 25, 0);
  const std::uint64_t quick_most = rss.most_kib() / 1024;
  const int waiting = flood(20, 5, 2);
  const std::uint64_t most = rss.most_kib() / 1024;
  std::this_thread::sleep_for(10s);
  const std::uint64_t after = rss.now_kib() / 1024;
  std::printf("hub RSS fresh %llu MiB, before %llu MiB, at most %llu MiB (four clients) and %llu MiB (twenty polls at once), "
              "10 s after %llu MiB; %d of 100 and %d of 100 answered\n",
              static_cast<unsigned long long>(fresh), static_cast<unsigned long long>(before),
              static_cast<unsigned long long>(quick_most),
              static_cast<unsigned long long>(most), static_cast<unsigned long long>(after), quick, waiting);
  EXPECT_EQ(quick, 100);
  EXPECT_EQ(waiting, 100);
  // What the hub's threads keep of their own, not what the bodies took.
  EXPECT_LE(after, fresh + 16) << "the flood's memory stays with the hub";
  EXPECT_LE(after, before + 16) << "the flood's memory stays with the hub";
}

TEST_F(HubConnectionLimits, StrangersAndANinthConnectionEndNoTillsConnectionOfAFullHub) {
  // 17 confirmed tills, each from an address of its own: 15 hold 8
  // connections, the last two 4, so that the hub's 128 slots are all taken
  // by connections that proved a till, each answered once and now idle.
  constexpr int kDevices = 17;
  std::vector<Device> tills;
  for (int d = 0; d < kDevices; ++d) tills.push_back(pair("dev-full-" + std::to_string(d)));
  auto address_of = [](int d) { return "127.0.3." + std::to_string(10 + d); };
  struct Held {
    int device;
    HubConnection link;
  };
  std::vector<Held> held;
  for (int d = 0; d < kDevices; ++d)
    for (int i = 0; i < (d < 15 ? 8 : 4); ++i) {
      auto c = open(address_of(d));
      ASSERT_TRUE(c) << "device " << d << ": " << c.error();
      unsigned status = 0;
      ASSERT_TRUE(report(*c, tills[static_cast<std::size_t>(d)].as(), &status)) << "device " << d;
      ASSERT_EQ(status, 200u) << "device " << d;
      held.push_back({d, std::move(*c)});
    }
  ASSERT_EQ(held.size(), 128u);
  const std::vector<std::string> ends = hub_ends(hub_.core->pid(), outlet_.hub_port());
  EXPECT_EQ(ends.size(), 128u) << who_holds(ends);
  // How many of them the hub still serves: each asked once more, one after
  // another (so the first asked is the one idle longest afterwards).
  auto served = [&] {
    std::size_t n = 0;
    for (auto& h : held) {
      unsigned status = 0;
      if (!h.link.closed_within(1ms) && report(h.link, tills[static_cast<std::size_t>(h.device)].as(), &status) &&
          status == 200)
        ++n;
    }
    return n;
  };
  ASSERT_EQ(served(), 128u);

  // Three strangers from another address, each a TLS connection that sends
  // nothing, and a ninth connection of the first till's credential before
  // it asks anything.
  std::vector<HubConnection> strangers;
  for (int i = 0; i < 3; ++i) {
    auto c = open("127.0.3.200");
    ASSERT_TRUE(c) << "stranger " << i << ": " << c.error();
    strangers.push_back(std::move(*c));
  }
  auto ninth = open(address_of(0));
  ASSERT_TRUE(ninth) << ninth.error();
  std::this_thread::sleep_for(500ms);
  const std::size_t after_strangers = served();
  std::printf("the tills' connections served: 128 before, %zu after three strangers and a ninth connection\n",
              after_strangers);
  EXPECT_EQ(after_strangers, 128u) << "a connection that proved nothing ended a till's";

  // The ninth connection asks: it is not served, and ends no other.
  unsigned ninth_status = 0;
  report(*ninth, tills[0].as(), &ninth_status);
  EXPECT_NE(ninth_status, 200u);
  EXPECT_TRUE(ninth->closed_within(3s));
  EXPECT_EQ(served(), 128u) << "the ninth connection of a credential ended a till's";

  // A till that holds 4 needs a fifth: it proves itself and gets in, in
  // place of one connection of a device that holds several (the one idle
  // longest).
  auto fifth = open(address_of(16));
  ASSERT_TRUE(fifth) << fifth.error();
  unsigned fifth_status = 0;
  EXPECT_TRUE(report(*fifth, tills[16].as(), &fifth_status));
  EXPECT_EQ(fifth_status, 200u);
  EXPECT_TRUE(held.front().link.closed_within(3s)) << "the connection idle longest did not make way";
  EXPECT_EQ(served(), 127u);
  unsigned again = 0;
  EXPECT_TRUE(report(*fifth, tills[16].as(), &again));
  EXPECT_EQ(again, 200u);
}

}  // namespace
