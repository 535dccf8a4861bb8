/*
 * Takes a till's batch of documents into the hub one event at a time, each in its own transaction,
 * so what is committed stays when a later event fails. hub_push_batch checks the call as a whole
 * and passes each event to accept_event, which gives back either one answer for the list or an
 * error that ends the batch. Item codes whose stock changed gather in one vector shared by the
 * whole batch. reemit_touched reads that vector, so it runs after the last event but inside the
 * same database step; after_push follows once that step has succeeded.
 */
#include "pos_core/app/hub_push.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "pos_core/base/text.hpp"
#include "pos_core/base/utf8.hpp"
#include "pos_core/hub/branch_returns.hpp"
#include "pos_core/hub/secrets.hpp"
#include "pos_core/json/canonical.hpp"
#include "pos_core/logging/log.hpp"
#include "pos_core/repo/audit.hpp"
#include "pos_core/repo/branch.hpp"
#include "pos_core/repo/outbox.hpp"
#include "pos_core/repo/relay_log.hpp"

namespace pos_core::app {

namespace {

using hub::service::HubError;
using hub::service::HubReply;
using hub::service::TerminalCtx;

constexpr logging::Target kLog{"pos_core::hub::push"};
constexpr std::string_view kFacility = "Customer Credit Facility";
constexpr std::string_view kFacilityPrefix = "credit-facility:";

json::Value opt(const std::optional<std::string>& t) { return t ? json::Value(*t) : json::Value(); }

// Accepted and refused events share this one shape, with nulls where the hub has nothing to tell,
// so a reader can look up any member without first asking how the event went.
json::Value result(std::string event_id, std::string_view status, json::Value doctype, json::Value name, bool at_hub,
                   json::Value error) {
  json::Value r = json::Value::object();
  r.push_member("event_id", std::move(event_id));
  r.push_member("status", status);
  r.push_member("doctype", std::move(doctype));
  r.push_member("name", std::move(name));
  r.push_member("docstatus", static_cast<std::uint64_t>(0));
  r.push_member("modified", json::Value());
  r.push_member("totals", json::Value());
  r.push_member("fawtara_status", json::Value());
  r.push_member("error", std::move(error));
  r.push_member("at_hub", at_hub);
  return r;
}

// Only builds the answer and undoes nothing. A caller holding an open transaction must leave
// without committing, or roll back itself if it has already written rows.
AcceptedEvent refused(std::string event_id, std::string_view code, std::string sentence, bool retryable = false) {
  json::Value e = json::Value::object();
  e.push_member("code", code);
  e.push_member("message", std::move(sentence));
  e.push_member("retryable", retryable);
  return {result(std::move(event_id), "error", json::Value(), json::Value(), false, std::move(e)), false};
}

// Null stands for a non-object, a missing key and a value that is not text alike. The pointer
// leads into `v`, so it is good only while that value lives unchanged.
const std::string* text_member(const json::Value& v, std::string_view key) {
  const json::Value* m = v.is_object() ? v.find(key) : nullptr;
  return m ? m->if_string() : nullptr;
}

bool control(char32_t c) { return c < 32 || (c >= 127 && c <= 159); }

// The limit covers the whole id, counted in characters and not bytes: the prefix takes 16 of the
// 140, leaving 124 for the rest. Counting up to one past the limit is enough to tell 140 from 141.
bool facility_id_ok(std::string_view id) {
  if (!id.starts_with(kFacilityPrefix)) return false;
  const std::string_view rest = id.substr(kFacilityPrefix.size());
  if (text::is_blank(rest) || utf8::count(id, kMaxFacilityIdChars + 1) > kMaxFacilityIdChars) return false;
  for (std::size_t at = 0; at < rest.size();) {
    const utf8::Decoded d = utf8::next(rest, at);
    if (control(d.cp)) return false;
    at += d.len;
  }
  return true;
}

bool id_ok(const std::string* id) {
  return id && !id->empty() && hub::service::check_id(*id, "id").has_value();
}

// A missing, non-integer or too large number becomes 0 and does not refuse the event; the text "7"
// gives 0 too.
std::int64_t sequence_of(const json::Value& event) {
  const json::Value* v = event.find("sequence_no");
  if (!v) return 0;
  if (v->kind() == json::Kind::I64) return v->as_i64();
  // The bound is tested before the cast, as a value above the signed maximum, such as
  // 9223372036854775808, would otherwise turn negative.
  if (v->kind() == json::Kind::U64 && v->as_u64() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    return static_cast<std::int64_t>(v->as_u64());
  return 0;
}

// A document type's own failure over the event's payload refuses that event;
// a database failure ends the batch.
bool ends_the_batch(const CoreError& e) {
  // The kind alone does not tell a database failure from other internal ones, so the start of the
  // message decides. Changing that wording where the error is made would turn batch-ending
  // failures into refusals of single events.
  return e.kind == ErrorKind::Internal && std::string_view(e.message).starts_with("database error");
}

// The sale's invoice relays, each in a savepoint: a failing one is undone,
// logged and audited; the sale is still taken. A sale goes to the relays
// whose data it carries; a return to every relay (with a null entry when it
// carries none of its data), as it changes what stands of the sale it
// gives back.
Result<void> relay_invoice(const PosApp& app, db::Connection& conn, const extension::PushedEvent& event,
                           clock::Instant now) {
  // Static because `entry` points at it while a relay runs.
  static const json::Value kNoEntry;
  const json::Value* extensions = event.payload.find("extensions");
  if (extensions && !extensions->is_object()) extensions = nullptr;
  const bool is_return = hub::service::pv_flag(event.payload, "is_return");
  if (!extensions && !is_return) return {};
  for (const auto& relay : app.registry().invoice_relays) {
    const json::Value* entry = extensions ? extensions->find(relay->name()) : nullptr;
    if (!entry || entry->is_null()) {
      if (!is_return) continue;
      entry = &kNoEntry;
    }
    // One savepoint name serves every relay, since each pass releases it before the next begins.
    TRY(conn.exec("SAVEPOINT invoice_relay"));
    auto done = relay->relayed(conn, event.payload, *entry);
    if (done) {
      TRY(conn.exec("RELEASE invoice_relay"));
      continue;
    }
    // Rolling back to a savepoint undoes its work but leaves it open, so the release must follow.
    TRY(conn.exec("ROLLBACK TO invoice_relay"));
    TRY(conn.exec("RELEASE invoice_relay"));
    kLog.warn("invoice relay hook failed: " + done.error().message);
    json::Value detail = json::Value::object();
    detail.push_member("app", std::string(relay->name()));
    detail.push_member("device_id", event.device_id);
    detail.push_member("error", done.error().message);
    // Written after the release, so the audit row is not undone with the relay's work and commits
    // together with the sale.
    TRY(repo::audit::record(conn, "invoice_relay_failed", "Sales Invoice", event.local_id, detail, std::nullopt, now));
  }
  return {};
}

}  // namespace

// Checks that need no database come first, so a malformed event costs no transaction. An error is
// returned only for what must end the batch; every refusal is an ordinary value.
Result<AcceptedEvent> accept_event(PosApp& app, db::Connection& conn, const TerminalCtx& till,
                                   const json::Value& event, std::vector<std::string>& touched, clock::Instant now) {
  const std::string* event_id = text_member(event, "event_id");
  // The id is echoed even when it is invalid, and left empty when absent or not text; the answer's
  // place in the list still tells which event it belongs to.
  if (!event.is_object() || !id_ok(event_id)) return refused(event_id ? *event_id : "", "validation", "Invalid event id");
  const std::string id = *event_id;
  const std::string* type_text = text_member(event, "aggregate_type");
  const std::string type = type_text ? *type_text : "";
  const auto handler = app.registry().aggregate(type);
  if (!handler) return refused(id, "validation", "Unsupported document type");
  const std::string* op_text = text_member(event, "operation");
  const auto ops = handler->operations();
  if (!op_text || std::find(ops.begin(), ops.end(), *op_text) == ops.end())
    return refused(id, "validation", "Unsupported operation");
  const json::Value* payload = event.find("payload");
  if (!payload || !payload->is_object()) return refused(id, "validation", "Event has no payload");
  const std::string* local_id = text_member(event, "local_id");
  // Credit facility ids have their own rule because they are built from a prefix and may be longer
  // than check_id is asked to judge here.
  const bool local_ok = local_id && (type == kFacility ? facility_id_ok(*local_id) : id_ok(local_id));
  const std::string* own = text_member(*payload, "local_id");
  if (!local_ok || !own || *own != *local_id)
    return refused(id, "validation", "Event local id does not match its payload");
  std::string canonical;
  json::canonical::write_value(*payload, canonical);
  const std::string* hash = text_member(event, "payload_hash");
  // The hub hashes its own canonical text, the same text it later queues. The comparison is exact,
  // so an upper-case digest is refused. A missing hash cannot match either, which is why `hash`
  // may be dereferenced from here on.
  if (json::canonical::sha256_hex(canonical) != (hash ? *hash : ""))
    return refused(id, "validation", "Payload hash does not match the payload");
  const std::int64_t sequence = sequence_of(event);

  auto tx = TRY(db::Tx::begin(conn));
  if (auto known = TRY(repo::branch::get_event(conn, id))) {
    // The payload is compared before the device, so another till reusing a known id with changed
    // content hears of the conflict and not of the permission.
    if (known->payload_hash != *hash) return refused(id, "payload_conflict", "event reused with a different payload");
    if (!hub::same_device(known->device_id, till.device_id))
      return refused(id, "permission", "event belongs to another till");
    // "duplicate" means the event is already synced, "ok" that the hub still holds it. The at_hub
    // mark follows the server name instead, so an event synced without a name is a duplicate still
    // marked at_hub.
    const bool synced = known->status == "synced";
    // A sale sent again has its items' stock sent again too: the first push
    // may have stopped after its event's commit and before the stock's.
    if (type == "Sales Invoice" && !synced) {
      const std::vector<std::string> codes = hub::service::stock_item_codes(*payload);
      touched.insert(touched.end(), codes.begin(), codes.end());
    }
    return AcceptedEvent{result(id, synced ? "duplicate" : "ok", json::Value(type), opt(known->erp_name),
                                !known->erp_name, json::Value()),
                         true};
  }
  // An id found in the outbox but not among the branch events did not come from a till's push;
  // queuing under it would mix two documents.
  if (TRY(repo::outbox::get(conn, id)))
    return refused(id, "payload_conflict", "event id already used by another document");
  const std::string device_type = till.confirmed_type.value_or("");
  // With no access rules registered every device type may push; an unconfirmed type is judged as
  // empty text.
  if (const auto* rules = app.deps().extensions.terminal_access.get(); rules && !rules->may_push(device_type, type, *op_text))
    return refused(id, "permission",
                   fmt::format("A {} device may not send {} {} to the branch master", device_type, type, *op_text));

  // A return of what the outlet already took back is refused as the server
  // refuses it, so that the till closes a House Account cancel made twice.
  if (type == "Sales Invoice" && hub::service::pv_flag(*payload, "is_return"))
    if (auto over = TRY(hub::service::return_overrun(conn, *payload)))
      return refused(id, over->nothing_left ? "return_already_cancelled" : "return_not_allowed", over->message);

  extension::PushedEvent pushed{id, *op_text, *local_id, *payload, till.device_id, till.device_short,
                                till.confirmed_type};
  // Runs before this function writes anything, so the refusals that follow have no rows to undo.
  auto accepted = handler->hub_accept(conn, pushed);
  if (!accepted) {
    if (ends_the_batch(accepted.error())) return std::unexpected(std::move(accepted).error());
    // Not now (another till's order while that till is away, the service
    // still starting): this event alone is answered retryable, so it stays
    // queued on the till, and the batch goes on.
    if (accepted.error().kind == ErrorKind::Server)
      return refused(id, "server", accepted.error().message, true);
    return refused(id, "validation", accepted.error().message);
  }
  // A refusal of the handler's own kind: its code, so that the till keeps
  // the kind rather than reading it from the words.
  if (accepted->refused) return refused(id, accepted->refused->code, std::move(accepted->refused->message));
  // The branch event and its outbox row share the transaction, so neither is ever committed
  // without the other.
  TRY(repo::branch::insert_event(conn, {id, till.device_id, till.terminal_id, type, *local_id, sequence, *hash}, now));
  TRY(repo::outbox::insert_foreign(conn,
                                   {accepted->label, accepted->depends_on, id, type, *op_text, *local_id, canonical,
                                    *hash, till.device_id, sequence},
                                   now));
  std::vector<std::string> codes;
  if (auto stored = handler->hub_stored(conn, pushed, canonical, codes, now); !stored) {
    if (ends_the_batch(stored.error())) return std::unexpected(std::move(stored).error());
    // Both rows are already written here. Left in place, they would make the till's resend look
    // like a repeat of an accepted document.
    tx.rollback();
    kLog.warn("pushed document refused: " + stored.error().message,
              {logging::text("event", id), logging::text("device", till.device_id)});
    return refused(id, "validation", stored.error().message);
  }
  if (type == "Sales Invoice") TRY(relay_invoice(app, conn, pushed, now));
  // The row just queued is closed before the commit, so the sync worker has no moment in which to
  // see it pending.
  if (accepted->kept) {
    TRY(repo::outbox::mark_done(conn, id, std::nullopt, now));
    TRY(repo::branch::set_relayed_state(conn, id, *local_id, types::DocSyncState::Synced, std::nullopt, now));
  }
  TRY(tx.commit());
  // Codes join the batch's list only after the commit, so a refused or failed document causes no
  // stock to be sent.
  touched.insert(touched.end(), codes.begin(), codes.end());
  return AcceptedEvent{result(id, "ok", json::Value(type), json::Value(), true, json::Value()), false};
}

HubReply hub_push_batch(PosApp& app, const TerminalCtx& till, const json::Value& params) {
  if (hub::service::own_device_arg(params, till.device_id) != hub::service::OwnDevice::Yes)
    return HubError::permission("A till can only push its own documents");
  const json::Value* events = params.is_object() ? params.find("events") : nullptr;
  if (!events || !events->is_array()) return HubError::validation("events are required");
  if (events->as_array().size() > kMaxPushEvents)
    return HubError::validation(fmt::format("At most {} events per batch", kMaxPushEvents));
  // An empty batch is answered without a database step and without waking anything.
  if (events->as_array().empty()) return json::Value::array();

  const auto now = app.clock().now();
  std::vector<std::string> touched;
  auto results = app.with_db([&](db::Connection& conn) -> Result<json::Value> {
    json::Value out = json::Value::array();
    for (const auto& e : events->as_array()) {
      auto one = TRY(accept_event(app, conn, till, e, touched, now));
      out.as_array().push_back(std::move(one.result));
    }
    // A failure here fails the call although the events are committed. The resend finds them as
    // repeats, and unsynced sales among them gather their item codes again.
    TRY(reemit_touched(conn, touched, now));
    return out;
  });
  if (!results) return HubError::from(results.error());
  kLog.debug("branch push", {logging::text("terminal", till.terminal_id),
                             logging::num("events", static_cast<std::int64_t>(results->as_array().size())),
                             logging::num("items", static_cast<std::int64_t>(touched.size()))});
  after_push(app);
  return std::move(*results);
}

Result<void> reemit_touched(db::Connection& conn, std::vector<std::string>& touched, clock::Instant now) {
  std::sort(touched.begin(), touched.end());
  // unique drops only neighbouring equals, hence the sort before it: B, A, B becomes A, B.
  touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
  if (touched.empty()) return {};
  auto tx = TRY(db::Tx::begin(conn));
  TRY(repo::branch::reemit_stock(conn, touched, now));
  return tx.commit();
}

void after_push(PosApp& app) {
  app.refresh_counts();
  app.sync().wake().notify();
  // The push log is woken only when both relays and hub extensions are registered. A failed wake
  // is merely logged, as the documents are already stored.
  if (!app.registry().invoice_relays.empty() && !app.registry().hub_extensions.empty())
    if (auto woke = app.hub_push_wake(); !woke) kLog.debug("push log not woken: " + woke.error().message);
}

}  // namespace pos_core::app
