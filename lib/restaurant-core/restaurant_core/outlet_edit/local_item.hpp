// A menu item read back from this till's own masters for the item editor.
//
// - `local_item(conn, ctx, code, user)`: the catalogue item ("Item <code>
//   not found" when missing), its default price (the first undated enabled
//   plain price row of its stock unit, else of no unit, then by name), its
//   undated rate on every order-type and provider list (`item_lists`, none
//   without a list or a row), all at the currency precision (0..6), its
//   sizes (`local_sizes`) and whether `user` may change shared providers'
//   prices (`shared_prices_editable`).
// - `local_sizes(conn, code, default price in minor units, precision)`: the
//   options of the item's size group "SIZE-<code>" when the item's link
//   record lists it, the group is stored and enabled and the item has a
//   default price; each enabled option's price (default + its difference)
//   and difference at the precision. An option whose difference does not
//   read hides every size (logged at warn). None otherwise.
//
// Reads only. Failures: NotFound above, the stores' errors. Free functions
// over the caller's connection; one thread at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pos_core/db/connection.hpp"
#include "restaurant_core/admin/item_prices.hpp"
#include "restaurant_core/env/ctx.hpp"
#include "restaurant_core/error.hpp"

namespace restaurant_core::admin {

struct AdminSize {
  std::string name;
  std::optional<std::string> name_ar;
  std::string price;
  std::string price_delta;
  bool is_default = false;
  bool operator==(const AdminSize&) const = default;
};

struct AdminItem {
  std::string item_code;
  std::string item_name;
  std::optional<std::string> item_name_ar;
  std::string item_group;
  std::string uom;
  std::optional<std::string> item_tax_template;
  bool disabled = false;
  AdminItemPrices prices;
  std::vector<AdminSize> sizes;
  std::optional<std::string> size_group;
  bool shared_prices_editable = false;
  bool operator==(const AdminItem&) const = default;
};

}  // namespace restaurant_core::admin

namespace restaurant_core::outlet_edit {

using SizesShown = std::pair<std::vector<admin::AdminSize>, std::string>;

RestResult<admin::AdminItem> local_item(pos_core::db::Connection& conn, const env::Ctx& ctx, std::string_view code,
                                        std::string_view user);
RestResult<std::optional<SizesShown>> local_sizes(pos_core::db::Connection& conn, std::string_view code,
                                                  std::optional<std::int64_t> default_minor, std::uint32_t precision);

}  // namespace restaurant_core::outlet_edit
