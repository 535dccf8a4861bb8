// One service of a restaurant over its outlet hub, every party a process of
// its own: the in-memory ERP on loopback HTTPS; the outlet's till made the
// hub (signed in by the manager sara); tills A and B, each the real headless
// core paired with the hub by its own commands through a byte relay of its
// own and confirmed as a till (signed in by omar); a fake ESC/POS printer as
// the Grill printer of each; a Grill kitchen display, a paired device
// confirmed "kds" following the hub's event feed by long poll (the test
// till program, hub_test_till) and bumping tickets. A scripted service of about 300 changes from A,
// B and the hub on six shared tables: creates, adds, fires, voids,
// transfers, cash and card settlements; the hub killed -9 once and started
// again; B's link cut (silent, then refusing) while B goes on with its own
// orders and A waits for the hub to count B gone; B killed -9 in a change and
// in a settlement and started again on its folder, still cut off; the link
// restored. Every command and its answer goes into the driver's log, and the
// checks at the end read from it and from the programs' databases, the
// printers and the site. Every connection is on loopback.
#include <arpa/inet.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "hub_e2e_support.hpp"
#include "pos_core/base/clock.hpp"
#include "pos_core/credentials/keyring_store.hpp"
#include "pos_core/db/connection.hpp"
#include "pos_core/escpos/profile.hpp"
#include "pos_core/json/record.hpp"
#include "pos_core/json/value.hpp"
#include "restaurant_testing/hub_folder.hpp"
#include "restaurant_testing/outlet.hpp"
#include "tavelo_testing/byte_relay.hpp"
#include "tavelo_testing/cashiers.hpp"
#include "tavelo_testing/fake_erp.hpp"
#include "tavelo_testing/fake_erp_server.hpp"
#include "tavelo_testing/fake_printer.hpp"
#include "tavelo_testing/headless_core.hpp"
#include "tavelo_testing/temp_dir.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace json = pos_core::json;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using hub_e2e::Answer;
using hub_e2e::answer_of;
using hub_e2e::text_at;
using hub_e2e::unused_loopback_port;
using hub_e2e::within;
using tavelo_testing::FakeErpServer;
using tavelo_testing::HeadlessCore;

// Several orders may share a table, each with a letter of its own.
constexpr const char* kRestaurant = R"({"enabled":1,"multi_order_tables":true})";
const tavelo_testing::TestCashier kManager{"sara", "Sara", "2468", {"Restaurant Manager"}};
const tavelo_testing::TestCashier kTillUser{"omar", "Omar", "1357", {"Restaurant Manager"}};
constexpr int kTables = 6;
constexpr const char* kGrill =
    R"({"name":"Grill","sort_order":1,"print_kot":1,"printer_name":"Kitchen printer","modified":"2026-12-01 08:00:00"})";
// The hub's refusal of another till's order while this till works alone,
// and of a charge change to the order of a till the hub no longer sees.
constexpr std::string_view kAloneText = "The outlet hub is not reachable: until it is back this device works only on";
constexpr std::string_view kOwnerAwayText = "opened this order and is not connected to the outlet hub";
constexpr std::string_view kHeldText = "is offline and may have added items to this order";

std::string table_json(int n) {
  return fmt::format(R"({{"name":"T{}","seats":20,"active":1,"modified":"2026-12-01 08:00:00"}})", n);
}

const json::Value* member(const json::Value& v, std::string_view key) { return v.is_object() ? v.find(key) : nullptr; }

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

// The "orders://changed" frames of a program's window, each with the time it
// came, read by a thread of its own from the program's loopback event stream.
class WindowEvents {
 public:
  explicit WindowEvents(const HeadlessCore& core) : port_(core.port()), token_(core.token()) {
    thread_ = std::thread([this] { run(); });
  }
  ~WindowEvents() {
    stop_ = true;
    thread_.join();
  }
  WindowEvents(const WindowEvents&) = delete;
  WindowEvents& operator=(const WindowEvents&) = delete;

  // The time of the first frame after `since` whose data names `order`.
  std::optional<Clock::time_point> first_after(Clock::time_point since, std::string_view order) const {
    std::lock_guard lock(mu_);
    const std::string quoted = "\"" + std::string(order) + "\"";
    for (const auto& [at, data] : frames_)
      if (at >= since && data.find(quoted) != std::string::npos) return at;
    return std::nullopt;
  }

 private:
  void run() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port_);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval limit{0, 100'000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
      const std::string req = "GET /__tavelo__/events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                              "\r\nAuthorization: Bearer " + token_ + "\r\n\r\n";
      (void)::send(fd, req.data(), req.size(), MSG_NOSIGNAL);
      std::string got;
      const std::string head = "event: orders://changed\ndata: ";
      while (!stop_) {
        char buf[8192];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n == 0) break;
        if (n < 0) continue;
        const auto now = Clock::now();
        got.append(buf, static_cast<std::size_t>(n));
        for (std::size_t end = got.find("\n\n"); end != std::string::npos; end = got.find("\n\n")) {
          const std::string frame = got.substr(0, end);
          got.erase(0, end + 2);
          if (const std::size_t at = frame.find(head); at != std::string::npos) {
            std::lock_guard lock(mu_);
            frames_.emplace_back(now, frame.substr(at + head.size()));
          }
        }
      }
    }
    ::close(fd);
  }

  std::uint16_t port_;
  std::string token_;
  std::atomic<bool> stop_{false};
  mutable std::mutex mu_;
  std::vector<std::pair<Clock::time_point, std::string>> frames_;
  std::thread thread_;
};

// The kitchen display: hub_test_till following the hub's feed as the
// paired "kds" device, its lines read back with the time each was seen.
class DisplayFeed {
 public:
  DisplayFeed(std::vector<std::string> args, fs::path out) : out_(std::move(out)) {
    std::vector<std::string> all = {TAVELO_HUB_TEST_TILL};
    all.insert(all.end(), args.begin(), args.end());
    all.insert(all.end(), {"--out", out_.string()});
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, TAVELO_HUB_TEST_TILL, nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
    thread_ = std::thread([this] { watch(); });
  }
  ~DisplayFeed() {
    stop_ = true;
    thread_.join();
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
  }
  DisplayFeed(const DisplayFeed&) = delete;
  DisplayFeed& operator=(const DisplayFeed&) = delete;

  bool started() const { return pid_ > 0; }
  // The time of the first event line after `since` naming `order`.
  std::optional<Clock::time_point> first_after(Clock::time_point since, std::string_view order) const {
    std::lock_guard lock(mu_);
    const std::string quoted = "\"" + std::string(order) + "\"";
    for (const auto& [at, line] : lines_)
      if (at >= since && line.starts_with("E ") && line.find(quoted) != std::string::npos) return at;
    return std::nullopt;
  }
  std::string text() const {
    std::lock_guard lock(mu_);
    std::string out;
    for (const auto& [at, line] : lines_) out += line + "\n";
    return out;
  }

