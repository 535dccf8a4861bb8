// Guest QR orders through the outlet hub, each party a process of its own:
// the in-memory ERP on loopback HTTPS (its guest-QR feed, decisions pushed
// to it), the real headless core made the hub by "hub_enable" on 127.0.0.1
// (its key pair in a real Secret Service, scripts/with-keyring), a second
// core paired with it by its own commands as the till, and hub_test_till
// for a kitchen display and for a till's raw pushes. The hub is killed with
// SIGKILL inside an approval, between its transactions; the till's approval
// and the hub's rejection of one request race; a stand-alone till writes its
// log to files while the site's feed fails, and the files are searched for
// the watch key.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <barrier>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "pos_core/base/clock.hpp"
#include "pos_core/credentials/keyring_store.hpp"
#include "pos_core/db/connection.hpp"
#include "pos_core/json/value.hpp"
#include "hub_e2e_support.hpp"
#include "restaurant_core/qr/rules.hpp"
#include "restaurant_testing/hub_folder.hpp"
#include "restaurant_testing/outlet.hpp"
#include "tavelo_testing/cashiers.hpp"
#include "tavelo_testing/fake_erp.hpp"
#include "tavelo_testing/fake_erp_server.hpp"
#include "tavelo_testing/headless_core.hpp"
#include "tavelo_testing/sample_bootstrap.hpp"
#include "tavelo_testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
namespace json = pos_core::json;
namespace qr = restaurant_core::qr;
using namespace std::chrono_literals;
using tavelo_testing::FakeErpServer;
using tavelo_testing::FakeReply;
using tavelo_testing::FakeRequest;
using tavelo_testing::HeadlessCore;
using hub_e2e::Answer;
using hub_e2e::answer_of;
using hub_e2e::text_at;
using hub_e2e::TillAnswer;
using hub_e2e::till_call;
using hub_e2e::unused_loopback_port;
using hub_e2e::within;

constexpr std::string_view kWatchKey = "wk-hub-5c1d9e";
// The outlet's restaurant settings, guest QR ordering on.
constexpr const char* kRestaurant =
    R"({"enabled":1,"qr":{"enabled":true,"watch_key":"wk-hub-5c1d9e","poll_seconds":2,"max_qty":5}})";
constexpr std::string_view kFeedMethod = "tavelo_restaurant.api.qr.device_feed";
constexpr std::string_view kOffline =
    "QR orders are approved on the outlet hub, which cannot be reached now. Try again when it is back";
constexpr int kRaceRounds = 50;
const tavelo_testing::TestCashier kTillUser{"omar", "Omar", "1357", {"Restaurant Manager"}};

// A guest's order for a table (T1 unless named): two burgers and a steak.
json::Value guest_order(std::string_view name, std::int64_t no, std::string_view table = "T1") {
  return *json::parse(fmt::format(
      R"({{"name":"{}","kind":"order","status":"pending","request_no":{},"table":"{}","table_label":"Window 1",)"
      R"("guest_name":"Lina","guest_phone":"0500123456","language":"en","lines":[)"
      R"({{"line_no":1,"item_code":"BURGER","item_name":"Chicken Burger","qty":2,"rate":"5.000","amount":"10.000"}},)"
      R"({{"line_no":2,"item_code":"STEAK","item_name":"Rib Eye Steak","qty":"1","rate":"20.000","amount":"20.000"}}],)"
      R"("subtotal":"30.000","total":"30.000","created_at":"2026-01-05 07:00:00"}})",
      name, no, table));
}

std::string approve_args(std::string request, std::vector<qr::QrLineEdit> edits) {
  json::Value a = json::Value::object();
  a.push_member("input", qr::to_json(qr::QrApproveInput{std::move(request), std::move(edits), std::nullopt, 2}));
  return json::to_string(a);
}

const json::Value* view_named(const json::Value& list, std::string_view name) {
  if (!list.is_array()) return nullptr;
  for (const json::Value& v : list.as_array())
    if (text_at(v, "name") == name) return &v;
  return nullptr;
}

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The log files a program run in `home` wrote: how many, and their text.
struct Logs {
  int files = 0;
  std::string text;
};

Logs logs_of(const fs::path& home) {
  Logs logs;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(home / "state" / "com.tavelo.restaurant" / "logs", ec)) {
    if (!entry.is_regular_file()) continue;
    ++logs.files;
    logs.text += read_all(entry.path());
  }
  return logs;
}

