// The restaurant's family of methods on the outlet hub (`RestaurantHub`,
// the hub extension "tavelo_restaurant" under "tavelo_restaurant.api.").
//
// What a caller follows on its event stream: a paired till "*" (everything),
// a kitchen display (a screen of kind "kds" whose scope holds a text
// "station") "station:" + that station, any other screen nothing. A screen
// may be paired as a kitchen display with a station: any other kind is
// refused "A restaurant screen is a kitchen display ("kds"), not "KIND"", a
// scope without a station "Choose the kitchen station the display shows".
// The methods themselves are not served yet: every call answers 503 "The
// branch master cannot do this yet" (retryable, so a till keeps what it
// sent).
//
// Thread safety: stateless; called from any thread.
#pragma once

#include <string_view>

#include "pos_core/extension/hub.hpp"

namespace restaurant_core::hub {

inline constexpr std::string_view kExtensionName = "tavelo_restaurant";
inline constexpr std::string_view kMethodPrefix = "tavelo_restaurant.api.";

class RestaurantHub final : public pos_core::extension::HubExtension {
 public:
  std::string_view name() const override { return kExtensionName; }
  std::string_view method_prefix() const override { return kMethodPrefix; }
  pos_core::extension::hub::HubResult<pos_core::json::Value> handle(const pos_core::extension::hub::HubCaller& caller,
                                                                     std::string_view method,
                                                                     const pos_core::json::Value& params) const override;
  pos_core::extension::hub::HubResult<std::vector<std::string>> topics(
      const pos_core::extension::hub::HubCaller& caller) const override;
  pos_core::extension::hub::HubResult<void> check_client(std::string_view kind,
                                                         const pos_core::json::Value& scope) const override;
};

}  // namespace restaurant_core::hub
