/*
 * Runs the House Account commands through the dispatcher as a page would, with JSON text in and
 * the reply compared as text. Each test first sees a command refused while the feature is off,
 * then switches it on and works through blank, unknown and good input. Rows are put straight into
 * the database where a command only reads them, and made through other commands where a real order
 * or sale is needed. The steps inside a test build on one another, but each test gets a fresh
 * fixture.
 */
#include "tavelo_restaurant_lib/commands/credit_commands.hpp"

#include <gtest/gtest.h>

#include "pos_core/repo/account_receipt.hpp"
#include "restaurant_testing/outlet.hpp"
#include "tavelo_restaurant_lib/commands/service_fixture.hpp"
#include "tavelo_testing/cashiers.hpp"
#include "tavelo_testing/parsed_json.hpp"

namespace tavelo_restaurant_lib::commands {
namespace {

using testing::ServiceCommands;

// The outlet with item A at 10.00, the customer Amal (c-a, CUST-A) and the
// walk-in customer; House Accounts off until switched on.
class CreditCommands : public ::testing::Test {
 protected:
  // Only the item is set up for all tests, its price given in minor units: "1000" is 10.00. Tests
  // that need customers insert their own rows.
  void SetUp() override {
    auto& s = c_.service();
    s.exec(restaurant_testing::catalogue_item_sql("A", "1000"));
  }
  // Writes both bootstrap entries, with features as JSON text. "credit" is set back to
  // {"enabled":1} on each call, so a test that needs more in it has to edit it after calling this.
  void switch_on(const char* features) {
    auto& s = c_.service();
    auto on = s.restaurant().db([&](pos_core::db::Connection& conn) -> pos_core::Result<void> {
      restaurant_testing::edit_bootstrap(conn, s.clock().now(), {{"features", features}, {"credit", R"({"enabled":1})"}});
      return {};
    });
    ASSERT_TRUE(on);
  }
  ServiceCommands c_;
};

TEST_F(CreditCommands, TheBillsHouseAccountCustomer) {
  auto& s = c_.service();
  // The walk-in row carries credit_enabled 1 just like Amal's, so the null expected for it later
  // comes from its being the walk-in customer and not from a missing flag.
  s.exec("INSERT INTO customer (local_id, erp_name, customer_name, customer_name_lc, sync_state, created_at, "
         "updated_at, disabled, credit_enabled) VALUES ('c-a', 'CUST-A', 'Amal', 'amal', 'synced', 'x', 'x', 0, 1), "
         "('c-w', 'Walk-in Customer', 'Walk-in', 'walk-in', 'synced', 'x', 'x', 0, 1)");
  // Order O-1 does not exist yet, which shows that the feature is checked before the order is
  // looked up.
  const Reply off = c_.call("bill_credit_customer", R"({"orderLocalId":"O-1"})");
  EXPECT_EQ(off, ServiceCommands::error_of("credit_off", "House Account is not switched on for this outlet"));
  switch_on(R"({"restaurant_credit":1})");
  EXPECT_EQ(c_.call("bill_credit_customer", R"({"orderLocalId":"  "})"),
            ServiceCommands::error_of("validation", "The bill is missing"));
  // The id is trimmed before the lookup: " O-9 " is reported as O-9.
  EXPECT_EQ(c_.call("bill_credit_customer", R"({"orderLocalId":" O-9 "})"),
            ServiceCommands::error_of("not_found", "Order O-9 not found"));
  struct Case {
    const char* id;
    const char* customer;  // the order's customer; nullptr: none
    bool answered;
  };
  // O-2 names the customer by server name and O-3 by local id, and both must lead to the same
  // view. An unknown customer (O-5) and a blank one (O-6) answer null and no error.
  const Case cases[] = {{"O-1", nullptr, false}, {"O-2", "CUST-A", true}, {"O-3", "c-a", true},
                        {"O-4", "Walk-in Customer", false}, {"O-5", "gone", false}, {"O-6", "  ", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    std::string payload = std::string(R"({"payload":{"local_id":")") + c.id + R"(","order_type":"takeaway")";
    // With nullptr the member is left out altogether, which keeps O-1 apart from O-6, whose
    // customer is present but blank.
    if (c.customer) payload += std::string(R"(,"customer":")") + c.customer + "\"";
    payload += R"(,"items":[{"line_id":"L1","item_code":"A","qty":"1","rate":"1"}]}})";
    const Reply made = c_.call("order_create", payload);
    ASSERT_TRUE(made.ok) << made.json;
    const Reply r = c_.call("bill_credit_customer", std::string(R"({"orderLocalId":")") + c.id + R"("})");
    ASSERT_TRUE(r.ok) << r.json;
    // Only the start of the view is compared: it is enough to tell who was found, and leaves the
    // later members free to change.
    if (c.answered)
      EXPECT_TRUE(r.json.starts_with(R"({"localId":"c-a","erpName":"CUST-A","customerName":"Amal")")) << r.json;
    else
      EXPECT_EQ(r.json, "null");
  }
}

TEST_F(CreditCommands, TheAccountOfACustomerNotOnTheServerYet) {
  auto& s = c_.service();
  // A customer known only to this till: no server name, and a limit of 5000 minor units, which is
  // 50.00.
  s.exec("INSERT INTO customer (local_id, erp_name, customer_name, customer_name_lc, sync_state, created_at, "
         "updated_at, credit_limit_minor, credit_limit_updated_at) VALUES ('c-n', NULL, 'Nada', 'nada', 'local', "
         "'x', 'x', 5000, 't')");
  EXPECT_EQ(c_.call("credit_account", R"({"customerKey":"c-n"})"),
            ServiceCommands::error_of("credit_off", "House Account is not switched on for this outlet"));
  switch_on(R"({"restaurant_credit":1,"credit_settle_invoices":1})");
  EXPECT_EQ(c_.call("credit_account", R"({"customerKey":"nobody"})"),
            ServiceCommands::error_of("not_found", "Customer not found"));
  // A negative limit cannot be read as an unsigned number. Only the failure is checked, not the
  // wording.
  EXPECT_EQ(c_.call("credit_account", R"({"customerKey":"c-n","limit":-1})").ok, false);
  // Its own sale on account, not synced: owed here, and taken off the limit.
  ASSERT_TRUE(c_.call("order_create", R"({"payload":{"local_id":"O-1","table":"T1","covers":1,)"
                                      R"("items":[{"line_id":"L1","item_code":"A","qty":"1","rate":"10"}]}})").ok);
  // No payments are given and the credit amount equals the bill, so the full 10.00 goes on
  // account.
  const Reply paid = c_.call("settle_bill", R"({"input":{"request":{"orderLocalId":"O-1","split":{"mode":"none"}},)"
                                            R"("partId":"all","payments":[],"credit":{"customerKey":"c-n","amount":"10"}}})");
  ASSERT_TRUE(paid.ok) << paid.json;
  // The first key has spaces to be trimmed and no limit. The second asks for limit 0, which still
  // lists the bill, so both must give the same answer.
  for (const char* args : {R"({"customerKey":" c-n "})", R"({"customerKey":"c-n","limit":0})"}) {
    SCOPED_TRACE(args);
    const Reply r = c_.call("credit_account", args);
    ASSERT_TRUE(r.ok) << r.json;
    // Limit 50.00 less the 10.00 just sold leaves 40.00 available. The bill has no server name
    // yet, so its key is "local:" and the invoice's local id. That id and the posting date arise
    // during the test and are therefore read back from the database.
    EXPECT_EQ(r.json,
              R"({"credit":{"customerKey":"c-n","limit":"50.00","outstanding":"10.00","available":"40.00",)"
              R"("asOf":null,"offline":true,"unknown":false},"bills":{"customerKey":"c-n","outstanding":null,)"
              R"("advance":null,"asOf":null,"offline":true,"more":false,"bills":[{"key":"local:)" +
                  s.text("SELECT local_id FROM sales_invoice") +
                  R"(","name":null,"localId":")" + s.text("SELECT local_id FROM sales_invoice") +
                  R"(","offlineNumber":"T1-000001","outlet":"Riyadh Main","postingDate":")" +
                  s.text("SELECT posting_date FROM sales_invoice") +
                  R"(","grandTotal":"10.00","outstanding":"10.00","pending":true}]},"settleTicks":true})");
  }
}

