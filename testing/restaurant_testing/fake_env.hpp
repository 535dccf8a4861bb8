// An order environment with answers set by the test, for the engine's rules.
//
// Every answer is a plain member: the context, the late flag, the other
// orders per table, stations, users, approvers, invoices, drivers and
// providers. Ids are "id-1", "id-2", ... Not shared between threads.
#pragma once

#include <map>
#include <set>
#include <string>

#include "restaurant_core/engine/order_env.hpp"

namespace restaurant_testing {

// Answers the order engine's questions from flags, sets and maps that the test fills in. The const
// queries read those members at the moment of the call, so a test may change an answer between two
// engine calls. What an absent entry means depends on the question: an unlisted station or
// approver is refused, while an unlisted user, driver or provider raises no objection. Asking for
// a new id is the one call that changes the object.
class FakeOrderEnv final : public restaurant_core::engine::OrderEnv {
 public:
  restaurant_core::env::Ctx context;
  bool is_late = false;
  std::map<std::string, std::vector<restaurant_core::engine::TableOrder>> others;  // by table
  std::map<std::string, std::string> stations;                                     // item code to station
  std::set<std::string> enabled_stations;
  std::set<std::string> disabled_users;
  std::set<std::string> approvers;
  std::map<std::string, std::string> invoices;  // local id to server name
  std::map<std::string, std::string> driver_problems;
  std::map<std::string, restaurant_core::engine::ProviderAnswer> providers;  // missing: usable
  restaurant_core::engine::QtyRules rules;
  // Given back for whichever order is asked about, because paid_lines ignores its argument.
  std::vector<std::string> paid;  // lines on a paid bill part
  int ids = 0;

  const restaurant_core::env::Ctx& ctx() const override { return context; }
  bool late() const override { return is_late; }
  // The counter goes up before it is used, so a test that sets ids to 4 gets "id-5" next.
  std::string new_id() override { return "id-" + std::to_string(++ids); }
  // The station comes back even when enabled_stations lacks it, so a test can route an item to a
  // station that station_ok then refuses.
  std::optional<std::string> resolve_station(std::string_view item_code) const override {
    auto it = stations.find(std::string(item_code));
    if (it == stations.end()) return std::nullopt;
    return it->second;
  }
  bool station_ok(std::string_view station) const override { return enabled_stations.contains(std::string(station)); }
  // Names the lowest local_id among the table's other orders, whatever order the test listed them
  // in. Ids compare as text: of "id-2" and "id-10", "id-10" wins.
  std::optional<std::string> table_busy(std::string_view table, std::string_view own_id) const override {
    std::optional<std::string> smallest;
    for (const auto& o : table_orders(table, own_id))
      if (!smallest || o.local_id < *smallest) smallest = o.local_id;
    return smallest;
  }
  std::vector<restaurant_core::engine::TableOrder> table_orders(std::string_view table,
                                                                std::string_view own_id) const override {
    std::vector<restaurant_core::engine::TableOrder> out;
    auto it = others.find(std::string(table));
    if (it == others.end()) return out;
    // The asking order is left out, so an order never finds its own table busy.
    for (const auto& o : it->second)
      if (o.local_id != own_id) out.push_back(o);
    return out;
  }
  std::optional<std::int64_t> table_seats(std::string_view table) const override {
    auto it = context.table_seats.find(std::string(table));
    if (it == context.table_seats.end()) return std::nullopt;
    return it->second;
  }
  bool user_ok(std::string_view user) const override { return !disabled_users.contains(std::string(user)); }
  bool is_void_approver(std::string_view user) const override { return approvers.contains(std::string(user)); }
  // Gives one pair per id asked, in the order asked and with repeats kept; an id without an
  // invoice is still listed, with no name.
  std::vector<std::pair<std::string, std::optional<std::string>>> find_invoices(
      std::span<const std::string> ids_asked) const override {
    std::vector<std::pair<std::string, std::optional<std::string>>> out;
    for (const auto& id : ids_asked) {
      auto it = invoices.find(id);
      out.emplace_back(id, it == invoices.end() ? std::nullopt : std::optional<std::string>(it->second));
    }
    return out;
  }
  // The item code is ignored. The unit asked for replaces the one in a copy, so the rules the test
  // set stay as they were for the next call.
  restaurant_core::engine::QtyRules qty_rules(std::string_view, std::optional<std::string_view> uom) const override {
    auto r = rules;
    if (uom) r.uom = std::string(*uom);
    return r;
  }
  std::vector<std::string> paid_lines(std::string_view) const override { return paid; }
  std::optional<std::string> driver_problem(std::string_view driver) const override {
    auto it = driver_problems.find(std::string(driver));
    if (it == driver_problems.end()) return std::nullopt;
    return it->second;
  }
  restaurant_core::engine::ProviderAnswer service_provider(std::string_view platform) const override {
    auto it = providers.find(std::string(platform));
    return it == providers.end() ? restaurant_core::engine::ProviderAnswer::Usable : it->second;
  }
};

}  // namespace restaurant_testing
