/*
 * Turns parsed JSON from the outlet editor into plain input values, checks them and writes edits
 * and answers back as JSON. Failures come in two kinds: the readers return a text about the JSON's
 * shape, while the `check` methods return a Validation refusal worded for the manager. Optional
 * text goes through `blank`, so later steps see trimmed text or none and need no test for an empty
 * string. `table_edit` does no checking of its own, so `check` has to pass first.
 */
#include "restaurant_core/admin/edit_input.hpp"

#include <fmt/format.h>

#include "pos_core/base/decimal.hpp"
#include "pos_core/base/text.hpp"
#include "pos_core/json/schema.hpp"

namespace restaurant_core::admin {

namespace json = pos_core::json;
using pos_core::Decimal;

namespace {

RestError input_refused(std::string text) { return RestError(ErrorCode::Validation, std::move(text)); }

json::Value input_opt(const std::optional<std::string>& t) { return t ? json::Value(*t) : json::Value(nullptr); }

}  // namespace

std::optional<std::string> blank(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  // The trimmed view points into the argument, which is why the return below copies it into a new
  // string.
  const std::string_view t = pos_core::text::trim(*text);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

std::optional<std::string> opt_dec(const json::Value* value) { return dec_text(value); }

std::map<std::string, std::optional<std::string>> dec_map(const json::Value* value) {
  std::map<std::string, std::optional<std::string>> out;
  if (!value || !value->is_object()) return out;
  // A member whose value gives no decimal keeps its key with none, so the provider is still
  // listed. Should a key repeat, the later member overwrites the earlier one.
  for (const auto& m : value->as_object()) out[m.key] = dec_text(&m.value);
  return out;
}

// Counts the bytes that start a character by skipping UTF-8 continuation bytes, which have the
// form 10xxxxxx. The bytes D8 B3 61 give 2: D8 and 61 count, B3 does not. The text is not
// validated, so malformed input still yields a number.
std::size_t char_count(std::string_view text) {
  std::size_t n = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// Returns the first refusal met, so a table with several faults shows one message at a time, in
// the order of the tests below.
RestResult<void> AdminTableInput::check() const {
  if (pos_core::text::is_blank(table_label)) return error::fail(input_refused("Enter the table's name"));
  if (pos_core::text::is_blank(floor)) return error::fail(input_refused("Choose the floor"));
  if (seats < kMinSeats || seats > kMaxSeats)
    return error::fail(input_refused(fmt::format("Seats must be {} to {}", kMinSeats, kMaxSeats)));
  // An absent number passes and becomes null in `table_edit`; 0 and negative numbers are refused.
  if (table_number && *table_number < 1) return error::fail(input_refused("The table number must be 1 or more"));
  return {};
}

json::Value table_edit(const AdminTableInput& in) {
  json::Value edit = json::Value::object();
  if (auto name = blank(in.name)) edit.push_member("name", *name);
  edit.push_member("table_label", std::string(pos_core::text::trim(in.table_label)));
  // An absent number is written as null rather than left out, unlike the name above and `active`
  // below, whose keys are missing when there is no value.
  edit.push_member("table_number", in.table_number ? json::Value(*in.table_number) : json::Value(nullptr));
  edit.push_member("floor", std::string(pos_core::text::trim(in.floor)));
  edit.push_member("section", input_opt(blank(in.section)));
  edit.push_member("seats", in.seats);
  // The flag goes out as the number 1 or 0, and a flag that was not given adds no key, so false
  // and "not given" stay distinct.
  if (in.active) edit.push_member("active", *in.active ? 1 : 0);
  return edit;
}

// Works on trimmed copies, so outer spaces neither count towards the length limit nor reach
// `Valid`. The names are tested before the percentage. The commission type, the amount and
// `enabled` are not looked at here.
RestResult<AdminProviderInput::Valid> AdminProviderInput::check() const {
  Valid v;
  v.provider_name = std::string(pos_core::text::trim(provider_name));
  v.provider_name_ar = blank(provider_name_ar);
  if (v.provider_name.empty()) return error::fail(input_refused("Enter the provider's name"));
  const std::string too_long = fmt::format("A provider's name has at most {} characters", kMaxNameChars);
  // The limit is in characters, not bytes: 133 two-byte letters take 266 bytes and still pass.
  if (char_count(v.provider_name) > kMaxNameChars) return error::fail(input_refused(too_long));
  if (v.provider_name_ar && char_count(*v.provider_name_ar) > kMaxNameChars) return error::fail(input_refused(too_long));
  if (v.provider_name.find_first_of("<>") != std::string::npos)
    return error::fail(input_refused("A provider's name cannot have < or >"));
  // Stands when the percentage is absent or blank, so `Valid` holds a number in text form either
  // way.
  v.commission_percent = "0";
  if (auto typed = blank(commission_percent)) {
    // Plain decimal text only: "1e2" is not a percentage.
    auto percent = Decimal::from_plain_text(*typed);
    if (!percent) return error::fail(input_refused("The commission is not a number"));
    // The range is tested before the decimals, so "100.001" is answered with the range message.
    if (percent->is_negative() || *percent > Decimal(100))
      return error::fail(input_refused("The commission must be 0 to 100%"));
    // Must run before `normalize`, because the limit is on the digits as typed: "12.500" has scale
    // 3 and is refused although it equals 12.5.
    if (percent->scale() > 2) return error::fail(input_refused("The commission has at most 2 decimals"));
    v.commission_percent = percent->normalize().to_string();
  }
  return v;
}

pos_core::json::schema::Schema lenient_decimal_schema() {
  using namespace pos_core::json::schema;
  using pos_core::json::schema::text;
  return nullable(any_of({text(), number()}));
}

pos_core::json::schema::Schema item_prices_input_schema() {
  return pos_core::json::schema::named("AdminItemPrices", [] {
    using namespace pos_core::json::schema;
    using pos_core::json::schema::text;
    Schema price = lenient_decimal_schema();
    // Both spellings of the dine-in key are listed because `read_prices` takes either; refusing an
    // object that holds both is left to that reader.
    return object({optional("default", price), optional("dineIn", price), optional("dine_in", price),
                   optional("takeaway", price), optional("delivery", price), optional("providers", map_of(price))});
  });
}

json::ReadResult<AdminItemPrices> read_prices(const json::Value& v) {
  if (v.is_array()) {
    const auto& a = v.as_array();
    // Five is the number of positions read below. A shorter array is accepted and the prices it
    // lacks keep their initial values: ["12", 4] sets the default price to "12" and dine-in to
    // "4".
    if (a.size() > 5) return json::read_fail(json::invalid_struct_length(a.size(), "AdminItemPrices", 5));
    AdminItemPrices p;
    if (a.size() > 0) p.default_price = dec_text(&a[0]);
    if (a.size() > 1) p.dine_in = dec_text(&a[1]);
    if (a.size() > 2) p.takeaway = dec_text(&a[2]);
    if (a.size() > 3) p.delivery = dec_text(&a[3]);
    if (a.size() > 4) p.providers = dec_map(&a[4]);
    return p;
  }
  if (!v.is_object()) return json::read_fail(json::invalid_type(v, "struct AdminItemPrices"));
  // Presence is what counts here, not the value, so a null under one of the two names still
  // clashes with the other.
  if (v.find("dineIn") && v.find("dine_in")) return json::read_fail(json::duplicate_field("dineIn"));
  AdminItemPrices p = AdminItemPrices::read(v);
  // Set after the general read so that the providers follow the rules of `dec_map`: a value that
  // is not an object leaves an empty map instead of failing.
  p.providers = dec_map(v.find("providers"));
  return p;
}

}  // namespace restaurant_core::admin

namespace restaurant_core::admin {

json::ReadResult<ItemImageAnswer> read_image_answer(const json::Value& v) {
  if (!v.is_object()) return json::read_fail(json::invalid_type(v, "struct ItemImage"));
  // The first name wins when both are present, even if its value is null; unlike the prices, two
  // spellings are not refused here.
  auto either = [&](std::string_view a, std::string_view b) { return v.find(a) ? v.find(a) : v.find(b); };
  // Absent and null both succeed with none, a string is kept untrimmed, and another type fails the
  // read.
  auto optional_text = [](const json::Value* m) -> json::ReadResult<std::optional<std::string>> {
    if (!m || m->is_null()) return std::optional<std::string>{};
    if (!m->is_string()) return json::read_fail(json::invalid_type(*m, "a string"));
    return std::optional<std::string>(m->as_string());
  };
  ItemImageAnswer a;
  const json::Value* code = either("itemCode", "item_code");
  if (!code) return json::read_fail(json::missing_field("itemCode"));
  if (!code->is_string()) return json::read_fail(json::invalid_type(*code, "a string"));
  a.item_code = code->as_string();
  auto image = optional_text(v.find("image"));
  // This tests whether the read failed, not whether there is a picture. The error is wrapped again
  // because the two results hold different value types.
  if (!image) return std::unexpected(std::move(image).error());
  a.image = std::move(*image);
  auto url = optional_text(either("dataUrl", "data_url"));
  if (!url) return std::unexpected(std::move(url).error());
  a.data_url = std::move(*url);
  return a;
}

// Describes what `to_json` writes: the three keys are present in each answer, with null where
// there is no value.
pos_core::json::schema::Schema item_image_answer_schema() {
  return pos_core::json::schema::named("ItemImageAnswer", [] {
    using namespace pos_core::json::schema;
    using pos_core::json::schema::text;
    return object({field("itemCode", text()), field("image", nullable(text())), field("dataUrl", nullable(text()))});
  });
}

json::Value to_json(const ItemImageAnswer& a) {
  json::Value o = json::Value::object();
  o.push_member("itemCode", a.item_code);
  o.push_member("image", input_opt(a.image));
  o.push_member("dataUrl", input_opt(a.data_url));
  return o;
}

}  // namespace restaurant_core::admin
