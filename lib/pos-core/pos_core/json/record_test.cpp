/*
 * Checks how records and enumerations are read from JSON and written back, down to the exact
 * wording of errors. Two enumerations and two nested structs get `EnumText` and `Record`
 * specialisations first, and these tables drive the reads and writes below. The read tests feed in
 * good and bad input, both as raw text and as parsed values; the write tests compare `to_text`
 * with the text of the equivalent value. The tests share types but no state, so their order does
 * not matter.
 */
#include "pos_core/json/record.hpp"

#include <gtest/gtest.h>

namespace pos_core::json {

enum class Colour { Red, Green, Blue };
enum class Side { Left, Right };

template <>
struct EnumText<Colour> {
  static constexpr std::string_view name = "Colour";
  // Row order shows in messages: a wrong colour is answered with "expected one of `red`, `green`,
  // `blue`". The array length is spelled out and must grow with a new enumerator.
  static constexpr std::array<std::pair<Colour, std::string_view>, 3> table{{
      {Colour::Red, "red"}, {Colour::Green, "green"}, {Colour::Blue, "blue"}}};
};
template <>
struct EnumText<Side> {
  static constexpr std::string_view name = "Side";
  static constexpr std::array<std::pair<Side, std::string_view>, 2> table{{
      {Side::Left, "left"}, {Side::Right, "right"}}};
};

struct Inner {
  std::string code;
  std::int64_t qty = 0;
};
template <>
struct Record<Inner> {
  static constexpr std::string_view name = "Inner";
  // `qty` states no need and keeps its initial value when absent, so `["b"]` reads as code "b",
  // qty 0. Without `code` the read fails.
  static constexpr auto fields = std::tuple{
      field("code", &Inner::code, Need::Required),
      field("qty", &Inner::qty),
  };
};

struct Outer {
  std::string name;
  std::optional<std::string> note;
  // Starts as true, so a kept default can be told from a zeroed member.
  bool active = true;
  Colour colour = Colour::Red;
  std::vector<Inner> lines;
  std::optional<Inner> first;
};
template <>
struct Record<Outer> {
  static constexpr std::string_view name = "Outer";
  // This order is both the element order of the array form and the member order of written text,
  // so reordering changes both. An empty `note` is written as null, while an empty `first`, marked
  // `skip_null`, is left out.
  static constexpr auto fields = std::tuple{
      field("name", &Outer::name, Need::Required),
      field("note", &Outer::note, Need::Optional),
      field("active", &Outer::active),
      field("colour", &Outer::colour),
      field("lines", &Outer::lines),
      field("first", &Outer::first, Need::Default).skip_null(),
  };
};

namespace {

// The unknown member `extra` is skipped with all its nested content, and the second line arrives
// as an array that ends before `qty`.
TEST(RecordRead, FromObject) {
  auto r = read_text<Outer>(
      R"({"extra":[1,{"x":2}],"name":"n","colour":"blue","lines":[{"code":"a","qty":2},["b"]]})");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->name, "n");
  EXPECT_FALSE(r->note);
  EXPECT_TRUE(r->active);  // default kept
  EXPECT_EQ(r->colour, Colour::Blue);
  ASSERT_EQ(r->lines.size(), 2u);
  EXPECT_EQ(r->lines[0].qty, 2);
  EXPECT_EQ(r->lines[1].code, "b");
  EXPECT_EQ(r->lines[1].qty, 0);
}

TEST(RecordRead, Messages) {
  struct Case {
    const char* text;
    const char* message;
  };
  // 9223372036854775808 is one above the largest int64, hence an invalid value, whereas 1.5 is an
  // invalid type. Arrays of 0 and 1 elements are too short because `note` needs its element; 7 is
  // one more than the six fields.
  const Case cases[] = {
      {R"({"note":null})", "missing field `name`"},
      {R"({"name":"a","name":"b"})", "duplicate field `name`"},
      {R"({"name":"a","lines":[{"qty":1}]})", "missing field `code`"},
      {R"("text")", R"(invalid type: string "text", expected struct Outer)"},
      {"null", "invalid type: null, expected struct Outer"},
      {"12", "invalid type: integer `12`, expected struct Outer"},
      {"-1.5", "invalid type: floating point `-1.5`, expected struct Outer"},
      {"true", "invalid type: boolean `true`, expected struct Outer"},
      {R"({"name":5})", "invalid type: integer `5`, expected a string"},
      {R"({"name":"a","lines":{}})", "invalid type: map, expected a sequence"},
      {R"({"name":"a","active":"yes"})", R"(invalid type: string "yes", expected a boolean)"},
      {R"({"name":"a","colour":"pink"})",
       "unknown variant `pink`, expected one of `red`, `green`, `blue`"},
      {R"({"name":"a","lines":[{"code":"x","qty":1.5}]})",
       "invalid type: floating point `1.5`, expected i64"},
      {R"({"name":"a","lines":[{"code":"x","qty":9223372036854775808}]})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {"[]", "invalid length 0, expected struct Outer with 6 elements"},
      {R"(["a"])", "invalid length 1, expected struct Outer with 6 elements"},
      {R"(["a",null,true,"red",[],null,7])", "invalid length 7, expected fewer elements in array"},
      {R"({"name":"a",)", "EOF while parsing an object at line 1 column 12"},
  };
  for (const auto& c : cases) {
    auto r = read_text<Outer>(c.text);
    // Ends the test if a bad text reads after all, since there would be no error to compare.
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error(), c.message) << c.text;
  }
}

TEST(RecordRead, LocatedMessagesSayWhereTheFailureWasFound) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {R"({"note":null})", "missing field `name` at line 1 column 13"},
      {R"({"name":"a","name":"b"})", "duplicate field `name` at line 1 column 20"},
      {"{\"name\":\"a\",\n \"lines\":[{\"code\":\"x\"},\n  {\"qty\":1}]}", "missing field `code` at line 3 column 11"},
      {R"({"name":"a","lines":[{"code":"x","qty":1.5}]})",
       "invalid type: floating point `1.5`, expected i64 at line 1 column 42"},
      {R"(["a"])", "invalid length 1, expected struct Outer with 6 elements at line 1 column 5"},
      {"12", "invalid type: integer `12`, expected struct Outer at line 1 column 2"},
      // The parser's own messages carry their place already.
      {R"({"name":"a",)", "EOF while parsing an object at line 1 column 12"},
  };
  for (const auto& c : cases) {
    auto r = read_text_located<Outer>(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error(), c.message) << c.text;
  }
  // A failure read and passed over inside a reader leaves no trace in the next.
  EXPECT_TRUE(read_text_located<Outer>(R"({"name":"a","lines":[{"code":"x"}]})"));
}