// The stand-alone till that becomes the hub, registered with the in-memory
// ERP (guest QR ordering on, the catalogue's BURGER and STEAK, the manager
// sara and the till's user omar), started and signed in by the manager.
class HubQrE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "run under scripts/with-keyring";
    erp_.set_qr_watch_key(std::string(kWatchKey));
    // The outlet's staff on the site: the till's user, whom the hub relays to its tills.
    erp_.set_records("cashier", {hub_e2e::site_cashier(kTillUser)});
    serve_devices();
    data_ = home_ / "data" / "com.tavelo.restaurant";
    restaurant_testing::seed_till_folder(data_, erp_server_.url(), {"sara", "Sara", "2468", {"Restaurant Manager"}});
    {
      auto conn = db();
      tavelo_testing::add_cashier(conn, kTillUser);
      restaurant_testing::edit_bootstrap(conn, pos_core::clock::SystemClock().now(), {{"restaurant", kRestaurant}});
      ASSERT_TRUE(conn.exec(restaurant_testing::catalogue_item_sql("BURGER", "500") +
                            restaurant_testing::catalogue_item_sql("STEAK", "2000")));
      // A table for each request of the races: an approval opens the table's order.
      for (int i = 1; i <= kRaceRounds; ++i)
        restaurant_testing::add_master(conn, "restaurant_table", fmt::format(R"({{"name":"R{}","active":1}})", i),
                                       pos_core::clock::SystemClock().now());
    }
    pos_core::device::credentials::KeyringStore keychain("com.tavelo.restaurant");
    ASSERT_TRUE(keychain.set(erp_server_.url(), "erp-key:erp-secret"));
    ca_ = work_ / "erp-ca.pem";
    std::ofstream(ca_) << erp_server_.cert().cert_pem;
    start_core();
  }
  void TearDown() override {
    if (till_) till_->stop();
    if (core_) core_->stop();
  }

  // The ERP's device calls: each device registered gets a short code of its
  // own; the bootstrap is the small outlet's for the device asked about,
  // with the outlet's restaurant settings.
  void serve_devices() { hub_e2e::serve_device_calls(erp_server_, registered_, "P", kRestaurant); }

  void start_core() {
    tavelo_testing::CoreOptions o;
    o.home = home_.path();
    o.env = {{"TAVELO_HUB_LISTEN", "127.0.0.1"},
             {"TAVELO_LOG", "debug"},
             {"TAVELO_EXTRA_CA_FILE", ca_.string()},
             {"DBUS_SESSION_BUS_ADDRESS", std::getenv("DBUS_SESSION_BUS_ADDRESS")},
             {"DBUS_SYSTEM_BUS_ADDRESS", no_system_bus()}};
    core_.reset();
    auto c = HeadlessCore::launch(TAVELO_HEADLESS_CORE, o);
    ASSERT_TRUE(c) << c.error();
    core_.emplace(std::move(*c));
    const Answer in = command("unlock", R"({"user":"sara","pin":"2468"})");
    ASSERT_TRUE(in.ok) << in.message;
  }

  // No system bus: neither program announces itself or looks for the hub
  // by mDNS; the till reaches the hub at the address it was paired with.
  std::string no_system_bus() const { return "unix:path=" + (work_ / "no-system-bus").string(); }

  Answer command(std::string_view name, std::string_view args = "{}") { return answer_of(core_->call(name, args)); }
  Answer till_command(std::string_view name, std::string_view args = "{}") {
    return answer_of(till_->call(name, args));
  }

  // "hub_enable" on a free loopback port (another one when the port was
  // taken meanwhile), then waits until the hub serves.
  void enable() {
    Answer on;
    for (int attempt = 0; attempt < 5 && !on.ok; ++attempt) {
      port_ = unused_loopback_port();
      on = command("hub_enable", R"({"port":)" + std::to_string(port_) + "}");
    }
    ASSERT_TRUE(on.ok) << on.message;
    ASSERT_TRUE(serving()) << core_->stderr_text();
  }

  // Whether the hub answers "hub.info" on its port (bounded wait).
  bool serving() {
    fingerprint_ = scalar_text("SELECT fingerprint FROM hub_config");
    if (fingerprint_.empty()) return false;
    return within(20s, [&] { return !hub_call({}, "hub.info").ok.is_null(); });
  }

  std::string hub_address() const { return "127.0.0.1:" + std::to_string(port_); }

  TillAnswer hub_call(const std::pair<std::string, std::string>& credentials, std::string method,
                      const json::Value& params = json::Value::object()) const {
    std::vector<std::string> args = {"--hub", "https://" + hub_address(), "--fingerprint", fingerprint_,
                                     "--call", std::move(method), "--params", json::to_string(params)};
    if (!credentials.first.empty()) args.insert(args.end(), {"--terminal", credentials.first, "--secret", credentials.second});
    return till_call(args);
  }

  std::string code() {
    const Answer c = command("device_pairing_code");
    EXPECT_TRUE(c.ok) << c.message;
    return text_at(c.value, "code");
  }

  // A device paired over the wire (hub_test_till) and confirmed as `type`:
  // its terminal id and secret.
  std::pair<std::string, std::string> confirmed_device(const std::string& device_id, const std::string& type) {
    json::Value p = json::Value::object();
    p.push_member("code", code());
    p.push_member("device_id", device_id);
    p.push_member("device_name", "Device " + device_id);
    p.push_member("app_version", "1.4.0");
    p.push_member("platform", "linux");
    p.push_member("device_type", type);
    const TillAnswer paired = hub_call({}, "hub.pair", p);
    EXPECT_TRUE(paired.answered()) << paired.error << " " << paired.message;
    const std::pair<std::string, std::string> creds{text_at(paired.ok, "terminal_id"), text_at(paired.ok, "terminal_secret")};
    const Answer confirmed =
        command("confirm_device", R"({"terminalId":")" + creds.first + R"(","deviceType":")" + type + R"("})");
    EXPECT_TRUE(confirmed.ok) << confirmed.message;
    return creds;
  }

  // A second program as the till, set up on its own with omar as its
  // manager, reset by him and paired with the hub by its own commands,
  // confirmed as a till by the hub's manager and signed in by omar.
  void pair_till_program() {
    restaurant_testing::seed_till_folder(till_home_ / "data" / "com.tavelo.restaurant", "https://127.0.0.1:1", kTillUser);
    tavelo_testing::CoreOptions o;
    o.home = till_home_.path();
    o.env = {{"TAVELO_LOG", "debug"},
             {"DBUS_SESSION_BUS_ADDRESS", std::getenv("DBUS_SESSION_BUS_ADDRESS")},
             {"DBUS_SYSTEM_BUS_ADDRESS", no_system_bus()}};
    auto launched = HeadlessCore::launch(TAVELO_HEADLESS_CORE, o);
    ASSERT_TRUE(launched) << launched.error();
    till_.emplace(std::move(*launched));
    ASSERT_TRUE(till_command("unlock", R"({"user":"omar","pin":"1357"})").ok);
    const Answer reset = till_command("reset_to_pair");
    ASSERT_TRUE(reset.ok) << reset.message;
    json::Value a = json::Value::object();
    a.push_member("address", hub_address());
    a.push_member("code", code());
    a.push_member("fingerprint", fingerprint_.substr(0, 16));
    a.push_member("deviceName", "Bar till");
    const Answer paired = till_command("pair_with_hub", json::to_string(a));
    ASSERT_TRUE(paired.ok) << paired.message << "\n" << till_->stderr_text();
    pos_core::device::credentials::KeyringStore keychain("com.tavelo.restaurant");
    const auto stored = keychain.get("https://" + hub_address());
    ASSERT_TRUE(stored && *stored);
    const std::string& pair = **stored;
    till_creds_ = {pair.substr(0, pair.find(':')), pair.substr(pair.find(':') + 1)};
    const Answer confirmed = command("confirm_device", R"({"terminalId":")" + till_creds_.first +
                                                           R"(","deviceType":"restaurant_pos"})");
    ASSERT_TRUE(confirmed.ok) << confirmed.message;
    // Paired, the till knows the outlet's staff as the hub relays them.
    Answer in;
    EXPECT_TRUE(within(40s, [&] {
      in = till_command("unlock", R"({"user":"omar","pin":"1357"})");
      if (in.ok) return true;
      (void)till_command("sync_now");
      std::this_thread::sleep_for(200ms);
      return false;
    }));
    ASSERT_TRUE(in.ok) << in.message << "\n" << till_->stderr_text();
  }

  // Follows the hub's events after `cursor` (long polls, as the paired till)
  // until one tells of changed QR requests, for up to a minute; moves the
  // cursor. A poll the hub left unanswered (a busy machine) is made again.
  bool qr_changed_after(std::string& cursor) const {
    std::string last;
    const bool seen = within(60s, [&] {
      json::Value p = json::Value::object();
      p.push_member("ext", "tavelo_restaurant");
      p.push_member("after", cursor);
      p.push_member("wait", 5);
      const TillAnswer page = hub_call(till_creds_, "hub.events", p);
      if (!page.answered()) {
        last = page.error + " " + page.message;
        return false;
      }
      if (const std::string next = text_at(page.ok, "cursor"); !next.empty()) cursor = next;
      last = json::to_string(page.ok);
      const json::Value* events = page.ok.find("events");
      if (!events || !events->is_array()) return false;
      for (const json::Value& e : events->as_array())
        if (text_at(e, "kind") == "qr://changed") return true;
      return false;
    });
    if (!seen) ADD_FAILURE() << "the hub's last answer to hub.events: " << last;
    return seen;
  }

  // Waits (bounded) until the till lists `name` through the hub; its view.
  json::Value listed_on_till(std::string_view name) {
    json::Value found;
    std::string last;
    const bool seen = within(40s, [&] {
      const Answer list = till_command("qr_list");
      last = list.ok ? json::to_string(list.value) : list.message;
      if (const json::Value* v = list.ok ? view_named(list.value, name) : nullptr) found = *v;
      return !found.is_null();
    });
    EXPECT_TRUE(seen) << name << " not listed on the till: " << last;
    return found;
  }

  pos_core::db::Connection db() const { return hub_e2e::database_of(data_); }
  static std::int64_t count_in(const fs::path& data, std::string_view sql) { return hub_e2e::count_in(data, sql); }
  static std::string text_in(const fs::path& data, std::string_view sql) { return hub_e2e::text_in(data, sql); }
  std::int64_t count(std::string_view sql) const { return count_in(data_, sql); }
  std::string scalar_text(std::string_view sql) const { return text_in(data_, sql); }
  fs::path till_data() const { return till_home_ / "data" / "com.tavelo.restaurant"; }

  // The site's accepted decisions of `request`.
  std::vector<tavelo_testing::PushedEvent> decisions_at_site(std::string_view request) const {
    std::vector<tavelo_testing::PushedEvent> out;
    for (const auto& e : erp_.accepted())
      if (e.aggregate_type == "Tavelo QR Request" && e.local_id == request) out.push_back(e);
    return out;
  }
  // Waits (bounded, asking the hub to sync) until the site took `n` decisions of `request`.
  bool site_took(std::string_view request, std::size_t n) {
    return within(60s, [&] {
      if (decisions_at_site(request).size() >= n) return true;
      (void)command("sync_now");
      std::this_thread::sleep_for(200ms);
      return decisions_at_site(request).size() >= n;
    });
  }

  tavelo_testing::TempDir home_;
  tavelo_testing::TempDir work_;
  tavelo_testing::TempDir till_home_;
  FakeErpServer erp_server_;
  tavelo_testing::FakeErp erp_{erp_server_};
  std::atomic<int> registered_{6};
  fs::path data_;
  fs::path ca_;
  std::uint16_t port_ = 0;
  std::string fingerprint_;
  std::optional<HeadlessCore> core_;
  std::optional<HeadlessCore> till_;
  std::pair<std::string, std::string> till_creds_;
};

