/*
 * Checks how BootstrapCompany is read from JSON: defaults, lenient fields and the exact failure
 * messages. Values that parse go through deserialize, while the failure table uses
 * deserialize_text so that it can also hold broken JSON. The tests share no state.
 */
#include "pos_core/erp/wire/company.hpp"
#include "tavelo_testing/parsed_json.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pos_core::erp::wire {
namespace {

using tavelo_testing::parsed;

TEST(WireCompany, OnlyNameGivesDefaults) {
  auto c = BootstrapCompany::deserialize(parsed(R"({"name":"Acme","unknown":{"deep":[1]}})"));
  ASSERT_TRUE(c) << c.error();
  BootstrapCompany expected;
  expected.name = "Acme";
  EXPECT_EQ(*c, expected);

  // The key is present, so the required check passes, and null turns into empty text.
  auto null_name = BootstrapCompany::deserialize(parsed(R"({"name":null})"));
  ASSERT_TRUE(null_name);
  EXPECT_EQ(null_name->name, "");

  // An array fills the fields in the order of record_fields, so its one value lands in name.
  auto one = BootstrapCompany::deserialize(parsed(R"(["Acme"])"));
  ASSERT_TRUE(one);
  EXPECT_EQ(*one, expected);
}

TEST(WireCompany, FieldsReadLeniently) {
  auto c = BootstrapCompany::deserialize(parsed(R"({"name":"Acme","company_name":"Acme Trading",
      "company_name_ar":"أكمي","tax_id":"   ","phone":966500000000,"address_lines":null,
      "receipt_qr":true,"email":[],"tax_code_label":" S "})"));
  ASSERT_TRUE(c) << c.error();
  EXPECT_EQ(c->company_name, "Acme Trading");
  EXPECT_EQ(c->company_name_ar, "أكمي");
  EXPECT_FALSE(c->tax_id);
  // A JSON number becomes its digits as text.
  EXPECT_EQ(c->phone, "966500000000");
  EXPECT_TRUE(c->address_lines.empty());
  EXPECT_EQ(c->receipt_qr, "true");
  EXPECT_FALSE(c->email);
  // Text that isn't blank keeps its outer spaces.
  EXPECT_EQ(c->tax_code_label, " S ");

  auto lines = BootstrapCompany::deserialize(parsed(R"({"name":"A","address_lines":["1 Main St"," Riyadh "]})"));
  ASSERT_TRUE(lines);
  EXPECT_EQ(lines->address_lines, (std::vector<std::string>{"1 Main St", " Riyadh "}));
}

TEST(WireCompany, Failures) {
  struct Case {
    std::string text;
    std::string message;
  };
  // The 24 is the number of entries in record_fields, so adding a field changes that message. A
  // repeated key fails even when both values are equal.
  const Case cases[] = {
      {R"({"company_name":"A"})", "missing field `name`"},
      {R"({"name":"A","address_lines":"1 Main St"})",
       R"(invalid type: string "1 Main St", expected a sequence)"},
      {R"({"name":"A","address_lines":["x",1]})", "invalid type: integer `1`, expected a string"},
      {R"({"name":"A","tax_id":"1","tax_id":"1"})", "duplicate field `tax_id`"},
      {"[]", "invalid length 0, expected struct BootstrapCompany with 24 elements"},
      {"null", "invalid type: null, expected struct BootstrapCompany"},
      {"true", "invalid type: boolean `true`, expected struct BootstrapCompany"},
      {R"({"name":"A",)", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = BootstrapCompany::deserialize_text(c.text);
    ASSERT_FALSE(r);
    // An empty message means that the failure alone is checked, not its wording.
    if (!c.message.empty()) {
      EXPECT_EQ(r.error(), c.message);
    }
  }
}

}  // namespace
}  // namespace pos_core::erp::wire
