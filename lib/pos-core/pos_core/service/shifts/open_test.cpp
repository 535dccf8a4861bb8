/*
 * Opens shifts on a test till and checks both the answer and what stays behind in the database:
 * the counter, the shift rows and the audit detail. Refusals are compared as whole errors, so a
 * changed text fails here. The steps inside a test build on one another, because a shift once
 * opened stays open on that till. The rule helpers are tested as plain functions, and the last
 * test goes through the application, where a cashier has to unlock first.
 */
#include "pos_core/service/shifts/open.hpp"

#include <gtest/gtest.h>

#include "pos_core/app/pos_app.hpp"
#include "pos_core/repo/shift.hpp"
#include "tavelo_testing/parsed_json.hpp"
#include "tavelo_testing/retail_till.hpp"

namespace pos_core::service::shifts {
namespace {

using tavelo_testing::parsed;

// GoogleTest builds a new fixture for each test, so each one starts with its own till and its
// first shift number is SH-A1-000001.
class OpenShiftTest : public ::testing::Test {
 protected:
  // Reads the newest row of the event by id, so after several openings it is the last one that is
  // compared.
  std::optional<std::string> audit_detail(std::string_view event) {
    return till_.text(std::string("SELECT detail_json FROM audit_event WHERE event_type = '") + std::string(event) +
                      "' ORDER BY id DESC LIMIT 1");
  }

