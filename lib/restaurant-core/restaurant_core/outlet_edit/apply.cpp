/*
 * Turns an edit's JSON payload into rows of the local catalogue and into JSON master records,
 * through the caller's connection. An item goes through in a fixed order: site copy, catalogue
 * item, plain price, channel rows, sizes, then the pending mark, with `item_lists` and `rate_at`
 * pairing each price list with its rate in the payload. Any step that fails returns at once and
 * nothing here undoes the earlier writes, so that is left to the caller's transaction.
 * `shared_provider_prices` works on the payload instead of the store: a provider it takes out
 * counts as not named in a later `apply_item`, which then leaves that provider's rows alone.
 */
#include "restaurant_core/outlet_edit/apply.hpp"

#include <algorithm>

#include "pos_core/base/text.hpp"
#include "pos_core/repo/catalog.hpp"
#include "pos_core/repo/invoice.hpp"
#include "restaurant_core/env/ctx.hpp"
#include "restaurant_core/outlet_edit/edits.hpp"
#include "restaurant_core/outlet_edit/site_copy.hpp"
#include "restaurant_core/outlet_edit/sizes.hpp"
#include "restaurant_core/pricing/sizes.hpp"
#include "restaurant_core/store/masters.hpp"
#include "restaurant_core/store/meta.hpp"
#include "restaurant_core/values.hpp"

