// Answers lost between a paired till and its outlet hub, each party a
// process of its own: the in-memory ERP on loopback HTTPS, the real headless
// core made the hub by "hub_enable" on 127.0.0.1 (its key pair in a real
// Secret Service, scripts/with-keyring), a second core paired with it by its
// own commands through a byte relay as the till, and a fake ESC/POS printer
// on loopback as the kitchen printer of each. The relay passes the till's
// order change or fire to the hub and swallows the hub's answer (the till's
// connection ends after the hub answered), once or on both attempts; or it
// falls silent (every byte held, connections open) and speaks again.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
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
#include "tavelo_testing/sample_bootstrap.hpp"
#include "tavelo_testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
namespace json = pos_core::json;
using namespace std::chrono_literals;
using hub_e2e::Answer;
using hub_e2e::answer_of;
using hub_e2e::count_of;
using hub_e2e::text_at;
using hub_e2e::unused_loopback_port;
using hub_e2e::within;
using tavelo_testing::FakeErpServer;
using tavelo_testing::HeadlessCore;

// Several orders may share a table, each with a letter of its own.
constexpr const char* kRestaurant = R"({"enabled":1,"multi_order_tables":true})";
const tavelo_testing::TestCashier kTillUser{"omar", "Omar", "1357", {"Restaurant Manager"}};
// The relay picks a connection once the till sent this much on it, and ends
// it once the hub sent this much more: the order changes and fires below are
// larger (long line ids and notes), the till's long polls and other calls
// far smaller.
constexpr const char* kTable = R"({"name":"T1","seats":4,"active":1,"modified":"2026-12-01 08:00:00"})";
constexpr const char* kGrill =
    R"({"name":"Grill","sort_order":1,"print_kot":1,"printer_name":"Kitchen printer","modified":"2026-12-01 08:00:00"})";
// A station of the sample outlet, printing on the same printer.
constexpr const char* kHotKitchen =
    R"({"name":"Hot Kitchen","sort_order":2,"print_kot":1,"printer_name":"Kitchen printer",)"
    R"("modified":"2026-12-01 08:00:00"})";
constexpr std::size_t kLarge = 2500;
constexpr int kLines = 24;

// A line id as long as ids may be, so that the tickets' line lists are large.
std::string line_id(std::string_view order, int n) {
  return fmt::format("{}-{:02}-{}", order, n, std::string(120, 'k'));
}

std::string line_json(std::string_view order, int n, std::string_view station = "Grill") {
  return fmt::format(R"({{"line_id":"{}","item_code":"BURGER","qty":"1","rate":"5","station":"{}","notes":"{}"}})",
                     line_id(order, n), station, std::string(300, 'n'));
}

// An order of `kLines` lines for `station`, at table T1 or to take away.
std::string order_args(std::string_view id, bool at_table, std::string_view station = "Grill") {
  std::string items;
  for (int i = 0; i < kLines; ++i) items += (i ? "," : "") + line_json(id, i, station);
  return fmt::format(R"({{"payload":{{"local_id":"{}",{}"items":[{}]}}}})", id,
                     at_table ? R"("order_type":"dine_in","table":"T1",)" : R"("order_type":"takeaway",)", items);
}

// The lines of `log` that hold both texts.
std::size_t lines_with(const std::string& log, std::string_view a, std::string_view b) {
  std::size_t n = 0;
  for (std::size_t at = 0; at < log.size();) {
    std::size_t end = log.find('\n', at);
    if (end == std::string::npos) end = log.size();
    const std::string_view line(log.data() + at, end - at);
    if (line.find(a) != std::string_view::npos && line.find(b) != std::string_view::npos) ++n;
    at = end + 1;
  }
  return n;
}

