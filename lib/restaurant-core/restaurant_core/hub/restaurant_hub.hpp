// The restaurant's family of methods on the outlet hub (`RestaurantHub`,
// the hub extension "tavelo_restaurant" under "tavelo_restaurant.api.").
//
// What a caller follows on its event stream: a paired till "*" (everything),
// a kitchen display (a screen of kind "kds" whose scope holds a text
// "station") "station:" + that station, any other screen nothing. A screen
// may be paired as a kitchen display with a station: any other kind is
// refused "A restaurant screen is a kitchen display ("kds"), not "KIND"", a
// scope without a station "Choose the kitchen station the display shows".
// Of the methods only "expense_photo" is served, by the photo relay the
// start-up hands over once (`serve_photos`): a paired till whose confirmed
// type may call it (a restaurant till; a waiter phone, a kitchen display
// and an unconfirmed device get 403 with the device rules' refusal, a
// screen 403 "Only a restaurant till sends bill photos"); the relay's
// refusals as hub errors (replies.hpp). Before the relay is given, and for
// every other method, a call answers 503 "The branch master cannot do this
// yet" (retryable, so a till keeps what it sent).
//
// Thread safety: the relay is set once under a mutex and copied out for
// each call; called from any thread.
#pragma once

#include <functional>
#include <mutex>
#include <string_view>

#include "pos_core/extension/hub.hpp"
#include "restaurant_core/error.hpp"

namespace restaurant_core::hub {

inline constexpr std::string_view kExtensionName = "tavelo_restaurant";
inline constexpr std::string_view kMethodPrefix = "tavelo_restaurant.api.";

inline constexpr std::string_view kExpensePhotoMethod = "expense_photo";

// The service's relay of one bill photo for the calling till's device id.
using PhotoRelay =
    std::function<RestResult<pos_core::json::Value>(std::string_view device_id, const pos_core::json::Value& args)>;

class RestaurantHub final : public pos_core::extension::HubExtension {
 public:
  // Set once; a second relay is ignored.
  void serve_photos(PhotoRelay relay) const;

  std::string_view name() const override { return kExtensionName; }
  std::string_view method_prefix() const override { return kMethodPrefix; }
  pos_core::extension::hub::HubResult<pos_core::json::Value> handle(const pos_core::extension::hub::HubCaller& caller,
                                                                     std::string_view method,
                                                                     const pos_core::json::Value& params) const override;
  pos_core::extension::hub::HubResult<std::vector<std::string>> topics(
      const pos_core::extension::hub::HubCaller& caller) const override;
  pos_core::extension::hub::HubResult<void> check_client(std::string_view kind,
                                                         const pos_core::json::Value& scope) const override;

 private:
  mutable std::mutex relay_mu_;
  mutable PhotoRelay relay_;
};

}  // namespace restaurant_core::hub
