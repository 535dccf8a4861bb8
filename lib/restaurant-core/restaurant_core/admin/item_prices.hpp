// A menu item's prices as the item editor shows and sends them.
//
// `AdminItemPrices`: the default price and the dine-in, takeaway and
// delivery prices (each an optional text) and a map from provider name
// (byte order, the name as given) to an optional price text.
// `read(value)` takes a JSON object leniently: "default", "dineIn" (also
// "dine_in"), "takeaway", "delivery" through `dec_text` (a number's JSON
// text, a string trimmed, none for blank text and every other value) and
// "providers" (an object: each member through `dec_text`; anything else an
// empty map); other keys are ignored. `at_precision(places)` rounds every
// present price that reads as a decimal to `places` decimals (half to even,
// never "-0") and writes exactly that many; other texts stay as they are.
// `to_json`: {"default", "dineIn", "takeaway", "delivery", "providers"}.
// `check(precision)`: the payload's prices {"default", "dine_in",
// "takeaway", "delivery", "providers"}, each price the trimmed text as typed
// (null when absent), judged in this order: the default ("Enter the default
// price" when absent), each provider by name (labelled with its name), then
// "Dine-in price", "Takeaway price", "Delivery price". A price must be plain
// decimal text ("<label>: <text> is not a price"; no exponent), 0 or more
// ("<label>: a price is 0 or more") and need at most `precision` decimals
// after its trailing zeros ("<label>: a price has at most <p> decimals").
//
// Plain values and pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "pos_core/json/schema_fwd.hpp"
#include "pos_core/json/value.hpp"
#include "restaurant_core/error.hpp"

namespace restaurant_core::admin {

std::optional<std::string> dec_text(const pos_core::json::Value* value);

struct AdminItemPrices {
  std::optional<std::string> default_price;
  std::optional<std::string> dine_in;
  std::optional<std::string> takeaway;
  std::optional<std::string> delivery;
  std::map<std::string, std::optional<std::string>> providers;
  bool operator==(const AdminItemPrices&) const = default;

  static AdminItemPrices read(const pos_core::json::Value& value);
  AdminItemPrices at_precision(std::uint32_t places) const;
  RestResult<pos_core::json::Value> check(std::uint32_t precision) const;
};

pos_core::json::Value to_json(const AdminItemPrices& prices);
pos_core::json::schema::Schema item_prices_schema();

}  // namespace restaurant_core::admin
