// A House Account bill cancelled to be billed again: the order it paid,
// closed or still holding its table, takes the bill again by any road, and
// the day's figures count the first sale, its return and the new sale once
// each.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <ostream>

#include "pos_core/base/money.hpp"
#include "pos_core/erp/http.hpp"
#include "pos_core/erp/pinning.hpp"
#include "pos_core/json/record.hpp"
#include "pos_core/repo/credit.hpp"
#include "pos_core/repo/customer.hpp"
#include "pos_core/sync/push.hpp"
#include "restaurant_core/orders/apply.hpp"
#include "restaurant_core/service/commands.hpp"
#include "restaurant_core/service/credit/facility.hpp"
#include "restaurant_core/service/credit_cancel/cancel.hpp"
#include "restaurant_core/service/restaurant.hpp"
#include "restaurant_core/service/setup.hpp"
#include "restaurant_testing/outlet.hpp"
#include "restaurant_testing/service.hpp"
#include "tavelo_testing/cashiers.hpp"
#include "tavelo_testing/fake_erp.hpp"
#include "tavelo_testing/fake_erp_server.hpp"
#include "tavelo_testing/parsed_json.hpp"
#include "tavelo_testing/test_cert.hpp"

namespace restaurant_core::service {
namespace {

namespace json = pos_core::json;
using pos_core::service::approvals::ApprovalAction;
using tavelo_testing::parsed;

constexpr std::string_view kWhole = R"({"mode":"none"})";
constexpr std::string_view kByItem = R"({"mode":"item","bills":2,"assign":{"L1":0,"L2":1}})";
// Amal's account as the server gave it a minute before the day's first
// bill: 50.00 owed.
constexpr std::int64_t kOwedBefore = 5000;

// A till with House Accounts on, the server asking a manager's approval of
// returns, a shift open; Sara (cashier) signed in, Omar (manager, PIN 1357)
// may approve. O-1 at T1: three burgers and a cola (16.50) sent to the
// Grill, its whole bill put on Amal's (CUST-A) account; or, `split`, the
// burgers (Bill 1, 15.00) on her account and the cola (Bill 2, 1.50) in cash.
class RebillTill {
 public:
  explicit RebillTill(bool split = false) {
    using restaurant_testing::catalogue_item_sql;
    s_.exec(catalogue_item_sql("BURGER", "500") + catalogue_item_sql("COLA", "150"));
    s_.exec(restaurant_testing::house_account_customer_sql());
    auto& app = s_.restaurant().app();
    auto ready = app.with_db([&](pos_core::db::Connection& c) -> pos_core::Result<void> {
      restaurant_testing::edit_bootstrap(c, s_.clock().now(),
                                         {{"features", R"({"restaurant_credit":true})"},
                                          {"credit", R"({"enabled":true})"},
                                          {"approvals", R"({"approver_roles":["Manager"],"required":["return"]})"}});
      tavelo_testing::add_cashier(c, {"sara", "Sara", "2468", {"Cashier"}});
      tavelo_testing::add_cashier(c, {"omar", "Omar Haddad", "1357", {"Manager", "Restaurant Manager"}});
      TRY(c.execute(
          "INSERT INTO customer_credit (customer_key, outstanding_minor, fetched_at, local_fetched_at) "
          "VALUES ('CUST-A', ?1, ?2, ?2)",
          kOwedBefore, pos_core::clock::iso(s_.clock().now() - std::chrono::minutes(1))));
      return {};
    });
    EXPECT_TRUE(ready) << ready.error().message;
    app.refresh_session();
    EXPECT_TRUE(app.unlock("sara", "2468"));
    s_.drain();
    auto shift = app.open_shift("0");
    EXPECT_TRUE(shift) << shift.error().message;
    auto made = order_create(r(), parsed(R"({"local_id":"O-1","order_type":"dine_in","table":"T1","covers":2,)"
                                         R"("items":[{"line_id":"L1","item_code":"BURGER","qty":"3","rate":"5.00",)"
                                         R"("station":"Grill"},{"line_id":"L2","item_code":"COLA","qty":"1",)"
                                         R"("rate":"1.50","station":"Grill"}]})"));
    EXPECT_TRUE(made) << made.error().message;
    auto fired = order_fire(r(), parsed(R"({"local_id":"O-1"})"));
    EXPECT_TRUE(fired) << fired.error().message;
    if (split) {
      settle(R"([])", R"(,"credit":{"customerKey":"CUST-A","amount":"15.00"})", kByItem, "bill-1");
      settle(R"([{"modeOfPayment":"Mode 0","amount":"1.50"}])", "", kByItem, "bill-2");
    } else {
      settle(R"([])", R"(,"credit":{"customerKey":"CUST-A","amount":"16.50"})");
    }
    sale_ = s_.text("SELECT local_id FROM sales_invoice WHERE is_return = 0 AND on_account_minor > 0");
  }

