/*
 * Carries a paired till's requests to its hub and turns each outcome into an answer, an update of
 * the shared online state and, for some calls, rows in the till's own database. Extension calls go
 * through terminal_hub_send and note_master, while the core's own questions go through
 * master_call, which may first look for a hub that moved. Queued documents take a third road, the
 * outbox push, with the same search behind it. Database work is done in short with_db steps before
 * and after a request, not around it. The transport, the online state and the refused-credentials
 * flag belong to the PosApp and are shared by these paths.
 */
#include "pos_core/app/hub_calls.hpp"
#include "pos_core/app/branch_figures.hpp"

#include "pos_core/app/app_sync_hooks.hpp"
#include "pos_core/repo/outbox.hpp"
#include "pos_core/sync/push.hpp"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

#include "pos_core/base/white_space.hpp"
#include "pos_core/device/credentials.hpp"
#include "pos_core/erp/pinned_link.hpp"
#include "pos_core/hub/address.hpp"
#include "pos_core/hub/secrets.hpp"
#include "pos_core/hub/service.hpp"
#include "pos_core/repo/hub_registry.hpp"
#include "pos_core/hub/terminal.hpp"
#include "pos_core/hub/tls.hpp"
#include "pos_core/logging/log.hpp"
#include "pos_core/base/money.hpp"
#include "pos_core/repo/audit.hpp"
#include "pos_core/repo/credit.hpp"
#include "pos_core/repo/customer.hpp"
#include "pos_core/repo/device.hpp"
#include "pos_core/service/required_text.hpp"
#include "pos_core/service/sales/priced.hpp"

