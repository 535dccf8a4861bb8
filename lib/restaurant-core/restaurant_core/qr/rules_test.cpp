/*
 * Checks the guest QR decision rules through tables of JSON records and staff edits, comparing
 * exact values and exact error sentences, so a changed word in a message fails here. Records pass
 * through `read_record` or `parse_row` first, so the tests lean on that reader too. The
 * required-choice test runs the steps in their dependent order: `required_choices` builds the map,
 * `approved_lines` applies the edits, and `check_choices` judges only the dishes that are left.
 * Times are fixed values passed in, so no result depends on the real clock.
 */
#include "restaurant_core/qr/rules.hpp"

#include <gtest/gtest.h>

#include "tavelo_testing/fake_clock.hpp"

namespace restaurant_core::qr {
namespace {

namespace json = pos_core::json;

// `text` must be well-formed JSON. A record that does not read marks the test failed but still
// returns an empty one: gtest's ASSERT macros return void, so they cannot be used in a function
// with a result.
QrRecord rules_record(std::string_view text) {
  auto r = read_record(*json::parse(text));
  EXPECT_TRUE(r) << text;
  return r ? *r : QrRecord{};
}

// Gives a table cell edits that are present, as opposed to `std::nullopt`, which stands for staff
// sending none.
std::optional<std::vector<QrLineEdit>> edits_of(std::vector<QrLineEdit> e) { return e; }

TEST(QrApprovedLines, QuantityEditsWithinTheCeiling) {
  struct Case {
    std::string_view guest_qty;
    std::optional<std::vector<QrLineEdit>> edits;
    // With a guest quantity of 2 and a limit of 5 the ceiling is 5: 3 passes, 6 is refused. With
    // 15 and a limit of 10 it is 15: 15 passes, 16 is refused.
    std::optional<std::int64_t> max_qty;
    // One column serves both outcomes. An approval where a refusal was expected still fails,
    // because its quantity is then compared with the error sentence.
    std::string_view result;  // the approved qty, or the error text
  };
  // An unreadable guest quantity sets no ceiling, so an edit to 3 passes "abc"; with no edit the
  // same dish counts as not kept and the order is left empty. Approved quantities come out in
  // plain form ("2.0" gives "2"), while errors quote the text as it was typed, spaces included.
  const Case cases[] = {
      {"2", std::nullopt, std::nullopt, "2"},
      {"2", edits_of({{1, "3"}}), std::nullopt, "line 1: at most 2 of one dish"},
      {"2", edits_of({{1, "3"}}), 5, "3"},
      {"2", edits_of({{1, "6"}}), 5, "line 1: at most 5 of one dish"},
      {"4", std::nullopt, 1, "4"},
      {"2", edits_of({{1, " 2 "}}), std::nullopt, "2"},
      {"2", edits_of({{1, "two"}}), std::nullopt, "line 1: two is not a quantity"},
      {"2", edits_of({{1, " x "}}), std::nullopt, "line 1:  x  is not a quantity"},
      {"2", edits_of({{1, "1.5"}}), std::nullopt, "line 1: the quantity must be a whole number"},
      {"2", edits_of({{1, "-1"}}), std::nullopt, "line 1: the quantity must be a whole number"},
      {"3", edits_of({{1, "2.5"}}), std::nullopt, "line 1: the quantity must be a whole number"},
      {"2", edits_of({{1, "2.0"}}), std::nullopt, "2"},
      {"2.00", std::nullopt, std::nullopt, "2"},
      {"2.0", edits_of({{1, "3"}}), std::nullopt, "line 1: at most 2.0 of one dish"},
      {"abc", edits_of({{1, "3"}}), std::nullopt, "3"},
      {"abc", std::nullopt, std::nullopt, "Keep at least one dish, or reject the order with a reason"},
      {"2", edits_of({{1, "0"}}), std::nullopt, "Keep at least one dish, or reject the order with a reason"},
      {"2", edits_of({{1, "3"}, {1, "1"}}), std::nullopt, "1"},
      {"2", edits_of({{9, "7"}}), std::nullopt, "2"},
      {"15", edits_of({{1, "15"}}), 10, "15"},
      {"15", edits_of({{1, "16"}}), 10, "line 1: at most 15 of one dish"},
  };
  for (const auto& c : cases) {
    // The quantity is spliced in as a JSON string, so "abc" and "2.0" reach the rule unchanged.
    // The rate is a readable, positive amount, which keeps the pricing refusals out of this table.
    const auto record = rules_record(R"({"name":"QR-0007","kind":"order","lines":[{"line_no":1,"item_code":"TEA","qty":")" +
                                     std::string(c.guest_qty) + R"(","rate":"1.5"}]})");
    auto lines = approved_lines(record, c.edits, c.max_qty);
    if (lines) {
      // Must be fatal: `front()` on an empty vector is undefined.
      ASSERT_EQ(lines->size(), 1u);
      EXPECT_EQ(lines->front().second.find("qty")->as_string(), c.result) << c.guest_qty;
    } else {
      EXPECT_EQ(lines.error().kind, ErrorCode::Validation);
      EXPECT_EQ(lines.error().message, c.result) << c.guest_qty;
    }
  }
}

