/*
 * Tests customer creation first at the database step, then through the application.
 * `CreateCustomerTest` calls `create_customer` with approvals built by hand and compares the
 * stored row, the queued document and the audit text. The `PosApp` tests obtain approvals from a
 * manager and check what the application adds: the outlet's switch, single use of an approval, and
 * the handling of failures before and after the commit.
 */
#include "pos_core/service/customers/create.hpp"

#include <gtest/gtest.h>

#include "pos_core/app/pos_app.hpp"
#include "tavelo_testing/golden_payload.hpp"
#include "tavelo_testing/log_capture.hpp"
#include "tavelo_testing/parsed_json.hpp"
#include "tavelo_testing/retail_till.hpp"

namespace pos_core::service::customers {
namespace {

using approvals::Approval;
using approvals::ApprovalAction;
using tavelo_testing::parsed;

// Opens everything a House Account needs: the terms feature, both credit switches, and Manager as
// the approving role. Without the last, omar's approvals in the application tests would have no
// role to rest on.
void house_accounts(json::Value& raw) {
  raw.set("features", parsed(R"({"credit_terms":true})"));
  raw.set("credit", parsed(R"({"enabled":true,"new_customer_facility":"1"})"));
  raw.set("approvals", parsed(R"({"approver_roles":["Manager"],"required":[]})"));
}

// The name has spaces at both ends on purpose, so that the tests see it trimmed in the row, the
// document and the approval subject.
NewCustomerInput noor() {
  NewCustomerInput in;
  in.customer_name = " Noor Salem ";
  in.mobile_no = "+968 9123 4567";
  in.email = "noor@example.com";
  return in;
}

// The approval subject of `noor()` without terms: the trimmed name, then the phone number reduced
// to its digits, so "+968 9123 4567" becomes 96891234567. It must change together with `noor()`.
constexpr std::string_view kSubject = "new_customer:Noor Salem|96891234567";

// Works below the application, so an approval here is judged only by its action and subject; no
// till has to have issued it.
class CreateCustomerTest : public ::testing::Test {
 protected:
  Result<CreatedCustomer> create(const NewCustomerInput& in) { return create_customer(till_.conn(), in, till_.clock()); }
  // The queued outbox payload of the created customer, found by its event id.
  json::Value document(const CreatedCustomer& c) {
    return parsed(tavelo_testing::queued_payload(till_.conn(), c.event_id));
  }
  std::int64_t stored() { return till_.count("SELECT COUNT(*) FROM customer"); }

