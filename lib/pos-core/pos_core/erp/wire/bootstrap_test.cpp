/*
 * Pins how strict the bootstrap reader is: which members fail the whole answer, which ones are
 * merely dropped, and the exact wording of each failure. Most cases start from one small valid
 * answer and replace or remove a single member, so a changed outcome can be traced to that member.
 * The last tests feed JSON text instead of a parsed value and check that both routes give equal
 * records, and that repeated keys are noticed.
 */
#include "pos_core/erp/wire/bootstrap.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pos_core/erp/decode.hpp"
#include "tavelo_testing/parsed_json.hpp"

namespace pos_core::erp::wire {
namespace {

using tavelo_testing::parsed;

// The smallest bootstrap that reads.
json::Value minimal() {
  return parsed(R"({"device":{"device_id":"D1","device_short":"T1","pos_profile":"Main"},
                    "profile":{"name":"Main","company":"Acme","currency":"SAR"},
                    "company":{"name":"Acme"}})");
}

// Replaces the member if the key is already there and adds it otherwise. `base` is taken by value,
// so the edit stays in the copy and calls can be nested to change several members. `member_json`
// must itself be a complete JSON text, so a string needs its own quotes.
json::Value with(json::Value base, std::string_view key, const std::string& member_json) {
  base.set(key, parsed(member_json));
  return base;
}

// Removes the member altogether, which is a different case from setting it to null: an absent
// "company" gives "missing field", a null one gives "invalid type: null".
json::Value without(json::Value base, std::string_view key) {
  auto& members = base.as_object();
  std::erase_if(members, [&](const json::Member& m) { return m.key == key; });
  return base;
}

// Lists left out become empty and optional members stay unset, so code that uses a bootstrap sees
// no difference between an absent list and an empty one.
TEST(WireBootstrap, MinimalAnswerReadsWithDefaults) {
  auto b = read_bootstrap(minimal());
  ASSERT_TRUE(b) << b.error();
  EXPECT_EQ(b->device.device_id, "D1");
  EXPECT_EQ(b->device.device_short, "T1");
  EXPECT_EQ(b->profile.name, "Main");
  EXPECT_EQ(b->company.name, "Acme");
  EXPECT_TRUE(b->payment_methods.empty());
  EXPECT_TRUE(b->taxes.empty());
  EXPECT_TRUE(b->item_tax_templates.empty());
  EXPECT_FALSE(b->server_time);
  EXPECT_FALSE(b->currency);
  EXPECT_FALSE(b->settings);
  EXPECT_FALSE(b->approvals);
  EXPECT_TRUE(b->cash_denominations.empty());
}

TEST(WireBootstrap, WholeRecordMembersFailTheAnswer) {
  struct Case {
    json::Value answer;
    std::string message;
  };
  // With "profile" and "company" both gone the message names `profile`, because the first missing
  // field in declared order is reported. One bad row is enough to fail a strict list, as the
  // second payment method shows. A row may also be an array of values in field order: `[1,"On Net
  // Total"]` fills two of the seven tax fields and stops before a required one, hence "invalid
  // length 2". These messages are compared whole, so changing the number of fields in a record
  // changes the expected text too.
  const Case cases[] = {
      {parsed("{}"), "missing field `device`"},
      {without(minimal(), "company"), "missing field `company`"},
      {without(without(minimal(), "profile"), "company"), "missing field `profile`"},
      {with(minimal(), "device", "null"), "invalid type: null, expected struct BootstrapDevice"},
      {with(minimal(), "company", "null"), "invalid type: null, expected struct BootstrapCompany"},
      {with(minimal(), "profile", "{}"), "missing field `name`"},
      {with(minimal(), "payment_methods", "{}"), "invalid type: map, expected a sequence"},
      {with(minimal(), "payment_methods", R"([{"mode_of_payment":"Cash"},{"type":"Card"}])"),
       "missing field `mode_of_payment`"},
      {with(minimal(), "taxes", R"([[1,"On Net Total"]])"),
       "invalid length 2, expected struct BootstrapTax with 7 elements"},
      {with(minimal(), "item_tax_templates", R"([{"taxes":[]}])"), "missing field `name`"},
      {parsed("[]"), "invalid length 0, expected struct Bootstrap with 15 elements"},
      {parsed(R"("x")"), R"(invalid type: string "x", expected struct Bootstrap)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(json::to_string(c.answer));
    auto r = read_bootstrap(c.answer);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.message);
  }
}

TEST(WireBootstrap, DecodeGivesTheServerResponseMessage) {
  auto missing = decode<Bootstrap>(parsed(R"({"company":{"name":"C"},"features":{}})"));
  ASSERT_FALSE(missing);
  // `message` keeps the reader's bare text, and only `display()` puts "unexpected server response:
  // " in front of it.
  EXPECT_EQ(missing.error().kind, ErpError::BadResponse);
  EXPECT_EQ(missing.error().message, "missing field `device`");
  EXPECT_EQ(missing.error().display(), "unexpected server response: missing field `device`");

  auto short_tax = decode<Bootstrap>(with(minimal(), "taxes", R"([[3,"On Net Total"]])"));
  ASSERT_FALSE(short_tax);
  EXPECT_EQ(short_tax.error().display(),
            "unexpected server response: invalid length 2, expected struct BootstrapTax with 7 elements");

  auto ok = decode<Bootstrap>(minimal());
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, *read_bootstrap(minimal()));
}

