/*
 * Checks how a profile's JSON turns into the company header and the profile view. Each test edits
 * a copy of one base document through a callback, sends it through the real reader `from_text`,
 * and compares the resulting view with expected values. The cases lean on edges: blank against
 * absent text, fallback chains, rows that must be dropped, and limits tested on both sides. Where
 * the view repeats a lookup of the profile, the two are compared directly.
 */
#include <gtest/gtest.h>

#include <map>

#include <fmt/format.h>

#include <functional>

#include "pos_core/repo/credit_enabled.hpp"
#include "pos_core/repo/profile.hpp"

namespace pos_core::repo::profile {
namespace {

// The tax rows are listed with idx 2 before idx 1 on purpose, so a test can tell sorting by idx
// from the order in the document. The company has an empty `company_name` and no titles, which
// leaves the fallbacks in force unless a test sets them.
constexpr std::string_view kBase = R"({
  "device": {"device_id": "DEV-1", "device_short": "T01", "pos_profile": "Riyadh Main"},
  "profile": {"name": "Riyadh Main", "company": "Acme", "warehouse": "WH", "selling_price_list": "Std",
              "currency": "SAR", "currency_precision": 2, "smallest_currency_fraction_value": "0.05",
              "customer": "Walk-in", "allow_rate_change": 1, "allow_discount_change": 0,
              "allow_return_without_invoice": true, "disable_rounded_total": 0, "loyalty_enabled": 1,
              "taxes_and_charges": null, "tax_templates": []},
  "company": {"name": "Acme", "company_name": ""},
  "payment_methods": [{"mode_of_payment": "Cash", "type": "Cash", "default": 1},
                      {"mode_of_payment": "Card", "type": "Bank"}],
  "taxes": [{"idx": 2, "charge_type": "On Net Total", "account_head": "Extra - A", "description": "", "rate": 10},
            {"idx": 1, "charge_type": "On Net Total", "account_head": "VAT - A", "description": "VAT", "rate": 5}],
  "item_tax_templates": []
})";

// Uses EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value. On
// bad JSON the test is marked failed and goes on with an empty value.
json::Value parsed(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v) << text;
  return v ? std::move(*v) : json::Value();
}

// The edited tree is written back to text and read again, so edits pass through the same wire
// reader as a served profile, including its handling of blanks and numbers given as flags. Without
// an edit it yields the plain base profile. `p.error()` is evaluated only when the check fails.
Profile make(const std::function<void(json::Value&)>& edit = {}) {
  json::Value v = parsed(kBase);
  if (edit) edit(v);
  auto p = from_text(json::to_string(v));
  EXPECT_TRUE(p) << p.error();
  return p ? std::move(*p) : Profile{};
}

// Returns a reference into the document, so assigning to it replaces the member in place. The
// pointer from `find` is dereferenced unchecked, which relies on the base document having the
// member.
json::Value& company_of(json::Value& v) { return *v.find("company"); }
json::Value& profile_of(json::Value& v) { return *v.find("profile"); }

