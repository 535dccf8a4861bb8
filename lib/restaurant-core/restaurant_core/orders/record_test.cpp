/*
 * Checks the path an order takes between its engine state and its stored record. The order_record
 * cases turn a shared sample state into a record, with amounts worked out and numbers written as
 * text. The reading cases take a record from JSON, either from its own text or from small
 * hand-written bodies, and pin the defaults and the exact refusal messages. The state_from_record
 * cases go the other way and rebuild what the record holds only indirectly. Most cases start from
 * the same sample order and change just the fields they are about.
 */
#include "restaurant_core/orders/record.hpp"

#include <gtest/gtest.h>

#include "tavelo_testing/parsed_json.hpp"

namespace restaurant_core::record {
namespace {

using pos_core::Decimal;
using tavelo_testing::parsed;
namespace json = pos_core::json;
namespace model = engine::model;

// Dereferences the parse result unchecked, so pass only literals that are valid decimals.
Decimal d(std::string_view t) { return *Decimal::from_text(t); }

// One live line on ticket K1 and one cancelled line on ticket K2. The values are picked to show a
// rule: trailing zeros that get trimmed, line ticket numbers (9 and 5) that differ from the
// tickets' own (3 and none), and a negative print count. Changing one of them moves expectations
// in several tests.
model::OrderState state() {
  model::OrderState s;
  s.local_id = "O1";
  s.status = "open";
  s.source = "pos";
  s.order_type = "dine_in";
  s.covers = 2;
  s.invoiced_total = d("0");
  model::Line a;
  a.line_id = "L1";
  a.item_code = "BURGER";
  a.qty = d("2.500");
  a.rate = d("5");
  a.status = "sent";
  a.kot = "K1";
  a.kot_no = 9;
  a.modifiers = {model::Modifier{"Extras", "Cheese", std::nullopt, d("1.50"), std::nullopt, d("1.0")}};
  // Copied from the first line, so it keeps qty 2.500 and rate 5: its amount of zero can only come
  // from the cancelled status.
  model::Line b = a;
  b.line_id = "L2";
  b.status = "cancelled";
  b.kot = "K2";
  b.kot_no = 5;
  b.modifiers.clear();
  s.lines = {a, b};
  model::Kot k1{"K1", "Grill", {"L1"}, "open", true, false, "T1-3", std::nullopt, -3, std::nullopt, std::nullopt, 3};
  model::Kot k2{"K2", "Grill", {"L2"}, "cancelled", false, false, std::nullopt, std::nullopt, 1, std::nullopt,
                std::nullopt, std::nullopt};
  s.kots = {k1, k2};
  return s;
}

TEST(OrderRecord, FromTheState) {
  auto r = order_record(state(), 2, std::nullopt, "2026-01-05T07:08:09.000Z");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->name, "O1");
  EXPECT_EQ(r->subtotal, "16.25");  // 2.5 x (5 + 1.50); the cancelled line counts nothing
  EXPECT_EQ(r->lines[0].amount, "16.25");
  EXPECT_EQ(r->lines[1].amount, "0.00");
  // Quantities and price deltas lose their trailing zeros (2.500 becomes 2.5, 1.50 becomes 1.5),
  // while rates and amounts are padded to the currency's places.
  EXPECT_EQ(r->lines[0].qty, "2.5");
  EXPECT_EQ(r->lines[0].rate, "5.00");
  EXPECT_EQ(r->lines[0].modifiers[0].price_delta, "1.5");
  EXPECT_EQ(r->lines[0].modifiers[0].qty, "1");
  EXPECT_EQ(r->lines[0].kot_no, 3);  // the ticket's number wins
  EXPECT_EQ(r->lines[1].kot_no, 5);  // its ticket has none: the line's own
  EXPECT_EQ(r->kots[0].kot_no, 3);
  // A ticket without a number is written as 0; state_from_record turns that 0 back into no number.
  EXPECT_EQ(r->kots[1].kot_no, 0);
  EXPECT_EQ(r->kots[0].rush, 1);
  EXPECT_EQ(r->delivery, std::nullopt);
  // A given name replaces the local id, which is the name otherwise.
  EXPECT_EQ(order_record(state(), 2, "ORD-0001", "")->name, "ORD-0001");
  EXPECT_EQ(order_record(model::OrderState{}, 0, std::nullopt, "")->subtotal, "0");
  EXPECT_EQ(order_record(model::OrderState{}, 2, std::nullopt, "")->subtotal, "0.00");
}

// The order type alone decides whether the block exists. A takeaway order with an address gets
// none, and a delivery order with no delivery details still gets a block, written out with each
// key null.
TEST(OrderRecord, DeliveryBlockOnlyForDeliveries) {
  auto s = state();
  s.order_type = "takeaway";
  s.delivery_address = "A1";
  EXPECT_EQ(order_record(s, 2, std::nullopt, "")->delivery, std::nullopt);
  s.order_type = "delivery";
  s.delivery_address.reset();
  auto r = order_record(s, 2, std::nullopt, "");
  ASSERT_TRUE(r->delivery);
  EXPECT_EQ(*r->delivery, DeliveryRecord{});
  EXPECT_NE(r->body().find(R"("delivery":{"address":null,"address_text":null,"driver":null,"driver_name":null,)"
                           R"("status":null,"assigned_at":null,"out_for_delivery_at":null,"delivered_at":null,)"
                           R"("returned_at":null})"),
            std::string::npos);
}

// A quantity's place in share_qtys gives its share number, counted from 1, and paid_shares is
// looked up by that number: 1.50 becomes share 1, unpaid, and 0.5 becomes share 2, paid as "A".
// With share_count 0 the line is not split, so its leftover quantity writes no share.
TEST(OrderRecord, SharesWrittenByPosition) {
  auto s = state();
  s.lines[0].share_count = 2;
  s.lines[0].share_qtys = {d("1.50"), d("0.5")};
  s.lines[0].paid_shares = {{2, "A"}};
  s.lines[1].share_count = 0;
  s.lines[1].share_qtys = {d("1")};
  auto r = order_record(s, 2, std::nullopt, "");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->lines[0].shares,
            (std::vector<LineShareRecord>{{1, "1.5", std::nullopt}, {2, "0.5", "A"}}));
  EXPECT_TRUE(r->lines[1].shares.empty());
}