const std::string kDecisions = "SELECT COUNT(*) FROM sync_outbox WHERE aggregate_type = 'Tavelo QR Request'";

// The paired till lists a guest order the hub's feed brought and approves it
// through the hub as its signed-in user: the hub makes the order, decides the
// request and sends the decision to the site; the till keeps the hub's copy
// of the order. With the hub away the till is told so and changes nothing; a
// kitchen display may not list the requests; a decision pushed by a till is
// refused.
TEST_F(HubQrE2E, APairedTillListsAndApprovesThroughTheHubAndIsRefusedWhileItIsAway) {
  enable();
  ASSERT_FALSE(HasFatalFailure());
  pair_till_program();
  ASSERT_FALSE(HasFatalFailure());
  // The hub's events as the paired till follows them, from here on.
  std::string cursor = text_at(hub_call(till_creds_, "hub.events",
                                        *json::parse(R"({"ext":"tavelo_restaurant","wait":0})")).ok,
                               "cursor");
  ASSERT_FALSE(cursor.empty());
  erp_.place_qr(guest_order("QR-0007", 7));

  const json::Value pending = listed_on_till("QR-0007");
  ASSERT_FALSE(pending.is_null());
  EXPECT_TRUE(qr_changed_after(cursor)) << "the request's arrival was not published";
  EXPECT_EQ(text_at(pending, "status"), "pending");
  ASSERT_TRUE(pending.find("lines") && pending.find("lines")->is_array());
  EXPECT_EQ(pending.find("lines")->as_array().size(), 2u);
  // The request listed is the hub's, brought by its feed.
  EXPECT_EQ(count("SELECT COUNT(*) FROM rest_qr WHERE name = 'QR-0007'"), 1);

  // Caught up with the hub's events, so that the next change seen is the decision's.
  for (int poll = 0; poll < 20; ++poll) {
    json::Value p = json::Value::object();
    p.push_member("ext", "tavelo_restaurant");
    p.push_member("after", cursor);
    p.push_member("wait", 0);
    const TillAnswer page = hub_call(till_creds_, "hub.events", p);
    const json::Value* events = page.answered() ? page.ok.find("events") : nullptr;
    if (!events || !events->is_array() || events->as_array().empty()) break;
    cursor = text_at(page.ok, "cursor");
  }
  const Answer approved = till_command("qr_approve", approve_args("QR-0007", {{1, "1"}, {2, "3"}}));
  ASSERT_TRUE(approved.ok) << approved.message << "\n" << till_->stderr_text();
  const json::Value* order = approved.value.find("order");
  ASSERT_NE(order, nullptr) << json::to_string(approved.value);
  EXPECT_EQ(text_at(*order, "local_id"), "qr-QR-0007") << json::to_string(*order);
  const json::Value* request = approved.value.find("request");
  ASSERT_NE(request, nullptr);
  EXPECT_EQ(text_at(*request, "status"), "approved");
  EXPECT_EQ(text_at(*request, "decidedBy"), "omar");
  EXPECT_EQ(text_at(*request, "orderLocalId"), "qr-QR-0007");
  EXPECT_TRUE(qr_changed_after(cursor)) << "the decision was not published";

  // The hub holds the order and the one decision, taken by the till's user.
  EXPECT_EQ(count("SELECT COUNT(*) FROM rest_order WHERE local_id = 'qr-QR-0007'"), 1);
  EXPECT_EQ(count(kDecisions), 1);
  // Decided here, or already settled by the site's answer to the hub's push.
  EXPECT_EQ(scalar_text("SELECT COALESCE(local_status, status) FROM rest_qr WHERE name = 'QR-0007'"), "approved");
  ASSERT_TRUE(site_took("QR-0007", 1)) << core_->stderr_text();
  const auto at_site = decisions_at_site("QR-0007");
  ASSERT_EQ(at_site.size(), 1u);
  EXPECT_EQ(at_site[0].operation, "approve");
  EXPECT_EQ(text_at(at_site[0].payload, "decided_by"), "omar");
  EXPECT_EQ(text_at(at_site[0].payload, "order_local_id"), "qr-QR-0007");
  EXPECT_EQ(json::to_string(*at_site[0].payload.find("lines")),
            R"([{"line_id":"qr-QR-0007-1","line_no":1,"qty":"1"},{"line_id":"qr-QR-0007-2","line_no":2,"qty":"3"}])");

  // The till keeps the hub's copy of the order, its lines as approved.
  const std::string lines_sql =
      "SELECT group_concat(json_extract(l.value, '$.line_id') || ':' || json_extract(l.value, '$.qty'), ',') "
      "FROM rest_order o, json_each(o.state_json, '$.lines') l WHERE o.local_id = 'qr-QR-0007'";
  EXPECT_TRUE(within(20s, [&] { return text_in(till_data(), lines_sql) == "qr-QR-0007-1:1,qr-QR-0007-2:3"; }))
      << text_in(till_data(), lines_sql);
  EXPECT_EQ(text_in(till_data(), lines_sql), text_in(data_, lines_sql));

  // A kitchen display may not see the requests; a till's own decision event is refused.
  const auto kds = confirmed_device("dev-kds", "kds");
  const TillAnswer kitchen = hub_call(kds, "tavelo_restaurant.api.qr_list");
  EXPECT_EQ(kitchen.status, 403u);
  EXPECT_TRUE(kitchen.message.ends_with("A kitchen display cannot do this on the outlet hub (qr_list)"))
      << kitchen.error << " " << kitchen.message;
  {
    json::Value payload = json::Value::object();
    payload.push_member("local_id", "QR-0007");
    payload.push_member("decided_by", "omar");
    payload.push_member("decided_at", "2026-12-29T08:00:00.000Z");
    json::Value e = hub_e2e::till_event("ev-qr-till-1", "Tavelo QR Request", "reject", payload);
    json::Value params = json::Value::object();
    params.push_member("device_id", text_in(till_data(), "SELECT device_id FROM device_profile WHERE id = 1"));
    json::Value events = json::Value::array();
    events.push(std::move(e));
    params.push_member("events", std::move(events));
    const TillAnswer pushed = hub_call(till_creds_, "sync.push_batch", params);
    const std::string shown = pushed.answered() ? json::to_string(pushed.ok) : pushed.message;
    EXPECT_NE(shown.find("Conflict: QR orders are decided on the outlet hub"), std::string::npos) << shown;
    EXPECT_EQ(count("SELECT COUNT(*) FROM branch_event WHERE event_id = 'ev-qr-till-1'"), 0);
    EXPECT_EQ(count(kDecisions), 1);
  }

  // The hub goes away: every QR call of the till is refused with the same
  // text, and the till's own data stays as it was.
  erp_.place_qr(guest_order("QR-0008", 8));
  ASSERT_FALSE(listed_on_till("QR-0008").is_null());
  const std::string till_state =
      "SELECT (SELECT COUNT(*) FROM rest_order) || '|' || (SELECT COUNT(*) FROM rest_qr) || '|' || "
      "(SELECT COUNT(*) FROM sync_outbox) || '|' || "
      "(SELECT COALESCE(group_concat(local_id || ':' || state_json, ';'), '') FROM rest_order)";
  const std::string before = text_in(till_data(), till_state);
  core_.reset();
  struct Call {
    std::string name, args;
  };
  const std::vector<Call> calls = {
      {"qr_list", "{}"},
      {"qr_approve", approve_args("QR-0008", {})},
      {"qr_reject", R"({"request":"QR-0008","reason":"The kitchen is closing"})"},
      {"qr_done", R"({"request":"QR-0008"})"},
  };
  for (const Call& c : calls) {
    SCOPED_TRACE(c.name);
    const Answer refused = till_command(c.name, c.args);
    EXPECT_FALSE(refused.ok) << json::to_string(refused.value);
    EXPECT_EQ(refused.message, kOffline);
  }
  EXPECT_EQ(text_in(till_data(), till_state), before);
  EXPECT_EQ(count("SELECT COUNT(*) FROM rest_order WHERE local_id = 'qr-QR-0008'"), 0);
  EXPECT_EQ(count(kDecisions), 1);
  // Neither program's log files hold the watch key the hub polled the feed with.
  till_.reset();
  for (const fs::path& home : {home_.path(), till_home_.path()}) {
    const Logs logs = logs_of(home);
    EXPECT_GT(logs.files, 0) << home;
    EXPECT_EQ(logs.text.find(kWatchKey), std::string::npos) << home;
  }
}