TEST(CompanyView, DefaultsForBlankTitles) {
  Profile p = make([](json::Value& v) {
    // Replaces the whole company object, so every field not named here is absent. Together the
    // fields cover white space only, null and absent.
    company_of(v) = parsed(R"({"name":"Acme","company_name":"","invoice_title":"  ","credit_note_title":null,
                               "tax_id":" 300 ","invoice_title_ar":" فاتورة ","country":" ","tax_code_label":" S "})");
  });
  auto c = p.company_view();
  EXPECT_EQ(c.name, "Acme");
  EXPECT_EQ(c.company_name, "Acme");
  EXPECT_EQ(c.tax_name, "VAT");  // from the default taxes, lowest idx first
  EXPECT_EQ(c.tax_id_label, "Tax ID");
  EXPECT_EQ(c.invoice_title, "Tax Invoice");
  EXPECT_EQ(c.credit_note_title, "Credit Note");
  // No receipt title is given and the invoice title is blank, so this proves the two-step fall:
  // receipt to invoice, invoice to the built-in text.
  EXPECT_EQ(c.receipt_title, "Tax Invoice");
  EXPECT_EQ(c.receipt_credit_note_title, "Credit Note");
  EXPECT_EQ(c.invoice_title_ar, "فاتورة");
  // Taken over from the invoice title in its trimmed form.
  EXPECT_EQ(c.receipt_title_ar, "فاتورة");
  // There is no default wording in Arabic, so with nothing given both credit note titles stay
  // none.
  EXPECT_FALSE(c.credit_note_title_ar);
  EXPECT_FALSE(c.receipt_credit_note_title_ar);
  // The tax id is passed on with its spaces, unlike the trimmed texts around it.
  EXPECT_EQ(c.tax_id, " 300 ");
  EXPECT_FALSE(c.country);
  EXPECT_EQ(c.tax_code_label, "S");
  EXPECT_EQ(c.receipt_qr, types::ReceiptQr::Verify);
}

TEST(CompanyView, OwnTextsAndFallbacks) {
  Profile p = make([](json::Value& v) {
    // Gives some receipt titles and leaves others out, so that own values and fallbacks show up
    // side by side in one header.
    company_of(v) = parsed(R"({"name":"Acme","company_name":" ","tax_name":" GST ","tax_id_label":"VAT No",
                               "invoice_title":"Invoice","receipt_title":" Receipt ","credit_note_title":"Refund",
                               "receipt_credit_note_title_ar":" مرتجع ","credit_note_title_ar":"إشعار"})");
  });
  auto c = p.company_view();
  // The wire reader already makes blank text empty, so a lone blank falls back too.
  EXPECT_EQ(c.company_name, "Acme");
  EXPECT_EQ(c.tax_name, "GST");
  EXPECT_EQ(c.tax_id_label, "VAT No");
  EXPECT_EQ(c.receipt_title, "Receipt");
  // Only the plain credit note title is set, so the receipt takes "Refund" from it rather than the
  // built-in "Credit Note".
  EXPECT_EQ(c.receipt_credit_note_title, "Refund");
  // Both Arabic credit note titles are given here; the receipt's own one must win over the general
  // one.
  EXPECT_EQ(c.receipt_credit_note_title_ar, "مرتجع");

  // With no tax rows there is no name to derive, which leaves the last resort.
  Profile untaxed = make([](json::Value& v) { v.set("taxes", json::Value::array()); });
  EXPECT_EQ(untaxed.company_view().tax_name, "Tax");
}

TEST(CompanyView, ReceiptQrMode) {
  // The first member is raw JSON, quotes included, so that a null can stand in the same table as
  // the texts. Upper-case spellings are expected to miss and give Verify, while spaces around a
  // known word are ignored.
  const std::pair<const char*, types::ReceiptQr> cases[] = {
      {R"("zatca_tlv")", types::ReceiptQr::ZatcaTlv}, {R"(" zatca_tlv ")", types::ReceiptQr::ZatcaTlv},
      {R"("ZATCA_TLV")", types::ReceiptQr::Verify},   {R"(" none ")", types::ReceiptQr::None},
      {R"("None")", types::ReceiptQr::Verify},        {"null", types::ReceiptQr::Verify},
  };
  for (const auto& [qr, want] : cases) {
    Profile p = make([&](json::Value& v) { company_of(v).set("receipt_qr", parsed(qr)); });
    EXPECT_EQ(p.company_view().receipt_qr, want) << qr;
  }
}

