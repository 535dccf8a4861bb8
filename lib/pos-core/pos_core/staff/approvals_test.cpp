/*
 * Runs the approval calls of a started PosApp against a test database and a clock the tests move
 * by hand. Most tests sign sara in, have omar approve with his PIN, and then offer, take or give
 * back that approval. They check the returned value or error and often the JSON detail of the
 * audit row as well. Time matters in some of them, as an approval is matched by its exact time and
 * goes stale.
 */
#include <gtest/gtest.h>

#include "pos_core/app/pos_app.hpp"
#include "tavelo_testing/parsed_json.hpp"
#include "tavelo_testing/sample_bootstrap.hpp"
#include "tavelo_testing/staff_fixture.hpp"

namespace pos_core::app {
namespace {

using namespace std::chrono_literals;
using tavelo_testing::StaffFixture;

// Repeated here because the app's own constant sits in an unnamed namespace of another source
// file.
constexpr std::string_view kChooseManager = "Choose a manager and enter the PIN";

// One till with a cashier, sara, and a manager, omar; only the manager's role may approve.
class ApprovalsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tavelo_testing::cache_profile(f_.conn(), f_.clock().now(), 2, [](json::Value& raw) {
      // BillClear is left out of the required actions on purpose: a test below uses it as the
      // action that needs no approval.
      raw.set("approvals", tavelo_testing::parsed(
                               R"({"approver_roles":["Manager"],"required":["price_change","line_void","no_sale"]})"));
    });
    f_.cashier({"sara", "Sara", "2468", {"Cashier"}});
    f_.cashier({"omar", "Omar", "1357", {"Manager"}});
    app_ = f_.start_app();
    ASSERT_TRUE(app_);
  }
  Result<Approval> grant_by_pin(std::optional<std::string_view> subject = "X") {
    return app_->approve_for(ApprovalAction::PriceChange, subject, "omar", "1357");
  }
  // Ordered by id and not by time, since rows written while the test clock stands still share one
  // timestamp.
  std::optional<std::string> last_control(std::string_view event) {
    return *f_.conn().query_text(
        "SELECT detail_json FROM audit_event WHERE event_type = ?1 ORDER BY id DESC LIMIT 1", event);
  }

  // Declared before the app so that it is destroyed after it; the app works on the fixture's
  // database and clock.
  StaffFixture f_;
  std::shared_ptr<PosApp> app_;
};

TEST_F(ApprovalsTest, AnApprovalIsTakenOnce) {
  ASSERT_TRUE(app_->unlock("sara", "2468"));
  auto granted = grant_by_pin();
  ASSERT_TRUE(granted) << granted.error().message;
  EXPECT_EQ(granted->approver, "omar");
  EXPECT_EQ(granted->at, clock::iso(f_.clock().now()));
  EXPECT_EQ(last_control("approval_granted"),
            R"({"action":"price_change","approver":"omar","at_till":"sara","self":false,"shift":null,"subject":"X"})");
  auto first = app_->authorize(ApprovalAction::PriceChange, "X", {}, *granted);
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(first->approvals(), std::vector<Approval>{*granted});
  // Without a list, `done` records the taken approval as used. An empty list, tried in a later
  // test, records none.
  ASSERT_TRUE(first->done(std::nullopt));
  auto second = app_->authorize(ApprovalAction::PriceChange, "X", {}, *granted);
  ASSERT_FALSE(second);
  // The message joins action and subject with "@", so the caller can tell what has to be approved.
  EXPECT_EQ(second.error(), error::make(ErrorKind::ApprovalRequired, "price_change@X"));
  EXPECT_EQ(f_.audits("approval_used"), 1);
  EXPECT_EQ(last_control("approval_used"),
            R"({"action":"price_change","approver":"omar","given_at":")" + granted->at +
                R"(","shift":null,"subject":"X"})");
  // The actor of a use is the person at the till; the approver is named in the detail.
  EXPECT_EQ(f_.text("SELECT actor FROM audit_event WHERE event_type = 'approval_used'"), "sara");
}

