// An optional text as a JSON value: the text, or null. Pure; safe from any
// thread.
#pragma once

#include <optional>
#include <string>

#include "pos_core/json/value.hpp"

namespace pos_core::expenses {

inline json::Value nullable(const std::optional<std::string>& text) {
  return text ? json::Value(*text) : json::Value(nullptr);
}

}  // namespace pos_core::expenses
