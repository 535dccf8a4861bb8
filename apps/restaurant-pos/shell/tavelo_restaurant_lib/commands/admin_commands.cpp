/*
 * Registers the outlet editing commands with the dispatcher, each as a name, a description of its
 * arguments and answer, and a handler. A handler decodes its arguments through Args, calls the
 * restaurant service held in the managed state and turns the result into JSON text or a refusal.
 * Decoding comes first, so the service never sees an argument of the wrong shape. The handlers
 * capture nothing; what they need comes in with each call.
 */
#include "tavelo_restaurant_lib/commands/admin_commands.hpp"

#include "pos_core/json/schema.hpp"
#include "restaurant_core/admin/access.hpp"
#include "restaurant_core/admin/edit_input.hpp"
#include "restaurant_core/admin/local_data.hpp"
#include "restaurant_core/outlet_edit/saves.hpp"
#include "restaurant_core/service/restaurant.hpp"

namespace tavelo_restaurant_lib::commands {

namespace json = pos_core::json;
namespace admin = restaurant_core::admin;
using restaurant_core::RestResult;

namespace {

// Works for any view type that has a to_json overload in restaurant_core::admin. A failed result
// keeps its restaurant error, which is answered with its code and message.
template <class V>
Outcome admin_reply(RestResult<V> view) {
  if (!view) return refuse(std::move(view).error());
  return json::to_string(admin::to_json(*view));
}

// {"<key>": the saved record's name}.
Outcome named(std::string_view key, RestResult<std::string> saved) {
  if (!saved) return refuse(std::move(saved).error());
  // With the key "name" and the saved name T-T1-1 this gives {"name":"T-T1-1"}.
  json::Value out = json::Value::object();
  out.push_member(std::string(key), std::move(*saved));
  return json::to_string(out);
}

}  // namespace

// The keys named in a command's description and the keys its handler reads must stay the same:
// Args throws std::logic_error when a handler reads a key that the description lacks.
void wire_admin_commands(Dispatcher& d) {
  using namespace pos_core::json::schema;
  using pos_core::json::schema::text;
  // The access, image and saved-name answers are each used by two commands, so their schemas are
  // built once and shared.
  const Schema access = admin::admin_access_schema();
  const Schema image = admin::item_image_answer_schema();
  const Schema saved_name = object({field("name", text())});
  d.wire("admin_access", {.args = object({}), .answer = access}, [](const Managed& m, const Args&) -> Outcome {
    return admin_reply(m.state()->restaurant->admin_access());
  });
  d.wire("admin_unlock", {.args = object({field("user", text()), field("pin", text())}), .answer = access},
         [](const Managed& m, const Args& a) -> Outcome {
    // The user is read before the PIN, so a call that lacks both is refused for `user`. An empty
    // PIN is still a string: it passes here and is refused by the service.
    auto user = a.required<std::string>("user");
    if (!user) return std::unexpected(std::move(user).error());
    auto pin = a.required<std::string>("pin");
    if (!pin) return std::unexpected(std::move(pin).error());
    return admin_reply(m.state()->restaurant->admin_unlock(*user, *pin));
  });
  d.wire("admin_data", {.args = object({}), .answer = admin::admin_data_schema()}, [](const Managed& m, const Args&) -> Outcome {
    return admin_reply(m.state()->restaurant->admin_data());
  });
  d.wire("admin_get_item", {.args = object({field("itemCode", text())}), .answer = admin::admin_item_schema()},
         [](const Managed& m, const Args& a) -> Outcome {
    auto code = a.required<std::string>("itemCode");
    if (!code) return std::unexpected(std::move(code).error());
    return admin_reply(m.state()->restaurant->admin_get_item(*code));
  });
  // The description and the decoding are both made from the same input type, so a field added to
  // that type reaches both. A missing field is refused while decoding; a value out of range is
  // left to the service.
  d.wire("admin_save_table", {.args = object({field("input", of<admin::AdminTableInput>())}), .answer = saved_name},
         [](const Managed& m, const Args& a) -> Outcome {
    auto input = a.required<admin::AdminTableInput>("input");
    if (!input) return std::unexpected(std::move(input).error());
    return named("name", m.state()->restaurant->admin_save_table(*input));
  });
  d.wire("admin_save_provider", {.args = object({field("input", of<admin::AdminProviderInput>())}), .answer = saved_name},
         [](const Managed& m, const Args& a) -> Outcome {
    auto input = a.required<admin::AdminProviderInput>("input");
    if (!input) return std::unexpected(std::move(input).error());
    return named("name", m.state()->restaurant->admin_save_provider(*input));
  });
  d.wire("admin_save_item",
         {.args = object({field("input", of<admin::AdminItemInput>())}), .answer = object({field("itemCode", text())})},
         [](const Managed& m, const Args& a) -> Outcome {
    auto input = a.required<admin::AdminItemInput>("input");
    if (!input) return std::unexpected(std::move(input).error());
    // This answer is keyed "itemCode" and not "name", so it has its own schema above; change the
    // two together.
    return named("itemCode", m.state()->restaurant->admin_save_item(*input));
  });
  d.wire("admin_save_item_image", {.args = object({field("input", of<admin::ItemImageInput>())}), .answer = image},
         [](const Managed& m, const Args& a) -> Outcome {
    auto input = a.required<admin::ItemImageInput>("input");
    if (!input) return std::unexpected(std::move(input).error());
    return admin_reply(m.state()->restaurant->admin_save_item_image(*input));
  });
  d.wire("admin_item_image", {.args = object({field("itemCode", text())}), .answer = image},
         [](const Managed& m, const Args& a) -> Outcome {
    auto code = a.required<std::string>("itemCode");
    if (!code) return std::unexpected(std::move(code).error());
    return admin_reply(m.state()->restaurant->admin_item_image(*code));
  });
  d.wire("item_images", {.args = object({}), .answer = list(restaurant_core::item_images::item_image_schema())},
         [](const Managed& m, const Args&) -> Outcome {
    auto listed = m.state()->restaurant->item_images();
    if (!listed) return refuse(std::move(listed).error());
    // Starts as an array, so an outlet with no pictures answers "[]" and not null. The service's
    // order is kept.
    json::Value out = json::Value::array();
    for (const auto& i : *listed) out.push(restaurant_core::item_images::to_json(i));
    return json::to_string(out);
  });
  d.wire("admin_providers", {.args = object({}), .answer = list(admin::provider_record_schema())},
         [](const Managed& m, const Args&) -> Outcome {
    auto listed = m.state()->restaurant->admin_providers();
    if (!listed) return refuse(std::move(listed).error());
    json::Value out = json::Value::array();
    // to_json is applied to each record, since admin_reply takes a single view and not a list.
    for (const auto& p : *listed) out.push(admin::to_json(p));
    return json::to_string(out);
  });
}

}  // namespace tavelo_restaurant_lib::commands