// The hub (the outlet's till made the hub, signed in by the manager sara)
// and a till program paired with it through the relay, confirmed and signed
// in by omar; each prints Grill tickets on a fake printer of its own.
class HubLostAnswerE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "run under scripts/with-keyring";
    erp_.set_records("cashier", {hub_e2e::site_cashier(kTillUser)});
    // The outlet's table and Grill station on the site, which the hub pulls
    // and relays to its tills.
    erp_.set_records("restaurant_table", {*json::parse(kTable)});
    erp_.set_records("kitchen_station", {*json::parse(kGrill), *json::parse(kHotKitchen)});
    serve_devices();
    data_ = home_ / "data" / "com.tavelo.restaurant";
    restaurant_testing::seed_till_folder(data_, erp_server_.url(), {"sara", "Sara", "2468", {"Restaurant Manager"}});
    {
      auto conn = hub_e2e::database_of(data_);
      const auto now = pos_core::clock::SystemClock().now();
      tavelo_testing::add_cashier(conn, kTillUser);
      restaurant_testing::edit_bootstrap(conn, now, {{"restaurant", kRestaurant}});
      ASSERT_TRUE(conn.exec(restaurant_testing::catalogue_item_sql("BURGER", "500")));
      restaurant_testing::add_master(conn, "restaurant_table", kTable, now);
      restaurant_testing::add_master(conn, "kitchen_station", kGrill, now);
      restaurant_testing::add_master(conn, "kitchen_station", kHotKitchen, now);
    }
    pos_core::device::credentials::KeyringStore keychain("com.tavelo.restaurant");
    ASSERT_TRUE(keychain.set(erp_server_.url(), "erp-key:erp-secret"));
    ca_ = work_ / "erp-ca.pem";
    std::ofstream(ca_) << erp_server_.cert().cert_pem;
    start_hub();
    ASSERT_FALSE(HasFatalFailure());
    enable();
    ASSERT_FALSE(HasFatalFailure());
    const Answer printers = command("save_printer_settings", hub_e2e::kitchen_printer_json(hub_paper_->port()));
    ASSERT_TRUE(printers.ok) << printers.message;
    relay_.emplace("127.0.0.1", port_);
    pair_till();
    ASSERT_FALSE(HasFatalFailure());
    const Answer own = till_command("save_printer_settings", hub_e2e::kitchen_printer_json(till_paper_->port()));
    ASSERT_TRUE(own.ok) << own.message;
  }
  void TearDown() override {
    if (till_) till_->stop();
    if (hub_) hub_->stop();
  }

  void serve_devices() { hub_e2e::serve_device_calls(erp_server_, registered_, "P", kRestaurant); }

  // No system bus: neither program announces itself or looks for the hub
  // by mDNS; the till reaches the hub at the address it was paired with.
  std::string no_system_bus() const { return "unix:path=" + (work_ / "no-system-bus").string(); }

  void start_hub() {
    tavelo_testing::CoreOptions o;
    o.home = home_.path();
    o.env = {{"TAVELO_HUB_LISTEN", "127.0.0.1"},
             {"TAVELO_LOG", "debug"},
             {"TAVELO_EXTRA_CA_FILE", ca_.string()},
             {"DBUS_SESSION_BUS_ADDRESS", std::getenv("DBUS_SESSION_BUS_ADDRESS")},
             {"DBUS_SYSTEM_BUS_ADDRESS", no_system_bus()}};
    auto c = HeadlessCore::launch(TAVELO_HEADLESS_CORE, o);
    ASSERT_TRUE(c) << c.error();
    hub_.emplace(std::move(*c));
    const Answer in = command("unlock", R"({"user":"sara","pin":"2468"})");
    ASSERT_TRUE(in.ok) << in.message;
  }

  Answer command(std::string_view name, std::string_view args = "{}") { return answer_of(hub_->call(name, args)); }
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
    fingerprint_ = hub_text("SELECT fingerprint FROM hub_config");
    ASSERT_FALSE(fingerprint_.empty());
  }

  std::string code() {
    const Answer c = command("device_pairing_code");
    EXPECT_TRUE(c.ok) << c.message;
    return text_at(c.value, "code");
  }

  // The till program set up on its own with omar as its manager, reset by
  // him and paired with the hub at the relay's address, confirmed as a till
  // by the hub's manager and signed in by omar once the hub relayed him.
  void pair_till() {
    restaurant_testing::seed_till_folder(till_data(), "https://127.0.0.1:1", kTillUser);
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
    const std::string via = "127.0.0.1:" + std::to_string(relay_->port());
    json::Value a = json::Value::object();
    a.push_member("address", via);
    a.push_member("code", code());
    a.push_member("fingerprint", fingerprint_.substr(0, 16));
    a.push_member("deviceName", "Bar till");
    const Answer paired = till_command("pair_with_hub", json::to_string(a));
    ASSERT_TRUE(paired.ok) << paired.message << "\n" << till_->stderr_text();
    pos_core::device::credentials::KeyringStore keychain("com.tavelo.restaurant");
    const auto stored = keychain.get("https://" + via);
    ASSERT_TRUE(stored && *stored);
    const std::string terminal = (**stored).substr(0, (**stored).find(':'));
    const Answer confirmed =
        command("confirm_device", R"({"terminalId":")" + terminal + R"(","deviceType":"restaurant_pos"})");
    ASSERT_TRUE(confirmed.ok) << confirmed.message;
    Answer in;
    EXPECT_TRUE(within(40s, [&] {
      in = till_command("unlock", R"({"user":"omar","pin":"1357"})");
      if (in.ok) return true;
      (void)till_command("sync_now");
      std::this_thread::sleep_for(200ms);
      return false;
    }));
    ASSERT_TRUE(in.ok) << in.message << "\n" << till_->stderr_text();
    // The hub relayed the outlet's table and its stations' printer.
    EXPECT_TRUE(within(40s, [&] {
      if (till_count("SELECT COUNT(*) FROM rest_master WHERE (entity = 'restaurant_table' AND name = 'T1') OR "
                     "(entity = 'kitchen_station' AND instr(record_json, 'Kitchen printer') > 0)") == 3)
        return true;
      (void)till_command("sync_now");
      std::this_thread::sleep_for(200ms);
      return false;
    })) << diagnostics();
  }

  // Waits (bounded, asking the till to sync) until nothing of the till's
  // waits to be sent, so that no push of its own meets a relay told to
  // swallow.
  bool till_settled() {
    return within(60s, [&] {
      if (till_count("SELECT COUNT(*) FROM sync_outbox WHERE state <> 'done'") == 0) return true;
      (void)till_command("sync_now");
      std::this_thread::sleep_for(200ms);
      return false;
    });
  }

  fs::path till_data() const { return till_home_ / "data" / "com.tavelo.restaurant"; }
  std::int64_t hub_count(std::string_view sql) const { return hub_e2e::count_in(data_, sql); }
  std::string hub_text(std::string_view sql) const { return hub_e2e::text_in(data_, sql); }
  std::int64_t till_count(std::string_view sql) const { return hub_e2e::count_in(till_data(), sql); }
  std::string till_text(std::string_view sql) const { return hub_e2e::text_in(till_data(), sql); }

  // The number of lines of `order` in a program's copy.
  static std::string lines_sql(std::string_view order) {
    return fmt::format("SELECT json_array_length(state_json, '$.lines') FROM rest_order WHERE local_id = '{}'", order);
  }
  static std::string events_sql(std::string_view order) {
    return fmt::format("SELECT COUNT(*) FROM sync_outbox WHERE aggregate_local_id = '{}'", order);
  }

  std::vector<std::vector<std::uint8_t>> jobs(const tavelo_testing::FakePrinter& printer) const {
    std::vector<std::vector<std::uint8_t>> out;
    for (const auto& c : printer.connections()) out.push_back(c.bytes);
    return out;
  }

  std::string till_log() const { return hub_e2e::program_log(till_home_.path()); }
  // The till's log once it holds `text` at least `times` times (a bounded
  // wait: the log is written behind the program's work, in order).
  std::string till_log_with(std::string_view text, std::size_t times) const {
    std::string log;
    (void)within(10s, [&] {
      log = till_log();
      return count_of(log, text) >= times;
    });
    return log;
  }

  // How many of the till's changes the hub took as new (`repeated` false)
  // and as repeats, once it logged `seen` of them (bounded wait).
  std::pair<std::size_t, std::size_t> hub_changes(std::size_t seen) const {
    std::string log;
    (void)within(10s, [&] {
      log = hub_e2e::program_log(home_.path());
      return count_of(log, kHubChange) >= seen;
    });
    return {lines_with(log, kHubChange, "repeated=false"), lines_with(log, kHubChange, "repeated=true")};
  }
  static constexpr std::string_view kHubChange = "till order change on the hub";
  static constexpr std::string_view kFiredHere = "outlet hub down: firing on this till";

  std::string diagnostics() const {
    return "\n--- till ---\n" + till_->stderr_text() + till_log() + "\n--- hub ---\n" + hub_->stderr_text() +
           hub_e2e::program_log(home_.path());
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
  std::unique_ptr<tavelo_testing::FakePrinter> hub_paper_ = tavelo_testing::FakePrinter::start();
  std::unique_ptr<tavelo_testing::FakePrinter> till_paper_ = tavelo_testing::FakePrinter::start();
  std::optional<HeadlessCore> hub_;
  std::optional<tavelo_testing::ByteRelay> relay_;
  std::optional<HeadlessCore> till_;
};

