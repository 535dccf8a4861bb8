// The company that owns the outlet, as the bootstrap describes it: names in
// English and Arabic, tax and registration numbers, address and contacts, and
// the header texts of printed invoices, credit notes and receipts.
//
// "name" is required (as a key: null reads as empty text). "address_lines" is
// the one strict field: null is the empty list, anything but a list of JSON
// strings fails the record (and the bootstrap). Every other field is lenient
// text. Read only: the till keeps the raw bootstrap text, never re-encodes this.
//
// Plain value; safe to copy between threads.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "pos_core/erp/wire/de.hpp"

namespace pos_core::erp::wire {

struct BootstrapCompany {
  std::string name;
  std::string company_name;
  std::optional<std::string> company_name_ar;
  std::optional<std::string> tax_id;
  std::optional<std::string> cr_number;
  std::vector<std::string> address_lines;
  std::optional<std::string> phone;
  std::optional<std::string> email;
  std::optional<std::string> phone_country_code;
  std::optional<std::string> country;
  std::optional<std::string> tax_name;
  std::optional<std::string> tax_name_ar;
  std::optional<std::string> tax_id_label;
  std::optional<std::string> tax_id_label_ar;
  std::optional<std::string> invoice_title;
  std::optional<std::string> invoice_title_ar;
  std::optional<std::string> credit_note_title;
  std::optional<std::string> credit_note_title_ar;
  std::optional<std::string> receipt_title;
  std::optional<std::string> receipt_title_ar;
  std::optional<std::string> receipt_credit_note_title;
  std::optional<std::string> receipt_credit_note_title_ar;
  std::optional<std::string> receipt_qr;
  std::optional<std::string> tax_code_label;

  bool operator==(const BootstrapCompany&) const = default;

  static json::ReadResult<BootstrapCompany> deserialize(const json::Value& v);
  static json::ReadResult<BootstrapCompany> deserialize_text(std::string_view text);

  static constexpr std::string_view record_name = "BootstrapCompany";
  static constexpr auto record_fields() {
    using T = BootstrapCompany;
    return std::tuple{
        de::field<de::string>("name", &T::name, json::Need::Required),
        de::field<de::string>("company_name", &T::company_name),
        de::field<de::opt_string>("company_name_ar", &T::company_name_ar),
        de::field<de::opt_string>("tax_id", &T::tax_id),
        de::field<de::opt_string>("cr_number", &T::cr_number),
        de::field<de::vec_or_null<std::string>>("address_lines", &T::address_lines),
        de::field<de::opt_string>("phone", &T::phone),
        de::field<de::opt_string>("email", &T::email),
        de::field<de::opt_string>("phone_country_code", &T::phone_country_code),
        de::field<de::opt_string>("country", &T::country),
        de::field<de::opt_string>("tax_name", &T::tax_name),
        de::field<de::opt_string>("tax_name_ar", &T::tax_name_ar),
        de::field<de::opt_string>("tax_id_label", &T::tax_id_label),
        de::field<de::opt_string>("tax_id_label_ar", &T::tax_id_label_ar),
        de::field<de::opt_string>("invoice_title", &T::invoice_title),
        de::field<de::opt_string>("invoice_title_ar", &T::invoice_title_ar),
        de::field<de::opt_string>("credit_note_title", &T::credit_note_title),
        de::field<de::opt_string>("credit_note_title_ar", &T::credit_note_title_ar),
        de::field<de::opt_string>("receipt_title", &T::receipt_title),
        de::field<de::opt_string>("receipt_title_ar", &T::receipt_title_ar),
        de::field<de::opt_string>("receipt_credit_note_title", &T::receipt_credit_note_title),
        de::field<de::opt_string>("receipt_credit_note_title_ar", &T::receipt_credit_note_title_ar),
        de::field<de::opt_string>("receipt_qr", &T::receipt_qr),
        de::field<de::opt_string>("tax_code_label", &T::tax_code_label),
    };
  }
};

}  // namespace pos_core::erp::wire