  tavelo_testing::RetailTill till_{tavelo_testing::RetailTillOptions{2, house_accounts}};
};

TEST_F(CreateCustomerTest, StoredQueuedAndAudited) {
  auto c = create(noor());
  ASSERT_TRUE(c) << c.error().message;
  EXPECT_EQ(c->view.customer_name, "Noor Salem");
  EXPECT_EQ(c->view.mobile_no, "+968 9123 4567");
  EXPECT_EQ(c->view.sync_state, types::DocSyncState::Queued);
  // Without an approval the flag is absent, not false, and the document below has no
  // credit_facility member at all.
  EXPECT_EQ(c->view.credit_enabled, std::nullopt);
  EXPECT_EQ(c->view.erp_name, std::nullopt);
  const std::string& id = c->view.local_id;
  EXPECT_EQ(document(*c), parsed(R"({"customer_group":null,"customer_name":"Noor Salem","email_id":"noor@example.com",)"
                                 R"("local_id":")" + id + R"(","mobile_no":"+968 9123 4567","tax_id":null,"territory":null})"));
  EXPECT_EQ(till_.text("SELECT label || '|' || aggregate_type || '|' || operation || '|' || aggregate_local_id "
                       "FROM sync_outbox"),
            "Customer \u00b7 Noor Salem|Customer|submit|" + id);
  // The audit detail is compared as text. It holds only the event id here, and the actor is the
  // device's user.
  EXPECT_EQ(till_.text("SELECT detail_json || '|' || actor || '|' || entity_type || '|' || entity_id FROM audit_event "
                       "WHERE event_type = 'customer_created'"),
            R"({"event_id":")" + c->event_id + R"("}|cashier@example.com|Customer|)" + id);
  EXPECT_EQ(till_.text("SELECT customer_name_lc FROM customer"), "noor salem");
}

// Walks the refusals in the order the code reaches them: an unreadable limit, terms without an
// approval, then two approvals that do not fit.
TEST_F(CreateCustomerTest, TermsNeedTheFacilityAndTheFacilityItsOwnApproval) {
  NewCustomerInput in = noor();
  in.credit_terms = true;
  in.credit_limit = "abc";
  EXPECT_EQ(create(in).error(), error::validation("Credit limit: invalid number \"abc\""));
  in.credit_limit = "250";
  EXPECT_EQ(create(in).error(), error::validation("Credit limit and days need the House Account"));

  // The terms are part of the subject, with "-" for days not given, so changing the limit or the
  // days calls for a new approval.
  const std::string subject = std::string(kSubject) + "|limit 250|days -";
  // The right subject with the wrong action is refused, and below it the right action with a
  // subject that lacks the terms. Both answers name the subject that is needed.
  in.approval = Approval{ApprovalAction::CreditSale, subject, "omar", "t"};
  EXPECT_EQ(create(in).error(), error::approval_required("credit_facility", subject));
  in.approval = Approval{ApprovalAction::CreditFacility, std::string(kSubject), "omar", "t"};
  EXPECT_EQ(create(in).error(), error::approval_required("credit_facility", subject));
  // Checked once after all four refusals: none of them left a customer, an event or an audit row.
  EXPECT_EQ(stored(), 0);
  EXPECT_EQ(till_.count("SELECT COUNT(*) FROM sync_outbox"), 0);
  EXPECT_EQ(till_.count("SELECT COUNT(*) FROM audit_event"), 0);
}

TEST_F(CreateCustomerTest, AFacilityWithAndWithoutALimit) {
  struct Case {
    std::optional<std::string> limit;
    std::optional<std::uint32_t> days;
    std::string facility;  // the document's credit_facility
    std::optional<std::int64_t> local_limit;
  };
  // At two decimals "250.5" is sent as "250.50" and stored as 25050. A limit of "0" is sent as
  // "0.00" but leaves the local column null, as does no limit, which is not sent either. 365 is
  // the largest number of days accepted.
  const Case cases[] = {
      {"0", std::nullopt, R"({"approved_at":"at-1","approved_by":"omar","credit_limit":"0.00"})", std::nullopt},
      {"250.5", 30, R"({"approved_at":"at-1","approved_by":"omar","credit_days":30,"credit_limit":"250.50"})", 25050},
      {std::nullopt, 365, R"({"approved_at":"at-1","approved_by":"omar","credit_days":365})", std::nullopt},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.facility);
    NewCustomerInput in = noor();
    in.customer_name = "Noor " + std::to_string(++n);
    in.credit_terms = true;
    in.credit_limit = c.limit;
    in.credit_days = c.days;
    // Has to come after the name and terms are set, because the subject is computed from them.
    in.approval = Approval{ApprovalAction::CreditFacility, *credit_facility_subject(in), "omar", "at-1"};
    auto made = create(in);
    ASSERT_TRUE(made) << made.error().message;
    EXPECT_EQ(made->view.credit_enabled, true);
    EXPECT_EQ(*document(*made).find("credit_facility"), parsed(c.facility));
    auto limit = till_.conn().query_int64("SELECT credit_limit_minor FROM customer WHERE local_id = ?1",
                                          made->view.local_id);
    EXPECT_EQ(*limit, c.local_limit);
  }
  // Approved without terms: the approver and time only.
  NewCustomerInput plain = noor();
  plain.credit_limit = "99";  // ignored without the terms flag
  // The bare subject fits although a limit was typed, which shows that an ignored limit stays out
  // of the subject as well as the document.
  plain.approval = Approval{ApprovalAction::CreditFacility, std::string(kSubject), "omar", "at-2"};
  auto made = create(plain);
  ASSERT_TRUE(made) << made.error().message;
  EXPECT_EQ(*document(*made).find("credit_facility"), parsed(R"({"approved_at":"at-2","approved_by":"omar"})"));
  // The loop above has already written audit rows, so the newest is picked by id.
  EXPECT_EQ(till_.text("SELECT detail_json FROM audit_event ORDER BY id DESC LIMIT 1"),
            R"({"credit_facility":{"approved_at":"at-2","approved_by":"omar"},"event_id":")" + made->event_id + "\"}");
}

// Through the application: only an approval this till holds is used, once;
// a failure after the commit is logged and the customer answered.
class PosAppCustomerTest : public ::testing::Test {
 protected:
  // The till is unlocked by sara, who is only a Cashier; omar holds the Manager role that
  // approves.
  void SetUp() override {
    till_.cashier({"omar", "Omar", "1357", {"Manager"}});
    till_.cashier({"sara", "Sara", "2468", {"Cashier"}});
    app_ = till_.start_app();
    ASSERT_TRUE(app_);
    ASSERT_TRUE(app_->unlock("sara", "2468"));
  }
  // Has omar approve exactly the subject of `noor()`. A test that changes the name, phone or terms
  // afterwards would no longer fit the approval.
  NewCustomerInput approved() {
    NewCustomerInput in = noor();
    auto a = app_->approve_for(ApprovalAction::CreditFacility, kSubject, "omar", "1357");
    EXPECT_TRUE(a) << a.error().message;
    in.approval = *a;
    return in;
  }

