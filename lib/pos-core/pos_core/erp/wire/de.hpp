// Lenient field readers for the ERP server's loosely typed JSON.
//
// The server sends the same field as a number or as text, a check box as a
// boolean, 0/1 or a word, a missing list as null. Each wire record names, per
// field, one reader of this module; the reader receives the field's whole JSON
// value and maps it by fixed rules:
//
//   string       text; null, blank text, arrays and objects give "", numbers
//                their JSON text form (12, 12.0), booleans "true"/"false"
//   opt_string   as string, with "absent" instead of ""
//   int_         signed 64-bit (the underscore only because `int` is a keyword);
//                numbers truncated and saturated, text parsed as [+-]digits
//                after trimming, everything else 0
//   opt_int      as int_ for numbers and text, absent where int_ would guess
//   flag         yes/no; numbers "not zero", text exactly "true", "True",
//                "yes" or "1" after trimming
//   opt_flag     as flag, absent for null, arrays and objects
//   opt_u32      opt_int held to 0..4294967295, absent outside
//   dec          Decimal through the value's text form (JSON 12.50 is 12.5, the
//                text "12.50" is 12.50); null and blank text 0; fails with
//                "invalid decimal: <compact JSON>"
//   opt_dec      as dec, null absent
//   name_list    trimmed names from strings and objects, never fails
//   vec_or_null  null is empty; an array whose every element reads; fails on
//                any other kind or on the first bad element
//   lenient_vec  the array's readable elements; never fails
//   lenient_opt  an object that reads; never fails
//
// Records are read with `record<T>` (the json::Record<T> table) from a parsed
// value, and with `record_text<T>` from stored text: the text is parsed in raw
// mode (duplicate keys kept, so they are reported) and the same reader runs.
// `reader<F>` turns any reader here into a record field reader
// (`json::ReadResult<M>(const json::Value&)`), and `field<F>(key, member)` makes
// the table entry; a struct that declares `record_name` and `record_fields()`
// (a WireRecord) gets its json::Record<T> table from them, and its json::Codec
// reads through `record<T>` too (so lists, optionals and erp::decode report the
// same messages). A struct declaring `objects_only = true` refuses arrays.
//
// Nothing here logs, keeps state or throws for bad input; safe from any thread.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "pos_core/base/decimal.hpp"
#include "pos_core/json/record.hpp"
#include "pos_core/json/value.hpp"

