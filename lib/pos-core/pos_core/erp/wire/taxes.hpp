// The sales taxes of the bootstrap: the profile's default tax rows
// (`BootstrapTax`), named sales tax templates with their rows
// (`BootstrapTaxTemplate`, `BootstrapTemplateTax`) and per-item tax templates
// (`ItemTaxTemplate`, `ItemTaxTemplateRow`).
//
// The records carry the server's values unchanged. Required keys: a default
// row's "charge_type" and "account_head", an item tax template's "name", an
// item tax row's "tax_type" (required as keys only: null reads as empty text).
// A template row requires nothing and keeps an absent charge type apart from
// any text. Every list here is strict (de::vec_or_null): one bad row fails the
// record that holds it, and with it the bootstrap. Read only, never written.
//
// Plain values; safe to copy between threads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "pos_core/base/decimal.hpp"
#include "pos_core/erp/wire/de.hpp"

namespace pos_core::erp::wire {

struct BootstrapTax {
  std::int64_t idx = 0;
  std::string charge_type;
  std::string account_head;
  std::string description;
  Decimal rate;
  bool included_in_print_rate = false;
  std::optional<std::string> description_ar{};

  bool operator==(const BootstrapTax&) const = default;

  static json::ReadResult<BootstrapTax> deserialize(const json::Value& v);

  static constexpr std::string_view record_name = "BootstrapTax";
  static constexpr auto record_fields() {
    using T = BootstrapTax;
    using json::Need;
    return std::tuple{
        de::field<de::int_>("idx", &T::idx),
        de::field<de::string>("charge_type", &T::charge_type, Need::Required),
        de::field<de::string>("account_head", &T::account_head, Need::Required),
        de::field<de::string>("description", &T::description),
        de::field<de::dec>("rate", &T::rate),
        de::field<de::flag>("included_in_print_rate", &T::included_in_print_rate),
        de::field<de::opt_string>("description_ar", &T::description_ar),
    };
  }
};

struct BootstrapTemplateTax {
  std::optional<std::string> charge_type;
  std::string account_head;
  std::string description;
  Decimal rate;
  bool included_in_print_rate = false;
  std::optional<std::string> description_ar{};

  bool operator==(const BootstrapTemplateTax&) const = default;

  static json::ReadResult<BootstrapTemplateTax> deserialize(const json::Value& v);

  static constexpr std::string_view record_name = "BootstrapTemplateTax";
  static constexpr auto record_fields() {
    using T = BootstrapTemplateTax;
    return std::tuple{
        de::field<de::opt_string>("charge_type", &T::charge_type),
        de::field<de::string>("account_head", &T::account_head),
        de::field<de::string>("description", &T::description),
        de::field<de::dec>("rate", &T::rate),
        de::field<de::flag>("included_in_print_rate", &T::included_in_print_rate),
        de::field<de::opt_string>("description_ar", &T::description_ar),
    };
  }
};

struct BootstrapTaxTemplate {
  std::string name;
  std::string title;
  bool is_default = false;
  std::vector<BootstrapTemplateTax> taxes;

  bool operator==(const BootstrapTaxTemplate&) const = default;

  static json::ReadResult<BootstrapTaxTemplate> deserialize(const json::Value& v);

  static constexpr std::string_view record_name = "BootstrapTaxTemplate";
  static constexpr auto record_fields() {
    using T = BootstrapTaxTemplate;
    return std::tuple{
        de::field<de::string>("name", &T::name),
        de::field<de::string>("title", &T::title),
        de::field<de::flag>("is_default", &T::is_default),
        de::field<de::vec_or_null<BootstrapTemplateTax>>("taxes", &T::taxes),
    };
  }
};

struct ItemTaxTemplateRow {
  std::string tax_type;
  Decimal tax_rate;

  bool operator==(const ItemTaxTemplateRow&) const = default;

  static json::ReadResult<ItemTaxTemplateRow> deserialize(const json::Value& v);

  static constexpr std::string_view record_name = "ItemTaxTemplateRow";
  static constexpr auto record_fields() {
    using T = ItemTaxTemplateRow;
    return std::tuple{
        de::field<de::string>("tax_type", &T::tax_type, json::Need::Required),
        de::field<de::dec>("tax_rate", &T::tax_rate),
    };
  }
};

struct ItemTaxTemplate {
  std::string name;
  std::vector<ItemTaxTemplateRow> taxes;

  bool operator==(const ItemTaxTemplate&) const = default;

  static json::ReadResult<ItemTaxTemplate> deserialize(const json::Value& v);

  static constexpr std::string_view record_name = "ItemTaxTemplate";
  static constexpr auto record_fields() {
    using T = ItemTaxTemplate;
    return std::tuple{
        de::field<de::string>("name", &T::name, json::Need::Required),
        de::field<de::vec_or_null<ItemTaxTemplateRow>>("taxes", &T::taxes),
    };
  }
};

}  // namespace pos_core::erp::wire