// A guest orders for a table whose order the paired till opened through the
// hub: the till approves the request into that order, which gains the
// guest's dishes on the hub and in the till's copy; no order of the
// request's own is made.
TEST_F(HubQrE2E, ATillApprovesAGuestOrderIntoItsTablesOpenOrderOnTheHub) {
  enable();
  ASSERT_FALSE(HasFatalFailure());
  pair_till_program();
  ASSERT_FALSE(HasFatalFailure());
  const Answer opened = till_command(
      "order_create",
      R"({"payload":{"local_id":"BAR-T2-1","order_type":"dine_in","table":"T2","covers":2,"items":[)"
      R"({"line_id":"L1","item_code":"STEAK","qty":"1","rate":"20"}]}})");
  ASSERT_TRUE(opened.ok) << opened.message << "\n" << till_->stderr_text();
  ASSERT_EQ(count("SELECT COUNT(*) FROM rest_order WHERE local_id = 'BAR-T2-1'"), 1);
  erp_.place_qr(guest_order("QR-0031", 31, "T2"));
  ASSERT_FALSE(listed_on_till("QR-0031").is_null());

  json::Value a = json::Value::object();
  a.push_member("input", qr::to_json(qr::QrApproveInput{"QR-0031", {{{1, "1"}}}, "BAR-T2-1", std::nullopt}));
  const Answer approved = till_command("qr_approve", json::to_string(a));
  ASSERT_TRUE(approved.ok) << approved.message << "\n" << till_->stderr_text();
  const json::Value* order = approved.value.find("order");
  ASSERT_NE(order, nullptr);
  EXPECT_EQ(text_at(*order, "local_id"), "BAR-T2-1");
  EXPECT_EQ(text_at(*approved.value.find("request"), "orderLocalId"), "BAR-T2-1");

  const std::string lines_sql =
      "SELECT group_concat(json_extract(l.value, '$.line_id') || ':' || json_extract(l.value, '$.qty'), ',') "
      "FROM rest_order o, json_each(o.state_json, '$.lines') l WHERE o.local_id = 'BAR-T2-1'";
  EXPECT_EQ(text_in(data_, lines_sql), "L1:1,qr-QR-0031-1:1,qr-QR-0031-2:1");
  EXPECT_TRUE(within(20s, [&] { return text_in(till_data(), lines_sql) == text_in(data_, lines_sql); }))
      << text_in(till_data(), lines_sql);
  EXPECT_EQ(count("SELECT COUNT(*) FROM rest_order WHERE local_id = 'qr-QR-0031'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM rest_order"), 1);
  EXPECT_EQ(count(kDecisions), 1);
  ASSERT_TRUE(site_took("QR-0031", 1)) << core_->stderr_text();
  EXPECT_EQ(text_at(decisions_at_site("QR-0031")[0].payload, "order_local_id"), "BAR-T2-1");
}