 private:
  void watch() {
    std::size_t read = 0;
    std::string partial;
    while (!stop_) {
      std::ifstream in(out_, std::ios::binary);
      if (in) {
        in.seekg(static_cast<std::streamoff>(read));
        std::string more((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        read += more.size();
        partial += more;
        const auto now = Clock::now();
        std::lock_guard lock(mu_);
        for (std::size_t end = partial.find('\n'); end != std::string::npos; end = partial.find('\n')) {
          lines_.emplace_back(now, partial.substr(0, end));
          partial.erase(0, end + 1);
        }
      }
      std::this_thread::sleep_for(5ms);
    }
  }

  fs::path out_;
  pid_t pid_ = -1;
  std::atomic<bool> stop_{false};
  mutable std::mutex mu_;
  std::vector<std::pair<Clock::time_point, std::string>> lines_;
  std::thread thread_;
};

// What the driver knows of one order, from the answers it got.
struct LineModel {
  std::string id;
  bool fired = false;
  bool voided = false;
};
struct OrderModel {
  std::string id;
  char owner = 'H';
  int table = 1;
  std::vector<LineModel> lines;
  bool paid = false;
  std::string total;              // the settled bill's total
  std::string phase;              // the part of the service it was opened in
  std::vector<std::string> kots;  // its tickets' local ids, as fired
  bool merged = false;            // merged into another order
  int parts_paid = 0;             // shares of a split bill paid
};

// One command of the driver and its answer.
struct Step {
  int n = 0;
  char device = 'H';
  std::string command;
  std::string order;
  std::string phase;
  bool ok = false;
  bool unknown = false;  // the device was killed while it ran
  std::string message;
  std::int64_t events_before = 0, events_after = 0;  // the till's own events of the order
};

// A paired till: its program, folder, relay and printer.
struct Till {
  char name = 'A';
  tavelo_testing::TempDir home;
  std::optional<HeadlessCore> core;
  std::optional<tavelo_testing::ByteRelay> relay;
  std::unique_ptr<tavelo_testing::FakePrinter> paper = tavelo_testing::FakePrinter::start();
  std::string device_id;
  fs::path data() const { return home / "data" / "com.tavelo.restaurant"; }
};

class HubRestaurantE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "run under scripts/with-keyring";
    erp_.set_records("cashier", {hub_e2e::site_cashier(kTillUser)});
    std::vector<json::Value> tables;
    for (int t = 1; t <= kTables; ++t) tables.push_back(*json::parse(table_json(t)));
    erp_.set_records("restaurant_table", tables);
    erp_.set_records("kitchen_station", {*json::parse(kGrill)});
    // The one dish, on the site: the hub pulls it and relays it to its tills.
    erp_.set_records(
        "item", {*json::parse(R"({"item_code":"BURGER","item_name":"Burger","item_group":"Mains","stock_uom":"Nos",)"
                              R"("is_stock_item":0,"barcodes":[],"uoms":[{"uom":"Nos","conversion_factor":"1"}],)"
                              R"("modified":"2026-12-01 08:00:00"})")});
    erp_.set_records("item_price", {*json::parse(R"({"name":"PRICE-BURGER","item_code":"BURGER","uom":"Nos",)"
                                                 R"("price_list_rate":"5","currency":"SAR",)"
                                                 R"("modified":"2026-12-01 08:00:00"})")});
    hub_e2e::serve_device_calls(erp_server_, registered_, "P", kRestaurant);
    data_ = home_ / "data" / "com.tavelo.restaurant";
    restaurant_testing::seed_till_folder(data_, erp_server_.url(), kManager);
    {
      auto conn = hub_e2e::database_of(data_);
      const auto now = pos_core::clock::SystemClock().now();
      tavelo_testing::add_cashier(conn, kTillUser);
      restaurant_testing::edit_bootstrap(conn, now, {{"restaurant", kRestaurant}});
      for (int t = 1; t <= kTables; ++t) restaurant_testing::add_master(conn, "restaurant_table", table_json(t), now);
      restaurant_testing::add_master(conn, "kitchen_station", kGrill, now);
    }
    pos_core::device::credentials::KeyringStore keychain("com.tavelo.restaurant");
    ASSERT_TRUE(keychain.set(erp_server_.url(), "erp-key:erp-secret"));
    ca_ = work_ / "erp-ca.pem";
    std::ofstream(ca_) << erp_server_.cert().cert_pem;
    start_hub();
    ASSERT_FALSE(HasFatalFailure());
    enable();
    ASSERT_FALSE(HasFatalFailure());
    const Answer printers = hub("save_printer_settings", hub_e2e::kitchen_printer_json(hub_paper_->port()));
    ASSERT_TRUE(printers.ok) << printers.message;
    a_.name = 'A';
    b_.name = 'B';
    for (Till* t : {&a_, &b_}) {
      pair_till(*t);
      ASSERT_FALSE(HasFatalFailure());
    }
    // A till's events loop starts following the hub within a pause of it
    // pairing.
    ASSERT_TRUE(following()) << diagnostics();
    pair_display();
    ASSERT_FALSE(HasFatalFailure());
  }

  // The Grill display paired over the wire, confirmed "kds" by the hub's
  // manager, following the hub's feed.
  void pair_display() {
    const Answer code = hub("device_pairing_code");
    ASSERT_TRUE(code.ok) << code.message;
    json::Value p = json::Value::object();
    p.push_member("code", text_at(code.value, "code"));
    p.push_member("device_id", "grill-display");
    p.push_member("device_name", "Grill display");
    p.push_member("app_version", "1.4.0");
    p.push_member("platform", "linux");
    p.push_member("device_type", "kds");
    const hub_e2e::TillAnswer paired = hub_e2e::till_call(
        {"--hub", hub_url(), "--fingerprint", fingerprint_, "--call", "hub.pair", "--params", json::to_string(p)});
    ASSERT_TRUE(paired.answered()) << paired.error << " " << paired.message;
    display_credentials_ = {text_at(paired.ok, "terminal_id"), text_at(paired.ok, "terminal_secret")};
    const Answer confirmed =
        hub("confirm_device", R"({"terminalId":")" + display_credentials_.first + R"(","deviceType":"kds"})");
    ASSERT_TRUE(confirmed.ok) << confirmed.message;
    display_ = std::make_unique<DisplayFeed>(
        std::vector<std::string>{"--hub", hub_url(), "--fingerprint", fingerprint_, "--terminal",
                                 display_credentials_.first, "--secret", display_credentials_.second},
        work_ / "grill-display.txt");
    ASSERT_TRUE(display_->started());
  }
  std::string hub_url() const { return "https://127.0.0.1:" + std::to_string(port_); }

  // The display bumps a ticket through the hub: the one order method it may call.
  Step bump(OrderModel& o, const std::string& kot) {
    Step s = new_step('K', "order_update", o.id);
    const hub_e2e::TillAnswer a = hub_e2e::till_call(
        {"--hub", hub_url(), "--fingerprint", fingerprint_, "--terminal", display_credentials_.first, "--secret",
         display_credentials_.second, "--call", "tavelo_restaurant.api.order_update", "--params",
         fmt::format(R"({{"local_id":"{}","ops":[{{"op":"kot_bump","kot":"{}"}}]}})", o.id, kot)});
    s.ok = a.answered();
    s.message = a.answered() ? std::string() : a.error + " " + std::to_string(a.status) + " " + a.message;
    steps_.push_back(s);
    return s;
  }
  void TearDown() override {
    display_.reset();
    b_events_.reset();
    for (Till* t : {&a_, &b_})
      if (t->core) t->core->stop();
    if (hub_) hub_->stop();
  }

  std::string no_system_bus() const { return "unix:path=" + (work_ / "no-system-bus").string(); }

