/*
 * Answers the core expense code's questions with the restaurant's own store, settings and day
 * rules. Settings come from two places: the expense settings, the business day and the excluded
 * mode read the profile passed in, while the open-day rule and the approver roles read the
 * restaurant settings through the connection. Store failures are turned into core errors at this
 * boundary, except in day_open_required, whose bool has no room for one.
 */
#include "restaurant_core/expenses/host.hpp"

#include "restaurant_core/day/business_day.hpp"
#include "restaurant_core/day/provider_sales.hpp"
#include "restaurant_core/env/ctx.hpp"
#include "restaurant_core/error.hpp"
#include "restaurant_core/store/masters.hpp"
#include "restaurant_core/store/meta.hpp"

namespace restaurant_core::expenses {

using pos_core::json::Value;

Value restaurant_of(const pos_core::repo::profile::Profile& profile) {
  auto section = profile.extension("restaurant");
  return section ? *section : Value(nullptr);
}

// The call is fully qualified because the bare name would find this member first.
pos_core::expenses::ExpenseSettings RestaurantExpenseHost::settings_of(
    const pos_core::repo::profile::Profile& profile) const {
  return pos_core::expenses::settings_of(restaurant_of(profile));
}

pos_core::Result<std::optional<Value>> RestaurantExpenseHost::master(pos_core::db::Connection& conn,
                                                                     std::string_view entity,
                                                                     std::string_view name) const {
  return error::to_core_result(store::master(conn, entity, name));
}

pos_core::Result<std::vector<Value>> RestaurantExpenseHost::masters(pos_core::db::Connection& conn,
                                                                    std::string_view entity) const {
  return error::to_core_result(store::masters(conn, entity));
}

pos_core::Result<void> RestaurantExpenseHost::delete_master(pos_core::db::Connection& conn, std::string_view entity,
                                                            std::string_view name) const {
  return error::to_core_result(store::delete_master(conn, entity, name));
}

pos_core::Result<void> RestaurantExpenseHost::upsert_master(pos_core::db::Connection& conn, std::string_view entity,
                                                            const Value& record, pos_core::clock::Instant now) const {
  return error::to_core_result(store::upsert_master(conn, entity, record, now));
}

// The day start is read from the given profile on each call, so nothing has to be refreshed when
// the setting changes. Before "::" only the namespace business_day is looked up, not this method
// of the same name.
date::year_month_day RestaurantExpenseHost::business_day(const pos_core::repo::profile::Profile& profile,
                                                         const pos_core::clock::Clock& clock,
                                                         pos_core::clock::Instant at) const {
  return business_day::of_instant(profile, clock, at, business_day::start_of(restaurant_of(profile)));
}

bool RestaurantExpenseHost::day_open_required(pos_core::db::Connection& conn) const {
  auto settings = store::restaurant_settings(conn);
  // Three layers are peeled in order: the read failed, no settings are stored, or they are not an
  // object. Each one counts as "not required".
  if (!settings || !*settings || !(*settings)->is_object()) return false;
  const Value* v = (*settings)->find("day_open_required");
  // The type test comes before as_bool, so the text "true" or the number 1 gives false.
  return v && v->is_bool() && v->as_bool();
}

pos_core::Result<std::vector<std::string>> RestaurantExpenseHost::approver_roles(pos_core::db::Connection& conn) const {
  auto settings = store::restaurant_settings(conn);
  // Unlike in day_open_required, a failed read reaches the caller instead of passing for missing
  // settings.
  if (!settings) return std::unexpected(error::to_core(settings.error()));
  // Missing settings go in as a default Value, which leaves the choice of the default role to
  // void_approver_roles.
  return env::void_approver_roles(*settings ? **settings : Value());
}

pos_core::Result<std::vector<std::string>> RestaurantExpenseHost::roles_of(pos_core::db::Connection& conn,
                                                                           std::string_view user) const {
  auto staff = env::staff_roles(conn);
  if (!staff) return std::unexpected(error::to_core(staff.error()));
  const auto found = staff->find(std::string(user));
  // A user who is not in the map gets an empty list, not an error.
  return found == staff->end() ? std::vector<std::string>{} : found->second;
}

std::optional<std::string> RestaurantExpenseHost::excluded_mode(const pos_core::repo::profile::Profile& profile) const {
  return provider_sales::provider_mode(restaurant_of(profile));
}

}  // namespace restaurant_core::expenses