// The hub is killed with SIGKILL inside an approval, between two of its
// transactions: the later one's write is held by a trigger of the test's
// that keeps the hub busy inside that transaction until the kill. Started
// again, the same approval from the till completes the request: one order,
// no line twice, one decision and one fire, one event at the site.
struct HubCut {
  std::string between;
  std::string request;  // a guest order for its own table
  std::int64_t no = 0;
  std::string table;
  std::string held;     // the outbox rows whose insert is held
  std::string reached;  // what stands once the hub is inside the held transaction
  std::string status_after;  // the request's status in force after the kill
  std::int64_t decisions_after = 0;
};

TEST_F(HubQrE2E, AHubKilledInsideAnApprovalCompletesItOnTheTillsSecondApproval) {
  enable();
  ASSERT_FALSE(HasFatalFailure());
  pair_till_program();
  ASSERT_FALSE(HasFatalFailure());
  const std::vector<HubCut> cuts = {
      {"the order and the decision", "QR-0011", 11, "T2", "NEW.aggregate_type = 'Tavelo QR Request'",
       "SELECT COUNT(*) FROM rest_order WHERE local_id = 'qr-QR-0011'", "pending", 0},
      {"the decision and the fire", "QR-0012", 12, "T3",
       "NEW.aggregate_local_id = 'qr-QR-0012' AND NEW.operation = 'fire'",
       "SELECT COUNT(*) FROM sync_outbox WHERE aggregate_type = 'Tavelo QR Request' AND aggregate_local_id = 'QR-0012'",
       "approved", 1},
  };
  {
    std::string rows = "INSERT INTO qr_e2e_hold_rows (x) VALUES (0)";
    for (int i = 1; i < 3000; ++i) rows += ",(" + std::to_string(i) + ")";
    ASSERT_TRUE(db().exec("CREATE TABLE qr_e2e_hold_rows (x INTEGER); " + rows));
  }
  for (const HubCut& c : cuts) {
    SCOPED_TRACE("between " + c.between);
    const std::string order_id = "qr-" + c.request;
    erp_.place_qr(guest_order(c.request, c.no, c.table));
    ASSERT_FALSE(listed_on_till(c.request).is_null());
    ASSERT_TRUE(db().exec("CREATE TRIGGER qr_e2e_hold BEFORE INSERT ON sync_outbox WHEN " + c.held +
                          " BEGIN SELECT COUNT(*) FROM qr_e2e_hold_rows a, qr_e2e_hold_rows b, qr_e2e_hold_rows c; "
                          "END;"));
    const std::string args = approve_args(c.request, {{1, "1"}});
    Answer first;
    std::thread approving([&] { first = till_command("qr_approve", args); });
    const bool inside = within(30s, [&] { return count(c.reached) == 1; });
    core_->kill_now();
    approving.join();
    ASSERT_TRUE(inside) << core_->stderr_text();
    EXPECT_FALSE(first.ok) << json::to_string(first.value);

    // The order stands with its lines unsent; the decision is there or not.
    const std::string order_sql = "SELECT COUNT(*) FROM rest_order WHERE local_id = '" + order_id + "'";
    const std::string decisions = "SELECT COUNT(*) FROM sync_outbox WHERE aggregate_type = 'Tavelo QR Request' AND "
                                  "aggregate_local_id = '" + c.request + "'";
    const std::string fires = "SELECT COUNT(*) FROM sync_outbox WHERE aggregate_local_id = '" + order_id +
                              "' AND operation = 'fire'";
    const std::string lines = "FROM rest_order o, json_each(o.state_json, '$.lines') l WHERE o.local_id = '" +
                              order_id + "'";
    EXPECT_EQ(count(order_sql), 1);
    EXPECT_EQ(count(decisions), c.decisions_after);
    EXPECT_EQ(count(fires), 0);
    EXPECT_EQ(count("SELECT COUNT(*) " + lines + " AND json_extract(l.value, '$.status') = 'new'"), 2);
    EXPECT_EQ(scalar_text("SELECT COALESCE(local_status, status) FROM rest_qr WHERE name = '" + c.request + "'"),
              c.status_after);
    ASSERT_TRUE(db().exec("DROP TRIGGER qr_e2e_hold"));

    start_core();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(serving()) << core_->stderr_text();
    // The till finds the hub again (it may have marked it away meanwhile).
    // An approval the till gave up waiting for may still have been done by
    // the hub (a busy machine): the one after it is then refused as decided
    // by omar, and the hub's order and the till's view tell the outcome.
    Answer again;
    bool unanswered = false;
    EXPECT_TRUE(within(60s, [&] {
      again = till_command("qr_approve", args);
      if (again.ok || again.message != kOffline) return true;
      unanswered = true;
      (void)till_command("sync_now");
      std::this_thread::sleep_for(200ms);
      return false;
    }));
    const std::string decided = fmt::format("Conflict: QR order #{} is already approved by omar", c.no);
    if (!again.ok && unanswered && again.message == decided) {
      const json::Value view = listed_on_till(c.request);
      EXPECT_EQ(text_at(view, "status"), "approved") << json::to_string(view);
      EXPECT_EQ(text_at(view, "decidedBy"), "omar") << json::to_string(view);
      EXPECT_EQ(text_in(data_, "SELECT group_concat(json_extract(l.value, '$.line_id') || ':' || "
                               "json_extract(l.value, '$.qty'), ',') " + lines),
                order_id + "-1:1," + order_id + "-2:1");
    } else {
      ASSERT_TRUE(again.ok) << again.message << "\n" << core_->stderr_text();
      const json::Value* order = again.value.find("order");
      ASSERT_NE(order, nullptr);
      EXPECT_EQ(text_at(*order, "local_id"), order_id);
      const json::Value* answered_lines = order->find("lines");
      ASSERT_TRUE(answered_lines && answered_lines->is_array()) << json::to_string(*order);
      ASSERT_EQ(answered_lines->as_array().size(), 2u) << json::to_string(*answered_lines);
      EXPECT_EQ(text_at(answered_lines->as_array()[0], "line_id"), order_id + "-1");
      EXPECT_EQ(text_at(answered_lines->as_array()[0], "qty"), "1");
      EXPECT_EQ(text_at(answered_lines->as_array()[1], "line_id"), order_id + "-2");
      for (const json::Value& l : answered_lines->as_array()) {
        EXPECT_NE(text_at(l, "status"), "new") << json::to_string(l);
        EXPECT_NE(text_at(l, "status"), "") << json::to_string(l);
      }
      EXPECT_EQ(text_at(*again.value.find("request"), "status"), "approved");
      EXPECT_EQ(text_at(*again.value.find("request"), "decidedBy"), "omar");
    }

    EXPECT_EQ(count(order_sql), 1);
    EXPECT_EQ(count("SELECT COUNT(*) " + lines), 2);
    EXPECT_EQ(count("SELECT COUNT(DISTINCT json_extract(l.value, '$.line_id')) " + lines), 2);
    EXPECT_EQ(count("SELECT COUNT(*) " + lines + " AND json_extract(l.value, '$.status') <> 'new'"), 2);
    EXPECT_EQ(count(decisions), 1);
    EXPECT_EQ(count(fires), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sync_outbox WHERE aggregate_local_id = '" + order_id +
                    "' AND operation = 'create'"),
              1);
    ASSERT_TRUE(site_took(c.request, 1)) << core_->stderr_text();
    EXPECT_EQ(decisions_at_site(c.request).size(), 1u);
    // Decided and fired: a third approval is a conflict naming the first decider.
    const Answer third = till_command("qr_approve", args);
    EXPECT_FALSE(third.ok);
    EXPECT_EQ(third.message, fmt::format("Conflict: QR order #{} is already approved by omar", c.no));
    EXPECT_EQ(count(decisions), 1);
    EXPECT_EQ(count(fires), 1);
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM rest_order"), static_cast<std::int64_t>(cuts.size()));
}

