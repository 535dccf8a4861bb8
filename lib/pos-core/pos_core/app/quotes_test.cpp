/*
 * Checks that a quote needs an unlocked session, that it accepts only approvals the application
 * itself handed out, and that it leaves those approvals unused. The fixture caches a profile in
 * which a changed price needs a Manager's approval, adds one item at 10.00, and signs up a cashier
 * and a manager before the application starts. The last test follows an approval through an
 * operation that writes: it is taken first, shown to the price gate inside the transaction, and
 * marked as used after the commit.
 */
#include <gtest/gtest.h>

#include "pos_core/app/pos_app.hpp"
#include "pos_core/service/price_gate.hpp"
#include "pos_core/service/required_text.hpp"
#include "pos_core/service/sales/price_cart.hpp"
#include "tavelo_testing/parsed_json.hpp"
#include "tavelo_testing/sales_till.hpp"
#include "tavelo_testing/sample_bootstrap.hpp"
#include "tavelo_testing/staff_fixture.hpp"

namespace pos_core::app {
namespace {

using tavelo_testing::cart_line;

class QuotesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A rate other than the list price must need an approval here; without this edit the tests at
    // rate 8 would have nothing to be refused for.
    tavelo_testing::cache_profile(f_.conn(), f_.clock().now(), 2, [](json::Value& raw) {
      raw.set("approvals",
              tavelo_testing::parsed(R"({"approver_roles":["Manager"],"required":["price_change"]})"));
      raw.find("profile")->set("allow_rate_change", json::Value(0));
    });
    // The 1000 minor units are the 10.00 that a quote of one piece shows.
    ASSERT_TRUE(f_.conn().exec("INSERT INTO item (item_code, item_name, item_group, stock_uom, is_stock_item, "
                               "updated_at) VALUES ('A', 'Item A', 'Mains', 'Nos', 0, 't');"
                               "INSERT INTO item_price (name, item_code, price_list_rate_minor, currency, updated_at) "
                               "VALUES ('P1', 'A', 1000, 'SAR', 't')"));
    // Sara sells but holds no approver role; Omar's Manager role is the one named in
    // approver_roles, so his PIN can grant a price change.
    f_.cashier({"sara", "Sara", "2468", {"Cashier"}});
    f_.cashier({"omar", "Omar", "1357", {"Manager"}});
    app_ = f_.start_app();
    ASSERT_TRUE(app_);
  }
  static types::CartInput cart(std::optional<std::string> rate = std::nullopt) {
    return types::CartInput{{cart_line("A", "1", "", std::move(rate))}, std::nullopt, std::nullopt};
  }

  tavelo_testing::StaffFixture f_;
  std::shared_ptr<PosApp> app_;
};

TEST_F(QuotesTest, AQuoteNeedsASessionAndAValidCustomer) {
  EXPECT_EQ(app_->quote_cart(cart()).error().kind, ErrorKind::Locked);
  ASSERT_TRUE(app_->unlock("sara", "2468"));
  // A blank customer quotes like no customer at all, so this succeeds where "a b" and the unknown
  // "c-9" below fail.
  auto quote = app_->quote_cart_for(cart(), "  ");
  ASSERT_TRUE(quote) << quote.error().message;
  EXPECT_TRUE(quote->sellable);
  EXPECT_EQ(quote->lines[0].amount, "10.00");
  EXPECT_EQ(app_->quote_cart_for(cart(), "a b").error(), error::validation("Invalid customer id"));
  EXPECT_EQ(app_->quote_cart_for(cart(), "c-9").error(), error::not_found("Customer not found"));
}

TEST_F(QuotesTest, OnlyHeldApprovalsReachAQuoteAndItRecordsNothing) {
  ASSERT_TRUE(app_->unlock("sara", "2468"));
  EXPECT_EQ(app_->quote_cart(cart("8")).error(), error::make(ErrorKind::ApprovalRequired, "price_change@line 1 rate 8"));
  // Action, subject and approver all match what is needed, but the application never granted it,
  // so given() drops it and the gate still asks.
  const Approval forged{ApprovalAction::PriceChange, "line 1 rate 8", "omar", clock::iso(f_.clock().now())};
  EXPECT_EQ(app_->quote_cart_approved(cart("8"), std::nullopt, {forged}).error().kind, ErrorKind::ApprovalRequired);
  auto granted = app_->approve_for(ApprovalAction::PriceChange, "line 1 rate 8", "omar", "1357");
  ASSERT_TRUE(granted) << granted.error().message;
  auto quote = app_->quote_cart_approved(cart("8"), std::nullopt, {*granted});
  ASSERT_TRUE(quote) << quote.error().message;
  // List price 10.00 less the approved 8.00 gives the line discount of 2.00.
  EXPECT_EQ(quote->lines[0].amount, "8.00");
  EXPECT_EQ(quote->line_discount, "2.00");
  // A quote takes nothing: no use is audited and the approval is still held for the sale.
  EXPECT_EQ(f_.audits("approval_used"), 0);
  EXPECT_EQ(app_->given({*granted}).size(), 1u);
}

// How an operation that stores something uses its approvals: taken before
// its transaction, handed to the gate, and recorded only after the commit.
TEST_F(QuotesTest, ApprovalsOfAFailedOperationGoBackAndACommittedOneRecordsThem) {
  ASSERT_TRUE(app_->unlock("sara", "2468"));
  auto granted = *app_->approve_for(ApprovalAction::PriceChange, "line 1 rate 8", "omar", "1357");
  // Stands in for a writing operation; with commit false it fails after the gate has accepted the
  // approval, the latest point at which the approval must still come back.
  auto operation = [&](bool commit) -> Result<std::vector<Approval>> {
    return app_->with_db([&](db::Connection& conn) -> Result<std::vector<Approval>> {
      auto tx = TRY(db::Tx::begin(conn));
      const auto profile = TRY(service::require_profile(conn));
      const types::CartInput c = cart("8");
      const std::vector<Approval> supplied{granted};
      service::approvals::PriceGate gate(profile, supplied, c);
      TRY(service::sales::price_cart_gated(conn, profile, c, profile.today(f_.clock()), {}, gate));
      if (!commit) return error::fail(error::validation("the operation failed before its commit"));
      TRY(tx.commit());
      return gate.used();
    });
  };
  {
    // The inner block ends the life of this Taken without done(), and that is what returns the
    // approval to the held list.
    Taken taken = app_->take({granted});
    ASSERT_EQ(taken.approvals().size(), 1u);
    EXPECT_FALSE(operation(false));
  }  // dropped without done: given back
  EXPECT_EQ(f_.audits("approval_used"), 0);
  EXPECT_EQ(app_->given({granted}).size(), 1u);

  Taken taken = app_->take({granted});
  auto used = operation(true);
  ASSERT_TRUE(used) << used.error().message;
  // done() gets the approvals the gate reports as used, writes their audit rows and keeps them
  // from going back.
  ASSERT_TRUE(taken.done(*used));
  // A later step failing (a print, a notice) cannot undo what was recorded.
  EXPECT_EQ(f_.audits("approval_used"), 1);
  EXPECT_TRUE(app_->given({granted}).empty());
}

}  // namespace
}  // namespace pos_core::app
