// The outlet's POS profile and company header as the rest of the till shows
// and prints them.
//
// `CompanyView` is the header of every receipt, bill, credit note and report;
// its texts are already cleaned and filled with the fixed English defaults.
// `ProfileView` is everything the interface needs to know about the outlet's
// POS profile in one record. Both are built by repo::profile::Profile
// (company_view, view) from the cached bootstrap and never fail; the
// restaurant's views choose the JSON keys when they hand them on, so no JSON
// form is fixed here.
//
// Plain values; safe to copy between threads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pos_core/base/currency.hpp"
#include "pos_core/types/states.hpp"
#include "pos_core/types/views.hpp"

namespace pos_core::types {

// What QR code a receipt carries.
enum class ReceiptQr {
  Verify,    // the standard code: the invoice's verification link
  ZatcaTlv,  // the Saudi e-invoice TLV code
  None,      // no code
};

struct CompanyView {
  std::string name;
  std::string company_name;  // the display name; `name` when the server gave none
  std::optional<std::string> company_name_ar;
  std::vector<std::string> address_lines;
  std::string tax_name;  // never empty: falls back to the default taxes' name, then "Tax"
  std::optional<std::string> tax_name_ar;
  std::string tax_id_label;  // "Tax ID" by default
  std::optional<std::string> tax_id_label_ar;
  std::string invoice_title;  // "Tax Invoice" by default
  std::optional<std::string> invoice_title_ar;
  std::string credit_note_title;  // "Credit Note" by default
  std::optional<std::string> credit_note_title_ar;
  std::string receipt_title;  // the invoice title by default
  std::optional<std::string> receipt_title_ar;  // the Arabic invoice title by default
  std::string receipt_credit_note_title;  // the credit-note title by default
  std::optional<std::string> receipt_credit_note_title_ar;
  std::optional<std::string> tax_id;  // as stored, untrimmed
  std::optional<std::string> cr_number;
  std::optional<std::string> phone;
  std::optional<std::string> email;
  std::optional<std::string> country;
  std::optional<std::string> tax_code_label;
  ReceiptQr receipt_qr = ReceiptQr::Verify;

  bool operator==(const CompanyView&) const = default;
};

// A payment method of the profile as shown.
struct PaymentMethod {
  std::string mode_of_payment;
  std::string type;
  bool is_default = false;
  // Its name in Arabic, trimmed; absent when the server gave none or only blanks.
  std::optional<std::string> label_ar{};

  bool operator==(const PaymentMethod&) const = default;
};

// A sales tax template the interface offers.
struct TaxTemplateOption {
  std::string name;  // empty for the made-up default template without a name
  std::string label;  // "VAT 15%", or the title or name where labels collide
  std::string rate;  // sum of the rules' rates, plain decimal text
  bool inclusive = false;  // some rule is included in the printed rate
  bool is_default = false;

  bool operator==(const TaxTemplateOption&) const = default;
};

// A card-payment terminal the profile configures.
struct PaymentTerminalView {
  std::string name;
  std::string mode_of_payment;
  std::string label;
  bool available = false;
  bool needs_internet = false;
  PaymentTerminalProvider provider = PaymentTerminalProvider::UpiQr;

  bool operator==(const PaymentTerminalView&) const = default;
};

// A weighing-scale barcode rule.
struct ScaleRuleView {
  std::string prefix;  // 1 to 3 ASCII digits
  std::optional<std::uint32_t> value_decimals;  // 0 to 6
  std::uint32_t plu_length = 0;  // 1 to 10, prefix + PLU at most 11 digits
  bool is_price = false;  // the value is a price; otherwise a weight

  bool operator==(const ScaleRuleView&) const = default;
};

struct ProfileView {
  std::string name;
  std::string company;
  std::string warehouse;
  std::string price_list;
  std::string currency;
  std::string customer;  // empty when the profile names none
  std::uint32_t precision = 0;  // 0 to 6
  bool allow_rate_change = false;
  bool allow_discount_change = false;
  bool allow_return_without_invoice = false;
  bool disable_rounded_total = false;
  bool loyalty_enabled = false;
  std::optional<std::string> taxes_and_charges;
  std::string default_tax_label;
  CurrencyView currency_info;
  CompanyView company_info;
  std::vector<PaymentMethod> payment_methods;
  std::vector<TaxTemplateOption> tax_templates;
  std::string phone_country_code;  // "+968", or empty
  std::vector<PhoneCountryCode> phone_country_codes;
  std::vector<CashDenomination> cash_denominations;  // largest first
  std::vector<PaymentTerminalView> payment_terminals;
  std::vector<ScaleRuleView> scale_rules;
  std::optional<std::string> site_timezone;
  std::optional<std::string> date_format;
  bool has_credit = false;  // the bootstrap carries a house-account section
  bool credit_enabled = false;  // selling on a house account is switched on
  bool credit_sales = false;
  bool retail_expenses = false;

  bool operator==(const ProfileView&) const = default;
};

}  // namespace pos_core::types
