/*
 * Checks a table, provider or item edit, writes it into the local masters and returns it as a
 * `SavedEdit` carrying the payload, ids and label. Each save follows the same path: the input is
 * checked, a JSON payload is built, an apply function writes that payload through the caller's
 * connection, and the same payload is moved into the result. The label is taken from the payload
 * before that move. `provider_records` is the read side, turning stored provider masters into
 * editor rows. The schema functions describe the JSON that the two `to_json` overloads write, so
 * each pair has to change together.
 */
#include "restaurant_core/outlet_edit/saves.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "pos_core/base/decimal.hpp"
#include "pos_core/base/money.hpp"
#include "pos_core/base/text.hpp"
#include "pos_core/json/schema.hpp"
#include "pos_core/repo/catalog.hpp"
#include "pos_core/repo/invoice.hpp"
#include "pos_core/repo/profile.hpp"
#include "restaurant_core/day/provider_sales.hpp"
#include "restaurant_core/engine/times.hpp"
#include "restaurant_core/outlet_edit/apply.hpp"
#include "restaurant_core/outlet_edit/edits.hpp"
#include "restaurant_core/outlet_edit/payloads.hpp"
#include "restaurant_core/pricing/pricing.hpp"
#include "restaurant_core/store/masters.hpp"
#include "restaurant_core/store/meta.hpp"
#include "restaurant_core/values.hpp"

namespace restaurant_core::admin {

// The keys and nullability here must match what `to_json(AdminProviderRecord)` pushes: ten keys,
// with only "providerNameAr" allowed to be null.
pos_core::json::schema::Schema provider_record_schema() {
  return pos_core::json::schema::named("AdminProviderRecord", [] {
    using namespace pos_core::json::schema;
    using pos_core::json::schema::text;
    // Percent and amount are declared as text, not numbers, because the record carries them as
    // strings such as "0" or an amount already formatted to the currency's decimals.
    return object({field("name", text()), field("providerName", text()), field("providerNameAr", nullable(text())),
                   field("priceList", text()), field("enabled", boolean()), field("sortOrder", integer<std::int64_t>()),
                   field("commissionPercent", text()), field("commissionType", text()),
                   field("commissionAmount", text()), field("pending", boolean())});
  });
}

// Pairs with `to_json(AdminItem)`; a key added to one must be added to the other. The "prices"
// part is delegated on both sides, to `item_prices_schema` here and to the `to_json` of the prices
// there.
pos_core::json::schema::Schema admin_item_schema() {
  return pos_core::json::schema::named("AdminItem", [] {
    using namespace pos_core::json::schema;
    using pos_core::json::schema::text;
    // One entry of "sizes"; it is built apart because it is nested as the element type of the list
    // below.
    Schema size = object({field("name", text()), field("nameAr", nullable(text())), field("price", text()),
                          field("priceDelta", text()), field("isDefault", boolean())});
    return object({field("itemCode", text()), field("itemName", text()), field("itemNameAr", nullable(text())),
                   field("itemGroup", text()), field("uom", text()), field("itemTaxTemplate", nullable(text())),
                   field("disabled", boolean()), field("prices", item_prices_schema()), field("sizes", list(size)),
                   field("sizeGroup", nullable(text())), field("sharedPricesEditable", boolean())});
  });
}

// A missing Arabic name is written as an explicit null instead of leaving the key out, which is
// what the nullable field in the schema stands for.
pos_core::json::Value to_json(const AdminProviderRecord& r) {
  namespace json = pos_core::json;
  json::Value o = json::Value::object();
  o.push_member("name", r.name);
  o.push_member("providerName", r.provider_name);
  o.push_member("providerNameAr", r.provider_name_ar ? json::Value(*r.provider_name_ar) : json::Value(nullptr));
  o.push_member("priceList", r.price_list);
  o.push_member("enabled", r.enabled);
  o.push_member("sortOrder", r.sort_order);
  o.push_member("commissionPercent", r.commission_percent);
  o.push_member("commissionType", r.commission_type);
  o.push_member("commissionAmount", r.commission_amount);
  o.push_member("pending", r.pending);
  return o;
}

pos_core::json::Value to_json(const AdminItem& item) {
  namespace json = pos_core::json;
  // Turns an absent text into JSON null, so the four nullable texts of the item and its sizes keep
  // their keys even when empty.
  auto save_opt = [](const std::optional<std::string>& t) { return t ? json::Value(*t) : json::Value(nullptr); };
  // Always an array: an item without sizes gives [] and not null, as the schema's plain list
  // requires.
  json::Value sizes = json::Value::array();
  for (const AdminSize& s : item.sizes) {
    json::Value o = json::Value::object();
    o.push_member("name", s.name);
    o.push_member("nameAr", save_opt(s.name_ar));
    o.push_member("price", s.price);
    o.push_member("priceDelta", s.price_delta);
    o.push_member("isDefault", s.is_default);
    sizes.push(std::move(o));
  }
  json::Value o = json::Value::object();
  o.push_member("itemCode", item.item_code);
  o.push_member("itemName", item.item_name);
  o.push_member("itemNameAr", save_opt(item.item_name_ar));
  o.push_member("itemGroup", item.item_group);
  o.push_member("uom", item.uom);
  o.push_member("itemTaxTemplate", save_opt(item.item_tax_template));
  o.push_member("disabled", item.disabled);
  o.push_member("prices", to_json(item.prices));
  o.push_member("sizes", std::move(sizes));
  o.push_member("sizeGroup", save_opt(item.size_group));
  o.push_member("sharedPricesEditable", item.shared_prices_editable);
  return o;
}

}  // namespace restaurant_core::admin

