/*
 * Runs decoding over a table of stored texts, then checks encoding and the error prefix with one
 * example each.
 */
#include "pos_core/device/credentials.hpp"

#include <gtest/gtest.h>

namespace pos_core::device::credentials {
namespace {

TEST(StoredCredentials, SplitAtTheFirstColon) {
  struct Case {
    std::string_view stored;
    std::optional<std::pair<std::string, std::string>> want;
  } cases[] = {
      {"key:secret", std::pair{"key", "secret"}},
      {"key:sec:ret:", std::pair{"key", "sec:ret:"}},
      {" key : secret ", std::pair{" key ", " secret "}},
      {":secret", std::nullopt},
      {"key:", std::nullopt},
      {"keysecret", std::nullopt},
      {"", std::nullopt},
      {":", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = decode_credentials(c.stored);
    // Agreement on presence is asserted first, so `c.want` holds a value whenever `got` does.
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.stored;
    if (got) {
      EXPECT_EQ(got->key, c.want->first) << c.stored;
      EXPECT_EQ(got->secret, c.want->second) << c.stored;
    }
  }
  // The colon in the secret is not escaped; decoding splits at the first one and returns "s:t"
  // whole.
  EXPECT_EQ(encode_credentials({"k", "s:t"}), "k:s:t");
  EXPECT_EQ(store_error("locked").message, "credential store: locked");
}

}  // namespace
}  // namespace pos_core::device::credentials
