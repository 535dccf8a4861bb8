// The restaurant's rules for devices paired with its outlet hub: the device
// types it knows, the name a manager gives a device, the type offered when
// confirming one, and which hub methods and documents each type may use
// (`RestaurantAccess`, the application's terminal access).
//
// - `access_for`: "restaurant_pos" Full, "waiter" Waiter, "kds" Kitchen,
//   matched byte for byte; anything else (or none) Unknown.
// - `RestaurantAccess::may_call` (the core's hub methods): the house-account
//   look-ups only for Full; Waiter and Kitchen only "sync.push_batch"; Full
//   everything, Unknown nothing. `may_push`: Full everything; Waiter "Tavelo
//   Order" create, update, fire, transfer, close; Kitchen "Tavelo Order"
//   update; Unknown nothing.
// - `may_call_method` / `refusal` (the restaurant's own hub methods, named
//   without the prefix): the house-account commands only for Full; Full
//   everything; the others the short lists of `devices.cpp`; `refusal` is
//   the text a confirmed device is answered.
//
// - `device_name`: the typed name trimmed; Validation "Enter a name for the
//   device" when empty, "A device name is at most 64 characters" past 64
//   characters, "A device name cannot contain control characters" for one
//   below U+0020 or from U+007F to U+009F.
// - `is_phone`: "android" or "ios" after trimming, ignoring ASCII case.
// - `suggested_type`: on a phone the claimed "waiter" or "kds", else
//   "waiter"; elsewhere the claimed type when it is one of the three, else
//   "restaurant_pos".
// - `RestaurantAccess::may_confirm` refuses "restaurant_pos" for a phone
//   with "A phone or tablet cannot be confirmed as a restaurant till: confirm
//   it as a waiter phone".
//
// `may_confirm` reads the platform from the details' "platform" text.
//
// Pure; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos_core/extension/hub.hpp"
#include "restaurant_core/error.hpp"

namespace restaurant_core::devices {

inline constexpr std::string_view kTillDevice = "restaurant_pos";
inline constexpr std::string_view kWaiterDevice = "waiter";
inline constexpr std::string_view kKitchenDevice = "kds";
inline constexpr std::size_t kDeviceNameMax = 64;

enum class DeviceAccess { Full, Waiter, Kitchen, Unknown };

DeviceAccess access_for(std::optional<std::string_view> device_type);
std::string_view text(DeviceAccess access);
bool may_call_method(DeviceAccess access, std::string_view method);
std::string refusal(DeviceAccess access, std::string_view method);

RestResult<std::string> device_name(std::string_view typed);
bool is_phone(std::optional<std::string_view> platform);
std::string suggested_type(std::optional<std::string_view> platform, std::optional<std::string_view> claimed);

class RestaurantAccess final : public pos_core::extension::TerminalAccess {
 public:
  std::vector<std::string> device_types() const override;
  bool may_call(std::string_view device_type, std::string_view method) const override;
  bool may_push(std::string_view device_type, std::string_view aggregate_type,
                std::string_view operation) const override;
  std::optional<std::string> may_confirm(std::string_view device_type,
                                         const pos_core::json::Value& details) const override;
};

}  // namespace restaurant_core::devices
