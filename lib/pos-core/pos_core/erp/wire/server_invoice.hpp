// A sold invoice as the ERP server holds it, fetched to take a return against
// it ("returns.get_invoice_for_return").
//
// Reading (from an object, or an array of the field values in order): only
// "name", a line's "item_code" and a payment's "mode_of_payment" are required;
// every other field is lenient (de::...), and one bad line or payment fails the
// whole invoice, so a partly readable invoice is never returned.
//
// Writing (`to_value`): one JSON object with all 17 keys, sorted, always
// present; optional values as null, decimals as text with their own scale,
// lines with all 18 keys ("idx" an integer). Reading the written form gives
// the same record back (a blank optional text reads back as absent). The
// in-memory mark `credit_settled` is never read or written.
//
// Plain values (copying is a deep copy); safe to copy between threads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "pos_core/base/decimal.hpp"
#include "pos_core/erp/wire/de.hpp"
#include "pos_core/erp/wire/ser.hpp"
#include "pos_core/json/value.hpp"

namespace pos_core::erp::wire {

struct ServerInvoiceItem {
  std::int64_t idx = 0;
  std::optional<std::string> row_name;
  std::string item_code;
  std::string item_name;
  std::optional<std::string> item_name_ar;
  Decimal qty;
  std::string uom;
  std::optional<Decimal> conversion_factor;
  std::optional<Decimal> price_list_rate;
  std::optional<Decimal> discount_percentage;
  Decimal rate;
  Decimal amount;
  std::optional<std::string> item_tax_template;
  Decimal returned_qty;
  std::optional<Decimal> returnable_qty;
  bool is_free_item = false;
  std::optional<std::string> batch_no;
  std::optional<std::string> expiry_date;

  bool operator==(const ServerInvoiceItem&) const = default;

  static constexpr std::string_view record_name = "ServerInvoiceItem";
  static constexpr auto record_fields() {
    using T = ServerInvoiceItem;
    using json::Need;
    return std::tuple{
        de::field<de::int_>("idx", &T::idx),
        de::field<de::opt_string>("row_name", &T::row_name),
        de::field<de::string>("item_code", &T::item_code, Need::Required),
        de::field<de::string>("item_name", &T::item_name),
        de::field<de::opt_string>("item_name_ar", &T::item_name_ar),
        de::field<de::dec>("qty", &T::qty, Need::Default, &ser::dec),
        de::field<de::string>("uom", &T::uom),
        de::field<de::opt_dec>("conversion_factor", &T::conversion_factor, Need::Default, &ser::opt_dec),
        de::field<de::opt_dec>("price_list_rate", &T::price_list_rate, Need::Default, &ser::opt_dec),
        de::field<de::opt_dec>("discount_percentage", &T::discount_percentage, Need::Default,
                               &ser::opt_dec),
        de::field<de::dec>("rate", &T::rate, Need::Default, &ser::dec),
        de::field<de::dec>("amount", &T::amount, Need::Default, &ser::dec),
        de::field<de::opt_string>("item_tax_template", &T::item_tax_template),
        de::field<de::dec>("returned_qty", &T::returned_qty, Need::Default, &ser::dec),
        de::field<de::opt_dec>("returnable_qty", &T::returnable_qty, Need::Default, &ser::opt_dec),
        de::field<de::flag>("is_free_item", &T::is_free_item),
        de::field<de::opt_string>("batch_no", &T::batch_no),
        de::field<de::opt_string>("expiry_date", &T::expiry_date),
    };
  }
};

struct ServerPayment {
  std::string mode_of_payment;
  Decimal amount;

  bool operator==(const ServerPayment&) const = default;

  static constexpr std::string_view record_name = "ServerPayment";
  static constexpr auto record_fields() {
    using T = ServerPayment;
    using json::Need;
    return std::tuple{
        de::field<de::string>("mode_of_payment", &T::mode_of_payment, Need::Required),
        de::field<de::dec>("amount", &T::amount, Need::Default, &ser::dec),
    };
  }
};

struct ServerInvoice {
  std::string name;
  std::optional<std::string> tavelo_local_id;
  std::optional<std::string> tavelo_offline_number;
  std::string customer;
  std::optional<std::string> customer_name;
  std::optional<std::string> customer_local_id;
  std::string posting_date;
  std::string currency;
  Decimal grand_total;
  std::optional<std::string> pos_profile;
  std::optional<std::string> taxes_and_charges;
  Decimal loyalty_amount;
  std::vector<ServerInvoiceItem> items;
  std::vector<ServerPayment> payments;
  bool branch_only = false;
  std::optional<Decimal> on_account;
  std::optional<Decimal> credited;
  // Kept in memory only: set by the return-credit settlement on the copy it
  // works on; no after reading.
  bool credit_settled = false;

  bool operator==(const ServerInvoice&) const = default;

  static json::ReadResult<ServerInvoice> deserialize(const json::Value& v);

  static constexpr std::string_view record_name = "ServerInvoice";
  static constexpr auto record_fields() {
    using T = ServerInvoice;
    using json::Need;
    return std::tuple{
        de::field<de::string>("name", &T::name, Need::Required),
        de::field<de::opt_string>("tavelo_local_id", &T::tavelo_local_id),
        de::field<de::opt_string>("tavelo_offline_number", &T::tavelo_offline_number),
        de::field<de::string>("customer", &T::customer),
        de::field<de::opt_string>("customer_name", &T::customer_name),
        de::field<de::opt_string>("customer_local_id", &T::customer_local_id),
        de::field<de::string>("posting_date", &T::posting_date),
        de::field<de::string>("currency", &T::currency),
        de::field<de::dec>("grand_total", &T::grand_total, Need::Default, &ser::dec),
        de::field<de::opt_string>("pos_profile", &T::pos_profile),
        de::field<de::opt_string>("taxes_and_charges", &T::taxes_and_charges),
        de::field<de::dec>("loyalty_amount", &T::loyalty_amount, Need::Default, &ser::dec),
        de::field<de::vec_or_null<ServerInvoiceItem>>("items", &T::items),
        de::field<de::vec_or_null<ServerPayment>>("payments", &T::payments),
        de::field<de::flag>("branch_only", &T::branch_only),
        de::field<de::opt_dec>("on_account", &T::on_account, Need::Default, &ser::opt_dec),
        de::field<de::opt_dec>("credited", &T::credited, Need::Default, &ser::opt_dec),
    };
  }
};

// The invoice as a JSON value with sorted keys (the hub's answer, the till's
// kept copy).
json::Value to_value(const ServerInvoice& invoice);

}  // namespace pos_core::erp::wire
