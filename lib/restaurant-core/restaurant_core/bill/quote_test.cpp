/*
 * Checks the cart, the quote arithmetic and the bill view against decimal texts written out by
 * hand, so a change in rounding, padding or order shows as a text difference. Small builders make
 * the order lines, quotes and part views. The bill view tests hand in quotes with ready payables,
 * so no pricing runs and a test's figures are only what it typed. Rates, amounts and keys are
 * compared as strings; `d` turns text into a value where a number is needed.
 */
#include "restaurant_core/bill/quote.hpp"

#include <gtest/gtest.h>

#include <tuple>

namespace restaurant_core::bill {
namespace {

// The text must be a valid decimal, since the result is dereferenced without a check; `dec`, by
// contrast, reads bad text as 0.
Decimal d(std::string_view t) { return *Decimal::from_text(t); }

// An order line without children. Its code and name derive from the id, so "a" gives "I-a" and
// "Item a", the texts the JSON test expects.
SplitSource src(std::string id, std::string qty, std::string rate) {
  SplitSource s;
  s.line_id = std::move(id);
  // Reads `s.line_id` because `id` has already been moved from.
  s.item_code = "I-" + s.line_id;
  s.item_name = "Item " + s.line_id;
  s.uom = "Nos";
  s.qty = d(qty);
  s.rate = d(rate);
  return s;
}

TEST(PartCart, KeysParentsServiceChargeAndTip) {
  SplitSource l = src("L", "1", "10.000");
  // Two children of unequal quantity: 1 x 1.000 and 2 x 0.500 both come to 1, so the quantity
  // check further down, not the amount, tells them apart.
  l.children = {ChildSource{"C1", "c1", "Nos", d("1"), d("1.000"), false},
                ChildSource{"C2", "c2", "Nos", d("2"), d("0.500"), false}};
  const std::vector<SplitSource> sources = {l, src("M", "2", "0.6725")};
  Extras extras;
  extras.service_charge = ServiceChargeLine{"SC", d("10"), false};
  extras.tip = TipLine{"TIP", d("2")};
  const std::vector<BillLine> lines = {whole(sources[0]), whole(sources[1])};
  const PartCart cart = part_cart(lines, sources, extras, 3, 3);
  // The number after # is the bill line's position from 0, not the cart row: M is the second bill
  // line, hence "M#1", although L's children put it in the fourth cart row.
  EXPECT_EQ(cart.keys, (std::vector<std::string>{"L#0", "L#0+0", "L#0+1", "M#1", "service_charge", "tip"}));
  // L, its two children and M count as item lines; the service charge and the tip after them do
  // not.
  EXPECT_EQ(cart.item_lines, 4u);
  ASSERT_EQ(cart.cart.lines.size(), 6u);
  // Parent numbers count from 1, so both children of the first cart line name 1, not 0.
  EXPECT_EQ(cart.cart.lines[1].parent_line_no, 1u);
  EXPECT_EQ(cart.cart.lines[2].parent_line_no, 1u);
  EXPECT_EQ(cart.cart.lines[2].qty, "2");
  EXPECT_EQ(cart.cart.lines[3].rate, "0.672");  // half to even at the rate precision
  // Subtotal 10 + 1 + 1 + 1.345 = 13.345; 10% is 1.3345, 1.334 at 3 places.
  EXPECT_EQ(cart.cart.lines[4].rate, "1.334");
  // The tip's rate is written plain, without padding to the three places of the money precision.
  EXPECT_EQ(cart.cart.lines[5].rate, "2");
  for (const auto& line : cart.cart.lines) EXPECT_TRUE(line.fixed_rate);
}

TEST(PartCart, EdgeCases) {
  Extras sc;
  sc.service_charge = ServiceChargeLine{"SC", d("10"), false};
  // 10% of 12.345 at precision 3 is 1.2345: 1.234 half to even.
  const std::vector<SplitSource> one = {src("A", "1", "12.345")};
  auto cart = part_cart({whole(one[0])}, one, sc, 3, 3);
  EXPECT_EQ(cart.cart.lines.back().rate, "1.234");

  // A bill line without its source adds nothing, the next keeps its place.
  const std::vector<SplitSource> partial = {src("B", "1", "1")};
  // No source has this id. It still takes position 0, so the line after it is keyed "B#1" and not
  // "B#0".
  BillLine ghost;
  ghost.line_id = "gone";
  cart = part_cart({ghost, whole(partial[0])}, partial, {}, 2, 2);
  EXPECT_EQ(cart.keys, (std::vector<std::string>{"B#1"}));

  // A tip of 0 adds no line; a part without lines but with a tip is the tip alone, with no template.
  Extras tips;
  tips.tip = TipLine{"TIP", d("0")};
  tips.tax_row_template = "Service Tax";
  // The template is set as well, yet a zero tip leaves the cart with no lines at all.
  EXPECT_TRUE(part_cart({}, {}, tips, 2, 2).cart.lines.empty());
  tips.tip->amount = d("2");
  cart = part_cart({}, {}, tips, 2, 2);
  EXPECT_EQ(cart.keys, (std::vector<std::string>{"tip"}));
  EXPECT_EQ(cart.cart.tax_template, std::nullopt);
  EXPECT_EQ(cart.item_lines, 0u);
  // The same extras with one bill line: now the template is carried, so it is the line and not the
  // tip that brings it in.
  EXPECT_EQ(part_cart({whole(one[0])}, one, tips, 2, 2).cart.tax_template, "Service Tax");
}

// An empty quote at two places with only the payable filled in. Its items total and tax totals
// stay zero, so a view built on it takes just its money to pay from here.
BillQuote payable(std::string amount) {
  BillQuote q = empty_quote(2);
  q.payable = std::move(amount);
  return q;
}

TEST(BillView, EqualAmountsDueAndParts) {
  SplitRequest equal;
  equal.mode = SplitMode::Equal;
  const std::vector<SplitSource> sources = {src("a", "1", "10.00")};
  BillPart all{std::nullopt, "all", {whole(sources[0])}};
  struct Case {
    std::uint32_t parts;
    std::vector<std::string> amounts;
  };
  // 10.00 / 3 is cut to 3.33, and the last share takes 10.00 - 6.66 = 3.34. Part counts of 0 and 1
  // are both raised to 2, giving 5.00 twice.
  for (const Case& c : std::vector<Case>{{3, {"3.33", "3.33", "3.34"}}, {0, {"5.00", "5.00"}}, {1, {"5.00", "5.00"}}}) {
    equal.parts = c.parts;
    const BillView v = bill_view("o", equal, {{all, payable("10.00")}}, sources, {}, {}, Decimal(), 2);
    EXPECT_EQ(v.equal_amounts, c.amounts) << c.parts;
    EXPECT_EQ(v.total, "10.00");
  }
  equal.parts = 3;
  // Overpaid: 12 against a total of 10.00, so due stops at 0.00 instead of going to -2.00. No
  // record is passed for part-1, which therefore shows its share of the total, 3.33.
  const BillView v = bill_view("o", equal, {{all, payable("10.00")}}, sources, {}, {{"part-1", "inv-1"}}, d("12"), 2);
  EXPECT_EQ(v.due, "0.00");
  EXPECT_EQ(v.paid, "12.00");
  EXPECT_TRUE(v.locked);
  EXPECT_EQ(v.paid_parts, (std::vector<std::string>{"part-1"}));
  // Ids with their expected amounts for a split into three. "part-0" and "part-4" fall outside 1
  // to 3. The twenty-digit number is 2^64 + 1, which would come out as share 1 if the parse
  // wrapped. "all" is the id of the one bill part, but not of a share.
  struct Amount {
    const char* id;
    std::optional<Decimal> amount;
  };
  // Nothing is left due: the shares still to pay ask nothing.
  for (const Amount& a : std::vector<Amount>{{"part-1", d("3.33")},
                                             {"part-3", d("0.00")},
                                             {"part-2", d("0.00")},
                                             // One spelling of each share: no sign, no leading zero.
                                             {"part-+2", std::nullopt},
                                             {"part-02", std::nullopt},
                                             {"part-002", std::nullopt},
                                             {"part- 2", std::nullopt},
                                             {"part-2 ", std::nullopt},
                                             {"Part-2", std::nullopt},
                                             {"part-18446744073709551617", std::nullopt},
                                             {"part-0", std::nullopt},
                                             {"part-4", std::nullopt},
                                             {"part-x", std::nullopt},
                                             {"part--1", std::nullopt},
                                             {"all", std::nullopt}})
    EXPECT_EQ(part_amount(v, a.id), a.amount) << a.id;

  // A dish added after a share was paid: the shares left divide what is
  // still due; the paid share shows what it was paid.
  const std::vector<store::PaidPart> records = {{"part-1", "3.33", {}}};
  // Of 13.00 the open shares would be 4.33 and 4.34, together 8.67, but 13.00 - 3.33 = 9.67 is
  // due. They no longer match, so 9.67 is divided by two: 4.83, and 4.84 for the last.
  const BillView grown =
      bill_view("o", equal, {{all, payable("13.00")}}, sources, {}, {{"part-1", ""}}, d("3.33"), 2, records);
  EXPECT_EQ(grown.equal_amounts, (std::vector<std::string>{"3.33", "4.83", "4.84"}));
  EXPECT_EQ(grown.due, "9.67");
  EXPECT_EQ(part_amount(grown, "part-3"), d("4.84"));

  // The bill unchanged since a share was paid: the shares left keep the
  // amounts of the bill total, whichever share was paid first.
  equal.parts = 3;
  // 51.05 / 3 is cut to 17.01, leaving 17.03 for the last share. With part-1 paid, 34.04 is due,
  // which equals 17.01 + 17.03, so both stay. Dividing 34.04 afresh would give 17.02 twice and
  // change amounts already shown, so this row tells the two rules apart.
  for (const auto& [paid_id, paid_amount, open_amounts] :
       std::vector<std::tuple<std::string, std::string, std::vector<std::string>>>{
           {"part-1", "17.01", {"17.01", "17.01", "17.03"}},
           {"part-3", "17.03", {"17.01", "17.01", "17.03"}}}) {
    const BillView kept = bill_view("o", equal, {{all, payable("51.05")}}, sources, {}, {{paid_id, ""}}, d(paid_amount),
                                    2, {{paid_id, paid_amount, {}}});
    EXPECT_EQ(kept.equal_amounts, open_amounts) << paid_id;
    EXPECT_EQ(kept.due, paid_id == "part-1" ? "34.04" : "34.02") << paid_id;
  }

  // Item mode shows empty bills; seat mode does not.
  SplitRequest item;
  item.mode = SplitMode::Item;
  item.bills = 2;
  BillPart empty{std::nullopt, "bill-2", {}};
  const BillView iv = bill_view("o", item, {{BillPart{std::nullopt, "bill-1", all.lines}, payable("10.00")},
                                            {empty, empty_quote(2)}},
                                sources, {}, {}, Decimal(), 2);
  ASSERT_EQ(iv.parts.size(), 2u);
  EXPECT_EQ(iv.total, "10.00");
  EXPECT_EQ(part_amount(iv, "bill-1"), d("10.00"));
  EXPECT_EQ(part_amount(iv, "bill-3"), std::nullopt);
  SplitRequest seat;
  seat.mode = SplitMode::Seat;
  // The seat has no lines, so its part is dropped from the view.
  EXPECT_EQ(bill_view("o", seat, {{BillPart{1, "seat-1", {}}, empty_quote(2)}}, sources, {}, {}, Decimal(), 2).parts.size(),
            0u);
}

TEST(BillView, LineRatesAndJsonKeys) {
  SplitSource s = src("a", "3", "10.00");
  s.children = {ChildSource{"C", "c", "Nos", d("1"), d("0.50"), false}};
  // The quote passed in has no lines, so the line's figures come from the source: the child's 0.50
  // counts for each of the 3 units, making 3 x (10.00 + 0.50) = 31.50 and a rate of 10.50.
  const BillView v = bill_view("o", SplitRequest{}, {{BillPart{std::nullopt, "all", {whole(s)}}, payable("31.50")}}, {s},
                               {}, {}, Decimal(), 2);
  ASSERT_EQ(v.parts[0].lines.size(), 1u);
  EXPECT_EQ(v.parts[0].lines[0].amount, "31.50");
  EXPECT_EQ(v.parts[0].lines[0].rate, "10.50");
  // Compared as text because key order is part of what is checked; a new key placed among these
  // breaks the match. "whole" shows a payable of 31.50 beside zero totals because `payable` sets
  // nothing else.
  const std::string text = pos_core::json::to_string(to_json(v));
  EXPECT_TRUE(text.starts_with(R"({"orderLocalId":"o","split":{"mode":"none"},"locked":false,"parts":[{"id":"all",)"
                               R"("seat":null,"lines":[{"lineId":"a","itemCode":"I-a","itemName":"Item a","qty":"3",)"
                               R"("rate":"10.50","amount":"31.50","share":null}],"quote":{"lines":[],"itemsTotal":"0.00",)"
                               R"("serviceCharge":null,"tip":null,"totals":{"totalQty":"0","total":"0.00")"))
      << text;
  EXPECT_TRUE(text.ends_with(R"("paid":false,"invoiceLocalId":null}],"equalAmounts":null,"paidParts":[],)"
                             R"("total":"31.50","paid":"0.00","due":"31.50","whole":{"lines":[],"itemsTotal":"0.00","serviceCharge":null,)"
                             R"("tip":null,"totals":{"totalQty":"0","total":"0.00","netTotal":"0.00","taxes":[],)"
                             R"("totalTaxes":"0.00","grandTotal":"0.00","roundingAdjustment":"0.00","roundedTotal":"0.00"},)"
                             R"("payable":"31.50"},"shareErrors":{},"holds":[],"heldElsewhere":[],"creditSoFar":null,"taken":[],)"
                             R"("keptSplit":null,"heldSplit":null,"splitStays":null})"))
      << text;
}

// A part's quote as the bill prices it: items, VAT 15 % (and a second tax
// row when given), the service charge and tip when given.
struct QuoteOf {
  std::string items;
  std::vector<std::tuple<std::string, std::string, std::string>> taxes;  // head, taxable, amount
  std::string payable;
  // Empty by default, so a case without a service charge or tip can end its braces at the payable.
  std::optional<std::string> service{};
  std::optional<std::string> tip{};
};

// Nothing is cross-checked here: the payable is taken as given, and only the total of taxes is
// added up from the rows. A case must therefore state figures that agree, such as 71.00 + 10.65 =
// 81.65.
BillQuote quote_of(const QuoteOf& q) {
  BillQuote out = empty_quote(2);
  out.items_total = q.items;
  Decimal taxes;
  for (const auto& [head, taxable, amount] : q.taxes) {
    TaxEntry e;
    e.account_head = head;
    e.description = head == "VAT - OB" ? "VAT 15%" : head;
    e.rate = head == "VAT - OB" ? "15" : "5";
    e.taxable = taxable;
    e.amount = amount;
    out.totals.taxes.push_back(e);
    taxes += d(amount);
  }
  // Percent, mode and taxable mark are the same for every case; only the amount varies.
  if (q.service) out.service_charge = ServiceChargeQuote{*q.service, "10", "line_item", true};
  out.tip = q.tip;
  out.totals.total_qty = "1";
  out.totals.total = q.items;
  out.totals.net_total = q.items;
  out.totals.total_taxes = taxes.round_dp(2, pos_core::Rounding::HalfEven).to_string();
  out.totals.grand_total = q.payable;
  out.totals.rounded_total = q.payable;
  out.payable = q.payable;
  return out;
}

// A part view with no lines or invoice. The paid mark is there to show that `whole_quote` adds a
// paid part like any other.
PartView part_of(std::string id, const QuoteOf& q, bool paid = false) {
  PartView p;
  p.id = std::move(id);
  p.quote = quote_of(q);
  p.paid = paid;
  return p;
}

TEST(WholeQuote, AddsUpThePartsWhateverIsPaid) {
  struct Case {
    const char* what;
    std::vector<PartView> parts;
    std::string items, taxes, payable;
    std::vector<std::pair<std::string, std::string>> tax_rows;  // head, amount
    std::optional<std::string> service, tip;
  };
  // Each expected figure is a plain sum over the parts. In the third case VAT is 1.65 + 3.00 =
  // 4.65, all taxes are 0.50 + 4.65 = 5.15 and the payable is 13.15 + 25.00 = 38.15.
  const std::vector<Case> cases = {
      // The sample outlet's G6 by item: Hammour and Water (paid by card), then the rest.
      {"by item, one part paid",
       {part_of("bill-1", {"71.00", {{"VAT - OB", "71.00", "10.65"}}, "81.65"}, true),
        part_of("bill-2", {"41.00", {{"VAT - OB", "41.00", "6.15"}}, "47.15"})},
       "112.00", "16.80", "128.80", {{"VAT - OB", "16.80"}}, std::nullopt, std::nullopt},
      {"one bill", {part_of("all", {"112.00", {{"VAT - OB", "112.00", "16.80"}}, "128.80"})},
       "112.00", "16.80", "128.80", {{"VAT - OB", "16.80"}}, std::nullopt, std::nullopt},
      // Two tax rows merged by head in the order first met; a service charge and a tip on one part
      // only; an empty bill of an item split adds nothing.
      {"service charge, tip, two taxes",
       {part_of("bill-1", {"10.00", {{"City - OB", "10.00", "0.50"}, {"VAT - OB", "11.00", "1.65"}}, "13.15", "1.00"}),
        part_of("bill-2", {"20.00", {{"VAT - OB", "20.00", "3.00"}}, "25.00", std::nullopt, "2.00"}),
        part_of("bill-3", {"0.00", {}, "0.00"})},
       "30.00", "5.15", "38.15", {{"City - OB", "0.50"}, {"VAT - OB", "4.65"}}, "1.00", "2.00"},
      {"no parts", {}, "0.00", "0.00", "0.00", {}, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    const BillQuote w = whole_quote(c.parts, 2);
    EXPECT_EQ(w.items_total, c.items) << c.what;
    EXPECT_EQ(w.totals.total_taxes, c.taxes) << c.what;
    EXPECT_EQ(w.payable, c.payable) << c.what;
    EXPECT_TRUE(w.lines.empty()) << c.what;
    std::vector<std::pair<std::string, std::string>> rows;
    // Keeps the order of the entries, so the comparison also checks that heads stay in the order
    // first met.
    for (const TaxEntry& e : w.totals.taxes) rows.emplace_back(e.account_head, e.amount);
    EXPECT_EQ(rows, c.tax_rows) << c.what;
    EXPECT_EQ(w.service_charge ? std::optional(w.service_charge->amount) : std::nullopt, c.service) << c.what;
    EXPECT_EQ(w.tip, c.tip) << c.what;
  }
  // A merged row keeps its first description and rate and adds up its taxable base.
  const BillQuote merged = whole_quote(cases[2].parts, 2);
  EXPECT_EQ(merged.totals.taxes[1].description, "VAT 15%");
  EXPECT_EQ(merged.totals.taxes[1].taxable, "31.00");
  EXPECT_EQ(merged.service_charge->percent, "10");
}

TEST(BillView, WholeIsTheBillTotalOnceAPartIsPaid) {
  // The view of G6 once Bill 1 is paid: the whole order's figures, what is paid and what is due.
  SplitRequest item;
  item.mode = SplitMode::Item;
  item.bills = 2;
  const std::vector<SplitSource> sources = {src("L0", "1", "68.00"), src("L1", "1", "21.00"), src("L2", "1", "20.00"),
                                            src("L3", "1", "3.00")};
  // Bill 1 takes the first and last lines, 68.00 + 3.00 = 71.00; bill 2 takes the middle two,
  // 21.00 + 20.00 = 41.00. The quotes below are typed to match these sums.
  const BillPart one{std::nullopt, "bill-1", {whole(sources[0]), whole(sources[3])}};
  const BillPart two{std::nullopt, "bill-2", {whole(sources[1]), whole(sources[2])}};
  // A paid-part record is given and the split is by item, so due is the payable of the unpaid
  // bill, 47.15. Total less paid, 128.80 - 81.65, gives the same here.
  const BillView v = bill_view("o", item,
                               {{one, quote_of({"71.00", {{"VAT - OB", "71.00", "10.65"}}, "81.65"})},
                                {two, quote_of({"41.00", {{"VAT - OB", "41.00", "6.15"}}, "47.15"})}},
                               sources, {}, {{"bill-1", "inv-1"}}, d("81.65"), 2, {{"bill-1", "81.65", {{"L0", std::nullopt}, {"L3", std::nullopt}}}});
  // The paid bill's 71.00 is still counted; only `due` leaves it out.
  EXPECT_EQ(v.whole.items_total, "112.00");
  EXPECT_EQ(v.whole.totals.total_taxes, "16.80");
  EXPECT_EQ(v.whole.payable, v.total);
  EXPECT_EQ(v.total, "128.80");
  EXPECT_EQ(v.paid, "81.65");
  EXPECT_EQ(v.due, "47.15");
  // Equal parts: the one bill is the whole.
  SplitRequest equal;
  equal.mode = SplitMode::Equal;
  equal.parts = 3;
  // An equal split has a single part with the whole bill's quote, so nothing is multiplied by the
  // three shares: total and whole payable are both 81.65.
  const BillView e = bill_view("o", equal, {{BillPart{std::nullopt, "all", one.lines}, quote_of({"71.00", {{"VAT - OB", "71.00", "10.65"}}, "81.65"})}},
                               sources, {}, {}, Decimal(), 2);
  EXPECT_EQ(e.whole.payable, e.total);
  EXPECT_EQ(e.whole.items_total, "71.00");
}

TEST(BillView, Dec) {
  EXPECT_EQ(dec(""), Decimal());
  EXPECT_EQ(dec("abc"), Decimal());
  // Compared by value, so the trailing zero makes no difference.
  EXPECT_EQ(dec("2.50"), d("2.5"));
}

}  // namespace
}  // namespace restaurant_core::bill
