/*
 * Turns parsed JSON values into the C++ values that record fields hold, choosing the conversion by
 * the value's kind. The text, integer and flag readers fall back to none, zero, false or empty
 * text on a kind they can't use, whereas dec and opt_dec return an error. string, flag and opt_u32
 * are built on opt_string, opt_flag and opt_int, so a change there reaches both. No state is kept
 * between calls.
 */
#include "pos_core/erp/wire/de.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "pos_core/base/text.hpp"

namespace pos_core::erp::wire::de {

namespace {

using text::is_blank;
using text::trim;

// The plain form is tried first; from_text gets its turn only when that is refused.
std::optional<Decimal> decimal_from_text(std::string_view text) {
  if (auto plain = Decimal::from_plain_text(text)) return *plain;
  if (auto sci = Decimal::from_text(text)) return *sci;
  return std::nullopt;
}

}  // namespace

std::string number_text(const json::Value& v) {
  switch (v.kind()) {
    case json::Kind::U64: return std::to_string(v.as_u64());
    case json::Kind::I64: return std::to_string(v.as_i64());
    case json::Kind::Double: return json::double_text(v.as_double());
    default: return {};
  }
}

// Blank text, null, arrays and objects give none. Other text is returned untrimmed.
std::optional<std::string> opt_string(const json::Value& v) {
  switch (v.kind()) {
    case json::Kind::Bool: return std::string(v.as_bool() ? "true" : "false");
    case json::Kind::U64:
    case json::Kind::I64:
    case json::Kind::Double: return number_text(v);
    case json::Kind::String:
      if (is_blank(v.as_string())) return std::nullopt;
      return v.as_string();
    default: return std::nullopt;
  }
}

std::string string(const json::Value& v) {
  auto s = opt_string(v);
  return s ? std::move(*s) : std::string();
}

// Takes one optional sign and then digits only, after trimming: " +7 " gives 7, while "2.0", "- 5"
// and a lone "-" give none.
std::optional<std::int64_t> parse_int(std::string_view text) {
  std::string_view t = trim(text);
  bool negative = false;
  if (!t.empty() && (t.front() == '+' || t.front() == '-')) {
    negative = t.front() == '-';
    t.remove_prefix(1);
  }
  if (t.empty()) return std::nullopt;
  // Accumulate as a negative number so that the smallest value fits.
  constexpr std::int64_t min = std::numeric_limits<std::int64_t>::min();
  std::int64_t acc = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return std::nullopt;
    const int digit = c - '0';
    // Tests before multiplying, as signed overflow is undefined. With acc at -922337203685477580,
    // digit 8 reaches exactly min and passes; for digit 9 the bound is -922337203685477579, so it
    // is refused.
    if (acc < (min + digit) / 10) return std::nullopt;
    acc = acc * 10 - digit;
  }
  if (negative) return acc;
  // The smallest value has no positive counterpart, so 9223372036854775808 is refused without a
  // minus sign.
  if (acc == min) return std::nullopt;
  return -acc;
}

namespace {

// Numbers out of range are clamped to the nearest limit, unlike text, which parse_int refuses.
std::int64_t number_to_int(const json::Value& v) {
  constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t min = std::numeric_limits<std::int64_t>::min();
  switch (v.kind()) {
    case json::Kind::U64:
      return v.as_u64() > static_cast<std::uint64_t>(max) ? max : static_cast<std::int64_t>(v.as_u64());
    case json::Kind::I64: return v.as_i64();
    case json::Kind::Double: {
      const double d = v.as_double();
      // NaN compares false with both bounds below and would reach the cast, which is undefined for
      // it.
      if (std::isnan(d)) return 0;
      // 2^63 is exactly representable; anything at or above it saturates.
      if (d >= 9223372036854775808.0) return max;
      if (d <= -9223372036854775808.0) return min;
      return static_cast<std::int64_t>(d);  // truncates toward zero
    }
    default: return 0;
  }
}

}  // namespace

std::int64_t int_(const json::Value& v) {
  switch (v.kind()) {
    case json::Kind::Bool: return v.as_bool() ? 1 : 0;
    case json::Kind::U64:
    case json::Kind::I64:
    case json::Kind::Double: return number_to_int(v);
    case json::Kind::String: return parse_int(v.as_string()).value_or(0);
    default: return 0;
  }
}