namespace pos_core::erp::wire::de {

// ---- number text -------------------------------------------------------------

// The text form of a number: integers in plain digits, floats in their shortest
// round-trip form with a fraction or an exponent. Empty for non-numbers.
std::string number_text(const json::Value& v);

// ---- scalar readers (never fail) ------------------------------------------------

std::string string(const json::Value& v);
std::optional<std::string> opt_string(const json::Value& v);
std::int64_t int_(const json::Value& v);
std::optional<std::int64_t> opt_int(const json::Value& v);
bool flag(const json::Value& v);
std::optional<bool> opt_flag(const json::Value& v);
std::optional<std::uint32_t> opt_u32(const json::Value& v);

// The trimmed text read as [+-]digits within the signed 64-bit range.
std::optional<std::int64_t> parse_int(std::string_view text);

// ---- decimals -------------------------------------------------------------------

// true 1, false 0; numbers through their text form; text trimmed, blank 0,
// otherwise plain then scientific notation; null, arrays, objects and
// unreadable text give nothing.
std::optional<Decimal> value_to_decimal(const json::Value& v);
// "invalid decimal: " + the value as compact JSON.
std::string invalid_decimal(const json::Value& v);
json::ReadResult<Decimal> dec(const json::Value& v);
json::ReadResult<std::optional<Decimal>> opt_dec(const json::Value& v);

// ---- names and raw values ---------------------------------------------------------

std::vector<std::string> name_list(const json::Value& v);

// The value unchanged, with object keys in sorted order (one member per key,
// the last of a repeated key), so a value read from raw text equals the same
// value read from a parsed answer.
json::Value json_value(const json::Value& v);
// Null is absent; anything else as json_value.
std::optional<json::Value> opt_json(const json::Value& v);

// ---- records --------------------------------------------------------------------

// One record from an object or from an array of its field values.
// A record whose struct declares `static constexpr bool objects_only = true`
// is read only from a JSON object.
template <json::HasRecord T>
json::ReadResult<T> record(const json::Value& v) {
  if constexpr (requires { T::objects_only; }) {
    if (T::objects_only && !v.is_object())
      return json::read_fail(json::invalid_type(v, "struct " + std::string(json::Record<T>::name)));
  }
  return json::read<T>(v);
}

// The reader of one list element: records by `record<T>`, texts must be JSON
// strings, JSON values are taken unchanged.
template <class T>
json::ReadResult<T> element(const json::Value& v) {
  if constexpr (json::HasRecord<T>) {
    return record<T>(v);
  } else if constexpr (std::is_same_v<T, json::Value>) {
    return json_value(v);
  } else {
    return json::Codec<T>::read(v);
  }
}

template <class T>
json::ReadResult<std::vector<T>> vec_or_null(const json::Value& v) {
  if (v.is_null()) return std::vector<T>{};
  const json::Array* a = v.if_array();
  if (!a) return json::read_fail(json::invalid_type(v, "a sequence"));
  std::vector<T> out;
  out.reserve(a->size());
  for (const json::Value& e : *a) {
    auto r = element<T>(e);
    if (!r) return std::unexpected(std::move(r).error());
    out.push_back(std::move(*r));
  }
  return out;
}

template <class T>
std::vector<T> lenient_vec(const json::Value& v) {
  std::vector<T> out;
  const json::Array* a = v.if_array();
  if (!a) return out;
  out.reserve(a->size());
  for (const json::Value& e : *a) {
    auto r = element<T>(e);
    if (r) out.push_back(std::move(*r));
  }
  return out;
}

template <json::HasRecord T>
std::optional<T> lenient_opt(const json::Value& v) {
  if (!v.is_object()) return std::nullopt;
  auto r = record<T>(v);
  if (!r) return std::nullopt;
  return std::move(*r);
}

// Null is absent; anything else is read as the record (and may fail).
template <json::HasRecord T>
json::ReadResult<std::optional<T>> opt_record(const json::Value& v) {
  if (v.is_null()) return std::optional<T>{};
  auto r = record<T>(v);
  if (!r) return std::unexpected(std::move(r).error());
  return std::optional<T>(std::move(*r));
}

// Whether a reader's result type can carry a failure.
template <class R>
struct is_read_result : std::false_type {};
template <class T>
struct is_read_result<json::ReadResult<T>> : std::true_type {};

// ---- the text path ------------------------------------------------------------------

// Parses stored text in raw mode; a syntax error is the parser's message.
json::ReadResult<json::Value> parse_text(std::string_view text);

template <json::HasRecord T>
json::ReadResult<T> record_text(std::string_view text) {
  auto v = parse_text(text);
  if (!v) return std::unexpected(std::move(v).error());
  return record<T>(*v);
}

// Any reader of this module applied to the JSON value held in `text`.
template <auto F>
auto from_text(std::string_view text) {
  using R = std::remove_cvref_t<decltype(F(std::declval<const json::Value&>()))>;
  using Out = std::conditional_t<is_read_result<R>::value, R, json::ReadResult<R>>;
  auto v = parse_text(text);
  if (!v) return Out(std::unexpected(std::move(v).error()));
  return Out(F(*v));
}

// ---- adaptor for record tables --------------------------------------------------------

// `F` as a field reader: readers that never fail are wrapped in a ReadResult.
template <auto F>
inline constexpr auto reader = [](const json::Value& v) {
  using R = std::remove_cvref_t<decltype(F(v))>;
  if constexpr (is_read_result<R>::value) {
    return F(v);
  } else {
    return json::ReadResult<R>(F(v));
  }
};

// A record field read by `F` (written by the member type's codec, or by
// `writer` when given).
template <auto F, class T, class M>
constexpr auto field(std::string_view key, M T::*member, json::Need need = json::Need::Default) {
  return json::field(key, member, need, reader<F>);
}
template <auto F, class T, class M, class W>
constexpr auto field(std::string_view key, M T::*member, json::Need need, W writer) {
  return json::field(key, member, need, reader<F>, writer);
}

}  // namespace pos_core::erp::wire::de

namespace pos_core::erp::wire {

// A wire record describes its JSON form inside its own struct:
//
//   static constexpr std::string_view record_name = "PushTotals";
//   static constexpr auto record_fields() { return std::tuple{de::field<...>(...), ...}; }
//
// which becomes its json::Record<T> table.
template <class T>
concept WireRecord = requires {
  { T::record_name } -> std::convertible_to<std::string_view>;
  T::record_fields();
};

}  // namespace pos_core::erp::wire

namespace pos_core::json {

template <erp::wire::WireRecord T>
struct Record<T> {
  static constexpr std::string_view name = T::record_name;
  static constexpr auto fields = T::record_fields();

  // Forwards T::on_unknown, for records that keep members they do not name.
  template <class U = T>
    requires requires(U& u, const Member& m) { U::on_unknown(u, m); }
  static ReadResult<void> on_unknown(T& rec, const Member& m) {
    return U::on_unknown(rec, m);
  }
};

template <class T>
concept WireCodec = HasRecord<T> && erp::wire::WireRecord<T>;

// Wire records read through their codec (erp::decode, lists, optionals) use
// erp::wire::de::record, so every path reports the same messages.
template <WireCodec T>
struct Codec<T> {
  static ReadResult<T> read(const Value& v) { return erp::wire::de::record<T>(v); }
  static Value write(const T& rec) { return json::to_value(rec); }
};

}  // namespace pos_core::json
