// Small readers of loosely shaped JSON that settings, master records and
// payloads share: a member of an object (none for anything that is not an
// object) and a text member as trimmed text (none when it is not a JSON
// string or is blank after trimming Unicode white space).
//
// Pure functions; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "pos_core/json/value.hpp"
#include "pos_core/base/text.hpp"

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

}  // namespace restaurant_core::values
