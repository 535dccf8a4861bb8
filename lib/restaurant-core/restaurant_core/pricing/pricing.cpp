/*
 * Works out what one unit of an item costs in a given order, and renders the pricing settings and
 * providers as JSON views and printed labels. Resolver::load() reads the settings, channel price
 * rows and providers once and keeps them in memory. rate() then picks the price lists to try, asks
 * exact() for the best row of a list or the catalogue for the default list, and stops at the first
 * rate found; price_event() puts that rate into an order line. rate() reads through the connection
 * given to load(), which must therefore outlive the resolver.
 */
#include "restaurant_core/pricing/pricing.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "pos_core/base/money.hpp"
#include "pos_core/erp/wire/de.hpp"
#include "pos_core/json/schema.hpp"
#include "pos_core/repo/catalog.hpp"
#include "restaurant_core/bill/shares.hpp"
#include "restaurant_core/store/masters.hpp"
#include "restaurant_core/values.hpp"

namespace restaurant_core::pricing {

namespace json = pos_core::json;

using values::member;
using values::trimmed_text;

std::optional<PricingConfig> config(const json::Value& settings, std::string_view profile_price_list) {
  const json::Value* pricing = member(settings, "pricing");
  // An empty "pricing" object still counts as a configuration: its default list is the profile's
  // and the order types have no list.
  if (!pricing || !pricing->is_object()) return std::nullopt;
  PricingConfig c;
  c.default_price_list =
      trimmed_text(pricing->find("default_price_list")).value_or(std::string(profile_price_list));
  const json::Value* by_type = pricing->find("order_type_price_lists");
  if (by_type && by_type->is_object()) {
    c.dine_in = trimmed_text(by_type->find("dine_in"));
    c.takeaway = trimmed_text(by_type->find("takeaway"));
    c.delivery = trimmed_text(by_type->find("delivery"));
  }
  if (const json::Value* lists = pricing->find("price_lists"); lists && lists->is_array())
    for (const json::Value& e : lists->as_array())
      if (auto t = trimmed_text(&e)) c.price_lists.push_back(std::move(*t));
  // std::unique removes only neighbouring repeats, so it depends on the sort before it.
  std::sort(c.price_lists.begin(), c.price_lists.end());
  c.price_lists.erase(std::unique(c.price_lists.begin(), c.price_lists.end()), c.price_lists.end());
  return c;
}

std::optional<std::int64_t> int_value(const json::Value* v) {
  if (!v) return std::nullopt;
  constexpr auto max = std::numeric_limits<std::int64_t>::max();
  constexpr auto min = std::numeric_limits<std::int64_t>::min();
  switch (v->kind()) {
    case json::Kind::Bool: return v->as_bool() ? 1 : 0;
    case json::Kind::U64: return v->as_u64() > static_cast<std::uint64_t>(max) ? max : static_cast<std::int64_t>(v->as_u64());
    case json::Kind::I64: return v->as_i64();
    case json::Kind::Double: {
      double d = std::trunc(v->as_double());
      // NaN compares false with both bounds below, so it has to be caught first or it would reach
      // the cast, where its result is undefined.
      if (std::isnan(d)) return 0;
      if (d >= 9.2233720368547758e18) return max;
      if (d <= -9.2233720368547758e18) return min;
      return static_cast<std::int64_t>(d);
    }
    case json::Kind::String: return pos_core::erp::wire::de::parse_int(v->as_string());
    default: return std::nullopt;
  }
}

std::optional<ServiceProviderView> provider_view(const json::Value& record) {
  auto name = trimmed_text(member(record, "name"));
  if (!name) return std::nullopt;
  ServiceProviderView p;
  p.name = *name;
  p.provider_name = trimmed_text(member(record, "provider_name")).value_or(*name);
  p.provider_name_ar = trimmed_text(member(record, "provider_name_ar"));
  p.price_list = trimmed_text(member(record, "price_list")).value_or("");
  // When check() gives no reading the defaults decide: the provider is enabled, and below it is
  // not shared.
  p.enabled = values::check(member(record, "enabled")).value_or(true);
  p.sort_order = int_value(member(record, "sort_order")).value_or(0);
  p.shared = values::check(member(record, "shared")).value_or(false);
  return p;
}

RestResult<std::vector<ServiceProviderView>> providers(pos_core::db::Connection& conn) {
  auto records = TRY(store::masters(conn, "service_provider"));
  std::vector<ServiceProviderView> out;
  for (const json::Value& r : records)
    if (auto p = provider_view(r)) out.push_back(std::move(*p));
  std::stable_sort(out.begin(), out.end(), [](const ServiceProviderView& a, const ServiceProviderView& b) {
    if (a.sort_order != b.sort_order) return a.sort_order < b.sort_order;
    return a.name < b.name;
  });
  return out;
}

std::string price_lists_key(const pos_core::json::Value& settings, std::string_view profile_price_list) {
  pos_core::json::Value list = pos_core::json::Value::array();
  if (auto c = config(settings, profile_price_list))
    for (const auto& name : c->price_lists) list.push(name);
  return pos_core::json::to_string(list);
}

namespace schema = pos_core::json::schema;

// Describes what pricing_view() writes, so the two must change together.
schema::Schema pricing_view_schema() {
  return schema::named("PricingView", [] {
    using namespace pos_core::json::schema;
    using pos_core::json::schema::text;
    return object({field("defaultPriceList", text()),
                   field("orderTypePriceLists", object({field("delivery", nullable(text())),
                                                        field("dine_in", nullable(text())),
                                                        field("takeaway", nullable(text()))}))});
  });
}

// "shared" is optional here because to_json() writes the key only when it is true. The Arabic name
// is nullable instead, since its key is written in every case.
schema::Schema provider_view_schema() {
  return schema::named("ServiceProviderView", [] {
    using namespace pos_core::json::schema;
    using pos_core::json::schema::text;
    return object({field("name", text()), field("providerName", text()), field("providerNameAr", nullable(text())),
                   field("priceList", text()), field("enabled", boolean()), field("sortOrder", integer<std::int64_t>()),
                   optional("shared", boolean())});
  });
}

// An order type without a list is written as null, not left out. The configured price_lists are
// not part of this view.
json::Value pricing_view(const std::optional<PricingConfig>& config) {
  if (!config) return json::Value();
  auto text_or_null = [](const std::optional<std::string>& t) { return t ? json::Value(*t) : json::Value(); };
  json::Value by_type = json::Value::object();
  by_type.push_member("delivery", text_or_null(config->delivery));
  by_type.push_member("dine_in", text_or_null(config->dine_in));
  by_type.push_member("takeaway", text_or_null(config->takeaway));
  json::Value o = json::Value::object();
  o.push_member("defaultPriceList", config->default_price_list);
  o.push_member("orderTypePriceLists", std::move(by_type));
  return o;
}

json::Value to_json(const ServiceProviderView& p) {
  json::Value e = json::Value::object();
  e.push_member("name", p.name);
  e.push_member("providerName", p.provider_name);
  e.push_member("providerNameAr", p.provider_name_ar ? json::Value(*p.provider_name_ar) : json::Value());
  e.push_member("priceList", p.price_list);
  e.push_member("enabled", p.enabled);
  e.push_member("sortOrder", static_cast<long long>(p.sort_order));
  if (p.shared) e.push_member("shared", true);
  return e;
}

namespace {

// Gives none both for a missing name and for one that is blank after trimming, so the label
// functions treat the two alike.
std::optional<std::string> trimmed_name(const std::optional<std::string>& name) {
  if (!name) return std::nullopt;
  std::string_view t = pos_core::text::trim(*name);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

}  // namespace

// Finds the label in an already loaded list by exact comparison with the trimmed name. Nothing
// here looks at whether the provider is enabled.
std::optional<Label> label_of(const std::vector<ServiceProviderView>& providers, const std::optional<std::string>& name) {
  auto key = trimmed_name(name);
  if (!key) return std::nullopt;
  for (const auto& p : providers)
    if (p.name == *key) return Label{p.provider_name, p.provider_name_ar};
  return Label{*key, std::nullopt};
}

// Does the same as label_of() for a single name, reading one record from the store instead of a
// loaded list. A record that gives no view is treated like a missing one, and the trimmed name
// becomes the label.
RestResult<std::optional<Label>> provider_label(pos_core::db::Connection& conn, const std::optional<std::string>& name) {
  auto key = trimmed_name(name);
  if (!key) return std::optional<Label>{};
  auto record = TRY(store::master(conn, "service_provider", *key));
  if (record)
    if (auto view = provider_view(*record)) return std::optional<Label>(Label{view->provider_name, view->provider_name_ar});
  return std::optional<Label>(Label{*key, std::nullopt});
}

// A row needs its own name, a list, an item code and a readable rate; without one of them it is
// dropped without an error. The unit, currency and dates may be absent, and exact() gives each
// absence a meaning.
std::optional<PriceRow> PriceRow::from_record(const json::Value& record) {
  if (!record.is_object()) return std::nullopt;
  auto name = trimmed_text(record.find("name"));
  auto list = trimmed_text(record.find("price_list"));
  auto code = trimmed_text(record.find("item_code"));
  const json::Value* rate = record.find("price_list_rate");
  if (!name || !list || !code || !rate) return std::nullopt;
  std::optional<pos_core::Decimal> value;
  if (rate->is_string()) {
    if (auto d = pos_core::Decimal::from_text(pos_core::text::trim(rate->as_string()))) value = *d;
  } else if (rate->is_number()) {
    // The number goes through its JSON text, so the Decimal is built from digits and not from a
    // binary fraction.
    if (auto d = pos_core::Decimal::from_text(json::to_string(*rate))) value = *d;
  }
  if (!value) return std::nullopt;
  return PriceRow{*name, *list, *code, trimmed_text(record.find("uom")), trimmed_text(record.find("currency")),
                  trimmed_text(record.find("valid_from")), trimmed_text(record.find("valid_upto")), *value};
}

// Filters the rows of one list down to those that may apply, orders them by preference and rounds
// the best one. `stock` tells whether `uom` is the item's stock unit, which decides if rows
// without a unit count.
std::optional<pos_core::Decimal> exact(const std::vector<PriceRow>& rows, std::string_view price_list,
                                       std::string_view item_code, std::string_view currency, std::string_view today,
                                       std::uint32_t precision, std::string_view uom, bool stock) {
  std::vector<const PriceRow*> kept;
  for (const PriceRow& r : rows) {
    if (r.price_list != price_list || r.item_code != item_code) continue;
    if (r.uom ? *r.uom != uom : !stock) continue;
    if (r.currency && *r.currency != currency) continue;
    // Both ends of the validity are inclusive: a row whose valid_from or valid_upto equals today
    // still applies. Text comparison follows the calendar only for dates written year first with
    // padded digits, such as 2026-01-05.
    if (r.valid_from && std::string_view(*r.valid_from) > today) continue;
    if (r.valid_upto && std::string_view(*r.valid_upto) < today) continue;
    kept.push_back(&r);
  }
  if (kept.empty()) return std::nullopt;
  // The unit outranks the date, so an older row naming the wanted unit beats a newer one without a
  // unit. The row name settles what is left, which makes the choice independent of the order of
  // the rows.
  std::stable_sort(kept.begin(), kept.end(), [&](const PriceRow* a, const PriceRow* b) {
    const bool ua = a->uom && *a->uom == uom, ub = b->uom && *b->uom == uom;
    if (ua != ub) return ua;
    // An undated row compares as empty text, which is less than a written date and therefore sorts
    // last. The reference binds to a temporary that lives until the end of the comparison.
    const std::string& fa = a->valid_from ? *a->valid_from : std::string();
    const std::string& fb = b->valid_from ? *b->valid_from : std::string();
    if (fa != fb) return fa > fb;
    return a->name < b->name;
  });
  return shares::round(kept.front()->price_list_rate, precision);
}

// Takes a snapshot: channel prices, providers and the date stay as they were at this call, so a
// later change to them needs a new resolver. The catalogue is still read at each rate().
RestResult<Resolver> Resolver::load(pos_core::db::Connection& conn, const pos_core::repo::profile::Profile& profile,
                                    const json::Value& settings, std::string today) {
  Resolver r;
  r.conn_ = &conn;
  r.profile_ = &profile;
  r.currency_ = profile.currency_view().code;
  r.today_ = std::move(today);
  // Clamped before the cast to unsigned, as a negative precision would otherwise turn into a huge
  // one; -1 becomes 0 and 9 becomes 6.
  r.precision_ = static_cast<std::uint32_t>(std::clamp<std::int64_t>(profile.bootstrap.profile.currency_precision, 0, 6));
  // Qualified because the member Resolver::config() hides the free function inside this class.
  r.config_ = pricing::config(settings, profile.bootstrap.profile.selling_price_list);
  // Without a configuration rate() uses the catalogue alone, so rows and providers are not read
  // and provider() finds nothing.
  if (!r.config_) return r;
  for (const json::Value& record : TRY(store::masters(conn, "channel_price")))
    if (auto row = PriceRow::from_record(record)) r.rows_[row->item_code].push_back(std::move(*row));
  r.providers_ = TRY(providers(conn));
  return r;
}

// The pointer leads into the resolver's own list, so it must not be kept longer than the resolver.
const ServiceProviderView* Resolver::provider(std::string_view name) const {
  for (const auto& p : providers_)
    if (p.name == name) return &p;
  return nullptr;
}

// An error means that a lookup failed; a success holding no value means that the item is unknown
// or has no price.
RestResult<std::optional<pos_core::Decimal>> Resolver::rate(std::string_view item_code,
                                                            std::optional<std::string_view> uom,
                                                            std::string_view order_type,
                                                            std::optional<std::string_view> provider_name) const {
  using Rate = std::optional<pos_core::Decimal>;
  namespace catalog = pos_core::repo::catalog;
  auto item = catalog::get_item(*conn_, item_code);
  if (!item) return error::fail(RestError(item.error()));
  if (!*item) return Rate{};
  const catalog::ItemRow& row = **item;
  // A missing or blank unit means the item's stock unit.
  std::string wanted = row.stock_uom;
  if (uom && !pos_core::text::trim(*uom).empty()) wanted = std::string(pos_core::text::trim(*uom));
  auto catalogue_rate = [&]() -> Rate {
    auto price = catalog::price_for(*conn_, row, wanted, currency_, precision_, today_);
    if (!price || !*price) return std::nullopt;
    return shares::round(**price, precision_);
  };
  if (!config_) return catalogue_rate();
  const bool is_stock = wanted == row.stock_uom;
  auto factor = catalog::conversion_factor(*conn_, row, wanted);
  if (!factor) return error::fail(RestError(factor.error()));
  // Gives the reference below something lasting to bind to when the item has no channel prices.
  static const std::vector<PriceRow> kNoRows;
  auto found = rows_.find(std::string(item_code));
  const std::vector<PriceRow>& rows = found == rows_.end() ? kNoRows : found->second;

  std::optional<std::string> first;
  // A provider that is unknown or has no list leaves `first` empty, and the order type then
  // decides.
  if (provider_name)
    if (const ServiceProviderView* p = provider(*provider_name); p && !p->price_list.empty()) first = p->price_list;
  if (!first) {
    const std::string_view type = order_type == "quick_sale" ? std::string_view("takeaway") : order_type;
    if (type == "dine_in") first = config_->dine_in;
    else if (type == "takeaway") first = config_->takeaway;
    else if (type == "delivery") first = config_->delivery;
  }
  // When the first choice is also the default list it is entered once, so the same lookup is not
  // repeated.
  std::vector<std::string> lists;
  for (const std::optional<std::string>& l : {first, std::optional<std::string>(config_->default_price_list)})
    if (l && !l->empty() && std::find(lists.begin(), lists.end(), *l) == lists.end()) lists.push_back(*l);

  for (const std::string& list : lists) {
    Rate found_rate;
    // The default list is priced by the catalogue, so channel price rows stored under its name
    // have no effect.
    if (list == config_->default_price_list) {
      found_rate = catalogue_rate();
    } else if (is_stock) {
      found_rate = exact(rows, list, item_code, currency_, today_, precision_, wanted, true);
    } else {
      // Only rows naming the wanted unit count here. Failing that, the stock unit's rate is
      // multiplied by the factor: a stock rate of 11 and a factor of 12 give 132. exact() has
      // already rounded the stock rate before the multiplication.
      found_rate = exact(rows, list, item_code, currency_, today_, precision_, wanted, false);
      if (!found_rate && *factor)
        if (auto stock_rate = exact(rows, list, item_code, currency_, today_, precision_, row.stock_uom, true))
          found_rate = shares::round(*stock_rate * **factor, precision_);
    }
    // Tests whether a rate is present, not its value, so a rate of zero is an answer and ends the
    // search.
    if (found_rate) return Rate(shares::round(*found_rate, precision_));
  }
  return Rate{};
}

// A line that is not an object, has no item code or gets no rate counts as success and keeps what
// it had; only a failed lookup is an error.
RestResult<void> price_event(const Resolver& resolver, json::Value& line, std::string_view order_type,
                             std::optional<std::string_view> provider) {
  if (!line.is_object()) return {};
  auto code = trimmed_text(line.find("item_code"));
  if (!code) return {};
  auto uom = trimmed_text(line.find("uom"));
  auto rate = TRY(resolver.rate(*code, uom ? std::optional<std::string_view>(*uom) : std::nullopt, order_type, provider));
  // Written as text so that the digits of the precision survive, as in "13.00".
  if (rate) line.set("rate", shares::round(*rate, resolver.precision()).to_string());
  return {};
}

}  // namespace restaurant_core::pricing
