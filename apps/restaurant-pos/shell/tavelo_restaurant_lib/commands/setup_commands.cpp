/*
 * Wires the commands that find a site, register the till and renew its sign-in. A handler reads
 * its arguments, calls the restaurant service and writes the result as JSON. Arguments are read
 * one by one and the first bad one ends the call, so the service never sees a partly read set. An
 * argument's refusal is returned as it is, while a service error is first turned into one by
 * `refuse`.
 */
#include "tavelo_restaurant_lib/commands/setup_commands.hpp"

#include "pos_core/json/schema.hpp"
#include "restaurant_core/site/directory.hpp"
#include "restaurant_core/views/connect.hpp"
#include "tavelo_restaurant_lib/commands/status_commands.hpp"

namespace tavelo_restaurant_lib::commands {

namespace json = pos_core::json;
namespace views = restaurant_core::views;

void wire_setup_commands(Dispatcher& d) {
  using namespace pos_core::json::schema;
  using pos_core::json::schema::text;
  d.wire("server_directory", {.args = object({}), .answer = restaurant_core::directory::server_directory_schema()},
         [](const Managed& m, const Args&) -> Outcome {
    auto listed = m.state()->restaurant->server_directory();
    if (!listed) return refuse(std::move(listed).error());
    return json::to_string(restaurant_core::directory::to_json(*listed));
  });
  d.wire("setup_find_site",
         {.args = object({field("username", text()), field("password", text())}),
          .answer = views::connect_result_schema()},
         [](const Managed& m, const Args& a) -> Outcome {
    // Only presence and type are checked here. A user of blanks passes on to the service, which
    // answers "Enter the user and the password".
    auto user = a.required<std::string>("username");
    if (!user) return std::unexpected(std::move(user).error());
    auto password = a.required<std::string>("password");
    if (!password) return std::unexpected(std::move(password).error());
    auto found = m.state()->restaurant->setup_find_site(*user, *password);
    if (!found) return refuse(std::move(found).error());
    return json::to_string(views::to_json(*found));
  });
  d.wire("setup_register",
         {.args = object({field("posProfile", text()), field("deviceName", text())}), .answer = views::app_status_schema()},
         [](const Managed& m, const Args& a) -> Outcome {
    auto profile = a.required<std::string>("posProfile");
    if (!profile) return std::unexpected(std::move(profile).error());
    auto name = a.required<std::string>("deviceName");
    if (!name) return std::unexpected(std::move(name).error());
    // The result is handed over whole, success or error, so no check stands here as in the other
    // handlers.
    return app_status_reply(m.state()->restaurant->setup_register(*profile, *name));
  });
  d.wire("sign_in_again", {.args = object({field("password", text())}), .answer = views::hub_status_schema()},
         [](const Managed& m, const Args& a) -> Outcome {
    auto password = a.required<std::string>("password");
    if (!password) return std::unexpected(std::move(password).error());
    auto status = m.state()->restaurant->sign_in_again(*password);
    if (!status) return refuse(std::move(status).error());
    return json::to_string(views::to_json(*status));
  });
}

}  // namespace tavelo_restaurant_lib::commands