TEST(QrApprovedLines, LinesCarryFixedIdsAndTheGuestsChoices) {
  // The line numbers 3, -2 and 4 differ from the positions 1, 2 and 3, so an id or an edit that
  // went by position would show up in the results.
  const auto record = rules_record(
      R"({"name":"QR-0007","kind":"order","lines":[)"
      R"({"line_no":3,"item_code":"TEA","item_name":"Tea","item_name_ar":"شاي","qty":"2","rate":"1.500","amount":"3.000",)"
      R"("uom":"Cup","notes":"hot","modifiers":[{"group":"Size","option":"L","price_delta":2.5,"qty":2},{"option":"x"}]},)"
      R"({"line_no":-2,"item_code":"CAKE","qty":"1","rate":"4","uom":"","notes":""},)"
      R"({"line_no":4,"item_code":"WATER","qty":"1"}]})");
  auto lines = approved_lines(record, edits_of({{2, "1"}, {1, "1"}, {4, "0"}}), std::nullopt);
  ASSERT_TRUE(lines) << lines.error();
  ASSERT_EQ(lines->size(), 2u);
  EXPECT_EQ((*lines)[0].first, 3);
  // Comparing the serialized text pins the order of the keys as well as their values. Numbers in a
  // choice (2.5 and 2) become text, the choice that has only an option is left out, and the Arabic
  // name and the amount are not carried over.
  EXPECT_EQ(json::to_string((*lines)[0].second),
            R"({"line_id":"qr-QR-0007-3","item_code":"TEA","item_name":"Tea","qty":"2","rate":"1.500",)"
            R"("modifiers":[{"group":"Size","option":"L","price_delta":"2.5","qty":"2"}],"source":"qr","uom":"Cup","notes":"hot"})");
  // An empty `uom` or `notes` is omitted, not written as "", and a missing item name falls back to
  // the item code. The minus sign of line -2 stays in the id, hence the two hyphens.
  EXPECT_EQ(json::to_string((*lines)[1].second),
            R"({"line_id":"qr-QR-0007--2","item_code":"CAKE","item_name":"CAKE","qty":"1","rate":"4",)"
            R"("modifiers":[],"source":"qr"})");
  EXPECT_EQ(line_id("QR-0007", 3), "qr-QR-0007-3");
  // A request without any lines gets the same refusal as one whose dishes were all dropped.
  auto none = approved_lines(rules_record(R"({"name":"Q","kind":"order"})"), std::nullopt, 5);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message, "Keep at least one dish, or reject the order with a reason");
}

