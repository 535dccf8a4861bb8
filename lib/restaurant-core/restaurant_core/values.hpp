// Small readers of loosely shaped JSON that settings, master records and
// payloads share: a member of an object (none for anything that is not an
// object) and a text member as trimmed text (none when it is not a JSON
// string or is blank after trimming Unicode white space).
//
// The ERP sends its check fields as 0/1, some as true/false, now and then as
// text: every such setting is read by `check` (the core's reader of the
// ERP's flags: booleans, numbers not zero, texts "1", "true", "True",
// "yes"; none for an absent member, null, arrays and objects), and every
// decimal setting by `decimal_setting` (a JSON number or decimal text; none
// when absent or unreadable), so that no setting depends on which of those
// forms the server chose. `fnv1a64` is the 64-bit FNV-1a hash of bytes,
// the stable short name of a longer text.
//
// Pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pos_core/base/decimal.hpp"
#include "pos_core/base/text.hpp"
#include "pos_core/erp/wire/de.hpp"
#include "pos_core/json/value.hpp"

namespace restaurant_core::values {

inline const pos_core::json::Value* member(const pos_core::json::Value& obj, std::string_view key) {
  return obj.is_object() ? obj.find(key) : nullptr;
}

inline std::optional<std::string> trimmed_text(const pos_core::json::Value* v) {
  if (!v || !v->is_string()) return std::nullopt;
  std::string_view t = pos_core::text::trim(v->as_string());
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

inline std::uint64_t fnv1a64(std::string_view bytes) {
  std::uint64_t h = 14695981039346656037ULL;
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 1099511628211ULL;
  }
  return h;
}

inline std::optional<bool> check(const pos_core::json::Value* v) {
  if (!v) return std::nullopt;
  return pos_core::erp::wire::de::opt_flag(*v);
}

inline std::optional<pos_core::Decimal> decimal_setting(const pos_core::json::Value* v) {
  if (!v || v->is_bool()) return std::nullopt;
  return pos_core::erp::wire::de::value_to_decimal(*v);
}

}  // namespace restaurant_core::values
