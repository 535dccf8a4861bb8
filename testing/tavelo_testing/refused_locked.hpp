// Whether a result is the locked till's refusal, for GoogleTest
// (header-only): `EXPECT_TRUE(refused_locked(app->open_shift("0")))`.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "pos_core/app/pos_app.hpp"
#include "pos_core/base/error.hpp"

namespace tavelo_testing {

template <class T>
::testing::AssertionResult refused_locked(const pos_core::Result<T>& r) {
  if (r) return ::testing::AssertionFailure() << "accepted";
  if (!(r.error() == pos_core::error::locked(std::string(pos_core::app::kTillLocked))))
    return ::testing::AssertionFailure() << "refused otherwise: " << r.error().message;
  return ::testing::AssertionSuccess();
}

}  // namespace tavelo_testing
