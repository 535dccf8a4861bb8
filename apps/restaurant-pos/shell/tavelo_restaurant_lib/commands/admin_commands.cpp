#include "tavelo_restaurant_lib/commands/admin_commands.hpp"

#include "restaurant_core/admin/access.hpp"
#include "restaurant_core/admin/local_data.hpp"
#include "restaurant_core/service/restaurant.hpp"

namespace tavelo_restaurant_lib::commands {

namespace json = pos_core::json;
namespace admin = restaurant_core::admin;
using restaurant_core::RestResult;

namespace {

template <class V>
Outcome admin_reply(RestResult<V> view) {
  if (!view) return refuse(std::move(view).error());
  return json::to_string(admin::to_json(*view));
}

}  // namespace

void wire_admin_commands(Dispatcher& d) {
  d.wire("admin_access", [](const Managed& m, const Args&) -> Outcome {
    return admin_reply(m.state()->restaurant->admin_access());
  });
  d.wire("admin_unlock", [](const Managed& m, const Args& a) -> Outcome {
    auto user = a.required<std::string>("user");
    if (!user) return std::unexpected(std::move(user).error());
    auto pin = a.required<std::string>("pin");
    if (!pin) return std::unexpected(std::move(pin).error());
    return admin_reply(m.state()->restaurant->admin_unlock(*user, *pin));
  });
  d.wire("admin_data", [](const Managed& m, const Args&) -> Outcome {
    return admin_reply(m.state()->restaurant->admin_data());
  });
}

}  // namespace tavelo_restaurant_lib::commands