  Restaurant& r() { return s_.restaurant(); }
  restaurant_testing::Service& service() { return s_; }
  const std::string& sale() const { return sale_; }

  void settle(std::string_view payments, std::string_view extra = "", std::string_view split = kWhole,
              std::string_view part = "all") {
    auto input = json::read<SettleInput>(parsed(fmt::format(
        R"({{"request":{{"orderLocalId":"O-1","split":{}}},"partId":"{}","payments":{}{}}})", split, part, payments,
        extra)));
    ASSERT_TRUE(input) << input.error();
    auto paid = r().settle_bill(*input);
    ASSERT_TRUE(paid) << paid.error().message;
  }

  std::string status() { return s_.text("SELECT status FROM rest_order WHERE local_id = 'O-1'"); }

  bill::BillView bill() {
    auto request = json::read<bill::BillRequest>(parsed(fmt::format(R"({{"orderLocalId":"O-1","split":{}}})", kWhole)));
    EXPECT_TRUE(request) << request.error();
    auto computed = r().compute_bill_as(*request, true);
    EXPECT_TRUE(computed) << computed.error().message;
    return computed ? computed->first : bill::BillView{};
  }

  RestResult<credit_cancel::CancelView> cancel() {
    CreditApprovalRequest request;
    request.action = ApprovalAction::Return;
    request.subject = "invoice " + sale_;
    request.approver = "omar";
    request.pin = "1357";
    auto approval = approve_credit(r(), request);
    EXPECT_TRUE(approval) << approval.error().message;
    credit_cancel::CancelInput in;
    in.bill_key = "local:" + sale_;
    in.reason = "wrong customer";
    in.client_ref = "cancel-1";
    if (approval) in.approvals.push_back(*approval);
    return cancel_credit_bill(r(), in);
  }

  // What Amal owes as this till counts it, in minor units: the server's
  // figure and what the till made on the account that the server has not
  // counted yet.
  std::int64_t owed() {
    auto minor = r().app().with_db([&](pos_core::db::Connection& c) -> pos_core::Result<std::int64_t> {
      const auto row = TRY(pos_core::repo::customer::get(c, "c-a"));
      const auto keys = pos_core::repo::credit::CustomerKeys::of(*row);
      const auto cached = TRY(pos_core::repo::credit::cached(c, keys));
      if (!cached) return -1;
      return cached->outstanding_minor + TRY(pos_core::repo::credit::unsynced_owed(c, keys, cached->local_fetched_at));
    });
    EXPECT_TRUE(minor) << minor.error().message;
    return minor ? *minor : -1;
  }