TEST(WireBootstrap, LenientMembersNeverFailTheAnswer) {
  struct Case {
    std::string key;
    std::string member;
  };
  // Leniency works at two levels. In "settings" an unreadable "qty_precision" becomes none while
  // "rate_precision" keeps its 2, but in "approvals" the unreadable discount "lots" drops the
  // whole record. The array `[1,2]` is not taken as settings in field order, although the required
  // "device" member does accept an array.
  const Case cases[] = {
      {"settings", "null"},
      {"settings", "5"},
      {"settings", "[1,2]"},
      {"settings", R"({"qty_precision":"x","rate_precision":2})"},
      {"approvals", R"("yes")"},
      {"approvals", R"({"max_discount_percent":"lots"})"},
      {"currency", R"({"smallest_currency_fraction_value":"coin"})"},
      {"currency", "[]"},
      {"phone_country_codes", R"("x")"},
      {"cash_denominations", "{}"},
      {"payment_terminals", "{}"},
      {"features", R"({"anything":[1,2,3]})"},
      {"server_time", "[]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key + ": " + c.member);
    auto b = read_bootstrap(with(minimal(), c.key, c.member));
    ASSERT_TRUE(b) << b.error();
    // Only the settings case written as an object yields a record; the other settings values, and
    // the cases for other keys, leave it unset.
    if (c.key == "settings" && c.member.front() == '{') {
      ASSERT_TRUE(b->settings);
      EXPECT_FALSE(b->settings->qty_precision);
      EXPECT_EQ(b->settings->rate_precision, 2);
    } else {
      EXPECT_FALSE(b->settings);
    }
    // Checked for each case, since the base answer has none of these members: a bad value must
    // neither appear in its own member nor spill into another.
    EXPECT_FALSE(b->approvals);
    EXPECT_FALSE(b->currency);
    EXPECT_FALSE(b->server_time);
    EXPECT_TRUE(b->phone_country_codes.empty());
    EXPECT_TRUE(b->cash_denominations.empty());
    EXPECT_TRUE(b->payment_terminals.empty());
  }
  // An unnamed member leaves no trace in the record, so the two results compare equal.
  EXPECT_EQ(*read_bootstrap(with(minimal(), "features", R"({"a":1})")), *read_bootstrap(minimal()));
}

TEST(WireBootstrap, Approvals) {
  auto b = read_bootstrap(with(minimal(), "approvals", R"({
      "approver_roles": ["Manager", null, "Owner"],
      "max_discount_percent": "15.50",
      "required": ["line_void", 7, "not_an_action"],
      "labels": [{"label": "no action"}, {"action": "line_void"},
                 {"action": "no_sale", "label": "No sale", "label_ar": "x", "extra": 1}]})"));
  ASSERT_TRUE(b) << b.error();
  ASSERT_TRUE(b->approvals);
  const BootstrapApprovals& a = *b->approvals;
  // Entries that are not usable text are dropped one by one and the order of the rest is kept: the
  // null role and the number 7 vanish. "not_an_action" stays, because action keys are not checked
  // against a known set.
  EXPECT_EQ(a.approver_roles, (std::vector<std::string>{"Manager", "Owner"}));
  ASSERT_TRUE(a.max_discount_percent);
  EXPECT_EQ(a.max_discount_percent->to_string(), "15.50");
  EXPECT_EQ(a.required, (std::vector<std::string>{"line_void", "not_an_action"}));
  // Three labels go in and two come out. The first lacks the required "action" and is dropped; the
  // second has only that and gets empty texts.
  ASSERT_EQ(a.labels.size(), 2u);
  EXPECT_EQ(a.labels[0], (ApprovalLabel{"line_void", "", ""}));
  EXPECT_EQ(a.labels[1], (ApprovalLabel{"no_sale", "No sale", "x"}));

  // Read directly rather than through the lenient list, so the failure that the list would swallow
  // becomes visible.
  auto label = de::record<ApprovalLabel>(parsed(R"([])"));
  ASSERT_FALSE(label);
  EXPECT_EQ(label.error(), "invalid length 0, expected struct ApprovalLabel with 3 elements");
}

TEST(WireBootstrap, DeviceAndSettings) {
  // The "device" key is required but none of its members is, so an empty object gives a default
  // device.
  auto empty_device = read_bootstrap(with(minimal(), "device", "{}"));
  ASSERT_TRUE(empty_device);
  EXPECT_EQ(empty_device->device, BootstrapDevice{});

  // The array fills the device fields in declared order: "D9" is the id, the number 42 becomes the
  // text "42", and the absent third value leaves the profile empty. The precision "3" sent as text
  // is read as the number 3.
  auto b = read_bootstrap(with(with(minimal(), "device", R"(["D9", 42])"), "settings",
                               R"({"qty_precision":"3","rate_precision":null})"));
  ASSERT_TRUE(b) << b.error();
  EXPECT_EQ(b->device, (BootstrapDevice{"D9", "42", ""}));
  ASSERT_TRUE(b->settings);
  EXPECT_EQ(b->settings->qty_precision, 3);
  EXPECT_FALSE(b->settings->rate_precision);
}

TEST(WireBootstrap, CachedTextReadsTheSameRecord) {
  // Mixes numbers and numeric texts, and nested objects whose keys are out of order, so that any
  // difference between the two routes would show in the comparison.
  const std::string text = R"({"device":{"device_id":"D1"},
      "profile":{"name":"Main","company":"Acme","currency":"SAR","item_groups":[{"b":1,"a":2}]},
      "company":{"name":"Acme"},
      "payment_methods":[{"mode_of_payment":"Cash","default":1}],
      "taxes":[{"idx":1,"charge_type":"On Net Total","account_head":"VAT","rate":"15"}],
      "payment_terminals":[{"name":"T","config":{"z":1,"a":{"y":2,"b":3}}}],
      "currency":{"code":"SAR","smallest_currency_fraction_value":0.05},
      "cash_denominations":[{"value":"100","kind":"note"}],
      "features":{"x":true}})";
  auto from_text = read_bootstrap_text(text);
  ASSERT_TRUE(from_text) << from_text.error();
  auto from_value = read_bootstrap(parsed(text));
  ASSERT_TRUE(from_value) << from_value.error();
  EXPECT_EQ(*from_text, *from_value);
  // Keys come out sorted at both levels: "a" before "z" outside, "b" before "y" inside.
  EXPECT_EQ(json::to_string(from_text->payment_terminals[0].config), R"({"a":{"b":3,"y":2},"z":1})");
}

