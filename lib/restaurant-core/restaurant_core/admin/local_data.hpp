// The outlet editor's choices, read from this till's own records only (so
// the editor opens offline): floors with their sections, item groups,
// units and the proposed unit, item tax templates, price lists, service
// providers and the currency.
//
// `local_data(conn, clock)`:
// - floors and sections: the "restaurant_floor" and "restaurant_section"
//   masters in store order, leaving out records whose "disabled" is a JSON
//   integer other than 0 (true, "1" or a fraction keep them); a section sits
//   under the floor whose "name" equals its "floor" as JSON values;
// - item groups: every group but the tree's root, in tree order, held to the
//   outlet profile's groups and those below them when it lists known ones;
// - units by name; the proposed unit is the stock unit of most enabled
//   items among the known units (ties by name), else "Nos" when known;
// - the profile's item tax templates in its order (name as title too);
// - price lists from the pricing settings, else the profile's price list;
// - the providers by sort order and name; the currency and its precision
//   held to 0..6.
// Failures: the till context's ("Set up this till with an outlet first"),
// Internal "database error: " + the database's text. Reads only.
//
// `to_json` writes the keys in the editor's order: floors, itemGroups,
// uoms, defaultUom, taxTemplates, priceLists, providers, currency,
// currencyPrecision.
//
// Free functions over the caller's connection; one thread at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pos_core/base/clock.hpp"
#include "pos_core/db/connection.hpp"
#include "pos_core/json/schema_fwd.hpp"
#include "pos_core/json/value.hpp"
#include "restaurant_core/error.hpp"
#include "restaurant_core/pricing/pricing.hpp"

namespace restaurant_core::admin {

struct AdminSection {
  std::string name;
  std::string section_name;
  bool operator==(const AdminSection&) const = default;
};

struct AdminFloor {
  std::string name;
  std::string floor_name;
  std::vector<AdminSection> sections;
  bool operator==(const AdminFloor&) const = default;
};

struct AdminItemGroup {
  std::string name;
  std::optional<std::string> item_group_name_ar;
  bool operator==(const AdminItemGroup&) const = default;
};

struct AdminUom {
  std::string name;
  bool whole_number = false;
  bool operator==(const AdminUom&) const = default;
};

struct AdminTaxTemplate {
  std::string name;
  std::string title;
  bool operator==(const AdminTaxTemplate&) const = default;
};

struct AdminPriceLists {
  std::string default_list;
  std::optional<std::string> dine_in;
  std::optional<std::string> takeaway;
  std::optional<std::string> delivery;
  bool operator==(const AdminPriceLists&) const = default;
};

struct AdminData {
  std::vector<AdminFloor> floors;
  std::vector<AdminItemGroup> item_groups;
  std::vector<AdminUom> uoms;
  std::optional<std::string> default_uom;
  std::vector<AdminTaxTemplate> tax_templates;
  AdminPriceLists price_lists;
  std::vector<pricing::ServiceProviderView> providers;
  std::string currency;
  std::uint32_t currency_precision = 0;
};

RestResult<AdminData> local_data(pos_core::db::Connection& conn, const pos_core::clock::Clock& clock);

pos_core::json::Value to_json(const AdminData& data);
pos_core::json::schema::Schema admin_data_schema();

}  // namespace restaurant_core::admin