TEST_F(ApprovalsTest, AnApprovalNamedButNeverGrantedIsRefused) {
  // An interface that sends an approval "by" a manager the till never checked.
  const Approval forged{ApprovalAction::PriceChange, "X", "omar", clock::iso(f_.clock().now())};
  // The entry is fresh and fits action and subject, but it is not in the app's list, so it is
  // refused as if nothing had been offered.
  EXPECT_EQ(app_->authorize(ApprovalAction::PriceChange, "X", {}, forged).error(),
            error::make(ErrorKind::ApprovalRequired, "price_change@X"));
  EXPECT_TRUE(app_->take({forged}).empty());
  EXPECT_TRUE(app_->given({forged}).empty());
  // Naming the manager without the manager's PIN is refused too.
  ASSERT_TRUE(app_->unlock("sara", "2468"));
  EXPECT_EQ(app_->approve_for(ApprovalAction::PriceChange, "X", "omar", std::nullopt).error(),
            error::validation(std::string(kChooseManager)));
  EXPECT_EQ(app_->approve_for(ApprovalAction::PriceChange, "X", "omar", "").error(),
            error::validation(std::string(kChooseManager)));
  // The right PIN without a name is refused as well.
  EXPECT_EQ(app_->approve_for(ApprovalAction::PriceChange, "X", std::nullopt, "1357").error(),
            error::validation(std::string(kChooseManager)));
  // The last refusal named no approver, so its user falls back to sara.
  EXPECT_EQ(last_control("approval_refused"),
            R"({"action":"price_change","at_till":"sara","error":"validation","shift":null,"subject":"X","user":"sara"})");
}

TEST_F(ApprovalsTest, TheSignedInManagerApprovesAsThemselves) {
  ASSERT_TRUE(app_->unlock("omar", "1357"));
  // The blank subject is stored as none, which the detail shows as null.
  auto self = app_->approve_for(ApprovalAction::LineVoid, "  ", std::nullopt, std::nullopt);
  ASSERT_TRUE(self) << self.error().message;
  EXPECT_EQ(self->approver, "omar");
  EXPECT_EQ(self->subject, std::nullopt);
  EXPECT_EQ(last_control("approval_granted"),
            R"({"action":"line_void","approver":"omar","at_till":"omar","self":true,"shift":null,"subject":null})");
  ASSERT_TRUE(app_->unlock("sara", "2468"));
  // With no name and no PIN sara is taken as her own approver, so she fails on her role and not
  // with "choose a manager".
  EXPECT_EQ(app_->approve_for(ApprovalAction::LineVoid, std::nullopt, std::nullopt, std::nullopt).error(),
            error::auth("Sara may not approve this"));
  EXPECT_EQ(last_control("approval_refused"),
            R"({"action":"line_void","at_till":"sara","error":"auth","shift":null,"subject":null,"user":"sara"})");
}

TEST_F(ApprovalsTest, AWrongManagerPinIsRecordedAsRefused) {
  ASSERT_TRUE(app_->unlock("sara", "2468"));
  EXPECT_EQ(app_->approve_for(ApprovalAction::PriceChange, "X", "omar", "0000").error(), error::auth("Wrong PIN"));
  // `user` is the approver whose PIN was tried, `at_till` the person signed in.
  EXPECT_EQ(last_control("approval_refused"),
            R"({"action":"price_change","at_till":"sara","error":"auth","shift":null,"subject":"X","user":"omar"})");
  // The wrong PIN counts against omar, not against sara.
  EXPECT_EQ(f_.count("SELECT failures FROM pin_attempt WHERE user = 'omar'"), 1);
  // An unknown approver is turned away by the role check, before any PIN is compared.
  EXPECT_EQ(app_->approve_for(ApprovalAction::PriceChange, "X", "ghost", "1357").error(),
            error::auth("ghost may not approve this"));
}

TEST_F(ApprovalsTest, ALockedTillGrantsNothingAndRecordsNothing) {
  // The session gate fails before the outcome is recorded, so not even a refusal row exists.
  EXPECT_EQ(grant_by_pin().error(), error::locked(std::string(kTillLocked)));
  EXPECT_EQ(f_.count("SELECT COUNT(*) FROM audit_event WHERE entity_type = 'Store Control'"), 0);
}

TEST_F(ApprovalsTest, SubjectsUpToFiveHundredCharacters) {
  ASSERT_TRUE(app_->unlock("sara", "2468"));
  const std::string five_hundred(500, 'x');
  // Trimmed before it is measured: 504 characters with the spaces, 500 without.
  EXPECT_TRUE(grant_by_pin("  " + five_hundred + "  "));
  EXPECT_EQ(grant_by_pin(five_hundred + "x").error(), error::validation("The approval's subject is too long"));
  const std::string arabic = [] {
    std::string s;
    // One letter of two bytes, so the subject is 1000 bytes long but 500 characters.
    for (int i = 0; i < 500; ++i) s += "\xd8\xa8";
    return s;
  }();
  EXPECT_TRUE(grant_by_pin(arabic));
}

