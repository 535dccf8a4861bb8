// The interfaces through which an application plugs its own synced document
// types, pulled master data, invoice data and refusal rules into the core,
// and the records they exchange with the sync engine and the outlet hub.
//
//   AggregateHandler  one synced document type (the outbox events of one
//                     aggregate type): marks documents synced, records sync
//                     states, accepts and stores events paired tills push to
//                     the hub, decides what a dismissal releases.
//   PullEntity        one kind of master record pulled from the server: writes
//                     one pulled page inside the pull phase's transaction.
//   InvoiceExtender   adds the application's data to a sale being stored,
//                     and sees each return stored (after its rows).
//   InvoiceRelay      the hub's side of that data for a relayed invoice, and
//                     of each relayed return.
//   RefusalPolicy     whether a server refusal counts as a void of the document.
//   PulledRecordHold  keeps a pulled catalogue item or price away from a
//                     record the application changed here and has not sent.
//
// Every method gets the caller's connection (inside the caller's transaction
// where one is open) and never begins or ends a transaction itself.
//
// Thread safety: extension objects are shared and called from any thread at
// once; implementations keep no state of their own (what they guard is their
// own business). The records are plain values.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "pos_core/base/clock.hpp"
#include "pos_core/base/decimal.hpp"
#include "pos_core/base/error.hpp"
#include "pos_core/base/pin.hpp"
#include "pos_core/db/connection.hpp"
#include "pos_core/erp/wire/pull.hpp"
#include "pos_core/json/value.hpp"
#include "pos_core/repo/outbox.hpp"
#include "pos_core/repo/profile.hpp"
#include "pos_core/types/states.hpp"

namespace pos_core::repo::invoice {
struct NewInvoice;
}

namespace pos_core::extension {

struct Registry;

// The server's grand total and rounded total of an accepted sale.
struct ServerTotals {
  Decimal grand_total;
  std::optional<Decimal> rounded_total;
  bool operator==(const ServerTotals&) const = default;
};

// What the server said when it accepted a document.
struct SyncedDoc {
  std::string erp_name;
  std::string modified;
  std::optional<ServerTotals> totals;
  std::optional<std::string> fawtara_status;
  // The server's per-document result body.
  std::optional<json::Value> result;
  // Learned from the outlet hub's later report, not from this till's push.
  bool followup = false;
};

// An event a paired till pushed, as the hub received it.
struct PushedEvent {
  std::string event_id;
  std::string operation;
  std::string local_id;
  json::Value payload;
  std::string device_id;
  std::optional<std::string> device_short;
  // The pushing device's confirmed type, when the hub knows one.
  std::optional<std::string> device_type;
};

// How the hub names and orders an accepted event; a `kept` event is one the
// outlet keeps to itself: stored done at once, never sent to the server.
// `refused` is a refusal of a kind the core's errors do not name: the hub
// answers the event with its code and message, final, and stores nothing
// of it ("conflict": the document's state on the hub refuses the change for
// good, which the pushing till keeps as the row's error code).
struct HubRefusal {
  std::string code;
  std::string message;
  bool operator==(const HubRefusal&) const = default;
};

struct HubAcceptance {
  std::string label;
  std::optional<std::string> depends_on;
  bool kept = false;
  std::optional<HubRefusal> refused = std::nullopt;
  bool operator==(const HubAcceptance&) const = default;
};

// A blocked event of the same chain behind a dismissed one.
struct LaterEvent {
  std::string event_id;
};

// The later events to release instead of dismissing them with the first.
struct DismissPlan {
  std::set<std::string> release;
  static DismissPlan dismiss_all() { return {}; }
};

// A manager's dismissal of a refused event: the open transaction, the
// events waiting behind it, the reason given and who approved it.
struct Dismissal {
  db::Connection& conn;
  std::vector<LaterEvent> later;
  std::string reason{};
  std::string approved_by{};
};

// Validation "A refused <type> cannot be dismissed; fix it in tavelo erp and
// retry it": the answer of every built-in aggregate to a dismissal.
CoreError dismissal_refused(std::string_view aggregate_type);

class AggregateHandler {
 public:
  virtual ~AggregateHandler() = default;
  // The document type its outbox events carry ("Customer").
  virtual std::string_view aggregate_type() const = 0;
  virtual std::vector<std::string> operations() const = 0;
  // The local table of its documents, when it has one.
  virtual std::optional<std::string> doc_table() const { return std::nullopt; }
  virtual Result<void> on_synced(db::Connection& conn, std::string_view local_id, const SyncedDoc& doc,
                                 clock::Instant at) const = 0;
  virtual Result<void> set_state(db::Connection& conn, std::string_view local_id, types::DocSyncState state,
                                 std::optional<std::string_view> error, clock::Instant at) const = 0;
  // On the hub, before a pushed event is stored; Validation refuses it (code
  // "validation"), as does an acceptance that names a refusal.
  virtual Result<HubAcceptance> hub_accept(db::Connection& conn, const PushedEvent& event) const = 0;
  // On the hub, after the event was stored; may append item codes to `touched`.
  virtual Result<void> hub_stored(db::Connection& conn, const PushedEvent& event, std::string_view payload,
                                  std::vector<std::string>& touched, clock::Instant at) const;
  virtual Result<DismissPlan> on_dismissed(Dismissal& dismissal,
                                           const repo::outbox::BlockedEvent& dismissed) const = 0;
};

// The context of one pulled page.
struct PullCtx {
  std::string entity;
  const Registry* registry = nullptr;
  std::optional<repo::profile::Profile> profile;
  // The PIN key in force, which pulled cashier hashes are sealed under.
  std::optional<staff::pin::PinKey> pin_key;
  clock::Instant now{};

