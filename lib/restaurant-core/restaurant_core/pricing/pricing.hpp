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
// `Resolver` answers the unit rate of an item for one order: the lists to
// try are the provider's price list (a known provider with a list, enabled
// or not), else the order type's list (quick_sale as takeaway), then the
// default list, each once. The default list is the catalogue's price on the
// profile's list; any other list takes the channel price rows ("channel_price"
// masters) of that list and item in the wanted unit (a row without a unit
// only for the stock unit), in the profile's currency or none, valid today
// (dates compared as text), the exact unit first, then the latest
// valid_from (undated last), then the row name; a unit without a row of its
// own takes the stock unit's rate times its factor. Without a pricing
// configuration every rate is the catalogue's. Rates are rounded half to even
// at the currency precision (0..6); an unknown item has no rate.
// `price_event` writes the resolved rate into one order line ("rate" as
// text at the precision); a line without an item code or a rate is left.
//
// `label_of` / `provider_label` give the English and Arabic label under
// which a provider is printed (a name that is not a provider is its own
// label); `to_json` writes the pricing view and the provider view in the
// interface's key order.
//
// Pure functions except `providers`, `provider_label` and the resolver,
// which read the store on the caller's connection (one thread at a time,
// like the connection).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <unordered_map>
#include <string>
#include <string_view>
#include <vector>

#include "pos_core/db/connection.hpp"
#include "pos_core/base/decimal.hpp"
#include "pos_core/json/schema_fwd.hpp"
#include "pos_core/json/value.hpp"
#include "pos_core/repo/profile.hpp"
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

// The pricing view of the interface: {"defaultPriceList",
// "orderTypePriceLists": {"delivery", "dine_in", "takeaway"}} or null.
pos_core::json::Value pricing_view(const std::optional<PricingConfig>& config);
pos_core::json::Value to_json(const ServiceProviderView& provider);
// What those write.
pos_core::json::schema::Schema pricing_view_schema();
pos_core::json::schema::Schema provider_view_schema();

struct Label {
  std::string label;
  std::optional<std::string> label_ar;
  bool operator==(const Label&) const = default;
};
std::optional<Label> label_of(const std::vector<ServiceProviderView>& providers,
                              const std::optional<std::string>& name);
RestResult<std::optional<Label>> provider_label(pos_core::db::Connection& conn, const std::optional<std::string>& name);

struct PriceRow {
  std::string name;
  std::string price_list;
  std::string item_code;
  std::optional<std::string> uom;
  std::optional<std::string> currency;
  std::optional<std::string> valid_from;
  std::optional<std::string> valid_upto;
  pos_core::Decimal price_list_rate;
  bool operator==(const PriceRow&) const = default;

  static std::optional<PriceRow> from_record(const pos_core::json::Value& record);
};

// The rate of the row that applies in one list (see the header comment).
std::optional<pos_core::Decimal> exact(const std::vector<PriceRow>& rows, std::string_view price_list,
                                       std::string_view item_code, std::string_view currency, std::string_view today,
                                       std::uint32_t precision, std::string_view uom, bool stock);

class Resolver {
 public:
  static RestResult<Resolver> load(pos_core::db::Connection& conn, const pos_core::repo::profile::Profile& profile,
                                   const pos_core::json::Value& settings, std::string today);

  RestResult<std::optional<pos_core::Decimal>> rate(std::string_view item_code, std::optional<std::string_view> uom,
                                                    std::string_view order_type,
                                                    std::optional<std::string_view> provider) const;
  const ServiceProviderView* provider(std::string_view name) const;
  const std::optional<PricingConfig>& config() const { return config_; }
  std::uint32_t precision() const { return precision_; }

 private:
  pos_core::db::Connection* conn_ = nullptr;
  const pos_core::repo::profile::Profile* profile_ = nullptr;
  std::vector<ServiceProviderView> providers_;
  std::string currency_;
  std::string today_;
  std::optional<PricingConfig> config_;
  std::unordered_map<std::string, std::vector<PriceRow>> rows_;
  std::uint32_t precision_ = 2;
};

// Prices one order line in place (see the header comment).
RestResult<void> price_event(const Resolver& resolver, pos_core::json::Value& line, std::string_view order_type,
                             std::optional<std::string_view> provider);

}  // namespace restaurant_core::pricing