 private:
  restaurant_testing::Service s_;
  std::string sale_;
};

// Where the cancelled bill stands before the cancel, and how it is taken
// again.
struct Case {
  const char* what;
  bool closed;           // the guest left: the order was closed after its bill
  bool table_taken;      // another order sat at its table since
  const char* mode;      // the road the bill is taken again by
  const char* reopened;  // the order's status after the cancel
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

class Rebill : public testing::TestWithParam<Case> {};

TEST_P(Rebill, TheCancelledBillIsDueAgainAndTakenOnceMore) {
  const Case c = GetParam();
  RebillTill t;
  auto& s = t.service();
  ASSERT_EQ(t.status(), "paid");
  ASSERT_EQ(t.owed(), kOwedBefore + 1650);
  if (c.closed) {
    auto closed = order_close(t.r(), parsed(R"({"local_id":"O-1"})"));
    ASSERT_TRUE(closed) << closed.error().message;
    ASSERT_EQ(closed->status, "closed");
  }
  if (c.table_taken) {
    auto other = order_create(t.r(), parsed(R"({"local_id":"O-2","order_type":"dine_in","table":"T1","covers":1,)"
                                            R"("items":[{"line_id":"L1","item_code":"COLA","qty":"1","rate":"1.50"}]})"));
    ASSERT_TRUE(other) << other.error().message;
  }
  const std::int64_t tickets = s.count("SELECT COUNT(*) FROM rest_kot_print");
  const std::string kitchen = s.text("SELECT json_extract(state_json, '$.kots') FROM rest_order WHERE local_id = 'O-1'");
  const auto events = [&](std::string_view op) {
    return s.count(fmt::format("SELECT COUNT(*) FROM sync_outbox WHERE aggregate_type = 'Tavelo Order' AND "
                               "aggregate_local_id = 'O-1' AND operation = '{}'",
                               op));
  };
  const std::int64_t updates = events("update");

  // The quote says where the bill will be due.
  auto quote = quote_credit_cancel(t.r(), "local:" + t.sale());
  ASSERT_TRUE(quote) << quote.error().message;
  ASSERT_TRUE(quote->due_again);
  EXPECT_FALSE(quote->closed_order);
  EXPECT_EQ(quote->due_again->order_local_id, "O-1");
  EXPECT_EQ(quote->due_again->table, "T1");

  auto view = t.cancel();
  ASSERT_TRUE(view) << view.error().message;
  EXPECT_EQ(view->credited_to_account, "16.50");
  EXPECT_EQ(t.owed(), kOwedBefore) << "the account owes what it did before the bill";

  // The order takes the bill again, on its table, with its dishes as the
  // kitchen left them.
  EXPECT_EQ(t.status(), c.reopened);
  EXPECT_EQ(s.text("SELECT table_name FROM rest_order WHERE local_id = 'O-1'"), "T1");
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM rest_order WHERE local_id = 'O-1' AND json_extract(state_json, "
                    "'$.closed_at') IS NULL AND json_extract(state_json, '$.paid_at') IS NULL"),
            1);
  EXPECT_EQ(s.text("SELECT json_extract(state_json, '$.kots') FROM rest_order WHERE local_id = 'O-1'"), kitchen);
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM rest_kot_print"), tickets) << "nothing goes to the kitchen again";
  // Reopening a closed order is an order change made behind the return,
  // which this till keeps: done at once, never sent to the server.
  EXPECT_EQ(events("update") - updates, c.closed ? 1 : 0);
  if (c.closed) {
    EXPECT_EQ(s.text("SELECT json_extract(payload_json, '$.ops[0].op') || ' ' || state FROM sync_outbox WHERE "
                     "aggregate_type = 'Tavelo Order' AND operation = 'update' ORDER BY sequence_no DESC LIMIT 1"),
              "reopen done");
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM sync_outbox o JOIN sync_outbox r ON r.aggregate_type = 'Sales Invoice' AND "
                      "r.aggregate_local_id = '" + view->return_local_id +
                      "' WHERE o.aggregate_type = 'Tavelo Order' AND o.operation = 'update' AND o.sequence_no > "
                      "r.sequence_no"),
              1);
  }
  if (c.table_taken) {
    EXPECT_EQ(s.text("SELECT status FROM rest_order WHERE local_id = 'O-2'"), "open");
  }
  const auto due = t.bill();
  EXPECT_EQ(due.total, "16.50");
  EXPECT_EQ(due.paid, "0.00");
  EXPECT_EQ(due.due, "16.50");