const json::Value* member(const json::Value& v, std::string_view key) { return v.is_object() ? v.find(key) : nullptr; }

// An order change whose first answer the relay swallows: the till's second
// attempt (the same event) is answered as a repeat, so the change is applied
// once at the hub and on the till. Both answers swallowed: the till works on
// its own under the event it offered, letter kept; pushed once the link is
// healthy, the hub takes it as the change it already has, and the site gets
// it once.
TEST_F(HubLostAnswerE2E, AChangeWhoseAnswersAreLostIsAppliedOnceAtTheHub) {
  const Answer created = till_command("order_create", order_args("LA-1", false));
  ASSERT_TRUE(created.ok) << created.message << diagnostics();
  ASSERT_EQ(hub_text(lines_sql("LA-1")), std::to_string(kLines));
  ASSERT_TRUE(till_settled()) << diagnostics();
  const std::int64_t hub_events = hub_count(events_sql("LA-1"));

  relay_->swallow_answers(1, kLarge);
  std::string ops;
  for (int i = 0; i < 8; ++i)
    ops += fmt::format(R"({}{{"op":"add","line":{}}})", i ? "," : "", line_json("LA-1", kLines + i));
  const Answer added =
      till_command("order_update", fmt::format(R"({{"payload":{{"local_id":"LA-1","ops":[{}]}}}})", ops));
  ASSERT_TRUE(added.ok) << added.message << diagnostics();
  EXPECT_EQ(relay_->swallowed(), 1u);
  EXPECT_EQ(hub_text(lines_sql("LA-1")), std::to_string(kLines + 8)) << diagnostics();
  // The create and the update's first attempt were new to the hub; the
  // update's second attempt was a repeat.
  EXPECT_EQ(hub_changes(3), std::make_pair(std::size_t{2}, std::size_t{1})) << hub_e2e::program_log(home_.path());
  EXPECT_EQ(till_text(lines_sql("LA-1")), std::to_string(kLines + 8));
  EXPECT_EQ(hub_count(events_sql("LA-1")), hub_events + 1);
  const std::string update =
      till_text("SELECT event_id FROM sync_outbox WHERE aggregate_local_id = 'LA-1' AND operation = 'update'");
  ASSERT_FALSE(update.empty());
  EXPECT_EQ(till_text("SELECT state FROM sync_outbox WHERE event_id = '" + update + "'"), "done");
  EXPECT_EQ(hub_count("SELECT COUNT(*) FROM sync_outbox WHERE event_id = '" + update + "'"), 1);
  {
    const std::string log = till_log_with("outlet hub not reached (", 1);
    EXPECT_EQ(count_of(log, "outlet hub not reached ("), 1u) << log;
    EXPECT_EQ(count_of(log, "outlet hub down: working on this till"), 0u);
  }
  // A change is no fire: nothing reached the kitchen.
  EXPECT_TRUE(hub_paper_->connections().empty());
  EXPECT_TRUE(till_paper_->connections().empty());

  // Both answers lost, a new order at a table.
  relay_->swallow_answers(2, kLarge);
  const Answer cut = till_command("order_create", order_args("LC-1", true));
  ASSERT_TRUE(cut.ok) << cut.message << diagnostics();
  EXPECT_EQ(relay_->swallowed(), 3u);
  {
    // The line of the kept letter comes last.
    const std::string log = till_log_with("its letter is kept", 1);
    EXPECT_EQ(count_of(log, "outlet hub not reached ("), 3u) << log;
    EXPECT_EQ(count_of(log, "outlet hub down: working on this till"), 1u) << log;
    // This till's own block would give another letter: the offered one is kept.
    EXPECT_EQ(count_of(log, "its letter is kept"), 1u) << log;
  }
  // The hub applied the first attempt. The till, following the hub's feed,
  // may have kept the hub's copy (with that event) before it gave up on the
  // answers: applying the offered event here then finds it applied and
  // queues nothing. Otherwise it queued the offered event, the one the hub has.
  EXPECT_EQ(hub_count(events_sql("LC-1")), 1);
  const std::string offered = hub_text("SELECT event_id FROM sync_outbox WHERE aggregate_local_id = 'LC-1'");
  ASSERT_FALSE(offered.empty());
  const std::string queued =
      till_text("SELECT event_id FROM sync_outbox WHERE aggregate_local_id = 'LC-1' AND operation = 'create'");
  if (!queued.empty()) {
    EXPECT_EQ(queued, offered);
    EXPECT_EQ(till_count(events_sql("LC-1")), 1);
  } else {
    EXPECT_EQ(till_count(events_sql("LC-1")), 0) << "the hub's copy, nothing queued here";
    EXPECT_EQ(till_text(lines_sql("LC-1")), hub_text(lines_sql("LC-1")));
  }
  // Both attempts reached it: the first new, the second a repeat.
  EXPECT_EQ(hub_changes(5), std::make_pair(std::size_t{3}, std::size_t{2})) << hub_e2e::program_log(home_.path());
  const std::string letter =
      "SELECT typeof(json_extract(state_json, '$.table_seq')) || ':' || COALESCE(json_extract(state_json, "
      "'$.table_seq'), '') FROM rest_order WHERE local_id = 'LC-1'";
  EXPECT_EQ(hub_text(letter), "integer:1");
  EXPECT_EQ(till_text(letter), hub_text(letter));

  // The link is healthy again: the till's push is a repeat at the hub.
  ASSERT_TRUE(till_settled()) << diagnostics();
  EXPECT_EQ(hub_count(events_sql("LC-1")), 1);
  EXPECT_EQ(hub_text(lines_sql("LC-1")), std::to_string(kLines));
  EXPECT_EQ(till_text(letter), hub_text(letter));
  auto at_site = [&] {
    return std::ranges::count_if(erp_.accepted(), [&](const auto& e) { return e.event_id == offered; });
  };
  EXPECT_TRUE(within(60s, [&] {
    if (at_site() > 0) return true;
    (void)command("sync_now");
    std::this_thread::sleep_for(200ms);
    return false;
  })) << diagnostics();
  EXPECT_EQ(at_site(), 1);
}

