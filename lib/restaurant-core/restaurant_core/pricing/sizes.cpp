/*
 * Turns the item editor's loosely typed sizes into checked options priced as differences from the
 * item's default price. The lenient readers feed `read_size`, `size_problem` applies the rules to
 * the whole set, and `size_options` builds its output only after that check has passed. Money is
 * parsed by `minor` into whole minor units, so comparisons and sums are exact integer arithmetic.
 * The JSON writers and schemas at the end must keep the same key names as the readers.
 */
#include "restaurant_core/pricing/sizes.hpp"

#include <set>

#include <fmt/format.h>

#include "pos_core/base/money.hpp"
#include "pos_core/base/text.hpp"
#include "pos_core/json/schema.hpp"

namespace restaurant_core::sizes {

namespace json = pos_core::json;

// Text is on unless it is blank, "0" or "false" after trimming. The match is exact, so "no" and
// "False" both count as on. Null, arrays and objects are off.
bool flag(const json::Value& v) {
  switch (v.kind()) {
    case json::Kind::Bool: return v.as_bool();
    case json::Kind::U64: return v.as_u64() != 0;
    case json::Kind::I64: return v.as_i64() != 0;
    case json::Kind::Double: return v.as_double() != 0.0;
    case json::Kind::String: {
      std::string_view t = pos_core::text::trim(v.as_string());
      return !(t.empty() || t == "0" || t == "false");
    }
    default: return false;
  }
}

// A number or boolean becomes its JSON text, so a price sent as 12.5 reads the same as "12.5".
// Strings are kept untrimmed, and the later checks do the trimming.
std::string text(const json::Value& v) {
  if (v.is_null()) return {};
  if (v.is_string()) return v.as_string();
  return json::to_string(v);
}

// Unlike `text`, this drops anything that is not a string instead of converting it.
std::optional<std::string> opt_text(const json::Value& v) {
  if (!v.is_string()) return std::nullopt;
  std::string_view t = pos_core::text::trim(v.as_string());
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

json::ReadResult<SizeInput> read_size(const json::Value& v) {
  SizeInput s;
  if (v.is_object()) {
    std::set<std::string_view> seen;
    for (const json::Member& m : v.as_object()) {
      // Repeats are caught by exact key, unknown keys included. "nameAr" and "name_ar" are
      // different keys, so an object with both is accepted and the later one wins.
      if (!seen.insert(m.key).second) return json::read_fail(json::duplicate_field(m.key));
      if (m.key == "name") s.name = text(m.value);
      else if (m.key == "nameAr" || m.key == "name_ar") s.name_ar = opt_text(m.value);
      else if (m.key == "price") s.price = text(m.value);
      else if (m.key == "isDefault" || m.key == "is_default") s.is_default = flag(m.value);
    }
    return s;
  }
  if (v.is_array()) {
    const auto& a = v.as_array();
    // A shorter array is fine: the fields it does not reach keep their defaults. Only more than
    // four values is an error.
    if (a.size() > 4) return json::read_fail(json::invalid_struct_length(a.size(), "SizeInput", 4));
    if (a.size() > 0) s.name = text(a[0]);
    if (a.size() > 1) s.name_ar = opt_text(a[1]);
    if (a.size() > 2) s.price = text(a[2]);
    if (a.size() > 3) s.is_default = flag(a[3]);
    return s;
  }
  return json::read_fail(json::invalid_type(v, "struct SizeInput"));
}

// Gives nothing when the text does not parse, has too many decimals or cannot be converted to
// minor units.
std::optional<std::int64_t> minor(std::string_view t, std::uint32_t precision) {
  auto value = pos_core::money::parse(t, "price");
  if (!value) return std::nullopt;
  // Normalizing first drops trailing zeros, so at precision 2 "1.500" has scale 1 and passes,
  // while "1.005" keeps scale 3 and is refused.
  const pos_core::Decimal normal = value->normalize();
  if (normal.scale() > precision) return std::nullopt;
  auto m = pos_core::money::to_minor(normal, precision);
  if (!m) return std::nullopt;
  return *m;
}

// Reverses the subtraction in `size_options`: "12.00" and "-2.00" at precision 2 are 1200 and
// -200, which gives "10.00". A sum below zero is formatted like any other.
std::optional<std::string> size_price(std::string_view base, std::string_view difference, std::uint32_t precision) {
  auto a = minor(base, precision);
  auto b = minor(difference, precision);
  if (!a || !b) return std::nullopt;
  std::int64_t sum = 0;
  // Signed overflow is undefined in C++, so the builtin detects it and the price is reported as
  // absent.
  if (__builtin_add_overflow(*a, *b, &sum)) return std::nullopt;
  return pos_core::money::fmt_minor(sum, precision);
}

std::optional<std::string> size_problem(const std::vector<SizeInput>& sizes, std::string_view default_price,
                                        std::uint32_t precision) {
  if (sizes.size() < kMinSizes) return "too_few";
  if (sizes.size() > kMaxSizes) return "too_many";
  std::set<std::string> seen;
  // Names are checked for the whole set before any price is looked at, so a name problem in the
  // last size is reported ahead of a bad price in the first.
  for (const SizeInput& s : sizes) {
    std::string_view name = pos_core::text::trim(s.name);
    if (name.empty()) return "name_required";
    if (!seen.insert(pos_core::text::lower(name)).second) return "duplicate_name";
  }
  // Exactly one default is required, so both none and several fail here, and the loop at the end
  // has a single size to compare.
  if (std::count_if(sizes.begin(), sizes.end(), [](const SizeInput& s) { return s.is_default; }) != 1)
    return "one_default";
  for (const SizeInput& s : sizes) {
    auto m = minor(s.price, precision);
    if (!m) return "bad_price";
    if (*m < 0) return "negative_price";
  }
  auto base = minor(default_price, precision);
  if (!base) return "bad_price";
  // Dereferencing `minor` is valid because the loop above has already returned "bad_price" for a
  // price without a value. Comparing minor units makes "10" equal to "10.00".
  for (const SizeInput& s : sizes)
    if (s.is_default) return *minor(s.price, precision) == *base ? std::nullopt : std::optional<std::string>("default_price_mismatch");
  return std::nullopt;
}

// An unknown code is returned unchanged. "negative_channel_price" has a sentence here although
// `size_problem` does not return it.
std::string size_problem_message(std::string_view code) {
  if (code == "too_few") return fmt::format("An item with sizes has {} to {} sizes", kMinSizes, kMaxSizes);
  if (code == "too_many") return fmt::format("An item has at most {} sizes", kMaxSizes);
  if (code == "name_required") return "Enter each size's name";
  if (code == "duplicate_name") return "Two sizes have the same name";
  if (code == "one_default") return "Choose one default size";
  if (code == "bad_price") return "A size's price is not a price in this currency";
  if (code == "negative_price") return "A size's price cannot be below zero";
  if (code == "default_price_mismatch") return "The default size's price is the item's default price";
  if (code == "negative_channel_price") return "A size would cost less than zero on a channel with a lower price";
  return std::string(code);
}

RestResult<std::vector<SizeOption>> size_options(const std::vector<SizeInput>& sizes, std::string_view default_price,
                                                 std::uint32_t precision) {
  if (auto problem = size_problem(sizes, default_price, precision))
    return error::fail(RestError(ErrorCode::Validation, size_problem_message(*problem)));
  // The dereferences here and in the loop rely on `size_problem` having parsed the same prices at
  // the same precision.
  const std::int64_t base = *minor(default_price, precision);
  std::vector<SizeOption> out;
  for (const SizeInput& s : sizes) {
    SizeOption o;
    o.name = std::string(pos_core::text::trim(s.name));
    if (s.name_ar)
      if (std::string_view t = pos_core::text::trim(*s.name_ar); !t.empty()) o.name_ar = std::string(t);
    // With a default of "12.00", a size at "10" gives 1000 - 1200 = -200, written "-2.00"; the
    // default size itself gives zero. Neither side can be negative after the check, so the
    // subtraction cannot overflow.
    o.price_delta = pos_core::money::fmt_minor(*minor(s.price, precision) - base, precision);
    o.is_default = s.is_default;
    out.push_back(std::move(o));
  }
  return out;
}

pos_core::json::schema::Schema size_option_schema() {
  // The using declaration for `text` inside the lambda is needed because this namespace has its
  // own `text`, which would otherwise hide the schema one.
  return pos_core::json::schema::named("SizeOption", [] {
    using namespace pos_core::json::schema;
    using pos_core::json::schema::text;
    return object({field("name", text()), field("nameAr", nullable(text())), field("priceDelta", decimal()),
                   field("isDefault", boolean())});
  });
}

json::Value to_json(const SizeOption& o) {
  json::Value v = json::Value::object();
  v.push_member("name", o.name);
  // A missing Arabic name is written as null, not left out, which matches the nullable "nameAr" in
  // the schema.
  v.push_member("nameAr", o.name_ar ? json::Value(*o.name_ar) : json::Value());
  v.push_member("priceDelta", o.price_delta);
  v.push_member("isDefault", o.is_default);
  return v;
}

namespace {

// Stricter than `flag`: text must be exactly "true" or "1" after trimming, and a fractional number
// such as 0.5 is off. A missing key is off too.
bool switch_on(const json::Value* v) {
  if (!v) return false;
  switch (v->kind()) {
    case json::Kind::Bool: return v->as_bool();
    case json::Kind::U64: return v->as_u64() != 0;
    case json::Kind::I64: return v->as_i64() != 0;
    case json::Kind::String: {
      std::string_view t = pos_core::text::trim(v->as_string());
      return t == "true" || t == "1";
    }
    default: return false;
  }
}

}  // namespace

// Either section can turn the switch on. A false in the restaurant section does not override the
// bootstrap, which is still consulted.
bool shared_prices_editable_here(const json::Value& bootstrap, const json::Value& restaurant) {
  if (restaurant.is_object() && switch_on(restaurant.find("shared_prices_editable"))) return true;
  return bootstrap.is_object() && switch_on(bootstrap.find("shared_prices_editable"));
}

}  // namespace restaurant_core::sizes

namespace pos_core::json {

// The keys `read_size` takes.
schema::Schema schema::Describe<restaurant_core::sizes::SizeInput>::schema() {
  // Both spellings of a key are listed because the reader takes either, and all are optional
  // because missing fields keep their defaults. Only the object form is described, not the array
  // form.
  return named("SizeInput", [] {
    Schema flag = any_of({boolean(), integer<std::int64_t>(), text()});
    return object({optional("name", text()), optional("nameAr", text()), optional("name_ar", text()),
                        optional("price", any_of({text(), number()})), optional("isDefault", flag),
                        optional("is_default", flag)});
  });
}

}  // namespace pos_core::json