// A dish kept on the order must be one the bill can price: refused when
// the request is approved, naming the dish and the choice.
TEST(QrApprovedLines, DishesTheBillCannotPriceAreRefusedAtApproval) {
  // Ends the refusals for amounts below zero; those for a price or choice that does not read stop
  // without it.
  const std::string advice = "the order could not be billed; set the dish to 0 or reject the order";
  struct Case {
    std::string rate;
    std::string modifiers;
    std::string result;  // "" when approved
  };
  // Choices add to the rate times their quantity: 25 - 2 = 23 passes, 25 - 100 = -75 and 25 - 3 x
  // 10 = -5 are refused. A choice with an `item_code` is judged alone, so Ayran at -1 is refused
  // although 25 - 1 would still be positive.
  const Case cases[] = {
      {"25.00", R"([{"group":"Extras","option":"Sauce","name":"Extra sauce","price_delta":"-100","qty":"1"}])",
       "line 2 (Chicken Shawarma): the choice Extra sauce (-100) takes the dish below zero: " + advice},
      {"25.00", R"([{"group":"Rice","option":"No rice","price_delta":"-2.00","qty":"1"}])", ""},
      {"25.00", R"([{"group":"Drinks","option":"Ayran","item_code":"AYRAN","price_delta":"-1","qty":"1"}])",
       "line 2 (Chicken Shawarma): the choice Ayran costs -1, below zero: " + advice},
      {"25.00", R"([{"group":"Drinks","option":"Ayran","item_code":"AYRAN","price_delta":"3","qty":"1"}])", ""},
      {"25.00", R"([{"group":"Extras","option":"Cheese","price_delta":"-10","qty":"3"}])",
       "line 2 (Chicken Shawarma): the choice Cheese (-10) takes the dish below zero: " + advice},
      {"-5", "[]", "line 2 (Chicken Shawarma): its price -5 is below zero: " + advice},
      {"abc", "[]", "line 2 (Chicken Shawarma): its price abc is not an amount"},
      {"25.00", R"([{"group":"Extras","option":"Cheese","price_delta":"lots","qty":"1"}])",
       "line 2 (Chicken Shawarma): the choice Cheese has no price or quantity that reads"},
  };
  for (const auto& c : cases) {
    const auto record = rules_record(
        R"({"name":"QR-0009","kind":"order","lines":[{"line_no":1,"item_code":"TEA","qty":"1","rate":"1.5"},)"
        R"({"line_no":2,"item_code":"SHAWARMA","item_name":"Chicken Shawarma","qty":"1","rate":")" +
        c.rate + R"(","modifiers":)" + c.modifiers + "}]}");
    auto lines = approved_lines(record, std::nullopt, std::nullopt);
    if (c.result.empty()) {
      EXPECT_TRUE(lines) << c.modifiers << ": " << lines.error().message;
    } else {
      ASSERT_FALSE(lines) << c.modifiers;
      EXPECT_EQ(lines.error(), RestError(ErrorCode::Validation, c.result)) << c.modifiers;
    }
    // Staff drop the dish: the rest of the order is approved.
    auto dropped = approved_lines(record, edits_of({{2, "0"}}), std::nullopt);
    // A dish set to 0 is not priced, so even the rate "abc" no longer holds up the order.
    ASSERT_TRUE(dropped) << dropped.error().message;
    EXPECT_EQ(dropped->size(), 1u);
  }
}

