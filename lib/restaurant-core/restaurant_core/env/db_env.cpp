/*
 * Answers questions about the outlet while an order is worked on. Stations, seats, drivers,
 * providers and approvers come from the loaded context and stay the same for its lifetime, while
 * orders, invoices, catalog items and cashiers are read through the connection at each call. The
 * return types carry no error, so a failed read gives the same answer as a missing row.
 */
#include "restaurant_core/env/db_env.hpp"

#include <algorithm>

#include "pos_core/repo/cashier.hpp"
#include "pos_core/repo/catalog.hpp"
#include "pos_core/repo/device.hpp"
#include "pos_core/repo/invoice_view.hpp"
#include "restaurant_core/store/bill.hpp"
#include "restaurant_core/store/orders.hpp"

namespace restaurant_core::env {

std::string DbEnv::new_id() {
  ++ids_made_;
  return pos_core::repo::device::new_uuid_v4();
}

std::optional<std::string> DbEnv::resolve_station(std::string_view item_code) const {
  std::optional<std::string> group;
  // An item that is not found or has no group is not given up here: pick_station still gets its
  // code, with the chain built for no group.
  if (auto item = pos_core::repo::catalog::get_item(*conn_, item_code); item && *item) group = (*item)->item_group;
  auto chain = store::group_chain(ctx_->item_groups, group ? std::optional<std::string_view>(*group) : std::nullopt);
  return kitchen::pick_station(ctx_->stations, item_code, chain);
}

bool DbEnv::station_ok(std::string_view station) const {
  // The name must match exactly, and a disabled station counts as if it were not there.
  return std::any_of(ctx_->stations.begin(), ctx_->stations.end(),
                     [&](const kitchen::StationRoute& s) { return s.enabled() && s.name == station; });
}

std::optional<std::string> DbEnv::table_busy(std::string_view table, std::string_view own_id) const {
  auto busy = store::table_busy(*conn_, table, own_id);
  // The outer layer tells whether the read worked, the inner one holds the answer.
  return busy ? *busy : std::nullopt;
}

std::vector<engine::TableOrder> DbEnv::table_orders(std::string_view table, std::string_view own_id) const {
  auto orders = store::table_orders(*conn_, table, own_id);
  return orders ? std::move(*orders) : std::vector<engine::TableOrder>{};
}

std::optional<std::int64_t> DbEnv::table_seats(std::string_view table) const {
  auto it = ctx_->table_seats.find(std::string(table));
  // No entry means the seat count is unknown, which a caller must not take for 0 seats.
  if (it == ctx_->table_seats.end()) return std::nullopt;
  return it->second;
}

bool DbEnv::user_ok(std::string_view user) const {
  auto cashier = pos_core::repo::cashier::get(*conn_, user);
  if (!cashier || !*cashier) return true;
  return (*cashier)->enabled;
}

bool DbEnv::is_void_approver(std::string_view user) const {
  auto it = ctx_->staff_roles.find(std::string(user));
  // staff_roles holds enabled cashiers only, so a disabled manager ends here as well.
  if (it == ctx_->staff_roles.end()) return false;
  const auto& approvers = ctx_->void_approver_roles;
  // One role in common is enough, compared as exact text.
  return std::any_of(it->second.begin(), it->second.end(), [&](const std::string& role) {
    return std::find(approvers.begin(), approvers.end(), role) != approvers.end();
  });
}

std::vector<std::pair<std::string, std::optional<std::string>>> DbEnv::find_invoices(
    std::span<const std::string> ids) const {
  std::vector<std::pair<std::string, std::optional<std::string>>> out;
  out.reserve(ids.size());
  // Gives one pair per id in the order asked, repeats included. An invoice that is not found and
  // one without an erp_name look alike: both have no name.
  for (const std::string& id : ids) {
    std::optional<std::string> name;
    if (auto header = pos_core::repo::invoice::load_header(*conn_, id); header && *header) name = (*header)->erp_name;
    out.emplace_back(id, std::move(name));
  }
  return out;
}

engine::QtyRules DbEnv::qty_rules(std::string_view item_code, std::optional<std::string_view> uom) const {
  engine::QtyRules rules;
  rules.qty_precision = ctx_->qty_precision;
  // A given unit wins and saves the item lookup; otherwise the item's stock unit applies.
  if (uom) {
    rules.uom = std::string(*uom);
  } else if (auto item = pos_core::repo::catalog::get_item(*conn_, item_code); item && *item) {
    rules.uom = (*item)->stock_uom;
  }
  // Without a unit there is nothing to look up, and whole_only keeps its initial value.
  if (rules.uom) {
    auto whole = pos_core::repo::catalog::must_be_whole_number(*conn_, *rules.uom);
    rules.whole_only = whole && *whole;
  }
  return rules;
}

std::optional<std::string> DbEnv::driver_problem(std::string_view driver) const {
  auto it = ctx_->drivers.find(std::string(driver));
  // The texts have no subject of their own; no text at all means the driver can be used.
  if (it == ctx_->drivers.end()) return "is not a delivery driver of this outlet";
  if (store::int_of(it->second, "active") != 0) return std::nullopt;
  return "is no longer an active delivery driver";
}

engine::ProviderAnswer DbEnv::service_provider(std::string_view platform) const {
  if (!ctx_->service_providers) return engine::ProviderAnswer::Usable;
  auto it = ctx_->service_providers->find(std::string(platform));
  // With Talabat on and Keeta off, Talabat is Usable, Keeta NotUsable and any other name Unknown.
  if (it == ctx_->service_providers->end()) return engine::ProviderAnswer::Unknown;
  return it->second ? engine::ProviderAnswer::Usable : engine::ProviderAnswer::NotUsable;
}

std::vector<std::string> DbEnv::paid_lines(std::string_view order_local_id) const {
  // A preset list replaces the stored bill entirely, and the store is not read.
  if (paid_lines_as_) return *paid_lines_as_;
  std::vector<std::string> out;
  auto progress = store::standing_bill(*conn_, order_local_id);
  if (!progress || !*progress) return out;
  // A line that appears in several parts is listed once, at its first place: parts with L1, L2 and
  // then L2, L3 give L1, L2, L3.
  for (const store::PaidPart& part : (*progress)->parts)
    for (const store::PaidLine& line : part.lines)
      if (std::find(out.begin(), out.end(), line.line_id) == out.end()) out.push_back(line.line_id);
  return out;
}

}  // namespace restaurant_core::env
