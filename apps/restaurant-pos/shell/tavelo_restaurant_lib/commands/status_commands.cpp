#include "tavelo_restaurant_lib/commands/status_commands.hpp"

#include "restaurant_core/service/commands.hpp"

namespace tavelo_restaurant_lib::commands {

namespace json = pos_core::json;
namespace views = restaurant_core::views;
using restaurant_core::RestResult;

namespace {

Outcome status_reply(const restaurant_core::service::Restaurant& r) {
  auto status = r.hub_status();
  if (!status) return refuse(std::move(status).error());
  return json::to_string(views::to_json(*status));
}

}  // namespace

Outcome app_status_reply(RestResult<views::AppStatus> status) {
  if (!status) return refuse(std::move(status).error());
  return json::to_string(views::to_json(*status));
}

void wire_status_commands(Dispatcher& d) {
  d.wire("hub_status", [](const Managed& m, const Args&) -> Outcome { return status_reply(*m.state()->restaurant); });
  d.wire("app_status", [](const Managed& m, const Args&) -> Outcome {
    return app_status_reply(restaurant_core::service::app_status(*m.state()->restaurant));
  });
  d.wire("reset_device", [](const Managed& m, const Args&) -> Outcome {
    return app_status_reply(restaurant_core::service::reset_device(*m.state()->restaurant));
  });
  d.wire("outlet_snapshot", [](const Managed& m, const Args&) -> Outcome {
    auto snapshot = m.state()->restaurant->outlet_snapshot();
    if (!snapshot) return refuse(std::move(snapshot).error());
    return json::to_string(*snapshot);
  });
  d.wire("outlet_version", [](const Managed& m, const Args&) -> Outcome {
    auto version = m.state()->restaurant->outlet_version();
    if (!version) return refuse(std::move(version).error());
    return reply_string(*version);
  });
  d.wire("sync_now", [](const Managed& m, const Args&) -> Outcome {
    const auto& restaurant = *m.state()->restaurant;
    restaurant.app().sync_now();
    return status_reply(restaurant);
  });
}

}  // namespace tavelo_restaurant_lib::commands