TEST(QrDecisionProblems, KindsAndShownStatuses) {
  // Taken as the moment the request was seen. With the 30 minutes passed below, `soon` (1 minute)
  // is in time and `late` (31 minutes) is past it.
  const auto seen = tavelo_testing::at("2025-03-01T10:00:00.000Z");
  const auto soon = seen + std::chrono::minutes(1);
  const auto late = seen + std::chrono::minutes(31);
  const std::string approved =
      R"({"status":"approved","by":"Sara","at":"2025-03-01T10:00:30.000Z","order_local_id":"qr-Q12","line_ids":[],"reason":null})";
  struct Case {
    std::string_view kind;
    std::string_view status;
    std::optional<std::string> local;
    std::optional<std::string> decision;
    std::string_view action;
    pos_core::clock::Instant now;
    // None when the decision may go ahead.
    std::optional<std::string_view> problem;
  };
  // A wrong action is answered with the record's name (Q12), a request already settled with its
  // number (#12), as "QR order" for orders and "Request" for the other kinds. A decision made on
  // this device outweighs the stored "pending", and a pending request past its time is reported as
  // expired even though its stored status has not changed.
  const Case cases[] = {
      {"order", "pending", std::nullopt, std::nullopt, "approve", soon, std::nullopt},
      {"order", "pending", std::nullopt, std::nullopt, "reject", soon, std::nullopt},
      {"call", "pending", std::nullopt, std::nullopt, "approve", soon, "Q12 is a call, not an order"},
      {"call", "pending", std::nullopt, std::nullopt, "reject", soon, "Q12 is a call, not an order"},
      {"order", "pending", std::nullopt, std::nullopt, "done", soon, "Q12 is an order: approve or reject it"},
      {"call", "pending", std::nullopt, std::nullopt, "done", soon, std::nullopt},
      {"order", "pending", "approved", approved, "approve", soon, "QR order #12 is already approved by Sara"},
      {"order", "pending", std::nullopt, std::nullopt, "approve", late, "QR order #12 is already expired"},
      {"order", "pending", std::nullopt, std::nullopt, "reject", late, "QR order #12 is already expired"},
      {"call", "done", std::nullopt, std::nullopt, "done", soon, "Request #12 is already done"},
      {"bill", "pending", std::nullopt, std::nullopt, "done", late, "Request #12 is already expired"},
  };
  for (const auto& c : cases) {
    const std::string record = R"({"name":"Q12","request_no":12,"kind":")" + std::string(c.kind) + R"("})";
    // The values are the record, its status, the local status, the local decision and the time
    // seen, which must equal `seen` for the ages to hold.
    auto row = parse_row({record, std::string(c.status), c.local, c.decision, "2025-03-01T10:00:00.000Z"});
    ASSERT_TRUE(row);
    auto p = decision_problem(*row, c.action, c.now, 30);
    EXPECT_EQ(p, c.problem ? std::optional<std::string>(*c.problem) : std::nullopt) << c.kind << " " << c.action;
  }
}

// The dishes of an approval in force: this device's decision while it keeps
// it, else the site's approved copy that replaced it, which names the order.
TEST(QrApprovedDishes, FromTheDecisionKeptElseFromTheSitesApprovedCopy) {
  // The numbers 1 and 3 leave a gap, so ids built from positions would give 2 in place of 3 and
  // fail.
  const std::string lines =
      R"("lines":[{"line_no":1,"item_code":"BURGER","qty":"2","rate":"5","amount":"10"},)"
      R"({"line_no":3,"item_code":"STEAK","qty":"1","rate":"20","amount":"20"}])";
  const std::string pending = R"({"name":"QR-0012","kind":"order","status":"pending","request_no":12,)" + lines + "}";
  const std::string site_approved = R"({"name":"QR-0012","kind":"order","status":"approved","request_no":12,)"
                                    R"("decided_by":"omar","order_local_id":"BAR-T2-1",)" + lines + "}";
  // Still names an order, which shows that the status decides and not the mere presence of
  // `order_local_id`.
  const std::string site_rejected = R"({"name":"QR-0012","kind":"order","status":"rejected","request_no":12,)"
                                    R"("decided_by":"omar","order_local_id":"BAR-T2-1",)" + lines + "}";
  const std::string site_no_order =
      R"({"name":"QR-0012","kind":"order","status":"approved","request_no":12,"decided_by":"omar",)" + lines + "}";
  const std::string decision =
      R"({"status":"approved","by":"omar","at":"2026-01-05T07:01:00.000Z","order_local_id":"qr-QR-0012",)"
      R"("line_ids":["qr-QR-0012-3"],"reason":null})";
  const std::string rejection =
      R"({"status":"rejected","by":"omar","at":"2026-01-05T07:01:00.000Z","reason":"the kitchen is closing"})";
  struct Case {
    std::string_view what;
    std::string record;
    std::string status;
    std::optional<std::string> local;
    std::optional<std::string> decision;
    std::optional<ApprovedDishes> dishes;
  };
  // In the third row the local status is gone and the record names no order, so the dishes can
  // come only from the decision that was kept.
  const Case cases[] = {
      {"pending", pending, "pending", std::nullopt, std::nullopt, std::nullopt},
      {"decided here", pending, "pending", "approved", decision, ApprovedDishes{"qr-QR-0012", {"qr-QR-0012-3"}}},
      {"the site's answer taken, the decision kept", pending, "approved", std::nullopt, decision,
       ApprovedDishes{"qr-QR-0012", {"qr-QR-0012-3"}}},
      {"the site's copy in place of the decision", site_approved, "approved", std::nullopt, std::nullopt,
       ApprovedDishes{"BAR-T2-1", {"qr-QR-0012-1", "qr-QR-0012-3"}}},
      {"the site's copy naming no order", site_no_order, "approved", std::nullopt, std::nullopt, std::nullopt},
      {"rejected by the site", site_rejected, "rejected", std::nullopt, std::nullopt, std::nullopt},
      {"rejected here", pending, "pending", "rejected", rejection, std::nullopt},
  };
  for (const Case& c : cases) {
    auto row = parse_row({c.record, c.status, c.local, c.decision, "2026-01-05T07:00:00.000Z"});
    ASSERT_TRUE(row) << c.what;
    EXPECT_EQ(approved_dishes(*row), c.dishes) << c.what;
  }
}

