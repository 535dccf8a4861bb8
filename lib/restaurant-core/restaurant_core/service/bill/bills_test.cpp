/*
 * Checks the rules that decide what is added to a bill and which input is refused, without a till
 * or a database. The first two tests are tables: each row becomes a BillCtx through ctx_with, and
 * extras_for is asked for one part of it. The other tests call the small rules for amounts,
 * references, credit and carts directly. Refusals are compared with a complete validation error,
 * so changing the wording of a message breaks the tests as well.
 */
#include "restaurant_core/service/bill/bills.hpp"

#include <gtest/gtest.h>

#include "tavelo_testing/parsed_json.hpp"

namespace restaurant_core::service::bills {
namespace {

using pos_core::Decimal;
using tavelo_testing::parsed;

// For literals in the tests only: the text must be a valid number, since the result is used
// unchecked.
Decimal d(std::string_view t) { return *Decimal::from_text(t); }

RestError validation(std::string text) { return RestError(ErrorCode::Validation, std::move(text)); }

// Fills just the fields that the extras depend on here and leaves the rest at their defaults. Tips
// are keyed by part id, or by "all".
BillCtx ctx_with(std::string_view settings, std::string order_type, bool service_charge,
                 std::map<std::string, std::string> tips = {}, bill::SplitMode mode = bill::SplitMode::None) {
  BillCtx c;
  c.settings = parsed(settings);
  c.order.order_type = std::move(order_type);
  c.request.service_charge = service_charge;
  c.request.tips = std::move(tips);
  c.request.split.mode = mode;
  return c;
}

// A row expects a charge line, a tax row template, an error, or nothing at all, which means that
// no charge is made and no error is given.
TEST(BillExtras, ServiceCharge) {
  // The spaces around the item are deliberate: the expected line holds "SC", so the setting has to
  // be trimmed.
  const std::string item = R"({"service_charge":{"percent":"10","item":" SC "}})";
  const std::string dine_any = R"({"service_charge":{"percent":"10","item":"SC","dine_in_only":false,"taxable":true}})";
  struct Case {
    const char* what;
    std::string settings;
    std::string order_type;
    bool asked;
    std::optional<bill::ServiceChargeLine> line;
    std::optional<std::string> tax_row = std::nullopt;
    // When set, line and tax_row are not looked at.
    std::optional<RestError> error = std::nullopt;
  };
  // Flags may come as booleans, numbers or text, so false, 0 and "false" all open the charge to
  // take-away. A percent that is no number, zero or negative drops the charge silently, while a
  // missing item is an error, but only if the charge was asked for.
  const std::vector<Case> cases = {
      {"dine in", item, "dine_in", true, bill::ServiceChargeLine{"SC", d("10"), false}},
      {"not asked", item, "dine_in", false, std::nullopt},
      {"take-away defaults to dine-in only", item, "takeaway", true, std::nullopt},
      {"take-away when dine_in_only is false", dine_any, "takeaway", true, bill::ServiceChargeLine{"SC", d("10"), true}},
      {"dine_in_only as text", R"({"service_charge":{"percent":"10","item":"SC","dine_in_only":"false"}})",
       "takeaway", true, bill::ServiceChargeLine{"SC", d("10"), false}},
      {"dine_in_only as 0", R"({"service_charge":{"percent":"10","item":"SC","dine_in_only":0,"taxable":1}})",
       "takeaway", true, bill::ServiceChargeLine{"SC", d("10"), true}},
      {"dine_in_only as 1", R"({"service_charge":{"percent":"10","item":"SC","dine_in_only":1}})", "takeaway", true,
       std::nullopt},
      {"percent as a number", R"({"service_charge":{"percent":10,"item":"SC"}})", "dine_in", true,
       bill::ServiceChargeLine{"SC", d("10"), false}},
      {"percent as a decimal number", R"({"service_charge":{"percent":12.5,"item":"SC"}})", "dine_in", true,
       bill::ServiceChargeLine{"SC", d("12.5"), false}},
      {"percent not a number", R"({"service_charge":{"percent":"ten","item":"SC"}})", "dine_in", true, std::nullopt},
      {"percent 0", R"({"service_charge":{"percent":"0","item":"SC"}})", "dine_in", true, std::nullopt},
      {"percent negative", R"({"service_charge":{"percent":"-5","item":"SC"}})", "dine_in", true, std::nullopt},
      {"tax row without template", R"({"service_charge":{"percent":"10","mode":"tax_row"}})", "dine_in", true,
       std::nullopt},
      {"tax row", R"({"service_charge":{"percent":"10","mode":"tax_row","taxes_and_charges":" Svc "}})", "dine_in", true,
       std::nullopt, "Svc"},
      {"no item", R"({"service_charge":{"percent":"10"}})", "dine_in", true, std::nullopt, std::nullopt,
       validation(std::string(kServiceItemMissing))},
      {"no item, not asked", R"({"service_charge":{"percent":"10"}})", "dine_in", false, std::nullopt},
  };
  for (const Case& c : cases) {
    auto extras = ctx_with(c.settings, c.order_type, c.asked).extras_for("all");
    if (c.error) {
      ASSERT_FALSE(extras) << c.what;
      EXPECT_EQ(extras.error(), *c.error) << c.what;
      continue;
    }
    ASSERT_TRUE(extras) << c.what << ": " << extras.error().message;
    // Both results are compared in every row, so a charge line also proves that there is no tax
    // row, and the other way round.
    EXPECT_EQ(extras->service_charge, c.line) << c.what;
    EXPECT_EQ(extras->tax_row_template, c.tax_row) << c.what;
  }
}

// Covers which tip a part gets and when a tip is refused. A part's own tip comes before "all", and
// "all" reaches numbered parts in equal splits only: with all = 1 and part-2 = 4, part-2 gets 4.
TEST(BillExtras, Tips) {
  const std::string on = R"({"tips":{"enabled":true,"item":"TIP"}})";
  struct Case {
    const char* what;
    std::string settings;
    std::map<std::string, std::string> tips;
    bill::SplitMode mode;
    std::string part;
    // Empty without an error means that the part simply has no tip. That is also the result for a
    // tip of 0 while tips are off, where 2 would be refused.
    std::optional<Decimal> tip;
    std::optional<std::string> error = std::nullopt;
  };
  const std::vector<Case> cases = {
      {"a tip", on, {{"all", " 2.5 "}}, bill::SplitMode::None, "all", d("2.5")},
      {"zero while off", "{}", {{"all", "0"}}, bill::SplitMode::None, "all", std::nullopt},
      {"negative", on, {{"all", "-1"}}, bill::SplitMode::None, "all", std::nullopt, std::string(kNegativeTip)},
      {"three places", on, {{"all", "1.005"}}, bill::SplitMode::None, "all", std::nullopt,
       std::string("Use at most 2 decimals")},
      {"tips off", "{}", {{"all", "2"}}, bill::SplitMode::None, "all", std::nullopt, std::string(kTipsOff)},
      {"enabled missing", R"({"tips":{"item":"TIP"}})", {{"all", "2"}}, bill::SplitMode::None, "all", std::nullopt,
       std::string(kTipsOff)},
      {"enabled as 1", R"({"tips":{"enabled":1,"item":"TIP"}})", {{"all", "2"}}, bill::SplitMode::None, "all", d("2")},
      {"enabled as 0", R"({"tips":{"enabled":0,"item":"TIP"}})", {{"all", "2"}}, bill::SplitMode::None, "all",
       std::nullopt, std::string(kTipsOff)},
      {"no item", R"({"tips":{"enabled":true,"item":" "}})", {{"all", "2"}}, bill::SplitMode::None, "all", std::nullopt,
       std::string(kTipsOff)},
      {"a comma", on, {{"all", "2,5"}}, bill::SplitMode::None, "all", std::nullopt,
       std::string(R"(Tip is not a valid amount: "2,5")")},
      {"another part's tip", on, {{"bill-2", "3"}}, bill::SplitMode::Item, "bill-1", std::nullopt},
      {"equal parts fall back to all", on, {{"all", "1"}}, bill::SplitMode::Equal, "part-2", d("1")},
      {"an equal part's own", on, {{"all", "1"}, {"part-2", "4"}}, bill::SplitMode::Equal, "part-2", d("4")},
      {"all only for equal splits", on, {{"all", "1"}}, bill::SplitMode::Item, "bill-1", std::nullopt},
  };
  for (const Case& c : cases) {
    auto extras = ctx_with(c.settings, "dine_in", false, c.tips, c.mode).extras_for(c.part);
    if (c.error) {
      ASSERT_FALSE(extras) << c.what;
      EXPECT_EQ(extras.error(), validation(*c.error)) << c.what;
      continue;
    }
    ASSERT_TRUE(extras) << c.what << ": " << extras.error().message;
    // Compares the amount alone, after unwrapping it, so that a missing tip and a wrong amount
    // both show up as a plain difference.
    EXPECT_EQ(extras->tip ? std::optional<Decimal>(extras->tip->amount) : std::nullopt, c.tip) << c.what;
  }
}

// The label passed to dec opens its message, so the same rule can serve several kinds of amount.
TEST(BillRules, AmountsAndReferences) {
  EXPECT_EQ(dec(" 2.5 ", "Tip"), d("2.5"));
  // The refused text is quoted back with its quote, backslash and newline escaped, which keeps the
  // message on one line.
  EXPECT_EQ(dec("a\"b\\\n", "Tip").error(), validation(R"(Tip is not a valid amount: "a\"b\\\n")"));
  EXPECT_EQ(dec("", "Tip").error(), validation(R"(Tip is not a valid amount: "")"));

  struct Ref {
    std::optional<std::string> given;
    std::optional<std::string> kept;
    bool refused = false;
  };
  // Blank references count as none. The limit of 140 applies after trimming: 140 characters and
  // two spaces are kept, 141 characters are refused. The bytes c2 85 are the control character
  // U+0085 in UTF-8, refused like the newline; the literal is split there because the hex escape
  // would otherwise take in the b.
  for (const Ref& r : std::vector<Ref>{{std::nullopt, std::nullopt},
                                       {"   ", std::nullopt},
                                       {" ref-1 ", "ref-1"},
                                       {std::string(140, 'x'), std::string(140, 'x')},
                                       {std::string(141, 'x'), std::nullopt, true},
                                       {"a\nb", std::nullopt, true},
                                       {"a\xc2\x85" "b", std::nullopt, true},
                                       {std::string(70, 'x') + std::string(70, 'x') + "  ", std::string(140, 'x')}}) {
    auto out = reference(r.given);
    if (r.refused) {
      ASSERT_FALSE(out);
      EXPECT_EQ(out.error(), validation(std::string(kBadReference)));
    } else {
      ASSERT_TRUE(out);
      EXPECT_EQ(*out, r.kept);
    }
  }
}

// Credit from earlier payments is added up for one customer; rows for two different customers are
// refused.
TEST(BillRules, EarlierCredit) {
  // Returns a copy of the array, so it stays valid after the parsed value is gone.
  auto list = [](std::string_view text) { return parsed(text).as_array(); };
  EXPECT_EQ(*earlier_credit(list(R"([{"mode":"Cash","amount":"5"}])")), std::nullopt);
  // 20.00 and 15.00 for c1 make 35. The third row has an amount but no customer, and is left out
  // of the sum.
  auto one = earlier_credit(list(R"([{"on_account":"20.00","customer_local_id":"c1"},)"
                                 R"({"on_account":"15.00","customer_local_id":"c1"},{"on_account":3}])"));
  ASSERT_TRUE(one);
  EXPECT_EQ(**one, (std::pair<std::string, Decimal>{"c1", d("35")}));
  EXPECT_EQ(earlier_credit(list(R"([{"on_account":"1","customer_local_id":"c1"},)"
                                R"({"on_account":"1","customer_local_id":"c2"}])"))
                .error(),
            validation(std::string(kTwoCustomers)));
  // The message names House Account, although the field is called on_account.
  EXPECT_EQ(earlier_credit(list(R"([{"on_account":"x","customer_local_id":"c1"}])")).error(),
            validation(R"(House Account is not a valid amount: "x")"));
}

// A cart that can be sold passes. One that cannot gets the general message if no line has an error
// of its own.
TEST(BillRules, CheckCart) {
  pos_core::service::sales::CartTotals t;
  t.sellable = true;
  EXPECT_TRUE(check_cart(t));
  t.sellable = false;
  EXPECT_EQ(check_cart(t).error(), validation(std::string(kCannotPrice)));
  // The middle line has no error, so the message must skip it and join the other two in line order
  // with a semicolon.
  t.lines.resize(3);
  t.lines[0].item_name = "Tea";
  t.lines[0].error = "Unknown item";
  t.lines[2].item_name = "Cake";
  t.lines[2].error = "No price";
  EXPECT_EQ(check_cart(t).error(), validation("Tea: Unknown item; Cake: No price"));
}

}  // namespace
}  // namespace restaurant_core::service::bills
