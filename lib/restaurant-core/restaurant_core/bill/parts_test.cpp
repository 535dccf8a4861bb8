/*
 * Checks how an order's lines become bill parts, on orders small enough to work out by hand. The
 * helpers build source lines, splits and modifiers with plain defaults, and a case names just what
 * it is about. Table rows go through build_parts and are compared as one string per part plus the
 * map of problems; separate checks look at the quantities and amounts of shares, which those
 * strings leave out. The last test covers the step before, where order lines become split sources
 * through a fake catalogue.
 */
#include "restaurant_core/bill/parts.hpp"

#include <gtest/gtest.h>

namespace restaurant_core::bill {
namespace {

namespace model = engine::model;

// The text has to be a valid decimal, because the parsed optional is dereferenced directly.
Decimal d(std::string_view t) { return *Decimal::from_text(t); }

// By default one portion at 10.00 without a seat, not counted in whole units and without recorded
// share quantities, so it can be divided unless a test changes that.
SplitSource src(std::string id, std::string qty = "1", std::string rate = "10.00",
                std::optional<std::int64_t> seat = std::nullopt) {
  SplitSource s;
  s.line_id = std::move(id);
  s.item_code = "I-" + s.line_id;
  s.item_name = "Item " + s.line_id;
  s.uom = "Portion";
  s.qty = d(qty);
  s.rate = d(rate);
  s.seat = seat;
  return s;
}

// Bill indices count from 0 in both maps: {"b", 1} puts line b on "bill-2".
SplitRequest item_split(std::uint32_t bills, std::map<std::string, std::int64_t> assign = {},
                        std::map<std::string, std::vector<std::int64_t>> shares = {}) {
  SplitRequest s;
  s.mode = SplitMode::Item;
  s.bills = bills;
  s.assign = std::move(assign);
  s.shares = std::move(shares);
  return s;
}

// The share indices are positions in the built list of parts, not seat numbers.
SplitRequest seat_split(std::map<std::string, std::vector<std::int64_t>> shares = {}) {
  SplitRequest s;
  s.mode = SplitMode::Seat;
  s.shares = std::move(shares);
  return s;
}

// "<part>: <line>[ share j/k], ..." for each part.
std::vector<std::string> layout(const BuiltParts& built) {
  // A part without lines still gives its id and a colon, so an empty part and a missing one
  // compare differently. Line order counts too.
  std::vector<std::string> out;
  for (const BillPart& p : built.parts) {
    std::string text = p.id + ":";
    for (const BillLine& l : p.lines) {
      text += " " + l.line_id;
      if (l.share) text += "(" + std::to_string(l.share->index) + "/" + std::to_string(l.share->count) + ")";
    }
    out.push_back(text);
  }
  return out;
}

// Two decimals for money and rates, three for quantities.
const Precisions kP{2, 2, 3};

// Each row gives the sources, the split and the expected parts. A share line comes after the whole
// lines of its part, which is why "bill-2" reads b before a(2/2) although a is the first source.
// Share targets are taken in ascending order: {1, 0} still gives 1/2 to "bill-1".
TEST(BillParts, Layouts) {
  // Builds the parts seat-1, seat-3 and shared, in that order, so share index 1 means seat 3 and
  // index 2 the shared part.
  const std::vector<SplitSource> seated = {src("a", "1", "10", 3), src("b", "1", "10", 1), src("c", "1", "10", 3),
                                           src("d")};
  struct Case {
    const char* what;
    std::vector<SplitSource> sources;
    SplitRequest split;
    std::vector<std::string> layout;
    std::map<std::string, std::string> problems = {};
  };
  // Share lists that come to nothing end in two ways. One index, or a line id the order does not
  // have, is ignored without a problem, and {1} does not even move the line to "bill-2". Two
  // entries that leave fewer than two distinct valid parts, such as {1, 1} or {0, 7}, report
  // "bad_parts".
  const std::vector<Case> cases = {
      {"none", {src("a"), src("b")}, SplitRequest{}, {"all: a b"}},
      {"none without lines", {}, SplitRequest{}, {"all:"}},
      {"bills 0 is one bill", {src("a")}, item_split(0), {"bill-1: a"}},
      {"assign past the end and below 0", {src("a"), src("b"), src("c")}, item_split(3, {{"a", 5}, {"b", -1}, {"c", 1}}),
       {"bill-1: b", "bill-2: c", "bill-3: a"}},
      {"item without lines", {}, item_split(2), {"bill-1:", "bill-2:"}},
      {"seats 3, 1, 3 and unseated", seated, seat_split(), {"seat-1: b", "seat-3: a c", "shared: d"}},
      {"no unseated line", {src("a", "1", "10", 2)}, seat_split(), {"seat-2: a"}},
      {"no seat at all", {src("a"), src("b", "1", "10", 0)}, seat_split(), {"shared: a b"}},
      {"seat without lines", {}, seat_split(), {}},
      {"index 2 is shared", seated, seat_split({{"b", {0, 2}}}),
       {"seat-1: b(1/2)", "seat-3: a c", "shared: d b(2/2)"}},
      {"a single index", {src("a"), src("b")}, item_split(2, {}, {{"a", {1}}}), {"bill-1: a b", "bill-2:"}},
      {"the same index twice", {src("a")}, item_split(2, {}, {{"a", {1, 1}}}), {"bill-1: a", "bill-2:"},
       {{"a", "bad_parts"}}},
      {"one index out of range", {src("a")}, item_split(2, {}, {{"a", {0, 7}}}), {"bill-1: a", "bill-2:"},
       {{"a", "bad_parts"}}},
      {"unknown line", {src("a")}, item_split(2, {}, {{"zz", {0, 1}}}), {"bill-1: a", "bill-2:"}},
      {"shared by two bills", {src("a"), src("b")}, item_split(2, {{"b", 1}}, {{"a", {1, 0}}}),
       {"bill-1: a(1/2)", "bill-2: b a(2/2)"}},
  };
  for (const Case& c : cases) {
    const BuiltParts built = build_parts(c.sources, c.split, kP);
    EXPECT_EQ(layout(built), c.layout) << c.what;
    EXPECT_EQ(built.problems, c.problems) << c.what;
  }
}

// Paid parts stay as they were paid; what lands on them goes to a part
// still to pay, or to a new one.
TEST(BillParts, PaidPartsKeepWhatTheyWerePaidWith) {
  using store::PaidLine;
  using store::PaidPart;
  // Marks every given part as paid under one invoice id and keeps its record beside it. The ids
  // are read before the vector is moved into the result.
  const auto progress = [](std::vector<PaidPart> parts) {
    store::BillProgress p;
    p.paid_amount = "0";
    for (const auto& part : parts) p.paid[part.part_id] = "inv";
    p.parts = std::move(parts);
    return p;
  };
  const std::vector<SplitSource> seated = {src("a", "1", "10", 1), src("b", "1", "10", 2), src("n", "1", "10", 1)};
  struct Case {
    const char* what;
    std::vector<SplitSource> sources;
    SplitRequest split;
    store::BillProgress paid;
    std::vector<std::string> layout;
    std::map<std::string, std::string> problems = {};
  };
  // In a record, nullopt stands for the whole line and 2u for its second share. In the first row n
  // has no assign entry and would land on "bill-1"; that bill was paid with a alone, so n moves to
  // "bill-2", behind b.
  const std::vector<Case> cases = {
      {"a new line leaves the paid first bill", {src("a"), src("b"), src("n")}, item_split(2, {{"b", 1}}),
       progress({{"bill-1", "10.00", {{"a", std::nullopt}}}}), {"bill-1: a", "bill-2: b n"}},
      {"a line assigned to a paid bill goes back to it only if it was paid there", {src("a"), src("b")},
       item_split(2, {{"a", 1}, {"b", 1}}), progress({{"bill-2", "10.00", {{"a", std::nullopt}}}}),
       {"bill-1: b", "bill-2: a"}},
      {"every bill paid: a new bill", {src("a"), src("b"), src("n")}, item_split(2, {{"b", 1}}),
       progress({{"bill-1", "10.00", {{"a", std::nullopt}}}, {"bill-2", "10.00", {{"b", std::nullopt}}}}),
       {"bill-1: a", "bill-2: b", "bill-3: n"}},
      {"a paid share stays on its bill", {src("a"), src("b")}, item_split(2, {{"b", 1}}, {{"a", {0, 1}}}),
       progress({{"bill-2", "5.00", {{"a", 2u}}}}), {"bill-1: a(1/2) b", "bill-2: a(2/2)"}},
      {"a share the split no longer makes", {src("a")}, item_split(2),
       progress({{"bill-2", "5.00", {{"a", 2u}}}}), {"bill-1: a", "bill-2:"}, {{"a", "bad_parts"}}},
      {"a seat paid: a dish added to it goes to the next seat", seated, seat_split(),
       progress({{"seat-1", "10.00", {{"a", std::nullopt}}}}), {"seat-1: a", "seat-2: b n"}},
      {"every seat paid: shared", seated, seat_split(),
       progress({{"seat-1", "10.00", {{"a", std::nullopt}}}, {"seat-2", "10.00", {{"b", std::nullopt}}}}),
       {"seat-1: a", "seat-2: b", "shared: n"}},
      {"a paid line that is gone is left out", {src("b")}, item_split(2, {{"b", 1}}),
       progress({{"bill-1", "10.00", {{"a", std::nullopt}}}}), {"bill-1:", "bill-2: b"}},
  };
  for (const Case& c : cases) {
    const BuiltParts built = build_parts(c.sources, c.split, kP, &c.paid);
    EXPECT_EQ(layout(built), c.layout) << c.what;
    EXPECT_EQ(built.problems, c.problems) << c.what;
  }
  // The record of a part is its lines as built.
  const BuiltParts built = build_parts({src("a"), src("b")}, item_split(2, {{"b", 1}}, {{"a", {0, 1}}}), kP);
  // "bill-2" holds b whole and the second half of a. The record keeps the share's index but not
  // the count of shares.
  EXPECT_EQ(paid_lines(built.parts[1]), (std::vector<PaidLine>{{"b", std::nullopt}, {"a", 2u}}));
}

// Covers the quantities and prices behind the shares, and a line that cannot be divided.
TEST(BillParts, SharesAndTheirProblems) {
  // One portion sold in whole units cannot be halved, so it stays undivided on its first bill and
  // is reported.
  SplitSource portion = src("a", "1");
  portion.whole = true;
  auto built = build_parts({portion}, item_split(2, {}, {{"a", {0, 1}}}), kP);
  EXPECT_EQ(built.problems, (std::map<std::string, std::string>{{"a", "whole_uom"}}));
  EXPECT_EQ(layout(built), (std::vector<std::string>{"bill-1: a", "bill-2:"}));

  SplitSource recorded = src("r", "1", "9.00");
  // Recorded share quantities apply when there are as many of them as shares. Three shares take
  // 0.2, 0.3 and 0.5; two shares do not match the three records and fall back to an even 1 / 2 =
  // 0.5.
  recorded.share_qtys = {d("0.2"), d("0.3"), d("0.5")};
  built = build_parts({recorded}, item_split(3, {}, {{"r", {0, 1, 2}}}), kP);
  ASSERT_EQ(built.parts.size(), 3u);
  EXPECT_EQ(built.parts[0].lines[0].qty, d("0.2"));
  EXPECT_EQ(built.parts[2].lines[0].qty, d("0.5"));
  built = build_parts({recorded}, item_split(2, {}, {{"r", {0, 1}}}), kP);
  EXPECT_EQ(built.parts[0].lines[0].qty, d("0.5"));

  // A whole-number modifier of one dish cannot be halved: its price goes
  // into the share rates of its line.
  SplitSource dish = src("m", "1", "10.00");
  dish.children = {ChildSource{"CHEESE", "Cheese", "Nos", d("1"), d("2.00"), true}};
  built = build_parts({dish}, item_split(2, {}, {{"m", {0, 1}}}), kP);
  ASSERT_TRUE(built.problems.empty());
  for (const BillPart& p : built.parts) {
    ASSERT_EQ(p.lines.size(), 1u);
    EXPECT_TRUE(p.lines[0].children.empty());
    // Half a dish at the folded rate: 0.5 x (10.00 + 2.00) = 6.00.
    EXPECT_EQ(p.lines[0].amount(2), d("6.00"));
  }
  // A fractional one is shared with it.
  dish.children[0].whole = false;
  built = build_parts({dish}, item_split(2, {}, {{"m", {0, 1}}}), kP);
  ASSERT_EQ(built.parts[0].lines[0].children.size(), 1u);
  // Now the child stays a line of its own: each bill has 0.5 x 10.00 + 0.5 x 2.00, and both
  // together give the full 12.00.
  EXPECT_EQ(built.parts[0].lines[0].children[0].qty, d("0.5"));
  EXPECT_EQ(built.parts[0].lines[0].amount(2) + built.parts[1].lines[0].amount(2), d("12.00"));
}

// Without an item code the modifier is a price add-on, worth delta x qty on the rate of its line.
model::Modifier modifier(std::string option, std::optional<std::string> name, std::string qty,
                         std::optional<std::string> item_code = std::nullopt, std::string delta = "1.00") {
  model::Modifier m;
  m.group = "g";
  m.option = std::move(option);
  m.name = std::move(name);
  m.qty = d(qty);
  m.item_code = std::move(item_code);
  m.price_delta = d(delta);
  return m;
}

// One order covers the status filter, notes, price add-ons and modifiers billed as items.
TEST(BillSources, LinesAndNotes) {
  // Any code other than KNOWN and FRIES comes back as its own name, and counts as whole when the
  // unit asked for is "Box".
  const CatalogLookup lookup = [](std::string_view code, std::optional<std::string_view> uom) {
    if (code == "KNOWN") return CatalogEntry{"Known dish", uom ? std::string(*uom) : "Nos", false};
    if (code == "FRIES") return CatalogEntry{"Fries", "Nos", true};
    return CatalogEntry{std::string(code), uom ? std::string(*uom) : "", uom && *uom == "Box"};
  };
  model::Line cancelled;
  cancelled.line_id = "x";
  cancelled.item_code = "KNOWN";
  cancelled.status = "cancelled";
  model::Line line;
  line.line_id = "l1";
  line.item_code = "KNOWN";
  line.qty = d("2");
  line.rate = d("10.00");
  line.status = "served";
  line.notes = "no salt";
  // The last two show how item codes are read: one of blanks alone counts as none, and the blanks
  // around FRIES are trimmed before the lookup.
  line.modifiers = {modifier("cheese", std::string("Extra cheese"), "2"), modifier("sauce", std::nullopt, "1"),
                    modifier("big", std::string("Large"), "1.50"), modifier("blank", std::nullopt, "1", std::string("  ")),
                    modifier("fries", std::nullopt, "1", std::string(" FRIES "), "3.00")};
  model::Line missing;
  missing.line_id = "l2";
  missing.item_code = "NOPE";
  missing.uom = "Box";
  missing.qty = d("1");
  // Differs from "cancelled" by its capital letter, so this line is kept.
  missing.status = "Cancelled";

  const auto out = sources({cancelled, line, missing}, lookup);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].item_name, "Known dish");
  // Fries are missing here because they become a child item, and 1.50 is written as 1.5.
  EXPECT_EQ(out[0].notes, "2 x Extra cheese; sauce; 1.5 x Large; blank; no salt");
  // 10 + 2 x 1 + 1 + 1.5 + 1 (the blank item code is a price add-on).
  EXPECT_EQ(out[0].rate, d("15.50"));
  ASSERT_EQ(out[0].children.size(), 1u);
  // The child quantity stays 1 although the line has 2 dishes, as it is per unit of the parent.
  EXPECT_EQ(out[0].children[0], (ChildSource{"FRIES", "Fries", "Nos", d("1"), d("3.00"), true}));
  EXPECT_EQ(out[1].item_name, "NOPE");
  EXPECT_EQ(out[1].uom, "Box");
  EXPECT_TRUE(out[1].whole);

  // With the modifiers gone, the 600 characters of the line's own notes are all there is to cut.
  model::Line long_note = line;
  long_note.modifiers.clear();
  long_note.notes = std::string(600, 'n');
  EXPECT_EQ(sources({long_note}, lookup)[0].notes->size(), kMaxNoteChars);
}

}  // namespace
}  // namespace restaurant_core::bill