TEST_F(CreditCommands, TheReceiptsTakenOnAccount) {
  auto& s = c_.service();
  EXPECT_EQ(c_.call("credit_receipts"),
            ServiceCommands::error_of("credit_off", "House Account is not switched on for this outlet"));
  switch_on(R"({"restaurant_credit":1})");
  // Nothing taken yet is an empty list, not null and not a refusal.
  EXPECT_EQ(c_.call("credit_receipts"), (Reply{true, "[]"}));
  auto stored = s.restaurant().db([&](pos_core::db::Connection& conn) -> pos_core::Result<void> {
    for (const char* shift : {"s-1", "s-2"}) {
      pos_core::repo::account_receipt::ReceiptRow r;
      r.local_id = std::string("r") + shift;  // rs-1, rs-2
      r.shift_local_id = shift;
      r.customer_key = "CUST-A";
      r.customer_name = "Amal";
      r.mode_of_payment = "Mode 0";
      r.amount_minor = 1250;
      r.currency_precision = 2;
      // The last digit of the shift id becomes the second: s-1 gives 09:00:01 and s-2 gives
      // 09:00:02. The receipt of s-2 is thus the newer one and must come first.
      r.created_at = std::string("2025-03-08T09:00:0") + shift[2] + ".000Z";
      TRY(pos_core::repo::account_receipt::insert(conn, r, s.clock().now()));
    }
    return {};
  });
  ASSERT_TRUE(stored);
  // Boils a reply down to its receipt ids, in reply order. The marker is 11 characters long and
  // the ids here 4, so rs-2 followed by rs-1 gives "rs-2 rs-1". The capital L keeps "shiftLocalId"
  // from matching. A refusal is returned as its JSON, so one table can hold both kinds of case.
  const auto ids = [&](const char* args) {
    const Reply r = c_.call("credit_receipts", args);
    if (!r.ok) return r.json;
    std::string out;
    for (std::size_t at = 0; (at = r.json.find(R"("localId":")", at)) != std::string::npos; at += 11)
      out += (out.empty() ? "" : " ") + r.json.substr(at + 11, 4);
    return out;
  };
  struct Case {
    const char* args;
    std::string answer;
  };
  // Null counts as no shift given, spaces around an id are dropped, and an unknown shift finds
  // nothing. A space inside the id, or an empty id, is refused.
  const Case cases[] = {
      {"{}", "rs-2 rs-1"},
      {R"({"shiftLocalId":null})", "rs-2 rs-1"},
      {R"({"shiftLocalId":" s-1 "})", "rs-1"},
      {R"({"shiftLocalId":"s-9"})", ""},
      {R"({"shiftLocalId":"s 1"})", R"({"code":"validation","message":"Invalid shift id"})"},
      {R"({"shiftLocalId":""})", R"({"code":"validation","message":"Invalid shift id"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(ids(c.args), c.answer);
  }
  // 1250 minor units at precision 2 are written as "12.50".
  const Reply one = c_.call("credit_receipts", R"({"shiftLocalId":"s-1"})");
  EXPECT_TRUE(one.json.starts_with(R"([{"localId":"rs-1","shiftLocalId":"s-1","customerKey":"CUST-A",)"
                                   R"("customerName":"Amal","modeOfPayment":"Mode 0","cash":true,"currency":"SAR",)"
                                   R"("amount":"12.50","previousBalance":null,)"))
      << one.json;
  // With staff sessions in use and nobody signed in.
  ASSERT_TRUE(c_.restaurant().app().with_db([](pos_core::db::Connection& conn) -> pos_core::Result<void> {
    tavelo_testing::add_cashier(conn, {"sara", "Sara", "2468", {"Cashier"}});
    return {};
  }));
  // The cashier has to be stored before the session is refreshed, and the lock comes last. The
  // same command answered without a sign-in until now, so the refusal below is due to these steps.
  c_.restaurant().app().refresh_session();
  c_.restaurant().lock();
  EXPECT_EQ(c_.call("credit_receipts"),
            ServiceCommands::error_of("locked", "The till is locked. Enter your PIN to continue."));
}

TEST_F(CreditCommands, TheCustomerListsOfTheHouseAccountScreens) {
  auto& s = c_.service();
  // The rows differ in what decides a listing: c-d is disabled, c-l has no server name, c-w is the
  // walk-in customer, and only c-a has credit_enabled 1. The name of c-c holds % and _ to show
  // that they are not taken as wildcards.
  s.exec("INSERT INTO customer (local_id, erp_name, customer_name, customer_name_lc, mobile_no, tax_id, sync_state, "
         "created_at, updated_at, disabled, credit_enabled) VALUES "
         "('c-a', 'CUST-A', 'Amal', 'amal', '0551111111', NULL, 'synced', 'x', 'x', 0, 1), "
         "('c-b', 'CUST-B', 'Badr Al Amal', 'badr al amal', '0552222222', 'TX-9', 'synced', 'x', 'x', 0, 0), "
         "('c-c', 'CUST-C', 'Camal 50%_off', 'camal 50%_off', NULL, NULL, 'synced', 'x', 'x', 0, 0), "
         "('c-d', 'CUST-D', 'Amal Gone', 'amal gone', NULL, NULL, 'synced', 'x', 'x', 1, 0), "
         "('c-l', NULL, 'Amal Local', 'amal local', NULL, NULL, 'local', 'x', 'x', 0, 0), "
         "('c-w', 'Walk-in Customer', 'Walk-in', 'walk-in', NULL, NULL, 'synced', 'x', 'x', 0, 0)");
  // The balance row is keyed by the server name CUST-A, not by c-a. Its 1250 overdue minor units
  // are expected as "12.50" further down.
  s.exec("INSERT INTO customer_credit (customer_key, outstanding_minor, fetched_at, local_fetched_at, overdue_minor, "
         "oldest_unpaid) VALUES ('CUST-A', 5000, 't', 't', 1250, '2025-01-02')");
  EXPECT_EQ(c_.call("credit_customers", R"({"query":""})"),
            ServiceCommands::error_of("credit_off", "House Account is not switched on for this outlet"));
  switch_on(R"({"restaurant_credit":1})");
  // With credit on but customer_flag not set, asking for candidates is refused instead of
  // answering an empty list.
  EXPECT_EQ(c_.call("credit_candidates", R"({"query":""})"),
            ServiceCommands::error_of("validation", "Enabling a House Account is not available at this outlet"));
  // Gives the found ids in reply order, or the refusal's JSON. The customer ids are three
  // characters long, hence the 3 taken after the 11 of the marker.
  const auto names = [&](const char* command, const std::string& query) {
    const Reply r = c_.call(command, R"({"query":")" + query + R"("})");
    if (!r.ok) return r.json;
    std::string out;
    for (std::size_t at = 0; (at = r.json.find(R"("localId":")", at)) != std::string::npos; at += 11)
      out += (out.empty() ? "" : " ") + r.json.substr(at + 11, 3);
    return out;
  };
  const std::string too_long = R"({"code":"validation","message":"Search text is too long"})";
  struct Case {
    const char* command;
    std::string query;
    std::string found;
  };
  // The length limit lies between the last two rows: 140 characters are searched for, 141 are
  // refused. The 141 are all spaces, so the length is judged before trimming.
  const Case all[] = {
      {"credit_customers", "", "c-a c-l c-b c-c"},           // all but the disabled and the walk-in, by name
      {"credit_customers", " AMAL ", "c-a c-l c-b c-c"},     // names starting with it first
      {"credit_customers", "0552", "c-b"},                   // mobile
      {"credit_customers", "tx-9", "c-b"},                   // tax id, lower-cased
      {"credit_customers", "cust-c", "c-c"},                 // server name
      {"credit_customers", "%_", "c-c"},                     // taken literally
      {"credit_customers", "_", "c-c"},
      {"credit_customers", "walk", ""},
      {"credit_customers", std::string(140, 'a'), ""},
      {"credit_customers", std::string(141, ' '), too_long},
  };
  for (const auto& c : all) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(names(c.command, c.query), c.found);
  }
  // The find takes the overdue amount and the oldest unpaid date together, as neighbours in Amal's
  // view.
  const Reply amal = c_.call("credit_customers", R"({"query":"amal"})");
  EXPECT_NE(amal.json.find(R"("overdue":"12.50","oldestUnpaid":"2025-01-02")"), std::string::npos) << amal.json;

  switch_on(R"({"restaurant_credit":1,"credit_terms":1})");
  auto& r = s.restaurant();
  ASSERT_TRUE(r.db([&](pos_core::db::Connection& conn) -> pos_core::Result<void> {
    // This edit must follow switch_on, which has just written "credit" without customer_flag.
    restaurant_testing::edit_bootstrap(conn, s.clock().now(),
                                       {{"credit", R"({"enabled":1,"customer_flag":1})"}});
    return {};
  }));
  // With the flag set the lists divide the customers: c-a has an account, c-b and c-c may be given
  // one. c-l now drops out of both, having neither an account nor a server name.
  const Case flagged[] = {
      {"credit_customers", "", "c-a"},                // only those with a House Account
      {"credit_candidates", "", "c-b c-c"},           // known to the server, without one
      {"credit_candidates", "badr", "c-b"},
      {"credit_candidates", std::string(141, 'a'), too_long},
  };
  for (const auto& c : flagged) {
    SCOPED_TRACE(std::string(c.command) + " " + c.query);
    EXPECT_EQ(names(c.command, c.query), c.found);
  }
  // With staff sessions in use and nobody signed in, neither list answers.
  ASSERT_TRUE(r.app().with_db([](pos_core::db::Connection& conn) -> pos_core::Result<void> {
    tavelo_testing::add_cashier(conn, {"sara", "Sara", "2468", {"Cashier"}});
    return {};
  }));
  // As in the receipts test, the refresh follows the new cashier and the lock follows the refresh.
  // Both lists answered the empty query just before.
  r.app().refresh_session();
  r.lock();
  for (const char* command : {"credit_customers", "credit_candidates"})
    EXPECT_EQ(c_.call(command, R"({"query":""})"),
              ServiceCommands::error_of("locked", "The till is locked. Enter your PIN to continue."))
        << command;
}

// The cancel and reprint commands read their arguments and answer the
// service's refusals with their codes.
TEST_F(CreditCommands, CancelsAndReprints) {
  EXPECT_EQ(c_.call("quote_credit_cancel", R"({"billKey":"local:s-1"})"),
            ServiceCommands::error_of("credit_off", "House Account is not switched on for this outlet"));
  switch_on(R"({"restaurant_credit":1})");
  // A missing key already fails when the argument is read; the blank key in the next call is read
  // and then refused by the service with its own message.
  EXPECT_FALSE(c_.call("quote_credit_cancel", R"({})").ok);
  EXPECT_EQ(c_.call("quote_credit_cancel", R"({"billKey":"  "})"),
            ServiceCommands::error_of("validation", "The bill is missing"));
  EXPECT_EQ(c_.call("quote_credit_cancel", R"({"billKey":"SINV-404"})"),
            ServiceCommands::error_of("not_found",
                                      "This bill is not on the customer's list: open the House Account again"));
  // Three stages of the reference: absent, the input cannot be read; blank, the service refuses
  // it; given as r-1, the call gets as far as looking for the bill. The reference is therefore
  // checked before the bill.
  EXPECT_FALSE(c_.call("cancel_credit_bill", R"({"input":{"billKey":"SINV-404","reason":"x"}})").ok);
  EXPECT_EQ(c_.call("cancel_credit_bill", R"({"input":{"billKey":"SINV-404","reason":"x","clientRef":" "}})"),
            ServiceCommands::error_of("validation", "The cancel is missing its reference"));
  EXPECT_EQ(c_.call("cancel_credit_bill", R"({"input":{"billKey":"SINV-404","reason":"x","clientRef":"r-1"}})"),
            ServiceCommands::error_of("not_found",
                                      "This bill is not on the customer's list: open the House Account again"));
  // The same unknown bill has a different message here, because a reprint looks for a cancel made
  // at this till and not for a bill on the customer's list.
  EXPECT_EQ(c_.call("print_credit_cancel", R"({"billKey":"SINV-404"})"),
            ServiceCommands::error_of("not_found", "This bill was not cancelled at this till"));
  // A blank receipt id is refused as missing, while one that is filled in but unknown is reported
  // as not found.
  EXPECT_EQ(c_.call("print_credit_receipt", R"({"localId":" "})"),
            ServiceCommands::error_of("validation", "The receipt is missing"));
  EXPECT_EQ(c_.call("print_credit_receipt", R"({"localId":"r-404"})"),
            ServiceCommands::error_of("not_found", "Receipt not found"));
}

}  // namespace
}  // namespace tavelo_restaurant_lib::commands