  tavelo_testing::RetailTill till_;
};

// Six digits is a minimum width and not a cut: 1 is padded to 000001, while 1000000 keeps its
// seven digits. An empty short id still leaves both dashes.
TEST(ShiftNumbers, ShortIdAndAtLeastSixDigits) {
  EXPECT_EQ(shift_number("A1", 1), "SH-A1-000001");
  EXPECT_EQ(shift_number("A1", 1000000), "SH-A1-1000000");
  EXPECT_EQ(shift_number("", 42), "SH--000042");
}

TEST_F(OpenShiftTest, TheFloatIsCheckedBeforeAnythingIsWritten) {
  struct Case {
    std::string text;
    std::string refusal;  // empty: opens
  };
  // The one case that opens has to stay last: it leaves a shift open and draws a number, which
  // would break the refusal texts and the zero counter expected of the others. 1000000 is the
  // upper bound itself, and 1000000.01 the first amount past it at two decimals.
  const Case cases[] = {
      {"-0.01", "Opening float must not be negative"},
      {"1000000.01", "Opening float is too large"},
      {"10.005", "Opening float: more than 2 decimals"},
      {"", "Opening float: invalid number"},
      {"ten", "Opening float: invalid number \"ten\""},
      {"1000000", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = open_shift(till_.conn(), c.text, std::nullopt, till_.clock());
    if (c.refusal.empty()) {
      ASSERT_TRUE(r) << r.error().message;
      EXPECT_EQ(r->shift_number, "SH-A1-000001");
      EXPECT_EQ(r->opening_float, Decimal(1000000));
      // Nobody is signed in here, so the cashier comes from the device's server user.
      EXPECT_EQ(r->cashier, "cashier@example.com");
      EXPECT_EQ(r->cash_mode, "Cash B");
    } else {
      EXPECT_EQ(r.error(), error::validation(c.refusal));
      EXPECT_EQ(till_.counter("shift_seq"), 0);
    }
  }
}

TEST_F(OpenShiftTest, ASecondOpeningIsRefusedAndDrawsNoNumber) {
  ASSERT_TRUE(open_shift(till_.conn(), "150", std::nullopt, till_.clock()));
  // An opening by hand has no "auto" member at all, rather than a false one, and the float is
  // written at the profile's precision: "150" becomes "150.00".
  EXPECT_EQ(audit_detail("shift_opened"), R"({"opening_float":"150.00","shift_number":"SH-A1-000001"})");
  auto again = open_shift(till_.conn(), "0", std::nullopt, till_.clock());
  EXPECT_EQ(again.error(), error::validation("Shift SH-A1-000001 is already open"));
  // The refused call must not use up a number, or the shift numbers would show a gap.
  EXPECT_EQ(till_.counter("shift_seq"), 1);
  EXPECT_EQ(till_.count("SELECT COUNT(*) FROM shift"), 1);
  EXPECT_EQ(till_.audits("shift_opened"), 1);
}

TEST_F(OpenShiftTest, TheMillionthShiftKeepsEveryDigit) {
  // One short of a million, so that the next number drawn is the first with seven digits.
  ASSERT_TRUE(till_.conn().exec("INSERT INTO local_counter (name, value) VALUES ('shift_seq', 999999)"));
  auto r = open_shift(till_.conn(), "0", std::nullopt, till_.clock());
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->shift_number, "SH-A1-1000000");
}

TEST_F(OpenShiftTest, NobodyToOpenFor) {
  // With the server user gone and nobody signed in, resolve_cashier answers an empty string, which
  // is refused. A signed-in user alone is enough, as the second call shows.
  ASSERT_TRUE(till_.conn().exec("UPDATE device_profile SET erp_user = NULL"));
  EXPECT_EQ(open_shift(till_.conn(), "0", std::nullopt, till_.clock()).error(),
            error::validation("This till has no signed-in user"));
  auto mine = open_shift(till_.conn(), "0", std::string("u7"), till_.clock());
  ASSERT_TRUE(mine) << mine.error().message;
  EXPECT_EQ(mine->cashier, "u7");
}

// The order matters: the first three calls need a till with no open shift, the fourth opens one
// for u1, and the later ones look at that same shift as u1 or u2.
TEST_F(OpenShiftTest, TheShiftOfASaleByRule) {
  const auto device = till_.device();
  const auto profile = till_.profile();
  auto& conn = till_.conn();
  const auto now = till_.clock().now();
  EXPECT_EQ(shift_for_sale(conn, "u1", ShiftRule::AnyOpen, device, profile, now).error(),
            error::validation("Open a shift before selling"));
  EXPECT_EQ(shift_for_sale(conn, "u1", ShiftRule::CashierOwn, device, profile, now).error(),
            error::validation("Open a shift before selling"));
  // AutoOpen cannot open a shift for an empty cashier. The refusal draws no number, so the opening
  // below still gets 000001.
  EXPECT_EQ(shift_for_sale(conn, "", ShiftRule::AutoOpen, device, profile, now).error(),
            error::validation("This till has no signed-in user"));

  auto opened = shift_for_sale(conn, "u1", ShiftRule::AutoOpen, device, profile, now);
  ASSERT_TRUE(opened) << opened.error().message;
  EXPECT_EQ(opened->opening_float, Decimal(0));
  EXPECT_EQ(audit_detail("shift_opened"), R"({"auto":true,"opening_float":"0.00","shift_number":"SH-A1-000001"})");
  // AutoOpen opens only when nothing is open: u2 is given the shift of u1, not a second one.
  auto same = shift_for_sale(conn, "u2", ShiftRule::AutoOpen, device, profile, now);
  ASSERT_TRUE(same);
  EXPECT_EQ(same->local_id, opened->local_id);
  // The row answered on opening must equal the row read back from the database.
  EXPECT_EQ(*repo::shift::current(conn), *opened);

  EXPECT_EQ(shift_for_sale(conn, "u2", ShiftRule::AnyOpen, device, profile, now)->local_id, opened->local_id);
  EXPECT_EQ(shift_for_sale(conn, "u1", ShiftRule::CashierOwn, device, profile, now)->local_id, opened->local_id);

  // The other cashier is named by the cashier list, or by the id when the
  // list has no name for them.
  const std::string refusal_u1 = "Shift SH-A1-000001 is open for u1 \u2014 close it or switch back";
  EXPECT_EQ(shift_for_sale(conn, "u2", ShiftRule::CashierOwn, device, profile, now).error(),
            error::validation(refusal_u1));
  // A name made only of blanks counts as no name, so the refusal still shows the id.
  till_.cashier({"u1", "  ", "2468", {"Cashier"}});
  EXPECT_EQ(shift_for_sale(conn, "u2", ShiftRule::CashierOwn, device, profile, now).error(),
            error::validation(refusal_u1));
  ASSERT_TRUE(conn.exec("UPDATE cashier SET full_name = 'Umar Said' WHERE user = 'u1'"));
  EXPECT_EQ(shift_for_sale(conn, "u2", ShiftRule::CashierOwn, device, profile, now).error(),
            error::validation("Shift SH-A1-000001 is open for Umar Said \u2014 close it or switch back"));
  // One number drawn over all the calls above: neither the refusals nor the reuse of the open
  // shift touched the counter.
  EXPECT_EQ(till_.counter("shift_seq"), 1);
}

TEST(ShiftRules, CashModeAndCashModes) {
  tavelo_testing::RetailTill till;
  const auto profile = till.profile();
  EXPECT_EQ(cash_mode(profile.bootstrap.payment_methods), "Cash B");
  using M = erp::wire::BootstrapPayment;
  // The default mark counts only on a method of type Cash. Card is the default but a Bank method,
  // so the plain text "Cash" is the answer.
  EXPECT_EQ(cash_mode({M{"Card", "Bank", true}}), "Cash");
  // With no cash method marked default the first in order wins, so Till comes before Box.
  EXPECT_EQ(cash_mode({M{"Card", "Bank", true}, M{"Till", "Cash", false}, M{"Box", "Cash", false}}), "Till");
  EXPECT_EQ(cash_mode({}), "Cash");

  EXPECT_TRUE(is_cash_mode("Old Cash", &profile, "Old Cash"));  // the shift's own, gone from the profile
  EXPECT_TRUE(is_cash_mode("Cash B", &profile, "Cash A"));
  EXPECT_FALSE(is_cash_mode("Cash B", &profile, "Card"));
  // Without a profile, the shift's own cash mode is the only one that counts.
  EXPECT_FALSE(is_cash_mode("Cash B", nullptr, "Cash A"));
  EXPECT_FALSE(is_cash_mode("Cash B", &profile, "cash b"));
}

TEST(ShiftRules, ARuleFromItsByte) {
  EXPECT_EQ(rule_from_byte(0), ShiftRule::CashierOwn);
  EXPECT_EQ(rule_from_byte(1), ShiftRule::AnyOpen);
  EXPECT_EQ(rule_from_byte(2), ShiftRule::AutoOpen);
  EXPECT_EQ(rule_from_byte(9), ShiftRule::AutoOpen);
}

// Through the application: the session gate comes first and the answer is
// the shift's view.
TEST(PosAppShifts, OpenCurrentAndList) {
  tavelo_testing::RetailTill till;
  till.cashier({"u1", "Umar Said", "2468", {"Cashier"}});
  auto app = till.start_app();
  ASSERT_TRUE(app);
  EXPECT_EQ(app->open_shift("100").error().kind, ErrorKind::Locked);
  // Reading the current shift is answered while the till is still locked; opening one is not.
  EXPECT_EQ(app->current_shift().value(), std::nullopt);
  ASSERT_TRUE(app->unlock("u1", "2468"));
  auto view = app->open_shift(" 100.5 ");
  ASSERT_TRUE(view) << view.error().message;
  EXPECT_EQ(view->shift_number, "SH-A1-000001");
  // The unlocked cashier goes before the device's server user.
  EXPECT_EQ(view->cashier, "u1");
  EXPECT_EQ(view->opening_float, "100.50");
  EXPECT_EQ(view->status, types::ShiftStatus::Open);
  EXPECT_EQ(view->sync_state, types::DocSyncState::Local);
  ASSERT_EQ(view->expected.size(), 3u);  // Cash B first, then the profile's order
  EXPECT_EQ(view->expected[0], (types::ShiftAmount{"Cash B", "100.50"}));
  EXPECT_EQ(view->expected[1], (types::ShiftAmount{"Card", "0.00"}));
  EXPECT_EQ(view->expected[2], (types::ShiftAmount{"Cash A", "0.00"}));
  EXPECT_EQ(view->counted, std::nullopt);
  EXPECT_EQ(app->current_shift().value(), view.value());
  // A limit of 0 is raised to 1, so the one shift is still listed.
  EXPECT_EQ(app->list_shifts(0)->size(), 1u);
  EXPECT_EQ(app->shift_rule(), ShiftRule::AutoOpen);
}

}  // namespace
}  // namespace pos_core::service::shifts