TEST(QrReasons, WhiteSpaceCollapsedAndCharactersCounted) {
  // This letter takes two bytes in UTF-8, so 140 of them are 280 bytes: the text passes only if
  // characters are counted, not bytes.
  std::string arabic140;
  for (int i = 0; i < 140; ++i) arabic140 += "ب";
  struct Case {
    std::string text;
    std::optional<std::string> reason;
  };
  // The length is measured after collapsing: "  a b " becomes "a b", exactly 3. The no-break space
  // and the ideographic space count as white space too.
  const Case cases[] = {
      {"  sold \t\n  out   today ", "sold out today"},
      {"ab", std::nullopt},
      {"  a b ", "a b"},
      {std::string(141, 'x'), std::nullopt},
      {std::string(140, 'x'), std::string(140, 'x')},
      {arabic140, arabic140},
      {arabic140 + "ب", std::nullopt},
      {"\u00a0abc\u3000", "abc"},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = reason(c.text);
    if (c.reason) {
      ASSERT_TRUE(r) << c.text;
      EXPECT_EQ(*r, *c.reason);
    } else {
      ASSERT_FALSE(r) << c.text;
      EXPECT_EQ(r.error().kind, ErrorCode::Validation);
      EXPECT_EQ(r.error().message, "Give the guest a reason of 3 to 140 characters");
    }
  }
}

// The sample outlet's groups: Sugar is required (min_select 1), Extras is
// not; a disabled group and one without an enabled option ask nothing.
std::vector<json::Value> values(std::initializer_list<std::string_view> texts) {
  std::vector<json::Value> out;
  for (auto t : texts) out.push_back(*json::parse(t));
  return out;
}

