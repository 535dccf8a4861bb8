/*
 * Builds the editor's view of one menu item out of the catalogue row, the price rows and the size
 * group records. local_item first resolves the item, then its default price in minor units, which
 * serves twice: as the "default" price text and as the base that local_sizes adds each option's
 * difference to. Prices are gathered as a JSON object and then read into the typed struct. Store
 * errors end the read early, while missing prices or sizes just stay empty.
 */
#include "restaurant_core/outlet_edit/local_item.hpp"

#include <algorithm>

#include "pos_core/base/money.hpp"
#include "pos_core/base/text.hpp"
#include "pos_core/logging/log.hpp"
#include "pos_core/repo/catalog.hpp"
#include "restaurant_core/bill/shares.hpp"
#include "restaurant_core/outlet_edit/apply.hpp"
#include "restaurant_core/outlet_edit/edits.hpp"
#include "restaurant_core/outlet_edit/sizes.hpp"
#include "restaurant_core/pricing/sizes.hpp"
#include "restaurant_core/store/masters.hpp"
#include "restaurant_core/values.hpp"

namespace restaurant_core::outlet_edit {

namespace json = pos_core::json;
namespace logging = pos_core::logging;
using pos_core::db::Connection;
using values::member;
using values::trimmed_text;

namespace {

constexpr logging::Target kLog{"restaurant_core::outlet_edit"};

// A missing or unreadable flag counts as enabled.
bool switched_off(const json::Value& record) { return int_value(member(record, "disabled")).value_or(0) != 0; }

// The comparison in ORDER BY is 1 for a row of the stock unit, so descending order puts it ahead
// of rows without a unit; the name then settles ties, which keeps the choice the same from one
// read to the next. No matching row is an empty optional, not an error.
RestResult<std::optional<std::int64_t>> default_minor(Connection& conn, const pos_core::repo::catalog::ItemRow& item) {
  auto minor = conn.query_int64(
      "SELECT price_list_rate_minor FROM item_price WHERE item_code = ?1 AND disabled = 0 "
      "AND COALESCE(valid_from, '') = '' AND COALESCE(valid_upto, '') = '' "
      "AND (uom = ?2 OR uom IS NULL OR uom = '') ORDER BY (uom = ?2) DESC, name LIMIT 1",
      item.item_code, item.stock_uom);
  if (!minor) return error::fail(RestError(minor.error()));
  return *minor;
}

}  // namespace

RestResult<std::optional<SizesShown>> local_sizes(Connection& conn, std::string_view code,
                                                  std::optional<std::int64_t> default_price, std::uint32_t precision) {
  using None = std::optional<SizesShown>;
  const std::string group = "SIZE-" + std::string(code);
  const auto link = TRY(item_modifier_record(conn, code));
  const json::Value* groups = link ? member(*link, "modifier_groups") : nullptr;
  // The type check on each entry comes first, so a link list holding something other than texts is
  // passed over without being read as text.
  const bool linked = groups && groups->is_array() &&
                      std::any_of(groups->as_array().begin(), groups->as_array().end(),
                                  [&](const json::Value& g) { return g.is_string() && g.as_string() == group; });
  // Options store only differences, so without a default price there is nothing to add them to.
  if (!linked || !default_price) return None{};
  const auto record = TRY(store::master(conn, "modifier_group", group));
  if (!record || switched_off(*record)) return None{};
  const std::string base = pos_core::money::fmt_minor(*default_price, precision);
  std::vector<admin::AdminSize> out;
  if (const json::Value* options = member(*record, "options"); options && options->is_array()) {
    for (const json::Value& o : options->as_array()) {
      // Skipped before its difference is read, so a switched-off option with a broken price_delta
      // does not hide the others.
      if (switched_off(o)) continue;
      // Stays empty when price_delta is missing or is neither a number nor a text; size_price then
      // decides whether that reads.
      std::string delta;
      if (const json::Value* d = member(o, "price_delta")) {
        if (d->is_number()) delta = json::to_string(*d);
        else if (d->is_string()) delta = std::string(pos_core::text::trim(d->as_string()));
      }
      auto price = sizes::size_price(base, delta, precision);
      // Applying the difference to "0" formats it at the same precision as the price: "-2.5"
      // becomes "-2.50" at two digits.
      auto difference = sizes::size_price("0", delta, precision);
      // Options already collected are dropped too, so the editor gets the full set of enabled
      // sizes or none.
      if (!price || !difference) {
        kLog.warn("size group option has an unreadable price_delta; sizes not shown",
                  {logging::text("item", code), logging::text("group", group), logging::text("delta", delta)});
        return None{};
      }
      out.push_back({trimmed_text(member(o, "name")).value_or(""), trimmed_text(member(o, "name_ar")), *price,
                     *difference, int_value(member(o, "is_default")).value_or(0) != 0});
    }
  }
  // A linked, enabled group without enabled options still gives a result: an empty list together
  // with the group's name.
  return std::optional<SizesShown>(SizesShown{std::move(out), group});
}

RestResult<admin::AdminItem> local_item(Connection& conn, const env::Ctx& ctx, std::string_view code,
                                        std::string_view user) {
  auto found = pos_core::repo::catalog::get_item(conn, code);
  // Two layers are unwrapped here: the outer one is a failed read, the inner one an item that does
  // not exist.
  if (!found) return error::fail(RestError(found.error()));
  if (!*found) return error::fail(RestError(ErrorCode::NotFound, "Item " + std::string(code) + " not found"));
  const auto& item = **found;
  const std::uint32_t precision = std::min<std::uint32_t>(ctx.currency_precision, 6);
  const auto plain = TRY(default_minor(conn, item));

  json::Value prices = json::Value::object();
  prices.push_member("default",
                     plain ? json::Value(pos_core::money::fmt_minor(*plain, precision)) : json::Value(nullptr));
  json::Value by_provider = json::Value::object();
  const auto config = pricing::config(ctx.settings, ctx.profile.view().price_list);
  const auto providers = TRY(pricing::providers(conn));
  // Loaded once and reused for every list in the loop below.
  const auto records = TRY(store::item_masters(conn, "channel_price", item.item_code));
  // Each key gets an entry even when no rate is found, with null as its price.
  for (const auto& [key, list] : item_lists(config, providers)) {
    json::Value price(nullptr);
    if (list)
      if (auto rate = plain_rate(records, *list, code)) price = shares::round(*rate, precision).to_string();
    // "providers." is 10 characters long, so "providers.P" is filed under "P" in the nested
    // object; keys without the prefix go to the top level.
    if (key.starts_with("providers."))
      by_provider.push_member(key.substr(10), std::move(price));
    else
      prices.push_member(key, std::move(price));
  }
  prices.push_member("providers", std::move(by_provider));

  admin::AdminItem out;
  out.item_code = item.item_code;
  out.item_name = item.item_name;
  out.item_name_ar = item.item_name_ar;
  out.item_group = item.item_group.value_or("");
  out.uom = item.stock_uom;
  out.item_tax_template = item.item_tax_template;
  out.disabled = item.disabled;
  out.prices = admin::AdminItemPrices::read(prices).at_precision(precision);
  // Without a result the list stays empty and size_group stays unset.
  if (auto shown = TRY(local_sizes(conn, code, plain, precision))) {
    out.sizes = std::move(shown->first);
    out.size_group = std::move(shown->second);
  }
  out.shared_prices_editable = TRY(shared_prices_editable(conn, ctx.profile, ctx.settings, user));
  return out;
}

}  // namespace restaurant_core::outlet_edit