  // The cached profile, or Internal "<entity> needs the POS Profile, which is
  // not cached".
  Result<const repo::profile::Profile*> require_profile() const;
};

class PullEntity {
 public:
  virtual ~PullEntity() = default;
  // As the server's pull method and the local pull cursor know it.
  virtual std::string_view name() const = 0;
  // Whether the server may lack this entity.
  virtual bool optional() const = 0;
  virtual Result<void> apply(db::Connection& conn, const erp::wire::PullPage& page, const PullCtx& ctx) const = 0;
  // On the hub, applied pages are kept for the paired tills.
  virtual bool relayed() const = 0;
  // The server does not offer the entity.
  virtual Result<void> on_unsupported(db::Connection& conn, clock::Instant now) const = 0;
};

class InvoiceExtender {
 public:
  virtual ~InvoiceExtender() = default;
  // A valid app name; the key of its data in the sale's "extensions".
  virtual std::string_view name() const = 0;
  // Called in the sale's transaction before its rows are written; for a
  // return (`sale.is_return`), once its rows are written.
  virtual Result<std::optional<json::Value>> extend(db::Connection& conn,
                                                    const repo::invoice::NewInvoice& sale) const = 0;
};

class InvoiceRelay {
 public:
  virtual ~InvoiceRelay() = default;
  virtual std::string_view name() const = 0;
  // `entry` is this relay's member of the invoice payload's "extensions";
  // a return is handed to every relay, with a null entry when it carries
  // none.
  virtual Result<void> relayed(db::Connection& conn, const json::Value& invoice, const json::Value& entry) const = 0;
};

// A refused event, as the sync engine hands it to the refusal policy.
struct RefusedEvent {
  std::string aggregate_type;
  std::string local_id;
  json::Value payload;
  std::string code;
  std::string message;
  // The paired till the event came from (on the outlet hub); none for own events.
  std::optional<std::string> origin_device_id;
};

class RefusalPolicy {
 public:
  virtual ~RefusalPolicy() = default;
  // True: the refusal is taken as a void of the document.
  virtual Result<bool> takes_as_void(db::Connection& conn, const RefusedEvent& event) const = 0;
};

class PulledRecordHold {
 public:
  virtual ~PulledRecordHold() = default;
  // Asked for each record of an "item" or "item_price" page before the core
  // writes it (inside the page's transaction); true: the application kept
  // the record aside and the core leaves the stored one as it is.
  // Tombstones are applied as they come.
  virtual Result<bool> set_aside(db::Connection& conn, std::string_view entity, const json::Value& record,
                                 const PullCtx& ctx) const = 0;
};

}  // namespace pos_core::extension
