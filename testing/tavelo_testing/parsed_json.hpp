// JSON values from literal text for tests: `parsed(text)` gives the value in
// value mode, or records a test failure (naming the text) and gives null.
#pragma once

#include <gtest/gtest.h>

#include <string_view>

#include "pos_core/json/value.hpp"

namespace tavelo_testing {

inline pos_core::json::Value parsed(std::string_view text) {
  auto v = pos_core::json::parse(text);
  EXPECT_TRUE(v) << text;
  return v ? std::move(*v) : pos_core::json::Value();
}

}  // namespace tavelo_testing