TEST(WireBootstrap, CachedTextFailures) {
  struct Case {
    std::string text;
    std::string message;  // empty: any syntax message
  };
  // In the first two cases the empty profile would fail as well, but the repeated key comes
  // earlier in the text and is the one reported. The last two are a text cut off after a comma and
  // an empty text.
  const Case cases[] = {
      {R"({"device":{},"device":{},"profile":{},"company":{}})", "duplicate field `device`"},
      {R"({"device":{"device_id":"a","device_id":"b"},"profile":{},"company":{}})",
       "duplicate field `device_id`"},
      {R"({"device":{},"profile":{"name":"P","company":"C","currency":"X"},"company":{"name":"C"},)", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = read_bootstrap_text(c.text);
    ASSERT_FALSE(r);
    if (!c.message.empty()) {
      EXPECT_EQ(r.error(), c.message);
    } else {
      // The parser's own wording is left open; a failure just has to say something.
      EXPECT_FALSE(r.error().empty());
    }
  }
  // A duplicate inside a lenient member only drops that member.
  auto lenient = read_bootstrap_text(
      R"({"device":{},"profile":{"name":"P","company":"C","currency":"X"},"company":{"name":"C"},
          "settings":{"qty_precision":1,"qty_precision":2}})");
  ASSERT_TRUE(lenient) << lenient.error();
  EXPECT_FALSE(lenient->settings);
}

}  // namespace
}  // namespace pos_core::erp::wire
