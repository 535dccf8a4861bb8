/*
 * Checks how an order state is written as JSON text and read back, when two states are equal, what
 * a line costs and how lines and kots are found by id. Almost every test starts from one sample
 * state. The JSON tests print it, change a few members of the parsed value, print that again and
 * pass the text to read_state, so each case differs from a readable state only in its edit.
 * Results are compared as values and as bytes, because equal decimals may be written differently.
 */
#include "restaurant_core/engine/model.hpp"

#include <gtest/gtest.h>

namespace restaurant_core::engine::model {
namespace {

namespace json = pos_core::json;

// Only for literals that parse, since the result is dereferenced without a check. The scale of the
// text is kept: dec("5.00") and dec("5.0") are equal but print differently.
Decimal dec(std::string_view text) { return *Decimal::from_text(text); }

Line sample_line(std::string id, std::string status = "new") {
  Line l;
  l.line_id = std::move(id);
  l.item_code = "BURGER";
  // The quotes and the line break here, and the non-ASCII letter in the modifier, make the round
  // trip go through string escaping.
  l.item_name = "Burger \"classic\"\n";
  l.qty = dec("2");
  l.rate = dec("5.00");
  l.modifiers = {Modifier{"Extras", "Cheese", "Cheese \u0645", dec("1.50"), "CHEESE", dec("2")}};
  l.seat = 3;
  l.station = "Grill";
  l.status = std::move(status);
  l.share_count = 2;
  // The share quantities add up to the line's quantity, 1.50 + 0.5 = 2, at two different scales so
  // that a rewrite to a common scale would show in the bytes.
  l.share_qtys = {dec("1.50"), dec("0.5")};
  l.paid_shares = {{2, "SINV-2"}};
  return l;
}

OrderState sample_state() {
  OrderState s;
  s.local_id = "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b";
  s.outlet = "Muscat Main";
  s.status = "open";
  s.source = "pos";
  s.order_type = "dine_in";
  s.table = "T4";
  s.table_seq = 2;
  s.covers = 3;
  s.opened_at = "2024-05-01T09:30:00Z";
  s.invoiced_total = dec("12.500");
  s.settled_invoices = {"SINV-1"};
  // L1 is "sent" and listed on the kot below; L2 keeps the default status "new" and is on no kot.
  s.lines = {sample_line("L1", "sent"), sample_line("L2")};
  s.removed = {"L0"};
  Kot k;
  k.local_id = "K1";
  k.station = "Grill";
  k.line_ids = {"L1"};
  k.status = "open";
  k.printed_no = "T1-4";
  k.print_count = 1;
  k.kot_no = 4;
  s.kots = {k};
  return s;
}

TEST(OrderStateJson, WrittenAndReadBackGivesTheSameBytes) {
  OrderState s = sample_state();
  std::string text = to_text(s);
  auto back = read_state(text);
  ASSERT_TRUE(back) << back.error();
  // Equality goes by value and would miss a lost trailing zero, so the bytes are compared as well.
  EXPECT_EQ(*back, s);
  EXPECT_EQ(to_text(*back), text);
  EXPECT_TRUE(text.starts_with(R"({"local_id":"0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b","outlet":"Muscat Main","device":null,)"))
      << text;
  // Pins the order of neighbouring fields, the null written for an unset field and the scale:
  // 12.500 keeps its three places.
  EXPECT_NE(text.find(R"("invoiced_total":"12.500","sales_invoice":null,"settled_invoices":["SINV-1"],"lines":[)"),
            std::string::npos);
  EXPECT_NE(text.find(R"("share_qtys":["1.50","0.5"],"paid_shares":{"2":"SINV-2"}})"), std::string::npos);
  EXPECT_TRUE(text.ends_with(R"("bumped_at":null,"kot_no":4}]})")) << text;
  EXPECT_EQ(text.find("\": "), std::string::npos);  // compact: no blank between tokens
  EXPECT_EQ(text.find(", \""), std::string::npos);
}

// The sample state's text with a few keys edited.
std::string edited(const std::function<void(json::Value&)>& edit) {
  // Edits work on the parsed value rather than on the struct, so a case can drop a field, repeat
  // one or give it a type that OrderState could not hold.
  auto v = json::parse(to_text(sample_state()), json::ParseMode::Raw);
  EXPECT_TRUE(v);
  edit(*v);
  return json::to_string(*v);
}

// Removes every member with the key, and does nothing when there is none.
void erase(json::Value& obj, std::string_view key) {
  auto& o = obj.as_object();
  std::erase_if(o, [&](const json::Member& m) { return m.key == key; });
}

TEST(OrderStateJson, RefusalsNameWhatIsWrong) {
  struct Case {
    std::string text;
    std::string message;
  };
  // An empty message means that any non-empty error will do. A list is taken as the fields in
  // order, so [1,2] fails on its first value, which stands where a string is expected.
  const Case cases[] = {
      {edited([](json::Value& v) { erase(v, "removed"); }), "missing field `removed`"},
      {edited([](json::Value& v) {
         // With two fields gone, the one that comes first in the written order is reported. The
         // kots are written last, so the message names status.
         erase(v, "kots");
         erase(v, "status");
       }),
       "missing field `status`"},
      {edited([](json::Value& v) { v.push_member("covers", 2); }), "duplicate field `covers`"},
      {edited([](json::Value& v) { v.set("covers", 2.5); }), "invalid type: floating point `2.5`, expected i64"},
      {edited([](json::Value& v) { v.set("prepaid", nullptr); }), "invalid type: null, expected a boolean"},
      {edited([](json::Value& v) { v.set("invoiced_total", "1,5"); }),
       "invalid value: string \"1,5\", expected a decimal"},
      {edited([](json::Value& v) { v.set("invoiced_total", true); }),
       "invalid type: boolean `true`, expected a decimal"},
      {edited([](json::Value& v) { v.find("lines")->as_array()[0].set("paid_shares", json::parse(R"({"x":"A"})").value()); }),
       "invalid value: string \"x\", expected u32"},
      {edited([](json::Value& v) { v.find("lines")->as_array()[0].set("share_count", -1); }),
       "invalid value: integer `-1`, expected u32"},
      {edited([](json::Value& v) { erase(v.find("kots")->as_array()[0], "print_count"); }),
       "missing field `print_count`"},
      {R"([1,2])", "invalid type: integer `1`, expected a string"},
      {R"("open")", "invalid type: string \"open\", expected struct OrderState"},
      {to_text(sample_state()) + " x", ""},
  };
  for (const auto& c : cases) {
    auto r = read_state(c.text);
    ASSERT_FALSE(r) << c.text;
    if (!c.message.empty()) {
      EXPECT_TRUE(r.error().starts_with(c.message + " at line 1 column ")) << r.error();
    } else {
      EXPECT_FALSE(r.error().empty());
    }
  }
  // The place is the value that failed, on its own line.
  EXPECT_EQ(read_state("{\n\"covers\":2.5}").error(), "invalid type: floating point `2.5`, expected i64 at line 2 column 12");
  // Columns count from 1 and point at the last character of the value. Above, "covers": fills
  // columns 1 to 9 and 2.5 columns 10 to 12; here the 1 is a single character in column 2.
  EXPECT_EQ(read_state("[1,\n  2]").error(), "invalid type: integer `1`, expected a string at line 1 column 2");
}

TEST(OrderStateJson, AbsentAndNullOptionalsReadAlikeAndUnknownKeysGo) {
  std::string absent = edited([](json::Value& v) {
    erase(v, "waiter");
    // Unknown keys are added at the top, with nested content that has to be skipped as a whole,
    // and inside a line.
    v.push_member("extra", json::parse(R"({"deep":[1,{"x":null}]})").value());
    v.find("lines")->as_array()[0].push_member("colour", "red");
  });
  std::string null = edited([](json::Value& v) { v.set("waiter", nullptr); });
  auto a = read_state(absent);
  auto n = read_state(null);
  ASSERT_TRUE(a) << a.error();
  ASSERT_TRUE(n) << n.error();
  EXPECT_EQ(*a, *n);
  // The sample has no waiter, so dropping the key and the unknown ones must give exactly its text
  // again.
  EXPECT_EQ(to_text(*a), to_text(sample_state()));
  EXPECT_EQ(to_text(*a).find("extra"), std::string::npos);
  EXPECT_NE(to_text(*a).find(R"("waiter":null)"), std::string::npos);
}

TEST(OrderStateJson, DecimalsFromTextsAndNumbersKeepTheirScale) {
  struct Case {
    json::Value qty;
    std::string written;
  };
  // Decimals are written as strings whether they came as a string or a number. The places given
  // are kept, so "2.0" stays "2.0", while an exponent is worked out: "1e1" becomes "10".
  const Case cases[] = {
      {json::Value(2), "\"2\""},
      {json::Value("2"), "\"2\""},
      {json::Value("2.0"), "\"2.0\""},
      {json::Value("1e1"), "\"10\""},
      {json::Value(-3), "\"-3\""},
      {json::Value(0.25), "\"0.25\""},
  };
  for (const auto& c : cases) {
    std::string text = edited([&](json::Value& v) { v.find("lines")->as_array()[0].set("qty", c.qty); });
    auto s = read_state(text);
    ASSERT_TRUE(s) << s.error();
    std::string again = to_text(*s);
    EXPECT_NE(again.find("\"qty\":" + c.written), std::string::npos) << json::to_string(c.qty) << " " << again;
  }
  auto two = read_state(edited([](json::Value& v) { v.find("lines")->as_array()[0].set("qty", "2.0"); }));
  ASSERT_TRUE(two);
  // The scale kept in the text plays no part in comparing: 2.0 equals 2.
  EXPECT_EQ(two->lines[0].qty, dec("2"));
}

TEST(OrderStateJson, ArrayForms) {
  // An array gives the members by position, so an unset optional needs its null to keep the later
  // values in place, and both a missing and a surplus value are refused.
  auto m = json::read_text<Modifier>(R"(["Extras","Cheese",null,"1.50",null,"1"])");
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->price_delta, dec("1.5"));
  auto five = json::read_text<Modifier>(R"(["Extras","Cheese",null,"1.50",null])");
  ASSERT_FALSE(five);
  EXPECT_EQ(five.error(), "invalid length 5, expected struct Modifier with 6 elements");
  auto seven = json::read_text<Modifier>(R"(["Extras","Cheese",null,"1.50",null,"1",0])");
  EXPECT_FALSE(seven);
  // A whole state as an array of its 43 values reads the same.
  json::Value obj = json::to_value(sample_state());
  json::Value arr = json::Value::array();
  // The members come in field order, which is the order the array form is read in.
  for (const auto& member : obj.as_object()) arr.push(member.value);
  ASSERT_EQ(arr.as_array().size(), 43u);
  auto s = json::read<OrderState>(arr);
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(*s, sample_state());
  // One value short is already an error, even though many fields are optional: the array form has
  // no defaults.
  arr.as_array().pop_back();
  EXPECT_EQ(json::read<OrderState>(arr).error(), "invalid length 42, expected struct OrderState with 43 elements");
}

TEST(OrderStateJson, PaidSharesAreWrittenInShareOrder) {
  auto s = read_state(edited([](json::Value& v) {
    // Share 2 is given twice, and the later "C" wins over "B". The map sorts by number, so share 1
    // is written first although it was read second.
    v.find("lines")->as_array()[0].set("paid_shares", json::parse(R"({"2":"B","1":"A","2":"C"})", json::ParseMode::Raw).value());
  }));
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(s->lines[0].paid_shares, (std::map<std::uint32_t, std::string>{{1, "A"}, {2, "C"}}));
  EXPECT_NE(to_text(*s).find(R"("paid_shares":{"1":"A","2":"C"})"), std::string::npos);
  EXPECT_FALSE(read_state(edited([](json::Value& v) {
    // The key is 2 to the 32nd, one more than a 32-bit unsigned number can hold; it must be
    // refused, not wrapped to share 0.
    v.find("lines")->as_array()[0].set("paid_shares", json::parse(R"({"4294967296":"A"})").value());
  })));
}

TEST(OrderStateEquality, DecimalsByValueTextsExactlyListsInOrder) {
  OrderState a = sample_state();
  OrderState b = a;
  b.lines[0].rate = dec("5.0");
  EXPECT_EQ(a, b);
  // An empty text is not the same as an unset one.
  b.notes = "";
  EXPECT_NE(a, b);
  b = a;
  // The two lines differ in id and status, so exchanging them changes the state although its
  // content is the same.
  std::swap(b.lines[0], b.lines[1]);
  EXPECT_NE(a, b);
  // A copy shares nothing.
  b = a;
  b.lines[0].modifiers[0].option = "Bacon";
  EXPECT_EQ(a.lines[0].modifiers[0].option, "Cheese");
}

TEST(LineAmount, QuantityTimesRateAndModifiers) {
  Line l = sample_line("L1");
  l.modifiers = {Modifier{"Extras", "Cheese", std::nullopt, dec("1.50"), std::nullopt, dec("2")}};
  // Modifiers count per unit of the line: 2 x (5.00 + 2 x 1.50) = 16.00. Were they added once per
  // line, the amount would be 13.00.
  EXPECT_EQ(line_amount(l).value().to_string(), "16.00");
  l.modifiers.clear();
  EXPECT_EQ(line_amount(l).value().to_string(), "10.00");
  l.status = "cancelled";
  EXPECT_EQ(line_amount(l).value(), Decimal{});
  // A cancelled line amounts to zero, so the status has to change before the overflow case. The
  // product there is near 10 to the 40th, and the result is an error rather than a wrong amount.
  l.status = "served";
  l.qty = dec("99999999999999999999");
  l.rate = dec("99999999999999999999");
  EXPECT_FALSE(line_amount(l));
}

TEST(OrderStateFind, FirstMatchByExactId) {
  OrderState s = sample_state();
  // The result points into the state's own list and is null when nothing matches. Case matters, so
  // "l2" does not find L2.
  EXPECT_EQ(s.line("L2"), &s.lines[1]);
  EXPECT_EQ(s.line("l2"), nullptr);
  EXPECT_EQ(s.kot("K1"), &s.kots[0]);
  EXPECT_EQ(std::as_const(s).kot("K2"), nullptr);
}

}  // namespace
}  // namespace restaurant_core::engine::model
