// What the outlet editor sends when a manager saves a table, a service
// provider or a menu item, read from the command's "input" argument.
//
// Each record reads from a JSON object with camelCase keys (other keys are
// ignored) or from an array of its values in the order declared below. A
// missing required key or a value of the wrong JSON type fails the read with
// the record reader's message; nothing else does. The decimals of a provider
// (`opt_dec`) and an item's prices (`AdminItemPrices::read`) are lenient: a
// number gives its JSON text, a string its trimmed text, anything else none.
// An item's "prices" must be an object (or the five-value array form) and
// may not hold both "dineIn" and "dine_in" (one member under two names).
//
// - `blank(text)`: the trimmed text, none when absent or blank.
// - `opt_dec(value)`: `dec_text` of the value.
// - `dec_map(value)`: an object's members through `dec_text`, keys as given;
//   any other value an empty map.
// - `AdminProviderInput::check()`: the provider's names and percentage, in
//   this order: "Enter the provider's name"; more than 133 characters
//   (Unicode scalar values) in the trimmed display or Arabic name: "A
//   provider's name has at most 133 characters"; "<" or ">" in the display
//   name: "A provider's name cannot have < or >"; a percentage that is not
//   plain decimal text: "The commission is not a number"; below 0 or above
//   100: "The commission must be 0 to 100%"; more than 2 decimals as typed:
//   "The commission has at most 2 decimals". The valid percentage is written
//   without trailing zeros (absent: "0").
// - `AdminTableInput::check()`: "Enter the table's name", "Choose the
//   floor", "Seats must be 1 to 99", "The table number must be 1 or more".
// - `table_edit(input)`: the edit as the table payload reads it (snake_case
//   keys, blank name and section left out).
//
// Refusals are Validation. Plain values and pure functions; safe from any
// thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos_core/json/record.hpp"
#include "pos_core/json/value.hpp"
#include "restaurant_core/admin/item_prices.hpp"
#include "restaurant_core/error.hpp"
#include "restaurant_core/pricing/sizes.hpp"

namespace restaurant_core::admin {

inline constexpr std::size_t kMaxNameChars = 133;
inline constexpr std::int64_t kMinSeats = 1;
inline constexpr std::int64_t kMaxSeats = 99;

std::optional<std::string> blank(const std::optional<std::string>& text);
std::optional<std::string> opt_dec(const pos_core::json::Value* value);
std::map<std::string, std::optional<std::string>> dec_map(const pos_core::json::Value* value);
// The number of Unicode scalar values of UTF-8 text.
std::size_t char_count(std::string_view text);

struct AdminTableInput {
  std::optional<std::string> name;
  std::string table_label;
  std::optional<std::int64_t> table_number;
  std::string floor;
  std::optional<std::string> section;
  std::int64_t seats = 0;
  std::optional<bool> active;
  bool operator==(const AdminTableInput&) const = default;

  RestResult<void> check() const;
};

pos_core::json::Value table_edit(const AdminTableInput& input);

struct AdminProviderInput {
  std::optional<std::string> name;
  std::string provider_name;
  std::optional<std::string> provider_name_ar;
  std::optional<std::string> commission_percent;
  std::optional<std::string> commission_type;
  std::optional<std::string> commission_amount;
  std::optional<bool> enabled;
  bool operator==(const AdminProviderInput&) const = default;

  struct Valid {
    std::string provider_name;
    std::optional<std::string> provider_name_ar;
    std::string commission_percent;
    bool operator==(const Valid&) const = default;
  };
  RestResult<Valid> check() const;
};

struct AdminItemInput {
  std::optional<std::string> item_code;
  std::string item_name;
  std::optional<std::string> item_name_ar;
  std::string item_group;
  std::string uom;
  std::optional<std::string> item_tax_template;
  std::optional<bool> disabled;
  AdminItemPrices prices;
  std::optional<std::vector<sizes::SizeInput>> sizes;
  bool operator==(const AdminItemInput&) const = default;
};

pos_core::json::ReadResult<AdminItemPrices> read_prices(const pos_core::json::Value& value);
// What `opt_dec` and `read_prices` take: a number, or text, or nothing.
pos_core::json::schema::Schema lenient_decimal_schema();
pos_core::json::schema::Schema item_prices_input_schema();

}  // namespace restaurant_core::admin

