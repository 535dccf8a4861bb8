// The figures a paired till cannot see for itself, over the outlet hub with
// every party a process of its own: the in-memory ERP on loopback HTTPS
// (its pushes answered "retry later", so that everything sold stays unsynced
// at the hub); the outlet's till made the hub; tills A and B, each the real
// headless core paired through a byte relay of its own.
//
// - House Account: A puts a bill on Amal's account; B then asks Amal's
//   standing and keeps what the hub says the other tills sold on it, so
//   that B sells on the account what is left of the limit without an
//   approval and is refused more.
// - Stock: the hub's own settlement takes its items off the stock it relays,
//   and A gets the new figure with its next pull.
// - Returns: A cancels a House Account bill of its own while its link to
//   the hub is down, and B cancels the same bill through the hub; the hub
//   takes B's return and refuses A's once A's link is back, so the bill is
//   returned once, and A says it was cancelled on another till.
// - A bill billed again: A cancels a House Account bill of an order it had
//   closed and takes it again in cash, the site refusing a closed order's
//   changes; the order's reopening stays between A and the hub, and the
//   site gets the sale, its return and the new sale in order.
// - Outlet editing (the site taking pushes): a table A's manager adds goes
//   through the hub to the site, and comes back through the hub to B, once.
// - A part paid on one till: an order split by item with its first bill paid
//   by card on A reads on B and on the hub, asked as one bill as the order
//   screen asks it, as the whole order (its items, taxes and total over both
//   bills), what is paid and what is due; B pays what is due as the one bill
//   left, and the order is paid.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iostream>

#include "hub_e2e_support.hpp"
#include "pos_core/base/clock.hpp"
#include "pos_core/credentials/keyring_store.hpp"
#include "pos_core/json/value.hpp"
#include "restaurant_testing/hub_folder.hpp"
#include "restaurant_testing/outlet.hpp"
#include "tavelo_testing/byte_relay.hpp"
#include "tavelo_testing/cashiers.hpp"
#include "tavelo_testing/fake_erp.hpp"
#include "tavelo_testing/fake_erp_server.hpp"
#include "tavelo_testing/headless_core.hpp"
#include "tavelo_testing/sample_bootstrap.hpp"
#include "tavelo_testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
namespace json = pos_core::json;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using hub_e2e::Answer;
using hub_e2e::answer_of;
using hub_e2e::text_at;
using hub_e2e::within;
using tavelo_testing::FakeErp;
using tavelo_testing::FakeErpServer;
using tavelo_testing::HeadlessCore;

constexpr const char* kRestaurant = R"({"enabled":1})";
constexpr const char* kCredit = R"({"enabled":1})";
constexpr const char* kFeatures = R"({"restaurant_credit":1,"credit_settle_invoices":1})";
// A sale on account over the limit, and a return, need a manager's approval.
constexpr const char* kApprovals =
    R"({"approver_roles":["Restaurant Manager"],"required":["credit_over_limit","return"]})";
constexpr const char* kWarehouse = "Riyadh Stores - AF";
const tavelo_testing::TestCashier kManager{"sara", "Sara", "2468", {"Restaurant Manager"}};
const tavelo_testing::TestCashier kTillUser{"omar", "Omar", "1357", {"Restaurant Manager"}};
// The sample outlet's kitchen station and a customer with an Arabic name.
constexpr const char* kStation =
    R"({"name":"Hot Kitchen","sort_order":1,"print_kot":0,"modified":"2026-12-01 08:00:00"})";
constexpr const char* kAmal = "CUST-AMAL";

