// The hub's status, snapshot, printer, queue, bill-printing and device-report
// methods. See status_methods.hpp.
#include "restaurant_core/service/hub/status_methods.hpp"

#include "pos_core/json/record.hpp"
#include "pos_core/logging/log.hpp"
#include "restaurant_core/bill/request.hpp"
#include "restaurant_core/hub/replies.hpp"
#include "restaurant_core/printing/bill_docs.hpp"
#include "restaurant_core/service/hold.hpp"
#include "restaurant_core/service/kitchen/hub_kitchen.hpp"
#include "restaurant_core/service/restaurant.hpp"
#include "restaurant_core/views/status.hpp"

namespace restaurant_core::service::hub {

namespace json = pos_core::json;
namespace logging = pos_core::logging;
using ::restaurant_core::hub::HubCall;
using ::restaurant_core::hub::hub_error;
using ::restaurant_core::devices::DeviceAccess;
using pos_core::hub::service::HubError;

namespace {

constexpr logging::Target kLog{"restaurant_core::service::hub"};

// Turns a service result into a hub answer: an error goes through `hub_error`, a value through
// `to_json`. The value is passed as a modifiable lvalue, so a converter may move out of it instead
// of copying.
template <class T, class F>
MethodAnswer answer(RestResult<T> result, F&& to_json) {
  if (!result) return std::unexpected(hub_error(std::move(result).error()));
  return to_json(*result);
}

// Full tills and waiter phones alone have their queue recorded; with any other access
// `device_report_answer` still answers the confirmed type but stores nothing.
bool reports_queue(DeviceAccess access) { return access == DeviceAccess::Full || access == DeviceAccess::Waiter; }

}  // namespace

MethodAnswer hub_status_answer(const Restaurant& r) {
  return answer(r.hub_status(), [](const views::HubStatus& s) { return views::to_json(s); });
}

MethodAnswer outlet_version_answer(const Restaurant& r) {
  return answer(r.outlet_version(), [](const std::string& v) { return json::Value(v); });
}

MethodAnswer outlet_snapshot_answer(const Restaurant& r) {
  // Takes the snapshot by non-const reference so that the JSON tree is moved into the answer, not
  // copied.
  return answer(r.outlet_snapshot(), [](json::Value& v) { return std::move(v); });
}

MethodAnswer printer_settings_answer(const Restaurant& r) {
  return answer(r.printer_settings(), [](const std::vector<printing::PrinterConfig>& list) {
    return json::Codec<std::vector<printing::PrinterConfig>>::write(list);
  });
}

MethodAnswer kot_queue_answer(const Restaurant& r) {
  auto queue = r.kot_queue_local();
  if (!queue) return std::unexpected(hub_error(std::move(queue).error()));
  // `to_value` already yields the hub's answer type, so no converter is needed here.
  return to_value(*queue);
}

MethodAnswer print_bill_answer(const Restaurant& r, const HubCall& call, const json::Value& args) {
  // Arguments that are not an object, such as `[]`, count as having no request and get the same
  // refusal as `{}`.
  const json::Value* given = args.is_object() ? args.find("request") : nullptr;
  if (!given) return std::unexpected(HubError::validation("request is required"));
  auto request = json::read<bill::BillRequest>(*given);
  if (!request) return std::unexpected(HubError::validation("bad bill request: " + request.error()));
  kLog.debug("bill printed for a paired device", {logging::text("by", call.by)});

  // Priced without the hub's own session: the request is a paired till's,
  // whoever is signed in at the hub.
  auto computed = r.compute_bill_as(*request, true);
  // The bill and the order are both read before the bill mode is looked at, so an unknown order is
  // an error even on a hub that prints no bills.
  if (!computed) return std::unexpected(hub_error(std::move(computed).error()));
  auto order = r.get_order_local(request->order_local_id);
  if (!order) return std::unexpected(hub_error(std::move(order).error()));
  auto options = r.print_options();
  if (!options) return std::unexpected(hub_error(std::move(options).error()));
  // A switched-off bill printer is an outcome, not a hub error: the caller gets a successful
  // answer whose `ok` is false and whose printer is null. The other modes go on to print, so "ask"
  // prints without asking here.
  if (options->bill_mode == printing::BillMode::Never)
    return json::to_value(printing::failed(std::nullopt, std::string(kBillsOff)));
  return answer(r.print_guest_bill(computed->first, *order),
                [](const printing::PrintOutcome& outcome) { return json::to_value(outcome); });
}

MethodAnswer device_report_answer(const Restaurant& r, const HubCall& call, const json::Value& args) {
  if (!call.till) {
    // The service refuses a report without a paired device (its text).
    auto refused = r.hub_queue_report(std::nullopt, args);
    // The service's own error is preferred. The fixed refusal below keeps a caller without a till
    // from getting past this branch, even if the service returned success.
    if (!refused) return std::unexpected(hub_error(std::move(refused).error()));
    return std::unexpected(HubError::permission("Only a paired device reports its queue"));
  }
  const json::Value* unsent = args.is_object() ? args.find("unsent") : nullptr;
  // An empty array passes this test and clears the stored report, while a missing or non-array
  // "unsent" leaves the earlier one as it was. For example, after ["O-1"], the text "O-2" keeps
  // O-1 and [] leaves no orders in the report.
  if (unsent && unsent->is_array() && reports_queue(call.access)) {
    const payments::Caller caller{call.by, call.till->name, call.till->terminal_id};
    if (auto reported = r.hub_queue_report(caller, args); !reported)
      return std::unexpected(hub_error(std::move(reported).error()));
  }
  // Reached whether or not a report was recorded, so an unconfirmed device learns here that its
  // type is null.
  return json::to_value(hold::ReportAnswer{call.till->confirmed_type});
}

}  // namespace restaurant_core::service::hub
