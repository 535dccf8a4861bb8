// The outlet hub's answers to a paired till about itself: its heartbeat, its
// registration and leaving, the hub's capabilities, and its bootstrap (the
// hub's own, or the till's own fetched from the server and kept).
#include <chrono>
#include <unordered_map>

#include "pos_core/app/pos_app.hpp"
#include "pos_core/base/white_space.hpp"
#include "pos_core/device/payment_terminal.hpp"
#include "pos_core/erp/calls.hpp"
#include "pos_core/hub/dispatch.hpp"
#include "pos_core/hub/secrets.hpp"
#include "pos_core/json/record.hpp"
#include "pos_core/logging/log.hpp"
#include "pos_core/repo/audit.hpp"
#include "pos_core/repo/branch.hpp"
#include "pos_core/repo/device.hpp"
#include "pos_core/repo/profile.hpp"
#include "pos_core/service/required_text.hpp"

namespace pos_core::app {

namespace {

using hub::service::HubError;
using hub::service::HubReply;
using hub::service::TerminalCtx;
namespace payment_terminal = device::payment_terminal;

constexpr logging::Target kLog{"pos_core::hub::host"};

json::Value text_or_null(const std::optional<std::string>& t) { return t ? json::Value(*t) : json::Value(); }

// "pending": a whole number in the 64-bit range (a negative one counts as 0);
// anything else leaves the stored count.
std::optional<std::int64_t> pending_arg(const json::Value& args) {
  const json::Value* v = args.find("pending");
  if (!v) return std::nullopt;
  auto n = json::Codec<std::int64_t>::read(*v);
  if (!n) return std::nullopt;
  return *n < 0 ? 0 : *n;
}

// Removes every member of that key and gives the last one's value.
std::optional<json::Value> take_member(json::Value& object, std::string_view key) {
  std::optional<json::Value> taken;
  auto& members = object.as_object();
  for (auto it = members.begin(); it != members.end();) {
    if (it->key == key) {
      taken = std::move(it->value);
      it = members.erase(it);
    } else {
      ++it;
    }
  }
  return taken;
}

struct DirectoryEntry {
  std::string device_id;
  std::string name;
  bool is_master = false;
};

}  // namespace

HubReply PosApp::hub_heartbeat(const TerminalCtx& till, const json::Value& args) {
  const std::optional<std::int64_t> pending = pending_arg(args);
  const clock::Instant now = clock().now();
  const bool directory = deps_.extensions.device_directory &&
                         (!deps_.extensions.terminal_access || till.confirmed_type.has_value());
  struct Beat {
    std::vector<DirectoryEntry> devices;
    std::int64_t relay_seq = 0;
  };
  auto beat = with_db([&](db::Connection& conn) -> Result<Beat> {
    Beat b;
    TRY(repo::branch::touch_terminal(conn, till.terminal_id, std::nullopt, pending, now));
    if (directory) {
      // Where each device is listed, by the form of its id that names one
      // device (hub::same_device), so a large directory stays one pass.
      std::unordered_map<std::string, std::size_t> listed_at;
      if (auto self = TRY(repo::device::load(conn))) {
        listed_at.emplace(hub::device_key(self->device_id), 0);
        b.devices.push_back({self->device_id, self->device_name.value_or(""), true});
      }
      auto rows = TRY(conn.prepare("SELECT device_id, name FROM hub_terminal ORDER BY revoked DESC, paired_at, rowid"));
      while (TRY(rows.step())) {
        const std::string id(white_space::trim(rows.text(0)));
        std::string name = rows.text(1);
        const auto [at, fresh] = listed_at.emplace(hub::device_key(id), b.devices.size());
        if (fresh) b.devices.push_back({id, std::move(name), false});
        else if (!b.devices[at->second].is_master) b.devices[at->second].name = std::move(name);
      }
    }
    b.relay_seq = TRY(conn.query_int64("SELECT COALESCE(MAX(seq), 0) FROM hub_relay_log")).value_or(0);
    return b;
  });
  if (!beat) return HubError::from(beat.error());
  publish_branch();
  json::Value answer = json::Value::object();
  answer.push_member("server_time", clock::iso(now));
  answer.push_member("relay_seq", static_cast<long long>(beat->relay_seq));
  if (directory) {
    json::Value list = json::Value::array();
    for (const auto& e : beat->devices) {
      json::Value d = json::Value::object();
      d.push_member("device_id", e.device_id);
      d.push_member("name", e.name);
      d.push_member("is_master", e.is_master);
      list.push(std::move(d));
    }
    answer.push_member("devices", std::move(list));
  }
  return answer;
}

HubReply PosApp::hub_unpair(const TerminalCtx& till) {
  auto left = with_db([&](db::Connection& conn) -> Result<void> {
    auto tx = TRY(db::Tx::begin(conn));
    // Stamped once the connection is held: nothing committed before reads later.
    const clock::Instant now = clock().now();
    if (TRY(repo::branch::revoke_terminal(conn, till.terminal_id, now)))
      TRY(repo::audit::record(conn, "terminal_unpaired", "Branch Terminal", till.terminal_id, json::Value::object(),
                              std::optional<std::string>(till.name), now));
    return tx.commit();
  });
  if (!left) return HubError::from(left.error());
  withdraw_device(hub::till_key(till.terminal_id));
  publish_branch();
  json::Value ok = json::Value::object();
  ok.push_member("ok", true);
  return ok;
}

HubReply PosApp::hub_register_device(const TerminalCtx& till, const json::Value& args) {
  if (hub::service::own_device_arg(args, till.device_id) != hub::service::OwnDevice::Yes)
    return HubError::permission("A till can only register its own device");
  if (auto typed = hub::service::arg_str(args, "device_name"); typed && *typed != till.name) {
    auto name = service::required_text(*typed, 64, "Device name");
    if (!name) return HubError::from(name.error());
    const clock::Instant now = clock().now();
    auto renamed = with_db([&](db::Connection& conn) -> Result<void> {
      return repo::branch::rename_terminal(conn, till.terminal_id, *name, now);
    });
    if (!renamed) return HubError::from(renamed.error());
  }
  json::Value answer = json::Value::object();
  answer.push_member("device_id", till.device_id);
  answer.push_member("device_short", text_or_null(till.device_short));
  answer.push_member("pos_profile", text_or_null(till.pos_profile));
  answer.push_member("offline_prefix", text_or_null(till.offline_prefix));
  return answer;
}

HubReply PosApp::hub_capabilities() {
  const clock::Instant now = clock().now();
  auto facts = with_db([](db::Connection& conn) -> Result<std::pair<repo::device::DeviceRow, std::optional<std::string>>> {
    auto device = TRY(service::require_device(conn));
    auto profile = TRY(repo::profile::load(conn));
    return std::make_pair(std::move(device), profile ? profile->site_timezone() : std::nullopt);
  });
  if (!facts) {
    if (facts.error().kind == ErrorKind::NotConfigured) return HubError::unavailable(facts.error().message);
    return HubError::from(facts.error());
  }
  const repo::device::DeviceRow& d = facts->first;
  json::Value features = json::Value::object();
  features.push_member("sale", true);
  features.push_member("returns", true);
  features.push_member("fawtara", d.fawtara);
  features.push_member("verify_page", d.verify_page);
  features.push_member("branch_hub", true);
  json::Value hub = json::Value::object();
  hub.push_member("name", text_or_null(d.device_name));
  hub.push_member("erp_url", text_or_null(d.server_url));
  json::Value c = json::Value::object();
  c.push_member("protocol_version", 1LL);
  c.push_member("app_version", info_.app_version);
  c.push_member("frappe_version", json::Value());
  c.push_member("erpnext_version", json::Value());
  c.push_member("server_version", text_or_null(d.server_version));
  c.push_member("server_time", clock::iso(now));
  c.push_member("site_timezone", text_or_null(facts->second));
  c.push_member("user", text_or_null(d.erp_user));
  c.push_member("features", std::move(features));
  c.push_member("hub", std::move(hub));
  return c;
}

erp::ErpResult<json::Value> PosApp::fetch_terminal_bootstrap(std::string_view device_id) {
  auto erp_link = transport();
  if (!erp_link) return std::unexpected(erp::ErpError::unreachable("not connected"));
  auto fetched = erp::get_bootstrap_with_json(*erp_link, device_id);
  if (!fetched) return std::unexpected(fetched.error());
  sync().set_online(true);
  if (auto valid = repo::profile::validate_bootstrap(fetched->bootstrap); !valid)
    return std::unexpected(erp::ErpError::bad_response(valid.error().message));
  if (fetched->bootstrap.device.device_id != device_id)
    return std::unexpected(erp::ErpError::bad_response("tavelo erp answered with the bootstrap of device " +
                                                       fetched->bootstrap.device.device_id));
  // Tokens never rest in a kept copy: only the mark that one exists.
  json::Value kept = std::move(fetched->raw);
  auto secrets = payment_terminal::take_secrets(fetched->bootstrap.payment_terminals, kept);
  payment_terminal::NameSet stored;
  for (const auto& s : secrets)
    if (s.token) stored.insert(s.name);
  payment_terminal::mark_stored(fetched->bootstrap.payment_terminals, kept, stored);
  const clock::Instant now = clock().now();
  const std::string text = json::to_string(kept);
  auto saved = with_db([&](db::Connection& conn) -> Result<void> {
    TRY(conn.execute("INSERT INTO branch_terminal_bootstrap (device_id, bootstrap_json, fetched_at) VALUES (?1, ?2, ?3) "
                     "ON CONFLICT(device_id) DO UPDATE SET bootstrap_json = excluded.bootstrap_json, "
                     "fetched_at = excluded.fetched_at",
                     device_id, text, clock::iso(now)));
    return {};
  });
  if (!saved) return std::unexpected(erp::ErpError::bad_response(saved.error().message));
  return kept;
}

json::Value PosApp::with_terminal_secrets(json::Value bootstrap) const {
  json::Value* terminals = bootstrap.find("payment_terminals");
  if (!terminals || !terminals->is_array()) return bootstrap;
  for (json::Value& t : terminals->as_array()) {
    json::Value* config = t.is_object() ? t.find("config") : nullptr;
    if (!config || !config->is_object()) continue;
    std::optional<json::Value> flag = take_member(*config, payment_terminal::kStoredKey);
    if (!flag || !flag->is_bool() || !flag->as_bool()) continue;
    auto name = payment_terminal::entry_name(t);
    if (!name || name->empty() || !deps_.secrets) continue;
    auto token = deps_.secrets->get(payment_terminal::account(*name));
    if (token && *token) config->set(payment_terminal::kTokenKey, **token);
  }
  return bootstrap;
}

HubReply PosApp::hub_bootstrap_for(const TerminalCtx& till, const json::Value& args) {
  if (hub::service::own_device_arg(args, till.device_id) == hub::service::OwnDevice::No)
    return HubError::permission("Bootstrap of another device");
  const bool tokens =
      !hub::service::terminal_may_call(deps_.extensions.terminal_access.get(), till, "payment_terminal_secrets");
  const clock::Instant now = clock().now();
  json::Value bootstrap;
  if (!deps_.extensions.terminal_bootstrap_ttl) {
    auto own = with_db([](db::Connection& conn) { return conn.query_text("SELECT bootstrap_json FROM profile_cache WHERE id = 1"); });
    if (!own) return HubError::from(own.error());
    std::optional<json::Value> parsed;
    if (*own)
      if (auto p = json::parse(**own); p && p->is_object()) parsed = std::move(*p);
    if (!parsed) return HubError::unavailable("The branch master has not downloaded the POS Profile yet");
    bootstrap = std::move(*parsed);
    json::Value device = json::Value::object();
    device.push_member("device_id", till.device_id);
    device.push_member("device_short", text_or_null(till.device_short));
    device.push_member("pos_profile", text_or_null(till.pos_profile));
    bootstrap.set("device", std::move(device));
  } else {
    struct Kept {
      json::Value bootstrap;
      std::string fetched_at;
    };
    auto kept = with_db([&](db::Connection& conn) -> Result<std::optional<Kept>> {
      auto st = TRY(conn.prepare("SELECT bootstrap_json, fetched_at FROM branch_terminal_bootstrap WHERE device_id = ?1"));
      TRY(st.bind_all(till.device_id));
      if (!TRY(st.step())) return std::optional<Kept>{};
      auto parsed = json::parse(st.text(0));
      if (!parsed) return error::fail(error::internal("serialization error: " + parsed.error().message));
      return std::optional<Kept>(Kept{std::move(*parsed), st.text(1)});
    });
    if (!kept) return HubError::from(kept.error());
    bool fresh = false;
    if (*kept)
      if (auto at = clock::parse_iso((*kept)->fetched_at))
        fresh = *at <= now && now < *at + *deps_.extensions.terminal_bootstrap_ttl;
    if (fresh) {
      bootstrap = std::move((*kept)->bootstrap);
    } else if (auto fetched = fetch_terminal_bootstrap(till.device_id)) {
      bootstrap = std::move(*fetched);
    } else if (*kept) {
      kLog.info("till's bootstrap from the kept copy: " + fetched.error().display(),
                {logging::text("device", till.device_id)});
      bootstrap = std::move((*kept)->bootstrap);
    } else if (fetched.error().kind == erp::ErpError::Unreachable || fetched.error().kind == erp::ErpError::Timeout) {
      return HubError::unavailable("The branch master cannot reach tavelo erp for this till's POS Profile yet");
    } else {
      return hub::service::erp_error(fetched.error());
    }
  }
  bootstrap.set("server_time", clock::iso(now));
  if (tokens) bootstrap = with_terminal_secrets(std::move(bootstrap));
  return bootstrap;
}

}  // namespace pos_core::app
