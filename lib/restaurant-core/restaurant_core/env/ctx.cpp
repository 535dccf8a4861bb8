/*
 * Builds the till context in two layers: a master part read from the store and kept as an
 * immutable shared value, and the time, business date and acting user filled in for each load.
 * Ctx::load and Ctx::check both go through masters_of, which compares the connection's current
 * stamp with the kept one and reads everything again when they differ. Ctx::load then copies the
 * kept context before writing to it, so the shared one stays as it was read.
 */
#include "restaurant_core/env/ctx.hpp"

#include "restaurant_core/env/app_db.hpp"
#include "restaurant_core/env/master_stamp.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "pos_core/erp/wire/de.hpp"
#include "pos_core/repo/cashier.hpp"
#include "pos_core/repo/device.hpp"
#include "pos_core/repo/invoice.hpp"
#include "restaurant_core/pricing/pricing.hpp"
#include "restaurant_core/values.hpp"

namespace restaurant_core::env {

namespace json = pos_core::json;
using pos_core::db::Connection;

namespace {

RestError not_configured() { return RestError(ErrorCode::NotConfigured, std::string(kNotConfigured)); }

using values::member;
using values::trimmed_text;

// Takes a whole number or a text that parses as one; a fraction or another kind gives none. The
// U64 bound is tested before the cast, because a larger value would not fit the signed result.
std::optional<std::int64_t> seats_of(const json::Value& record) {
  const json::Value* v = member(record, "seats");
  if (!v) return std::nullopt;
  switch (v->kind()) {
    case json::Kind::U64:
      if (v->as_u64() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
      return static_cast<std::int64_t>(v->as_u64());
    case json::Kind::I64: return v->as_i64();
    case json::Kind::String: return pos_core::erp::wire::de::parse_int(v->as_string());
    default: return std::nullopt;
  }
}

// The profile's bootstrap precision when it is given and below 10; else the
// currency's.
std::uint32_t setting_precision(std::optional<std::int64_t> given, std::uint32_t currency) {
  // With a currency precision of 2, a given 3 yields 3, while 10, -1 or nothing yields 2. The
  // range is tested before the cast, where -1 would become a huge unsigned number.
  if (given && *given >= 0 && *given < 10) return static_cast<std::uint32_t>(*given);
  return currency;
}

}  // namespace

bool flag(const json::Value& settings, std::string_view key, bool fallback) {
  return values::check(member(settings, key)).value_or(fallback);
}

std::string ticket_prefix(const std::optional<std::string>& outlet_prefix, std::string_view device_short) {
  if (outlet_prefix) return *outlet_prefix;
  return std::string(device_short) + "-";
}

std::vector<std::string> void_approver_roles(const json::Value& settings) {
  std::vector<std::string> roles;
  const json::Value* v = member(settings, "void_approver_roles");
  // Only an array counts: a bare text such as "Shift Lead" is ignored and ends in the default role
  // below.
  if (v && v->is_array())
    for (const json::Value& e : v->as_array())
      if (auto r = trimmed_text(&e)) roles.push_back(std::move(*r));
  if (roles.empty()) roles.push_back("Restaurant Manager");
  return roles;
}

RestResult<std::map<std::string, std::vector<std::string>>> staff_roles(Connection& conn) {
  auto cashiers = TRY(pos_core::repo::cashier::list_enabled(conn));
  // The sort has to be stable. Rows of one user keep the order they were listed in, so the last of
  // them is the one that survives the overwriting below.
  std::stable_sort(cashiers.begin(), cashiers.end(),
                   [](const auto& a, const auto& b) { return a.user < b.user; });
  std::map<std::string, std::vector<std::string>> out;
  for (auto& c : cashiers) out[c.user] = std::move(c.roles);
  return out;
}

RestResult<KitchenPrinters> kitchen_printers(Connection& conn, const json::Value& settings) {
  KitchenPrinters out;
  // Returns before the store is read, and the default printer named in the settings is left out as
  // well.
  if (!kitchen::printers_supported(settings)) return out;
  for (const json::Value& r : TRY(store::masters(conn, "kitchen_printer")))
    if (auto p = kitchen::PrinterRoute::from_record(r)) out.printers.push_back(std::move(*p));
  out.default_printer = trimmed_text(member(settings, "default_kitchen_printer"));
  return out;
}

namespace {

// Everything of the context that comes from the stored master data: all but
// the time, the business date and the acting user.
RestResult<Ctx> load_masters(Connection& conn) {
  Ctx c;
  auto profile = TRY(pos_core::repo::profile::load(conn));
  if (!profile) return error::fail(not_configured());
  c.profile = std::move(*profile);
  auto device = TRY(pos_core::repo::device::load(conn));
  // The dereference of device_short below relies on this test, as view() has a value only for a
  // registered device.
  if (!device || !device->view()) return error::fail(not_configured());
  c.device_id = device->device_id;
  c.device_short = *device->device_short;

  // Without a restaurant section this is a null value, in which no key is found, so each switch
  // below takes its fallback.
  c.settings = c.profile.extension("restaurant").value_or(json::Value());
  c.outlet_kot_prefix = trimmed_text(member(c.settings, "kot_number_prefix"));
  c.kot_prefix = ticket_prefix(c.outlet_kot_prefix, c.device_short);

  c.station_records = TRY(store::masters(conn, "kitchen_station"));
  // A record that cannot be read as a station gets no route but stays in station_records, so the
  // two lists can differ in length and must not be matched by index.
  for (const json::Value& r : c.station_records)
    if (auto s = kitchen::read_station(r)) c.stations.push_back(std::move(*s));

  auto printers = TRY(kitchen_printers(conn, c.settings));
  c.printers = std::move(printers.printers);
  c.default_printer = std::move(printers.default_printer);

  for (const json::Value& r : TRY(store::masters(conn, "restaurant_table"))) {
    const json::Value* name = member(r, "name");
    // A table needs a text name, the key of all three containers. Bad seats or a blank label cost
    // only their own entry, and the table itself stays known.
    if (!name || !name->is_string()) continue;
    const std::string& table = name->as_string();
    c.tables.insert(table);
    if (auto seats = seats_of(r)) c.table_seats[table] = *seats;
    if (auto label = trimmed_text(member(r, "table_label"))) c.table_labels[table] = std::move(*label);
  }

  for (json::Value& r : TRY(store::masters(conn, "delivery_driver"))) {
    const json::Value* name = member(r, "name");
    if (!name || !name->is_string()) continue;
    // The key is copied out first because `name` points into the record that is moved away on the
    // next line.
    std::string key = name->as_string();
    c.drivers[std::move(key)] = std::move(r);
  }

  const std::string& price_list = c.profile.bootstrap.profile.selling_price_list;
  // An unset map and an empty one mean different things: unset accepts every platform, empty knows
  // none. So the map is assigned whenever pricing is configured, even if no provider is stored.
  if (pricing::config(c.settings, price_list)) {
    std::map<std::string, bool> providers;
    for (auto& p : TRY(pricing::providers(conn))) providers[p.name] = p.enabled;
    c.service_providers = std::move(providers);
  }

  // Must come before the rate and quantity precisions, which both fall back to this clamped value.
  c.currency_precision = pos_core::repo::invoice::clamp_precision(c.profile.bootstrap.profile.currency_precision);
  const auto& bootstrap_settings = c.profile.bootstrap.settings;
  c.rate_precision = setting_precision(bootstrap_settings ? bootstrap_settings->rate_precision : std::nullopt,
                                       c.currency_precision);
  c.qty_precision = setting_precision(bootstrap_settings ? bootstrap_settings->qty_precision : std::nullopt,
                                      c.currency_precision);

  c.staff_roles = TRY(env::staff_roles(conn));
  c.void_approver_roles = env::void_approver_roles(c.settings);
  c.void_requires_manager_pin = flag(c.settings, "void_requires_manager_pin", true);
  c.qr_requires_confirmation = flag(c.settings, "qr_requires_confirmation", true);
  c.qr_paid_auto_send = flag(c.settings, "qr_paid_auto_send", true);
  c.multi_order_tables = flag(c.settings, "multi_order_tables", false);
  c.pos_profile = c.profile.bootstrap.profile.name;

  c.item_groups = TRY(store::item_groups(conn));
  return c;
}

// The master part of a context with the site's zone of its profile, read
// once with it.
struct Masters {
  Ctx ctx;
  std::optional<pos_core::clock::Zone> zone;
};

RestResult<Masters> read_masters(Connection& conn) {
  Masters m{TRY(load_masters(conn)), std::nullopt};
  m.zone = m.ctx.profile.time_zone();
  return m;
}

// The master part as stamped now: the one kept for the connection while its
// stamp holds, else read afresh (and kept when a stamp could be read).
RestResult<std::shared_ptr<const Masters>> masters_of(Connection& conn) {
  // The stamp is taken before the data. A change landing between the two leaves newer data under
  // an old stamp, which costs one more read; the reverse order could keep old data under a new
  // stamp.
  const auto stamp = master_stamp(conn);
  MasterSlot* slot = stamp ? master_slot(conn) : nullptr;
  if (slot) {
    // The lock covers only the comparison and the copying of the pointer. The value is const and
    // held by the caller's own pointer, so it outlives a later replacement in the slot.
    std::lock_guard lock(slot->mu);
    if (slot->stamp == stamp && slot->value) return std::static_pointer_cast<const Masters>(slot->value);
  }
  // Read without the lock, so two callers that both miss may each read, and the later one to store
  // wins. A failed read returns here and leaves the slot as it was.
  auto fresh = std::make_shared<const Masters>(TRY(read_masters(conn)));
  if (slot) {
    std::lock_guard lock(slot->mu);
    slot->stamp = stamp;
    slot->value = fresh;
  }
  return fresh;
}

// The business date as the profile's `today` gives it ("YYYY-MM-DD" of the
// clock's local now in the site's zone `zone`); the text of the last date
// made on this thread is used again while the date stays.
std::string business_date(const pos_core::clock::Clock& clock, const std::optional<pos_core::clock::Zone>& zone) {
  thread_local std::optional<date::local_days> last_day;
  thread_local std::string last_text;
  const auto day = date::floor<date::days>(clock.local_now(zone).local);
  // The test is for a different day, not a later one, so a clock set back or another zone also
  // gets new text. Being per thread, the pair needs no lock.
  if (last_day != day) {
    last_text = date::format("%Y-%m-%d", day);
    last_day = day;
  }
  return last_text;
}

}  // namespace

RestResult<Ctx> Ctx::load(Connection& conn, std::optional<std::string> acting_user,
                          const pos_core::clock::Clock& clock) {
  const auto masters = TRY(masters_of(conn));
  // A copy, since later loads share the kept context; the fields set below belong to this load
  // alone.
  Ctx c = masters->ctx;
  c.now = clock.now();
  c.today = business_date(clock, masters->zone);
  c.acting_user = std::move(acting_user);
  return c;
}

RestResult<void> Ctx::check(Connection& conn) {
  // The value is dropped here but stays in the connection's slot, so a load that follows under the
  // same stamp need not read it again.
  TRY(masters_of(conn));
  return {};
}

RestResult<Ctx> Ctx::load(pos_core::app::PosApp& app) {
  // The user is taken before the database step begins, so a change of session during the step does
  // not alter whom the context is for.
  auto user = app.session_snapshot().second;
  return with_db(app, [&](pos_core::db::Connection& conn) { return load(conn, user, app.clock()); });
}

}  // namespace restaurant_core::env