long long ms_since(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

struct Till {
  char name = 'A';
  tavelo_testing::TempDir home;
  std::optional<HeadlessCore> core;
  std::optional<tavelo_testing::ByteRelay> relay;
  fs::path data() const { return home / "data" / "com.tavelo.restaurant"; }
};

class HubBranchFigures : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "run under scripts/with-keyring";
    erp_.set_records("cashier", {hub_e2e::site_cashier(kTillUser)});
    erp_.set_records("kitchen_station", {*json::parse(kStation)});
    erp_.set_records("restaurant_floor", {*json::parse(R"({"name":"Roof","floor_name":"Roof terrace",)"
                                                       R"("floor_name_ar":"السطح","sort_order":1})")});
    erp_.set_records(
        "item", {*json::parse(R"({"item_code":"KARAK","item_name":"Karak tea","item_name_ar":"شاي كرك",)"
                              R"("item_group":"Drinks","stock_uom":"Nos","is_stock_item":1,"barcodes":[],)"
                              R"("uoms":[{"uom":"Nos","conversion_factor":"1"}],"modified":"2026-12-01 08:00:00"})")});
    erp_.set_records("item_price", {*json::parse(R"({"name":"PRICE-KARAK","item_code":"KARAK","uom":"Nos",)"
                                                 R"("price_list_rate":"20","currency":"SAR",)"
                                                 R"("modified":"2026-12-01 08:00:00"})")});
    erp_.set_records("stock", {*json::parse(fmt::format(R"({{"name":"STOCK-KARAK","item_code":"KARAK",)"
                                                        R"("warehouse":"{}","actual_qty":"50","reserved_qty":"0",)"
                                                        R"("modified":"2026-12-01 08:00:00"}})",
                                                        kWarehouse))});
    erp_.set_records("customer", {*json::parse(R"({"name":"CUST-AMAL","customer_name":"أمل الحربي","mobile_no":null,)"
                                               R"("disabled":false,"credit_enabled":true,"credit_limit":"100.00",)"
                                               R"("modified":"2026-12-01 08:00:00"})")});
    tavelo_testing::FakeCreditAccount amal;
    amal.credit_limit = "100.00";
    erp_.set_credit_account(kAmal, amal);
    serve_devices();
    data_ = home_ / "data" / "com.tavelo.restaurant";
    restaurant_testing::seed_till_folder(data_, erp_server_.url(), kManager);
    {
      auto conn = hub_e2e::database_of(data_);
      const auto now = pos_core::clock::SystemClock().now();
      tavelo_testing::add_cashier(conn, kTillUser);
      restaurant_testing::edit_bootstrap(conn, now,
                                         {{"restaurant", kRestaurant},
                                          {"credit", kCredit},
                                          {"features", kFeatures},
                                          {"approvals", kApprovals}});
      restaurant_testing::add_master(conn, "kitchen_station", kStation, now);
    }
    pos_core::device::credentials::KeyringStore keychain("com.tavelo.restaurant");
    ASSERT_TRUE(keychain.set(erp_server_.url(), "erp-key:erp-secret"));
    ca_ = work_ / "erp-ca.pem";
    std::ofstream(ca_) << erp_server_.cert().cert_pem;
    auto c = HeadlessCore::launch(TAVELO_HEADLESS_CORE, options(home_.path(), true));
    ASSERT_TRUE(c) << c.error();
    hub_.emplace(std::move(*c));
    ASSERT_TRUE(hub("unlock", R"({"user":"sara","pin":"2468"})").ok);
    enable();
    ASSERT_FALSE(HasFatalFailure());
    a_.name = 'A';
    b_.name = 'B';
    for (Till* t : {&a_, &b_}) {
      pair_till(*t);
      ASSERT_FALSE(HasFatalFailure()) << diagnostics();
    }
  }

  void TearDown() override {
    for (Till* t : {&a_, &b_})
      if (t->core) t->core->stop();
    if (hub_) hub_->stop();
  }

  // The site's device calls: each device its own short id, and the outlet's
  // bootstrap with restaurant mode and the House Account on.
  void serve_devices() {
    erp_server_.on(FakeErpServer::core("device.register_device"), [this](const tavelo_testing::FakeRequest& req) {
      const int n = ++registered_;
      json::Value a = json::Value::object();
      a.push_member("device_id", text_at(req.json(), "device_id"));
      a.push_member("device_short", fmt::format("T{:02}", n + 1));
      a.push_member("pos_profile", "Main POS");
      a.push_member("offline_prefix", fmt::format("T{:02}-", n + 1));
      return tavelo_testing::FakeReply::message(std::move(a));
    });
    erp_server_.on(FakeErpServer::core("device.get_bootstrap"), [](const tavelo_testing::FakeRequest& req) {
      json::Value b = *json::parse(tavelo_testing::small_bootstrap());
      if (json::Value* d = b.find("device"); d && d->is_object()) d->set("device_id", text_at(req.json(), "device_id"));
      b.set("restaurant", *json::parse(kRestaurant));
      b.set("credit", *json::parse(kCredit));
      b.set("features", *json::parse(kFeatures));
      b.set("approvals", *json::parse(kApprovals));
      return tavelo_testing::FakeReply::message(std::move(b));
    });
  }

  tavelo_testing::CoreOptions options(const fs::path& home, bool is_hub) const {
    tavelo_testing::CoreOptions o;
    o.home = home;
    o.env = {{"TAVELO_LOG", "debug"},
             {"DBUS_SESSION_BUS_ADDRESS", std::getenv("DBUS_SESSION_BUS_ADDRESS")},
             {"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (work_ / "no-system-bus").string()}};
    if (is_hub) {
      o.env.emplace_back("TAVELO_HUB_LISTEN", "127.0.0.1");
      o.env.emplace_back("TAVELO_EXTRA_CA_FILE", ca_.string());
    }
    return o;
  }

  Answer hub(std::string_view name, std::string_view args = "{}") { return answer_of(hub_->call(name, args)); }
  Answer till(Till& t, std::string_view name, std::string_view args = "{}") {
    return answer_of(t.core->call(name, args));
  }
  Answer on(Till* t, std::string_view name, std::string_view args) { return t ? till(*t, name, args) : hub(name, args); }

  void enable() {
    Answer done;
    for (int attempt = 0; attempt < 5 && !done.ok; ++attempt) {
      port_ = hub_e2e::unused_loopback_port();
      done = hub("hub_enable", R"({"port":)" + std::to_string(port_) + "}");
    }
    ASSERT_TRUE(done.ok) << done.message;
    fingerprint_ = hub_e2e::text_in(data_, "SELECT fingerprint FROM hub_config");
    ASSERT_FALSE(fingerprint_.empty());
    // The hub pulls the site (the stock among it) until it relays the item's stock.
    ASSERT_TRUE(within(60s, [&] {
      if (hub_e2e::count_in(data_, "SELECT COUNT(*) FROM hub_relay_log WHERE entity = 'stock'") > 0 &&
          hub_e2e::count_in(data_, "SELECT COUNT(*) FROM customer WHERE erp_name = 'CUST-AMAL'") == 1)
        return true;
      (void)hub("sync_now");
      std::this_thread::sleep_for(200ms);
      return false;
    })) << diagnostics();
  }

  // Reset to pair, paired through its relay, confirmed as a till, signed in
  // once the hub relayed omar, with the item, its stock and Amal pulled.
  void pair_till(Till& t) {
    t.relay.emplace("127.0.0.1", port_);
    restaurant_testing::seed_till_folder(t.data(), "https://127.0.0.1:1", kTillUser);
    auto launched = HeadlessCore::launch(TAVELO_HEADLESS_CORE, options(t.home.path(), false));
    ASSERT_TRUE(launched) << launched.error();
    t.core.emplace(std::move(*launched));
    ASSERT_TRUE(till(t, "unlock", R"({"user":"omar","pin":"1357"})").ok);
    ASSERT_TRUE(till(t, "reset_to_pair").ok);
    const std::string via = "127.0.0.1:" + std::to_string(t.relay->port());
    const Answer code = hub("device_pairing_code");
    ASSERT_TRUE(code.ok) << code.message;
    json::Value a = json::Value::object();
    a.push_member("address", via);
    a.push_member("code", text_at(code.value, "code"));
    a.push_member("fingerprint", fingerprint_.substr(0, 16));
    a.push_member("deviceName", std::string("Till ") + t.name);
    const Answer paired = till(t, "pair_with_hub", json::to_string(a));
    ASSERT_TRUE(paired.ok) << paired.message;
    pos_core::device::credentials::KeyringStore keychain("com.tavelo.restaurant");
    const auto stored = keychain.get("https://" + via);
    ASSERT_TRUE(stored && *stored);
    const std::string terminal = (**stored).substr(0, (**stored).find(':'));
    ASSERT_TRUE(hub("confirm_device", R"({"terminalId":")" + terminal + R"(","deviceType":"restaurant_pos"})").ok);
    Answer in;
    ASSERT_TRUE(within(60s, [&] {
      in = till(t, "unlock", R"({"user":"omar","pin":"1357"})");
      if (in.ok && hub_e2e::count_in(t.data(), "SELECT COUNT(*) FROM stock_snapshot WHERE item_code = 'KARAK'") == 1 &&
          hub_e2e::count_in(t.data(), "SELECT COUNT(*) FROM customer WHERE erp_name = 'CUST-AMAL'") == 1)
        return true;
      (void)till(t, "sync_now");
      std::this_thread::sleep_for(200ms);
      return false;
    })) << in.message;
  }

  // Waits (bounded, asking the till to sync) until nothing of the till's waits to be sent.
  bool pushed(Till& t) {
    return within(60s, [&] {
      if (hub_e2e::count_in(t.data(), "SELECT COUNT(*) FROM sync_outbox WHERE state NOT IN ('done', 'at_hub')") == 0)
        return true;
      (void)till(t, "sync_now");
      std::this_thread::sleep_for(200ms);
      return false;
    });
  }

  // An order of `qty` Karak teas, quoted; the answer of settling it all on
  // Amal's account (or in cash).
  Answer sell(Till* t, const std::string& id, int qty, bool on_account) {
    const Answer created = on(t, "order_create",
                              fmt::format(R"({{"payload":{{"local_id":"{}","order_type":"takeaway","items":[)"
                                          R"({{"line_id":"{}-1","item_code":"KARAK","qty":"{}","rate":"20",)"
                                          R"("station":"Hot Kitchen"}}]}}}})",
                                          id, id, qty));
    if (!created.ok) return created;
    const std::string request = fmt::format(R"({{"orderLocalId":"{}","split":{{"mode":"none"}}}})", id);
    const Answer quote = on(t, "quote_bill", R"({"request":)" + request + "}");
    if (!quote.ok) return quote;
    const std::string due = text_at(quote.value, "due");
    const std::string pay =
        on_account ? fmt::format(R"("payments":[],"credit":{{"customerKey":"{}","amount":"{}"}})", kAmal, due)
                   : fmt::format(R"("payments":[{{"modeOfPayment":"Mode 0","amount":"{0}"}}],"tendered":"{0}")", due);
    return on(t, "settle_bill",
              fmt::format(R"({{"input":{{"request":{},"partId":"all",{},"printReceipt":false}}}})", request, pay));
  }

  // Cancels a House Account bill on a till, with omar's approval of the
  // return once the till asks for it.
  Answer cancel(Till& t, const std::string& key, const std::string& ref) {
    const std::string input =
        fmt::format(R"({{"billKey":"{}","reason":"Wrong customer","clientRef":"{}")", key, ref);
    Answer first = till(t, "cancel_credit_bill", R"({"input":)" + input + "}}");
    const auto at = first.message.find('@');
    if (first.ok || at == std::string::npos) return first;
    json::Value asked = json::Value::object();
    asked.push_member("action", "return");
    asked.push_member("subject", first.message.substr(at + 1));
    asked.push_member("approver", "omar");
    asked.push_member("pin", "1357");
    const Answer approval = till(t, "approve_credit", json::to_string(asked));
    if (!approval.ok) return approval;
    return till(t, "cancel_credit_bill",
                R"({"input":)" + input + R"(,"approvals":[)" + json::to_string(approval.value) + "]}}");
  }

  std::string diagnostics() {
    std::string out;
    for (Till* t : {&a_, &b_})
      out += std::string("\n--- till ") + t->name + " ---\n" + (t->core ? t->core->stderr_text() : "");
    return out + "\n--- hub ---\n" + (hub_ ? hub_->stderr_text() : "");
  }

  FakeErpServer erp_server_;
  FakeErp erp_{erp_server_};
  std::atomic<int> registered_{0};
  tavelo_testing::TempDir home_, work_;
  fs::path data_, ca_;
  std::optional<HeadlessCore> hub_;
  std::uint16_t port_ = 0;
  std::string fingerprint_;
  Till a_, b_;
};

TEST_F(HubBranchFigures, AccountSalesOfOtherTillsCountAndTheHubsOwnSaleReachesTheTillsStock) {
  // From here on the site takes nothing: what the outlet sells stays unsynced.
  erp_.answer_pushes([](std::size_t, std::size_t, std::size_t) { return FakeErp::PushAnswer::RetryLater; });
  // A puts 40.00 (two teas) on Amal's account; the site does not take it.
  const Answer a_sale = sell(&a_, "A-1", 2, true);
  ASSERT_TRUE(a_sale.ok) << a_sale.message << diagnostics();
  ASSERT_TRUE(pushed(a_)) << diagnostics();
  ASSERT_GE(hub_e2e::count_in(data_, "SELECT COUNT(*) FROM branch_invoice WHERE sync_state NOT IN ('synced', 'refused') "
                                     "AND customer = 'CUST-AMAL'"),
            1);
  const std::string on_account = hub_e2e::text_in(
      a_.data(), "SELECT on_account_minor FROM sales_invoice WHERE is_return = 0 ORDER BY created_at DESC LIMIT 1");

  // B asks Amal's standing: the hub's figure of the other tills is kept.
  const auto asked = Clock::now();
  const Answer standing = till(b_, "credit_account", R"({"customerKey":"CUST-AMAL"})");
  ASSERT_TRUE(standing.ok) << standing.message << diagnostics();
  EXPECT_EQ(hub_e2e::text_in(b_.data(), "SELECT unsynced_minor FROM branch_credit WHERE customer_key = 'CUST-AMAL'"),
            on_account);
  std::cout << "branch credit: B's standing with A's " << on_account << " (minor units) in " << ms_since(asked)
            << " ms" << std::endl;

  // What is left of the limit B sells without an approval (20.00: 60.00 of
  // 100.00 in all); more than is left (60.00) needs one.
  const Answer within_limit = sell(&b_, "B-1", 1, true);
  EXPECT_TRUE(within_limit.ok) << within_limit.message;
  const Answer over = sell(&b_, "B-2", 3, true);
  EXPECT_FALSE(over.ok);
  EXPECT_NE(over.message.find("credit_over_limit"), std::string::npos) << over.message;
  ASSERT_TRUE(pushed(b_)) << diagnostics();
  // A asked too, before its own sale: the hub never counts a till's own documents to it.
  EXPECT_EQ(hub_e2e::text_in(a_.data(), "SELECT unsynced_minor FROM branch_credit WHERE customer_key = 'CUST-AMAL'"),
            "0");

  // The hub sells four teas itself: 50 less 2 + 1 + 4 unsynced is relayed,
  // and A pulls it.
  const Answer own = sell(nullptr, "H-1", 4, false);
  ASSERT_TRUE(own.ok) << own.message;
  const auto sold = Clock::now();
  std::string seen;
  ASSERT_TRUE(within(60s, [&] {
    (void)till(a_, "sync_now");
    seen = hub_e2e::text_in(a_.data(), "SELECT actual_qty FROM stock_snapshot WHERE item_code = 'KARAK'");
    if (seen == "43") return true;
    std::this_thread::sleep_for(200ms);
    return false;
  })) << "A's stock of Karak tea: " << seen << diagnostics();
  std::cout << "branch stock: A pulled 43 (50 less 7 unsynced) " << ms_since(sold) << " ms after the hub's sale"
            << std::endl;
  EXPECT_EQ(hub_e2e::count_in(data_, "SELECT COUNT(*) FROM sales_invoice WHERE sync_state = 'synced'"), 0);
  EXPECT_EQ(hub_e2e::program_log(home_.path()).find("branch stock not updated"), std::string::npos);
}

TEST_F(HubBranchFigures, APartPaidOnOneTillReadsAsTheWholeOrderWithWhatIsDueOnEveryTill) {
  // A's order of three teas on two lines, split by item: two on Bill 1, one on Bill 2.
  const Answer created = till(a_, "order_create",
                              R"({"payload":{"local_id":"A-SPLIT","order_type":"takeaway","items":[)"
                              R"({"line_id":"A-SPLIT-1","item_code":"KARAK","qty":"2","rate":"20","station":"Hot Kitchen"},)"
                              R"({"line_id":"A-SPLIT-2","item_code":"KARAK","qty":"1","rate":"20","station":"Hot Kitchen"}]}})");
  ASSERT_TRUE(created.ok) << created.message << diagnostics();
  const std::string split =
      R"({"orderLocalId":"A-SPLIT","split":{"mode":"item","bills":2,"assign":{"A-SPLIT-1":0,"A-SPLIT-2":1}},"serviceCharge":true})";
  const Answer by_item = till(a_, "quote_bill", R"({"request":)" + split + "}");
  ASSERT_TRUE(by_item.ok) << by_item.message;
  const json::Value& parts = *by_item.value.find("parts");
  ASSERT_EQ(parts.as_array().size(), 2u);
  const std::string bill1 = text_at(*parts.as_array()[0].find("quote"), "payable");
  const std::string bill2 = text_at(*parts.as_array()[1].find("quote"), "payable");
  const std::string total = text_at(by_item.value, "total");
  ASSERT_TRUE(till(a_, "reserve_bill_part", R"({"request":)" + split + R"(,"partId":"bill-1"})").ok);
  const Answer paid = till(a_, "settle_bill",
                           R"({"input":{"request":)" + split + R"(,"partId":"bill-1","payments":[{"modeOfPayment":"Mode 1",)"
                           R"("amount":")" + bill1 + R"(","reference":"SLIP-7"}],"tendered":"0","printReceipt":false}})");
  ASSERT_TRUE(paid.ok) << paid.message << diagnostics();
  ASSERT_TRUE(pushed(a_)) << diagnostics();

  // Asked as one bill, as the order screen asks it, on B and on the hub.
  const std::string one = R"({"orderLocalId":"A-SPLIT","split":{"mode":"none"},"serviceCharge":true,"tips":{}})";
  for (Till* t : {&b_, static_cast<Till*>(nullptr)}) {
    SCOPED_TRACE(t ? "till B" : "the hub");
    Answer view;
    // B's copy of the order and its bill come from the hub.
    ASSERT_TRUE(within(60s, [&] {
      view = on(t, "quote_bill", R"({"request":)" + one + "}");
      return view.ok && view.value.find("locked")->as_bool();
    })) << view.message << diagnostics();
    const json::Value* whole = view.value.find("whole");
    ASSERT_NE(whole, nullptr) << "the bill view has no whole bill: " << json::to_string(view.value);
    EXPECT_EQ(text_at(*whole, "itemsTotal"), "60.00");
    EXPECT_EQ(text_at(*whole, "payable"), total);
    EXPECT_EQ(text_at(view.value, "total"), total);
    EXPECT_EQ(text_at(view.value, "paid"), bill1);
    EXPECT_EQ(text_at(view.value, "due"), bill2);
    EXPECT_EQ(text_at(*view.value.find("split"), "mode"), "item");
  }

  // B pays what is due: the one bill left, in the split the order was paid in.
  const Answer view = till(b_, "quote_bill", R"({"request":)" + one + "}");
  ASSERT_TRUE(view.ok) << view.message;
  const std::string kept = R"({"orderLocalId":"A-SPLIT","split":)" + json::to_string(*view.value.find("split")) +
                           R"(,"serviceCharge":true,"tips":{}})";
  const Answer held = till(b_, "reserve_bill_part", R"({"request":)" + kept + R"(,"partId":"bill-2"})");
  ASSERT_TRUE(held.ok) << held.message;
  const Answer rest = till(b_, "settle_bill",
                           R"({"input":{"request":)" + kept + R"(,"partId":"bill-2","payments":[{"modeOfPayment":"Mode 0",)"
                           R"("amount":")" + bill2 + R"("}],"tendered":")" + bill2 + R"(","printReceipt":false}})");
  ASSERT_TRUE(rest.ok) << rest.message << diagnostics();
  EXPECT_TRUE(rest.value.find("settled")->as_bool());
  ASSERT_TRUE(pushed(b_)) << diagnostics();
  EXPECT_TRUE(within(60s, [&] {
    return hub_e2e::text_in(data_, "SELECT status FROM rest_order WHERE local_id = 'A-SPLIT'") == "paid";
  })) << hub_e2e::text_in(data_, "SELECT status FROM rest_order WHERE local_id = 'A-SPLIT'");
}

TEST_F(HubBranchFigures, ABillCancelledOnTwoTillsAtOnceIsReturnedOnce) {
  // The site takes nothing: the bill and its returns stay at the hub.
  erp_.answer_pushes([](std::size_t, std::size_t, std::size_t) { return FakeErp::PushAnswer::RetryLater; });
  const Answer sold = sell(&a_, "A-1", 2, true);
  ASSERT_TRUE(sold.ok) << sold.message << diagnostics();
  ASSERT_TRUE(pushed(a_)) << diagnostics();
  const std::string sale = hub_e2e::text_in(a_.data(), "SELECT local_id FROM sales_invoice WHERE is_return = 0");
  ASSERT_FALSE(sale.empty());

  // A, its link down, cancels from its own copy of the bill.
  a_.relay->refuse(true);
  const Answer on_a = cancel(a_, "local:" + sale, "cancel-on-a");
  ASSERT_TRUE(on_a.ok) << on_a.message << diagnostics();

  // B finds the bill among Amal's (the hub adds those it holds) and cancels it through the hub.
  const Answer bills = till(b_, "credit_bills", R"({"customerKey":"CUST-AMAL"})");
  ASSERT_TRUE(bills.ok && bills.value.is_array()) << bills.message << diagnostics();
  std::string key;
  for (const auto& bill : bills.value.as_array())
    if (text_at(bill, "localId") == sale) key = text_at(bill, "key");
  ASSERT_FALSE(key.empty()) << json::to_string(bills.value);
  const Answer on_b = cancel(b_, key, "cancel-on-b");
  ASSERT_TRUE(on_b.ok) << on_b.message << diagnostics();
  ASSERT_TRUE(pushed(b_)) << diagnostics();

  // A's link back: its return reaches the hub, which refuses it.
  const auto back = Clock::now();
  a_.relay->refuse(false);
  std::string state;
  ASSERT_TRUE(within(90s, [&] {
    state = hub_e2e::text_in(a_.data(), "SELECT sync_state FROM sales_invoice WHERE is_return = 1");
    if (state == "refused") return true;
    (void)till(a_, "sync_now");
    std::this_thread::sleep_for(200ms);
    return false;
  })) << "A's return: " << state << diagnostics();
  std::cout << "returns over the hub: A's second return of the bill refused " << ms_since(back)
            << " ms after its link came back" << std::endl;
  const std::string why = hub_e2e::text_in(a_.data(), "SELECT sync_error FROM sales_invoice WHERE is_return = 1");
  EXPECT_NE(why.find("was already returned on another till: 0 left to return"), std::string::npos) << why;
  EXPECT_EQ(hub_e2e::count_in(data_, "SELECT COUNT(*) FROM branch_invoice WHERE is_return = 1 AND "
                                     "return_against_local_id = '" + sale + "'"),
            1);
  EXPECT_EQ(hub_e2e::count_in(data_, "SELECT COUNT(*) FROM sync_outbox WHERE origin_device_id IS NOT NULL AND "
                                     "instr(label, 'Return') > 0"),
            1);
  const Answer again = till(a_, "quote_credit_cancel", R"({"billKey":"local:)" + sale + R"("})");
  EXPECT_FALSE(again.ok);
  EXPECT_EQ(again.message, "Cancel refused at sync: this bill was already cancelled on another till");
}

// A House Account bill billed again on a paired till, with the site
// refusing a closed order's changes as the order engine's table does: A's
// reopening of the closed order reaches the hub (its copy open again) and
// stays there, and the site gets the first sale, its return and the new
// sale in that order, the order's close again, nothing refused and nothing
// left waiting at the hub.
TEST_F(HubBranchFigures, ABillBilledAgainOnAPairedTillReachesASiteThatRefusesAClosedOrdersChanges) {
  erp_.refuse_after_close(true);
  const Answer sold = sell(&a_, "A-1", 2, true);
  ASSERT_TRUE(sold.ok) << sold.message << diagnostics();
  const Answer closed = till(a_, "order_close", R"({"payload":{"local_id":"A-1"}})");
  ASSERT_TRUE(closed.ok) << closed.message << diagnostics();
  ASSERT_TRUE(pushed(a_)) << diagnostics();
  const std::string sale = hub_e2e::text_in(a_.data(), "SELECT local_id FROM sales_invoice WHERE is_return = 0");
  ASSERT_FALSE(sale.empty());
  const auto site_has = [&](std::string_view type, const std::string& local_id, std::string_view operation) {
    for (const auto& e : erp_.accepted())
      if (e.aggregate_type == type && e.local_id == local_id && e.operation == operation) return true;
    return false;
  };
  ASSERT_TRUE(within(60s, [&] { return site_has("Tavelo Order", "A-1", "close") && site_has("Sales Invoice", sale, "submit"); }))
      << diagnostics();

  const Answer cancelled = cancel(a_, "local:" + sale, "rebill-1");
  ASSERT_TRUE(cancelled.ok) << cancelled.message << diagnostics();
  EXPECT_EQ(hub_e2e::text_in(a_.data(), "SELECT status FROM rest_order WHERE local_id = 'A-1'"), "open");
  ASSERT_TRUE(pushed(a_)) << diagnostics();
  EXPECT_TRUE(within(60s, [&] {
    return hub_e2e::text_in(data_, "SELECT status FROM rest_order WHERE local_id = 'A-1'") == "open";
  })) << hub_e2e::text_in(data_, "SELECT status FROM rest_order WHERE local_id = 'A-1'") << diagnostics();

  // A takes the bill again in cash and closes the order.
  const std::string request = R"({"orderLocalId":"A-1","split":{"mode":"none"}})";
  const Answer quote = till(a_, "quote_bill", R"({"request":)" + request + "}");
  ASSERT_TRUE(quote.ok) << quote.message << diagnostics();
  const std::string due = text_at(quote.value, "due");
  const Answer paid = till(
      a_, "settle_bill",
      fmt::format(R"({{"input":{{"request":{},"partId":"all","payments":[{{"modeOfPayment":"Mode 0","amount":"{}"}}],)"
                  R"("tendered":"{}","printReceipt":false}}}})",
                  request, due, due));
  ASSERT_TRUE(paid.ok) << paid.message << diagnostics();
  const Answer again_closed = till(a_, "order_close", R"({"payload":{"local_id":"A-1"}})");
  ASSERT_TRUE(again_closed.ok) << again_closed.message << diagnostics();
  ASSERT_TRUE(pushed(a_)) << diagnostics();
  const std::string returned = hub_e2e::text_in(a_.data(), "SELECT local_id FROM sales_invoice WHERE is_return = 1");
  const std::string again =
      hub_e2e::text_in(a_.data(), "SELECT local_id FROM sales_invoice WHERE is_return = 0 AND local_id != '" + sale + "'");
  ASSERT_FALSE(returned.empty());
  ASSERT_FALSE(again.empty());

  // Everything the hub holds reaches the site, in order.
  std::int64_t waiting = -1;
  EXPECT_TRUE(within(90s, [&] {
    waiting = hub_e2e::count_in(data_, "SELECT COUNT(*) FROM sync_outbox WHERE state != 'done'");
    if (waiting == 0 && site_has("Sales Invoice", again, "submit")) return true;
    (void)hub("sync_now");
    std::this_thread::sleep_for(200ms);
    return false;
  })) << waiting << " events wait at the hub" << diagnostics();
  std::string refused;
  for (const auto& e : erp_.refused()) refused += e.aggregate_type + " " + e.operation + " " + e.local_id + "; ";
  EXPECT_EQ(refused, "");
  EXPECT_EQ(hub_e2e::count_in(data_, "SELECT COUNT(*) FROM sync_outbox WHERE last_error_code IS NOT NULL"), 0);
  std::vector<std::string> sales;
  std::string changes;
  for (const auto& e : erp_.accepted()) {
    if (e.aggregate_type == "Sales Invoice") sales.push_back(e.local_id);
    if (e.aggregate_type != "Tavelo Order" || e.local_id != "A-1") continue;
    changes += e.operation;
    if (const json::Value* ops = e.payload.find("ops"); ops && ops->is_array())
      for (const json::Value& op : ops->as_array()) changes += " " + text_at(op, "op");
    changes += "; ";
  }
  EXPECT_EQ(sales, (std::vector<std::string>{sale, returned, again}));
  EXPECT_EQ(changes.find("reopen"), std::string::npos) << changes;
  EXPECT_TRUE(changes.ends_with("close; ")) << changes;
  EXPECT_EQ(hub_e2e::count_in(data_, "SELECT COUNT(*) FROM sync_outbox WHERE aggregate_type = 'Tavelo Order' AND "
                                     "aggregate_local_id = 'A-1' AND operation = 'update' AND state = 'done' AND "
                                     "aggregate_erp_name IS NULL"),
            1);
  EXPECT_EQ(hub_e2e::text_in(data_, "SELECT status FROM rest_order WHERE local_id = 'A-1'"), "closed");
}

// The table is applied on the site once, comes back to the hub and to B as
// one record, and A's edit is one event at the hub.
TEST_F(HubBranchFigures, AnEditOnAPairedTillReachesTheHubAndTheOtherTillOnce) {
  const std::string label = "شرفة 1 Roof Terrace";
  ASSERT_TRUE(till(a_, "admin_unlock", R"({"user":"omar","pin":"1357"})").ok);
  const auto edited = Clock::now();
  const Answer saved = till(a_, "admin_save_table",
                            json::to_string(*json::parse(R"({"input":{"tableLabel":")" + label +
                                                         R"(","floor":"Roof","seats":4}})")));
  ASSERT_TRUE(saved.ok) << saved.message << diagnostics();
  const std::string name = text_at(saved.value, "name");
  ASSERT_FALSE(name.empty());
  const std::string with_label = "SELECT COUNT(*) FROM rest_master WHERE entity = 'restaurant_table' AND "
                                 "instr(record_json, '" + label + "') > 0";
  EXPECT_TRUE(within(90s, [&] {
    if (hub_e2e::count_in(b_.data(), with_label) == 1) return true;
    for (Till* t : {&a_, &b_}) (void)till(*t, "sync_now");
    (void)hub("sync_now");
    std::this_thread::sleep_for(200ms);
    return false;
  })) << diagnostics();
  std::cout << "outlet edit over the hub: A's table on B " << ms_since(edited) << " ms after A saved it" << std::endl;
  EXPECT_EQ(erp_.applied("Tavelo Table", name), 1u);
  EXPECT_EQ(hub_e2e::count_in(data_, with_label), 1);
  EXPECT_EQ(hub_e2e::count_in(a_.data(), with_label), 1);
  EXPECT_EQ(hub_e2e::count_in(data_, "SELECT COUNT(*) FROM branch_event WHERE aggregate_type = 'Tavelo Table'"), 1);
  // Later pulls bring nothing twice.
  for (Till* t : {&a_, &b_}) (void)till(*t, "sync_now");
  EXPECT_EQ(hub_e2e::count_in(b_.data(), with_label), 1);
  EXPECT_EQ(erp_.applied("Tavelo Table", name), 1u);
}

}  // namespace