  tavelo_testing::CoreOptions hub_options() const {
    tavelo_testing::CoreOptions o;
    o.home = home_.path();
    o.env = {{"TAVELO_HUB_LISTEN", "127.0.0.1"},
             {"TAVELO_LOG", "debug"},
             {"TAVELO_EXTRA_CA_FILE", ca_.string()},
             {"DBUS_SESSION_BUS_ADDRESS", std::getenv("DBUS_SESSION_BUS_ADDRESS")},
             {"DBUS_SYSTEM_BUS_ADDRESS", no_system_bus()}};
    return o;
  }
  tavelo_testing::CoreOptions till_options(const Till& t) const {
    tavelo_testing::CoreOptions o;
    o.home = t.home.path();
    o.env = {{"TAVELO_LOG", "debug"},
             {"DBUS_SESSION_BUS_ADDRESS", std::getenv("DBUS_SESSION_BUS_ADDRESS")},
             {"DBUS_SYSTEM_BUS_ADDRESS", no_system_bus()}};
    return o;
  }

  void start_hub() {
    auto c = HeadlessCore::launch(TAVELO_HEADLESS_CORE, hub_options());
    ASSERT_TRUE(c) << c.error();
    hub_.emplace(std::move(*c));
    const Answer in = hub("unlock", R"({"user":"sara","pin":"2468"})");
    ASSERT_TRUE(in.ok) << in.message;
  }

  // A till's program started again on its folder and signed in.
  void start_till(Till& t) {
    auto c = HeadlessCore::launch(TAVELO_HEADLESS_CORE, till_options(t));
    ASSERT_TRUE(c) << c.error();
    t.core.emplace(std::move(*c));
    const Answer in = till(t, "unlock", R"({"user":"omar","pin":"1357"})");
    ASSERT_TRUE(in.ok) << in.message << "\n" << t.core->stderr_text();
  }

  Answer hub(std::string_view name, std::string_view args = "{}") { return answer_of(hub_->call(name, args)); }
  Answer till(Till& t, std::string_view name, std::string_view args = "{}") {
    return answer_of(t.core->call(name, args));
  }
  Answer on(char device, std::string_view name, std::string_view args) {
    return device == 'H' ? hub(name, args) : till(device == 'A' ? a_ : b_, name, args);
  }

  void enable() {
    Answer done;
    for (int attempt = 0; attempt < 5 && !done.ok; ++attempt) {
      port_ = unused_loopback_port();
      done = hub("hub_enable", R"({"port":)" + std::to_string(port_) + "}");
    }
    ASSERT_TRUE(done.ok) << done.message;
    fingerprint_ = hub_e2e::text_in(data_, "SELECT fingerprint FROM hub_config");
    ASSERT_FALSE(fingerprint_.empty());
    // The hub's first sync cycle may have stored the site's bootstrap before
    // restaurant mode: it is asked to sync until it takes orders.
    Answer created;
    ASSERT_TRUE(within(30s, [&] {
      created =
          hub("order_create", R"({"payload":{"local_id":"WARM-1","order_type":"takeaway","items":[{"line_id":"W1",)"
                              R"("item_code":"BURGER","qty":"1","rate":"5"}]}})");
      if (created.ok) return true;
      (void)hub("sync_now");
      std::this_thread::sleep_for(200ms);
      return false;
    })) << created.message;
  }

  // The till program set up on its own with omar as its manager, reset and
  // paired with the hub through its relay, confirmed as a till and signed in
  // once the hub relayed omar; it prints on its own Grill printer.
  void pair_till(Till& t) {
    t.relay.emplace("127.0.0.1", port_);
    restaurant_testing::seed_till_folder(t.data(), "https://127.0.0.1:1", kTillUser);
    auto launched = HeadlessCore::launch(TAVELO_HEADLESS_CORE, till_options(t));
    ASSERT_TRUE(launched) << launched.error();
    t.core.emplace(std::move(*launched));
    ASSERT_TRUE(till(t, "unlock", R"({"user":"omar","pin":"1357"})").ok);
    const Answer reset = till(t, "reset_to_pair");
    ASSERT_TRUE(reset.ok) << reset.message;
    const std::string via = "127.0.0.1:" + std::to_string(t.relay->port());
    const Answer code = hub("device_pairing_code");
    ASSERT_TRUE(code.ok) << code.message;
    json::Value a = json::Value::object();
    a.push_member("address", via);
    a.push_member("code", text_at(code.value, "code"));
    a.push_member("fingerprint", fingerprint_.substr(0, 16));
    a.push_member("deviceName", std::string("Till ") + t.name);
    const Answer paired = till(t, "pair_with_hub", json::to_string(a));
    ASSERT_TRUE(paired.ok) << paired.message << "\n" << t.core->stderr_text();
    pos_core::device::credentials::KeyringStore keychain("com.tavelo.restaurant");
    const auto stored = keychain.get("https://" + via);
    ASSERT_TRUE(stored && *stored);
    const std::string terminal = (**stored).substr(0, (**stored).find(':'));
    const Answer confirmed =
        hub("confirm_device", R"({"terminalId":")" + terminal + R"(","deviceType":"restaurant_pos"})");
    ASSERT_TRUE(confirmed.ok) << confirmed.message;
    Answer in;
    EXPECT_TRUE(within(40s, [&] {
      in = till(t, "unlock", R"({"user":"omar","pin":"1357"})");
      if (in.ok) return true;
      (void)till(t, "sync_now");
      std::this_thread::sleep_for(200ms);
      return false;
    }));
    ASSERT_TRUE(in.ok) << in.message << "\n" << t.core->stderr_text();
    EXPECT_TRUE(within(40s, [&] {
      if (hub_e2e::count_in(t.data(), "SELECT COUNT(*) FROM rest_master WHERE entity = 'restaurant_table'") ==
              kTables &&
          hub_e2e::count_in(t.data(), "SELECT COUNT(*) FROM item WHERE item_code = 'BURGER'") == 1 &&
          hub_e2e::count_in(t.data(),
                            "SELECT COUNT(*) FROM rest_master WHERE entity = 'kitchen_station' AND "
                            "instr(record_json, 'Kitchen printer') > 0") == 1)
        return true;
      (void)till(t, "sync_now");
      std::this_thread::sleep_for(200ms);
      return false;
    })) << t.core->stderr_text();
    const Answer own = till(t, "save_printer_settings", hub_e2e::kitchen_printer_json(t.paper->port()));
    ASSERT_TRUE(own.ok) << own.message;
    t.device_id = hub_e2e::text_in(t.data(), "SELECT device_id FROM device_profile");
    ASSERT_FALSE(t.device_id.empty());
  }

  // Whether both tills' events loops follow the hub: it changes an order
  // until both copies have the change (bounded).
  bool following() {
    std::string note;
    return within(60s, [&] {
      note = "following " + std::to_string(Clock::now().time_since_epoch().count());
      if (!hub("order_update", R"({"payload":{"local_id":"WARM-1","ops":[{"op":"header","notes":")" + note + R"("}]}})")
               .ok)
        return false;
      return within(3s, [&] {
        return std::ranges::all_of(std::array<const Till*, 2>{&a_, &b_}, [&](const Till* t) {
          return hub_e2e::count_in(t->data(), "SELECT instr(state_json, '" + note +
                                                  "') > 0 FROM rest_order WHERE local_id = 'WARM-1'") == 1;
        });
      });
    });
  }