  // Taken again, then closed as the bill screen closes a paid order.
  t.settle(fmt::format(R"([{{"modeOfPayment":"{}","amount":"16.50"}}])", c.mode));
  EXPECT_EQ(t.status(), "paid");
  auto closed = order_close(t.r(), parsed(R"({"local_id":"O-1"})"));
  ASSERT_TRUE(closed) << closed.error().message;
  EXPECT_EQ(closed->status, "closed");
  EXPECT_EQ(t.owed(), kOwedBefore);
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM sales_invoice WHERE is_return = 0"), 2);
  if (c.table_taken) {
    auto gone = order_void(t.r(), parsed(R"({"local_id":"O-2","reason":"left"})"));
    ASSERT_TRUE(gone) << gone.error().message;
  }

  // The day counts the first sale, its return and the new sale once each.
  ASSERT_TRUE(t.r().app().unlock("omar", "1357"));
  auto sold = t.r().sales_report({});
  ASSERT_TRUE(sold) << sold.error().message;
  EXPECT_EQ(sold->report.total.bills, 2u);
  EXPECT_EQ(sold->report.total.sales_total, "33.00");
  EXPECT_EQ(sold->report.total.refunds_count, 1u);
  EXPECT_EQ(sold->report.total.refunds_total, "-16.50");
  EXPECT_EQ(sold->report.total.net_total, "16.50");
  const auto expect_day = [&](const day_report::DayReport& d, std::string_view kind) {
    SCOPED_TRACE(kind);
    EXPECT_EQ(d.kind, kind);
    EXPECT_EQ(d.bills, 2u);
    EXPECT_EQ(d.sales_total, "33.00");
    EXPECT_EQ(d.refunds_count, 1u);
    EXPECT_EQ(d.refunds_total, "-16.50");
    EXPECT_EQ(d.net_total, "16.50");
    EXPECT_EQ(d.on_account, "0.00");
    ASSERT_TRUE(d.credit);
    EXPECT_EQ(d.credit->sold, "16.50");
    EXPECT_EQ(d.credit->cancelled_to_account, "16.50");
    EXPECT_EQ(d.open_bills, 0u);
    ASSERT_EQ(d.payments.size(), 1u);
    EXPECT_EQ(d.payments[0].label, c.mode);
    EXPECT_EQ(d.payments[0].amount, "16.50");
    // The cancel credited the whole bill back to the account: refunded to it.
    ASSERT_EQ(d.refunds_by_mode.size(), 1u);
    EXPECT_EQ(d.refunds_by_mode[0].label, "House Account");
    EXPECT_EQ(d.refunds_by_mode[0].amount, "16.50");
  };
  auto day = t.r().day_status();
  ASSERT_TRUE(day && day->report) << (day ? "no report" : day.error().message);
  expect_day(*day->report, "X");
  auto z = t.r().close_day(restaurant_testing::counted_as_expected(day->shift->expected));
  ASSERT_TRUE(z) << z.error().message;
  expect_day(z->report, "Z");
}

