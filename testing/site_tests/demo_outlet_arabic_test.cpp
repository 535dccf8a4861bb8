// The sample outlet in Arabic: every name of the outlet's own that the till's
// screens and papers show in Arabic has its Arabic, so a screen in Arabic
// never falls back to an English name of the site's: the payment modes, the
// tax row, the void reasons (one Arabic name for each, in order), the
// kitchen stations (with and without their printers), the outlet's kitchen
// printers, floors, sections, the menu, its groups and modifiers, the
// service providers, the expense categories and the company's wording.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "pos_core/base/text.hpp"
#include "pos_core/json/value.hpp"
#include "tavelo_testing/demo_outlet.hpp"

namespace tavelo_testing {
namespace {

using pos_core::json::Value;

bool arabic_text(const Value* v) {
  if (!v || !v->is_string() || pos_core::text::is_blank(v->as_string())) return false;
  // At least one letter of the Arabic block (U+0600-U+06FF: lead bytes D8-DB).
  for (unsigned char c : v->as_string())
    if (c >= 0xD8 && c <= 0xDB) return true;
  return false;
}

std::string text_of(const Value& record, std::string_view key) {
  const Value* v = record.find(key);
  return v && v->is_string() ? v->as_string() : std::string("?");
}

// Each record of `records` has a filled Arabic `ar` beside its `name`.
void expect_arabic(std::string_view what, const std::vector<Value>& records, std::string_view name, std::string_view ar) {
  ASSERT_FALSE(records.empty()) << what;
  for (const Value& r : records) EXPECT_TRUE(arabic_text(r.find(ar))) << what << " " << text_of(r, name) << " lacks " << ar;
}

std::vector<Value> array_of(const Value* v) {
  if (!v || !v->is_array()) return {};
  return v->as_array();
}

TEST(SampleOutletInArabic, EveryNameTheScreensShowHasItsArabic) {
  struct Entity {
    const char* entity;
    const char* name;
    const char* ar;
  };
  const Entity entities[] = {
      {"restaurant_floor", "floor_name", "floor_name_ar"},
      {"restaurant_section", "section_name", "section_name_ar"},
      {"kitchen_station", "station_name", "station_name_ar"},
      {"item", "item_name", "item_name_ar"},
      {"item_group", "name", "item_group_name_ar"},
      {"modifier_group", "group_name", "group_name_ar"},
      {"service_provider", "provider_name", "provider_name_ar"},
      {"expense_category", "name", "name_ar"},
  };
  for (const bool station_printers : {false, true}) {
    SCOPED_TRACE(station_printers ? "stations with their printers" : "stations without printers");
    auto records = demo_records(station_printers);
    for (const Entity& e : entities) expect_arabic(e.entity, records[e.entity], e.name, e.ar);
    for (const Value& group : records["modifier_group"])
      expect_arabic("modifier option", array_of(group.find("options")), "name", "name_ar");
  }
  expect_arabic("kitchen printer", demo_kitchen_printers(), "printer_name", "printer_name_ar");

  const Value bootstrap = demo_bootstrap("DEV-1", kDemoProfile);
  expect_arabic("payment mode", array_of(bootstrap.find("payment_methods")), "mode_of_payment", "mode_of_payment_ar");
  expect_arabic("tax row", array_of(bootstrap.find("taxes")), "description", "description_ar");
  for (const Value& t : array_of(bootstrap.find("profile")->find("tax_templates")))
    expect_arabic("tax template row", array_of(t.find("taxes")), "description", "description_ar");
  const Value* company = bootstrap.find("company");
  ASSERT_TRUE(company);
  for (const char* key : {"company_name_ar", "tax_name_ar", "invoice_title_ar"})
    EXPECT_TRUE(arabic_text(company->find(key))) << key;
  EXPECT_TRUE(arabic_text(bootstrap.find("currency")->find("symbol_ar")));

  for (const DemoOptions options : {DemoOptions{}, DemoOptions{.day_open_required = true, .kitchen_printers = true, .guest_qr = true}}) {
    const Value settings = demo_restaurant_settings(options);
    EXPECT_TRUE(arabic_text(settings.find("outlet_name_ar")));
    const auto reasons = array_of(settings.find("void_reasons"));
    const auto names = array_of(settings.find("void_reasons_ar"));
    ASSERT_FALSE(reasons.empty());
    ASSERT_EQ(names.size(), reasons.size()) << "one Arabic name for each void reason, in order";
    for (std::size_t i = 0; i < reasons.size(); ++i) EXPECT_TRUE(arabic_text(&names[i])) << reasons[i].as_string();
  }
}

}  // namespace
}  // namespace tavelo_testing
