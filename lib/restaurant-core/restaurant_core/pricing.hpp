// The outlet's price-list settings and its service providers.
//
// `config` reads the "pricing" object of the restaurant settings: the
// default price list (the profile's own when it names none), one price list
// per order type (dine_in, takeaway, delivery) and the list of price lists
// (trimmed, sorted, each once); none when the settings hold no "pricing"
// object, which means the outlet prices from the profile's list alone.
//
// `providers` lists the stored "service_provider" master records that give a
// view (those with a name), disabled ones included, by sort order and then
// name. A provider is enabled unless its "enabled" reads as the integer 0.
//
// Pure functions except `providers`, which reads the store on the caller's
// connection (one thread at a time, like the connection).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos_core/db/connection.hpp"
#include "pos_core/json/value.hpp"
#include "restaurant_core/error.hpp"

namespace restaurant_core::pricing {

struct PricingConfig {
  std::string default_price_list;
  std::optional<std::string> dine_in;
  std::optional<std::string> takeaway;
  std::optional<std::string> delivery;
  std::vector<std::string> price_lists;
  bool operator==(const PricingConfig&) const = default;
};

std::optional<PricingConfig> config(const pos_core::json::Value& settings, std::string_view profile_price_list);

// The outlet's price lists as one comparable text: the compact JSON list of
// `config`'s price lists, "[]" without a pricing configuration.
std::string price_lists_key(const pos_core::json::Value& settings, std::string_view profile_price_list);

struct ServiceProviderView {
  std::string name;
  std::string provider_name;
  std::optional<std::string> provider_name_ar;
  std::string price_list;
  bool enabled = true;
  std::int64_t sort_order = 0;
  bool shared = false;
  bool operator==(const ServiceProviderView&) const = default;
};

// The integer reading of provider records: an integer (saturated to 64
// bits), a float truncated toward zero, true 1, false 0, a trimmed text of
// [+-]digits; none for anything else.
std::optional<std::int64_t> int_value(const pos_core::json::Value* value);

std::optional<ServiceProviderView> provider_view(const pos_core::json::Value& record);
RestResult<std::vector<ServiceProviderView>> providers(pos_core::db::Connection& conn);

}  // namespace restaurant_core::pricing