// Names in Arabic travel where the server gives them, trimmed, blanks as none: a payment
// method's, the currency symbol's and the tax rows' by account head (default taxes first).
TEST(ProfileView, NamesInArabic) {
  Profile p = make([](json::Value& v) {
    v.set("payment_methods", parsed(R"([{"mode_of_payment":"Cash","mode_of_payment_ar":" نقدًا ","type":"Cash","default":1},
                                       {"mode_of_payment":"Card","mode_of_payment_ar":"  ","type":"Bank"}])"));
    v.set("currency", parsed(R"({"code":"SAR","symbol":"SR","symbol_ar":" ر.س "})"));
    v.set("taxes", parsed(R"([{"idx":1,"charge_type":"On Net Total","account_head":"VAT - A","description":"VAT 15%",
                             "description_ar":"ضريبة القيمة المضافة 15%","rate":15}])"));
    // The template repeats the head "VAT - A" with spaces around it and another description, adds
    // a new head, and adds one whose Arabic text is blank.
    profile_of(v).set("tax_templates", parsed(R"([{"name":"Other","taxes":[{"account_head":" VAT - A ","description":"VAT",
        "description_ar":"ضريبة","rate":15},{"account_head":"Extra - A","description":"Extra","description_ar":"إضافية","rate":1},
        {"account_head":"Blank - A","description":"Blank","description_ar":" ","rate":1}]}])"));
  });
  const auto view = p.view();
  ASSERT_EQ(view.payment_methods.size(), 2u);
  EXPECT_EQ(view.payment_methods[0].label_ar, "نقدًا");
  EXPECT_EQ(view.payment_methods[1].label_ar, std::nullopt);
  EXPECT_EQ(view.currency_info.symbol_ar, "ر.س");
  // The default tax row's text wins over the template's for "VAT - A", the padded head does not
  // become a second key, and "Blank - A" has no entry at all.
  EXPECT_EQ(p.tax_descriptions_ar(), (std::map<std::string, std::string>{{"VAT - A", "ضريبة القيمة المضافة 15%"},
                                                                         {"Extra - A", "إضافية"}}));
  EXPECT_EQ(make().currency_view().symbol_ar, std::nullopt);
}

TEST(ProfileView, PlainMembers) {
  Profile p = make([](json::Value& v) {
    // Above the view's upper limit of 6, to exercise the clamp checked below.
    profile_of(v).set("currency_precision", 8);
    v.set("date_format", " dd-mm-yyyy ");
    v.set("site_timezone", "Asia/Riyadh");
    company_of(v).set("phone_country_code", "+966");
  });
  auto view = p.view();
  EXPECT_EQ(view.name, "Riyadh Main");
  EXPECT_EQ(view.company, "Acme");
  EXPECT_EQ(view.warehouse, "WH");
  EXPECT_EQ(view.price_list, "Std");
  EXPECT_EQ(view.currency, "SAR");
  EXPECT_EQ(view.customer, "Walk-in");
  EXPECT_EQ(view.precision, 6u);
  EXPECT_TRUE(view.allow_rate_change);
  EXPECT_FALSE(view.allow_discount_change);
  EXPECT_TRUE(view.allow_return_without_invoice);
  EXPECT_TRUE(view.loyalty_enabled);
  // The name comes from the row with the lowest idx, the rate from both rows: 5 + 10 = 15.
  EXPECT_EQ(view.default_tax_label, "VAT 15%");
  EXPECT_EQ(view.currency_info, p.currency_view());
  EXPECT_EQ(view.company_info, p.company_view());
  ASSERT_EQ(view.payment_methods.size(), 2u);
  EXPECT_EQ(view.payment_methods[0], (types::PaymentMethod{"Cash", "Cash", true, std::nullopt}));
  EXPECT_EQ(view.payment_methods[1], (types::PaymentMethod{"Card", "Bank", false, std::nullopt}));
  EXPECT_EQ(view.phone_country_code, "+966");
  EXPECT_EQ(view.site_timezone, "Asia/Riyadh");
  EXPECT_EQ(view.date_format, "dd-mm-yyyy");

  // A null customer becomes an empty text, whereas a blank date format becomes none; the two
  // members mark absence differently.
  Profile bare = make([](json::Value& v) {
    profile_of(v).set("customer", nullptr);
    v.set("date_format", "  ");
  });
  EXPECT_EQ(bare.view().customer, "");
  EXPECT_FALSE(bare.view().date_format);
}

