// The outlet hub's answers to what paired devices read from it and to the
// hub's own printing for them: its status view, the outlet's master data and
// their version, its printers, its kitchen print queue, a guest bill printed
// on its bill printer, and a device's report of its unsent orders.
//
// Each is a free function over the `Restaurant` the hub method runs in,
// called after the entry checks of `hub::RestaurantHub`:
// - `hub_status_answer`: `Restaurant::hub_status` (the observer learns the
//   branch status first) as JSON.
// - `outlet_version_answer`: the outlet data version as a JSON string.
// - `outlet_snapshot_answer`: the outlet snapshot the till screens read.
// - `printer_settings_answer`: the printers stored on the hub, in stored
//   order (an empty array when there are none).
// - `kot_queue_answer`: `Restaurant::kot_queue_local`.
// - `print_bill_answer` ({"request": a bill request}): "request is
//   required" when the arguments hold none; "bad bill request: " + the
//   reader's message when it does not read; then the bill computed on the
//   hub (no session needed) and the order as stored there; with the bill
//   mode never the answer is the failed outcome "Bills are not printed on
//   this device (Settings, Printers)" and nothing prints; otherwise the
//   outcome of the guest bill on the hub's bill printer. Nothing is marked
//   billed: the calling till changes its order itself.
// - `device_report_answer` ({"unsent": [order local ids]}): a screen is
//   refused (Permission "Only a paired device reports its queue"); a till
//   confirmed as a full till or a waiter phone whose "unsent" is an array
//   has its queue report replaced (`Restaurant::hub_queue_report`: the
//   first 500 texts; an empty list clears it); a kitchen display, an
//   unconfirmed device or a call without such a list records nothing. The
//   answer is {"confirmedType": the caller's confirmed type or null}.
// Service errors become hub errors through `hub::hub_error`.
//
// Thread safety: as the `Restaurant`'s operations; called from any thread.
#pragma once

#include <string_view>

#include "pos_core/extension/hub.hpp"
#include "pos_core/json/value.hpp"
#include "restaurant_core/hub/restaurant_hub.hpp"

namespace restaurant_core::service {

class Restaurant;

namespace hub {

inline constexpr std::string_view kBillsOff = "Bills are not printed on this device (Settings, Printers)";

using MethodAnswer = pos_core::extension::hub::HubResult<pos_core::json::Value>;

MethodAnswer hub_status_answer(const Restaurant& r);
MethodAnswer outlet_version_answer(const Restaurant& r);
MethodAnswer outlet_snapshot_answer(const Restaurant& r);
MethodAnswer printer_settings_answer(const Restaurant& r);
MethodAnswer kot_queue_answer(const Restaurant& r);
MethodAnswer print_bill_answer(const Restaurant& r, const ::restaurant_core::hub::HubCall& call,
                               const pos_core::json::Value& args);
MethodAnswer device_report_answer(const Restaurant& r, const ::restaurant_core::hub::HubCall& call,
                                  const pos_core::json::Value& args);

}  // namespace hub
}  // namespace restaurant_core::service
