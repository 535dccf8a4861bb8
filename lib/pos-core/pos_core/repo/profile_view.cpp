// The company header and the interface's view of the cached profile
// (Profile::company_view and Profile::view, declared in profile.hpp).
#include <algorithm>
#include <map>
#include <set>

#include "pos_core/base/money.hpp"
#include "pos_core/base/text.hpp"
#include "pos_core/repo/credit_enabled.hpp"
#include "pos_core/repo/profile.hpp"

namespace pos_core::repo::profile {

namespace {

// Counted in code points by char_count, not in bytes. The limit itself is allowed: a name of 140
// characters stays, one of 141 is dropped.
constexpr std::size_t kMaxTerminalName = 140;

// Folds absent, empty and white-space-only text into one "none", so callers test a single case.
// Text that survives is returned trimmed.
std::optional<std::string> trimmed_or_none(const std::optional<std::string>& s) {
  if (!s) return std::nullopt;
  auto t = text::trim(*s);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

std::string trimmed_or(const std::optional<std::string>& s, std::string_view fallback) {
  auto t = trimmed_or_none(s);
  return t ? std::move(*t) : std::string(fallback);
}

// The match is exact after trimming and is case-sensitive: " none " gives None, while "None",
// "ZATCA_TLV" or an unknown word falls through to Verify, the same result as an absent setting.
types::ReceiptQr receipt_qr_of(const std::optional<std::string>& s) {
  if (!s) return types::ReceiptQr::Verify;
  auto t = text::trim(*s);
  if (t == "zatca_tlv") return types::ReceiptQr::ZatcaTlv;
  if (t == "none") return types::ReceiptQr::None;
  return types::ReceiptQr::Verify;
}

// Code points of UTF-8 text (continuation bytes not counted).
std::size_t char_count(std::string_view s) {
  // A continuation byte has the bit form 10xxxxxx, so masking with 0xC0 leaves 0x80. Counting the
  // other bytes gives one per code point: the two bytes C3 A9 count as 1.
  return static_cast<std::size_t>(
      std::count_if(s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

Decimal rate_sum(const std::vector<domain::TaxRule>& rules) {
  Decimal sum;
  for (const auto& r : rules) sum += r.rate;
  return sum;
}

// True for an empty text as well, so a caller that needs at least one digit must test for that
// itself.
bool all_digits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// The order of assignment matters: the receipt titles fall back to values already resolved in `v`,
// so the invoice and credit note titles must be set before them. Tax id, registration number,
// phone and email are copied untouched, with any spaces around them.
types::CompanyView Profile::company_view() const {
  const auto& c = bootstrap.company;
  types::CompanyView v;
  v.name = c.name;
  v.company_name = c.company_name.empty() ? c.name : c.company_name;
  v.company_name_ar = c.company_name_ar;
  v.address_lines = c.address_lines;
  // Three steps: the company's own tax name, then the name taken from the default taxes, then the
  // fixed word "Tax" when those taxes yield no name.
  if (auto own = trimmed_or_none(c.tax_name)) {
    v.tax_name = std::move(*own);
  } else {
    v.tax_name = domain::tax_name(default_taxes());
    if (v.tax_name.empty()) v.tax_name = "Tax";
  }
  v.tax_name_ar = trimmed_or_none(c.tax_name_ar);
  v.tax_id_label = trimmed_or(c.tax_id_label, "Tax ID");
  v.tax_id_label_ar = trimmed_or_none(c.tax_id_label_ar);
  v.invoice_title = trimmed_or(c.invoice_title, "Tax Invoice");
  v.invoice_title_ar = trimmed_or_none(c.invoice_title_ar);
  v.credit_note_title = trimmed_or(c.credit_note_title, "Credit Note");
  v.credit_note_title_ar = trimmed_or_none(c.credit_note_title_ar);
  // Falls back to `v.invoice_title`, not to the raw company field, so with both titles blank the
  // receipt still reads "Tax Invoice".
  v.receipt_title = trimmed_or(c.receipt_title, v.invoice_title);
  v.receipt_title_ar = trimmed_or_none(c.receipt_title_ar);
  // Arabic titles have no built-in wording. When the receipt's and the invoice's are both blank,
  // the result stays none.
  if (!v.receipt_title_ar) v.receipt_title_ar = v.invoice_title_ar;
  v.receipt_credit_note_title = trimmed_or(c.receipt_credit_note_title, v.credit_note_title);
  v.receipt_credit_note_title_ar = trimmed_or_none(c.receipt_credit_note_title_ar);
  if (!v.receipt_credit_note_title_ar) v.receipt_credit_note_title_ar = v.credit_note_title_ar;
  v.tax_id = c.tax_id;
  v.cr_number = c.cr_number;
  v.phone = c.phone;
  v.email = c.email;
  v.country = trimmed_or_none(c.country);
  v.tax_code_label = trimmed_or_none(c.tax_code_label);
  v.receipt_qr = receipt_qr_of(c.receipt_qr);
  return v;
}

namespace {

// Works in two passes, because a label can be judged unique only once the labels of all templates
// are counted. Options keep the order of `templates`.
std::vector<types::TaxTemplateOption> template_options(const std::vector<TaxTemplate>& templates) {
  std::vector<std::string> provisional;
  provisional.reserve(templates.size());
  std::map<std::string, int, std::less<>> uses;
  for (const auto& t : templates) {
    provisional.push_back(domain::tax_label(domain::tax_name(t.rules), rate_sum(t.rules)));
    ++uses[provisional.back()];
  }
  std::vector<types::TaxTemplateOption> out;
  out.reserve(templates.size());
  for (std::size_t i = 0; i < templates.size(); ++i) {
    const auto& t = templates[i];
    types::TaxTemplateOption o;
    o.name = t.name.value_or(std::string());
    // A label used once stands. When two templates share one, say two at "VAT 15%", each of them
    // shows its title instead, then its name, and keeps the shared label only if it has neither.
    if (uses[provisional[i]] < 2)
      o.label = provisional[i];
    else if (!t.title.empty())
      o.label = t.title;
    else if (t.name)
      o.label = *t.name;
    else
      o.label = provisional[i];
    o.rate = money::fmt_plain(rate_sum(t.rules));
    // One row included in the price is enough to mark the whole template inclusive.
    o.inclusive = std::any_of(t.rules.begin(), t.rules.end(), [](const auto& r) { return r.included_in_print_rate; });
    o.is_default = t.is_default;
    out.push_back(std::move(o));
  }
  return out;
}

}  // namespace

types::ProfileView Profile::view() const {
  const auto& p = bootstrap.profile;
  types::ProfileView v;
  v.name = p.name;
  v.company = p.company;
  v.warehouse = p.warehouse;
  v.price_list = p.selling_price_list;
  v.currency = p.currency;
  v.customer = p.customer.value_or(std::string());
  // Clamped while still signed, so a negative precision becomes 0 instead of wrapping to a huge
  // unsigned number; 8 becomes 6.
  v.precision = static_cast<std::uint32_t>(std::clamp<std::int64_t>(p.currency_precision, 0, 6));
  v.allow_rate_change = p.allow_rate_change;
  v.allow_discount_change = p.allow_discount_change;
  v.allow_return_without_invoice = p.allow_return_without_invoice;
  v.disable_rounded_total = p.disable_rounded_total;
  v.loyalty_enabled = p.loyalty_enabled;
  v.taxes_and_charges = p.taxes_and_charges;

  // The label joins the name from default_taxes() with the sum over all tax rows: rows of 10 and 5
  // under the name "VAT" give "VAT 15%".
  Decimal all_rates;
  for (const auto& row : bootstrap.taxes) all_rates += row.rate;
  v.default_tax_label = domain::tax_label(domain::tax_name(default_taxes()), all_rates);

  v.currency_info = currency_view();
  v.company_info = company_view();
  v.payment_methods.reserve(bootstrap.payment_methods.size());
  for (const auto& m : bootstrap.payment_methods)
    v.payment_methods.push_back({m.mode_of_payment, m.type, m.is_default});
  v.tax_templates = template_options(tax_templates());
  v.phone_country_code = phone_country_code();
  v.phone_country_codes = phone_country_codes();
  v.cash_denominations = cash_denominations();

  // Holds the names of accepted terminals only. The first valid row wins a name, and a row refused
  // for another reason does not block a later row with the same name.
  std::set<std::string, std::less<>> terminal_names;
  for (const auto& t : bootstrap.payment_terminals) {
    auto provider = types::parse_payment_terminal_provider(t.provider);
    if (!provider) continue;
    std::string name(text::trim(t.name));
    if (name.empty() || char_count(name) > kMaxTerminalName) continue;
    auto label = text::trim(t.label);
    std::string mode(text::trim(t.mode_of_payment));
    // A terminal must point at a payment method the profile offers; with only Cash and Card
    // configured, a terminal for "Wallet" is left out.
    if (!payment_method(mode)) continue;
    if (terminal_names.contains(name)) continue;
    terminal_names.insert(name);
    types::PaymentTerminalView tv;
    // The label must be set before `name` is moved from on the next line, since a blank label
    // copies the name.
    tv.label = label.empty() ? name : std::string(label);
    tv.name = std::move(name);
    tv.mode_of_payment = std::move(mode);
    tv.available = false;
    tv.needs_internet = t.needs_internet;
    tv.provider = *provider;
    v.payment_terminals.push_back(std::move(tv));
  }

  std::set<std::string, std::less<>> prefixes;
  for (const auto& r : p.scale_barcode_rules) {
    std::string type = text::ascii_lower(text::trim(r.value_type));
    if (type != "price" && type != "weight") continue;
    auto prefix = text::trim(r.prefix);
    // The prefix is one to three ASCII digits. Being text, it keeps leading zeros.
    if (prefix.empty() || prefix.size() > 3 || !all_digits(prefix)) continue;
    if (r.plu_length < 1 || r.plu_length > 10) continue;
    // Prefix and item number together may take at most 11 digits: "21" with 9 fits, "22" with 10
    // makes 12 and is dropped. The range check above keeps this sum small and the later unsigned
    // cast exact.
    if (static_cast<std::int64_t>(prefix.size()) + r.plu_length > 11) continue;
    // Absent decimals are allowed and stay absent in the view; only a given value must lie in 0 to
    // 6.
    if (r.value_decimals && (*r.value_decimals < 0 || *r.value_decimals > 6)) continue;
    // Only identical prefixes clash, and the first valid rule keeps the place. "2" and "21" can
    // both be present.
    if (prefixes.contains(prefix)) continue;
    prefixes.insert(std::string(prefix));
    types::ScaleRuleView sv;
    sv.prefix = std::string(prefix);
    if (r.value_decimals) sv.value_decimals = static_cast<std::uint32_t>(*r.value_decimals);
    sv.plu_length = static_cast<std::uint32_t>(r.plu_length);
    sv.is_price = type == "price";
    v.scale_rules.push_back(std::move(sv));
  }

  v.site_timezone = site_timezone();
  v.date_format = trimmed_or_none(bootstrap.date_format);
  // Tells only that the credit extension is present. It can be true while `credit_enabled` is
  // false, as with an extension whose `enabled` is 0.
  v.has_credit = extension("credit").has_value();
  v.credit_enabled = ::pos_core::credit::credit_enabled(*this);
  v.credit_sales = feature("credit_sales");
  v.retail_expenses = feature("retail_expenses");
  return v;
}

}  // namespace pos_core::repo::profile
