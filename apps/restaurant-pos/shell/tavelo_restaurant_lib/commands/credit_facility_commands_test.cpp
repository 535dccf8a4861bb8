/*
 * Runs the House Account commands of the till against a test service and checks their JSON replies
 * and the rows they leave in the database. A manager's approval comes first: approve_credit checks
 * approver, PIN and details and answers with a grant whose subject spells out exactly what was
 * approved. That reply is passed back whole to enable_credit_customer or create_credit_customer,
 * which work out the subject again from their own input and accept the grant once. The tests share
 * a fixture that seeds customers and cashiers and can switch features on and off, and a separate
 * table checks how mobile numbers are reduced for comparison.
 */
#include <gtest/gtest.h>

#include <string>

#include "restaurant_core/credit/mobile.hpp"
#include "restaurant_testing/outlet.hpp"
#include "tavelo_restaurant_lib/commands/credit_commands.hpp"
#include "tavelo_restaurant_lib/commands/service_fixture.hpp"
#include "tavelo_testing/cashiers.hpp"

namespace tavelo_restaurant_lib::commands {
namespace {

using testing::ServiceCommands;

// Leading zeros go first and the country code after them, so 00966501234567 becomes 966501234567
// and then 501234567. The code is dropped only when enough digits are there: 966123456 has nine
// and stays whole, 9661234567 has ten and becomes 1234567. Without a country code the zeros still
// go, and a number of zeros alone ends up empty.
TEST(CreditNationalNumber, OneNumberHoweverItIsTyped) {
  struct Case {
    const char* digits;
    const char* country;
    const char* national;
  };
  const Case cases[] = {
      {"0501234567", "966", "501234567"},      {"966501234567", "966", "501234567"},
      {"00966501234567", "966", "501234567"},  {"966123456", "966", "966123456"},  // nine digits keep them
      {"9661234567", "966", "1234567"},        // ten digits lose them
      {"00", "966", ""},                       {"0501234567", "", "501234567"},
      {"00501234567", "", "501234567"},
  };
  for (const auto& c : cases) {
    // Names the failing row in the test output, since the expectation below does not stop the
    // loop.
    SCOPED_TRACE(c.digits);
    EXPECT_EQ(restaurant_core::credit::national_number(c.digits, c.country), c.national);
  }
}

// House Accounts with new customers, their facility and credit terms on;
// Sara (cashier, signed in) and Maha (POS Manager, the approver role, PIN
// 1357). Omar (CUST-7) is
// on the server without a House Account.
class CreditFacilityCommands : public ::testing::Test {
 protected:
  // The order matters: the cashiers must be stored before sara can unlock with her PIN. A fatal
  // failure in here makes googletest skip the test body, so no test runs on a half-filled
  // database.
  void SetUp() override {
    auto& s = c_.service();
    switch_on(R"({"restaurant_credit":1,"till_new_customer":1,"credit_terms":1})");
    // Omar can be enabled, Lama has no server name yet, Gone and Dana are disabled, and the last
    // row is the walk-in customer. Omar and Dana share one number in two spellings, +966 50 123
    // 4567 and 0501234567, both 501234567 once reduced, so a duplicate search has to skip Dana and
    // find Omar.
    s.exec("INSERT INTO customer (local_id, erp_name, customer_name, customer_name_lc, mobile_no, sync_state, "
           "created_at, updated_at, disabled, credit_enabled) VALUES "
           "('c-7', 'CUST-7', 'Omar', 'omar', '+966 50 123 4567', 'synced', 'x', 'x', 0, 0), "
           "('c-l', NULL, 'Lama', 'lama', '0559999999', 'local', 'x', 'x', 0, 0), "
           "('c-x', NULL, 'Gone', 'gone', NULL, 'local', 'x', 'x', 1, 0), "
           "('c-d', 'CUST-D', 'Dana', 'dana', '0501234567', 'synced', 'x', 'x', 1, 0), "
           "('c-w', 'Walk-in Customer', 'Walk-in', 'walk-in', '0508888888', 'synced', 'x', 'x', 0, 0)");
    auto& app = c_.restaurant().app();
    ASSERT_TRUE(app.with_db([](pos_core::db::Connection& conn) -> pos_core::Result<void> {
      tavelo_testing::add_cashier(conn, {"sara", "Sara", "2468", {"Cashier"}});
      tavelo_testing::add_cashier(conn, {"mgr", "Maha", "1357", {"POS Manager"}});
      return {};
    }));
    app.refresh_session();
    // Sara stays signed in, so a grant by mgr comes from someone other than the signed-in cashier
    // unless a test unlocks mgr itself.
    ASSERT_TRUE(app.unlock("sara", "2468"));
  }
  // Pass the full set of features on each call: the tests turn a feature off by leaving its key
  // out. Leaving out the second argument puts the credit settings back to both switches on. The
  // approvals part is the same each time, with POS Manager as the only approver role.
  void switch_on(const char* features, const char* credit = R"({"enabled":1,"new_customer_facility":1})") {
    auto& s = c_.service();
    ASSERT_TRUE(s.restaurant().db([&](pos_core::db::Connection& conn) -> pos_core::Result<void> {
      restaurant_testing::edit_bootstrap(conn, s.clock().now(),
                                         {{"features", features},
                                          {"credit", credit},
                                          {"approvals", R"({"approver_roles":["POS Manager"],"required":[]})"}});
      return {};
    }));
  }
  // approve_credit for a new customer or an existing one, as JSON members.
  Reply approve(const std::string& members, const char* pin = "1357") {
    // The approver is sent with spaces around it, so the grants made through this helper also need
    // the command to accept a padded name. The members are pasted in as they are and only the
    // outer object is closed here, so a caller that opens a nested object must close it.
    return c_.call("approve_credit", R"({"action":"credit_facility","approver":" mgr ","pin":")" + std::string(pin) +
                                         "\"," + members + "}");
  }
  std::int64_t count(const std::string& sql) { return c_.service().count(sql); }
  // googletest builds a new fixture, and with it a new harness, for each test. The exact row
  // counts below rely on starting without earlier outbox or audit rows.
  ServiceCommands c_;
};

// Goes through the refusals and the subjects of approve_credit first, then the PIN and role rules,
// and last the feature switches. The switches come last because each change affects the calls
// after it.
TEST_F(CreditFacilityCommands, ApprovalsAndTheirSubjects) {
  // The customer object is left open on purpose so that a case can add a limit and days before
  // closing it. The padded name and the dash and space in the number show up cleaned in the
  // subject, as Huda and 0501112222.
  const std::string nc = R"("customer":{"customerName":" Huda ","mobileNo":"050-111 2222")";
  struct Case {
    std::string args;  // the whole argument object
    std::string answer;  // the subject granted, or the refusal's JSON
  };
  // Keeps only the JSON of the expected error, so refusals and granted subjects fit in the same
  // string field.
  const auto err = [](const char* code, const char* text) { return ServiceCommands::error_of(code, text).json; };
  // In a subject a dash means the term was not given, while 0 means zero was asked for: a blank
  // limit with 0 days gives credit_terms:CUST-7|-|0, and a limit of -0 without days gives
  // credit_terms:CUST-7|0|-. Amounts lose needless decimals, so 500.00 becomes 500. A customer may
  // be named by local id or server name, and both c-7 and CUST-7 lead to CUST-7. Days are accepted
  // up to 365 and refused at 366.
  const Case cases[] = {
      {R"({"action":"credit_facility","approver":"mgr","pin":"1357",)" + nc + R"(},"existing":{"customerKey":"CUST-7"}})",
       err("validation", "Approve a new customer or an existing one, not both")},
      {R"({"action":"credit_sale","approver":"mgr","pin":"1357","existing":{"customerKey":"CUST-7"}})",
       err("validation", "credit_sale is not approved for a customer's House Account")},
      {R"({"action":"price_change","approver":"mgr","pin":"1357"})",
       err("validation", "price_change is not a House Account approval")},
      {R"({"action":"credit_facility","approver":"mgr","pin":"1357"})",
       err("validation", "The House Account of a new customer is approved with the customer's details")},
      {R"({"action":"credit_facility","subject":"x","approver":"mgr","pin":"1357","existing":{"customerKey":"CUST-7"}})",
       err("validation", "The House Account of a customer is approved without a subject")},
      {R"({"action":"credit_facility","subject":"  ","approver":"mgr","pin":"1357",)" + nc + "}}",
       "new_customer:Huda|0501112222|limit -|days -"},
      {R"({"action":"credit_facility","approver":"mgr","pin":"1357",)" + nc + R"(,"creditLimit":"500.00","creditDays":30}})",
       "new_customer:Huda|0501112222|limit 500|days 30"},
      {R"({"action":"credit_facility","approver":"mgr","pin":"1357","customer":{"customerName":"Huda","mobileNo":" "}})",
       err("validation", "Enter the customer's mobile number")},
      {R"({"action":"credit_facility","approver":"mgr","pin":"1357","existing":{"customerKey":" CUST-7 ","creditLimit":"500.00","creditDays":30}})",
       "credit_terms:CUST-7|500|30"},
      {R"({"action":"credit_facility","approver":"mgr","pin":"1357","existing":{"customerKey":"c-7","creditLimit":"  ","creditDays":0}})",
       "credit_terms:CUST-7|-|0"},
      {R"({"action":"credit_facility","approver":"mgr","pin":"1357","existing":{"customerKey":"c-7","creditLimit":"-0"}})",
       "credit_terms:CUST-7|0|-"},
      {R"({"action":"credit_facility","approver":"mgr","pin":"1357","existing":{"customerKey":"c-7","creditLimit":"12.345"}})",
       err("validation", "Credit limit: more than 2 decimals")},
      {R"({"action":"credit_facility","approver":"mgr","pin":"1357","existing":{"customerKey":"c-7","creditLimit":"1,000"}})",
       err("validation", "Credit limit: invalid number \"1,000\"")},
      {R"({"action":"credit_facility","approver":"mgr","pin":"1357","existing":{"customerKey":"c-7","creditLimit":"-1"}})",
       err("validation", "Credit limit cannot be negative")},
      {R"({"action":"credit_facility","approver":"mgr","pin":"1357","existing":{"customerKey":"c-7","creditDays":366}})",
       err("validation", "Credit days must be between 0 and 365")},
      {R"({"action":"credit_facility","approver":"mgr","pin":"1357","existing":{"customerKey":"c-7","creditDays":365}})",
       "credit_terms:CUST-7|-|365"},
      {R"({"action":"credit_facility","approver":"mgr","pin":"1357","existing":{"customerKey":"c-l"}})",
       err("validation", "Sync the customer first")},
      {R"({"action":"credit_facility","approver":"mgr","pin":"1357","existing":{"customerKey":"c-x"}})",
       err("validation", "Customer is disabled")},
      {R"({"action":"credit_facility","approver":"mgr","pin":"1357","existing":{"customerKey":"CUST-D"}})",
       err("validation", "Customer is disabled")},
      {R"({"action":"credit_facility","approver":"mgr","pin":"1357","existing":{"customerKey":"Walk-in Customer"}})",
       err("validation", "The walk-in customer cannot have a House Account")},
      {R"({"action":"credit_facility","approver":"mgr","pin":"1357","existing":{"customerKey":"nobody"}})",
       err("not_found", "Customer not found")},
      // A name typed for the approver is not an approval: the PIN is checked.
      {R"({"action":"credit_facility","approver":"mgr","pin":"","existing":{"customerKey":"c-7"}})",
       err("validation", "Choose a manager and enter the PIN")},
      {R"({"action":"credit_facility","approver":"  ","pin":"1357","existing":{"customerKey":"c-7"}})",
       err("validation", "Choose a manager and enter the PIN")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const Reply r = c_.call("approve_credit", c.args);
    // A refusal must match the whole error. A grant is checked by its parts, and a grant where an
    // error was expected also fails, because the error text is not found as its subject.
    if (!r.ok) {
      EXPECT_EQ(r.json, c.answer);
      continue;
    }
    EXPECT_NE(r.json.find(R"("subject":")" + c.answer + "\""), std::string::npos) << r.json;
    EXPECT_NE(r.json.find(R"("action":"credit_facility")"), std::string::npos) << r.json;
    EXPECT_NE(r.json.find(R"("approver":"mgr")"), std::string::npos) << r.json;
  }
  const Reply wrong_pin = approve(R"("existing":{"customerKey":"c-7"})", "0000");
  EXPECT_FALSE(wrong_pin.ok);
  // A credit sale is approved with a free subject; the same action with an existing customer is
  // refused in the table above.
  const Reply sale = c_.call("approve_credit", R"({"action":"credit_sale","subject":"credit CUST-7 5","approver":"mgr","pin":"1357"})");
  EXPECT_TRUE(sale.ok) << sale.json;
  // A cashier without the manager's role may not approve.
  const Reply cashier = c_.call("approve_credit", R"({"action":"credit_facility","approver":"sara","pin":"2468","existing":{"customerKey":"c-7"}})");
  EXPECT_EQ(cashier.ok, false) << cashier.json;
  // The manager signed in still types the PIN for a House Account approval.
  ASSERT_TRUE(c_.restaurant().app().unlock("mgr", "1357"));
  for (const char* action : {"credit_facility", "credit_over_limit"}) {
    SCOPED_TRACE(action);
    // Only credit_facility gets a customer here. The over-limit action is sent without any subject
    // and still gets the PIN message.
    const std::string existing = std::string(action) == "credit_facility" ? R"(,"existing":{"customerKey":"c-7"})" : "";
    EXPECT_EQ(c_.call("approve_credit", std::string(R"({"action":")") + action + R"(","approver":"mgr","pin":"")" +
                                            existing + "}"),
              ServiceCommands::error_of("validation", "Choose a manager and enter the PIN"));
  }
  // Back to the cashier, so the remaining checks do not run under the manager's session.
  ASSERT_TRUE(c_.restaurant().app().unlock("sara", "2468"));
  // Terms off: the existing customer's facility is not offered; a new one with terms is refused.
  switch_on(R"({"restaurant_credit":1,"till_new_customer":1})");
  EXPECT_EQ(approve(R"("existing":{"customerKey":"c-7"})"),
            ServiceCommands::error_of("validation", "Enabling a House Account is not available at this outlet"));
  // With terms off the subject ends after the mobile number. The closing quote in the search
  // proves that no limit or days part follows.
  const Reply plain = approve(nc + "}");
  EXPECT_NE(plain.json.find(R"("subject":"new_customer:Huda|0501112222")"), std::string::npos) << plain.json;
  EXPECT_EQ(approve(nc + R"(,"creditLimit":"5"})"),
            ServiceCommands::error_of("validation", "Credit limit and days are not available at this outlet"));
  // House Accounts stay enabled here but the facility for new customers is missing from the credit
  // settings, which is enough to refuse.
  switch_on(R"({"restaurant_credit":1,"till_new_customer":1})", R"({"enabled":1})");
  EXPECT_EQ(approve(nc + "}"), ServiceCommands::error_of("validation", "House Account is not switched on at this outlet"));
  switch_on(R"({"restaurant_credit":1})");
  // The code must start right after the nine characters that open the error JSON. This pins the
  // code and leaves the message text free.
  EXPECT_EQ(approve(nc + "}").json.find("new_customer_off"), 9u);
  switch_on(R"({})");
  // The same price_change call got a validation error in the table. With the features off it gets
  // credit_off, so that switch is checked before the action.
  EXPECT_EQ(c_.call("approve_credit", R"({"action":"price_change","approver":"mgr","pin":"1357"})"),
            ServiceCommands::error_of("credit_off", "House Account is not switched on for this outlet"));
}

// Follows one grant through a mismatch, its use and a second try, then queues another change for
// the same customer.
TEST_F(CreditFacilityCommands, EnablingAnExistingCustomerUsesTheApprovalOnce) {
  auto& s = c_.service();
  const std::string input = R"("input":{"customerKey":"CUST-7","creditLimit":"500.00","creditDays":30})";
  // The approval is written by hand with the right subject, but nothing has been granted yet, so
  // it is refused. The error carries action@subject, which tells the till what to ask the manager
  // for.
  const Reply none = c_.call("enable_credit_customer",
                             "{" + input + R"(,"approval":{"action":"credit_facility","subject":"credit_terms:CUST-7|500|30","approver":"mgr","at":"2025-03-08T08:00:00.000Z"}})");
  EXPECT_EQ(none, ServiceCommands::error_of("approval_required", "credit_facility@credit_terms:CUST-7|500|30")) << none.json;
  const Reply granted = approve(R"("existing":{"customerKey":"CUST-7","creditLimit":"500.00","creditDays":30})");
  ASSERT_TRUE(granted.ok) << granted.json;
  // Other terms than approved: asked again, nothing written.
  const Reply other = c_.call("enable_credit_customer", R"({"input":{"customerKey":"CUST-7","creditLimit":"600"},"approval":)" +
                                                            granted.json + "}");
  // Days were left out this time, so the subject ends in a dash. The refusal does not use up the
  // grant: the same one succeeds below.
  EXPECT_EQ(other, ServiceCommands::error_of("approval_required", "credit_facility@credit_terms:CUST-7|600|-"));
  EXPECT_EQ(count("SELECT count(*) FROM sync_outbox WHERE aggregate_type = 'Customer Credit Facility'"), 0);

  const Reply on = c_.call("enable_credit_customer", "{" + input + R"(,"approval":)" + granted.json + "}");
  ASSERT_TRUE(on.ok) << on.json;
  EXPECT_NE(on.json.find(R"("localId":"c-7","erpName":"CUST-7")"), std::string::npos) << on.json;
  EXPECT_NE(on.json.find(R"("creditEnabled":true)"), std::string::npos) << on.json;
  // The local row changes at once, while the server's copy is still waiting in the outbox. The
  // limit is held in minor units, so 500.00 is stored as 50000.
  EXPECT_EQ(s.text("SELECT credit_enabled || '|' || credit_limit_minor FROM customer WHERE local_id = 'c-7'"), "1|50000");
  // The outbox row is keyed by the server name rather than the local id c-7, and its label shows
  // the customer's name.
  EXPECT_EQ(s.text("SELECT aggregate_local_id || '|' || label FROM sync_outbox WHERE aggregate_type = 'Customer Credit Facility'"),
            "credit-facility:CUST-7|House Account \u00b7 Omar");
  const std::string payload = s.text("SELECT payload_json FROM sync_outbox WHERE aggregate_type = 'Customer Credit Facility'");
  // The payload writes the amount with two decimals, 500.00, while the subject inside it keeps the
  // short form 500. The two must not be swapped, as the subject is compared as text.
  EXPECT_NE(payload.find(R"("credit_limit":"500.00")"), std::string::npos) << payload;
  EXPECT_NE(payload.find(R"("credit_days":30)"), std::string::npos) << payload;
  EXPECT_NE(payload.find(R"("subject":"credit_terms:CUST-7|500|30")"), std::string::npos) << payload;
  EXPECT_EQ(count("SELECT count(*) FROM facility_undo WHERE applied_updated_at IS NOT NULL"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM audit_event WHERE event_type = 'customer_facility_enabled'"), 1);
  // One use is recorded although two calls were refused before, so a refused approval leaves no
  // such event.
  EXPECT_EQ(count("SELECT count(*) FROM audit_event WHERE event_type = 'approval_used'"), 1);
  // The same approval a second time: used already.
  EXPECT_EQ(c_.call("enable_credit_customer", "{" + input + R"(,"approval":)" + granted.json + "}"),
            ServiceCommands::error_of("approval_required", "credit_facility@credit_terms:CUST-7|500|30"));

  // A second enable before the first was sent waits for it; a zero limit is
  // sent and leaves the local limit.
  const Reply again = approve(R"("existing":{"customerKey":"c-7","creditLimit":"0"})");
  // Omar already has a House Account at this point, and changing his terms still takes a fresh
  // approval through the same two commands.
  ASSERT_TRUE(again.ok) << again.json;
  ASSERT_TRUE(c_.call("enable_credit_customer", R"({"input":{"customerKey":"c-7","creditLimit":"0"},"approval":)" +
                                                    again.json + "}")
                  .ok);
  EXPECT_EQ(s.text("SELECT credit_limit_minor FROM customer WHERE local_id = 'c-7'"), "50000");
  // The newest facility event must point at the oldest one, which keeps the two changes in order
  // when they are sent.
  EXPECT_EQ(s.text("SELECT depends_on_event_id FROM sync_outbox WHERE aggregate_type = 'Customer Credit Facility' "
                   "ORDER BY sequence_no DESC LIMIT 1"),
            s.text("SELECT event_id FROM sync_outbox WHERE aggregate_type = 'Customer Credit Facility' "
                   "ORDER BY sequence_no LIMIT 1"));
  // Zero goes out as an explicit 0.00 and is not dropped like a limit that was never given.
  EXPECT_NE(s.text("SELECT payload_json FROM sync_outbox WHERE aggregate_type = 'Customer Credit Facility' "
                   "ORDER BY sequence_no DESC LIMIT 1").find(R"("credit_limit":"0.00")"),
            std::string::npos);
}

// Covers the duplicate check first, then creation with a facility, and last the switches that
// refuse it.
TEST_F(CreditFacilityCommands, CreatingACustomerOncePerMobile) {
  auto& s = c_.service();
  // The members land inside the input object, and so does the approval, as creditFacility. In
  // enable_credit_customer the approval sits next to the input instead.
  const auto create = [&](const std::string& members) {
    return c_.call("create_credit_customer", R"({"input":{)" + members + "}}");
  };
  EXPECT_EQ(create(R"("customerName":"Huda","mobileNo":"  ")"),
            ServiceCommands::error_of("validation", "Enter the customer's mobile number"));
  EXPECT_FALSE(create(R"("customerName":"Huda","mobileNo":"0501","extra":1)").ok);
  // Omar's number typed three ways is Omar.
  for (const char* mobile : {"0501234567", "00966501234567", "+966501234567"}) {
    SCOPED_TRACE(mobile);
    const Reply dup = create(std::string(R"("customerName":"Omar Two","mobileNo":")") + mobile + "\"");
    // A duplicate is a successful reply with its own outcome, so the till can show the customer it
    // found. It must name c-7 and not Dana, who has the same number but is disabled.
    ASSERT_TRUE(dup.ok) << dup.json;
    EXPECT_TRUE(dup.json.starts_with(R"({"outcome":"duplicate_mobile","customer":{"localId":"c-7")")) << dup.json;
  }
  // The walk-in and the disabled customer's numbers are nobody's; 5 digits are never compared.
  for (const char* mobile : {"0508888888", "12345"}) {
    SCOPED_TRACE(mobile);
    const Reply r = create(std::string(R"("customerName":"New","mobileNo":")") + mobile + "\"");
    // 12345 is refused as a number, so it never reaches the outcome check. 0508888888 belongs to
    // the walk-in row and still creates a customer.
    if (std::string(mobile) == "12345") {
      EXPECT_EQ(r, ServiceCommands::error_of("validation", "Mobile number is not valid"));
      continue;
    }
    EXPECT_TRUE(r.json.starts_with(R"({"outcome":"created")")) << r.json;
  }
  const Reply allowed = create(R"("customerName":"Omar Two","mobileNo":"0501234567","allowDuplicateMobile":true)");
  EXPECT_TRUE(allowed.json.starts_with(R"({"outcome":"created")")) << allowed.json;
  // Omar's own row is stored with spaces and a plus sign, so this exact text match does not count
  // him. The duplicate tries above added no row, or the count would be higher.
  EXPECT_EQ(count("SELECT count(*) FROM customer WHERE mobile_no = '0501234567'"), 2);  // Dana (disabled) and the new one

  // With a facility: the manager's approval of exactly these details, once.
  const std::string huda = R"("customerName":"Huda","mobileNo":"050 111 2222","creditLimit":"250","creditDays":15)";
  const Reply missing = create(huda + R"(,"creditFacility":{"action":"credit_facility","subject":"new_customer:Huda|0501112222|limit 250|days 15","approver":"mgr","at":"2025-03-08T08:00:00.000Z"})");
  EXPECT_EQ(missing, ServiceCommands::error_of("approval_required",
                                               "credit_facility@new_customer:Huda|0501112222|limit 250|days 15"));
  const Reply granted = approve(R"("customer":{)" + huda + "}");
  ASSERT_TRUE(granted.ok) << granted.json;
  // The name is part of the subject, so one changed letter asks for a new approval, and the grant
  // for Huda stays unused.
  const Reply renamed = create(R"("customerName":"Hoda","mobileNo":"050 111 2222","creditLimit":"250","creditDays":15,"creditFacility":)" + granted.json);
  EXPECT_EQ(renamed, ServiceCommands::error_of("approval_required",
                                               "credit_facility@new_customer:Hoda|0501112222|limit 250|days 15"));
  const Reply made = create(huda + R"(,"creditFacility":)" + granted.json);
  ASSERT_TRUE(made.ok) << made.json;
  EXPECT_TRUE(made.json.starts_with(R"({"outcome":"created","customer":{"localId":")")) << made.json;
  EXPECT_NE(made.json.find(R"("creditEnabled":true)"), std::string::npos) << made.json;
  // 250 is stored in minor units as 25000.
  EXPECT_EQ(s.text("SELECT credit_limit_minor FROM customer WHERE customer_name = 'Huda'"), "25000");
  EXPECT_EQ(count("SELECT count(*) FROM audit_event WHERE event_type = 'approval_used'"), 1);
  // Huda now owns this number, so duplicates are allowed here to get past that check and reach the
  // approval, which has been used.
  const Reply twice = create(R"("customerName":"Huda","mobileNo":"050 111 2222","allowDuplicateMobile":true,"creditLimit":"250","creditDays":15,"creditFacility":)" + granted.json);
  EXPECT_EQ(twice, ServiceCommands::error_of("approval_required",
                                             "credit_facility@new_customer:Huda|0501112222|limit 250|days 15"));
  // The facility switch off: asked for a facility, refused before anything.
  switch_on(R"({"restaurant_credit":1,"till_new_customer":1,"credit_terms":1})", R"({"enabled":1})");
  // The grant was already used, yet the answer is about the switch, so the switch is checked
  // before the approval.
  EXPECT_EQ(create(R"("customerName":"Zed","mobileNo":"0507777777","creditFacility":)" + granted.json),
            ServiceCommands::error_of("validation", "House Account is not switched on at this outlet"));
  switch_on(R"({"restaurant_credit":1})");
  // No facility is asked for here: without the till_new_customer feature even a plain customer
  // cannot be created.
  EXPECT_EQ(create(R"("customerName":"Zed","mobileNo":"0507777777")").json.find("new_customer_off"), 9u);
}

}  // namespace
}  // namespace tavelo_restaurant_lib::commands