  // Waits (bounded, asking the till to sync) until nothing of the till's
  // waits to be sent.
  bool settled(Till& t, std::chrono::seconds limit = 60s) {
    return within(limit, [&] {
      if (hub_e2e::count_in(t.data(), "SELECT COUNT(*) FROM sync_outbox WHERE state <> 'done'") == 0) return true;
      (void)till(t, "sync_now");
      std::this_thread::sleep_for(200ms);
      return false;
    });
  }

  std::string diagnostics() {
    std::string out;
    for (Till* t : {&a_, &b_})
      out += std::string("\n--- till ") + t->name + " ---\n" + (t->core ? t->core->stderr_text() : "");
    return out + "\n--- hub ---\n" + (hub_ ? hub_->stderr_text() : "");
  }

  // ---- the driver ----

  // A new step of the driver's log, numbered, in the current phase.
  Step new_step(char device, std::string command, std::string order) const {
    Step s;
    s.n = static_cast<int>(steps_.size()) + 1;
    s.device = device;
    s.command = std::move(command);
    s.order = std::move(order);
    s.phase = phase_;
    return s;
  }

  Step run(char device, std::string command, std::string order, const std::string& args) {
    Step s = new_step(device, std::move(command), std::move(order));
    const Till* t = device == 'A' ? &a_ : device == 'B' ? &b_ : nullptr;
    const std::string events_sql =
        "SELECT COUNT(*) FROM sync_outbox WHERE aggregate_type = 'Tavelo Order' AND aggregate_local_id = '" + s.order +
        "'";
    if (t) {
      shows_the_hubs(*t, s.order);
      s.events_before = hub_e2e::count_in(t->data(), events_sql);
    }
    const auto start = Clock::now();
    const Answer a = on(device, s.command, args);
    if (t) s.events_after = hub_e2e::count_in(t->data(), events_sql);
    s.ok = a.ok;
    s.message = a.message;
    last_value_ = a.value;
    if (s.ok && device == 'A' && b_events_ && phase_.starts_with("linked")) a_changes_.emplace_back(start, s.order);
    steps_.push_back(s);
    return s;
  }

  std::string next_id(char device) { return fmt::format("{}-{}", device, ++ids_); }

  static std::string line_json(const std::string& id) {
    return fmt::format(R"({{"line_id":"{}","item_code":"BURGER","qty":"1","rate":"5","station":"Grill"}})", id);
  }

