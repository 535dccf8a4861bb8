// The restaurant's family of methods on the outlet hub (`RestaurantHub`,
// the hub extension "tavelo_restaurant" under "tavelo_restaurant.api.").
//
// What a caller follows on its event stream: a paired till "*" (everything),
// a kitchen display (a screen of kind "kds" whose scope holds a text
// "station") that station's topic (`station_topic`, the one its orders'
// events carry), any other screen nothing.
//
// A screen may be paired as a kitchen display of an enabled station, in this
// order of refusals: any other kind "A restaurant screen is a kitchen display
// ("kds"), not "KIND""; a scope without a non-blank text "station" "Choose
// the kitchen station the display shows"; before the outlet's stations were
// pulled "The outlet's kitchen stations have not been pulled yet; sync
// first"; a station (untrimmed) not among them "STATION is not an enabled
// kitchen station of this outlet".
//
// Every call passes, in order, before its method runs (the first failure is
// the answer, and nothing is stored before all have passed):
// 1. the service is linked and still there, else 503 "The restaurant is
//    starting"; the call holds the service until it ends;
// 2. a paired till's device rule (`devices::may_call_method`): refused, it
//    is logged ("hub command refused to a paired device") and answered 503
//    "A manager has not confirmed this device on the branch master yet; it
//    can only set itself up until then" when no type is confirmed, else 403
//    with `devices::refusal`; screens skip it;
// 3. the method by its exact name among `kMethods`, else 404 "Unknown command
//    NAME";
// 4. a till-only method called by a screen: 403 "Only a paired till may do
//    this".
// The method then runs in the linked `MethodBodies`, given who called
// (`HubCall`): `by` is the till's device id or the screen's name, `kitchen`
// true for a screen and a till confirmed as a kitchen display.
//
// Thread safety: the link is set once under a mutex and copied out for each
// call; the station set is read through the shared state's own lock; called
// from any thread.
#pragma once

#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "pos_core/extension/hub.hpp"
#include "restaurant_core/entities/shared.hpp"
#include "restaurant_core/error.hpp"
#include "restaurant_core/hub/devices.hpp"

namespace restaurant_core::hub {

inline constexpr std::string_view kExtensionName = "tavelo_restaurant";
inline constexpr std::string_view kMethodPrefix = "tavelo_restaurant.api.";

inline constexpr std::string_view kExpensePhotoMethod = "expense_photo";

struct MethodRule {
  std::string_view name;
  bool till_only;
};

// The restaurant's hub methods; a till-only one refuses screens before any
// argument is read ("device_report" refuses them itself).
inline constexpr std::array<MethodRule, 34> kMethods = {{
    {"order_event", true},      {"order_fire", true},       {"order_update", false},
    {"list_orders", false},     {"get_order", false},       {"get_orders", false},
    {"table_letter", true},     {"hub_status", false},      {"outlet_version", false},
    {"outlet_snapshot", false}, {"printer_settings", true}, {"get_bill", true},
    {"get_holds", true},        {"bill_reserve", true},     {"bill_release", true},
    {"hold_override", true},    {"approve", true},          {"print_bill", true},
    {"print_kots", true},       {"kot_queue", true},        {"reprint_slip", true},
    {"device_report", false},   {"expense_photo", true},    {"credit_invoice_outstanding", true},
    {"qr_list", true},          {"qr_done", true},          {"qr_approve", true},
    {"qr_reject", true},        {"qr_quote", true},         {"bill_share", true},
    {"bill_share_returned", true}, {"bill_check", true},    {"relay_refusals", true},
    {"bill_answer", true},
}};

const MethodRule* find_method(std::string_view name);

// Who called, as the checks found it.
struct HubCall {
  std::string by;
  // The paired till, or null for a screen.
  const pos_core::extension::hub::TerminalCaller* till = nullptr;
  const pos_core::extension::hub::ClientCtx* screen = nullptr;
  devices::DeviceAccess access = devices::DeviceAccess::Unknown;
  bool kitchen = false;
};

// The methods' bodies, as the restaurant service answers them.
class MethodBodies {
 public:
  virtual ~MethodBodies() = default;
  // A hold on the service for one call; empty once it has gone.
  virtual std::shared_ptr<const void> hold() const = 0;
  virtual pos_core::extension::hub::HubResult<pos_core::extension::hub::HubAnswer> run(std::string_view method,
                                                                         const HubCall& call,
                                                                         const pos_core::json::Value& args) const = 0;
};

class RestaurantHub final : public pos_core::extension::HubExtension {
 public:
  // `shared` gives the outlet's kitchen stations; without it no station was
  // pulled.
  explicit RestaurantHub(std::shared_ptr<const entities::Shared> shared = nullptr) : shared_(std::move(shared)) {}

  // Set once; a second link is ignored.
  void link(std::shared_ptr<const MethodBodies> bodies) const;

  std::string_view name() const override { return kExtensionName; }
  std::string_view method_prefix() const override { return kMethodPrefix; }
  pos_core::extension::hub::HubResult<pos_core::extension::hub::HubAnswer> handle(const pos_core::extension::hub::HubCaller& caller,
                                                                     std::string_view method,
                                                                     const pos_core::json::Value& params) const override;
  pos_core::extension::hub::HubResult<std::vector<std::string>> topics(
      const pos_core::extension::hub::HubCaller& caller) const override;
  pos_core::extension::hub::HubResult<void> check_client(std::string_view kind,
                                                         const pos_core::json::Value& scope) const override;

 private:
  std::shared_ptr<const entities::Shared> shared_;
  mutable std::mutex link_mu_;
  mutable std::shared_ptr<const MethodBodies> bodies_;
};

}  // namespace restaurant_core::hub