// A fire whose first answer the relay swallows: the second attempt is
// answered "alreadyPrinted" and the kitchen got the one ticket the hub
// printed. Both answers swallowed: the till fires on its own, and its slips
// say REPRINT, since the hub printed the ticket already (or it has already
// kept the hub's fired copy from the feed and prints nothing); the push that
// follows prints nothing more.
TEST_F(HubLostAnswerE2E, AFireWhoseAnswersAreLostPrintsOneOrdinaryTicket) {
  ASSERT_TRUE(till_command("order_create", order_args("LF-1", false)).ok) << diagnostics();
  ASSERT_TRUE(till_settled()) << diagnostics();
  relay_->swallow_answers(1, kLarge);
  const Answer fired = till_command("order_fire", R"({"payload":{"local_id":"LF-1"}})");
  ASSERT_TRUE(fired.ok) << fired.message << diagnostics();
  EXPECT_EQ(relay_->swallowed(), 1u);
  const json::Value* already = member(fired.value, "alreadyPrinted");
  ASSERT_TRUE(already && already->is_bool()) << json::to_string(fired.value);
  EXPECT_TRUE(already->as_bool());
  // The create and the fire's first attempt new, the second a repeat.
  EXPECT_EQ(hub_changes(3), std::make_pair(std::size_t{2}, std::size_t{1})) << hub_e2e::program_log(home_.path());
  ASSERT_TRUE(hub_paper_->wait_closed(1, 20s)) << diagnostics();
  ASSERT_EQ(jobs(*hub_paper_).size(), 1u);
  EXPECT_FALSE(hub_e2e::job_says(jobs(*hub_paper_).front(), "REPRINT"));
  EXPECT_TRUE(till_paper_->connections().empty());
  EXPECT_EQ(count_of(till_log_with("outlet hub not reached (", 1), "outlet hub not reached ("), 1u);

  ASSERT_TRUE(till_command("order_create", order_args("LG-1", false)).ok) << diagnostics();
  ASSERT_TRUE(till_settled()) << diagnostics();
  relay_->swallow_answers(2, kLarge);
  const Answer here = till_command("order_fire", R"({"payload":{"local_id":"LG-1"}})");
  ASSERT_TRUE(here.ok) << here.message << diagnostics();
  EXPECT_EQ(relay_->swallowed(), 3u);
  EXPECT_EQ(hub_changes(6), std::make_pair(std::size_t{4}, std::size_t{2})) << hub_e2e::program_log(home_.path());
  ASSERT_TRUE(hub_paper_->wait_closed(2, 20s)) << diagnostics();
  // The till fires on its own unless, following the hub's feed, it kept the
  // hub's fired copy before it gave up on the answers: then the ticket is
  // fired already and the till prints nothing. Either way the kitchen has
  // one ordinary ticket, the hub's, and the till only reprints it.
  const std::string fire =
      till_text("SELECT event_id FROM sync_outbox WHERE aggregate_local_id = 'LG-1' AND operation = 'fire'");
  const bool fired_here = !fire.empty();
  // The till prints before it answers: its printer was reached or not by now.
  if (!till_paper_->connections().empty()) {
    ASSERT_TRUE(till_paper_->wait_closed(1, 20s)) << diagnostics();
  }
  const auto hub_jobs = jobs(*hub_paper_);
  const auto till_jobs = jobs(*till_paper_);
  ASSERT_EQ(hub_jobs.size(), 2u);
  for (const auto& job : hub_jobs) EXPECT_FALSE(hub_e2e::job_says(job, "REPRINT"));
  for (const auto& job : till_jobs) EXPECT_TRUE(hub_e2e::job_says(job, "REPRINT"));
  // The hub's ticket and the till's slips are of the one ticket: the one
  // fired here, else the one the till's copy of the order names.
  const json::Value* kots = member(here.value, "kots");
  const json::Value* order = member(here.value, "order");
  const json::Value* known = order ? member(*order, "kots") : nullptr;
  ASSERT_TRUE(kots && kots->is_array() && kots->as_array().size() <= 1) << json::to_string(here.value);
  ASSERT_TRUE(!kots->as_array().empty() || (known && known->is_array() && known->as_array().size() == 1))
      << json::to_string(here.value);
  const json::Value& ticket = kots->as_array().empty() ? known->as_array().front() : kots->as_array().front();
  const std::string number = text_at(ticket, "printed_no");
  ASSERT_FALSE(number.empty());
  EXPECT_TRUE(hub_e2e::job_says(hub_jobs.back(), number)) << number;
  for (const auto& job : till_jobs) EXPECT_TRUE(hub_e2e::job_says(job, number)) << number;
  if (fired_here) {
    EXPECT_EQ(hub_count("SELECT COUNT(*) FROM sync_outbox WHERE event_id = '" + fire + "'"), 1);
  } else {
    EXPECT_TRUE(till_jobs.empty());
  }
  EXPECT_EQ(hub_count("SELECT COUNT(*) FROM sync_outbox WHERE aggregate_local_id = 'LG-1' AND operation = 'fire'"), 1);

  ASSERT_TRUE(till_settled()) << diagnostics();
  if (fired_here) {
    EXPECT_EQ(hub_count("SELECT COUNT(*) FROM sync_outbox WHERE event_id = '" + fire + "'"), 1);
  }
  EXPECT_EQ(hub_count("SELECT COUNT(*) FROM sync_outbox WHERE aggregate_local_id = 'LG-1' AND operation = 'fire'"), 1);
  EXPECT_EQ(jobs(*hub_paper_).size(), 2u);
  EXPECT_EQ(jobs(*till_paper_).size(), till_jobs.size());
}

