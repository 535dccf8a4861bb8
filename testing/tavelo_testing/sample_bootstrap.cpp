/*
 * Assembles a bootstrap as JSON text, with fixed parts joined to lists whose lengths the caller
 * sets, and stores a small one as the cached profile. To store it, the text is parsed, the
 * precision is set, the caller's edit is applied, and the result is turned back into text for the
 * profile reader before both forms are saved. Any failure on that path aborts, so a return means
 * the profile was saved.
 */
#include "tavelo_testing/sample_bootstrap.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>

#include "pos_core/json/value.hpp"
#include "pos_core/repo/profile.hpp"

namespace tavelo_testing {

// Each list writes its comma before every element but the first, so a count of 0 gives a valid
// empty array. Flags and numbers appear in mixed forms, such as 1 and "1" or 5 and "5", so
// whatever reads this text has to accept both.
std::string sample_bootstrap(const BootstrapSize& size) {
  std::string s = R"({"device":{"device_id":"DEV-0001","device_short":"T01","pos_profile":"Riyadh Main"},)";
  s += R"("profile":{"name":"Riyadh Main","company":"Acme Foods","warehouse":"Riyadh Stores - AF",)"
       R"("selling_price_list":"Standard Selling","currency":"SAR","currency_precision":2,)"
       R"("smallest_currency_fraction_value":"0.05","customer":"Walk-in Customer","update_stock":1,)"
       R"("ignore_pricing_rule":0,"allow_rate_change":1,"allow_discount_change":"1",)"
       R"("disable_rounded_total":0,"taxes_and_charges":"VAT 15% - AF",)"
       R"("item_groups":["Mains","Drinks","Desserts"],"customer_groups":["Individual"],)"
       R"("write_off_limit":"1.00","print_format":"POS Receipt","allow_negative_stock":0,)"
       R"("loyalty_enabled":1,"allow_return_without_invoice":0,"tax_templates":[)";
  // The first template is the 15% one and the only default, matching the profile's
  // taxes_and_charges. Later ones take their rate from the index: t = 1 gives 5% and t = 2 gives
  // 10%.
  for (int t = 0; t < size.tax_templates; ++t) {
    if (t) s += ',';
    s += fmt::format(
        R"({{"name":"VAT {0}% - AF","title":"VAT {0}%","is_default":{1},"taxes":[)"
        R"({{"charge_type":"On Net Total","account_head":"VAT - AF","description":"VAT","rate":"{0}",)"
        R"("included_in_print_rate":1}}]}})",
        t == 0 ? 15 : t * 5, t == 0 ? 1 : 0);
  }
  s += R"(],"scale_barcode_rules":[{"prefix":"21","plu_length":"5","value_type":"weight","value_decimals":3},)"
       R"({"prefix":"22","plu_length":5,"value_type":"price","value_decimals":2}]},)";
  s += R"("company":{"name":"Acme Foods","company_name":"Acme Foods LLC","company_name_ar":"أكمي للأغذية",)"
       R"("tax_id":"300000000000003","cr_number":"1010101010","address_lines":["King Fahd Road","Riyadh 12211"],)"
       R"("phone":"+966110000000","email":"info@acme.example","phone_country_code":"+966","country":"Saudi Arabia",)"
       R"("tax_name":"VAT","tax_name_ar":"ضريبة القيمة المضافة","invoice_title":"Simplified Tax Invoice",)"
       R"("invoice_title_ar":"فاتورة ضريبية مبسطة","receipt_qr":"zatca_tlv"},"payment_methods":[)";
  // Every third method from Mode 0 on is Cash and the rest are Bank. Mode 0 is the default,
  // written as true, while the others carry the number 0.
  for (int i = 0; i < size.payment_methods; ++i) {
    if (i) s += ',';
    s += fmt::format(R"({{"mode_of_payment":"Mode {0}","type":"{1}","default":{2}}})", i,
                     i % 3 == 0 ? "Cash" : "Bank", i == 0 ? "true" : "0");
  }
  s += R"(],"taxes":[)";
  // The idx runs down while i runs up, so a reader that needs idx order must sort. With 200 rows,
  // i = 123 gives idx 77, account "Tax 77 - AF", rate "3.23" (123 % 20, then 123 % 100 as two
  // digits) and, being odd, a tax included in the price.
  for (int i = 0; i < size.taxes; ++i) {
    if (i) s += ',';
    s += fmt::format(
        R"({{"idx":{0},"charge_type":"On Net Total","account_head":"Tax {0} - AF","description":"Tax row {0}",)"
        R"("rate":"{1}.{2:02}","included_in_print_rate":{3},"cost_center":"Main - AF","doctype":"Sales Taxes and Charges"}})",
        size.taxes - i, i % 20, i % 100, i % 2);
  }
  s += R"(],"item_tax_templates":[)";
  for (int t = 0; t < size.item_templates; ++t) {
    if (t) s += ',';
    s += fmt::format(R"({{"name":"Item Tax {0}","taxes":[)", t);
    for (int r = 0; r < size.item_template_rows; ++r) {
      if (r) s += ',';
      // Rows point at "Tax 1 - AF" upward, the accounts of the tax rows with the lowest idx, so
      // they all match only while item_template_rows is no greater than taxes. The rate depends on
      // the template alone and cycles through 0, 2.5, 5 and 7.5.
      s += fmt::format(R"({{"tax_type":"Tax {0} - AF","tax_rate":{1}}})", r + 1, t % 4 * 2.5);
    }
    s += "]}";
  }
  s += R"(],"server_time":"2026-12-21 11:00:00.000000",)"
       R"("currency":{"code":"SAR","symbol":"SR","symbol_on_right":1,"fraction":"Halala","fraction_units":100,)"
       R"("number_format":"#,###.##","precision":2,"smallest_currency_fraction_value":0.05},)"
       R"("phone_country_codes":[)";
  for (int i = 0; i < size.phone_codes; ++i) {
    if (i) s += ',';
    s += fmt::format(R"({{"iso":"C{0}","name":"Country {0}","code":"+{1}"}})", i, 900 + i);
  }
  // The terminal is tied to "Mode 1", which exists only when at least two payment methods were
  // asked for; small_outlet asks for exactly two.
  s += R"(],"cash_denominations":[{"value":500,"label":"500","kind":"note"},{"value":100,"kind":"note"},)"
       R"({"value":50,"kind":"note"},{"value":10,"kind":"note"},{"value":5,"kind":"note"},{"value":1,"kind":"coin"},)"
       R"({"value":"0.5","kind":"coin"}],"site_timezone":"Asia/Riyadh",)"
       R"("settings":{"qty_precision":3,"rate_precision":2},)"
       R"("payment_terminals":[{"name":"Terminal 1","provider":"geidea","mode_of_payment":"Mode 1","label":"Counter",)"
       R"("needs_internet":1,"config":{"host":"127.0.0.1","port":6000}}],)"
       R"("date_format":"dd-mm-yyyy",)"
       R"("approvals":{"approver_roles":["POS Manager"],"max_discount_percent":"20","required":["line_void","no_sale"],)"
       R"("labels":[{"action":"line_void","label":"Void line","label_ar":"إلغاء"}]},)"
       R"("features":{"kitchen":true,"credit_sales":1},"credit":{"enabled":true}})";
  return s;
}

BootstrapSize small_outlet() {
  BootstrapSize small;
  small.taxes = 2;
  small.tax_templates = 1;
  small.payment_methods = 2;
  small.item_templates = 1;
  small.item_template_rows = 1;
  small.phone_codes = 1;
  return small;
}

std::string small_bootstrap() { return sample_bootstrap(small_outlet()); }

void cache_profile(pos_core::db::Connection& conn, pos_core::clock::Instant now, std::int64_t precision) {
  cache_profile(conn, now, precision, [](pos_core::json::Value&) {});
}

void cache_profile(pos_core::db::Connection& conn, pos_core::clock::Instant now, std::int64_t precision,
                   const std::function<void(pos_core::json::Value&)>& edit) {
  auto raw = pos_core::json::parse(small_bootstrap());
  if (!raw) std::abort();
  // The precision stands in two places, the profile and the currency object, and both are changed
  // to keep them equal. This happens before the edit, so an edit can still override either.
  raw->find("profile")->set("currency_precision", pos_core::json::Value(static_cast<long long>(precision)));
  if (pos_core::json::Value* currency = raw->find("currency"))
    currency->set("precision", pos_core::json::Value(static_cast<long long>(precision)));
  edit(*raw);
  // Going back through text makes the edited tree pass the same reader as a received bootstrap
  // text, so an edit that the reader rejects stops here and is not stored.
  auto profile = pos_core::repo::profile::from_text(pos_core::json::to_string(*raw));
  if (!profile) {
    std::fprintf(stderr, "cache_profile: %s\n", profile.error().c_str());
    std::abort();
  }
  auto saved = pos_core::repo::profile::save(conn, profile->bootstrap, *raw, now);
  if (!saved) {
    std::fprintf(stderr, "cache_profile: %s\n", saved.error().message.c_str());
    std::abort();
  }
}

}  // namespace tavelo_testing
