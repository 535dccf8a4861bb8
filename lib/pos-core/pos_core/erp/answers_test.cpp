/*
 * Checks how server answers decode into records from JSON objects and arrays. The key pair records
 * refuse texts of the wrong type, while the e-invoice status records convert or drop odd values.
 * Each case goes through parse and then decode, and failures are compared by their exact message.
 */
#include "pos_core/erp/answers.hpp"

#include <gtest/gtest.h>

#include "pos_core/erp/decode.hpp"

namespace pos_core::erp {
namespace {

// Bad test input is reported here and then becomes a null value, so the caller carries on to its
// own checks.
json::Value parse(std::string_view text) {
  auto v = json::parse(text, json::ParseMode::Raw);
  EXPECT_TRUE(v) << text;
  return v ? *v : json::Value();
}

TEST(ErpAnswersTest, RekeyResultIsStrict) {
  // The null pin_seal_key and the absent key_kind both end up as nullopt.
  auto ok = decode<RekeyResult>(parse(R"({"user":"u","api_key":"k","api_secret":"s","pin_seal_key":null})"));
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(*ok, (RekeyResult{"u", "k", "s", std::nullopt, std::nullopt}));
  auto numeric = decode<RekeyResult>(parse(R"({"user":"u","api_key":12,"api_secret":"s"})"));
  ASSERT_FALSE(numeric);
  EXPECT_EQ(numeric.error().message, "invalid type: integer `12`, expected a string");
  // Positions follow record_fields: the null fills key_kind, so "seal" lands in pin_seal_key.
  auto array = decode<RekeyResult>(parse(R"(["u","k","s",null,"seal"])"));
  ASSERT_TRUE(array) << array.error();
  EXPECT_EQ(array->pin_seal_key, "seal");
}

TEST(ErpAnswersTest, KeyPairArraysMayStopAfterTheSecret) {
  struct Case {
    const char* text;
    const char* error;  // empty: decodes
  };
  // api_secret is the fourth of six fields and the last required one, so four or five elements
  // decode and three do not.
  const Case login_cases[] = {
      {R"(["u",null,"k","s"])", ""},
      {R"(["u","Full","k","s","device"])", ""},
      {R"(["u",null,"k"])", "invalid length 3, expected struct LoginResult with 6 elements"},
  };
  for (const Case& c : login_cases) {
    auto r = decode<LoginResult>(parse(c.text));
    if (*c.error) {
      ASSERT_FALSE(r) << c.text;
      EXPECT_EQ(r.error().message, c.error) << c.text;
    } else {
      ASSERT_TRUE(r) << c.text << ": " << r.error();
      EXPECT_EQ(r->api_secret, "s");
      EXPECT_EQ(r->pin_seal_key, std::nullopt);
    }
  }
  auto rekey = decode<RekeyResult>(parse(R"(["u","k","s"])"));
  ASSERT_TRUE(rekey) << rekey.error();
  EXPECT_EQ(*rekey, (RekeyResult{"u", "k", "s", std::nullopt, std::nullopt}));
}

TEST(ErpAnswersTest, FawtaraStatusList) {
  auto empty = decode<std::vector<FawtaraStatusRecord>>(parse("[]"));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());

  // The lenient readers turn the number 3 into "3" and a blank document_id into nullopt.
  auto list = decode<std::vector<FawtaraStatusRecord>>(
      parse(R"([{"local_id":"L1","name":"SINV-1","fawtara_status":3,"document_id":" "},{"local_id":"L2"}])"));
  ASSERT_TRUE(list) << list.error();
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0], (FawtaraStatusRecord{"L1", "SINV-1", "3", std::nullopt}));
  EXPECT_EQ((*list)[1], (FawtaraStatusRecord{"L2", std::nullopt, std::nullopt, std::nullopt}));

  // One bad element fails the whole list, even after a good one.
  auto missing = decode<std::vector<FawtaraStatusRecord>>(parse(R"([{"local_id":"L1"},{"name":"x"}])"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(), "unexpected server response: missing field `local_id`");

  // A null answer is an error, not an empty list.
  auto null_list = decode<std::vector<FawtaraStatusRecord>>(json::Value());
  ASSERT_FALSE(null_list);
  EXPECT_EQ(null_list.error().message, "invalid type: null, expected a sequence");
}

}  // namespace
}  // namespace pos_core::erp
