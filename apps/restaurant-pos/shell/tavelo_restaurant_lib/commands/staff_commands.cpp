/*
 * Wires the commands that tell who is at the till: the staff list, PIN checks, lock and unlock,
 * and the manager's access and approvals. Handlers that need a user and PIN read both through one
 * helper, before any service call. Errors of the POS core are wrapped as restaurant errors, so its
 * refusals and the service's leave in the same form. Lock and unlock answer a status built after
 * the change, so the reply shows the new state.
 */
#include "tavelo_restaurant_lib/commands/staff_commands.hpp"

#include "pos_core/json/schema.hpp"
#include "restaurant_core/service/commands.hpp"
#include "restaurant_core/views/manager.hpp"
#include "restaurant_core/views/staff.hpp"
#include "tavelo_restaurant_lib/commands/status_commands.hpp"

namespace tavelo_restaurant_lib::commands {

namespace json = pos_core::json;
namespace views = restaurant_core::views;
using restaurant_core::RestError;
using restaurant_core::RestResult;

namespace {

// Serves the handlers whose service call returns a single view; the view's type selects the
// matching `to_json`. The result is taken by value so that its error can be moved out.
template <class V>
Outcome view_reply(RestResult<V> view) {
  if (!view) return refuse(std::move(view).error());
  return json::to_string(views::to_json(*view));
}

// The "user" and "pin" texts of a command, both required.
std::expected<std::pair<std::string, std::string>, Refusal> user_and_pin(const Args& a) {
  // The user is read first, so with both missing the refusal names "user" and the PIN is not
  // looked at.
  auto user = a.required<std::string>("user");
  if (!user) return std::unexpected(std::move(user).error());
  auto pin = a.required<std::string>("pin");
  if (!pin) return std::unexpected(std::move(pin).error());
  return std::pair{std::move(*user), std::move(*pin)};
}

}  // namespace

void wire_staff_commands(Dispatcher& d) {
  using namespace pos_core::json::schema;
  using pos_core::json::schema::text;
  const Schema user_pin = object({field("user", text()), field("pin", text())});
  d.wire("list_staff", {.args = object({}), .answer = list(views::staff_view_schema())},
         [](const Managed& m, const Args&) -> Outcome {
    auto staff = m.state()->restaurant->db([](pos_core::db::Connection& conn) { return views::staff(conn); });
    if (!staff) return refuse(std::move(staff).error());
    // Starts as an array, so an outlet without staff answers [] and not null.
    json::Value list = json::Value::array();
    for (const auto& s : *staff) list.push(views::to_json(s));
    return json::to_string(list);
  });
  d.wire("pin_check", {.args = user_pin, .answer = boolean()}, [](const Managed& m, const Args& a) -> Outcome {
    auto input = user_and_pin(a);
    if (!input) return std::unexpected(std::move(input).error());
    // A wrong PIN is a normal answer, false. The command is refused only when the check itself
    // could not be made.
    auto right = m.state()->pos->pin_check(input->first, input->second);
    if (!right) return refuse(RestError(right.error()));
    return *right ? std::string("true") : std::string("false");
  });
  d.wire("unlock", {.args = user_pin, .answer = views::app_status_schema()},
         [](const Managed& m, const Args& a) -> Outcome {
    auto input = user_and_pin(a);
    if (!input) return std::unexpected(std::move(input).error());
    const auto& restaurant = *m.state()->restaurant;
    // The status is built once first: it refreshes the role and the staff
    // roles the sign-in is checked against.
    if (auto before = restaurant_core::service::app_status(restaurant); !before)
      return refuse(std::move(before).error());
    // A failed sign-in returns here, before the grant is cleared, so a mistyped PIN does not end a
    // grant that is still running.
    if (auto signed_in = restaurant.app().unlock(input->first, input->second); !signed_in)
      return refuse(RestError(signed_in.error()));
    // A new sign-in ends the outlet editor's grant.
    restaurant.shared().admin().set(std::nullopt);
    // Built anew, because the first status describes the till before the sign-in.
    return app_status_reply(restaurant_core::service::app_status(restaurant));
  });
  d.wire("lock", {.args = object({}), .answer = views::app_status_schema()}, [](const Managed& m, const Args&) -> Outcome {
    const auto& restaurant = *m.state()->restaurant;
    // The lock comes before the status is built, so the till is locked even if the status then
    // fails and the command is refused.
    restaurant.lock();
    return app_status_reply(restaurant_core::service::app_status(restaurant));
  });
  d.wire("manager_access", {.args = object({}), .answer = views::manager_access_schema()},
         [](const Managed& m, const Args&) -> Outcome {
    return view_reply(m.state()->restaurant->manager_access());
  });
  // Answers the same view as manager_access, so a caller can read both replies alike.
  d.wire("settings_unlock", {.args = user_pin, .answer = views::manager_access_schema()},
         [](const Managed& m, const Args& a) -> Outcome {
    auto input = user_and_pin(a);
    if (!input) return std::unexpected(std::move(input).error());
    return view_reply(m.state()->restaurant->settings_unlock(input->first, input->second));
  });
  d.wire("verify_manager_pin",
         {.args = object({field("user", text()), field("pin", text()), optional("action", text()),
                          optional("orderLocalId", text())}),
          .answer = views::manager_approval_schema()},
         [](const Managed& m, const Args& a) -> Outcome {
    auto input = user_and_pin(a);
    if (!input) return std::unexpected(std::move(input).error());
    // Two layers are at work here: the check below catches a value that cannot be read, while an
    // absent one passes and reaches the service as not given. The same holds for the order.
    auto action = a.optional<std::string>("action");
    if (!action) return std::unexpected(std::move(action).error());
    auto order = a.optional<std::string>("orderLocalId");
    if (!order) return std::unexpected(std::move(order).error());
    return view_reply(m.state()->restaurant->verify_manager_pin(input->first, input->second, *action, *order));
  });
}

}  // namespace tavelo_restaurant_lib::commands