namespace pos_core::app {

namespace {

// A hub's refusal as this till answers it: a removed till's names its road.
CoreError refusal_of(const erp::ErpError& e) {
  // Status and text must both match, because a 403 can have other causes; those keep their own
  // message through to_core.
  if (e.http_status() == 403 && e.message == hub::service::kTillRemoved)
    return error::auth(std::string(kRemovedRoad));
  return erp::to_core(e);
}

constexpr logging::Target kLog{"pos_core::hub::offline"};
constexpr std::chrono::milliseconds kBrowseFor{2'000};

// These two kinds mean that no answer came. Every other failure, a 403 included, is taken as proof
// that the hub is up.
bool unreachable(const erp::ErpError& e) {
  return e.kind == erp::ErpError::Unreachable || e.kind == erp::ErpError::Timeout;
}

// Checks the name before it is joined to the extension's prefix. The explicit ASCII ranges don't
// depend on the locale, and a byte of a multi-byte character falls outside them, so such a name is
// refused.
bool valid_method(std::string_view m) {
  if (m.empty() || m.size() > kMaxHubMethodBytes) return false;
  for (unsigned char c : m)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_'))
      return false;
  return true;
}

// When each application last tried to find its hub elsewhere, by the
// application (entries of applications that ended are dropped).
class RelocationThrottle {
 public:
  // True when a try may start now; records it.
  bool take(const PosApp& app, clock::Instant now) {
    std::lock_guard lock(mu_);
    // Expired keys can still be found and erased because the map orders by owner, not by the
    // pointer's value. Without this sweep an entry would stay for every application that ended.
    for (auto it = last_.begin(); it != last_.end();) it = it->first.expired() ? last_.erase(it) : std::next(it);
    const std::weak_ptr<const PosApp> key = app.weak_from_this();
    auto found = last_.find(key);
    // With a try at second 0, one at second 119 is refused and one at second 120 may start. A
    // refused try returns before the time is written, so it doesn't push the next one further
    // away.
    if (found != last_.end() && (now < found->second || now - found->second < kRelocateEvery)) return false;
    last_[key] = now;
    return true;
  }

 private:
  // Guards last_ only for the lookup; the search itself runs after take has returned.
  std::mutex mu_;
  // A weak_ptr has no ordering of its own. owner_less compares the control block, which stays the
  // same after the application ends, so the map's order remains valid.
  std::map<std::weak_ptr<const PosApp>, clock::Instant, std::owner_less<std::weak_ptr<const PosApp>>> last_;
};

// One instance serves all applications in the process, which is why the entries are kept per
// application. The language makes the first initialisation of a local static thread-safe.
RelocationThrottle& throttle() {
  static RelocationThrottle t;
  return t;
}

// An empty text counts as missing, just like an absent one.
bool registered(const repo::device::DeviceRow& d) {
  auto set = [](const std::optional<std::string>& v) { return v && !v->empty(); };
  return set(d.server_url) && set(d.device_short) && set(d.pos_profile) && set(d.offline_prefix);
}

// The relocation itself; false when no hub moved, an error when a step failed.
Result<bool> try_relocate_hub(PosApp& app) {
  // Works in a fixed order: find a candidate, test it, store its credentials, commit the new
  // address, then switch the running application over. A failure before the commit leaves the till
  // on its old address.
  const auto row = TRY(app.with_db([](db::Connection& c) { return repo::device::load(c); }));
  // The optionals dereferenced further down are all checked here, so this condition has to grow
  // with any new use of the row.
  if (!row || row->role != types::TillRole::Terminal || !registered(*row) || !row->hub_fingerprint ||
      !row->hub_address || !row->server_url)
    return false;
  const auto found = TRY(app.hub_discovery().browse(kBrowseFor));
  std::optional<hub::HubAddress> moved;
  for (const auto& info : found) {
    // Announced values are normalised before they are compared, so a different spelling of the
    // same fingerprint or address is no difference. An entry that can't be normalised is skipped,
    // not treated as an error.
    auto fp = hub::tls::normalize_fingerprint(info.fingerprint, false);
    auto at = hub::normalize_address(info.address);
    // The address already stored is the one that failed, so finding it again is no move. The first
    // hub that passes is taken.
    if (!fp || !at || *fp != *row->hub_fingerprint || at->address == *row->hub_address) continue;
    moved = std::move(*at);
    break;
  }
  if (!moved) return false;
  const auto& secrets = app.deps().secrets;
  if (!secrets) return false;
  // Credentials are filed under the server URL, so they are read under the old one here and must
  // be stored again under the new one.
  const auto stored = TRY(secrets->get(*row->server_url));
  const auto pair = stored ? device::credentials::decode_credentials(*stored) : std::nullopt;
  if (!pair) return false;
  const erp::TerminalCredentials credentials{pair->key, pair->secret};
  // The link is tied to the fingerprint this till already holds, and the call below has to succeed
  // through it before anything is written.
  auto link = erp::lan_link_with(moved->base_url, *row->hub_fingerprint, credentials,
                                 app.deps().extensions.identifiers.method_prefixes);
  if (!link) return error::fail(erp::to_core(std::move(link).error()));
  if (auto tested = link->transport->call("sync.get_sync_capabilities", json::Value::object()); !tested)
    return error::fail(erp::to_core(tested.error()));
  // The entry for the new URL is written before the row points to it, and the old one is removed
  // only after the commit. The stored URL therefore has its credentials at every step between.
  TRY(secrets->set(moved->base_url, *stored));
  const clock::Instant now = app.clock().now();
  auto written = app.with_db([&](db::Connection& c) -> Result<void> {
    auto tx = TRY(db::Tx::begin(c));
    TRY(c.execute("UPDATE device_profile SET hub_address = ?1, server_url = ?2, updated_at = ?3 "
                  "WHERE id = 1 AND role = 'terminal'",
                  moved->address, moved->base_url, clock::iso(now)));
    // Waiting retries were put off because of the old address; without this they would sit out
    // their delay although the hub is found.
    TRY(c.execute("UPDATE sync_outbox SET next_attempt_at = ?1 WHERE state = 'retry'", clock::iso(now)));
    json::Value detail = json::Value::object();
    detail.push_member("from", *row->hub_address);
    detail.push_member("to", moved->address);
    TRY(repo::audit::record(c, "hub_address_changed", "Device", moved->address, detail, std::nullopt, now));
    return tx.commit();
  });
  // The row still names the old URL, so only the new entry is taken back.
  if (!written) {
    (void)secrets->remove(moved->base_url);
    return std::unexpected(std::move(written).error());
  }
  (void)secrets->remove(*row->server_url);
  kLog.info("branch master moved", {logging::text("from", *row->hub_address), logging::text("to", moved->address)});
  // The transport is swapped after the commit, so the running application doesn't use an address
  // that was not stored. Calls that start from here on pick up the new link.
  app.set_transport(link->transport);
  // The test call above was answered, so it counts as contact with the hub.
  app.sync().set_online(true);
  app.sync().touch_contact(now);
  app.publish_branch();
  return true;
}

}  // namespace

// Reads the flag that terminal_hub_send and master_call set on a refusal.
bool removed_from_hub(PosApp& app) { return app.sync().refused_credentials().load(); }

void note_master(PosApp& app, const erp::ErpResult<json::Value>& outcome) {
  // Both values are taken before the updates below, as they are what the last line compares
  // against.
  const std::optional<bool> before = app.sync().online_known();
  const std::optional<types::HubTrouble> trouble = app.sync().trouble();
  const bool answered = outcome || !unreachable(outcome.error());
  if (!answered) app.sync().note_unreached(outcome.error());
  // A timeout is kept apart from a failed connection: it marks the hub silent, whereas the other
  // case sets it offline.
  if (!answered && outcome.error().kind == erp::ErpError::Timeout) app.sync().set_silent();
  else app.sync().set_online(answered);
  // Only a successful answer moves the time of last contact. A refusal sets the hub online but
  // leaves that time alone.
  if (outcome) app.sync().touch_contact(app.clock().now());
  // An unknown earlier state differs from both true and false, so the first outcome publishes.
  // After that, a second success in a row with the same trouble publishes nothing.
  if (before != answered || trouble != app.sync().trouble()) app.publish_branch();
}

// Every return above the transport call carries false, since nothing was sent. A caller can use
// that to tell whether repeating the request might apply a change twice.
HubSend terminal_hub_send(PosApp& app, std::string_view ext, std::string_view method, const json::Value& args) {
  const extension::HubExtension* found = nullptr;
  for (const auto& e : app.registry().hub_extensions)
    if (e->name() == ext) {
      found = e.get();
      break;
    }
  if (!found) return {error::fail(error::validation("Unknown hub extension \"" + std::string(ext) + "\"")), false};
  const std::string prefix(found->method_prefix());
  // Trimming comes before the check, so a name of blanks only ends up empty and is refused.
  const std::string name(white_space::trim(method));
  if (!valid_method(name)) return {error::fail(error::validation("Invalid command \"" + name + "\"")), false};
  auto role = app.with_db([](db::Connection& c) { return repo::device::role(c); });
  if (!role) return {std::unexpected(std::move(role).error()), false};
  auto transport = app.transport();
  if (*role != types::TillRole::Terminal || !transport)
    return {error::fail(error::not_configured(std::string(hub::terminal::kNotPaired))), false};
  auto answer = transport->call(prefix + name, args);
  note_master(app, answer);
  if (answer) return {std::move(*answer), true};
  const erp::ErpError& e = answer.error();
  // The flag follows never_sent: a connection that was never made gives false, while a timeout
  // after the request was written gives true.
  if (unreachable(e)) return {error::fail(error::offline(std::string(kHubNotReachable))), !e.never_sent};
  // note_master has counted a 403 as an answer and may have published nothing, so the changed flag
  // needs its own publish.
  if (e.http_status() == 403) {
    app.sync().refused_credentials().store(true);
    app.publish_branch();
  }
  return {error::fail(refusal_of(e)), true};
}

Result<json::Value> terminal_hub_call(PosApp& app, std::string_view ext, std::string_view method,
                                      const json::Value& args) {
  return terminal_hub_send(app, ext, method, args).answer;
}

// Sends first and stores second, so a failed call leaves no trace of the event on this till.
HubSend terminal_hub_send_event(PosApp& app, std::string_view ext, std::string_view method,
                                const repo::outbox::PreparedEvent& event) {
  // The handler is looked up before sending because set_state needs it afterwards, when the hub
  // has already applied the change.
  if (!app.registry().aggregate(event.aggregate_type))
    return {error::fail(error::validation("Unknown document type \"" + event.aggregate_type + "\"")), false};
  json::Value args = json::Value::object();
  args.push_member("event", event.envelope());
  HubSend sent = terminal_hub_send(app, ext, method, args);
  if (!sent.answer) return sent;
  const clock::Instant now = app.clock().now();
  auto stored = app.with_db([&](db::Connection& c) -> Result<void> {
    auto tx = TRY(db::Tx::begin(c));
    // A false result means the event was already here, and then the document's state is left as it
    // is.
    if (TRY(repo::outbox::insert_prepared(c, event, true, now)))
      TRY(app.registry().set_state(c, event.aggregate_type, event.aggregate_local_id, types::DocSyncState::AtHub,
                                   std::nullopt, now));
    return tx.commit();
  });
  // Only the answer is replaced. may_have_arrived stays true, because the hub did apply the change
  // even though storing it here failed.
  if (!stored) sent.answer = std::unexpected(std::move(stored).error());
  return sent;
}

Result<json::Value> terminal_hub_call_event(PosApp& app, std::string_view ext, std::string_view method,
                                            const repo::outbox::PreparedEvent& event) {
  return terminal_hub_send_event(app, ext, method, event).answer;
}

// The empty optional and the error say different things: empty means the hub could not be asked
// and the caller may go on without it, an error means the hub refused or failed.
Result<std::optional<json::Value>> master_call(PosApp& app, std::string_view method, const json::Value& params) {
  auto transport = app.transport();
  if (!transport) return std::optional<json::Value>{};
  // Only a known offline state stops the call. An unknown state doesn't compare equal to false, so
  // the first call of a session goes out.
  if (app.sync().online_known() == false) return std::optional<json::Value>{};
  auto answer = transport->call(method, params);
  // The transport is fetched again because relocate_hub has replaced it; the local variable still
  // leads to the old address. There is one repeat at most.
  if (!answer && unreachable(answer.error()) && relocate_hub(app))
    if (auto moved = app.transport()) answer = moved->call(method, params);
  if (answer) {
    app.sync().set_online(true);
    app.sync().touch_contact(app.clock().now());
    app.publish_branch();
    return std::optional<json::Value>(std::move(*answer));
  }
  // When the call was repeated, this is the error of the second attempt.
  const erp::ErpError& e = answer.error();
  if (unreachable(e)) {
    if (e.kind == erp::ErpError::Timeout) app.sync().set_silent();
    else app.sync().set_online(false);
    app.publish_branch();
    return std::optional<json::Value>{};
  }
  if (e.kind == erp::ErpError::NotFound) return error::fail(error::not_found(e.message));
  if (e.kind == erp::ErpError::RekeyRequired || e.http_status() == 403) {
    app.sync().refused_credentials().store(true);
    app.publish_branch();
  }
  return error::fail(refusal_of(e));
}

// Works in three steps: read the customer's keys, ask the hub, store the figure. The database is
// released during the request, so a slow hub doesn't block other work on it.
Result<void> refresh_branch_credit(PosApp& app, std::string_view customer_local_id) {
  struct Asking {
    repo::credit::CustomerKeys keys;
    std::optional<std::int64_t> age;
  };
  const clock::Instant now = app.clock().now();
  const auto asking = TRY(app.with_db([&](db::Connection& c) -> Result<std::optional<Asking>> {
    const auto device = TRY(repo::device::load(c));
    // A till that isn't a paired terminal has no hub to ask, and the refresh succeeds without
    // doing anything.
    if (!device || device->role != types::TillRole::Terminal) return std::optional<Asking>{};
    const auto row = TRY(repo::customer::get(c, white_space::trim(customer_local_id)));
    if (!row) return error::fail(error::not_found("Customer not found"));
    Asking a{repo::credit::CustomerKeys::of(*row), std::nullopt};
    // The age is in whole seconds: a figure fetched 90.7 seconds ago gives 90, and one with a time
    // ahead of the clock gives 0. It stays null when no figure is held or its time can't be read.
    if (const auto held = TRY(repo::credit::cached(c, a.keys)))
      if (const auto at = clock::parse_iso(held->local_fetched_at))
        a.age = std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(now - *at).count());
    return std::optional<Asking>(std::move(a));
  }));
  if (!asking) return {};
  json::Value params = json::Value::object();
  params.push_member("erp_name", asking->keys.erp_name ? json::Value(*asking->keys.erp_name) : json::Value());
  params.push_member("customer_local_id", asking->keys.local_id);
  params.push_member("since_secs_ago", asking->age ? json::Value(static_cast<long long>(*asking->age)) : json::Value());
  const auto answer = TRY(master_call(app, "hub.credit_unsynced", params));
  if (!answer) return {};  // the hub is away: the last figure stays
  // A reply without a text under "unsynced" is not refused here; it goes through the same amount
  // check as a malformed one.
  const json::Value* sent = answer->is_object() ? answer->find("unsynced") : nullptr;
  const std::string text = sent && sent->is_string() ? sent->as_string() : std::string();
  return app.with_db([&](db::Connection& c) -> Result<void> {
    const std::uint32_t precision = service::sales::precision_of(TRY(service::require_profile(c)));
    const auto amount = Decimal::from_plain_text(white_space::trim(text));
    if (!amount) return error::fail(error::server("unexpected master response"));
    // The hub sends a decimal text and the table holds whole minor units: at precision 2, 12.50 is
    // stored as 1250.
    const std::int64_t minor = TRY(money::to_minor(*amount, precision));
    const repo::credit::CustomerKeys& keys = asking->keys;
    // Each key has one row, which a newer figure overwrites. The key is the ERP name when there is
    // one and the local id otherwise, so a reader has to choose it the same way.
    TRY(c.execute(
        "INSERT INTO branch_credit (customer_key, unsynced_minor, fetched_at) VALUES (?1, ?2, ?3) "
        "ON CONFLICT(customer_key) DO UPDATE SET unsynced_minor = excluded.unsynced_minor, "
        "fetched_at = excluded.fetched_at",
        keys.erp_name ? *keys.erp_name : keys.local_id, minor, clock::iso(now)));
    return {};
  });
}

Result<QueuedFirst> terminal_send_queued(PosApp& app, std::string_view aggregate_type, std::string_view local_id) {
  using Kind = QueuedFirst::Kind;
  const auto role = TRY(app.with_db([](db::Connection& c) { return repo::device::role(c); }));
  if (role != types::TillRole::Terminal)
    return error::fail(error::not_configured(std::string(hub::terminal::kNotPaired)));
  bool known = aggregate_type == "Customer" || aggregate_type == "Tavelo POS Shift" || aggregate_type == "Sales Invoice";
  for (const auto& a : app.registry().aggregates) known = known || a->aggregate_type() == aggregate_type;
  if (!known) return error::fail(error::validation("Unknown document type \"" + std::string(aggregate_type) + "\""));
  // Gives the final result when the queue alone decides it, and none while unblocked events are
  // still waiting. It serves both before and after the push.
  auto left = [](const repo::outbox::DocumentQueue& q) -> std::optional<QueuedFirst> {
    if (q.first_blocked) return QueuedFirst{Kind::Refused, q.first_blocked->event_id, q.first_blocked->error_text, 0};
    if (q.queued == 0) return QueuedFirst{};
    return std::nullopt;
  };
  const clock::Instant now = app.clock().now();
  const auto before = TRY(app.with_db([&](db::Connection& c) -> Result<repo::outbox::DocumentQueue> {
    auto q = TRY(repo::outbox::document_queue(c, aggregate_type, local_id));
    // Events that wait for a later retry would be passed over by the push, so they are made due
    // first. A blocked document is left untouched.
    if (!q.first_blocked && q.queued > 0) TRY(repo::outbox::make_document_due(c, aggregate_type, local_id, now));
    return q;
  }));
  if (auto done = left(before)) return *done;
  // shared_from_this needs an application owned by a shared_ptr, and throws otherwise.
  const sync::SyncHooks hooks = sync_hooks_for(app.shared_from_this());
  const sync::SyncCtx ctx{app, hooks};
  sync::PushOutcome pushed = sync::push_now(ctx);
  if (pushed == sync::PushOutcome::Offline && relocate_hub(app)) pushed = sync::push_now(ctx);
  // The push covers everything that is due, so its outcome says nothing certain about this
  // document. The queue is read again, and a document that got through counts as Clear even if the
  // push then went offline.
  const auto after = TRY(app.with_db([&](db::Connection& c) { return repo::outbox::document_queue(c, aggregate_type, local_id); }));
  if (auto done = left(after)) return *done;
  if (pushed == sync::PushOutcome::Offline) return QueuedFirst{Kind::Unreachable, "", "", 0};
  return QueuedFirst{Kind::Waiting, "", "", after.queued};
}

Result<DocOwner> document_owner(PosApp& app, std::optional<std::string_view> device_id) {
  using Kind = DocOwner::Kind;
  // An absent id and a blank one become the same empty text, so both give NoDevice.
  const std::string id(device_id ? white_space::trim(*device_id) : std::string_view());
  if (id.empty()) return DocOwner{};
  const bool directory = app.registry().branch_enabled;
  return app.with_db([&](db::Connection& c) -> Result<DocOwner> {
    const auto row = TRY(repo::device::load(c));
    // Without a device row there is nothing to compare the id with, so it is returned as given,
    // without a name.
    if (!row) return DocOwner{Kind::Device, id, std::nullopt};
    if (hub::same_device(id, row->device_id)) return DocOwner{Kind::ThisTill, "", std::nullopt};
    std::optional<std::string> name;
    // The directory table is looked for first, since a query on a missing table is an error in
    // SQLite and would fail the whole lookup for want of a name.
    if (row->role == types::TillRole::Terminal && directory &&
        TRY(c.query_int64("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'branch_device'"))
                .value_or(0) > 0)
      name = TRY(c.query_text("SELECT name FROM branch_device WHERE device_id = ?1 COLLATE NOCASE", id));
    else if (row->role == types::TillRole::Hub)
      name = TRY(repo::branch::terminal_name_of(c, id));
    return DocOwner{Kind::Device, id, std::move(name)};
  });
}

bool relocate_hub(PosApp& app) {
  // The try is recorded on entry, so a second thread that fails at the same moment returns false
  // at once and doesn't start its own search.
  if (!throttle().take(app, app.clock().now())) return false;
  auto moved = try_relocate_hub(app);
  if (!moved) {
    kLog.info("branch master not found at another address: " + moved.error().message);
    return false;
  }
  return *moved;
}

}  // namespace pos_core::app