TEST_F(ApprovalsTest, StaleFutureAndAlteredApprovalsAreNeverTaken) {
  ASSERT_TRUE(app_->unlock("sara", "2468"));
  auto granted = *grant_by_pin();
  Approval other_subject = granted;
  other_subject.subject = "Y";
  Approval other_time = granted;
  // One millisecond is enough to make it a different approval.
  other_time.at = clock::iso(f_.clock().now() - 1ms);
  EXPECT_TRUE(app_->take({other_subject, other_time}).empty());
  EXPECT_EQ(app_->given({granted, other_subject}), std::vector<Approval>{granted});
  // An approval exactly 600 seconds old is already stale.
  f_.clock().advance(600s);
  EXPECT_TRUE(app_->given({granted}).empty());
  EXPECT_TRUE(app_->take({granted}).empty());
  // Taken while fresh and given back stale, it is gone.
  f_.clock().set(f_.clock().now() - 600s);
  // Found again once the clock is back, since looking at a stale approval or trying to take it
  // does not remove it.
  Taken taken = app_->take({granted});
  ASSERT_EQ(taken.approvals().size(), 1u);
  f_.clock().advance(600s);
  // Assigning over the held Taken gives its approval back, at a moment when it is 600 seconds old.
  taken = Taken();
  f_.clock().set(f_.clock().now() - 600s);
  // The clock is back inside the lifetime, so the empty answer shows that the approval was dropped
  // and is not merely stale.
  EXPECT_TRUE(app_->given({granted}).empty());
}

TEST_F(ApprovalsTest, ActionsInAlsoAndActionsNotListed) {
  ASSERT_TRUE(app_->unlock("sara", "2468"));
  auto void_approval = *app_->approve_for(ApprovalAction::LineVoid, std::nullopt, "omar", "1357");
  // Not in the policy: nothing needed, nothing taken.
  auto free = app_->authorize(ApprovalAction::BillClear, std::nullopt, {}, void_approval);
  ASSERT_TRUE(free);
  // Success with nothing taken; the next check shows that the offered approval is still held.
  EXPECT_TRUE(free->empty());
  EXPECT_EQ(app_->given({void_approval}).size(), 1u);
  // Offered for another action it is taken when that action is in `also`.
  EXPECT_FALSE(app_->authorize(ApprovalAction::NoSale, std::nullopt, {}, void_approval));
  // The same offer failed just before without `also`, and that failure left the approval in place
  // to be taken here.
  auto taken = app_->authorize(ApprovalAction::NoSale, std::nullopt, {ApprovalAction::LineVoid}, void_approval);
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->approvals().size(), 1u);
  EXPECT_TRUE(app_->given({void_approval}).empty());
}

TEST_F(ApprovalsTest, ADroppedTakeGivesItsApprovalsBack) {
  ASSERT_TRUE(app_->unlock("sara", "2468"));
  auto granted = *grant_by_pin();
  {
    Taken t = app_->take({granted});
    EXPECT_EQ(t.approvals().size(), 1u);
    // While `t` holds the approval the app does not list it; the end of this block gives it back.
    EXPECT_TRUE(app_->given({granted}).empty());
  }
  EXPECT_EQ(app_->given({granted}).size(), 1u);
  // Done with an empty list of used approvals: nothing recorded, all back.
  Taken t = app_->take({granted});
  ASSERT_TRUE(t.done(std::vector<Approval>{}));
  EXPECT_EQ(f_.audits("approval_used"), 0);
  // `t` is still in scope here, so it was `done` that gave the approval back and not the
  // destructor.
  EXPECT_EQ(app_->given({granted}).size(), 1u);
}

TEST_F(ApprovalsTest, AManagerWhoLostTheRoleNoLongerApproves) {
  ASSERT_TRUE(app_->unlock("sara", "2468"));
  auto granted = *grant_by_pin();
  // The role is changed after the grant, straight in the table, to show that roles are read again
  // when the approval is taken.
  ASSERT_TRUE(f_.conn().execute("UPDATE cashier SET roles_json = '[\"Cashier\"]' WHERE user = 'omar'"));
  EXPECT_EQ(app_->authorize(ApprovalAction::PriceChange, "X", {}, granted).error(),
            error::make(ErrorKind::ApprovalRequired, "price_change@X"));
  EXPECT_TRUE(app_->given({granted}).empty());  // dropped for good
}

TEST(ApprovalsLockOff, WithoutAnErpUserNobodyApprovesWithoutAPin) {
  // No cashiers, no profile and no registered device: the session lock is off and there is no
  // acting user to approve.
  StaffFixture f;
  auto app = f.start_app();
  ASSERT_TRUE(app);
  EXPECT_EQ(app->approve_for(ApprovalAction::NoSale, std::nullopt, std::nullopt, std::nullopt).error(),
            error::validation(std::string(kChooseManager)));
  EXPECT_EQ(*app->resolve_acting_user(std::nullopt), std::nullopt);
  EXPECT_EQ(*app->resolve_acting_user("given"), "given");
  EXPECT_EQ(app->approval_policy()->required.size(), 0u);
  f.register_device("https://erp.example.com");
  // Once the device is registered, its ERP user stands in for the signed-in cashier.
  EXPECT_EQ(*app->resolve_acting_user(std::nullopt), "cashier@example.com");
}

}  // namespace
}  // namespace pos_core::app
