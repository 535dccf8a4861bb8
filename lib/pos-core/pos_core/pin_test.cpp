/*
 * Checks the strict Base64 decoder that the PIN parser builds on, then the accepted and refused
 * forms of a stored hash. The cases vary one part at a time around a valid text, so a failure
 * points to one rule.
 */
#include "pos_core/pin.hpp"

#include <gtest/gtest.h>

#include "pos_core/base64.hpp"

namespace pos_core::pin {
namespace {

const std::string kSalt = base64::encode("saltsalt");
const std::string kHash32 = base64::encode(std::string(32, 'h'));

TEST(Base64, StrictDecoding) {
  EXPECT_EQ(base64::encode(""), "");
  EXPECT_EQ(base64::encode("f"), "Zg==");
  EXPECT_EQ(base64::encode("fo"), "Zm8=");
  EXPECT_EQ(base64::encode("foobar"), "Zm9vYmFy");
  EXPECT_EQ(*base64::decode("Zm9vYmE="), "fooba");
  // Covers missing or misplaced padding, white space, the URL alphabet, and spare bits that are
  // not zero: "Zh==" would decode to the same byte as "Zg==", so accepting it would give one value
  // two spellings.
  const char* bad[] = {"Zg", "Zg=", "Zh==", "Zm9=", "Z===", "Zm 9v", "Zm9v\n", "Zm9v====", "=Zm9", "Zm-_"};
  for (const char* b : bad) EXPECT_FALSE(base64::decode(b)) << b;
}

TEST(PinHashes, ValidForms) {
  struct Case {
    std::string text;
    bool valid;
  };
  const std::string plain = "pbkdf2_sha256$260000$" + kSalt + "$" + kHash32;
  // Limits are tested at the edge: 2000000 rounds pass and 2000001 fail, and a hash of 15 bytes is
  // one too short. The 33-byte seal would do as a plain hash, but not in the sealed form.
  const Case cases[] = {
      {plain, true},
      {"  " + plain + "\n", true},
      {"pbkdf2_sha256$+1$" + kSalt + "$" + kHash32, true},
      {"pbkdf2_sha256$2000000$" + kSalt + "$" + kHash32, true},
      {"pbkdf2_sha256$2000001$" + kSalt + "$" + kHash32, false},
      {"pbkdf2_sha256$0$" + kSalt + "$" + kHash32, false},
      {"pbkdf2_sha256$-5$" + kSalt + "$" + kHash32, false},
      {"pbkdf2_sha256$ 5$" + kSalt + "$" + kHash32, false},
      {"pbkdf2_sha1$260000$" + kSalt + "$" + kHash32, false},
      {"pbkdf2_sha256$260000$" + kSalt + "$" + base64::encode(std::string(15, 'h')), false},
      {"pbkdf2_sha256$260000$$" + kHash32, false},
      {plain + "$extra", false},
      {"tavelo_pin1$0a1B2c3D$100000$" + kSalt + "$" + kHash32, true},
      {"tavelo_pin1$0a1B2c3$100000$" + kSalt + "$" + kHash32, false},
      {"tavelo_pin1$0a1B2c3g$100000$" + kSalt + "$" + kHash32, false},
      {"tavelo_pin1$0a1b2c3d$100000$" + kSalt + "$" + base64::encode(std::string(33, 'h')), false},
      {"", false},
      {"1234", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_hash(c.text), c.valid) << c.text;
  EXPECT_FALSE(is_valid_hash(std::optional<std::string>{}));
  auto sealed = StoredPin::parse("tavelo_pin1$0a1B2c3D$100000$" + kSalt + "$" + kHash32);
  ASSERT_TRUE(sealed);
  // The key id keeps its letter case.
  EXPECT_EQ(*sealed->key_id, "0a1B2c3D");
  EXPECT_EQ(sealed->hash.rounds, 100000u);
  EXPECT_EQ(sealed->hash.salt, "saltsalt");
}

}  // namespace
}  // namespace pos_core::pin
