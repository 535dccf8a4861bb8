/*
 * Gives each hub set-up command its name, its argument and answer schemas and a handler on the
 * dispatcher. A handler reads its arguments, calls the running core it reaches through the shared
 * state, and turns the result into JSON text. Errors leave by two ways: an argument that can't be
 * read is returned as it is, while a refusal of the core goes through refuse(). Commands that
 * answer in the same shape share one reply helper, so their texts can't drift apart.
 */
#include "tavelo_restaurant_lib/commands/hub_commands.hpp"

#include <cstdint>

#include "pos_core/json/schema.hpp"
#include "restaurant_core/service/hub/hub_pairing.hpp"
#include "restaurant_core/views/outlet_hub.hpp"
#include "restaurant_core/views/status.hpp"
#include "tavelo_restaurant_lib/commands/status_commands.hpp"

namespace tavelo_restaurant_lib::commands {

namespace json = pos_core::json;
namespace views = restaurant_core::views;
namespace service = restaurant_core::service;
using restaurant_core::RestResult;

namespace {

// Shared by hub_enable, hub_disable and outlet_hub, so the page reads one shape after a change and
// after a plain look. The view is read only once the error case has returned.
Outcome hub_view(RestResult<views::OutletHubView> view) {
  if (!view) return refuse(std::move(view).error());
  return json::to_string(views::to_json(*view));
}

// Answers both a new device's code and a removed device's repair code.
Outcome code_reply(RestResult<pos_core::types::PairingCode> code) {
  if (!code) return refuse(std::move(code).error());
  return json::to_string(views::pairing_code_json(*code));
}

// The device list with what each device holds of the hub's bills.
Outcome devices_reply(const Managed& m, RestResult<std::vector<pos_core::types::PairedTerminalView>> devices) {
  // The list has to be good before the next step, which looks up the holds of exactly these
  // devices. After a rename or a removal it is the list that change returned, so the holds are
  // read after the change.
  if (!devices) return refuse(std::move(devices).error());
  auto holds = m.state()->restaurant->device_holds(*devices);
  if (!holds) return refuse(std::move(holds).error());
  return json::to_string(views::paired_devices_json(*devices, *holds));
}

Outcome screens_reply(RestResult<std::vector<pos_core::types::PairedScreen>> screens) {
  if (!screens) return refuse(std::move(screens).error());
  // Starts as an array, so a hub without screens answers [] and not null.
  json::Value list = json::Value::array();
  for (const auto& s : *screens) list.push(views::paired_screen_json(s));
  return json::to_string(list);
}

// Written member by member, while the declared answer is of<HubInfo>(): a field added to the type
// has to be added here too.
json::Value hub_info_json(const pos_core::types::HubInfo& h) {
  json::Value v = json::Value::object();
  v.push_member("name", h.name);
  v.push_member("address", h.address);
  v.push_member("fingerprint", h.fingerprint);
  return v;
}

}  // namespace

// The handlers capture nothing and take all they need from Managed and Args on each call. An
// argument's name stands twice, in the schema and in the handler that reads it, and the two must
// stay the same.
void wire_hub_commands(Dispatcher& d) {
  using namespace pos_core::json::schema;
  using pos_core::json::schema::text;
  // These schemas are named once because several commands use them: rename_device and
  // revoke_device, for example, promise the same list as paired_devices.
  const Schema hub_info = of<pos_core::types::HubInfo>();
  const Schema devices = list(views::paired_device_schema());
  const Schema screens = list(views::paired_screen_schema());
  const Schema status = views::app_status_schema();
  // An object without fields, for the commands that take no arguments.
  const Schema none = object({});
  d.wire("discover_hubs", {.args = none, .answer = list(hub_info)}, [](const Managed& m, const Args&) -> Outcome {
    auto found = service::discover_hubs(*m.state()->restaurant);
    if (!found) return refuse(std::move(found).error());
    json::Value list = json::Value::array();
    for (const auto& h : *found) list.push(hub_info_json(h));
    return json::to_string(list);
  });
  // Answers one object of the form discover_hubs lists, with the address and the fingerprint that
  // pair_with_hub asks for by the same names.
  d.wire("probe_hub", {.args = object({field("address", text())}), .answer = hub_info},
         [](const Managed& m, const Args& a) -> Outcome {
    auto address = a.required<std::string>("address");
    if (!address) return std::unexpected(std::move(address).error());
    auto info = service::probe_hub(*m.state()->restaurant, *address);
    if (!info) return refuse(std::move(info).error());
    return json::to_string(hub_info_json(*info));
  });
  d.wire("pair_with_hub",
         {.args = object({field("address", text()), field("code", text()), field("fingerprint", text()),
                          field("deviceName", text())}),
          .answer = status},
         [](const Managed& m, const Args& a) -> Outcome {
    // The four texts are read one after another and the first that fails is the one reported.
    // Nothing reaches the core until all four are there.
    auto address = a.required<std::string>("address");
    if (!address) return std::unexpected(std::move(address).error());
    auto code = a.required<std::string>("code");
    if (!code) return std::unexpected(std::move(code).error());
    auto fingerprint = a.required<std::string>("fingerprint");
    if (!fingerprint) return std::unexpected(std::move(fingerprint).error());
    auto name = a.required<std::string>("deviceName");
    if (!name) return std::unexpected(std::move(name).error());
    // All four are plain strings, so the compiler would not notice two of them swapped: the order
    // is address, code, fingerprint, device name.
    return app_status_reply(service::pair_with_hub(*m.state()->restaurant, *address, *code, *fingerprint, *name));
  });
  d.wire("unpair_from_hub", {.args = none, .answer = status}, [](const Managed& m, const Args&) -> Outcome {
    return app_status_reply(service::unpair_from_hub(*m.state()->restaurant));
  });
  d.wire("reset_to_pair", {.args = none, .answer = status}, [](const Managed& m, const Args&) -> Outcome {
    return app_status_reply(service::reset_to_pair(*m.state()->restaurant));
  });
  // Takes a code alone: unlike pair_with_hub, it passes on no address, fingerprint or device name.
  d.wire("repair_hub_link", {.args = object({field("code", text())}), .answer = status},
         [](const Managed& m, const Args& a) -> Outcome {
    auto code = a.required<std::string>("code");
    if (!code) return std::unexpected(std::move(code).error());
    return app_status_reply(service::repair_hub_link(*m.state()->restaurant, *code));
  });
  // The 16-bit type bounds the port at 65535, so 70000 is an argument error. A port such as 80
  // fits the type and is refused by the core, which wants 1024 or more.
  d.wire("hub_enable", {.args = object({optional("port", integer<std::uint16_t>())}), .answer = views::outlet_hub_schema()},
         [](const Managed& m, const Args& a) -> Outcome {
    auto port = a.optional<std::uint16_t>("port");
    // There are two layers here: this test catches only a port that can't be read. A port left out
    // passes it as an empty optional, which hub_enable_with receives as such.
    if (!port) return std::unexpected(std::move(port).error());
    return hub_view(m.state()->restaurant->hub_enable_with(*port));
  });
  d.wire("hub_disable", {.args = none, .answer = views::outlet_hub_schema()},
         [](const Managed& m, const Args&) -> Outcome { return hub_view(m.state()->restaurant->hub_disable()); });
  d.wire("outlet_hub", {.args = none, .answer = views::outlet_hub_schema()}, [](const Managed& m, const Args&) -> Outcome {
    // The handle from state() is gone after this statement. The reference stays good because
    // Managed holds its own handle and never replaces a registered state.
    const auto& r = *m.state()->restaurant;
    // The only handler here that asks for the manager itself; the others go straight to their core
    // call and pass on whatever it refuses.
    if (auto manager = r.manager_may(); !manager) return refuse(std::move(manager).error());
    return hub_view(r.outlet_hub_view());
  });
  d.wire("device_pairing_code", {.args = none, .answer = views::pairing_code_schema()},
         [](const Managed& m, const Args&) -> Outcome {
    return code_reply(m.state()->restaurant->device_pairing_code());
  });
  // Meant for a device that was removed: the core refuses an id it doesn't know and a device that
  // is still paired.
  d.wire("device_repair_code", {.args = object({field("terminalId", text())}), .answer = views::pairing_code_schema()},
         [](const Managed& m, const Args& a) -> Outcome {
    auto id = a.required<std::string>("terminalId");
    if (!id) return std::unexpected(std::move(id).error());
    return code_reply(m.state()->restaurant->device_repair_code(*id));
  });
  d.wire("paired_devices", {.args = none, .answer = devices}, [](const Managed& m, const Args&) -> Outcome {
    return devices_reply(m, m.state()->restaurant->paired_devices());
  });
  d.wire("device_types", {.args = none, .answer = list(text())}, [](const Managed& m, const Args&) -> Outcome {
    std::vector<std::string> types;
    // The types come from an extension that may be absent; the list then stays empty and the
    // answer is [], not a refusal.
    if (const auto& access = m.state()->restaurant->app().deps().extensions.terminal_access) types = access->device_types();
    return json::to_string(views::texts(types));
  });
  d.wire("rename_device", {.args = object({field("terminalId", text()), field("name", text())}), .answer = devices},
         [](const Managed& m, const Args& a) -> Outcome {
    auto id = a.required<std::string>("terminalId");
    if (!id) return std::unexpected(std::move(id).error());
    auto name = a.required<std::string>("name");
    if (!name) return std::unexpected(std::move(name).error());
    // Answers the whole list, not just the renamed device, so the page can redraw from one reply.
    return devices_reply(m, m.state()->restaurant->rename_device(*id, *name));
  });
  d.wire("confirm_device",
         {.args = object({field("terminalId", text()), field("deviceType", text())}),
          .answer = views::paired_device_schema()},
         [](const Managed& m, const Args& a) -> Outcome {
    auto id = a.required<std::string>("terminalId");
    if (!id) return std::unexpected(std::move(id).error());
    auto type = a.required<std::string>("deviceType");
    if (!type) return std::unexpected(std::move(type).error());
    auto confirmed = m.state()->restaurant->confirm_device(*id, *type);
    if (!confirmed) return refuse(std::move(confirmed).error());
    // One device alone, written without looking up its holds, unlike the lists that go through
    // devices_reply.
    return json::to_string(views::paired_device_json(*confirmed));
  });
  d.wire("kds_pairing_code",
         {.args = object({field("station", text()), field("name", text())}), .answer = views::screen_code_schema()},
         [](const Managed& m, const Args& a) -> Outcome {
    auto station = a.required<std::string>("station");
    if (!station) return std::unexpected(std::move(station).error());
    auto name = a.required<std::string>("name");
    if (!name) return std::unexpected(std::move(name).error());
    auto code = m.state()->restaurant->kds_pairing_code(*station, *name);
    if (!code) return refuse(std::move(code).error());
    // A screen's code has its own schema and writer, so code_reply does not fit here.
    return json::to_string(views::screen_code_json(*code));
  });
  d.wire("paired_screens", {.args = none, .answer = screens}, [](const Managed& m, const Args&) -> Outcome {
    return screens_reply(m.state()->restaurant->paired_screens());
  });
  d.wire("revoke_screen", {.args = object({field("clientId", text())}), .answer = screens},
         [](const Managed& m, const Args& a) -> Outcome {
    auto id = a.required<std::string>("clientId");
    if (!id) return std::unexpected(std::move(id).error());
    return screens_reply(m.state()->restaurant->revoke_screen(*id));
  });
  d.wire("revoke_device",
         {.args = object({field("terminalId", text()), optional("confirmHeld", boolean())}), .answer = devices},
         [](const Managed& m, const Args& a) -> Outcome {
    auto id = a.required<std::string>("terminalId");
    if (!id) return std::unexpected(std::move(id).error());
    auto confirmed = a.optional<bool>("confirmHeld");
    if (!confirmed) return std::unexpected(std::move(confirmed).error());
    // A confirmHeld left out counts as false: {"terminalId":"t1"} asks the same as with
    // "confirmHeld":false, and a device still holding money is not removed by it.
    return devices_reply(m, m.state()->restaurant->revoke_device(*id, confirmed->value_or(false)));
  });
}

}  // namespace tavelo_restaurant_lib::commands