  tavelo_testing::RetailTill till_{tavelo_testing::RetailTillOptions{2, house_accounts}};
  std::shared_ptr<app::PosApp> app_;
};

// Without the outlet's new-customer facility a facility approval is refused
// before it is taken: the customer is not made.
TEST(PosAppCustomer, AFacilityNeedsTheOutletsSwitch) {
  // Runs the full setup first and then replaces the credit block, so the new-customer switch is
  // the one thing that differs from the other tests.
  tavelo_testing::RetailTill till{tavelo_testing::RetailTillOptions{2, [](json::Value& raw) {
                                    house_accounts(raw);
                                    raw.set("credit", parsed(R"({"enabled":true})"));
                                  }}};
  till.cashier({"omar", "Omar", "1357", {"Manager"}});
  till.cashier({"sara", "Sara", "2468", {"Cashier"}});
  auto app = till.start_app();
  ASSERT_TRUE(app);
  ASSERT_TRUE(app->unlock("sara", "2468"));
  NewCustomerInput in = noor();
  auto a = app->approve_for(ApprovalAction::CreditFacility, kSubject, "omar", "1357");
  ASSERT_TRUE(a) << a.error().message;
  in.approval = *a;
  EXPECT_EQ(app->create_customer(in).error(), error::validation("House Account is not switched on at this outlet"));
  // The same customer without the approval is accepted: the switch governs the facility, not the
  // making of customers.
  in.approval.reset();
  EXPECT_TRUE(app->create_customer(in));
}

TEST_F(PosAppCustomerTest, AHeldApprovalIsUsedOnce) {
  // Action, subject, approver and time are all plausible, yet it is refused because the till never
  // gave this approval.
  NewCustomerInput forged = noor();
  forged.approval = Approval{ApprovalAction::CreditFacility, std::string(kSubject), "omar",
                             clock::iso(till_.clock().now())};
  EXPECT_EQ(app_->create_customer(forged).error(), error::approval_required("credit_facility", kSubject));

  const NewCustomerInput in = approved();
  auto made = app_->create_customer(in);
  ASSERT_TRUE(made) << made.error().message;
  EXPECT_EQ(made->credit_enabled, true);
  EXPECT_EQ(till_.audits("approval_used"), 1);
  EXPECT_EQ(app_->sync().snapshot().pending, 1);
  // The very same input fails the second time, as its approval has been spent, and the customer
  // count stays at one.
  EXPECT_EQ(app_->create_customer(in).error(), error::approval_required("credit_facility", kSubject));
  EXPECT_EQ(till_.count("SELECT COUNT(*) FROM customer"), 1);
}

// The email is not part of the subject, so the approval still fits and the failure comes from the
// field check. Afterwards the till still holds the approval, and the cashier can correct the email
// without asking the manager again.
TEST_F(PosAppCustomerTest, AFailedStepGivesTheApprovalBack) {
  NewCustomerInput in = approved();
  in.email = "not an email";
  EXPECT_EQ(app_->create_customer(in).error(), error::validation("Email address is not valid"));
  EXPECT_EQ(app_->given({*in.approval}).size(), 1u);
}

TEST_F(PosAppCustomerTest, AFailureAfterTheCommitIsLoggedNotAnswered) {
  // The trigger blocks only "approval_used" rows. The "customer_created" row still goes in, so the
  // creation commits and the failure falls in the step after it.
  ASSERT_TRUE(till_.conn().exec("CREATE TRIGGER no_used BEFORE INSERT ON audit_event "
                                "WHEN NEW.event_type = 'approval_used' BEGIN SELECT RAISE(ABORT, 'audit is full'); END"));
  tavelo_testing::LogCapture log;
  auto made = app_->create_customer(approved());
  ASSERT_TRUE(made) << made.error().message;
  EXPECT_EQ(till_.count("SELECT COUNT(*) FROM customer"), 1);
  EXPECT_EQ(till_.count("SELECT COUNT(*) FROM sync_outbox WHERE aggregate_type = 'Customer'"), 1);
  // The warning has to carry the database's own reason, since the caller sees plain success.
  const auto lines = log.matching("customer created, but its approval could not be recorded");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("WARN"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("audit is full"), std::string::npos) << lines[0];
}

}  // namespace
}  // namespace pos_core::service::customers
