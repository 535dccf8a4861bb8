// A paired till's calls to its outlet hub beyond pairing: an extension's
// method, a guarded call that can do without an answer, the bookkeeping of
// whether the hub answered, and finding the hub again when it moved.
//
// `note_master(app, outcome)`: the hub answered unless the outcome is
// Unreachable or Timeout; the online state follows, a Timeout marking the
// hub silent (sync::SyncShared::set_silent) until it answers again; a call
// that found it out of reach records what it saw (SyncShared::note_unreached);
// an answer records the contact (and clears the refused-credentials flag); a
// change of the state (also from none yet) or of what was seen publishes
// the branch status.
//
// `terminal_hub_call(app, ext, method, args)`: the extension found by its
// exact name (Validation "Unknown hub extension \"X\""), the method trimmed
// and 1 to 140 bytes of ASCII letters, digits, "." and "_" (Validation
// "Invalid command \"X\""), both before anything else; then a paired till
// holding a transport (NotConfigured "This till is not paired with a branch
// master", nothing sent); the call to prefix + method with the arguments
// unchanged; `note_master`; Unreachable or Timeout is Offline "The branch
// master is not reachable", a 403 sets the refused-credentials flag, the
// hub's refusal of a removed till is Auth `kRemovedRoad` (what this till
// does next), any other failure erp::to_core.
//
// `terminal_hub_call_event(app, ext, method, event)`: a change carrying a
// prepared outbox event: its type must have an aggregate handler
// (Validation "Unknown document type \"X\""); the hub gets {"event": the
// envelope} through `terminal_hub_call`; only on its answer the event is
// stored on this till already done (the same id and digest adds nothing)
// and, when newly stored, the document marked at the hub, in one
// transaction. A failure of that step is answered, though the hub applied
// the change.
//
// `terminal_hub_send` and `terminal_hub_send_event` are those two calls
// with `may_have_arrived` beside the outcome: a request the core refused
// before its transport, or one whose connection was never made, did not
// reach the hub; every other failure (a time-out, a reset after the
// request was written) may have.
//
// `master_call(app, method, params)`: none without a transport or while the
// hub is known offline (no request); a failed reach makes `relocate_hub`
// look for it and, when it moved, the call is made once more. An answer
// records online and the contact; unreachable records offline (none is
// answered); NotFound is NotFound; a 403 (or a re-key demand) sets the
// refused-credentials flag; the refusal of a removed till is Auth
// `kRemovedRoad`; other failures erp::to_core. The branch status is
// published on each change.
//
// `relocate_hub(app)`: at most one try in 120 s per application (the clock
// going back counts as too soon), recorded before it starts; a registered
// paired till with its link browses 2 s for a hub of the same fingerprint
// at another address, tests the link there with its credentials, moves the
// keychain entry and, in one transaction, the stored address and base URL,
// makes waiting retries due and records "hub_address_changed"; then the new
// link is the transport and the hub online. Failures are logged ("branch
// master not found at another address: ...") and give false.
//
// `terminal_send_queued(app, aggregate_type, local_id)`: the immediate push
// of one document of a paired till (NotConfigured otherwise) of a type the
// registry syncs or "Customer", "Tavelo POS Shift", "Sales Invoice"
// (Validation "Unknown document type \"X\""): its queued events made due
// (a blocked one: Refused, nothing pushed; none: Clear), the due outbox
// pushed at once (sync::push_now; a push that failed offline is tried once
// more after the hub was found at another address), and what is left:
// Clear, Refused (the first blocked event), Unreachable (failed offline) or
// Waiting with the count.
//
// `document_owner(app, device_id)`: who recorded a document: NoDevice for
// no id or a blank one; ThisTill when the trimmed id names this till
// (hub::same_device); else Device with the id and, on a paired till with
// the branch device directory installed, the name it lists, on the hub the
// name of the paired till of that device (repo::branch::terminal_name_of),
// on a till on its own no name.
//
// Thread safety: any thread; no lock is held across a call to the hub.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <optional>
#include <string_view>

#include "pos_core/app/pos_app.hpp"
#include "pos_core/erp/error.hpp"
#include "pos_core/json/value.hpp"
#include "pos_core/repo/outbox.hpp"

namespace pos_core::app {

inline constexpr std::string_view kHubNotReachable = "The branch master is not reachable";
// The one road of a till the hub removed, named by each of its refusals:
// the money it holds given back (the void of its orders), its shift and day
// closed, then unpaired (the reset of a paired till) and paired again.
inline constexpr std::string_view kRemovedRoad =
    "This till was removed from the outlet hub: give back what it holds, close its day, then unpair it and pair it "
    "again";
// Whether this paired till's hub refused its credentials since their last
// answer (it was removed, or let back in with new ones elsewhere).
bool removed_from_hub(PosApp& app);
inline constexpr std::chrono::seconds kRelocateEvery{120};
inline constexpr std::size_t kMaxHubMethodBytes = 140;

struct QueuedFirst {
  enum class Kind { Clear, Unreachable, Refused, Waiting };
  Kind kind = Kind::Clear;
  std::string event_id;  // Refused
  std::string message;   // Refused
  std::int64_t waiting = 0;
  bool operator==(const QueuedFirst&) const = default;
};

struct DocOwner {
  enum class Kind { ThisTill, Device, NoDevice };
  Kind kind = Kind::NoDevice;
  std::string device_id;
  std::optional<std::string> name;
  bool operator==(const DocOwner&) const = default;
};

// What one call to the hub gave, and whether the request may have reached
// it: false when it never left (refused before the transport, or no
// connection was made), true otherwise.
struct HubSend {
  Result<json::Value> answer;
  bool may_have_arrived = true;
};

void note_master(PosApp& app, const erp::ErpResult<json::Value>& outcome);
HubSend terminal_hub_send(PosApp& app, std::string_view ext, std::string_view method, const json::Value& args);
HubSend terminal_hub_send_event(PosApp& app, std::string_view ext, std::string_view method,
                                const repo::outbox::PreparedEvent& event);
Result<json::Value> terminal_hub_call(PosApp& app, std::string_view ext, std::string_view method,
                                      const json::Value& args);
Result<json::Value> terminal_hub_call_event(PosApp& app, std::string_view ext, std::string_view method,
                                            const repo::outbox::PreparedEvent& event);
Result<std::optional<json::Value>> master_call(PosApp& app, std::string_view method, const json::Value& params);
bool relocate_hub(PosApp& app);
Result<DocOwner> document_owner(PosApp& app, std::optional<std::string_view> device_id);
Result<QueuedFirst> terminal_send_queued(PosApp& app, std::string_view aggregate_type, std::string_view local_id);

}  // namespace pos_core::app
