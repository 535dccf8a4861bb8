/*
 * Decides what a paired device may do on the outlet hub, and checks the name and type it is given.
 * access_for turns the type text into a DeviceAccess, and the permission checks switch on that and
 * look names up in the constant lists. House-account methods are tested before the access level,
 * so adding one to another list does not open it to other devices. Nothing is stored: each answer
 * depends on its arguments alone.
 */
#include "restaurant_core/hub/devices.hpp"

#include <algorithm>
#include <array>

#include "pos_core/base/utf8.hpp"
#include "pos_core/base/white_space.hpp"

namespace restaurant_core::devices {

namespace {

using namespace std::string_view_literals;

// Full names with their prefix, as RestaurantAccess::may_call receives them; the lists below it
// hold names without one, for may_call_method. A new house-account method must go into the list of
// the check that sees it, or it is treated like any other method.
constexpr std::array kCreditCoreMethods = {"credit.get_status"sv, "credit.get_invoice_outstanding"sv,
                                           "credit.get_open_invoices"sv, "hub.credit_unsynced"sv};

constexpr std::array kCreditMethods = {
    "credit_customers"sv,      "bill_credit_customer"sv,  "credit_account"sv,        "receive_credit_payment"sv,
    "credit_receipts"sv,       "approve_credit"sv,        "print_credit_receipt"sv,  "credit_bills"sv,
    "cancel_credit_bill"sv,    "quote_credit_cancel"sv,   "print_credit_cancel"sv,   "create_credit_customer"sv,
    "credit_candidates"sv,     "enable_credit_customer"sv, "credit_invoice_outstanding"sv};

// What every paired device may read, confirmed or not.
constexpr std::array kReadMethods = {"device_report"sv, "outlet_snapshot"sv, "outlet_version"sv, "hub_status"sv,
                                     "list_orders"sv,   "get_order"sv,       "get_orders"sv};

// Added to kReadMethods for a waiter. A method in neither list is refused to a waiter, so a new
// command stays closed to phones until it is named here.
constexpr std::array kWaiterMethods = {"printer_settings"sv, "get_bill"sv, "get_holds"sv,  "order_event"sv,
                                       "order_fire"sv,       "print_bill"sv, "print_kots"sv, "qr_list"sv,
                                       "qr_approve"sv,       "qr_reject"sv,  "qr_done"sv,    "qr_quote"sv};

// Operations on an order document, not method names: may_push compares them only after the
// aggregate type has matched. "void" is not among them, so a waiter cannot push one.
constexpr std::array kWaiterPushes = {"create"sv, "update"sv, "fire"sv, "transfer"sv, "close"sv};

constexpr std::string_view kOrderAggregate = "Tavelo Order";

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Written out by hand so that the result does not depend on the locale; bytes outside A to Z
    // are compared as they are.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

DeviceAccess access_for(std::optional<std::string_view> device_type) {
  if (!device_type) return DeviceAccess::Unknown;
  if (*device_type == kTillDevice) return DeviceAccess::Full;
  if (*device_type == kWaiterDevice) return DeviceAccess::Waiter;
  if (*device_type == kKitchenDevice) return DeviceAccess::Kitchen;
  return DeviceAccess::Unknown;
}

std::string_view text(DeviceAccess access) {
  switch (access) {
    case DeviceAccess::Full: return "Full";
    case DeviceAccess::Waiter: return "Waiter";
    case DeviceAccess::Kitchen: return "Kitchen";
    // Leaves the switch for the shared return below, which also serves a value outside the
    // enumeration. The other switches here end the same way, in their most restricted answer.
    case DeviceAccess::Unknown: break;
  }
  return "Unknown";
}

bool may_call_method(DeviceAccess access, std::string_view method) {
  // This must stay ahead of the switch. Full is allowed any name, listed or not, so the list
  // matters only for refusing the other levels.
  if (listed(kCreditMethods, method)) return access == DeviceAccess::Full;
  switch (access) {
    case DeviceAccess::Full: return true;
    case DeviceAccess::Waiter: return listed(kReadMethods, method) || listed(kWaiterMethods, method);
    case DeviceAccess::Kitchen: return listed(kReadMethods, method) || method == "order_update";
    case DeviceAccess::Unknown: break;
  }
  // An unconfirmed device can read orders and printer settings but change nothing through this
  // check. RestaurantAccess::may_call is stricter and gives the same device nothing.
  return listed(kReadMethods, method) || method == "printer_settings";
}

std::string refusal(DeviceAccess access, std::string_view method) {
  const std::string name(method);
  switch (access) {
    case DeviceAccess::Kitchen: return "A kitchen display cannot do this on the outlet hub (" + name + ")";
    case DeviceAccess::Unknown:
      return "A manager has not confirmed this device on the outlet hub yet (" + name +
             "): confirm it under Settings > Devices on the hub till";
    // Full shares the waiter's text, but may_call_method never refuses Full, so a refusal that
    // follows from it does not get here with that level.
    default: break;
  }
  return "A waiter phone cannot do this on the outlet hub (" + name + ")";
}

RestResult<std::string> device_name(std::string_view typed) {
  const std::string_view name = pos_core::white_space::trim(typed);
  if (name.empty()) return error::fail(RestError(ErrorCode::Validation, "Enter a name for the device"));
  std::size_t characters = 0;
  // Walks the name by decoded character, not by byte. 64 Arabic letters take 128 bytes and still
  // fit, and U+0085, stored as two bytes, is recognised as a control character. The limit is
  // checked after the loop, so a long name with a control character gets the control character
  // message.
  for (std::size_t i = 0; i < name.size();) {
    const auto d = pos_core::utf8::next(name, i);
    if (d.cp < 0x20 || (d.cp >= 0x7F && d.cp <= 0x9F))
      return error::fail(RestError(ErrorCode::Validation, "A device name cannot contain control characters"));
    ++characters;
    i += d.len;
  }
  if (characters > kDeviceNameMax)
    return error::fail(RestError(ErrorCode::Validation,
                                 "A device name is at most " + std::to_string(kDeviceNameMax) + " characters"));
  return std::string(name);
}

bool is_phone(std::optional<std::string_view> platform) {
  if (!platform) return false;
  const std::string_view p = pos_core::white_space::trim(*platform);
  return ascii_equal_ignoring_case(p, "android") || ascii_equal_ignoring_case(p, "ios");
}

std::string suggested_type(std::optional<std::string_view> platform, std::optional<std::string_view> claimed) {
  // A phone's claim counts only for the two types a phone may have: "restaurant_pos" claimed on
  // Android becomes "waiter", in step with may_confirm, which would refuse it. Elsewhere any of
  // the three known types is kept.
  if (is_phone(platform)) {
    if (claimed && (*claimed == kWaiterDevice || *claimed == kKitchenDevice)) return std::string(*claimed);
    return std::string(kWaiterDevice);
  }
  if (claimed && access_for(*claimed) != DeviceAccess::Unknown) return std::string(*claimed);
  return std::string(kTillDevice);
}

std::vector<std::string> RestaurantAccess::device_types() const {
  return {std::string(kTillDevice), std::string(kWaiterDevice), std::string(kKitchenDevice)};
}

bool RestaurantAccess::may_call(std::string_view device_type, std::string_view method) const {
  const DeviceAccess access = access_for(device_type);
  // Comes before the level checks for the same reason as in may_call_method. After it,
  // "credit.get_status" from a waiter is false, "sync.push_batch" is true, and an unknown type
  // gets false for both.
  if (listed(kCreditCoreMethods, method)) return access == DeviceAccess::Full;
  if (access == DeviceAccess::Waiter || access == DeviceAccess::Kitchen) return method == "sync.push_batch";
  return access == DeviceAccess::Full;
}

bool RestaurantAccess::may_push(std::string_view device_type, std::string_view aggregate_type,
                                std::string_view operation) const {
  switch (access_for(device_type)) {
    case DeviceAccess::Full: return true;
    // Being allowed to call "sync.push_batch" is not enough for a waiter or a kitchen display: the
    // document's type and operation must pass here as well. A kitchen display may push an order's
    // "update" but not its "close".
    case DeviceAccess::Waiter: return aggregate_type == kOrderAggregate && listed(kWaiterPushes, operation);
    case DeviceAccess::Kitchen: return aggregate_type == kOrderAggregate && operation == "update";
    case DeviceAccess::Unknown: break;
  }
  return false;
}

std::optional<std::string> RestaurantAccess::may_confirm(std::string_view device_type,
                                                         const pos_core::json::Value& details) const {
  // An empty result means the device may be confirmed; a text is the reason it may not. A platform
  // that is missing or not text counts as no phone, so a till without one is accepted.
  std::optional<std::string_view> platform;
  if (const auto* p = details.find("platform"); p && p->is_string()) platform = p->as_string();
  if (access_for(device_type) == DeviceAccess::Full && is_phone(platform))
    return "A phone or tablet cannot be confirmed as a restaurant till: confirm it as a waiter phone";
  return std::nullopt;
}

}  // namespace restaurant_core::devices