TEST(ProfileView, TemplateLabels) {
  Profile p = make([](json::Value& v) {
    profile_of(v).set("taxes_and_charges", "Standard");
    // "Standard" lists no rows of its own but is the profile's `taxes_and_charges`, which makes it
    // the default. "Zero" has an empty title, harmless as long as its label is unique.
    profile_of(v).set("tax_templates", parsed(R"([
      {"name":"Standard","title":"Standard rate","taxes":[]},
      {"name":"Inclusive","title":"Price incl. VAT","taxes":[{"account_head":"VAT - A","description":"VAT","rate":15,"included_in_print_rate":1}]},
      {"name":"Zero","title":"","taxes":[{"account_head":"VAT - A","description":"VAT","rate":0}]}])"));
  });
  auto t = p.view().tax_templates;
  ASSERT_EQ(t.size(), 3u);
  // Standard takes the profile's taxes (VAT 5 + 10); its label collides with Inclusive's.
  EXPECT_EQ(t[0], (types::TaxTemplateOption{"Standard", "Standard rate", "15", false, true}));
  // Its own label would be "VAT 15%", the same as that of "Standard", so both show their titles.
  // One included row makes it inclusive.
  EXPECT_EQ(t[1], (types::TaxTemplateOption{"Inclusive", "Price incl. VAT", "15", true, false}));
  EXPECT_EQ(t[2], (types::TaxTemplateOption{"Zero", "VAT 0%", "0", false, false}));

  // With no templates configured the view still offers one option, built from the profile's taxes,
  // with an empty name and marked as default.
  Profile made_up = make();
  auto only = made_up.view().tax_templates;
  ASSERT_EQ(only.size(), 1u);
  EXPECT_EQ(only[0], (types::TaxTemplateOption{"", "VAT 15%", "15", false, true}));
}

TEST(ProfileView, PaymentTerminals) {
  Profile p = make([](json::Value& v) {
    // The text is a fmt pattern: doubled braces are literal JSON braces, and the two single pairs
    // take the long names, 141 and 140 characters. After the first row come a duplicate, an
    // unknown provider, a mode the profile lacks, a blank name and a name one character too long;
    // the last row sits exactly on the limit.
    v.set("payment_terminals", parsed(fmt::format(R"([
      {{"name":" Front Desk ","provider":"geidea","mode_of_payment":" Card ","label":" ","needs_internet":1}},
      {{"name":"Front Desk","provider":"geidea","mode_of_payment":"Card","label":"Second"}},
      {{"name":"Bar","provider":"unknown-kind","mode_of_payment":"Card"}},
      {{"name":"Patio","provider":"geidea","mode_of_payment":"Wallet"}},
      {{"name":"  ","provider":"geidea","mode_of_payment":"Card"}},
      {{"name":"{}","provider":"geidea","mode_of_payment":"Card"}},
      {{"name":"{}","provider":"geidea","mode_of_payment":"Card","label":"Long"}}])",
                                                  std::string(141, 'x'), std::string(140, 'y'))));
  });
  auto t = p.view().payment_terminals;
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].name, "Front Desk");
  // The label was a single space, so the trimmed name stands in for it.
  EXPECT_EQ(t[0].label, "Front Desk");
  EXPECT_EQ(t[0].mode_of_payment, "Card");
  EXPECT_TRUE(t[0].needs_internet);
  EXPECT_FALSE(t[0].available);
  EXPECT_EQ(t[0].provider, types::PaymentTerminalProvider::Geidea);
  // Shows that the 140-character name was accepted, and that a missing `needs_internet` reads as
  // false.
  EXPECT_EQ(t[1].label, "Long");
  EXPECT_FALSE(t[1].needs_internet);
}