// Unlike int_, a boolean gives none here, and unreadable text stays none instead of becoming 0.
std::optional<std::int64_t> opt_int(const json::Value& v) {
  switch (v.kind()) {
    case json::Kind::U64:
    case json::Kind::I64:
    case json::Kind::Double: return number_to_int(v);
    case json::Kind::String: return parse_int(v.as_string());
    default: return std::nullopt;
  }
}

namespace {

// Case counts: "True" is yes, but "TRUE" and "Yes" are no.
bool text_flag(std::string_view text) {
  const std::string_view t = trim(text);
  return t == "true" || t == "True" || t == "yes" || t == "1";
}

}  // namespace

// Unrecognised or empty text is an explicit false, not none.
std::optional<bool> opt_flag(const json::Value& v) {
  switch (v.kind()) {
    case json::Kind::Bool: return v.as_bool();
    case json::Kind::U64:
    case json::Kind::I64:
    case json::Kind::Double: return v.number_as_double() != 0.0;
    case json::Kind::String: return text_flag(v.as_string());
    default: return std::nullopt;
  }
}

bool flag(const json::Value& v) { return opt_flag(v).value_or(false); }

// Values outside 0 to 4294967295 give none; they aren't clamped.
std::optional<std::uint32_t> opt_u32(const json::Value& v) {
  auto i = opt_int(v);
  if (!i || *i < 0 || *i > static_cast<std::int64_t>(std::numeric_limits<std::uint32_t>::max()))
    return std::nullopt;
  return static_cast<std::uint32_t>(*i);
}

std::optional<Decimal> value_to_decimal(const json::Value& v) {
  switch (v.kind()) {
    case json::Kind::Bool: return Decimal(v.as_bool() ? 1 : 0);
    case json::Kind::U64:
    case json::Kind::I64:
    case json::Kind::Double: return decimal_from_text(number_text(v));
    case json::Kind::String: {
      const std::string_view t = trim(v.as_string());
      // Blank text is zero, so opt_dec gives 0 for "" but none for null.
      if (t.empty()) return Decimal();
      return decimal_from_text(t);
    }
    default: return std::nullopt;
  }
}

// The value is written back as JSON, so text shows in quotes: invalid decimal: "coin".
std::string invalid_decimal(const json::Value& v) { return "invalid decimal: " + json::to_string(v); }

json::ReadResult<Decimal> dec(const json::Value& v) {
  if (v.is_null()) return Decimal();
  if (auto d = value_to_decimal(v)) return *d;
  return json::read_fail(invalid_decimal(v));
}

json::ReadResult<std::optional<Decimal>> opt_dec(const json::Value& v) {
  if (v.is_null()) return std::optional<Decimal>{};
  if (auto d = value_to_decimal(v)) return std::optional<Decimal>(*d);
  return json::read_fail(invalid_decimal(v));
}

// Collects trimmed, non-blank texts in array order and keeps duplicates. Anything but an array
// gives an empty list.
std::vector<std::string> name_list(const json::Value& v) {
  std::vector<std::string> out;
  const json::Array* a = v.if_array();
  if (!a) return out;
  for (const json::Value& e : *a) {
    std::string_view text;
    if (const std::string* s = e.if_string()) {
      text = *s;
    } else if (const json::Object* o = e.if_object()) {
      // The member with the smallest key among those holding a string, apart
      // from "name" and "uom".
      const json::Member* best = nullptr;
      for (const json::Member& m : *o) {
        if (!m.value.is_string() || m.key == "name" || m.key == "uom") continue;
        // Comparing keys makes the choice independent of member order:
        // {"uom":"Box","b":"2","a":"1"} yields "1".
        if (!best || m.key < best->key) best = &m;
      }
      if (!best) continue;
      text = best->value.as_string();
    } else {
      continue;
    }
    text = trim(text);
    // If the chosen member is blank the element is dropped; the object's other members aren't
    // tried.
    if (!text.empty()) out.emplace_back(text);
  }
  return out;
}

// Sorts a copy, so the caller's value keeps its key order.
json::Value json_value(const json::Value& v) {
  json::Value out = v;
  json::sort_keys(out);
  return out;
}

std::optional<json::Value> opt_json(const json::Value& v) {
  if (v.is_null()) return std::nullopt;
  return json_value(v);
}

json::ReadResult<json::Value> parse_text(std::string_view text) { return json::parse_for_read(text); }

}  // namespace pos_core::erp::wire::de