TEST(OrderRecord, AmountsOutOfRangeAreAFailure) {
  auto s = state();
  // Multiplied by the unit price of 6.50 this quantity no longer fits a Decimal. The overflow has
  // to come back as a validation error naming the order and the line, not as a wrapped or cut
  // amount.
  s.lines[0].qty = d("79228162514264337593543950335");
  auto r = order_record(s, 2, std::nullopt, "");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), RestError(ErrorCode::Validation, "order O1: the amount of item L1 is out of range"));
}

// Both ends of the text are compared literally, so moving or renaming a key there breaks this
// test. Reading does not depend on that order: the sorted value gives back an equal record too.
TEST(OrderRecord, TextListsKeysInDeclaredOrderAndReadsBack) {
  auto r = order_record(state(), 2, std::nullopt, "m");
  ASSERT_TRUE(r);
  std::string body = r->body();
  EXPECT_TRUE(body.starts_with(R"({"name":"O1","local_id":"O1","status":"open","source":"pos","order_type":"dine_in",)"
                               R"("order_number":null,"table":null,"covers":2,"table_seq":null,)"))
      << body;
  EXPECT_TRUE(body.ends_with(R"("printed_at":null,"print_count":1}],"modified":"m"})")) << body;
  auto back = read_order(*json::parse(body));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, *r);
  auto from_value = read_order(json::to_sorted_value(*r));
  ASSERT_TRUE(from_value);
  EXPECT_EQ(*from_value, *r);
}

