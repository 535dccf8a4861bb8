#include "tavelo_restaurant_lib/commands/staff_commands.hpp"

#include "pos_core/staff/pin.hpp"
#include "pos_core/repo/cashier.hpp"
#include "restaurant_core/service/commands.hpp"
#include "restaurant_core/views/status.hpp"
#include "tavelo_restaurant_lib/commands/status_commands.hpp"

namespace tavelo_restaurant_lib::commands {

namespace json = pos_core::json;
namespace views = restaurant_core::views;
using restaurant_core::RestError;

void wire_staff_commands(Dispatcher& d) {
  d.wire("list_staff", [](const Managed& m, const Args&) -> Outcome {
    auto rows = m.state()->pos->with_db(
        [](pos_core::db::Connection& conn) { return pos_core::repo::cashier::list_enabled(conn); });
    if (!rows) return refuse(RestError(rows.error()));
    json::Value list = json::Value::array();
    for (const auto& row : *rows) {
      const bool has_pin = row.enabled && pos_core::staff::pin::is_valid_hash(row.pin_hash);
      list.push(views::to_json(views::staff_view(row.user, row.full_name, has_pin, {{row.user, row.roles}})));
    }
    return json::to_string(list);
  });
  d.wire("pin_check", [](const Managed& m, const Args& a) -> Outcome {
    auto user = a.required<std::string>("user");
    if (!user) return std::unexpected(std::move(user).error());
    auto pin = a.required<std::string>("pin");
    if (!pin) return std::unexpected(std::move(pin).error());
    auto right = m.state()->pos->pin_check(*user, *pin);
    if (!right) return refuse(RestError(right.error()));
    return *right ? std::string("true") : std::string("false");
  });
  d.wire("unlock", [](const Managed& m, const Args& a) -> Outcome {
    auto user = a.required<std::string>("user");
    if (!user) return std::unexpected(std::move(user).error());
    auto pin = a.required<std::string>("pin");
    if (!pin) return std::unexpected(std::move(pin).error());
    const auto& restaurant = *m.state()->restaurant;
    // The status is built once first: it refreshes the role and the staff
    // roles the sign-in is checked against.
    if (auto before = restaurant_core::service::app_status(restaurant); !before)
      return refuse(std::move(before).error());
    if (auto signed_in = restaurant.app().unlock(*user, *pin); !signed_in) return refuse(RestError(signed_in.error()));
    return app_status_reply(restaurant_core::service::app_status(restaurant));
  });
  d.wire("lock", [](const Managed& m, const Args&) -> Outcome {
    const auto& restaurant = *m.state()->restaurant;
    restaurant.app().lock();
    return app_status_reply(restaurant_core::service::app_status(restaurant));
  });
}

}  // namespace tavelo_restaurant_lib::commands