TEST(ProfileView, ScaleRules) {
  Profile p = make([](json::Value& v) {
    // The first and last rows are valid; each row between them breaks one rule: repeated prefix, a
    // letter, four digits, item number length 0, then 11, a total of 2 + 10 = 12, seven decimals,
    // and an unknown value type.
    profile_of(v).set("scale_barcode_rules", parsed(R"([
      {"prefix":" 2 ","plu_length":5,"value_type":" Price ","value_decimals":2},
      {"prefix":"2","plu_length":5,"value_type":"weight"},
      {"prefix":"2A","plu_length":5,"value_type":"weight"},
      {"prefix":"2200","plu_length":5,"value_type":"weight"},
      {"prefix":"23","plu_length":0,"value_type":"weight"},
      {"prefix":"24","plu_length":11,"value_type":"weight"},
      {"prefix":"22","plu_length":10,"value_type":"weight"},
      {"prefix":"25","plu_length":5,"value_type":"weight","value_decimals":7},
      {"prefix":"26","plu_length":5,"value_type":"count"},
      {"prefix":"21","plu_length":9,"value_type":"WEIGHT"}])"));
  });
  auto rules = p.view().scale_rules;
  ASSERT_EQ(rules.size(), 2u);
  // The price rule came first, so it keeps prefix "2" and the later weight rule is dropped.
  EXPECT_EQ(rules[0], (types::ScaleRuleView{"2", 2u, 5, true}));
  // Its length is exactly at the limit, 2 + 9 = 11, and its absent decimals stay none rather than
  // 0.
  EXPECT_EQ(rules[1], (types::ScaleRuleView{"21", std::nullopt, 9, false}));
}

TEST(ProfileView, CreditAndFeatureSwitches) {
  struct Case {
    const char* credit;  // JSON of the "credit" member, nullptr: absent
    bool has_credit;
    bool enabled;
  };
  // An explicit null counts as absent, but any other value, even `{}` or `true`, makes
  // `has_credit` true. Enabling is stricter: true, a non-zero integer or the text "1" switch it
  // on, while "yes" and the fraction form 1.0 do not.
  const Case cases[] = {
      {nullptr, false, false},
      {"null", false, false},
      {R"({"enabled":true})", true, true},
      {R"({"enabled":" 1 "})", true, true},
      {R"({"enabled":"yes"})", true, false},
      {R"({"enabled":-3})", true, true},
      {R"({"enabled":0})", true, false},
      {R"({"enabled":1.0})", true, false},
      {R"({})", true, false},
      {R"(true)", true, false},
  };
  for (const auto& c : cases) {
    Profile p = make([&](json::Value& v) {
      if (c.credit) v.set("credit", parsed(c.credit));
      // Feature switches accept text as well as numbers: "true" is on and 0 is off. They are the
      // same in each case, so credit must not affect them.
      v.set("features", parsed(R"({"credit_sales":"true","retail_expenses":0})"));
    });
    auto view = p.view();
    const char* what = c.credit ? c.credit : "absent";
    EXPECT_EQ(view.has_credit, c.has_credit) << what;
    EXPECT_EQ(view.credit_enabled, c.enabled) << what;
    // The free function and the view's member must agree for each case.
    EXPECT_EQ(credit::credit_enabled(p), c.enabled) << what;
    EXPECT_TRUE(view.credit_sales);
    EXPECT_FALSE(view.retail_expenses);
  }
}

TEST(ProfileView, ListsComeFromTheLookups) {
  Profile p = make([](json::Value& v) {
    v.set("phone_country_codes", parsed(R"([{"iso":"SA","name":"Saudi Arabia","code":"00966"}])"));
    // The smaller value is listed first and as text, the larger as a number; the check below
    // expects 100 in front, so input order is not kept.
    v.set("cash_denominations", parsed(R"([{"value":"0.5","kind":"coin"},{"value":100,"kind":"note"}])"));
  });
  auto view = p.view();
  EXPECT_EQ(view.phone_country_codes, p.phone_country_codes());
  ASSERT_EQ(view.cash_denominations.size(), 2u);
  EXPECT_EQ(view.cash_denominations[0].value, "100");
}

}  // namespace
}  // namespace pos_core::repo::profile
