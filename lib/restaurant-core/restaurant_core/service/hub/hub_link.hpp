// How this till reaches its outlet hub, as the order paths need it.
//
// - `order_event`: a paired till's change offered to its hub. An answer is
//   the change as the hub applied it; none means no hub took it and the
//   change is applied on this till.
// - `order_fire`: a paired till's fire offered to its hub. An answer is
//   the fire as the hub carried it out (the hub prints its tickets); none
//   means the fire is carried out on this till. Links that do not route
//   fires answer none.
// - `publish`: on the outlet hub, puts an event ("orders://changed",
//   "hub://status") with its topics on the event channel of the paired
//   devices and screens.
// - `refresh_orders` / `refresh_list`: on a paired till, fetches the hub's
//   copies of orders and keeps them locally; failures never reach the
//   reader.
//
// - `print_kots`: on a paired till, asks the hub to print these unprinted
//   tickets of an order on its printers (hub method "print_kots" with
//   {"local_id", "kot_ids"}). An answer is the hub's JSON answer (a list of
//   ticket results); an error is the hub's refusal; none means the hub could
//   not be reached, and the till prints on its own printers. Links that do
//   not reach a hub answer none.
// - `changes_first`: on a paired till, its queued changes of an order
//   pushed to the hub before it asks the hub to take the order's money
//   (live/route.hpp `changes_first`); an error is the refusal. Links
//   without a hub send nothing.
// - `call`: on a paired till, one of the restaurant's methods on the hub
//   ("get_orders", "get_bill", "approve", ...) with its arguments. None: the
//   hub could not be reached; an error: the hub's refusal. Links without a
//   hub answer none.
//
// `NoHub` is the link of a build without the outlet-hub subsystems: it takes
// no change, has no channel (publishing fails with Offline "This till has no
// outlet hub event channel") and fetches nothing.
//
// Implementations are shared and called from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos_core/json/value.hpp"
#include "restaurant_core/error.hpp"
#include "restaurant_core/hub/approvals.hpp"
#include "restaurant_core/orders/apply.hpp"
#include "restaurant_core/service/orders/fire_result.hpp"

namespace restaurant_core::service {

// The outlet hub's approval of a manager's PIN.
using HubApproval = ::restaurant_core::approvals::HubApproval;

class HubLink {
 public:
  virtual ~HubLink() = default;
  virtual RestResult<std::optional<orders::Applied>> order_event(const std::optional<std::string>& actor,
                                                                 std::string_view operation,
                                                                 const pos_core::json::Value& payload) const = 0;
  virtual RestResult<std::optional<FireResult>> order_fire(const std::optional<std::string>& /*actor*/,
                                                           const pos_core::json::Value& /*payload*/) const {
    return std::optional<FireResult>{};
  }
  virtual RestResult<void> publish(std::string_view kind, const std::vector<std::string>& topics,
                                   const pos_core::json::Value& data) const = 0;
  virtual void refresh_orders(const std::vector<std::string>& ids) const = 0;
  virtual void refresh_list(std::string_view scope) const = 0;
  virtual RestResult<void> changes_first(std::string_view /*order_local_id*/) const { return {}; }
  virtual RestResult<std::optional<pos_core::json::Value>> call(std::string_view /*method*/,
                                                               const pos_core::json::Value& /*args*/) const {
    return std::optional<pos_core::json::Value>{};
  }
};

class NoHub final : public HubLink {
 public:
  RestResult<std::optional<orders::Applied>> order_event(const std::optional<std::string>&, std::string_view,
                                                         const pos_core::json::Value&) const override {
    return std::optional<orders::Applied>{};
  }
  RestResult<void> publish(std::string_view, const std::vector<std::string>&,
                           const pos_core::json::Value&) const override {
    return error::fail(RestError(ErrorCode::Offline, "This till has no outlet hub event channel"));
  }
  void refresh_orders(const std::vector<std::string>&) const override {}
  void refresh_list(std::string_view) const override {}
};

}  // namespace restaurant_core::service