// The paired till's approval (relayed with its user) and the hub's own
// rejection of one request, sent at once to the two programs, 50 times: one
// decision and one event each time, the other caller told the first status
// and who took it, an order only where the approval won, and each decision
// once at the site.
TEST_F(HubQrE2E, AnApprovalOnTheTillAndARejectionOnTheHubAtOnceDecideOnce) {
  enable();
  ASSERT_FALSE(HasFatalFailure());
  pair_till_program();
  ASSERT_FALSE(HasFatalFailure());
  for (int i = 1; i <= kRaceRounds; ++i)
    erp_.place_qr(guest_order(fmt::format("QR-R{}", i), 100 + i, fmt::format("R{}", i)));
  ASSERT_TRUE(within(60s, [&] {
    return count("SELECT COUNT(*) FROM rest_qr WHERE name LIKE 'QR-R%'") == kRaceRounds;
  })) << core_->stderr_text();

  int approvals = 0;
  for (int i = 1; i <= kRaceRounds; ++i) {
    const std::string name = fmt::format("QR-R{}", i);
    SCOPED_TRACE(name);
    const std::string approve = approve_args(name, {{1, "1"}});
    const std::string reject = R"({"request":")" + name + R"(","reason":"The kitchen is closing"})";
    std::barrier start(2);
    Answer approved, rejected;
    {
      std::jthread till([&] {
        start.arrive_and_wait();
        approved = till_command("qr_approve", approve);
      });
      start.arrive_and_wait();
      // The till's call crosses one more link: rounds give it head starts
      // of 0 to 57 ms so that either call may reach the hub first. Nothing
      // below depends on which does.
      std::this_thread::sleep_for(std::chrono::milliseconds((i * 7) % 60));
      rejected = command("qr_reject", reject);
    }
    ASSERT_NE(approved.ok, rejected.ok) << approved.message << " / " << rejected.message;
    const std::string events = "SELECT COUNT(*) FROM sync_outbox WHERE aggregate_type = 'Tavelo QR Request' AND "
                               "aggregate_local_id = '" + name + "'";
    EXPECT_EQ(count(events), 1);
    const std::string orders = "SELECT COUNT(*) FROM rest_order WHERE local_id = 'qr-" + name + "'";
    if (approved.ok) {
      ++approvals;
      EXPECT_EQ(rejected.message, fmt::format("Conflict: QR order #{} is already approved by omar", 100 + i));
      EXPECT_EQ(count(orders), 1);
    } else {
      EXPECT_EQ(approved.message, fmt::format("Conflict: QR order #{} is already rejected by sara", 100 + i));
      EXPECT_EQ(count(orders), 0);
    }
  }
  std::printf("%d of %d rounds won by the till's approval\n", approvals, kRaceRounds);
  EXPECT_EQ(count("SELECT COUNT(*) FROM sync_outbox WHERE aggregate_type = 'Tavelo QR Request'"), kRaceRounds);
  EXPECT_EQ(count("SELECT COUNT(*) FROM rest_order"), approvals);
  // Each request decided once at the site.
  auto site_decisions = [&] {
    std::size_t n = 0;
    for (const auto& e : erp_.accepted()) n += e.aggregate_type == "Tavelo QR Request" ? 1 : 0;
    return n;
  };
  EXPECT_TRUE(within(90s, [&] {
    if (site_decisions() >= static_cast<std::size_t>(kRaceRounds)) return true;
    (void)command("sync_now");
    std::this_thread::sleep_for(200ms);
    return false;
  })) << site_decisions();
  for (int i = 1; i <= kRaceRounds; ++i) EXPECT_EQ(decisions_at_site(fmt::format("QR-R{}", i)).size(), 1u) << i;
}

