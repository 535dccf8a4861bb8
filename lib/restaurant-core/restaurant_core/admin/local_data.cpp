/*
 * Gathers everything the outlet editor lets the user choose from, using the caller's database
 * connection and the till's cached profile. `local_data` loads the till context first, since the
 * groups, tax templates, price lists and currency come from it, then reads floors, units and
 * providers from the database. A failure at any step ends the whole load, so a caller never gets
 * half-filled data. `to_json` and `admin_data_schema` describe the same shape separately and have
 * to be changed together.
 */
#include "restaurant_core/admin/local_data.hpp"

#include <set>

#include "pos_core/json/schema.hpp"
#include "restaurant_core/env/ctx.hpp"
#include "restaurant_core/store/masters.hpp"

namespace restaurant_core::admin {

namespace json = pos_core::json;
using pos_core::db::Connection;

namespace {

// A floor or section is left out only for a JSON integer other than 0.
bool disabled(const json::Value& record) {
  // A record that is no object, or lacks the member, counts as enabled.
  const json::Value* d = record.is_object() ? record.find("disabled") : nullptr;
  if (!d) return false;
  // Signed and unsigned integers are separate kinds, so both are tested; -2 disables just as 1
  // does.
  if (d->kind() == json::Kind::I64) return d->as_i64() != 0;
  if (d->kind() == json::Kind::U64) return d->as_u64() != 0;
  return false;
}

std::string text_or_empty(const json::Value& record, std::string_view key) {
  const json::Value* m = record.is_object() ? record.find(key) : nullptr;
  return m && m->is_string() ? m->as_string() : std::string();
}

// The member as a value, JSON null standing for a missing one so that a
// section without "floor" meets a floor without "name".
const json::Value& member_or_null(const json::Value& record, std::string_view key) {
  // Static, because the function returns a reference that has to outlive the call. In the other
  // case the reference points into `record`, which the caller must keep alive.
  static const json::Value kNull(nullptr);
  const json::Value* m = record.is_object() ? record.find(key) : nullptr;
  return m ? *m : kNull;
}

// Tells a missing member from one that holds JSON null, which `member_or_null` cannot do.
bool absent(const json::Value& record, std::string_view key) {
  return !record.is_object() || record.find(key) == nullptr;
}

// Both masters are loaded once and matched in memory, each floor scanning all the sections, so
// both levels keep store order. A section whose floor is disabled or unknown appears nowhere,
// because sections are reached only through an enabled floor.
RestResult<std::vector<AdminFloor>> floors(Connection& conn) {
  const auto sections = TRY(store::masters(conn, "restaurant_section"));
  const auto floor_records = TRY(store::masters(conn, "restaurant_floor"));
  std::vector<AdminFloor> out;
  for (const json::Value& floor : floor_records) {
    if (disabled(floor)) continue;
    AdminFloor f{text_or_empty(floor, "name"), text_or_empty(floor, "floor_name"), {}};
    for (const json::Value& section : sections) {
      if (disabled(section)) continue;
      // A section without "floor" goes only under a floor without "name"; otherwise the floor must
      // have a name equal to the section's value. An explicit null in the section therefore does
      // not match a floor whose name is missing.
      const bool same = absent(section, "floor") ? absent(floor, "name")
                                                 : !absent(floor, "name") && member_or_null(section, "floor") ==
                                                                                 member_or_null(floor, "name");
      if (same) f.sections.push_back({text_or_empty(section, "name"), text_or_empty(section, "section_name")});
    }
    out.push_back(std::move(f));
  }
  return out;
}

std::vector<AdminItemGroup> item_groups(const std::vector<store::ItemGroupRow>& groups,
                                        const pos_core::repo::profile::Profile& profile) {
  // No set at all means no restriction, which is different from a set that lacks a group.
  const auto allowed = store::outlet_item_groups(groups, profile.bootstrap.profile.item_groups);
  std::vector<AdminItemGroup> out;
  for (const auto& g : groups) {
    // A group without a parent is the tree's root and is left out even when the outlet's groups
    // would allow it.
    if (!g.parent_item_group || g.parent_item_group->empty()) continue;
    if (allowed && !allowed->contains(g.name)) continue;
    out.push_back({g.name, g.name_ar});
  }
  return out;
}

RestResult<std::vector<AdminUom>> uoms(Connection& conn) {
  auto st = conn.prepare("SELECT name, must_be_whole_number FROM uom ORDER BY name");
  if (!st) return error::fail(RestError(st.error()));
  std::vector<AdminUom> out;
  while (true) {
    auto more = st->step();
    // A step has three outcomes: a database error, a row, or the end of the rows. The error has to
    // be ruled out before the flag is read.
    if (!more) return error::fail(RestError(more.error()));
    if (!*more) break;
    // Any stored number other than 0 means whole units only, so 2 counts like 1.
    out.push_back({st->text(0), st->int64(1) != 0});
  }
  return out;
}

RestResult<std::optional<std::string>> default_uom(Connection& conn, const std::vector<AdminUom>& units) {
  // Units missing from the `uom` table are filtered out before counting, so the proposal is one
  // the editor can also list. With one item each in Kg and Box the tie goes to Box by name; a
  // second Kg item makes it Kg, 2 to 1.
  auto most = conn.query_text(
      "SELECT stock_uom FROM item WHERE disabled = 0 AND stock_uom IN (SELECT name FROM uom)\n"
      "GROUP BY stock_uom ORDER BY COUNT(*) DESC, stock_uom LIMIT 1");
  if (!most) return error::fail(RestError(most.error()));
  if (*most) return *most;
  // Reached only when no enabled item uses a known unit. "Nos" is proposed only if it is among the
  // loaded units; otherwise there is no proposal.
  for (const auto& u : units)
    if (u.name == "Nos") return std::optional<std::string>("Nos");
  return std::optional<std::string>();
}

json::Value opt_text(const std::optional<std::string>& v) { return v ? json::Value(*v) : json::Value(nullptr); }

}  // namespace

RestResult<AdminData> local_data(Connection& conn, const pos_core::clock::Clock& clock) {
  // Loaded before anything else, so a till without an outlet is refused here and not answered with
  // empty lists.
  const env::Ctx ctx = TRY(env::Ctx::load(conn, std::nullopt, clock));
  AdminData data;
  data.floors = TRY(floors(conn));
  data.item_groups = item_groups(ctx.item_groups, ctx.profile);
  data.uoms = TRY(uoms(conn));
  // Needs the units loaded by the line before, as its fallback looks through them.
  data.default_uom = TRY(default_uom(conn, data.uoms));
  for (const auto& t : ctx.profile.bootstrap.item_tax_templates) data.tax_templates.push_back({t.name, t.name});
  const std::string profile_list = ctx.profile.view().price_list;
  // When the pricing settings yield no configuration, the profile's list becomes the default and
  // the three order types stay empty, which the editor receives as null.
  if (auto config = pricing::config(ctx.settings, profile_list)) {
    data.price_lists = {config->default_price_list, config->dine_in, config->takeaway, config->delivery};
  } else {
    data.price_lists.default_list = profile_list;
  }
  data.providers = TRY(pricing::providers(conn));
  data.currency = ctx.profile.bootstrap.profile.currency;
  // Only the upper end needs holding here, since the type is unsigned: 8 becomes 6, and 2 stays 2.
  data.currency_precision = std::min<std::uint32_t>(ctx.currency_precision, 6);
  return data;
}

// Nullable fields match the optional members that `opt_text` writes as null, so making a member
// optional means changing it here as well.
pos_core::json::schema::Schema admin_data_schema() {
  return pos_core::json::schema::named("AdminData", [] {
    using namespace pos_core::json::schema;
    using pos_core::json::schema::text;
    Schema section = object({field("name", text()), field("sectionName", text())});
    Schema floor = object({field("name", text()), field("floorName", text()), field("sections", list(section))});
    Schema group = object({field("name", text()), field("itemGroupNameAr", nullable(text()))});
    Schema unit = object({field("name", text()), field("wholeNumber", boolean())});
    Schema tax = object({field("name", text()), field("title", text())});
    Schema lists = object({field("default", text()), field("dineIn", nullable(text())),
                           field("takeaway", nullable(text())), field("delivery", nullable(text()))});
    return object({field("floors", list(floor)), field("itemGroups", list(group)), field("uoms", list(unit)),
                   field("defaultUom", nullable(text())), field("taxTemplates", list(tax)),
                   field("priceLists", lists), field("providers", list(pricing::provider_view_schema())),
                   field("currency", text()), field("currencyPrecision", integer<std::uint32_t>())});
  });
}

// Members are pushed in the order the editor expects, so moving a push changes the output. The
// arrays are built first and then moved into the outer object, after which the locals must not be
// read again.
json::Value to_json(const AdminData& d) {
  json::Value floors = json::Value::array();
  for (const auto& f : d.floors) {
    json::Value sections = json::Value::array();
    for (const auto& s : f.sections) {
      json::Value o = json::Value::object();
      o.push_member("name", s.name);
      o.push_member("sectionName", s.section_name);
      sections.push(std::move(o));
    }
    json::Value o = json::Value::object();
    o.push_member("name", f.name);
    o.push_member("floorName", f.floor_name);
    o.push_member("sections", std::move(sections));
    floors.push(std::move(o));
  }
  json::Value groups = json::Value::array();
  for (const auto& g : d.item_groups) {
    json::Value o = json::Value::object();
    o.push_member("name", g.name);
    o.push_member("itemGroupNameAr", opt_text(g.item_group_name_ar));
    groups.push(std::move(o));
  }
  json::Value units = json::Value::array();
  for (const auto& u : d.uoms) {
    json::Value o = json::Value::object();
    o.push_member("name", u.name);
    o.push_member("wholeNumber", u.whole_number);
    units.push(std::move(o));
  }
  json::Value taxes = json::Value::array();
  for (const auto& t : d.tax_templates) {
    json::Value o = json::Value::object();
    o.push_member("name", t.name);
    o.push_member("title", t.title);
    taxes.push(std::move(o));
  }
  json::Value lists = json::Value::object();
  lists.push_member("default", d.price_lists.default_list);
  lists.push_member("dineIn", opt_text(d.price_lists.dine_in));
  lists.push_member("takeaway", opt_text(d.price_lists.takeaway));
  lists.push_member("delivery", opt_text(d.price_lists.delivery));
  json::Value providers = json::Value::array();
  // Each provider is written by the pricing module, whose own schema is used for the same field in
  // `admin_data_schema`, so the two stay paired.
  for (const auto& p : d.providers) providers.push(pricing::to_json(p));
  json::Value o = json::Value::object();
  o.push_member("floors", std::move(floors));
  o.push_member("itemGroups", std::move(groups));
  o.push_member("uoms", std::move(units));
  o.push_member("defaultUom", opt_text(d.default_uom));
  o.push_member("taxTemplates", std::move(taxes));
  o.push_member("priceLists", std::move(lists));
  o.push_member("providers", std::move(providers));
  o.push_member("currency", d.currency);
  o.push_member("currencyPrecision", d.currency_precision);
  return o;
}

}  // namespace restaurant_core::admin
