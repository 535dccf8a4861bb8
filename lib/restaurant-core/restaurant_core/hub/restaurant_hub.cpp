#include "restaurant_core/hub/restaurant_hub.hpp"

#include "pos_core/base/text.hpp"
#include "restaurant_core/hub/devices.hpp"
#include "restaurant_core/hub/replies.hpp"

namespace restaurant_core::hub {

namespace json = pos_core::json;
namespace ext = pos_core::extension::hub;
using pos_core::hub::service::HubError;

namespace {

const std::string* station_of(const json::Value& scope) {
  const json::Value* s = scope.is_object() ? scope.find("station") : nullptr;
  return s ? s->if_string() : nullptr;
}

}  // namespace

void RestaurantHub::serve_photos(PhotoRelay relay) const {
  std::lock_guard lock(relay_mu_);
  if (!relay_) relay_ = std::move(relay);
}

ext::HubResult<json::Value> RestaurantHub::handle(const ext::HubCaller& caller, std::string_view method,
                                                  const json::Value& params) const {
  if (method == kExpensePhotoMethod) {
    const auto* till = std::get_if<ext::TerminalCaller>(&caller);
    if (!till) return std::unexpected(HubError::permission("Only a restaurant till sends bill photos"));
    const auto access = devices::access_for(till->confirmed_type ? std::optional<std::string_view>(*till->confirmed_type)
                                                                 : std::nullopt);
    if (!devices::may_call_method(access, method))
      return std::unexpected(hub_error(RestError(ErrorCode::Permission, devices::refusal(access, method))));
    PhotoRelay relay;
    {
      std::lock_guard lock(relay_mu_);
      relay = relay_;
    }
    if (relay) {
      auto answer = relay(till->device_id, params);
      if (!answer) return std::unexpected(hub_error(std::move(answer).error()));
      return std::move(*answer);
    }
  }
  return std::unexpected(HubError::unavailable("The branch master cannot do this yet"));
}

ext::HubResult<std::vector<std::string>> RestaurantHub::topics(const ext::HubCaller& caller) const {
  if (std::holds_alternative<ext::TerminalCaller>(caller)) return std::vector<std::string>{"*"};
  const auto& screen = std::get<ext::ClientCtx>(caller);
  if (const std::string* station = station_of(screen.scope); screen.kind == "kds" && station)
    return std::vector<std::string>{"station:" + *station};
  return std::vector<std::string>{};
}

ext::HubResult<void> RestaurantHub::check_client(std::string_view kind, const json::Value& scope) const {
  if (kind != "kds")
    return std::unexpected(HubError::validation("A restaurant screen is a kitchen display (\"kds\"), not \"" +
                                                std::string(kind) + "\""));
  const std::string* station = station_of(scope);
  if (!station || pos_core::text::is_blank(*station))
    return std::unexpected(HubError::validation("Choose the kitchen station the display shows"));
  return {};
}

}  // namespace restaurant_core::hub