// A till run with its log written to files, at debug, while the site's feed
// fails each way it can: every failed pass keeps the stored request and the
// cursor, the failures are in the log files, and the watch key is in none
// of them (nor in anything the till wrote to standard error).
TEST_F(HubQrE2E, TheFeedsFaultsLeaveTheWatchKeyOutOfTheTillsLogFiles) {
  erp_.place_qr(guest_order("QR-0021", 21));
  const std::string stored_sql = "SELECT name || '|' || status || '|' || updated_at || '|' || record_json FROM rest_qr";
  ASSERT_TRUE(within(30s, [&] { return count("SELECT COUNT(*) FROM rest_qr WHERE name = 'QR-0021'") == 1; }))
      << core_->stderr_text();
  const std::string stored = scalar_text(stored_sql);
  const std::string method(kFeedMethod);
  std::string big(2'097'153, 'x');
  const std::string head = R"({"message":{"ok":true,"v":99,"requests":[],"pad":")";
  big.replace(0, head.size(), head);
  big.replace(big.size() - 3, 3, "\"}}");
  struct Fault {
    std::string what;
    FakeReply reply;
    std::string logged;  // what the log shows of it
  };
  const std::vector<Fault> faults = {
      {"a server error", FakeReply::text(500, "<html>down</html>"), "QR feed answered 500"},
      {"a redirect", FakeReply::text(302, "").with_header("Location", erp_server_.url() + "/elsewhere"),
       "QR feed answered 302"},
      {"one byte too many", FakeReply::text(200, big, "application/json"), "QR feed answer too large"},
      {"not JSON", FakeReply::text(200, "<html>maintenance</html>"), "QR feed: "},
      {"refused", FakeReply::json(200, *json::parse(R"({"message":{"ok":false}})")), "QR feed: refused"},
      {"silent past 8 s", FakeReply::message(*json::parse(R"({"ok":true,"v":99,"requests":[]})")).after(9'500ms), ""},
  };
  // Good passes until two in a row ask from the same cursor: the one after the request came.
  ASSERT_TRUE(within(30s, [&] {
    const auto asked = erp_server_.requests_for(method);
    const std::size_t n = asked.size();
    return n >= 2 && asked[n - 1].query == asked[n - 2].query && asked[n - 1].query.find("&v=") != std::string::npos;
  })) << core_->stderr_text();
  const std::size_t first_fault = erp_server_.requests_for(method).size();
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.what);
    const std::size_t asked = erp_server_.requests_for(method).size();
    erp_server_.script(method, {f.reply});
    // The fault, then a pass after the back-off.
    ASSERT_TRUE(within(90s, [&] { return erp_server_.requests_for(method).size() >= asked + 2; }))
        << core_->stderr_text();
    EXPECT_EQ(scalar_text(stored_sql), stored);
  }
  // Every pass asked from the cursor of the answer before the faults: no
  // failed pass moved it.
  const auto requests = erp_server_.requests_for(method);
  const std::string cursor = requests[first_fault - 1].query;
  EXPECT_NE(cursor.find("&v="), std::string::npos) << cursor;
  for (std::size_t i = first_fault; i < requests.size(); ++i) EXPECT_EQ(requests[i].query, cursor) << i;
  for (const auto& r : erp_server_.requests()) EXPECT_NE(r.target.rfind("/elsewhere", 0), 0u);
  // Stopped, so that every line is in the files.
  const std::string err = core_->stderr_text();
  core_.reset();
  const Logs logs = logs_of(home_.path());
  ASSERT_GT(logs.files, 0) << "no log file";
  EXPECT_EQ(logs.text.find(kWatchKey), std::string::npos);
  for (const Fault& f : faults) {
    if (!f.logged.empty()) {
      EXPECT_NE(logs.text.find(f.logged), std::string::npos) << f.what;
    }
  }
  EXPECT_EQ(err.find(kWatchKey), std::string::npos);
}

}  // namespace
