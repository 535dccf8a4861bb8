// POS profiles as the server sends them.
//
// `BootstrapProfile` is the till's POS profile inside the bootstrap: company,
// warehouse, price list, currency and default customer of its sales, its
// switches, its sales tax templates and scale barcode rules. "name",
// "company" and "currency" are required (as keys); "tax_templates",
// "item_groups" and "customer_groups" are strict lists (one bad element fails
// the profile and the bootstrap); "scale_barcode_rules" is lenient. The item
// and customer groups are kept as the JSON values the server sent.
//
// `PosProfileRow` is one profile of the answer to "device.list_pos_profiles":
// "name" (required), "company", "currency" and "warehouse", and every other
// member kept unchanged in `other` (for flags such as "restaurant_mode"). It is
// read only from a JSON object; an array or any other kind fails.
//
// Both are read only. Plain values; safe to copy between threads.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "pos_core/base/decimal.hpp"
#include "pos_core/erp/wire/de.hpp"
#include "pos_core/erp/wire/scale_rules.hpp"
#include "pos_core/erp/wire/taxes.hpp"
#include "pos_core/json/value.hpp"

namespace pos_core::erp::wire {

struct BootstrapProfile {
  std::string name;
  std::string company;
  std::string warehouse;
  std::string selling_price_list;
  std::string currency;
  std::int64_t currency_precision = 0;
  Decimal smallest_currency_fraction_value;
  std::optional<std::string> customer;
  bool update_stock = false;
  bool ignore_pricing_rule = false;
  bool allow_rate_change = false;
  bool allow_discount_change = false;
  bool disable_rounded_total = false;
  std::optional<std::string> taxes_and_charges;
  std::vector<json::Value> item_groups;
  std::vector<json::Value> customer_groups;
  std::optional<Decimal> write_off_limit;
  std::optional<std::string> print_format;
  bool allow_negative_stock = false;
  std::vector<BootstrapTaxTemplate> tax_templates;
  bool loyalty_enabled = false;
  bool allow_return_without_invoice = false;
  std::vector<BootstrapScaleRule> scale_barcode_rules;

  bool operator==(const BootstrapProfile&) const = default;

  static json::ReadResult<BootstrapProfile> deserialize(const json::Value& v);

  static constexpr std::string_view record_name = "BootstrapProfile";
  static constexpr auto record_fields() {
    using T = BootstrapProfile;
    using json::Need;
    return std::tuple{
        de::field<de::string>("name", &T::name, Need::Required),
        de::field<de::string>("company", &T::company, Need::Required),
        de::field<de::string>("warehouse", &T::warehouse),
        de::field<de::string>("selling_price_list", &T::selling_price_list),
        de::field<de::string>("currency", &T::currency, Need::Required),
        de::field<de::int_>("currency_precision", &T::currency_precision),
        de::field<de::dec>("smallest_currency_fraction_value", &T::smallest_currency_fraction_value),
        de::field<de::opt_string>("customer", &T::customer),
        de::field<de::flag>("update_stock", &T::update_stock),
        de::field<de::flag>("ignore_pricing_rule", &T::ignore_pricing_rule),
        de::field<de::flag>("allow_rate_change", &T::allow_rate_change),
        de::field<de::flag>("allow_discount_change", &T::allow_discount_change),
        de::field<de::flag>("disable_rounded_total", &T::disable_rounded_total),
        de::field<de::opt_string>("taxes_and_charges", &T::taxes_and_charges),
        de::field<de::vec_or_null<json::Value>>("item_groups", &T::item_groups),
        de::field<de::vec_or_null<json::Value>>("customer_groups", &T::customer_groups),
        de::field<de::opt_dec>("write_off_limit", &T::write_off_limit),
        de::field<de::opt_string>("print_format", &T::print_format),
        de::field<de::flag>("allow_negative_stock", &T::allow_negative_stock),
        de::field<de::vec_or_null<BootstrapTaxTemplate>>("tax_templates", &T::tax_templates),
        de::field<de::flag>("loyalty_enabled", &T::loyalty_enabled),
        de::field<de::flag>("allow_return_without_invoice", &T::allow_return_without_invoice),
        de::field<de::lenient_vec<BootstrapScaleRule>>("scale_barcode_rules", &T::scale_barcode_rules),
    };
  }
};

struct PosProfileRow {
  std::string name;
  std::string company;
  std::string currency;
  std::string warehouse;
  // Every other member of the server's row, unchanged.
  std::map<std::string, json::Value, std::less<>> other;

  bool operator==(const PosProfileRow&) const = default;

  // The member `key` of `other`, or nullptr.
  const json::Value* find(std::string_view key) const;

  static json::ReadResult<PosProfileRow> deserialize(const json::Value& v);

  // Read from a JSON object only, never from an array.
  static constexpr bool objects_only = true;

  static constexpr std::string_view record_name = "PosProfileRow";
  static constexpr auto record_fields() {
    using T = PosProfileRow;
    return std::tuple{
        de::field<de::string>("name", &T::name, json::Need::Required),
        de::field<de::string>("company", &T::company),
        de::field<de::string>("currency", &T::currency),
        de::field<de::string>("warehouse", &T::warehouse),
    };
  }
  static json::ReadResult<void> on_unknown(PosProfileRow& row, const json::Member& m) {
    row.other.insert_or_assign(m.key, de::json_value(m.value));
    return {};
  }
};

}  // namespace pos_core::erp::wire
