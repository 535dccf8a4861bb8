/*
 * Turns the branch status, the sync counts and the pairing records into the JSON that the settings
 * screens read, and declares a matching schema for each of those objects. For the till itself,
 * `outlet_hub_view` first picks the parts that fit its role and `to_json` then writes them; the
 * paired devices, screens and codes go straight from the core's records to JSON. The device list
 * needs one step more, since shared short ids show only when the devices are compared with each
 * other. Each writer and its schema repeat the same keys by hand, so a change to one has to be
 * made in the other.
 */
#include "restaurant_core/views/outlet_hub.hpp"

#include "pos_core/base/text.hpp"
#include "pos_core/json/schema.hpp"
#include "pos_core/types/states.hpp"
#include "restaurant_core/hub/devices.hpp"
#include "restaurant_core/views/status.hpp"

namespace restaurant_core::views {

namespace json = pos_core::json;

namespace {

// Keeps an unknown count apart from a count of zero: no value gives null, while 0 gives the number
// 0. The cast settles on one integer type for the JSON value, whichever type the platform uses for
// std::int64_t.
json::Value integer_or_null(const std::optional<std::int64_t>& n) {
  return n ? json::Value(static_cast<long long>(*n)) : json::Value();
}

}  // namespace

// A till that is neither hub nor terminal keeps both optional parts empty, even if the branch
// status carries data for them. The two counts are copied for every role.
OutletHubView outlet_hub_view(const pos_core::types::BranchStatus& branch, const pos_core::types::SyncStatus& sync) {
  OutletHubView v;
  v.role = branch.role;
  if (branch.role == pos_core::types::TillRole::Hub) v.service = branch.service;
  if (branch.role == pos_core::types::TillRole::Terminal) v.hub = branch.hub;
  v.pending = sync.pending;
  v.blocked = sync.blocked;
  return v;
}

namespace schema = pos_core::json::schema;

// Describes what `to_json` writes. "service" and "hub" are nullable fields because the writer
// pushes both keys for every role, with null for the part that does not apply.
schema::Schema outlet_hub_schema() {
  return schema::named("OutletHubView", [] {
    using namespace pos_core::json::schema;
    using pos_core::json::schema::text;
    // The "kind" values must cover what `listen_kind` returns for a problem; a new kind there has
    // to be added to this list too.
    Schema service = object({field("listening", boolean()), field("addresses", list(text())),
                             field("port", integer<std::uint16_t>()), field("fingerprint", text()),
                             field("devices", integer<std::int64_t>()),
                             field("devicesOnline", integer<std::int64_t>()),
                             field("problem", nullable(object({field("kind", one_of({"port_in_use", "port_unavailable"})),
                                                              field("port", integer<std::uint16_t>()),
                                                              field("detail", text())})))});
    // "trouble" is held to the words of `trouble_kind` in the same way. The fingerprint may be
    // null here, but not in the service part above.
    Schema hub = object({field("name", text()), field("address", text()), field("fingerprint", nullable(text())),
                         field("online", boolean()), field("lastContactAt", nullable(text())),
                         field("revoked", boolean()),
                         field("trouble", nullable(one_of({"unreachable", "no_answer", "certificate"})))});
    return object({field("role", of<pos_core::types::TillRole>()), field("service", nullable(service)),
                   field("hub", nullable(hub)), field("pending", integer<std::int64_t>()),
                   field("blocked", integer<std::int64_t>())});
  });
}

// The using-declaration puts the schema's `text` in block scope, where it wins over a `text` from
// an enclosing namespace; the using-directive alone would not do that. The other schemas here do
// the same.
schema::Schema paired_device_schema() {
  return schema::named("PairedDevice", [] {
    using namespace pos_core::json::schema;
    using pos_core::json::schema::text;
    // The two lists are not nullable: a device that shares no short id and holds nothing has empty
    // arrays there. "amount" is text, as the sum arrives already formatted.
    return object({field("terminalId", text()), field("name", text()), field("deviceShort", nullable(text())),
                   field("deviceType", nullable(text())), field("claimedType", nullable(text())),
                   field("confirmedBy", nullable(text())), field("confirmedAt", nullable(text())),
                   field("awaitingConfirmation", boolean()), field("platform", nullable(text())),
                   field("appVersion", nullable(text())), field("suggestedType", text()),
                   field("lastSeenAt", nullable(text())), field("online", boolean()),
                   field("pendingAtTerminal", nullable(integer<std::int64_t>())), field("revoked", boolean()),
                   field("sharesShortWith", list(text())),
                   field("holds", list(object({field("orderLocalId", text()), field("order", text()),
                                               field("status", text()), field("amount", text()),
                                               field("modes", list(text()))})))});
  });
}

schema::Schema pairing_code_schema() {
  return schema::named("PairingCode", [] {
    using namespace pos_core::json::schema;
    using pos_core::json::schema::text;
    return object({field("code", text()), field("expiresAt", text()), field("addresses", list(text())),
                   field("fingerprint", text())});
  });
}

schema::Schema screen_code_schema() {
  return schema::named("ScreenCode", [] {
    using namespace pos_core::json::schema;
    using pos_core::json::schema::text;
    return object({field("code", text()), field("expiresAt", text()), field("ext", text()), field("kind", text()),
                   field("name", text()), field("addresses", list(text())), field("fingerprint", text())});
  });
}

schema::Schema paired_screen_schema() {
  return schema::named("PairedScreen", [] {
    using namespace pos_core::json::schema;
    using pos_core::json::schema::text;
    // "station" is the one scope key named here, and it may be absent.
    return object({field("clientId", text()), field("name", text()), field("kind", text()),
                   field("scope", open_object({optional("station", text())})), field("createdAt", text()),
                   field("lastSeenAt", nullable(text())), field("revoked", boolean())});
  });
}

json::Value to_json(const OutletHubView& view) {
  json::Value o = json::Value::object();
  o.push_member("role", std::string(pos_core::types::text(view.role)));
  if (view.service) {
    const auto& s = *view.service;
    json::Value service = json::Value::object();
    service.push_member("listening", s.listening);
    service.push_member("addresses", texts(s.addresses));
    service.push_member("port", static_cast<long long>(s.port));
    service.push_member("fingerprint", s.fingerprint);
    service.push_member("devices", static_cast<long long>(s.devices));
    service.push_member("devicesOnline", static_cast<long long>(s.devices_online));
    // A problem counts only while the service is not listening. If one is still recorded while
    // "listening" is true, the output has null, so a screen never shows a working service with a
    // failure.
    if (s.problem && !s.listening) {
      json::Value problem = json::Value::object();
      problem.push_member("kind", std::string(listen_kind(*s.problem)));
      problem.push_member("port", static_cast<long long>(s.problem->port));
      problem.push_member("detail", s.problem->reason);
      service.push_member("problem", std::move(problem));
    } else {
      service.push_member("problem", json::Value());
    }
    // Moved in only once it is complete, as a later push to the local value would not reach the
    // parent object.
    o.push_member("service", std::move(service));
  } else {
    o.push_member("service", json::Value());
  }
  if (view.hub) {
    const auto& h = *view.hub;
    json::Value hub = json::Value::object();
    hub.push_member("name", h.name);
    hub.push_member("address", h.address);
    hub.push_member("fingerprint", text_or_null(h.fingerprint));
    hub.push_member("online", h.online);
    hub.push_member("lastContactAt", text_or_null(h.last_contact_at));
    // The link's `refused` flag goes out under the key "revoked".
    hub.push_member("revoked", h.refused);
    // The same rule as for the service's problem: a trouble recorded while the hub is online is
    // written as null.
    hub.push_member("trouble",
                    h.trouble && !h.online ? json::Value(std::string(trouble_kind(*h.trouble))) : json::Value());
    o.push_member("hub", std::move(hub));
  } else {
    o.push_member("hub", json::Value());
  }
  o.push_member("pending", static_cast<long long>(view.pending));
  o.push_member("blocked", static_cast<long long>(view.blocked));
  return o;
}

// Writes one device from what it is given and looks nothing up. Called without the two lists it
// writes empty arrays, which read as no shared short id and nothing held, so `paired_devices_json`
// works both out first.
json::Value paired_device_json(const pos_core::types::PairedTerminalView& d,
                               const std::vector<std::string>& shares_short_with,
                               const std::vector<HeldShare>& holds) {
  json::Value o = json::Value::object();
  o.push_member("terminalId", d.terminal_id);
  o.push_member("name", d.name);
  o.push_member("deviceShort", text_or_null(d.device_short));
  // "deviceType" is the confirmed type; what the device says of itself goes out separately as
  // "claimedType".
  o.push_member("deviceType", text_or_null(d.confirmed_type));
  o.push_member("claimedType", text_or_null(d.claimed_type));
  o.push_member("confirmedBy", text_or_null(d.confirmed_by));
  o.push_member("confirmedAt", text_or_null(d.confirmed_at));
  o.push_member("awaitingConfirmation", d.awaiting_confirmation);
  o.push_member("platform", text_or_null(d.platform));
  o.push_member("appVersion", text_or_null(d.app_version));
  // Worked out from the platform and the claimed type alone, so a confirmed type does not change
  // the suggestion.
  o.push_member("suggestedType", devices::suggested_type(d.platform, d.claimed_type));
  o.push_member("lastSeenAt", text_or_null(d.last_seen_at));
  o.push_member("online", d.online);
  o.push_member("pendingAtTerminal", integer_or_null(d.pending));
  o.push_member("revoked", d.revoked);
  o.push_member("sharesShortWith", texts(shares_short_with));
  json::Value held = json::Value::array();
  for (const HeldShare& h : holds) {
    json::Value one = json::Value::object();
    one.push_member("orderLocalId", h.order_local_id);
    one.push_member("order", h.order);
    one.push_member("status", h.status);
    one.push_member("amount", h.amount);
    one.push_member("modes", texts(h.modes));
    held.push(std::move(one));
  }
  o.push_member("holds", std::move(held));
  return o;
}

json::Value paired_devices_json(const std::vector<pos_core::types::PairedTerminalView>& devices,
                                const DeviceHolds& holds) {
  // Gives the form in which short ids are compared: " A1 " becomes "a1". Revoked devices and
  // missing or blank ids give none, which keeps them out of the comparison on both sides.
  auto short_of = [](const pos_core::types::PairedTerminalView& d) -> std::optional<std::string> {
    if (d.revoked || !d.device_short) return std::nullopt;
    std::string s(pos_core::text::trim(*d.device_short));
    if (s.empty()) return std::nullopt;
    return pos_core::text::ascii_lower(s);
  };
  json::Value list = json::Value::array();
  for (const auto& d : devices) {
    std::vector<std::string> others;
    // The check on `mine` is needed because two empty optionals compare equal: without it, all
    // devices lacking a usable short id would be listed as sharing one. The address comparison
    // leaves out only the device itself, so another of the same name still counts. With "A1", " a1
    // " and "B2", the first two name each other and the third gets an empty list.
    if (const auto mine = short_of(d))
      for (const auto& other : devices)
        if (&other != &d && short_of(other) == mine) others.push_back(other.name);
    // The key is the device id, not the terminal id that the JSON shows, so the caller must fill
    // the map by device id. A device without an entry holds nothing.
    const auto held = holds.find(d.device_id);
    list.push(paired_device_json(d, others, held == holds.end() ? std::vector<HeldShare>{} : held->second));
  }
  return list;
}

// The clock is not read here; "expiresAt" goes out with the code so that the reader can tell how
// long it holds.
json::Value pairing_code_json(const pos_core::types::PairingCode& code) {
  json::Value o = json::Value::object();
  o.push_member("code", code.code);
  o.push_member("expiresAt", code.expires_at);
  o.push_member("addresses", texts(code.addresses));
  o.push_member("fingerprint", code.fingerprint);
  return o;
}

json::Value screen_code_json(const pos_core::types::ScreenCode& code) {
  json::Value o = json::Value::object();
  o.push_member("code", code.code);
  o.push_member("expiresAt", code.expires_at);
  o.push_member("ext", code.ext);
  o.push_member("kind", code.kind);
  o.push_member("name", code.name);
  o.push_member("addresses", texts(code.addresses));
  o.push_member("fingerprint", code.fingerprint);
  return o;
}

json::Value paired_screen_json(const pos_core::types::PairedScreen& s) {
  json::Value o = json::Value::object();
  o.push_member("clientId", s.client_id);
  o.push_member("name", s.name);
  o.push_member("kind", s.kind);
  // The scope is passed on as the record has it, with no key picked out or checked.
  o.push_member("scope", s.scope);
  o.push_member("createdAt", s.created_at);
  o.push_member("lastSeenAt", text_or_null(s.last_seen_at));
  o.push_member("revoked", s.revoked);
  return o;
}

}  // namespace restaurant_core::views