// The ERP site over loopback HTTPS (its certificate pinned), keeping its
// orders' state as the order engine's table does: a closed order takes no
// change but another close.
class StrictSite {
 public:
  explicit StrictSite(pos_core::app::PosApp& app) : app_(app) {
    erp_.refuse_after_close(true);
    pos_core::erp::http::Timeouts timeouts;
    timeouts.call = timeouts.push = timeouts.connect = std::chrono::milliseconds(10'000);
    pos_core::erp::http::HttpTransportFactory factory(
        identifiers().method_prefixes, timeouts,
        pos_core::erp::pinning::client_config(pos_core::erp::pinning::PinnedVerifier::pinned(options_.cert->fingerprint)));
    auto transport = factory.create(server_.url(), {"key", "secret"});
    EXPECT_TRUE(transport);
    if (transport) app_.set_transport(*transport);
  }

  void push() {
    pos_core::sync::SyncHooks hooks;
    EXPECT_EQ(pos_core::sync::push_now(pos_core::sync::SyncCtx{app_, hooks}), pos_core::sync::PushOutcome::Pushed);
  }
  tavelo_testing::FakeErp& erp() { return erp_; }

 private:
  static tavelo_testing::FakeErpServer::Options options() {
    tavelo_testing::FakeErpServer::Options o;
    o.cert = tavelo_testing::make_test_cert("localhost");
    return o;
  }
  pos_core::app::PosApp& app_;
  tavelo_testing::FakeErpServer::Options options_ = options();
  tavelo_testing::FakeErpServer server_{options_};
  tavelo_testing::FakeErp erp_{server_};
};

// The day's events reach a site that refuses what the order engine's table
// refuses: the first sale, its return and the new sale, in that order, the
// order's changes with them, nothing refused and nothing left waiting. The
// order's reopening stays on the till: done there, never sent.
TEST_P(Rebill, TheSiteGetsTheReturnThenTheNewSaleAndNoChangeItsOrderRulesRefuse) {
  const Case c = GetParam();
  RebillTill t;
  auto& s = t.service();
  if (c.closed) {
    ASSERT_TRUE(order_close(t.r(), parsed(R"({"local_id":"O-1"})")));
  }
  if (c.table_taken) {
    ASSERT_TRUE(order_create(t.r(), parsed(R"({"local_id":"O-2","order_type":"dine_in","table":"T1","covers":1,)"
                                           R"("items":[{"line_id":"L1","item_code":"COLA","qty":"1","rate":"1.50"}]})")));
  }
  auto view = t.cancel();
  ASSERT_TRUE(view) << view.error().message;
  t.settle(fmt::format(R"([{{"modeOfPayment":"{}","amount":"16.50"}}])", c.mode));
  ASSERT_TRUE(order_close(t.r(), parsed(R"({"local_id":"O-1"})")));
  const std::string again =
      s.text("SELECT local_id FROM sales_invoice WHERE is_return = 0 AND local_id != '" + t.sale() + "'");

  StrictSite site(t.r().app());
  site.push();
  std::string refused;
  for (const auto& e : site.erp().refused()) refused += e.aggregate_type + " " + e.operation + "; ";
  EXPECT_EQ(refused, "");
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM sync_outbox WHERE state != 'done' OR last_error_code IS NOT NULL"), 0);
  EXPECT_EQ(site.erp().out_of_order(), 0u);

  std::vector<std::string> sales;
  std::vector<std::string> changes;
  for (const auto& e : site.erp().accepted()) {
    if (e.aggregate_type == "Sales Invoice") sales.push_back(e.local_id);
    if (e.aggregate_type != "Tavelo Order" || e.local_id != "O-1") continue;
    std::string ops;
    if (const json::Value* list = e.payload.find("ops"); list && list->is_array())
      for (const json::Value& op : list->as_array()) ops += " " + op.find("op")->as_string();
    changes.push_back(e.operation + ops);
  }
  EXPECT_EQ(sales, (std::vector<std::string>{t.sale(), view->return_local_id, again}));
  ASSERT_FALSE(changes.empty());
  EXPECT_EQ(changes.back(), "close");
  EXPECT_EQ(std::count(changes.begin(), changes.end(), "update reopen"), 0);
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM sync_outbox WHERE aggregate_type = 'Tavelo Order' AND operation = 'update' "
                    "AND json_extract(payload_json, '$.ops[0].op') = 'reopen' AND state = 'done' AND "
                    "aggregate_erp_name IS NULL"),
            c.closed ? 1 : 0);
  EXPECT_EQ(s.text("SELECT sync_state FROM rest_order WHERE local_id = 'O-1'"), "synced");
}

INSTANTIATE_TEST_SUITE_P(
    CreditCancel, Rebill,
    testing::Values(Case{"the guest left, taken again in cash", true, false, "Mode 0", "open"},
                    Case{"the guest left and the table was taken since, taken again by card", true, true, "Mode 1",
                         "open"},
                    Case{"the guest still at the table, taken again in cash", false, false, "Mode 0", "billed"}),
    [](const testing::TestParamInfo<Case>& info) {
      std::string name;
      for (const char* p = info.param.what; *p; ++p)
        if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
      return name;
    });