namespace pos_core::json {

template <>
struct Record<restaurant_core::admin::AdminTableInput> {
  using T = restaurant_core::admin::AdminTableInput;
  static constexpr std::string_view name = "AdminTableInput";
  static constexpr auto fields = std::tuple{
      field("name", &T::name, Need::Optional),
      field("tableLabel", &T::table_label, Need::Required),
      field("tableNumber", &T::table_number, Need::Optional),
      field("floor", &T::floor, Need::Required),
      field("section", &T::section, Need::Optional),
      field("seats", &T::seats, Need::Required),
      field("active", &T::active, Need::Optional),
  };
};

template <>
struct Record<restaurant_core::admin::AdminProviderInput> {
  using T = restaurant_core::admin::AdminProviderInput;
  static ReadResult<std::optional<std::string>> dec(const Value& v) { return restaurant_core::admin::opt_dec(&v); }
  static constexpr std::string_view name = "AdminProviderInput";
  static constexpr auto fields = std::tuple{
      field("name", &T::name, Need::Optional),
      field("providerName", &T::provider_name, Need::Required),
      field("providerNameAr", &T::provider_name_ar, Need::Optional),
      field("commissionPercent", &T::commission_percent, Need::Optional, &dec)
          .described(&restaurant_core::admin::lenient_decimal_schema),
      field("commissionType", &T::commission_type, Need::Optional),
      field("commissionAmount", &T::commission_amount, Need::Optional, &dec)
          .described(&restaurant_core::admin::lenient_decimal_schema),
      field("enabled", &T::enabled, Need::Optional),
  };
};

template <>
struct Record<restaurant_core::admin::AdminItemInput> {
  using T = restaurant_core::admin::AdminItemInput;
  static constexpr std::string_view name = "AdminItemInput";
  static constexpr auto fields = std::tuple{
      field("itemCode", &T::item_code, Need::Default),
      field("itemName", &T::item_name, Need::Required),
      field("itemNameAr", &T::item_name_ar, Need::Default),
      field("itemGroup", &T::item_group, Need::Required),
      field("uom", &T::uom, Need::Required),
      field("itemTaxTemplate", &T::item_tax_template, Need::Default),
      field("disabled", &T::disabled, Need::Default),
      field("prices", &T::prices, Need::Required, &restaurant_core::admin::read_prices)
          .described(&restaurant_core::admin::item_prices_input_schema),
      field("sizes", &T::sizes, Need::Default),
  };
};

}  // namespace pos_core::json

namespace restaurant_core::admin {

// A menu item picture to send ("data": strict Base64; absent, null or blank
// removes the item's picture).
struct ItemImageInput {
  std::string item_code;
  std::optional<std::string> file_name;
  std::optional<std::string> data;
  bool operator==(const ItemImageInput&) const = default;
};

// The server's answer about one item's picture: "itemCode" (or
// "item_code"), "image" and "dataUrl" (or "data_url"); other keys ignored.
struct ItemImageAnswer {
  std::string item_code;
  std::optional<std::string> image;
  std::optional<std::string> data_url;
  bool operator==(const ItemImageAnswer&) const = default;
};

pos_core::json::ReadResult<ItemImageAnswer> read_image_answer(const pos_core::json::Value& value);
pos_core::json::Value to_json(const ItemImageAnswer& answer);
pos_core::json::schema::Schema item_image_answer_schema();

}  // namespace restaurant_core::admin

namespace pos_core::json {

template <>
struct Record<restaurant_core::admin::ItemImageInput> {
  using T = restaurant_core::admin::ItemImageInput;
  static constexpr std::string_view name = "ItemImageInput";
  static constexpr auto fields = std::tuple{
      field("itemCode", &T::item_code, Need::Required),
      field("fileName", &T::file_name, Need::Default),
      field("data", &T::data, Need::Default),
  };
};

}  // namespace pos_core::json