namespace restaurant_core::outlet_edit {

namespace json = pos_core::json;
namespace catalog = pos_core::repo::catalog;
using pos_core::Decimal;
using pos_core::db::Connection;
using values::member;
using values::trimmed_text;

namespace {

constexpr std::string_view kProvidersKey = "providers.";

// A missing member becomes JSON null, so a record filled through this has the key even when the
// payload does not.
json::Value copied(const json::Value& payload, std::string_view key) {
  const json::Value* v = member(payload, key);
  return v ? *v : json::Value(nullptr);
}

// Blank dates count as no date, because `trimmed_text` gives none for them. A record without a
// price list or item code matches nothing, since an empty optional never equals a string.
bool undated_of(const json::Value& record, std::string_view list, std::string_view code) {
  return record.is_object() && trimmed_text(record.find("price_list")) == std::string(list) &&
         trimmed_text(record.find("item_code")) == std::string(code) && !trimmed_text(record.find("valid_from")) &&
         !trimmed_text(record.find("valid_upto"));
}

// Shared by the plain price and the sizes, so both are stored with the same number of decimals.
std::uint32_t precision_of(const pos_core::repo::profile::Profile& profile) {
  return pos_core::repo::invoice::clamp_precision(profile.bootstrap.profile.currency_precision);
}

// The name of the plain price row a default price is written to: the item's
// undated, enabled row for the unit (server rows before LOCAL- rows), else
// a new LOCAL- row.
RestResult<std::string> plain_row_name(Connection& conn, std::string_view code, std::string_view unit) {
  // The LIKE test yields 0 or 1, so names that do not start with LOCAL- sort first and the name
  // settles ties. A row without a unit matches any unit; a row for another unit is never picked.
  auto name = conn.query_text(
      "SELECT name FROM item_price WHERE item_code = ?1 AND disabled = 0 AND (uom IS NULL OR uom = '' OR uom = ?2) "
      "AND COALESCE(valid_from, '') = '' AND COALESCE(valid_upto, '') = '' "
      "ORDER BY name LIKE 'LOCAL-%', name LIMIT 1",
      code, unit);
  // Two levels: the outer result is a failed query, the inner optional is a query that found no
  // row, which leads to the new name.
  if (!name) return error::fail(RestError(name.error()));
  if (*name) return **name;
  return "LOCAL-" + std::string(code) + "-default";
}

// Builds the item record from nothing and upserts it. What the payload does not carry (brand,
// barcodes, other units) therefore has to be read from the stored item first, and a failed read
// stops the edit before the item is written.
RestResult<void> store_item(Connection& conn, const json::Value& payload, std::string_view code, std::string_view unit,
                            pos_core::clock::Instant now) {
  auto existing = catalog::get_item(conn, code);
  if (!existing) return error::fail(RestError(existing.error()));
  pos_core::erp::wire::ItemRecord item;
  item.item_code = std::string(code);
  item.item_name = trimmed_text(member(payload, "item_name")).value_or(std::string(code));
  item.item_name_ar = trimmed_text(member(payload, "item_name_ar"));
  item.item_group = trimmed_text(member(payload, "item_group"));
  item.stock_uom = std::string(unit);
  item.is_stock_item = false;
  item.disabled = int_value(member(payload, "disabled")).value_or(0) != 0;
  item.item_tax_template = trimmed_text(member(payload, "item_tax_template"));
  // The edited unit becomes the stock unit, so its factor is 1 by definition.
  item.uoms.push_back({std::string(unit), Decimal(1)});
  if (*existing) {
    const catalog::ItemRow& row = **existing;
    item.brand = row.brand;
    auto barcodes = catalog::barcodes(conn, code);
    if (!barcodes) return error::fail(RestError(barcodes.error()));
    for (auto& [barcode, uom] : *barcodes) item.barcodes.push_back({barcode, uom});
    auto factors = catalog::uom_factors(conn, row);
    if (!factors) return error::fail(RestError(factors.error()));
    // The edited unit is already in the list with factor 1, and the former stock unit is not
    // carried over. With stock unit Nos and stored factors Box 12 and Kg 2, an edit to Kg gives Kg
    // 1 and Box 12.
    for (const auto& [uom, factor] : *factors)
      if (uom != unit && uom != row.stock_uom) item.uoms.push_back({uom, factor});
  }
  if (auto stored = catalog::upsert_item(conn, item, now); !stored) return error::fail(RestError(stored.error()));
  return {};
}

}  // namespace

std::optional<std::string> rate_at(const json::Value& prices, std::string_view key) {
  if (!prices.is_object()) return std::nullopt;
  const json::Value* v = nullptr;
  // The prefix is 10 characters long. Only the prefix is cut off, so a provider name may itself
  // contain dots: "providers.A.B" looks up "A.B".
  if (key.size() >= 10 && key.starts_with(kProvidersKey)) {
    const json::Value* providers = prices.find("providers");
    if (!providers || !providers->is_object()) return std::nullopt;
    v = providers->find(key.substr(kProvidersKey.size()));
  } else {
    v = prices.find(key);
  }
  if (!v) return std::nullopt;
  // Numbers and strings both leave as text, so 12.5 and " 12.5 " give the same rate. A blank
  // string or another type such as a boolean ends up as none, which `apply_item` treats as no
  // rate.
  if (v->is_number()) return json::to_string(*v);
  return trimmed_text(v);
}

std::optional<Decimal> plain_rate(const std::vector<json::Value>& records, std::string_view list,
                                  std::string_view code) {
  for (const json::Value& record : records) {
    if (!undated_of(record, list, code)) continue;
    // A matching record that cannot be read as a price row is passed over and the search goes on
    // to the next one.
    if (auto row = pricing::PriceRow::from_record(record)) return row->price_list_rate;
  }
  return std::nullopt;
}

// Entries without a list are kept with none instead of being left out, so the three order types
// always hold the first three places. `apply_item` skips such entries.
std::vector<ItemList> item_lists(const std::optional<pricing::PricingConfig>& config,
                                 const std::vector<pricing::ServiceProviderView>& providers) {
  std::vector<ItemList> out;
  out.emplace_back("dine_in", config ? config->dine_in : std::nullopt);
  out.emplace_back("takeaway", config ? config->takeaway : std::nullopt);
  out.emplace_back("delivery", config ? config->delivery : std::nullopt);
  for (const auto& p : providers)
    out.emplace_back(std::string(kProvidersKey) + p.name,
                     p.price_list.empty() ? std::nullopt : std::optional<std::string>(p.price_list));
  return out;
}

RestResult<void> apply_item(Connection& conn, const pos_core::repo::profile::Profile& profile,
                            const json::Value& settings, const json::Value& payload, pos_core::clock::Instant now) {
  const auto code = trimmed_text(member(payload, "local_id"));
  if (!code) return error::fail(RestError(ErrorCode::Validation, "local_id is required"));
  const std::string unit = trimmed_text(member(payload, "uom")).value_or("");
  TRY(keep_site_copy(conn, kItemType, *code));
  TRY(store_item(conn, payload, *code, unit, now));

  const json::Value prices = copied(payload, "prices");
  const std::string currency = profile.bootstrap.profile.currency;
  const std::uint32_t precision = precision_of(profile);
  // Without a default rate the plain price row stays as it is; unlike the channel rows below, it
  // is never deleted here.
  if (auto rate = rate_at(prices, "default")) {
    // The item has already been stored when this refuses, so the caller must roll back to get rid
    // of it.
    auto amount = Decimal::from_text(*rate);
    if (!amount) return error::fail(RestError(ErrorCode::Validation, "price"));
    pos_core::erp::wire::ItemPriceRecord row;
    row.name = TRY(plain_row_name(conn, *code, unit));
    row.item_code = *code;
    row.uom = unit;
    row.price_list_rate = *amount;
    row.currency = currency;
    if (auto stored = catalog::upsert_price(conn, row, precision, now); !stored)
      return error::fail(RestError(stored.error()));
  }

  const auto config = pricing::config(settings, profile.view().price_list);
  const auto providers = TRY(pricing::providers(conn));
  // Read once, before the loop: rows written or deleted for one list are not seen when a later
  // entry is handled.
  const auto records = TRY(store::item_masters(conn, "channel_price", *code));
  const json::Value* named = prices.is_object() ? prices.find("providers") : nullptr;
  for (const auto& [key, list] : item_lists(config, providers)) {
    // The default list's price is the plain price written above, so a channel row for it is not
    // written. Without a config there is no default to compare with, but then only providers can
    // have a list.
    if (!list || (config && *list == config->default_price_list)) continue;
    // A provider the payload does not name is left alone, while one named with null goes on and
    // loses its rows. Order types have no such check: leaving out "dine_in" deletes the undated
    // dine-in rows.
    if (key.starts_with(kProvidersKey) &&
        (!named || !named->is_object() || !named->find(std::string_view(key).substr(kProvidersKey.size()))))
      continue;
    // The pointers refer to elements of `records`, which must not change while they are in use.
    std::vector<const json::Value*> matching;
    for (const json::Value& r : records)
      if (undated_of(r, *list, *code)) matching.push_back(&r);
    const auto rate = rate_at(prices, key);
    if (!rate) {
      // Every undated match goes, not just the first; dated rows are not in `matching` and stay.
      for (const json::Value* r : matching)
        if (auto name = trimmed_text(r->find("name"))) TRY(store::delete_master(conn, "channel_price", *name));
      continue;
    }
    json::Value record;
    // Starting from the first stored match keeps its name and currency, so the upsert lands on
    // that row. Further matches keep their old rate: with two Dine rows at 5 and 6, a new rate of
    // 8 leaves 8 and 6.
    if (!matching.empty()) {
      record = *matching.front();
    } else {
      record = json::Value::object();
      // The name depends only on item and list, so the same item and list always give the same
      // name.
      record.push_member("name", "LOCAL-" + *code + "-" + *list);
      record.push_member("price_list", *list);
      record.push_member("item_code", *code);
      record.push_member("currency", currency);
      record.push_member("valid_from", nullptr);
      record.push_member("valid_upto", nullptr);
    }
    record.set("uom", unit);
    // The rate is kept as text; a JSON number 11 in the payload is stored as the string "11".
    record.set("price_list_rate", *rate);
    TRY(store::upsert_master(conn, "channel_price", record, now));
  }
  TRY(apply_sizes(conn, payload, *code, precision, now));
  // Written last, so the item is marked pending only once all the writes above have succeeded.
  return store::set_meta(conn, "provisional:" + *code, "pending");
}

RestResult<void> apply_table(Connection& conn, const json::Value& payload, pos_core::clock::Instant now) {
  const auto name = trimmed_text(member(payload, "local_id"));
  if (!name) return error::fail(RestError(ErrorCode::Validation, "local_id is required"));
  TRY(keep_site_copy(conn, kTableType, *name));
  auto stored = TRY(store::master(conn, "restaurant_table", *name));
  json::Value record;
  if (stored && stored->is_object()) {
    record = std::move(*stored);
  } else {
    record = json::Value::object();
    // The layout members are set only for a new table. They are not among the payload keys below,
    // so a stored table keeps its position, shape and token through an edit.
    record.push_member("shape", "square");
    record.push_member("x", "0");
    record.push_member("y", "0");
    record.push_member("w", "1");
    record.push_member("h", "1");
    record.push_member("qr_token", nullptr);
  }
  record.set("name", *name);
  // These keys follow the payload completely: one that is left out becomes null instead of keeping
  // its stored value, so a payload has to carry all six.
  for (std::string_view key : {"table_label", "table_number", "floor", "section", "seats", "active"})
    record.set(key, copied(payload, key));
  return store::upsert_master(conn, "restaurant_table", record, now);
}

RestResult<void> apply_provider(Connection& conn, const json::Value& payload, pos_core::clock::Instant now) {
  // The key identifies the stored record and the mark; the display name below may differ from it,
  // and falls back to it.
  const std::string key = provider_name_of(payload);
  if (key.empty()) return error::fail(RestError(ErrorCode::Validation, "provider_name is required"));
  const std::string display = trimmed_text(member(payload, "provider_name")).value_or(key);
  auto stored = TRY(store::master(conn, "service_provider", key));
  json::Value record;
  if (stored && stored->is_object()) {
    record = std::move(*stored);
  } else {
    record = json::Value::object();
    // Set only on creation and from the display name. A later change of the display name does not
    // move the provider to another list.
    record.push_member("price_list", display + " Prices");
  }
  // The fallback also applies to a stored provider: an edit without commission members resets them
  // to 0 percent.
  auto or_default = [&](std::string_view k, json::Value fallback) {
    const json::Value* v = member(payload, k);
    return v ? *v : fallback;
  };
  record.set("name", key);
  record.set("provider_name", display);
  record.set("provider_name_ar", copied(payload, "provider_name_ar"));
  record.set("commission_percent", or_default("commission_percent", json::Value("0")));
  record.set("commission_type", or_default("commission_type", json::Value("percent")));
  record.set("commission_amount", or_default("commission_amount", json::Value("0")));
  // A missing or unreadable value means enabled, so an edit that should keep a provider disabled
  // has to say so.
  record.set("enabled", int_value(member(payload, "enabled")).value_or(1));
  // The one member that keeps its stored value when the payload has no integer for it; a new
  // provider then has no sort order at all.
  if (auto order = int_value(member(payload, "sort_order"))) record.set("sort_order", *order);
  TRY(store::upsert_master(conn, "service_provider", record, now));
  return store::set_meta(conn, "provider_pending:" + key, "1");
}

RestResult<bool> shared_prices_editable(Connection& conn, const pos_core::repo::profile::Profile& profile,
                                        const json::Value& settings, std::string_view approver) {
  // The profile and settings are asked first, so staff roles are read only when those do not
  // already allow the change.
  if (sizes::shared_prices_editable_here(profile.raw(), settings)) return true;
  const auto staff = TRY(env::staff_roles(conn));
  const auto found = staff.find(std::string(approver));
  // An approver who is not among the staff is an ordinary "no", not an error.
  if (found == staff.end()) return false;
  return std::any_of(found->second.begin(), found->second.end(),
                     [](const std::string& role) { return pos_core::text::trim(role) == "System Manager"; });
}

// Checks each shared provider named in the payload and strips the accepted ones. On a refusal the
// payload may already have lost the entries of providers checked earlier, so it should not be used
// further.
RestResult<void> shared_provider_prices(Connection& conn, const pos_core::repo::profile::Profile& profile,
                                        const json::Value& settings, std::string_view code, std::string_view approver,
                                        json::Value& payload) {
  std::vector<pricing::ServiceProviderView> shared;
  for (auto& p : TRY(pricing::providers(conn)))
    if (p.shared) shared.push_back(std::move(p));
  if (shared.empty()) return {};
  if (TRY(shared_prices_editable(conn, profile, settings, approver))) return {};
  const auto records = TRY(store::item_masters(conn, "channel_price", code));
  json::Value* prices = payload.is_object() ? payload.find("prices") : nullptr;
  json::Value* named = prices && prices->is_object() ? prices->find("providers") : nullptr;
  if (!named || !named->is_object()) return {};
  for (const auto& p : shared) {
    const json::Value* given_value = named->find(p.name);
    if (!given_value) continue;
    std::optional<Decimal> given;
    // Only a string can be a rate here. A JSON number, null or text that is not a decimal leaves
    // `given` empty, which passes only if the item has no current rate.
    if (given_value->is_string())
      if (auto d = Decimal::from_text(pos_core::text::trim(given_value->as_string()))) given = *d;
    const auto current = plain_rate(records, p.price_list, code);
    // Refuses adding a first rate and clearing an existing one as well as changing it. Decimals
    // are compared, not text, so "2.50" equals a stored "2.5".
    if (given.has_value() != current.has_value() || (given && *given != *current))
      return error::fail(RestError(ErrorCode::Validation,
                                   p.provider_name + " is shared by the company: only a System Manager changes its prices"));
    // Erasing invalidates `given_value`, which is why this comes after the comparison. Every
    // member with that key goes, duplicates included.
    auto& members = named->as_object();
    members.erase(std::remove_if(members.begin(), members.end(), [&](const auto& m) { return m.key == p.name; }),
                  members.end());
  }
  return {};
}

}  // namespace restaurant_core::outlet_edit