  // A new order at a table on `device`, of one to three lines.
  Step create(char device, int table, int lines) {
    OrderModel o;
    o.id = next_id(device);
    o.owner = device;
    o.table = table;
    o.phase = phase_;
    std::string items;
    for (int i = 0; i < lines; ++i) {
      o.lines.push_back({o.id + "-L" + std::to_string(i)});
      items += (i ? "," : "") + line_json(o.lines.back().id);
    }
    const Step s =
        run(device, "order_create", o.id,
            fmt::format(R"({{"payload":{{"local_id":"{}","order_type":"dine_in","table":"T{}","items":[{}]}}}})", o.id,
                        table, items));
    if (s.ok) orders_[o.id] = o;
    return s;
  }
  Step add(char device, OrderModel& o) {
    const std::string line = o.id + "-L" + std::to_string(o.lines.size());
    const Step s = run(
        device, "order_update", o.id,
        fmt::format(R"({{"payload":{{"local_id":"{}","ops":[{{"op":"add","line":{}}}]}}}})", o.id, line_json(line)));
    if (s.ok) o.lines.push_back({line});
    return s;
  }
  Step fire(char device, OrderModel& o) {
    const auto fired_at = Clock::now();
    const Step s = run(device, "order_fire", o.id, fmt::format(R"({{"payload":{{"local_id":"{}"}}}})", o.id));
    if (s.ok) {
      for (auto& l : o.lines) l.fired = true;
      if (const json::Value* kots = member(last_value_, "kots"); kots && kots->is_array())
        for (const auto& k : kots->as_array()) {
          fired_.push_back(text_at(k, "printed_no"));
          o.kots.push_back(text_at(k, "local_id"));
        }
      if (phase_.starts_with("linked")) fires_.emplace_back(fired_at, o.id);
    }
    return s;
  }
  // Voids a line the kitchen does not have yet.
  Step void_line(char device, OrderModel& o, LineModel& l) {
    const Step s =
        run(device, "order_void", o.id,
            fmt::format(R"({{"payload":{{"local_id":"{}","line_ids":["{}"],"reason":"guest changed mind"}}}})", o.id,
                        l.id));
    if (s.ok) l.voided = true;
    return s;
  }
  // Voids a line the kitchen has, approved by the manager's PIN: on a paired
  // till the approval is the hub's, for this void once.
  Step approved_void(char device, OrderModel& o, LineModel& l) {
    const Step s = run(device, "order_void", o.id,
                       fmt::format(R"({{"payload":{{"local_id":"{}","line_ids":["{}"],"reason":"sent back",)"
                                   R"("approved_by":"omar","approver_pin":"1357"}}}})",
                                   o.id, l.id));
    if (s.ok) {
      l.voided = true;
      ++approved_voids_;
    }
    return s;
  }
  // Merges `from` into `into`: its lines go there and it is closed.
  Step merge(char device, OrderModel& from, OrderModel& into) {
    if (device != 'H') shows_the_hubs(device == 'A' ? a_ : b_, into.id);
    const Step s = run(device, "order_transfer", from.id,
                       fmt::format(R"({{"payload":{{"local_id":"{}","merge_into":"{}"}}}})", from.id, into.id));
    if (s.ok) {
      for (const LineModel& l : from.lines)
        if (!l.voided) into.lines.push_back(l);
      into.kots.insert(into.kots.end(), from.kots.begin(), from.kots.end());
      from.lines.clear();
      from.kots.clear();
      from.paid = true;  // closed: no longer worked on
      from.merged = true;
    }
    return s;
  }
  Step transfer(char device, OrderModel& o, int table) {
    const Step s = run(device, "order_transfer", o.id,
                       fmt::format(R"({{"payload":{{"local_id":"{}","table":"T{}"}}}})", o.id, table));
    if (s.ok) o.table = table;
    return s;
  }
  // The whole bill paid in cash or by card, after the device quoted it.
  Step settle(char device, OrderModel& o, bool card) {
    if (device != 'H') shows_the_hubs(device == 'A' ? a_ : b_, o.id);
    const std::string request = fmt::format(R"({{"orderLocalId":"{}","split":{{"mode":"none"}}}})", o.id);
    const Answer quote = on(device, "quote_bill", R"({"request":)" + request + "}");
    const std::string total = text_at(quote.value, "due");
    if (!quote.ok || total.empty()) {
      Step s = run(device, "quote_bill", o.id, R"({"request":)" + request + "}");
      return s;
    }
    const Step s = run(device, "settle_bill", o.id,
                       fmt::format(R"({{"input":{{"request":{},"partId":"all","payments":[{{"modeOfPayment":"{}",)"
                                   R"("amount":"{}"}}],{}"printReceipt":false}}}})",
                                   request, card ? "Mode 1" : "Mode 0", total,
                                   card ? std::string() : R"("tendered":")" + total + "\","));
    if (s.ok) {
      o.paid = true;
      o.total = total;
    }
    return s;
  }

  // One part of the bill split equally in `parts`, paid in cash or by card
  // after the device quoted it; the bill settled once every part is paid.
  Step settle_part(char device, OrderModel& o, int parts, const std::string& part, bool card) {
    if (device != 'H') shows_the_hubs(device == 'A' ? a_ : b_, o.id);
    const std::string request =
        fmt::format(R"({{"orderLocalId":"{}","split":{{"mode":"equal","parts":{}}}}})", o.id, parts);
    const Answer quote = on(device, "quote_bill", R"({"request":)" + request + "}");
    // The equal shares' amounts, "part-1" first (a paid one shows what it was paid for).
    std::string amount;
    const std::size_t index = std::stoul(part.substr(part.find('-') + 1)) - 1;
    if (const json::Value* shares = member(quote.value, "equalAmounts");
        shares && shares->is_array() && index < shares->as_array().size() && shares->as_array()[index].is_string())
      amount = shares->as_array()[index].as_string();
    if (!quote.ok || amount.empty()) return run(device, "quote_bill", o.id, R"({"request":)" + request + "}");
    const Step s = run(device, "settle_bill", o.id,
                       fmt::format(R"({{"input":{{"request":{},"partId":"{}","payments":[{{"modeOfPayment":"{}",)"
                                   R"("amount":"{}"}}],{}"printReceipt":false}}}})",
                                   request, part, card ? "Mode 1" : "Mode 0", amount,
                                   card ? std::string() : R"("tendered":")" + amount + "\","));
    // The bill's shares paid on one till make one sale, of the whole bill.
    if (s.ok && ++o.parts_paid == parts) {
      o.paid = true;
      o.total = text_at(quote.value, "total");
    }
    return s;
  }

  std::vector<OrderModel*> open_orders(std::optional<char> owner = std::nullopt) {
    std::vector<OrderModel*> out;
    for (auto& [id, o] : orders_)
      if (!o.paid && (!owner || o.owner == *owner)) out.push_back(&o);
    return out;
  }

  // One random change by `device` to one of `pool` (or a new order).
  Step random_step(char device, std::vector<OrderModel*> pool) {
    std::uniform_int_distribution<int> pick(0, 99);
    const int roll = pick(rng_);
    if (pool.empty() || roll < 14 || (pool.size() < 4 && roll < 40))
      return create(device, 1 + static_cast<int>(rng_() % kTables), 1 + static_cast<int>(rng_() % 3));
    OrderModel& o = *pool[rng_() % pool.size()];
    std::vector<LineModel*> unfired;
    for (auto& l : o.lines)
      if (!l.fired && !l.voided) unfired.push_back(&l);
    if (roll < 45) return add(device, o);
    if (roll >= 86 && roll < 90 && !o.kots.empty() && phase_.starts_with("linked"))
      return bump(o, o.kots[rng_() % o.kots.size()]);
    if (roll < 62 && !unfired.empty()) return fire(device, o);
    if (roll < 68 && unfired.size() > 1) return void_line(device, o, *unfired[rng_() % unfired.size()]);
    const bool linked = phase_.starts_with("linked");
    if (roll < 71 && linked) {
      std::vector<LineModel*> sent;
      for (auto& l : o.lines)
        if (l.fired && !l.voided) sent.push_back(&l);
      if (sent.size() > 1) return approved_void(device, o, *sent[rng_() % sent.size()]);
    }
    if (roll < 74 && linked && pool.size() > 2) {
      OrderModel& into = *pool[rng_() % pool.size()];
      if (&into != &o) return merge(device, o, into);
    }
    if (roll < 80) return transfer(device, o, 1 + static_cast<int>(rng_() % kTables));
    if (unfired.empty() || roll >= 90) return settle(device, o, roll % 2 == 0);
    return fire(device, o);
  }

  // ---- the checks at the end ----

  struct OutboxRow {
    std::string event_id, order, operation;
    std::int64_t sequence = 0;
  };
  static std::vector<OutboxRow> order_events(const fs::path& data) {
    auto conn = hub_e2e::database_of(data);
    std::vector<OutboxRow> out;
    auto st = conn.prepare_uncached(
        "SELECT event_id, aggregate_local_id, operation, sequence_no FROM sync_outbox WHERE aggregate_type = "
        "'Tavelo Order' ORDER BY sequence_no");
    EXPECT_TRUE(st);
    while (st) {
      auto row = st->step();
      if (!row || !*row) break;
      out.push_back({st->text(0), st->text(1), st->text(2), st->int64(3)});
    }
    return out;
  }
  static std::map<std::string, std::string> column_by_order(const fs::path& data, std::string_view sql) {
    auto conn = hub_e2e::database_of(data);
    std::map<std::string, std::string> out;
    auto st = conn.prepare_uncached(sql);
    EXPECT_TRUE(st);
    while (st) {
      auto row = st->step();
      if (!row || !*row) break;
      out[st->text(0)] = st->text(1);
    }
    return out;
  }

  // What a device shows of an order, numbers read as numbers: its status,
  // table and letter, what was invoiced, each line (quantity, price, kitchen
  // state) and each ticket; of every order, or of the one named.
  static std::string order_view_sql(const std::string& only = {}) {
    return "SELECT o.local_id, o.status || '|' || COALESCE(o.state_json ->> 'table', '') || '|' || "
           "COALESCE(o.state_json ->> 'table_seq', '') || '|' || CAST(COALESCE(o.state_json ->> 'invoiced_total', 0) "
           "AS REAL) || '|' || COALESCE((SELECT group_concat((l.value ->> 'line_id') || ':' || CAST(l.value ->> "
           "'qty' AS REAL) || ':' || CAST(l.value ->> 'rate' AS REAL) || ':' || (l.value ->> 'status'), ',') FROM "
           "json_each(o.state_json, '$.lines') l), '') || '|' || COALESCE((SELECT group_concat((k.value ->> "
           "'printed_no') || ':' || (k.value ->> 'status'), ',') FROM json_each(o.state_json, '$.kots') k), '') "
           "FROM rest_order o" +
           (only.empty() ? std::string() : " WHERE o.local_id = '" + only + "'");
  }

  // A cashier acts on what the screen shows: before a till changes an order
  // while linked, its copy shows what the hub holds (bounded wait; the events
  // loop brings it within a poll).
  void shows_the_hubs(const Till& t, const std::string& order) {
    if (order.empty() || !orders_.contains(order) || !phase_.starts_with("linked")) return;
    const std::string sql = order_view_sql(order);
    (void)within(10s, [&] { return column_by_order(t.data(), sql) == column_by_order(data_, sql); });
  }

  void check_the_service() {
    std::map<std::string, std::pair<int, int>> by_command;  // applied, refused
    for (const Step& s : steps_) (s.ok ? by_command[s.command].first : by_command[s.command].second)++;
    std::printf("The service: %zu commands\n", steps_.size());
    for (const auto& [command, counts] : by_command)
      std::printf("  %-18s %3d applied, %3d refused\n", command.c_str(), counts.first, counts.second);
    const std::vector<OutboxRow> at_hub = order_events(data_);
    std::map<std::string, std::size_t> hub_position;
    for (std::size_t i = 0; i < at_hub.size(); ++i) {
      EXPECT_TRUE(hub_position.emplace(at_hub[i].event_id, i).second) << at_hub[i].event_id;
    }
    // Each change a till made is at the hub once, in the till's order per
    // order; a refused change left nothing on its till.
    for (Till* t : {&a_, &b_}) {
      SCOPED_TRACE(std::string("till ") + t->name);
      std::map<std::string, std::size_t> last;
      for (const OutboxRow& e : order_events(t->data())) {
        auto at = hub_position.find(e.event_id);
        if (at == hub_position.end()) {
          ADD_FAILURE() << e.operation << " of " << e.order << " (" << e.event_id << ") never reached the hub";
          continue;
        }
        if (auto before = last.find(e.order); before != last.end()) {
          EXPECT_LT(before->second, at->second) << e.operation << " of " << e.order << " out of the till's order";
        }
        last[e.order] = at->second;
      }
    }
    for (const Step& s : steps_) {
      if (s.unknown || (s.device != 'A' && s.device != 'B')) continue;
      if (!s.ok) {
        EXPECT_EQ(s.events_after, s.events_before) << "refused step " << s.n << " left an event";
      } else if (s.command.starts_with("order_")) {
        EXPECT_GT(s.events_after, s.events_before) << "step " << s.n << " " << s.command << " left no event";
      }
    }

    // The site gets each order event once, per order in the hub's order, and
    // each sale once with its bill's total.
    std::set<std::string> wanted;
    for (const OutboxRow& e : at_hub) wanted.insert(e.event_id);
    auto at_site = [&] {
      std::size_t n = 0;
      for (const auto& e : erp_.accepted()) n += wanted.count(e.event_id);
      return n;
    };
    EXPECT_TRUE(within(120s,
                       [&] {
                         if (at_site() == wanted.size()) return true;
                         (void)hub("sync_now");
                         std::this_thread::sleep_for(300ms);
                         return false;
                       }))
        << at_site() << " of " << wanted.size() << " order events at the site";
    EXPECT_EQ(erp_.out_of_order(), 0u);
    std::map<std::string, std::vector<std::size_t>> site_order;
    std::map<std::string, std::vector<std::string>> sales;
    for (const auto& e : erp_.accepted()) {
      if (auto at = hub_position.find(e.event_id); at != hub_position.end())
        site_order[e.local_id].push_back(at->second);
      if (e.aggregate_type == "Sales Invoice") {
        const std::string text = json::to_string(e.payload);
        for (const auto& [id, o] : orders_)
          if (text.find("\"order_local_id\":\"" + id + "\"") != std::string::npos) sales[id].push_back(text);
      }
    }
    for (const auto& [order, positions] : site_order)
      EXPECT_TRUE(std::ranges::is_sorted(positions)) << order << " reached the site out of the hub's order";
    EXPECT_TRUE(within(60s, [&] {
      std::size_t n = 0;
      for (const auto& e : erp_.accepted()) n += e.aggregate_type == "Sales Invoice";
      std::size_t paid = 0;
      for (const auto& [id, o] : orders_) paid += o.paid && !o.merged;
      if (n >= paid) return true;
      (void)hub("sync_now");
      std::this_thread::sleep_for(300ms);
      return false;
    }));
    for (const auto& [id, o] : orders_) {
      if (!o.paid || o.merged) continue;
      auto it = sales.find(id);
      ASSERT_TRUE(it != sales.end()) << "no sale at the site for " << id;
      EXPECT_EQ(it->second.size(), 1u) << id << " sold " << it->second.size() << " times";
      EXPECT_NE(it->second.front().find("\"" + o.total + "\""), std::string::npos)
          << id << " " << o.total << " " << it->second.front();
    }

    // Hub and tills end with equal orders and bill progress.
    const std::string orders_sql = order_view_sql();
    const std::string bills_sql = "SELECT order_local_id, paid_amount FROM rest_bill";
    for (Till* t : {&a_, &b_}) {
      SCOPED_TRACE(std::string("till ") + t->name);
      std::string differs;
      const bool same = within(60s, [&] {
        const auto hub_orders = column_by_order(data_, orders_sql);
        const auto copies = column_by_order(t->data(), orders_sql);
        differs.clear();
        for (const auto& [id, state] : copies)
          if (auto h = hub_orders.find(id); h == hub_orders.end() || h->second != state) differs += id + " ";
        for (const auto& [id, o] : orders_)
          if (o.owner == t->name && !copies.contains(id)) differs += id + "(missing) ";
        return differs.empty();
      });
      EXPECT_TRUE(same) << "orders differing from the hub's: " << differs;
      if (!same) {
        const std::string first = differs.substr(0, differs.find(' '));
        const std::string h = column_by_order(data_, orders_sql)[first];
        const std::string c = column_by_order(t->data(), orders_sql)[first];
        std::size_t at = 0;
        while (at < h.size() && at < c.size() && h[at] == c[at]) ++at;
        const std::size_t from = at > 200 ? at - 200 : 0;
        std::cerr << first << " differs at " << at << "\nhub:  " << h.substr(from, 400)
                  << "\ntill: " << c.substr(from, 400) << "\n";
      }
      const auto hub_bills = column_by_order(data_, bills_sql);
      for (const auto& [id, paid] : column_by_order(t->data(), bills_sql))
        if (auto h = hub_bills.find(id); h != hub_bills.end()) {
          EXPECT_EQ(paid, h->second) << "bill of " << id;
        }
    }

    // Every fired ticket has one ordinary slip over all printers.
    // Each void of a line the kitchen had printed one void slip.
    std::vector<std::vector<std::uint8_t>> ordinary;
    std::size_t void_slips = 0;
    for (const tavelo_testing::FakePrinter* paper : {hub_paper_.get(), a_.paper.get(), b_.paper.get()})
      for (const auto& c : paper->connections()) {
        if (hub_e2e::job_says(c.bytes, "VOID - STOP, DO NOT PREPARE"))
          ++void_slips;
        else if (!hub_e2e::job_says(c.bytes, "REPRINT"))
          ordinary.push_back(c.bytes);
      }
    EXPECT_EQ(void_slips, approved_voids_);
    EXPECT_GT(approved_voids_, 0u);
    const std::string tickets_sql =
        "SELECT k.value ->> 'printed_no', o.local_id FROM rest_order o, json_each(o.state_json, '$.kots') k";
    std::size_t tickets = 0;
    for (const auto& [number, order] : column_by_order(data_, tickets_sql)) {
      ++tickets;
      std::size_t slips = 0;
      std::string seen;
      for (const auto& job : ordinary)
        if (names_ticket(job, number)) {
          ++slips;
          for (std::uint8_t c : job) seen += c >= 32 && c < 127 ? static_cast<char>(c) : ' ';
          seen += "\n----\n";
        }
      EXPECT_EQ(slips, 1u) << "ticket " << number << " of " << order << "\n" << seen;
    }
    EXPECT_GE(tickets, fired_.size());
  }

  // Whether the slip names the ticket `number` (and not a longer one).
  static bool names_ticket(const std::vector<std::uint8_t>& job, const std::string& number) {
    for (auto at = std::search(job.begin(), job.end(), number.begin(), number.end()); at != job.end();
         at = std::search(at + 1, job.end(), number.begin(), number.end())) {
      const auto after = at + static_cast<std::ptrdiff_t>(number.size());
      if (after == job.end() || !std::isdigit(*after)) return true;
    }
    return false;
  }

  tavelo_testing::TempDir home_;
  tavelo_testing::TempDir work_;
  FakeErpServer erp_server_;
  tavelo_testing::FakeErp erp_{erp_server_};
  std::atomic<int> registered_{0};
  fs::path data_;
  fs::path ca_;
  std::uint16_t port_ = 0;
  std::string fingerprint_;
  std::unique_ptr<tavelo_testing::FakePrinter> hub_paper_ = tavelo_testing::FakePrinter::start();
  std::optional<HeadlessCore> hub_;
  Till a_, b_;
  std::unique_ptr<WindowEvents> b_events_;

  std::mt19937 rng_{58};
  std::string phase_ = "linked";
  int ids_ = 0;
  std::map<std::string, OrderModel> orders_;
  std::vector<Step> steps_;
  json::Value last_value_;
  std::vector<std::string> fired_;
  std::vector<std::pair<Clock::time_point, std::string>> a_changes_;
  std::vector<std::pair<Clock::time_point, std::string>> fires_;
  std::pair<std::string, std::string> display_credentials_;
  std::size_t approved_voids_ = 0;
  std::unique_ptr<DisplayFeed> display_;
};