// A closed order another bill of which stands paid keeps no record of
// which part that bill paid: the cancel of its House Account bill is a
// refund, the order stays closed and the quote names no order.
TEST(CreditCancel, ABillPartCancelledAfterTheCloseWhileTheOtherPartStandsIsARefund) {
  RebillTill t(true);
  ASSERT_TRUE(order_close(t.r(), parsed(R"({"local_id":"O-1"})")));
  ASSERT_EQ(t.status(), "closed");
  auto quote = quote_credit_cancel(t.r(), "local:" + t.sale());
  ASSERT_TRUE(quote) << quote.error().message;
  EXPECT_FALSE(quote->due_again);
  ASSERT_TRUE(quote->closed_order);
  EXPECT_EQ(quote->closed_order->order_local_id, "O-1");
  EXPECT_EQ(quote->closed_order->table, "T1");
  const std::int64_t updates = t.service().count(
      "SELECT COUNT(*) FROM sync_outbox WHERE aggregate_type = 'Tavelo Order' AND operation = 'update'");
  auto view = t.cancel();
  ASSERT_TRUE(view) << view.error().message;
  EXPECT_EQ(view->credited_to_account, "15.00");
  EXPECT_EQ(t.status(), "closed");
  EXPECT_EQ(t.service().count(
                "SELECT COUNT(*) FROM sync_outbox WHERE aggregate_type = 'Tavelo Order' AND operation = 'update'"),
            updates);
  EXPECT_EQ(t.owed(), kOwedBefore);
}

// A closed order whose bill stands paid is not reopened by a reopen: the
// engine's refusal, nothing stored.
TEST(CreditCancel, AReopenOfAClosedOrderWithNothingDueIsRefused) {
  RebillTill t;
  ASSERT_TRUE(order_close(t.r(), parsed(R"({"local_id":"O-1"})")));
  auto reopened = order_update(t.r(), parsed(R"({"local_id":"O-1","ops":[{"op":"reopen"}]})"));
  ASSERT_FALSE(reopened);
  EXPECT_EQ(reopened.error(), RestError(ErrorCode::Conflict, "Conflict: order O-1 is closed; only a billed order can be reopened"));
  EXPECT_EQ(t.status(), "closed");
}

// Which order changes stay between the outlet's devices: a reopen alone of
// an order paid or closed; anything else, or a reopen of an order still
// open or billed, goes to the server.
TEST(CreditCancel, OnlyAReopenOfAPaidOrClosedOrderIsKeptOnTheOutlet) {
  struct KeptCase {
    const char* operation;
    const char* payload;
    const char* status;
    bool kept;
  };
  const KeptCase cases[] = {
      {"update", R"({"local_id":"O-1","ops":[{"op":"reopen"}]})", "closed", true},
      {"update", R"({"local_id":"O-1","ops":[{"op":"reopen"}]})", "paid", true},
      {"update", R"({"local_id":"O-1","ops":[{"op":"reopen"},{"op":"reopen"}]})", "closed", true},
      {"update", R"({"local_id":"O-1","ops":[{"op":"reopen"}]})", "billed", false},
      {"update", R"({"local_id":"O-1","ops":[{"op":"reopen"}]})", "open", false},
      {"update", R"({"local_id":"O-1","ops":[{"op":"reopen"},{"op":"bill"}]})", "closed", false},
      {"update", R"({"local_id":"O-1","ops":[{"op":"bill"}]})", "closed", false},
      {"update", R"({"local_id":"O-1","ops":[]})", "closed", false},
      {"update", R"({"local_id":"O-1"})", "closed", false},
      {"update", R"({"local_id":"O-1","ops":["reopen"]})", "closed", false},
      {"close", R"({"local_id":"O-1"})", "closed", false},
  };
  for (const KeptCase& k : cases) {
    SCOPED_TRACE(std::string(k.operation) + " " + k.payload + " of a " + k.status + " order");
    EXPECT_EQ(orders::kept_at_outlet(k.operation, parsed(k.payload), k.status), k.kept);
  }
}

}  // namespace
}  // namespace restaurant_core::service
