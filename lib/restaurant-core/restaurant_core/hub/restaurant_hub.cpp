#include "restaurant_core/hub/restaurant_hub.hpp"

#include "pos_core/base/text.hpp"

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

ext::HubResult<json::Value> RestaurantHub::handle(const ext::HubCaller&, std::string_view, const json::Value&) const {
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
