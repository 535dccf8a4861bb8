/*
 * Exercises hash parsing, sealing, checking and calibration, along with the Base64 codec they rest
 * on. Tables set accepted texts beside refused ones, often one step either side of a limit. The
 * sealing fixture supplies two different keys and a server hash of a known PIN, so a wrong PIN and
 * a wrong key can be told apart by their results.
 */
#include "pos_core/base/pin.hpp"

#include <gtest/gtest.h>

#include "pos_core/base/base64.hpp"
#include "tavelo_testing/cashiers.hpp"

namespace pos_core::staff::pin {
namespace {

const std::string kSalt = base64::encode("saltsalt");
// 32 bytes is a length both forms accept, so the same field serves plain and sealed cases.
const std::string kHash32 = base64::encode(std::string(32, 'h'));

TEST(Base64, StrictDecoding) {
  EXPECT_EQ(base64::encode(""), "");
  EXPECT_EQ(base64::encode("f"), "Zg==");
  EXPECT_EQ(base64::encode("fo"), "Zm8=");
  EXPECT_EQ(base64::encode("foobar"), "Zm9vYmFy");
  EXPECT_EQ(*base64::decode("Zm9vYmE="), "fooba");
  // "Zh==" and "Zm9=" have the right shape but leave non-zero bits after the last whole byte;
  // accepting them would let two texts decode to the same bytes. "Z===" carries just six bits,
  // less than one byte, and "Zm-_" uses the URL alphabet.
  const char* bad[] = {"Zg", "Zg=", "Zh==", "Zm9=", "Z===", "Zm 9v", "Zm9v\n", "Zm9v====", "=Zm9", "Zm-_"};
  for (const char* b : bad) EXPECT_FALSE(base64::decode(b)) << b;
}

TEST(PinHashes, ValidForms) {
  struct Case {
    std::string text;
    bool valid;
  };
  const std::string plain = "pbkdf2_sha256$260000$" + kSalt + "$" + kHash32;
  // Cases sit next to the limits: 2000000 against 2000001 rounds, a 15-byte hash against the
  // minimum of 16, a 33-byte seal against 32. The "$extra" text has five fields like a sealed hash
  // but fails on its tag, and "$$" yields an empty salt.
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
  // The id keeps the case it was stored with; parsing does not fold it to lowercase.
  EXPECT_EQ(*sealed->key_id, "0a1B2c3D");
  EXPECT_EQ(sealed->hash.rounds, 100000u);
  EXPECT_EQ(sealed->hash.salt, "saltsalt");
}

TEST(PinHashes, RoundsFieldTable) {
  struct Case {
    std::string rounds;
    bool valid;
  };
  // "4294967296" is one more than 32 bits can hold and must be refused, not wrapped to a small
  // number. "+" is left with no digits once its sign is dropped.
  const Case cases[] = {
      {"+120000", true}, {"120000", true},  {"2000000", true},    {"0", false},
      {"2000001", false}, {"-1", false},    {"+", false},         {"-", false},
      {"1e5", false},     {"4294967296", false}, {"", false},      {"++1", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_valid_hash("pbkdf2_sha256$" + c.rounds + "$" + kSalt + "$" + kHash32), c.valid) << c.rounds;
  EXPECT_EQ(PinHash::parse("pbkdf2_sha256$+120000$" + kSalt + "$" + kHash32)->rounds, 120000u);
}

TEST(PinHashes, SaltAndHashLengthsAndPadding) {
  auto plain = [](std::string_view salt, std::string_view hash) {
    return is_valid_hash("pbkdf2_sha256$1000$" + std::string(salt) + "$" + std::string(hash));
  };
  EXPECT_FALSE(plain("", kHash32));
  EXPECT_FALSE(plain(base64::encode(std::string(65, 's')), kHash32));
  EXPECT_TRUE(plain(base64::encode(std::string(64, 's')), kHash32));
  EXPECT_FALSE(plain(kSalt, base64::encode(std::string(65, 'h'))));
  EXPECT_TRUE(plain(kSalt, base64::encode(std::string(64, 'h'))));
  EXPECT_TRUE(plain(kSalt, base64::encode(std::string(16, 'h'))));
  // Unpadded Base64 of a 32-byte hash ("...=" without its "=").
  std::string unpadded = kHash32;
  // 32 bytes are ten groups of three and two bytes over, so the last Base64 group ends in one '='.
  // The assertion makes sure the character removed next is padding.
  ASSERT_EQ(unpadded.back(), '=');
  unpadded.pop_back();
  EXPECT_FALSE(plain(kSalt, unpadded));
  // The tag is matched with case, unlike the hex digits of a key id.
  EXPECT_FALSE(is_valid_hash("PBKDF2_SHA256$1000$" + kSalt + "$" + kHash32));
  EXPECT_FALSE(is_valid_hash("tavelo_pin1$0a1b2c3d5$1000$" + kSalt + "$" + kHash32));
  // A 31-byte output would pass as a plain hash; the sealed form refuses it.
  EXPECT_FALSE(is_valid_hash("tavelo_pin1$0a1b2c3d$1000$" + kSalt + "$" + base64::encode(std::string(31, 'h'))));
}

TEST(PinLabels, HaveTheirFixedWidths) {
  EXPECT_EQ(kSealLabel.size(), 19u);
  // The first zero byte is at the last index, so it is the sole one and is counted in the label.
  // Losing it would change every seal's MAC input.
  EXPECT_EQ(kSealLabel.find('\0'), 18u);
  EXPECT_EQ(kSourceLabel.size(), 21u);
  EXPECT_EQ(kSourceLabel.find('\0'), 20u);
  EXPECT_EQ(kKeyIdLabel.size(), 17u);
  EXPECT_EQ(kKeyIdLabel.find('\0'), std::string_view::npos);
}

class PinSealing : public ::testing::Test {
 protected:
  PinKey key_ = PinKey::from_bytes(std::string(32, 'k'));
  PinKey other_ = PinKey::from_bytes(std::string(32, 'o'));
  std::string server_ = tavelo_testing::server_pin_hash("482913");
};

TEST_F(PinSealing, KeyIdsAndSourceTagsAreStableLowercaseHex) {
  EXPECT_EQ(key_.id.size(), 8u);
  // from_bytes cuts the MAC to four bytes and then converts; converting first and keeping eight
  // digits must give the same id.
  EXPECT_EQ(key_.id, hex(mac(key_.key, {kKeyIdLabel})).substr(0, 8));
  EXPECT_NE(key_.id, other_.id);
  const std::string tag = key_.source_tag(server_);
  EXPECT_EQ(tag.size(), 64u);
  EXPECT_EQ(tag.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(key_.source_tag("  " + server_ + "\n"), tag);
  EXPECT_NE(other_.source_tag(server_), tag);
  // The explicit length is needed because the string begins with a zero byte. 0xff covers bytes
  // above 0x7f.
  EXPECT_EQ(hex(std::string("\x00\xff\x10", 3)), "00ff10");
}

TEST_F(PinSealing, ASealedServerHashChecksWithItsKeyOnly) {
  auto sealed = seal_server(server_, key_);
  ASSERT_TRUE(sealed);
  EXPECT_TRUE(sealed->starts_with("tavelo_pin1$" + key_.id + "$1000$"));
  auto stored = StoredPin::parse(*sealed);
  ASSERT_TRUE(stored && stored->sealed());
  // An unchanged salt is what lets a later check derive the same bytes as the server did.
  EXPECT_EQ(stored->hash.salt, PinHash::parse(server_)->salt);
  EXPECT_EQ(stored->check("482913", &key_), PinCheck::Match);
  EXPECT_EQ(stored->check("482914", &key_), PinCheck::Mismatch);
  EXPECT_EQ(stored->check("482913", nullptr), PinCheck::NeedsKey);
  // The PIN is right here, yet another key's id must give NeedsKey, so that a caller does not take
  // it for a wrong PIN.
  EXPECT_EQ(stored->check("482913", &other_), PinCheck::NeedsKey);
  // A sealed or malformed text is never sealed again.
  EXPECT_FALSE(seal_server(*sealed, key_));
  EXPECT_FALSE(seal_server("1234", key_));
  // An upper-case stored key id never matches the key's lowercase id.
  std::string upper = *sealed;
  // "tavelo_pin1$" takes 12 characters, so positions 12 to 19 are the key id.
  for (std::size_t i = 12; i < 20; ++i) upper[i] = static_cast<char>(std::toupper(upper[i]));
  // An id made of decimal digits alone would be unchanged by upper-casing, and the next check
  // would then prove nothing.
  ASSERT_NE(upper, *sealed) << "the test key's id has letters";
  EXPECT_EQ(StoredPin::parse(upper)->check("482913", &key_), PinCheck::NeedsKey);
}

TEST_F(PinSealing, PlainHashesFollowTheirOutputLength) {
  const std::string long_hash = tavelo_testing::server_pin_hash("5555", 1000, "saltsaltsaltsalt", 64);
  auto stored = StoredPin::parse(long_hash);
  ASSERT_TRUE(stored && !stored->sealed());
  EXPECT_EQ(stored->check("5555", nullptr), PinCheck::Match);
  // A key passed with a plain hash is ignored, so the result is Mismatch and not NeedsKey.
  EXPECT_EQ(stored->check("5556", &key_), PinCheck::Mismatch);
  // The text is a valid plain hash, but its 64-byte output is not the 32 bytes a seal is made
  // from.
  EXPECT_FALSE(seal_server(long_hash, key_));
  // The PIN is used exactly as given.
  EXPECT_EQ(StoredPin::parse(server_)->check(" 482913", nullptr), PinCheck::Mismatch);
}

TEST_F(PinSealing, NewSealsAndRehashRule) {
  const std::string made = seal_new("2468", key_, 2000);
  auto stored = StoredPin::parse(made);
  ASSERT_TRUE(stored && stored->sealed());
  EXPECT_EQ(stored->hash.rounds, 2000u);
  EXPECT_EQ(stored->hash.salt.size(), 16u);
  EXPECT_EQ(stored->check("2468", &key_), PinCheck::Match);
  EXPECT_NE(seal_new("2468", key_, 2000), made);  // a fresh salt each time
  EXPECT_FALSE(stored->wants_rehash(key_.id, 2000));
  EXPECT_FALSE(stored->wants_rehash(key_.id, 1999));
  EXPECT_TRUE(stored->wants_rehash(key_.id, 2001));
  // A different id is enough by itself: the stored 2,000 rounds already exceed this target of
  // 1,000.
  EXPECT_TRUE(stored->wants_rehash(other_.id, 1000));
  // A plain hash is always due for rehashing, even though its 1,000 rounds are far above a target
  // of 1.
  EXPECT_TRUE(StoredPin::parse(server_)->wants_rehash(key_.id, 1));
}

TEST(PinSecrets, SameSecretComparesLengthsThenEveryByte) {
  EXPECT_TRUE(same_secret("abc", "abc"));
  EXPECT_FALSE(same_secret("abc", "abd"));
  EXPECT_FALSE(same_secret("abc", "abcd"));
  EXPECT_TRUE(same_secret("", ""));
}

TEST(PinRoundsCalibration, StaysWithinItsBoundsInSteps) {
  // One microsecond would give 1,200,000,000 rounds, cut to the cap. Zero is treated as one.
  EXPECT_EQ(PinRounds::for_sample(1), 1'000'000u);
  EXPECT_EQ(PinRounds::for_sample(0), 1'000'000u);
  // A full second gives 1,200, which rounds down to 0 before the floor lifts it to 120,000.
  EXPECT_EQ(PinRounds::for_sample(1'000'000), 120'000u);
  EXPECT_EQ(PinRounds::for_sample(10'000), 120'000u);  // exactly 120,000: the floor
  EXPECT_EQ(PinRounds::for_sample(9'000), 130'000u);   // 133,333 down to a multiple of 10,000
  // The measured count depends on the machine, so the test asserts its bounds, its step and that a
  // second call repeats it, not a particular value.
  const std::uint32_t r = PinRounds::rounds();
  EXPECT_EQ(PinRounds::rounds(), r);
  EXPECT_GE(r, 120'000u);
  EXPECT_LE(r, 1'000'000u);
  EXPECT_EQ(r % 10'000, 0u);
  EXPECT_EQ(PinHashing::calibrated().target_rounds(), r);
  EXPECT_EQ(PinHashing::fixed(0).target_rounds(), 1u);
  EXPECT_EQ(PinHashing::fixed(3'000'000).target_rounds(), 2'000'000u);
  EXPECT_FALSE(PinHashing::plain().sealing());
}

}  // namespace
}  // namespace pos_core::staff::pin