// The service, step by step; the checks at its end.
TEST_F(HubRestaurantE2E, AServiceOverTheHubKeepsEveryChangeOnceThroughKillsAndACutLink) {
  b_events_ = std::make_unique<WindowEvents>(*b_.core);
  const char kDevices[] = {'A', 'B', 'H'};
  auto expect_ok = [&](const Step& s) {
    EXPECT_TRUE(s.ok) << "step " << s.n << " (" << s.device << " " << s.command << " " << s.order << ", " << s.phase
                      << "): " << s.message;
  };

  // 1. Linked: the three devices on every open order.
  for (int i = 0; i < 100; ++i) expect_ok(random_step(kDevices[rng_() % 3], open_orders()));

  // The hub killed -9: each till works alone on its own orders; another's
  // order is refused. Started again, each till's waiting changes go to it.
  ASSERT_TRUE(following()) << diagnostics();
  hub_->kill_now();
  hub_.reset();
  phase_ = "hub down";
  for (int i = 0; i < 16; ++i) {
    const char device = i % 2 ? 'A' : 'B';
    const bool others = i % 4 == 3;
    std::vector<OrderModel*> pool;
    // Another device's orders: those this till saw before the hub went.
    for (OrderModel* o : open_orders())
      if (others ? o->owner != device && o->phase == "linked" : o->owner == device) pool.push_back(o);
    if (others && pool.empty()) continue;
    const Step s = random_step(device, pool);
    if (others && s.command != "order_create") {
      EXPECT_FALSE(s.ok) << "step " << s.n << ": " << s.command << " of " << s.order;
      EXPECT_NE(s.message.find(kAloneText), std::string::npos) << "step " << s.n << ": " << s.message;
    } else {
      expect_ok(s);
    }
  }
  start_hub();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(settled(a_)) << diagnostics();
  ASSERT_TRUE(settled(b_)) << diagnostics();
  ASSERT_TRUE(following()) << diagnostics();
  phase_ = "linked again";
  for (int i = 0; i < 100; ++i) expect_ok(random_step(kDevices[rng_() % 3], open_orders()));
  // A takes B's order's bill to pay it: while A holds it B cannot settle it;
  // released, B settles it.
  {
    std::vector<OrderModel*> theirs = open_orders('B');
    ASSERT_FALSE(theirs.empty());
    OrderModel& o = *theirs.front();
    const std::string part =
        fmt::format(R"({{"request":{{"orderLocalId":"{}","split":{{"mode":"none"}}}},"partId":"all"}})", o.id);
    expect_ok(run('A', "reserve_bill_part", o.id, part));
    const Step taken = settle('B', o, false);
    EXPECT_FALSE(taken.ok) << "B settled a bill A holds";
    EXPECT_NE(taken.message.find("Till A"), std::string::npos) << taken.message;
    expect_ok(run('A', "release_bill_part", o.id, part));
    expect_ok(settle('B', o, true));
  }
  // A hub order's bill split in two, paid on A: one half in cash, the other
  // by card. While A pays it B cannot take a half; once paid, no half is
  // paid again.
  {
    std::vector<OrderModel*> hubs = open_orders('H');
    if (hubs.empty()) {
      expect_ok(create('H', 1, 3));
      hubs = open_orders('H');
    }
    OrderModel& o = *hubs.front();
    expect_ok(settle_part('A', o, 2, "part-1", false));
    const Step taken = settle_part('B', o, 2, "part-2", false);
    EXPECT_FALSE(taken.ok) << "B paid a half of a bill A is paying";
    EXPECT_NE(taken.message.find("This bill is being paid on Till A"), std::string::npos) << taken.message;
    expect_ok(settle_part('A', o, 2, "part-2", true));
    EXPECT_TRUE(o.paid);
    const Step again = settle_part('H', o, 2, "part-1", false);
    EXPECT_FALSE(again.ok) << "part-1 of " << o.id << " paid twice";
  }
  ASSERT_TRUE(settled(a_)) << diagnostics();
  ASSERT_TRUE(settled(b_)) << diagnostics();
  // How long a change on A took to reach B's window, while linked.
  std::vector<double> to_b;
  for (const auto& [at, order] : a_changes_)
    if (auto seen = b_events_->first_after(at, order)) {
      to_b.push_back(std::chrono::duration<double, std::milli>(*seen - at).count());
      if (to_b.back() > 1000) std::printf("  slow: %s %.1f ms\n", order.c_str(), to_b.back());
    }
  EXPECT_GE(to_b.size(), a_changes_.size() * 9 / 10) << "changes on A never seen on B's window";
  const double p95 = percentile(to_b, 0.95);
  RecordProperty("a_to_b_window_p95_ms", std::to_string(p95));
  std::printf("A's change to B's \"orders://changed\": p95 %.1f ms over %zu changes\n", p95, to_b.size());
  std::printf("  p50 %.1f ms, slowest %.1f ms\n", percentile(to_b, 0.5), percentile(to_b, 1.0));
  // Every Grill ticket fired while linked reached the display; how long it took.
  std::vector<double> to_display;
  for (const auto& [at, order] : fires_) {
    const auto seen = display_->first_after(at, order);
    EXPECT_TRUE(seen) << "the fire of " << order << " never reached the display";
    if (seen) to_display.push_back(std::chrono::duration<double, std::milli>(*seen - at).count());
  }
  EXPECT_FALSE(fires_.empty());
  const double display_p95 = percentile(to_display, 0.95);
  RecordProperty("fire_to_display_p95_ms", std::to_string(display_p95));
  std::printf("A fire to the Grill display: p95 %.1f ms, p50 %.1f ms over %zu fires\n", display_p95,
              percentile(to_display, 0.5), to_display.size());
  b_events_.reset();

  // 2. B's link silent, then refusing: B goes on with its own orders; A's
  // orders are refused to it. A keeps away from B's orders until the hub
  // counts B gone.
  // B holds open orders the hub knows, and so does A, when the link goes.
  for (char device : {'A', 'B'})
    while (open_orders(device).size() < 3) expect_ok(create(device, 1 + static_cast<int>(rng_() % kTables), 2));
  ASSERT_TRUE(settled(a_)) << diagnostics();
  ASSERT_TRUE(settled(b_)) << diagnostics();
  ASSERT_TRUE(following()) << diagnostics();
  // Two of B's orders are kept for A's attempts once the hub counts B gone.
  std::vector<OrderModel*> kept_for_a;
  for (OrderModel* o : open_orders('B'))
    if (kept_for_a.size() < 2) kept_for_a.push_back(o);
  const auto cut_at = pos_core::clock::SystemClock().now();
  b_.relay->stall(true);
  phase_ = "B silent";
  {
    std::vector<OrderModel*> own = open_orders('B');
    ASSERT_FALSE(own.empty());
    expect_ok(add('B', *own.front()));
    expect_ok(create('B', 1 + static_cast<int>(rng_() % kTables), 2));
    const std::vector<OrderModel*> theirs = open_orders('A');
    ASSERT_FALSE(theirs.empty());
    const Step s = add('B', *theirs.front());
    EXPECT_FALSE(s.ok);
    EXPECT_NE(s.message.find(kAloneText), std::string::npos) << s.message;
  }
  b_.relay->refuse(true);
  b_.relay->stall(false);
  phase_ = "B refused";
  for (int i = 0; i < 60; ++i) {
    if (i % 6 == 5) {
      std::vector<OrderModel*> pool;
      // Another device's order B saw before the cut.
      for (OrderModel* o : open_orders())
        if (o->owner != 'B' && o->phase.starts_with("linked")) pool.push_back(o);
      if (pool.empty()) continue;
      const Step s = add('B', *pool[rng_() % pool.size()]);
      EXPECT_FALSE(s.ok) << "step " << s.n;
      EXPECT_NE(s.message.find(kAloneText), std::string::npos) << "step " << s.n << ": " << s.message;
      continue;
    }
    const char device = i % 3 == 1 ? 'A' : 'B';
    std::vector<OrderModel*> pool;
    for (OrderModel* o : open_orders())
      if (device == 'B' ? o->owner == 'B' && std::ranges::find(kept_for_a, o) == kept_for_a.end() : o->owner != 'B')
        pool.push_back(o);
    expect_ok(random_step(device, pool));
  }
  // Once the hub has not seen B for 120 s, A's charge changes to B's orders
  // are refused with the owner's name, and A's bill of a B order is held.
  const std::string b_seen_sql =
      "SELECT last_seen_at FROM hub_terminal WHERE device_id = '" + b_.device_id + "' AND revoked = 0";
  ASSERT_TRUE(within(200s,
                     [&] {
                       const std::string seen = hub_e2e::text_in(data_, b_seen_sql);
                       return !seen.empty() && seen < pos_core::clock::iso(pos_core::clock::SystemClock().now() - 125s);
                     }))
      << hub_e2e::text_in(data_, b_seen_sql) << " cut at " << pos_core::clock::iso(cut_at);
  // The owner window: how long after B's link was cut the hub still counted
  // B as connected (and would have taken A's charge changes to B's orders).
  std::printf("The hub counted B gone %.0f s after its link was cut\n",
              std::chrono::duration<double>(pos_core::clock::SystemClock().now() - cut_at).count());
  phase_ = "B gone";
  {
    // B's orders the hub knows, opened before the cut.
    std::vector<OrderModel*> theirs = kept_for_a;
    ASSERT_GE(theirs.size(), 2u);
    const Step added = add('A', *theirs.front());
    EXPECT_FALSE(added.ok);
    EXPECT_NE(added.message.find(kOwnerAwayText), std::string::npos) << added.message;
    EXPECT_NE(added.message.find("Till B"), std::string::npos) << added.message;
    const Step billed = settle('A', *theirs.back(), false);
    EXPECT_FALSE(billed.ok);
    EXPECT_NE(billed.message.find(kOwnerAwayText), std::string::npos) << billed.message;
    const Step billed_out =
        run('A', "order_update", theirs.back()->id,
            fmt::format(R"({{"payload":{{"local_id":"{}","ops":[{{"op":"bill"}}]}}}})", theirs.back()->id));
    EXPECT_FALSE(billed_out.ok);
    EXPECT_NE(billed_out.message.find(kHeldText), std::string::npos) << billed_out.message;
  }

  // 3. B killed -9 inside a change and inside a settlement, started again on
  // its folder, still cut off.
  phase_ = "B killed";
  auto killed_in = [&](std::string command, OrderModel& o, std::string args) {
    Step s = new_step('B', std::move(command), o.id);
    s.unknown = true;
    std::thread call([&, args] { (void)b_.core->call(s.command, args); });
    std::this_thread::sleep_for(std::chrono::milliseconds(rng_() % 15));
    b_.core->kill_now();
    call.join();
    steps_.push_back(s);
    b_.core.reset();
    start_till(b_);
  };
  {
    std::vector<OrderModel*> own = open_orders('B');
    ASSERT_GE(own.size(), 2u);
    OrderModel& changed = *own.front();
    const std::string line = changed.id + "-L" + std::to_string(changed.lines.size());
    killed_in("order_update", changed,
              fmt::format(R"({{"payload":{{"local_id":"{}","ops":[{{"op":"add","line":{}}}]}}}})", changed.id,
                          line_json(line)));
    ASSERT_FALSE(HasFatalFailure());
    // The change was made or not: the till's copy says which.
    if (hub_e2e::count_in(b_.data(), "SELECT instr(state_json, '\"" + line +
                                         "\"') > 0 FROM rest_order WHERE "
                                         "local_id = '" +
                                         changed.id + "'") == 1)
      changed.lines.push_back({line});
    OrderModel& paid = *own.back();
    const std::string request = fmt::format(R"({{"orderLocalId":"{}","split":{{"mode":"none"}}}})", paid.id);
    const Answer quote = till(b_, "quote_bill", R"({"request":)" + request + "}");
    ASSERT_TRUE(quote.ok) << quote.message;
    const std::string due = text_at(quote.value, "due");
    killed_in("settle_bill", paid,
              fmt::format(R"({{"input":{{"request":{},"partId":"all","payments":[{{"modeOfPayment":"Mode 0",)"
                          R"("amount":"{}"}}],"tendered":"{}","printReceipt":false}}}})",
                          request, due, due));
    ASSERT_FALSE(HasFatalFailure());
    const Answer after = till(b_, "quote_bill", R"({"request":)" + request + "}");
    if (after.ok && text_at(after.value, "due") == "0.00") {
      paid.paid = true;
      paid.total = due;
    }
    // B goes on alone.
    for (int i = 0; i < 8; ++i) expect_ok(random_step('B', open_orders('B')));
  }

  // 4. The link back: B's waiting changes reach the hub within 30 s.
  phase_ = "restored";
  b_.relay->refuse(false);
  EXPECT_TRUE(within(
      30s, [&] { return hub_e2e::count_in(b_.data(), "SELECT COUNT(*) FROM sync_outbox WHERE state <> 'done'") == 0; }))
      << hub_e2e::text_in(b_.data(),
                          "SELECT group_concat(operation || ' ' || state || ' ' || "
                          "COALESCE(last_error_text, ''), char(10)) FROM sync_outbox WHERE state <> 'done'");
  ASSERT_TRUE(settled(a_)) << diagnostics();
  ASSERT_TRUE(settled(b_)) << diagnostics();

  check_the_service();
}

}  // namespace