TEST(OrderRecord, ReadingDefaultsAndRefusals) {
  // Only the five required keys are present, plus one unknown key, which is ignored. An empty
  // delivery object still counts as a delivery block, with all its fields at their defaults.
  auto minimal = read_order(parsed(R"({"name":"n","local_id":"O1","status":"open","source":"pos","order_type":"x",
      "extra":{"a":1},"delivery":{}})"));
  ASSERT_TRUE(minimal) << minimal.error();
  EXPECT_EQ(minimal->covers, 0);
  EXPECT_EQ(minimal->subtotal, "0");
  EXPECT_EQ(minimal->invoiced_total, "0");
  EXPECT_EQ(minimal->modified, "");
  EXPECT_EQ(minimal->delivery, DeliveryRecord{});
  EXPECT_TRUE(minimal->lines.empty());

  // Wraps one line's JSON in an otherwise valid order, so a refusal can only come from the line.
  auto line = [](std::string body) {
    return R"({"name":"n","local_id":"O1","status":"open","source":"pos","order_type":"x","lines":[)" + body + "]}";
  };
  auto ok_line = read_order(parsed(line(R"({"line_id":"L1","item_code":"B","qty":"1","rate":"1","status":"new",
      "modifiers":[{"group":"G","option":"O"}]})")));
  ASSERT_TRUE(ok_line) << ok_line.error();
  EXPECT_EQ(ok_line->lines[0].amount, "0");
  EXPECT_EQ(ok_line->lines[0].modifiers[0].price_delta, "0");
  // A modifier's missing quantity reads as 1, unlike amounts and price deltas, which default to 0.
  EXPECT_EQ(ok_line->lines[0].modifiers[0].qty, "1");
  auto kot = read_kot(parsed(R"({"local_id":"K1","status":"open"})"));
  ASSERT_TRUE(kot);
  EXPECT_EQ(*kot, (KotRecord{"K1", std::nullopt, 0, std::nullopt, "open", 0, 0, std::nullopt, std::nullopt,
                             std::nullopt, 0}));

  struct Case {
    std::string text;
    std::string message;
  };
  // Each text has a single fault. A key left out may take a default, but one that is present must
  // have the right type: covers may be absent, yet null is refused, and so is null for lines.
  // 4294967296 is one past the largest u32.
  const Case cases[] = {
      {R"({"name":"n","local_id":"O1","status":"open","source":"pos"})", "missing field `order_type`"},
      {line(R"({"line_id":"L1","item_code":"B","qty":"1","status":"new"})"), "missing field `rate`"},
      {line(R"({"line_id":"L1","item_code":"B","qty":"1","rate":"1","status":"new","shares":[{"qty":"1"}]})"),
       "missing field `share_no`"},
      {line(R"({"line_id":"L1","item_code":"B","qty":"1","rate":"1","status":"new","share_count":-1})"),
       "invalid value: integer `-1`, expected u32"},
      {line(R"({"line_id":"L1","item_code":"B","qty":"1","rate":"1","status":"new","share_count":4294967296})"),
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"name":"n","local_id":"O1","status":"open","source":"pos","order_type":"x","covers":"2"})",
       "invalid type: string \"2\", expected i64"},
      {R"({"name":"n","local_id":"O1","status":"open","source":"pos","order_type":"x","covers":2.5})",
       "invalid type: floating point `2.5`, expected i64"},
      {R"({"name":"n","local_id":"O1","status":"open","source":"pos","order_type":"x","covers":null})",
       "invalid type: null, expected i64"},
      {R"({"name":"n","local_id":"O1","status":"open","source":"pos","order_type":"x","subtotal":12.5})",
       "invalid type: floating point `12.5`, expected a string"},
      {R"({"name":"n","local_id":"O1","status":"open","source":"pos","order_type":"x","lines":null})",
       "invalid type: null, expected a sequence"},
  };
  for (const auto& c : cases) {
    auto r = read_order(parsed(c.text));
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error(), c.message);
  }
  // The second order lacks its local_id, and that fails the whole list; the good first order is
  // not returned on its own.
  auto list = read_orders(parsed(R"([{"name":"n","local_id":"O1","status":"s","source":"p","order_type":"t"},
      {"name":"n","status":"s","source":"p","order_type":"t"}])"));
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error(), "missing field `local_id`");
}