TEST(QrRequiredChoices, ADishIsNeverApprovedWithoutItsRequiredChoice) {
  // "Spice level" gets its 1 from `required` alone, and "Two" gives its least as the text "2".
  // "Two" also has a label that differs from its name, which tells apart the name used for
  // matching and the label shown to staff.
  const auto groups = values({
      R"({"name":"Sugar","group_name":"Sugar","min_select":1,"max_select":1,"options":[{"name":"No sugar"},{"name":"Sweet"}]})",
      R"({"name":"Extras","group_name":"Extras","min_select":0,"max_select":3,"options":[{"name":"Salad"}]})",
      R"({"name":"Spice level","group_name":"Spice level","required":1,"options":[{"name":"Mild"}]})",
      R"({"name":"Gone","group_name":"Gone","min_select":1,"disabled":1,"options":[{"name":"x"}]})",
      R"({"name":"Empty","group_name":"Empty","min_select":1,"options":[{"name":"x","disabled":true}]})",
      R"({"name":"Two","group_name":"Two sauces","min":"2","options":[{"name":"a"},{"name":"b"}]})",
  });
  const auto links = values({
      R"({"item_code":"KARAK-CHAI","modifier_group":"Sugar"})", R"({"item_code":"LAMB-KABSA","modifier_group":"Extras"})",
      R"({"item_code":"FALAFEL","modifier_groups":["Spice level","Gone","Empty"]})",
      R"({"item_code":"WRAP","modifier_group":"Two"})",
  });
  // A dish whose groups ask nothing, such as LAMB-KABSA, gets no entry at all instead of an empty
  // list.
  const RequiredChoices required = required_choices(links, groups);
  EXPECT_EQ(required, (RequiredChoices{{"FALAFEL", {{"Spice level", "Spice level", 1}}},
                                       {"KARAK-CHAI", {{"Sugar", "Sugar", 1}}},
                                       {"WRAP", {{"Two", "Two sauces", 2}}}}));
  struct Case {
    const char* what;
    // Only the members that follow `line_no`, without braces, since the loop splices them into a
    // full record.
    std::string line;  // the guest's line 1
    std::optional<std::vector<QrLineEdit>> edits;
    std::string_view refusal;  // empty: approved
  };
  const std::string sugar = R"("modifiers":[{"group":"Sugar","option":"Sweet","name":"Sweet","price_delta":"0"}])";
  const std::vector<QrModifierView> picked{{"Sugar", "No sugar", std::string("No sugar"), "0", std::nullopt, "1"}};
  // Choices count towards their own group only, so staff's Salad from Extras does not meet Sugar.
  // WRAP has one of its 2 choices, matched by the name "Two" but reported as "Two sauces"; lacking
  // an item name, it is called by its code.
  const Case cases[] = {
      {"a chai without its sugar", R"("item_code":"KARAK-CHAI","item_name":"Karak Chai","qty":"2","rate":"6")", {},
       "line 1 (Karak Chai) needs a choice of Sugar: choose it with the guest, or set the dish to 0"},
      {"the guest chose it", std::string(R"("item_code":"KARAK-CHAI","item_name":"Karak Chai","qty":"2","rate":"6",)") + sugar,
       {}, ""},
      {"staff chose it with the guest", R"("item_code":"KARAK-CHAI","item_name":"Karak Chai","qty":"2","rate":"6")",
       edits_of({{1, "2", picked}}), ""},
      {"staff's choice of another group", R"("item_code":"KARAK-CHAI","item_name":"Karak Chai","qty":"2","rate":"6")",
       edits_of({{1, "2", std::vector<QrModifierView>{{"Extras", "Salad", std::nullopt, "5", std::nullopt, "1"}}}}),
       "line 1 (Karak Chai) needs a choice of Sugar: choose it with the guest, or set the dish to 0"},
      {"the dish set to 0", R"("item_code":"KARAK-CHAI","item_name":"Karak Chai","qty":"2","rate":"6")",
       edits_of({{1, "0"}}), ""},
      {"an optional group only", R"("item_code":"LAMB-KABSA","item_name":"Lamb Kabsa","qty":"1","rate":"48")", {}, ""},
      {"a group marked required", R"("item_code":"FALAFEL","item_name":"Falafel","qty":"1","rate":"9")", {},
       "line 1 (Falafel) needs a choice of Spice level: choose it with the guest, or set the dish to 0"},
      {"two choices asked, one given",
       R"("item_code":"WRAP","qty":"1","rate":"9","modifiers":[{"group":"Two","option":"a"}])", {},
       "line 1 (WRAP) needs 2 choices of Two sauces: choose it with the guest, or set the dish to 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto record = rules_record(std::string(R"({"name":"QR-9","kind":"order","lines":[{"line_no":1,)") + c.line +
                                     R"(},{"line_no":2,"item_code":"WATER","item_name":"Water","qty":"1","rate":"2"}]})");
    auto lines = approved_lines(record, c.edits, std::nullopt);
    // A missing choice is not refused at this step: every row must get through here, and
    // `check_choices` alone decides.
    ASSERT_TRUE(lines) << lines.error();
    auto checked = check_choices(*lines, required);
    if (c.refusal.empty()) {
      EXPECT_TRUE(checked) << checked.error();
    } else {
      ASSERT_FALSE(checked);
      EXPECT_EQ(checked.error(), RestError(ErrorCode::Validation, std::string(c.refusal)));
    }
  }
  // Staff's choices replace the guest's on the order line.
  const auto record = rules_record(std::string(R"({"name":"QR-9","kind":"order","lines":[{"line_no":1,)") +
                                   R"("item_code":"KARAK-CHAI","qty":"1","rate":"6",)" + sugar + "}]}");
  auto lines = approved_lines(record, edits_of({{1, "1", picked}}), std::nullopt);
  ASSERT_TRUE(lines) << lines.error();
  EXPECT_EQ(json::to_string(*lines->front().second.find("modifiers")),
            R"([{"group":"Sugar","option":"No sugar","name":"No sugar","price_delta":"0","qty":"1"}])");
}

TEST(QrApproveInputs, ReadAndWritten) {
  struct Case {
    std::string_view json;
    bool readable;
  };
  // Quantities must be text and covers whole, and a repeated key is refused. The array form is
  // read in the order of the declared fields: request, lines, target order, covers; an edit in it
  // may end before its modifiers.
  const Case cases[] = {
      {R"({"request":"Q"})", true},
      {R"({"request":"Q","lines":null,"targetOrder":null,"covers":null})", true},
      {R"({"request":"Q","lines":[{"lineNo":1,"qty":"2"}],"covers":3})", true},
      {R"(["Q",[[1,"2"]],"O-1",2])", true},
      {R"({"lines":[]})", false},
      {R"({"request":"Q","lines":[{"lineNo":1,"qty":2}]})", false},
      {R"({"request":"Q","lines":[{"qty":"2"}]})", false},
      {R"({"request":"Q","covers":1.5})", false},
      {R"({"request":"Q","request":"R"})", false},
  };
  for (const auto& c : cases) {
    // The text with two "request" keys has to survive parsing, so that the refusal comes from
    // `read_approve_input`.
    auto v = json::parse(c.json, json::ParseMode::Raw);
    ASSERT_TRUE(v);
    EXPECT_EQ(read_approve_input(*v).has_value(), c.readable) << c.json;
  }
  // An edit without choices is written with no "modifiers" key, while an absent target order or
  // covers is written as null.
  QrApproveInput in{"Q", std::vector<QrLineEdit>{{1, "2"}}, std::nullopt, std::nullopt};
  EXPECT_EQ(json::to_string(to_json(in)), R"({"request":"Q","lines":[{"lineNo":1,"qty":"2"}],"targetOrder":null,"covers":null})");
  auto back = read_approve_input(to_json(in));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, in);
  // Staff's choices of a line travel with its edit.
  QrApproveInput picked{"Q",
                        std::vector<QrLineEdit>{{1, "2", std::vector<QrModifierView>{{"Sugar", "Sweet", std::nullopt, "0",
                                                                                      std::nullopt, "1"}}}},
                        std::nullopt, std::nullopt};
  // Here the keys of a choice are "priceDelta" and "itemCode", with null for absent values; the
  // order line uses "price_delta" and leaves absent ones out.
  EXPECT_EQ(json::to_string(to_json(picked)),
            R"({"request":"Q","lines":[{"lineNo":1,"qty":"2","modifiers":[{"group":"Sugar","option":"Sweet","name":null,)"
            R"("priceDelta":"0","itemCode":null,"qty":"1"}]}],"targetOrder":null,"covers":null})");
  auto again = read_approve_input(to_json(picked));
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, picked);
}

}  // namespace
}  // namespace restaurant_core::qr
