/*
 * Checks the schema descriptions from record to verdict: small records get a `Record` field table,
 * `of<T>()` turns them into schemas, a `Context` renders them into one document with "$defs" and
 * "value", and that document is compared as text or handed to `check` and `unknown_key`. Rendered
 * fragments are compared as text with sorted keys, so the order in which keywords are rendered
 * does not matter. Values to be checked are parsed raw instead, because the first unknown key
 * depends on the order of members.
 */
#include "pos_core/json/schema.hpp"

#include <gtest/gtest.h>

#include "tavelo_testing/parsed_json.hpp"

namespace pos_core::json {

enum class Tone { Calm, Loud };
TAVELO_ENUM_TEXT(Tone, "Tone", {{Tone::Calm, "calm"}, {Tone::Loud, "loud"}});

namespace {

// Reads just as the string codec does. What counts is that the field names a reader at all:
// `field_schema` compares its type with `UseCodec` and then wants a `.described`.
ReadResult<std::string> upper_reader(const Value& v) { return Codec<std::string>::read(v); }

}  // namespace

struct Dish {
  std::string code;
  std::optional<std::string> note;
  // The type's width reaches the schema: `integer<T>()` takes its limits from it, here 0 to 65535.
  std::uint16_t qty = 0;
  Tone tone = Tone::Calm;
  std::vector<std::string> tags;
  std::optional<std::string> photo;
  std::string price;
};
template <>
struct Record<Dish> {
  static constexpr std::string_view name = "Dish";
  // `note` and `photo` have the same type and differ in `skip_null`, which takes `photo` out of
  // the members that are always written. `price` has its own reader but is no gap, since
  // `field_schema` looks for a description first.
  static constexpr auto fields = std::tuple{
      field("code", &Dish::code, Need::Required),
      field("note", &Dish::note, Need::Optional),
      field("qty", &Dish::qty),
      field("tone", &Dish::tone),
      field("tags", &Dish::tags),
      field("photo", &Dish::photo).skip_null(),
      field("price", &Dish::price, Need::Required, &upper_reader).described(&schema::decimal),
  };
};

// Holds both kinds of gap: `extra` is a bare `Value`, and `size` has its own reader without a
// description.
struct Plate {
  std::string id;
  std::vector<Dish> dishes;
  Value extra;
  std::string size;
};
template <>
struct Record<Plate> {
  static constexpr std::string_view name = "Plate";
  static constexpr auto fields = std::tuple{
      field("id", &Plate::id, Need::Required),
      field("dishes", &Plate::dishes, Need::Required),
      field("extra", &Plate::extra),
      field("size", &Plate::size, Need::Default, &upper_reader),
  };
};

namespace other {
// Shares its record name with the outer `Dish`. `record_schema` passes the address of each field
// table as the id, which is how the two are told apart.
struct Dish {
  std::string x;
};
}  // namespace other
template <>
struct Record<other::Dish> {
  static constexpr std::string_view name = "Dish";
  static constexpr auto fields = std::tuple{field("x", &other::Dish::x, Need::Required)};
};

namespace schema {
namespace {

using tavelo_testing::parsed;

// The text of a value with its keys sorted, to compare with parsed text.
std::string sorted(Value v) {
  // Sorts object keys at every depth but leaves arrays alone, so the order inside "required" and
  // "enum" still counts.
  sort_keys(v);
  return to_string(v);
}
std::string text_of(std::string_view json) { return to_string(parsed(json)); }

// A document of one value, rendered `way`: {"$defs", "value"}.
Value document_of(const Schema& s, Way way, std::vector<std::string>* gaps = nullptr) {
  Context ctx(way);
  // The first part of a gap's place. A plain object member is reported as "value.a", while inside
  // a record the place starts with the record's name, as in "Plate.extra".
  ctx.enter("value");
  // Rendering has to come before the definitions and gaps are read, because it is what fills them
  // in.
  Value v = ctx.render(s, way);
  Value doc = Value::object();
  doc.push_member("$defs", definitions_object(ctx));
  doc.push_member("value", std::move(v));
  if (gaps) *gaps = ctx.gaps();
  return doc;
}

// `note` may be null yet is required, as its key is written every time; `photo` keeps the same
// shape but leaves "required".
TEST(Schema, RecordWrittenHasEveryFieldButThoseLeftOutWhenNull) {
  Value doc = document_of(of<Dish>(), Way::Out);
  EXPECT_EQ(sorted(*doc.find("value")), text_of(R"({"$ref":"#/$defs/Dish"})"));
  EXPECT_EQ(sorted(*doc.find("$defs")->find("Dish")), text_of(R"({
    "title":"Dish","type":"object",
    "properties":{
      "code":{"type":"string"},
      "note":{"anyOf":[{"type":"string"},{"type":"null"}]},
      "qty":{"type":"integer","minimum":0,"maximum":65535},
      "tone":{"type":"string","enum":["calm","loud"]},
      "tags":{"type":"array","items":{"type":"string"}},
      "photo":{"anyOf":[{"type":"string"},{"type":"null"}]},
      "price":{"type":"string","pattern":"^-?[0-9]+(\\.[0-9]+)?$"}},
    "required":["code","note","qty","tone","tags","price"],
    "additionalProperties":false})"));
}

// From the same table, `members_of` marks only `Need::Required` fields as required, so `qty`,
// `tone` and `tags` drop out too.
TEST(Schema, RecordReadNeedsOnlyItsRequiredFields) {
  Value doc = document_of(of<std::vector<Dish>>(), Way::In);
  EXPECT_EQ(sorted(*doc.find("value")), text_of(R"({"type":"array","items":{"$ref":"#/$defs/DishInput"}})"));
  const Value& def = *doc.find("$defs")->find("DishInput");
  EXPECT_EQ(sorted(*def.find("required")), text_of(R"(["code","price"])"));
  EXPECT_EQ(*def.find("title"), Value("DishInput"));
}

TEST(Schema, GapsNameTheSpotAndWhatToAdd) {
  std::vector<std::string> gaps;
  document_of(of<Plate>(), Way::Out, &gaps);
  ASSERT_EQ(gaps.size(), 2u);
  EXPECT_EQ(gaps[0], "Plate.extra: a json::Value: describe it (a .described(&fn) on its field, or the description at hand)");
  EXPECT_EQ(gaps[1],
            "Plate.size: the field `size` of Plate has its own reader or writer: add .described(&fn) to it in "
            "json::Record<Plate>, fn giving its json::schema::Schema");
  // A default-constructed `Schema` is a gap as well, with a message of its own.
  document_of(object({field("a", Schema())}), Way::In, &gaps);
  EXPECT_EQ(gaps, std::vector<std::string>{"value.a: no description"});
}

TEST(Schema, TwoRecordsOfOneNameAreRefused) {
  EXPECT_THROW(document_of(object({field("a", of<Dish>()), field("b", of<other::Dish>())}), Way::Out),
               std::logic_error);
  // The same record both ways is two definitions.
  Context ctx(Way::Out);
  ctx.render(of<Dish>(), Way::Out);
  ctx.render(of<Dish>(), Way::In);
  EXPECT_EQ(ctx.definitions().size(), 2u);
}

// Null is added only in the reading form. When written, an absent `print` is left out, so its
// schema stays a plain boolean.
TEST(Schema, OptionalArgumentsMayBeNull) {
  Schema args = object({field("localId", text()), optional("print", boolean())});
  Value in = document_of(args, Way::In);
  EXPECT_EQ(sorted(*in.find("value")), text_of(R"({"type":"object","properties":{
      "localId":{"type":"string"},"print":{"anyOf":[{"type":"boolean"},{"type":"null"}]}},
      "required":["localId"],"additionalProperties":false})"));
  Value out = document_of(args, Way::Out);
  EXPECT_EQ(sorted(*out.find("value")->find("properties")->find("print")), text_of(R"({"type":"boolean"})"));
}

struct CheckCase {
  std::string value;
  std::vector<std::string> problems;
};

// The value of `text` with its members in source order.
Value raw(std::string_view text) {
  // Raw mode keeps source order and repeated keys; the other mode would sort each object.
  auto v = parse(text, ParseMode::Raw);
  EXPECT_TRUE(v) << text;
  // A literal that does not parse has already failed the test above; null lets the remaining cases
  // run.
  return v ? std::move(*v) : Value();
}

TEST(SchemaCheck, NamesEachProblemWithItsPath) {
  // The two shapes of `kind` are told apart by their constant `op`. With "add" a wrong `n` is
  // reported at `$.kind.n`; with "mix" no constant matches, so the problem is reported for
  // `$.kind` as a whole.
  Value doc = document_of(object({field("plate", of<Dish>()), optional("count", integer<std::uint8_t>()),
                                  field("kind", any_of({object({field("op", constant("add")), field("n", integer<int>())}),
                                                        object({field("op", constant("drop"))})})),
                                  field("prices", map_of(nullable(decimal())))}),
                          Way::Out);
  // The closing brace is left off on purpose: each case adds either `}` or a further member such
  // as `photo` first.
  const std::string good_dish = R"({"code":"TEA","note":null,"qty":1,"tone":"calm","tags":[],"price":"3.50")";
  const std::vector<CheckCase> cases = {
      {R"({"plate":)" + good_dish + R"(},"kind":{"op":"add","n":2},"prices":{"TEA":"3.5","X":null}})", {}},
      {R"({"plate":)" + good_dish + R"(,"photo":"p.jpg"},"count":3,"kind":{"op":"drop"},"prices":{}})", {}},
      {R"({"plate":{"code":"TEA","notes":null,"qty":1,"tone":"calm","tags":[],"price":"3.50"},"kind":{"op":"drop"},"prices":{}})",
       {"$.plate: missing member `note`", "$.plate: member `notes` is not described"}},
      {R"({"plate":)" + good_dish + R"(},"kind":{"op":"add","n":"2"},"prices":{"TEA":3.5}})",
       {"$.kind.n: expected an integer, found string \"2\"", "$.prices.TEA: floating point `3.5` fits none of the 2 shapes allowed here"}},
      {R"({"plate":{"code":"TEA","note":null,"qty":70000,"tone":"loud!","tags":"x","price":"3,50"},"count":-1,"kind":{"op":"mix"},"prices":{}})",
       {"$.plate.qty: integer `70000` is above 65535", "$.plate.tone: string \"loud!\" is not one of \"calm\", \"loud\"",
        "$.plate.tags: expected a list, found string \"x\"",
        "$.plate.price: string \"3,50\" does not match ^-?[0-9]+(\\.[0-9]+)?$", "$.count: integer `-1` is below 0",
        "$.kind: map fits none of the 2 shapes allowed here"}},
      {R"([])", {"$: expected an object, found sequence"}},
  };
  for (const CheckCase& c : cases) {
    Value v = raw(c.value);
    EXPECT_EQ(check(doc, *doc.find("value"), v), c.problems) << c.value;
  }
}

struct UnknownCase {
  std::string_view value;
  std::optional<UnknownKey> found;
};

TEST(SchemaUnknownKey, FindsTheFirstKeyNotDescribed) {
  Schema op = any_of({object({field("op", constant("add")), field("line", object({field("qty", decimal())}))}),
                      object({field("op", constant("remove")), field("line_id", text())})});
  Value doc = document_of(object({field("input", object({field("dateFrom", text()), optional("dateTo", text())})),
                                  optional("ops", list(op)), optional("loose", open_object({field("a", text())}))}),
                          Way::In);
  // Some values lack the required `input` and still give no result or a different key, since
  // missing members are no concern of `unknown_key`. With `from` and `to` both undescribed, the
  // first is returned together with the keys its own object allows.
  const std::vector<UnknownCase> cases = {
      {R"({"input":{"dateFrom":"2024-01-01"},"ops":[{"op":"add","line":{"qty":"1"}}],"loose":{"a":"x","b":1}})", std::nullopt},
      {R"({"input":{"from":"2024-01-01","to":"2024-01-02"}})", UnknownKey{"from", {"dateFrom", "dateTo"}}},
      {R"({"input":{"dateFrom":"x"},"print":true})", UnknownKey{"print", {"input", "ops", "loose"}}},
      {R"({"ops":[{"op":"remove","line_id":"L1"},{"op":"add","line":{"qty":"1","rate":"2"}}]})",
       UnknownKey{"rate", {"qty"}}},
      {R"({"ops":[{"op":"remove","line_id":"L1","qty":"2"}]})", UnknownKey{"qty", {"op", "line_id"}}},
      // An operation of no known kind is the reader's to refuse.
      {R"({"ops":[{"op":"mix","x":1}]})", std::nullopt},
      {R"("not an object")", std::nullopt},
  };
  for (const UnknownCase& c : cases) EXPECT_EQ(unknown_key(doc, *doc.find("value"), raw(c.value)), c.found) << c.value;
}

}  // namespace
}  // namespace schema
}  // namespace pos_core::json
