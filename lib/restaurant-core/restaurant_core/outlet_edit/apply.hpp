// Outlet edits written into this till's own masters before the server has
// seen them, from the JSON payload of the edit's outbox event. The till that
// made the edit (inside its save transaction) and the outlet hub (when a
// paired till pushes it) run the same functions.
//
// Existing server rows are updated in place; rows only an edit creates are
// named "LOCAL-<code>-default" (plain price) and "LOCAL-<code>-<list>"
// (channel price), and the server's pulled rows replace them later
// (`drop_provisional`).
//
// Before the first unsent edit of a table or item is written, the server's
// copy is kept (outlet_edit/site_copy.hpp).
//
// - `apply_item`: the catalogue item (a new one with its unit alone; an
//   existing one keeps its brand, barcodes and other units), the plain
//   price (the item's undated server row for the unit, else its LOCAL- row;
//   a price that is not a decimal is Validation "price"), the undated
//   channel rows of every order-type list and of every provider the payload
//   names (a missing or blank rate deletes them; the default list is never
//   written), the sizes (`apply_sizes`) and the mark "provisional:<code>" =
//   "pending".
// - `apply_table`: the stored table (or a new square layout) with the
//   payload's members; `apply_provider`: the stored provider (or a new one
//   with the list "<name> Prices") with the payload's members and the mark
//   "provider_pending:<name>" = "1".
// - `shared_provider_prices`: unless `shared_prices_editable`, a price for a
//   provider shared by the company must equal its current undated rate (then
//   it is taken out of the payload), else Validation "<provider> is shared by
//   the company: only a System Manager changes its prices".
// - `rate_at`, `plain_rate`, `item_lists`: the readers the payload code
//   shares (see the .cpp).
//
// Missing "local_id": Validation "local_id is required" (a provider without
// name: "provider_name is required"). Store failures as the stores give
// them. Free functions over the caller's transaction; one thread at a time.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pos_core/base/clock.hpp"
#include "pos_core/base/decimal.hpp"
#include "pos_core/db/connection.hpp"
#include "pos_core/json/value.hpp"
#include "pos_core/repo/profile.hpp"
#include "restaurant_core/error.hpp"
#include "restaurant_core/pricing/pricing.hpp"

namespace restaurant_core::outlet_edit {

using ItemList = std::pair<std::string, std::optional<std::string>>;

// The rate text of `key` in the prices object ("providers.<name>" looks in
// its "providers"): a number's JSON text, a string trimmed; none otherwise.
std::optional<std::string> rate_at(const pos_core::json::Value& prices, std::string_view key);
// The rate of the first undated record of that list and item.
std::optional<pos_core::Decimal> plain_rate(const std::vector<pos_core::json::Value>& records,
                                            std::string_view price_list, std::string_view item_code);
// ("dine_in", list), ("takeaway", list), ("delivery", list), then
// ("providers.<name>", the provider's list) for each provider.
std::vector<ItemList> item_lists(const std::optional<pricing::PricingConfig>& config,
                                 const std::vector<pricing::ServiceProviderView>& providers);

RestResult<void> apply_item(pos_core::db::Connection& conn, const pos_core::repo::profile::Profile& profile,
                            const pos_core::json::Value& settings, const pos_core::json::Value& payload,
                            pos_core::clock::Instant now);
RestResult<void> apply_table(pos_core::db::Connection& conn, const pos_core::json::Value& payload,
                             pos_core::clock::Instant now);
RestResult<void> apply_provider(pos_core::db::Connection& conn, const pos_core::json::Value& payload,
                                pos_core::clock::Instant now);

RestResult<bool> shared_prices_editable(pos_core::db::Connection& conn, const pos_core::repo::profile::Profile& profile,
                                        const pos_core::json::Value& settings, std::string_view approver);
RestResult<void> shared_provider_prices(pos_core::db::Connection& conn, const pos_core::repo::profile::Profile& profile,
                                        const pos_core::json::Value& settings, std::string_view item_code,
                                        std::string_view approver, pos_core::json::Value& payload);

}  // namespace restaurant_core::outlet_edit