// Whether the till's status (what its screens and banner read) says the
// hub is reachable.
bool hub_reachable(const Answer& status) {
  const json::Value* r = member(status.value, "hubReachable");
  return status.ok && r && r->is_bool() && r->as_bool();
}

// The link falls silent. The first fire waits once, within the LAN limit of
// the call it makes (a read of the order, 8 s), and fires on the till; from
// then on the till knows the hub is down: the next fires and changes ask it
// nothing and take no time, its status says so from the first give-up, and
// another device's order is still refused. The link speaking again is
// noticed without a command, and what waited reaches the hub, which prints
// nothing more.
TEST_F(HubLostAnswerE2E, ASilentLinkIsWaitedForOnceThenTheTillWorksAloneUntilItSpeaksAgain) {
  for (const char* id : {"LS-1", "LS-2", "LS-3"})
    ASSERT_TRUE(till_command("order_create", order_args(id, false, "Hot Kitchen")).ok) << diagnostics();
  ASSERT_TRUE(till_settled()) << diagnostics();
  ASSERT_TRUE(hub_reachable(till_command("hub_status")));
  using Clock = std::chrono::steady_clock;
  auto timed = [&](std::string_view name, std::string args) {
    const auto start = Clock::now();
    const Answer a = till_command(name, args);
    EXPECT_TRUE(a.ok) << name << ": " << a.message << diagnostics();
    return Clock::now() - start;
  };
  auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
  const std::size_t tries = count_of(till_log(), "outlet hub not reached (");

  relay_->stall(true);
  const auto first = timed("order_fire", R"({"payload":{"local_id":"LS-1"}})");
  EXPECT_LT(first, 16s) << "twice the 8 s limit of a call: the till waited for the hub more than once";
  EXPECT_FALSE(hub_reachable(till_command("hub_status"))) << "the till says it works alone from the first give-up";
  ASSERT_TRUE(till_paper_->wait_closed(1, 20s)) << diagnostics();
  const auto fire = timed("order_fire", R"({"payload":{"local_id":"LS-2"}})");
  const auto change = timed("order_update", fmt::format(R"({{"payload":{{"local_id":"LS-3","ops":[{{"op":"add","line":{}}}]}}}})",
                                                        line_json("LS-3", kLines, "Hot Kitchen")));
  const auto again = timed("order_fire", R"({"payload":{"local_id":"LS-3"}})");
  std::printf("With the link silent: the first fire %.2f s, then a fire %.3f s, a change %.3f s, a fire %.3f s\n",
              seconds(first), seconds(fire), seconds(change), seconds(again));
  // None of them waited for any limit of the link (3 s to connect, 8 s for
  // a call): they did not ask the hub.
  for (const auto& d : {fire, change, again}) EXPECT_LT(d, 3s);
  ASSERT_TRUE(till_paper_->wait_closed(3, 20s)) << diagnostics();
  for (const auto& job : jobs(*till_paper_)) EXPECT_FALSE(hub_e2e::job_says(job, "REPRINT"));
  {
    // The first fire found the hub down and fired here; the others did not
    // ask it at all.
    const std::string log = till_log_with("outlet hub silent: ", 3);
    EXPECT_LE(count_of(log, "outlet hub not reached ("), tries + 1) << log;
    EXPECT_EQ(count_of(log, kFiredHere), 1u) << log;
    EXPECT_GE(count_of(log, "outlet hub silent: "), 3u) << log;
  }
  EXPECT_FALSE(hub_reachable(till_command("hub_status")));
  EXPECT_TRUE(hub_paper_->connections().empty());

  // The link speaks again: noticed by the till on its own, and what waited
  // goes to the hub.
  relay_->stall(false);
  Answer status;
  EXPECT_TRUE(within(60s, [&] {
    status = till_command("hub_status");
    if (hub_reachable(status)) return true;
    std::this_thread::sleep_for(100ms);
    return false;
  })) << json::to_string(status.value) << diagnostics();
  EXPECT_TRUE(within(60s, [&] {
    if (till_count("SELECT COUNT(*) FROM sync_outbox WHERE state <> 'done'") == 0) return true;
    std::this_thread::sleep_for(100ms);
    return false;
  })) << diagnostics();
  EXPECT_EQ(hub_count("SELECT COUNT(*) FROM sync_outbox WHERE operation = 'fire' AND aggregate_local_id IN "
                      "('LS-1', 'LS-2', 'LS-3')"),
            3);
  EXPECT_EQ(hub_text(lines_sql("LS-3")), std::to_string(kLines + 1));
  EXPECT_EQ(hub_count("SELECT COUNT(*) FROM rest_order, json_each(state_json, '$.lines') WHERE local_id IN "
                      "('LS-1', 'LS-2', 'LS-3') AND json_extract(value, '$.status') = 'sent'"),
            3 * kLines + 1);
  EXPECT_TRUE(hub_paper_->connections().empty()) << "the hub prints nothing the till printed";
}

}  // namespace
