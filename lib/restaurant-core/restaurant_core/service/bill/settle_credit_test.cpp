/*
 * Settles parts of one order through the real settle_bill on a test outlet and checks what House
 * Account settlements refuse and what they store. Each test, and each case of the refusal table,
 * builds its own CreditTill, because a settlement changes the order it pays. The fixture's settle
 * turns short texts into the JSON a till would send, and the tests then read the tables with SQL
 * to see the invoice, its payments, the audit event and the receipt block. Tests of the pay-time
 * question first attach a scripted server, which must be done before the settlement that asks it.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "pos_core/json/record.hpp"
#include "restaurant_core/service/commands.hpp"
#include "restaurant_core/service/restaurant.hpp"
#include "restaurant_testing/outlet.hpp"
#include "restaurant_testing/service.hpp"
#include "tavelo_testing/cashiers.hpp"
#include "tavelo_testing/parsed_json.hpp"
#include "tavelo_testing/scripted_transport.hpp"

namespace restaurant_core::service {
namespace {

namespace json = pos_core::json;
using tavelo_testing::parsed;

// A till with House Accounts on, selling BURGER 5.00 and COLA 1.50 with Sara
// signed in; the customers A (CUST-A), B (CUST-B), a disabled D and the
// walk-in customer. O-1 at T1 comes to 16.50. "Mode 0" is cash.
class CreditTill {
 public:
  // `credit` is the JSON text of the profile's House Account settings, so a test can also turn on
  // the per-customer flag. The order of the steps counts: items, customers, settings and cashier
  // are written before the session is refreshed, and Sara is signed in before the order is made.
  explicit CreditTill(const char* credit = R"({"enabled":true})") {
    using restaurant_testing::catalogue_item_sql;
    s_.exec(catalogue_item_sql("BURGER", "500") + catalogue_item_sql("COLA", "150"));
    // Local ids and server names differ on purpose, so a test can name a customer by either key.
    // The last value of each row is the disabled flag, set for D alone.
    s_.exec(
        "INSERT INTO customer (local_id, erp_name, customer_name, customer_name_lc, sync_state, created_at, "
        "updated_at, disabled) VALUES ('c-a', 'CUST-A', 'Amal', 'amal', 'synced', 'x', 'x', 0), "
        "('c-b', 'CUST-B', 'Badr', 'badr', 'synced', 'x', 'x', 0), "
        "('c-d', 'CUST-D', 'Dana', 'dana', 'synced', 'x', 'x', 1), "
        "('c-w', 'Walk-in Customer', 'Walk-in', 'walk-in', 'synced', 'x', 'x', 0)");
    auto& app = s_.restaurant().app();
    auto ready = app.with_db([&](pos_core::db::Connection& c) -> pos_core::Result<void> {
      restaurant_testing::edit_bootstrap(c, s_.clock().now(),
                                         {{"features", R"({"restaurant_credit":true})"},
                                          {"credit", credit}});
      tavelo_testing::add_cashier(c, {"sara", "Sara", "2468", {"Cashier"}});
      return {};
    });
    EXPECT_TRUE(ready);
    app.refresh_session();
    EXPECT_TRUE(app.unlock("sara", "2468"));
    s_.drain();
    // 3 x 5.00 + 1 x 1.50 = 16.50, so an equal split in two asks 8.25 for each share.
    auto made = order_create(s_.restaurant(),
                             parsed(R"({"local_id":"O-1","order_type":"dine_in","table":"T1","covers":2,"items":[)"
                                    R"({"line_id":"L1","item_code":"BURGER","qty":"3","rate":"5.00"},)"
                                    R"({"line_id":"L2","item_code":"COLA","qty":"1","rate":"1.50"}]})"));
    // A constructor cannot use the ASSERT macros, which return from the function, so a failed
    // setup step is reported and the test still runs on.
    EXPECT_TRUE(made) << made.error().message;
  }

  // `split` and `payments` are raw JSON put in as they stand; the other arguments become JSON
  // strings. The amount travels as text, so "ten" and "10.005" arrive unchanged for the settlement
  // itself to refuse.
  RestResult<SettleResult> settle(std::string_view split, std::string_view part, std::string_view payments,
                                  std::string_view customer, std::string_view amount) {
    std::string credit;
    // With both texts empty the input has no `credit` member at all, which is a settlement without
    // House Account. The text begins with its own comma, so it can follow the payments directly.
    if (!customer.empty() || !amount.empty())
      credit = fmt::format(R"(,"credit":{{"customerKey":"{}","amount":"{}"}})", customer, amount);
    auto input = json::read<SettleInput>(
        parsed(fmt::format(R"({{"request":{{"orderLocalId":"O-1","split":{}}},"partId":"{}","payments":{}{}}})",
                           split, part, payments, credit)));
    EXPECT_TRUE(input) << input.error();
    // Input that cannot be read already failed the test above; returning here keeps the empty
    // result from being dereferenced.
    if (!input) return error::fail(RestError(ErrorCode::Validation, input.error()));
    return s_.restaurant().settle_bill(*input);
  }

  restaurant_testing::Service& service() { return s_; }
  // The server the till asks at pay time.
  std::shared_ptr<tavelo_testing::ScriptedTransport> server() {
    auto t = std::make_shared<tavelo_testing::ScriptedTransport>();
    // The till and the test share this one object, so answers scripted later still reach the till
    // and its calls can be counted.
    s_.restaurant().app().set_transport(t);
    return t;
  }

 private:
  restaurant_testing::Service s_;
};

// The split fixes the part ids a test may name: "all" for the whole bill, "part-1" and "part-2"
// for the equal split.
constexpr std::string_view kWhole = R"({"mode":"none"})";
constexpr std::string_view kEqual = R"({"mode":"equal","parts":2})";

TEST(HouseAccountSettlement, RefusalsBeforeAnythingIsTaken) {
  // 6.50 in cash and 10 on the account make exactly 16.50, so the cases with 10 are refused for
  // their customer alone. The zero, "ten" and 10.005 cases are stopped by house_tender, which runs
  // before the payments are compared with the due. Only the last case gets that far: 6.50 + 9.00 =
  // 15.50.
  const std::string cash = R"([{"modeOfPayment":"Mode 0","amount":"6.50"}])";
  struct Case {
    const char* what;
    std::string customer, amount, extra_payments;
    RestError error;
  };
  const auto v = [](std::string text) { return RestError(ErrorCode::Validation, std::move(text)); };
  const Case cases[] = {
      {"key of spaces", "   ", "10", cash, v("House Account needs a named customer")},
      {"the walk-in customer by server name", "Walk-in Customer", "10", cash, v("House Account needs a named customer")},
      {"the walk-in customer by local id", "c-w", "10", cash, v("House Account needs a named customer")},
      {"more decimals than the currency", "c-a", "10.005", cash,
       v("The House Account amount 10.005 has more decimals than the currency")},
      {"zero", "c-a", "0", cash, v("The House Account amount must be more than zero")},
      {"not a number", "c-a", "ten", cash, v(R"(House Account is not a valid amount: "ten")")},
      {"a key that is too long", std::string(141, 'k'), "10", cash, v("The customer is not valid")},
      {"unknown customer", "c-x", "10", cash, RestError(ErrorCode::NotFound, "Customer not found")},
      {"disabled customer", "CUST-D", "10", cash, v("Dana is disabled")},
      {"payments and the account short of the due", "c-a", "9", cash,
       v("Payments 6.50 and House Account 9.00 do not match the amount due 16.50")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CreditTill t;
    auto paid = t.settle(kWhole, "all", c.extra_payments, c.customer, c.amount);
    ASSERT_FALSE(paid);
    EXPECT_EQ(paid.error(), c.error);
    EXPECT_EQ(t.service().count("SELECT COUNT(*) FROM sales_invoice"), 0);
  }
}

TEST(HouseAccountSettlement, APartOnAccountIsBookedWithTheSale) {
  CreditTill t;
  // The spaces around the key and the use of the server name are deliberate: the invoice must
  // still carry the local id c-a.
  auto paid = t.settle(kWhole, "all", R"([{"modeOfPayment":"Mode 0","amount":"6.50"}])", " CUST-A ", "10");
  ASSERT_TRUE(paid) << paid.error().message;
  EXPECT_TRUE(paid->settled);
  auto& s = t.service();
  EXPECT_EQ(s.text("SELECT customer_local_id FROM sales_invoice"), "c-a");
  // Stored amounts are in minor units. The account's 1000 is kept apart from the 650 paid, and
  // together they make the 1650 due.
  EXPECT_EQ(s.count("SELECT on_account_minor FROM sales_invoice"), 1000);
  EXPECT_EQ(s.count("SELECT paid_amount_minor FROM sales_invoice"), 650);
  EXPECT_EQ(s.count("SELECT SUM(amount_minor) FROM sales_invoice_payment"), 650);
  auto detail = json::parse(s.text("SELECT detail_json FROM audit_event WHERE event_type = 'sale_on_account'"));
  ASSERT_TRUE(detail);
  // Compared as one text, so an added member or another order of members fails too.
  EXPECT_EQ(json::to_string(*detail),
            R"({"amount":"10.00","approved_by":[],"as_of":null,"available_before":null,"balance_unknown":true,)"
            R"("customer":"CUST-A","limit":null})");
  // Nothing cached from the server: the receipt shows no new balance.
  EXPECT_EQ(s.text("SELECT credit_json FROM rest_invoice_lines"), R"({"customer":"Amal","onAccount":"10.00"})");
}

TEST(HouseAccountSettlement, AnEqualSplitGoesOnOneCustomersAccount) {
  {
    // This till has its own scope because its first share already stands on A's account; the
    // second scenario needs an untouched order.
    CreditTill t;
    ASSERT_TRUE(t.settle(kEqual, "part-1", "[]", "c-a", "8.25"));
    auto second = t.settle(kEqual, "part-2", "[]", "c-b", "8.25");
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(),
              RestError(ErrorCode::Validation, "An equal split is one bill: it goes on one customer's House Account only"));
  }
  // The first share on A's account, the second in cash: the one invoice
  // carries A and the first share's amount.
  CreditTill t;
  ASSERT_TRUE(t.settle(kEqual, "part-1", "[]", "c-a", "8.25"));
  // A share that is not the last is kept only on the bill's progress, so no invoice exists yet.
  EXPECT_EQ(t.service().count("SELECT COUNT(*) FROM sales_invoice"), 0);
  // No credit is sent with this share: the invoice takes its customer and account amount from the
  // stored row of the first share.
  auto last = t.settle(kEqual, "part-2", R"([{"modeOfPayment":"Mode 0","amount":"8.25"}])", "", "");
  ASSERT_TRUE(last) << last.error().message;
  EXPECT_TRUE(last->settled);
  auto& s = t.service();
  EXPECT_EQ(s.text("SELECT customer_local_id FROM sales_invoice"), "c-a");
  EXPECT_EQ(s.count("SELECT on_account_minor FROM sales_invoice"), 825);
  EXPECT_EQ(s.count("SELECT SUM(amount_minor) FROM sales_invoice_payment"), 825);
}

// Only a fresh answer that refuses the customer stops the settlement.
TEST(HouseAccountSettlement, TheServersAnswerAtPayTimeDecides) {
  CreditTill t(R"({"enabled":true,"customer_flag":true})");
  // With the stored flag set, A passes the check made before the server is asked, so the refusal
  // below can come only from the server's answer.
  t.service().exec("UPDATE customer SET credit_enabled = 1 WHERE local_id = 'c-a'");
  auto server = t.server();
  server->script("credit.get_status", parsed(R"({"outstanding":"0","credit_enabled":false})"));
  const std::string cash = R"([{"modeOfPayment":"Mode 0","amount":"6.50"}])";
  auto refused = t.settle(kWhole, "all", cash, "c-a", "10");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), RestError(ErrorCode::CustomerNotEnabled, "Amal is not enabled for House Account"));
  EXPECT_EQ(t.service().count("SELECT COUNT(*) FROM sales_invoice"), 0);
  EXPECT_EQ(server->count("credit.get_status"), 1u);
  // A failing server lets it go on with the stored flag.
  server->script("credit.get_status", std::unexpected(pos_core::erp::ErpError::server(503, "busy")));
  // The same order and payment as before: the refused attempt stored nothing, so the part is still
  // there to be paid.
  auto paid = t.settle(kWhole, "all", cash, "c-a", "10");
  ASSERT_TRUE(paid) << paid.error().message;
  EXPECT_EQ(t.service().count("SELECT on_account_minor FROM sales_invoice"), 1000);
}

// A server answering after 4 s: the settlement goes on after 3 s.
TEST(HouseAccountSettlementSlow, ASlowServerDoesNotHoldThePayment) {
  CreditTill t;
  auto server = t.server();
  // Shared with the responder, which is still asleep when the settlement returns and may set the
  // flag after the test body has ended; atomic because another thread writes it.
  auto answered = std::make_shared<std::atomic<bool>>(false);
  server->respond("credit.get_status", [answered](const json::Value&) -> tavelo_testing::ScriptedTransport::Answer {
    // One second longer than kPayTimeWait, which leaves the checks below that second to run before
    // the answer comes.
    std::this_thread::sleep_for(std::chrono::seconds(4));
    *answered = true;
    return parsed(R"({"outstanding":"0","credit_enabled":false})");
  });
  const auto started = std::chrono::steady_clock::now();
  auto paid = t.settle(kWhole, "all", R"([{"modeOfPayment":"Mode 0","amount":"6.50"}])", "c-a", "10");
  ASSERT_TRUE(paid) << paid.error().message;
  // The lower bound shows the till did wait for the server; the flag checked next bounds the wait
  // from above.
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
  EXPECT_FALSE(*answered);  // the refusal the server would have sent came too late to count
  EXPECT_EQ(t.service().count("SELECT on_account_minor FROM sales_invoice"), 1000);
}

}  // namespace
}  // namespace restaurant_core::service