TEST(StateFromRecord, RebuildsWhatTheRecordLeavesOut) {
  auto r = order_record(state(), 2, std::nullopt, "");
  ASSERT_TRUE(r);
  r->lines[0].seat = 0;
  r->table_seq = 0;
  // Listed out of order on purpose: quantities are placed by share number, so share 1's 1.5 comes
  // first in share_qtys although share 2 is read first.
  r->lines[0].shares = {{2, "0.5", "B"}, {1, "1.5", std::nullopt}};
  r->lines[0].share_count = 2;
  auto s = state_from_record(*r, "Riyadh Main");
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(s->outlet, "Riyadh Main");
  // Zero stands for "none" in a record's seat and table_seq, so both come back empty.
  EXPECT_EQ(s->lines[0].seat, std::nullopt);
  EXPECT_EQ(s->table_seq, std::nullopt);
  EXPECT_EQ(s->lines[0].share_qtys, (std::vector<Decimal>{d("1.5"), d("0.5")}));
  EXPECT_EQ(s->lines[0].paid_shares, (std::map<std::uint32_t, std::string>{{2, "B"}}));
  // The ticket's line ids are not taken from the ticket record; they are gathered from the lines
  // that name the ticket.
  EXPECT_EQ(s->kots[0].line_ids, (std::vector<std::string>{"L1"}));
  EXPECT_EQ(s->kots[0].print_count, 0);  // -3 reads as 0
  EXPECT_EQ(s->kots[1].kot_no, std::nullopt);
  EXPECT_TRUE(s->settled_invoices.empty());
  EXPECT_FALSE(s->invoiced);
  EXPECT_EQ(s->lines[0].qty, d("2.5"));

  // One share numbered 2 keeps its number when read, and writes back as share 1.
  r->lines[0].shares = {{2, "0.5", "B"}};
  auto one = state_from_record(*r, std::nullopt);
  ASSERT_TRUE(one);
  EXPECT_EQ(one->lines[0].paid_shares, (std::map<std::uint32_t, std::string>{{2, "B"}}));
  // The single quantity is in first place and so becomes share 1, while the payment is still kept
  // under 2; that is why the share written here carries no payer.
  EXPECT_EQ(order_record(*one, 2, std::nullopt, "")->lines[0].shares,
            (std::vector<LineShareRecord>{{1, "0.5", std::nullopt}}));
}

// Either an invoice name or an invoiced total above zero marks the order as invoiced. A total of
// "0" does not undo an invoice name, and a negative total alone does not count.
TEST(StateFromRecord, InvoicedFlag) {
  auto r = *order_record(state(), 2, std::nullopt, "");
  struct Case {
    std::optional<std::string> invoice;
    std::string total;
    bool invoiced;
  };
  const Case cases[] = {{std::nullopt, "0.01", true}, {"SINV-1", "0", true}, {std::nullopt, "0", false},
                        {std::nullopt, "-1", false}};
  for (const auto& c : cases) {
    r.sales_invoice = c.invoice;
    r.invoiced_total = c.total;
    EXPECT_EQ(state_from_record(r, std::nullopt)->invoiced, c.invoiced) << c.total;
  }
}

TEST(StateFromRecord, FirstBadDecimalIsNamed) {
  auto r = *order_record(state(), 2, std::nullopt, "");
  // Spaces around a number are accepted, but a comma as decimal separator is not.
  r.lines[0].qty = " 2 ";
  EXPECT_EQ(state_from_record(r, std::nullopt)->lines[0].qty, Decimal(2));
  r.lines[0].qty = "1,5";
  EXPECT_EQ(state_from_record(r, std::nullopt).error(),
            RestError(ErrorCode::Internal, "restaurant_order: invalid qty \"1,5\""));
  // The line's own qty is still "1,5" here, yet the modifier is the one named: modifiers are read
  // before their line's quantity. The quote inside the bad text is escaped in the message.
  r.lines[0].modifiers[0].qty = "x\"y";
  EXPECT_EQ(state_from_record(r, std::nullopt).error().message, "restaurant_order: invalid modifier qty \"x\\\"y\"");
  r.lines[0].modifiers[0].qty = "1";
  r.lines[0].share_count = 0;
  r.lines[0].shares = {{1, "bad", std::nullopt}};
  r.lines[0].qty = "1";
  EXPECT_TRUE(state_from_record(r, std::nullopt));  // an unsplit line's share quantities are not read
  r.invoiced_total = "abc";
  EXPECT_EQ(state_from_record(r, std::nullopt).error().message, "restaurant_order: invalid invoiced_total \"abc\"");
}

// Ties go to the even digit: 2.345 becomes 2.34 and 2.355 becomes 2.36. A small negative that
// rounds to nothing loses its sign, so -0.001 is "0.00", not "-0.00".
TEST(RecordFmt, HalfEvenNeverNegativeZero) {
  EXPECT_EQ(fmt(d("12.5"), 2), "12.50");
  EXPECT_EQ(fmt(d("2.345"), 2), "2.34");
  EXPECT_EQ(fmt(d("2.355"), 2), "2.36");
  EXPECT_EQ(fmt(d("0"), 2), "0.00");
  EXPECT_EQ(fmt(d("-0.001"), 2), "0.00");
  EXPECT_EQ(fmt(d("7"), 0), "7");
  EXPECT_EQ(zero(), "0");
  EXPECT_EQ(one(), "1");
}

}  // namespace
}  // namespace restaurant_core::record
