/*
 * Checks the form of freshly drawn values, then runs tables of cases for secret checks, typed
 * codes and device ids. Secrets and salts differ on each run, so the tests assert lengths,
 * alphabets and relations between results instead of fixed digests.
 */
#include "pos_core/hub/secrets.hpp"

#include <gtest/gtest.h>

#include <set>

namespace pos_core::hub {
namespace {

// True for an empty string, so callers check the length separately.
bool lower_hex(std::string_view s) {
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

TEST(HubSecrets, SecretsSaltsAndCodesHaveTheirForm) {
  std::set<std::string> codes;
  for (int i = 0; i < 200; ++i) {
    const std::string secret = new_secret();
    const std::string salt = new_salt();
    EXPECT_EQ(secret.size(), 64u);
    EXPECT_TRUE(lower_hex(secret));
    EXPECT_EQ(salt.size(), 32u);
    EXPECT_TRUE(lower_hex(salt));
    const std::string code = new_pairing_code();
    ASSERT_EQ(code.size(), 6u);
    for (char c : code) EXPECT_TRUE(c >= '0' && c <= '9');
    codes.insert(code);
  }
  // Among 200 draws from a million codes, repeats are rare (about 0.02 pairs expected), so 150
  // leaves a wide margin while still catching a stuck or very narrow generator.
  EXPECT_GT(codes.size(), 150u);
}

TEST(HubSecrets, SecretCheck) {
  const std::string salt = new_salt();
  const std::string secret = new_secret();
  const std::string digest = hash_secret(salt, secret);
  EXPECT_EQ(digest.size(), 64u);
  EXPECT_TRUE(lower_hex(digest));
  std::string one_off = secret;
  // Whatever was drawn, exactly one character changes: 'a' becomes 'b', anything else becomes 'a'.
  one_off[10] = one_off[10] == 'a' ? 'b' : 'a';
  std::string upper = secret;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string upper_digest = digest;
  for (char& c : upper_digest) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    std::string secret;
    std::string digest;
    bool ok;
  };
  // The 63-character digest is a true prefix of the right one, so only the length check can refuse
  // it.
  const Case cases[] = {
      {secret, digest, true},           {one_off, digest, false},
      {upper, digest, false},           {secret, digest.substr(0, 63), false},
      {secret, upper_digest, false},    {secret, "", false},
  };
  for (const auto& c : cases) EXPECT_EQ(verify_secret(salt, c.secret, c.digest), c.ok) << c.secret << " " << c.digest;
  // The salt comes first.
  EXPECT_NE(hash_secret("ab", "cd"), hash_secret("cd", "ab"));
}

TEST(HubSecrets, TypedCodes) {
  struct Case {
    std::string typed;
    std::optional<std::string> code;
  };
  // The literals with escapes are split because a hexadecimal escape would otherwise swallow the
  // digits after it. The last row holds six digits but twelve bytes, so it fails on length.
  const Case cases[] = {
      {"123456", "123456"},
      {" 12 34 56\t", "123456"},
      {"\xC2\xA0" "123\xE2\x80\x83" "456\xE3\x80\x80", "123456"},
      {"12345", std::nullopt},
      {"1234567", std::nullopt},
      {"12a456", std::nullopt},
      {"", std::nullopt},
      {"\xD9\xA1\xD9\xA2\xD9\xA3\xD9\xA4\xD9\xA5\xD9\xA6", std::nullopt},  // Arabic-Indic digits
  };
  for (const auto& c : cases) {
    auto got = validate_code(c.typed);
    if (c.code) {
      // ASSERT stops the test here, before an absent value is dereferenced.
      ASSERT_TRUE(got) << c.typed;
      EXPECT_EQ(*got, *c.code);
    } else {
      ASSERT_FALSE(got) << c.typed;
      EXPECT_EQ(got.error(), error::validation("The pairing code has 6 digits"));
    }
  }
}

TEST(HubSecrets, CodeDigestsAndDevices) {
  EXPECT_EQ(pairing_code_hash(" 123456 "), pairing_code_hash("123456"));
  EXPECT_NE(pairing_code_hash("123456"), pairing_code_hash("123457"));
  EXPECT_EQ(pairing_code_hash("123456").size(), 64u);
  struct Case {
    std::string a, b;
    bool same;
  };
  // The last row differs only in the case of a non-ASCII letter (bytes 89 and A9), which is not
  // folded, so the ids stay distinct.
  const Case cases[] = {
      {"Dev-ABC", "  dev-abc ", true}, {"dev-abc", "dev-abd", false}, {"dev-abc", "dev-abcd", false},
      {"d\xC3\x89v", "d\xC3\xA9v", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(same_device(c.a, c.b), c.same) << c.a << " / " << c.b;
    // Each row also holds the key to the same verdict as the direct comparison, so a change to one
    // alone shows up here.
    EXPECT_EQ(device_key(c.a) == device_key(c.b), c.same) << c.a << " / " << c.b;
  }
}

}  // namespace
}  // namespace pos_core::hub