namespace restaurant_core::outlet_edit {

namespace json = pos_core::json;
using pos_core::Decimal;
using pos_core::db::Connection;
using values::member;
using values::trimmed_text;

namespace {

// Every refusal raised directly in the saves goes through here, so they all carry the Validation
// code and differ only in their text.
RestError save_refused(std::string text) { return RestError(ErrorCode::Validation, std::move(text)); }

json::Value save_opt(const std::optional<std::string>& t) { return t ? json::Value(*t) : json::Value(nullptr); }

// Folds ASCII letters only. "TALABAT" and "talabat" compare equal, while letters outside ASCII,
// Arabic ones included, must match byte for byte.
std::string save_lower(std::string_view s) { return pos_core::text::ascii_lower(s); }

// Falls back to 2 decimals when no profile is stored; otherwise the profile's value is clamped
// before it is used for rounding and formatting.
std::uint32_t save_precision(const std::optional<pos_core::repo::profile::Profile>& profile) {
  if (!profile) return 2;
  return pos_core::repo::invoice::clamp_precision(profile->bootstrap.profile.currency_precision);
}

// Records that `provider_view` cannot read are left out without an error, so they take no part in
// the name and sort order checks of `save_provider`.
RestResult<std::vector<pricing::ServiceProviderView>> save_provider_views(Connection& conn) {
  std::vector<pricing::ServiceProviderView> out;
  for (const json::Value& record : TRY(store::masters(conn, "service_provider")))
    if (auto view = pricing::provider_view(record)) out.push_back(std::move(*view));
  return out;
}

// Expects a query that yields one integer and takes one argument. No value counts as "does not
// exist", while a database failure is passed on as an error and not as false.
RestResult<bool> save_exists(Connection& conn, std::string_view sql, std::string_view arg) {
  auto n = conn.query_int64(sql, arg);
  if (!n) return error::fail(RestError(n.error()));
  return n->value_or(0) != 0;
}

}  // namespace

// The result depends only on the name, so a later edit of the same provider gets the same id. A
// name that already passes `event_id_ok` is used as it is; another becomes "P-" and the
// hexadecimal hash of its bytes, so that a hash of 255 would give "P-ff".
std::string provider_local_id(std::string_view name) {
  if (event_id_ok(name)) return std::string(name);
  return fmt::format("P-{:x}", values::fnv1a64(name));
}

RestResult<SavedEdit> save_table(Connection& conn, const env::Ctx& ctx, const admin::AdminTableInput& input,
                                 std::string_view manager) {
  TRY(input.check());
  json::Value payload = TRY(table_payload(conn, ctx, admin::table_edit(input), manager, engine::utc_text(ctx.now)));
  TRY(apply_table(conn, payload, ctx.now));
  // `table_payload` has to have set "local_id" to a string, since the member is read here without
  // a check. It is copied out before the payload is moved into the result.
  const std::string id = payload.find("local_id")->as_string();
  std::string label_text = label(kTableType, payload);
  return SavedEdit{std::string(kTableType), id, id, std::move(payload), std::move(label_text)};
}

RestResult<SavedEdit> save_provider(Connection& conn, const env::Ctx& ctx, const admin::AdminProviderInput& input,
                                    std::string_view manager) {
  const std::string at = engine::utc_text(ctx.now);
  // A settings document without a readable "schema_version" counts as version 0 and is refused
  // like any older one. This comes before the input checks, so on such a site this message is the
  // one shown whatever was typed.
  if (int_value(member(ctx.settings, "schema_version")).value_or(0) < kProviderSchema)
    return error::fail(save_refused(
        "Update tavelo_restaurant on ERPNext to 0.5.1 to add providers from the till, or add them in ERPNext "
        "(Tavelo Service Provider)"));
  const auto valid = TRY(input.check());
  const std::uint32_t precision = ctx.currency_precision;

  // A blank type means a percentage, so input that names no type still passes.
  const std::string type = admin::blank(input.commission_type).value_or("percent");
  if (type != "percent" && type != "fixed") return error::fail(save_refused("Choose a percentage or a fixed amount"));
  // The amount is checked whatever the type is: a percentage provider with unreadable text in this
  // field is refused too, although its amount is later written as "0". A blank field stays 0.
  Decimal amount(0);
  if (auto typed = admin::blank(input.commission_amount)) {
    auto read = Decimal::from_plain_text(*typed);
    if (!read) return error::fail(save_refused("The commission per order is not a number"));
    if (read->is_negative()) return error::fail(save_refused("The commission per order cannot be less than 0"));
    // Trailing zeros are dropped before counting decimals. At precision 2, "2.500" becomes 2.5
    // with one decimal and passes, while "2.505" keeps three and is refused.
    if (read->normalize().scale() > precision)
      return error::fail(save_refused(fmt::format("The commission per order has at most {} decimals", precision)));
    amount = *read;
  }
  const bool fixed = type == "fixed";

  const auto providers = TRY(save_provider_views(conn));
  // Null means a new provider. Otherwise it points into `providers`, which is const and outlives
  // every use of the pointer.
  const pricing::ServiceProviderView* changed = nullptr;
  if (auto name = admin::blank(input.name)) {
    for (const auto& p : providers)
      if (p.name == *name) changed = &p;
    if (!changed) return error::fail(save_refused("Service provider " + *name + " not found"));
  }
  const std::string wanted = save_lower(valid.provider_name);
  for (const auto& p : providers) {
    // The provider being edited is skipped, or saving it without a change of name would clash with
    // itself.
    if (changed && p.name == changed->name) continue;
    // The wanted name is compared with both the shown name and the record's name, so a new
    // provider cannot take the record name of one that has since been given another shown name.
    if (save_lower(p.provider_name) == wanted || save_lower(p.name) == wanted)
      return error::fail(save_refused("Another service provider is called " + valid.provider_name));
  }
  // An omitted flag keeps the state of an existing provider and switches a new one on.
  const bool enabled = input.enabled ? *input.enabled : (changed ? changed->enabled : true);
  std::optional<std::int64_t> sort_order;
  if (!changed) {
    // Starting from 0 gives the first provider sort order 1. With stored orders 3 and 7 the new
    // one gets 8; negative orders never pull the result below 1.
    std::int64_t top = 0;
    for (const auto& p : providers) top = std::max(top, p.sort_order);
    sort_order = top + 1;
  }

  json::Value payload = json::Value::object();
  // A null name marks a new provider in the payload, and "sort_order" below is the reverse: a
  // number for a new one, null for a change, which therefore states no new position.
  payload.push_member("name", changed ? json::Value(changed->name) : json::Value(nullptr));
  payload.push_member("provider_name", valid.provider_name);
  payload.push_member("provider_name_ar", save_opt(valid.provider_name_ar));
  // Only the figure belonging to the chosen type is kept and the other is forced to "0". A fixed
  // 2.5 at precision 2 gives percent "0" and amount "2.50".
  payload.push_member("commission_percent", fixed ? std::string("0") : valid.commission_percent);
  payload.push_member("commission_type", type);
  payload.push_member("commission_amount", fixed ? pos_core::money::fmt(amount, precision) : std::string("0"));
  payload.push_member("enabled", enabled);
  payload.push_member("sort_order", sort_order ? json::Value(*sort_order) : json::Value(nullptr));
  payload.push_member("approved_by", std::string(manager));
  payload.push_member("at", at);
  TRY(apply_provider(conn, payload, ctx.now));
  // The id is derived from the name the payload resolves to, which covers new providers whose
  // "name" is null. "local_id" is added after the apply step, so `apply_provider` runs on a
  // payload without it.
  const std::string name = provider_name_of(payload);
  const std::string id = provider_local_id(name);
  payload.push_member("local_id", id);
  std::string label_text = label(kProviderType, payload);
  return SavedEdit{std::string(kProviderType), id, name, std::move(payload), std::move(label_text)};
}

RestResult<SavedEdit> save_item(Connection& conn, const env::Ctx& ctx, const admin::AdminItemInput& input,
                                std::string_view manager) {
  const std::string at = engine::utc_text(ctx.now);
  const std::uint32_t precision = ctx.currency_precision;
  // The trimmed texts are what gets checked, stored and looked up, so a field of spaces counts as
  // empty.
  const std::string name(pos_core::text::trim(input.item_name));
  const std::string group(pos_core::text::trim(input.item_group));
  const std::string uom(pos_core::text::trim(input.uom));
  if (name.empty()) return error::fail(save_refused("Enter the item's name"));
  if (group.empty()) return error::fail(save_refused("Choose the item group"));
  if (uom.empty()) return error::fail(save_refused("Choose the unit"));

  json::Value payload = json::Value::object();
  payload.push_member("item_name", name);
  payload.push_member("item_name_ar", save_opt(admin::blank(input.item_name_ar)));
  payload.push_member("item_group", group);
  payload.push_member("uom", uom);
  const auto tax = admin::blank(input.item_tax_template);
  payload.push_member("item_tax_template", save_opt(tax));
  // Prices are stored in their checked form; the channel prices and the sizes below read them back
  // from the payload, so this must come before both.
  payload.push_member("prices", TRY(input.prices.check(precision)));

  std::string code;
  if (auto given = admin::blank(input.item_code)) {
    // The code becomes the event's local id, so an existing item whose code is not usable as one
    // cannot be saved from here.
    if (!event_id_ok(*given))
      return error::fail(
          save_refused("Item " + *given + " cannot be changed from the till (its code); change it in ERPNext"));
    code = *given;
  } else {
    // Without a code the item is new, and the "M" series draws one that includes the device's
    // code.
    code = TRY(next_id(conn, "M", device_code(ctx.device_short, ctx.device_id)));
  }

  if (!TRY(save_exists(conn, "SELECT EXISTS (SELECT 1 FROM item_group WHERE name = ?1)", group)))
    return error::fail(save_refused(group + " is not an item group of this outlet"));
  // Two separate tests: the group has to exist locally, and it has to be among the outlet's
  // groups. When `outlet_item_groups` yields no set, the second test is skipped and any existing
  // group passes.
  const auto groups = TRY(store::item_groups(conn));
  if (auto allowed = store::outlet_item_groups(groups, ctx.profile.bootstrap.profile.item_groups);
      allowed && !allowed->contains(group))
    return error::fail(save_refused(group + " is not one of the outlet's item groups: pick one of its menu groups"));
  auto units = conn.query_int64("SELECT COUNT(*) FROM uom");
  if (!units) return error::fail(RestError(units.error()));
  // A till with no units stored cannot judge the unit, so the check applies only once the table
  // has rows.
  if (units->value_or(0) > 0 && !TRY(save_exists(conn, "SELECT EXISTS (SELECT 1 FROM uom WHERE name = ?1)", uom)))
    return error::fail(save_refused(uom + " is not a unit of this outlet"));
  if (tax) {
    const auto& templates = ctx.profile.bootstrap.item_tax_templates;
    if (std::none_of(templates.begin(), templates.end(), [&](const auto& t) { return t.name == *tax; }))
      return error::fail(save_refused(*tax + " is not a tax template of this outlet"));
  }

  // The input's flag wins. Without one, an existing item keeps its stored state, so editing the
  // price of a disabled item does not enable it; an item with no row starts enabled.
  std::int64_t disabled = 0;
  if (input.disabled) {
    disabled = *input.disabled ? 1 : 0;
  } else if (auto row = pos_core::repo::catalog::get_item(conn, code); row && *row) {
    disabled = (*row)->disabled ? 1 : 0;
  }

  // Computed before the sizes because `sizes_payload` needs these rates together with the item's
  // own prices.
  const std::vector<std::string> rates = TRY(channel_prices(conn, code, *payload.find("prices")));
  TRY(shared_provider_prices(conn, ctx.profile, ctx.settings, code, manager, payload));
  // Absent sizes leave the "sizes" key out of the payload, while an empty list with the feature on
  // still writes the key. With the feature off an empty list passes, having nothing to add, and
  // only a filled one is refused.
  if (input.sizes) {
    if (ctx.profile.feature("item_sizes")) {
      payload.set("sizes", TRY(sizes_payload(*input.sizes, *payload.find("prices"), rates, precision)));
    } else if (!input.sizes->empty()) {
      return error::fail(save_refused("Update tavelo_restaurant on ERPNext to add sizes from the till"));
    }
  }
  payload.set("local_id", code);
  payload.set("disabled", disabled);
  payload.set("approved_by", std::string(manager));
  payload.set("at", at);
  // Runs after every check and with the payload complete, including the local id, the manager and
  // the time.
  TRY(apply_item(conn, ctx.profile, ctx.settings, payload, ctx.now));
  std::string label_text = label(kItemType, payload);
  return SavedEdit{std::string(kItemType), code, code, std::move(payload), std::move(label_text)};
}

RestResult<std::vector<admin::AdminProviderRecord>> provider_records(Connection& conn) {
  auto profile = pos_core::repo::profile::load(conn);
  if (!profile) return error::fail(RestError(profile.error()));
  const std::uint32_t precision = save_precision(*profile);
  std::vector<admin::AdminProviderRecord> out;
  // Reads the raw records and not just the views, because the commission fields are taken from the
  // record itself.
  for (const json::Value& record : TRY(store::masters(conn, "service_provider"))) {
    auto view = pricing::provider_view(record);
    if (!view) continue;
    admin::AdminProviderRecord r;
    r.name = view->name;
    r.provider_name = view->provider_name;
    r.provider_name_ar = view->provider_name_ar;
    r.price_list = view->price_list;
    r.enabled = view->enabled;
    r.sort_order = view->sort_order;
    const json::Value* percent = member(record, "commission_percent");
    // The stored percentage may be a number or text. The number 15 gives "15", the text "12.5" is
    // passed on, and a missing or blank value stays "0".
    r.commission_percent = "0";
    if (percent && percent->is_number()) r.commission_percent = json::to_string(*percent);
    else if (auto text = trimmed_text(percent)) r.commission_percent = *text;
    const auto commission = provider_sales::Commission::of(record);
    r.commission_type = commission.type == provider_sales::CommissionType::Fixed ? "fixed" : "percent";
    // Rounded to the currency's decimals before formatting, as a stored amount may have more of
    // them than the profile shows.
    r.commission_amount = pos_core::money::fmt(commission.amount.round_dp(precision), precision);
    // Only the presence of the key counts; its value is not read.
    r.pending = TRY(store::meta(conn, "provider_pending:" + view->name)).has_value();
    out.push_back(std::move(r));
  }
  // The name breaks ties, so providers sharing a sort order are listed the same way each time.
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
    if (a.sort_order != b.sort_order) return a.sort_order < b.sort_order;
    return a.name < b.name;
  });
  return out;
}

}  // namespace restaurant_core::outlet_edit