// Values and names from outside are quoted back clipped to 200 characters,
// the message keeping its form.
TEST(RecordRead, LongQuotedTextsAreClipped) {
  const std::string long_text(1'000'000, 'q');
  // 199 letters and the ellipsis make 200 characters: the mark counts towards the limit.
  const std::string clipped = std::string(199, 'q') + "\u2026";
  const std::pair<std::string, std::string> cases[] = {
      {"\"" + long_text + "\"", "invalid type: string \"" + clipped + "\", expected struct Outer"},
      {R"({"name":"a","active":")" + long_text + R"("})", "invalid type: string \"" + clipped + "\", expected a boolean"},
      {R"({"name":"a","colour":")" + long_text + R"("})",
       "unknown variant `" + clipped + "`, expected one of `red`, `green`, `blue`"},
  };
  for (const auto& [text, message] : cases) {
    auto r = read_text<Outer>(text);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), message);
  }
}

TEST(RecordRead, FromArrayStopsOnlyWhereDefaultsRemain) {
  // `note` is optional without a default: it still needs its value in an array.
  auto r = read_text<Outer>(R"(["a",null])");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->name, "a");
  EXPECT_TRUE(r->active);
  auto full = read_text<Outer>(R"(["a","n",false,"green",[["c",3]],["d"]])");
  ASSERT_TRUE(full) << full.error();
  EXPECT_EQ(*full->note, "n");
  EXPECT_FALSE(full->active);
  EXPECT_EQ(full->lines[0].qty, 3);
  EXPECT_EQ(full->first->code, "d");

  struct Case {
    const char* text;
    const char* message;
  };
  const Case inner[] = {
      {"[]", "invalid length 0, expected struct Inner with 2 elements"},
  };
  for (const auto& c : inner) EXPECT_EQ(read_text<Inner>(c.text).error(), c.message);
}

// `parse` keeps the last of two equal keys, so `read` sees only "b". `read_text` works on the text
// itself and meets `code` twice.
TEST(RecordRead, ParsedValueHasNoDuplicatesButRawTextDoes) {
  const char* text = R"({"code":"a","code":"b"})";
  auto value = parse(text);
  ASSERT_TRUE(value);
  auto from_value = read<Inner>(*value);
  ASSERT_TRUE(from_value);
  EXPECT_EQ(from_value->code, "b");
  EXPECT_EQ(read_text<Inner>(text).error(), "duplicate field `code`");
}

// `name` is missing here too, but that is settled only at the closing brace, after `active` has
// already failed.
TEST(RecordRead, FirstFailureWinsInMemberOrder) {
  // A bad value met before the end is reported before a missing field.
  auto r = read_text<Outer>(R"({"active":1})");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "invalid type: integer `1`, expected a boolean");
}

// An enumerator is read from its text or from an object with one member of that name holding null.
// Any other value or a second member fails, and case matters.
TEST(EnumRead, TextFormsAndOneMemberObjects) {
  EXPECT_EQ(*Codec<Side>::read(Value("left")), Side::Left);
  auto obj = parse(R"({"right":null})");
  EXPECT_EQ(*Codec<Side>::read(*obj), Side::Right);
  EXPECT_EQ(Codec<Side>::read(Value("up")).error(), "unknown variant `up`, expected `left` or `right`");
  EXPECT_EQ(Codec<Side>::read(Value("Left")).error(),
            "unknown variant `Left`, expected `left` or `right`");
  EXPECT_FALSE(Codec<Side>::read(*parse(R"({"right":1})")));
  EXPECT_FALSE(Codec<Side>::read(*parse(R"({"left":null,"right":null})")));
  EXPECT_EQ(Codec<Side>::read(Value(3)).error(), "invalid type: integer `3`, expected enum Side");
}

TEST(RecordWrite, DeclaredOrderOrSorted) {
  Outer o;
  o.name = "x";
  o.colour = Colour::Green;
  o.lines.push_back(Inner{"c", -2});
  EXPECT_EQ(to_text(o),
            R"({"name":"x","note":null,"active":true,"colour":"green","lines":[{"code":"c","qty":-2}]})");
  EXPECT_EQ(to_string(to_sorted_value(o)),
            R"({"active":true,"colour":"green","lines":[{"code":"c","qty":-2}],"name":"x","note":null})");
  // `first` was empty so far and absent from both texts; filling it takes a nested optional record
  // through the round trip.
  o.first = Inner{"f", 1};
  auto back = read_text<Outer>(to_text(o));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->first->code, "f");
  EXPECT_EQ(back->lines[0].qty, -2);
}

// The text written straight from a record is the text of its value, in every
// shape a field can take (skipped nulls, nested records, lists, enumerations).
TEST(RecordWrite, TextIsTheTextOfTheValue) {
  Outer o;
  o.name = "q\"uote\n";
  EXPECT_EQ(to_text(o), to_string(to_value(o)));
  o.note = "n";
  o.active = false;
  o.colour = Colour::Blue;
  // The smallest int64 is reached by subtraction, because 9223372036854775808 does not fit a
  // signed 64-bit literal before the minus applies.
  o.lines = {Inner{"a", 1}, Inner{"b", -9223372036854775807 - 1}};
  o.first = Inner{"f", 0};
  EXPECT_EQ(to_text(o), to_string(to_value(o)));
  // Starts non-empty to show that `write_text` appends to the caller's string.
  std::string appended = "x";
  write_text(o, appended);
  EXPECT_EQ(appended, "x" + to_text(o));
}

}  // namespace
}  // namespace pos_core::json
