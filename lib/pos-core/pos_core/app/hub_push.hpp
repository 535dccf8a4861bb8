// "sync.push_batch" on the outlet hub: a paired till's queued documents,
// held at the hub and queued in the hub's own outbox for the server.
//
// `hub_push_batch(app, till, params)`: "device_id" must be the caller's own
// (permission "A till can only push its own documents"), "events" an array
// ("events are required") of at most 50 ("At most 50 events per batch").
// Each event, in order, is checked (its id, document type and operation,
// payload, local id and payload hash), then in its own immediate
// transaction recognised as a repeat (answered with the stored state,
// nothing written), or refused, or recorded: the branch event "at_hub", the
// foreign outbox event keeping the till as its origin, the document type's
// branch copy, and for a sale its invoice relays (each in a savepoint; a
// failing relay is audited "invoice_relay_failed" and the sale still
// taken); an event its document type keeps on the outlet
// (`HubAcceptance::kept`) is then done in the hub's outbox and synced in
// the branch events, never sent to the server. The answer is one result
// per event, in the server's result form, marked as held at the hub. A refused event is answered in the list: a
// document type's own failure over its payload refuses that event
// ("validation", its text) so one malformed document never holds back the
// till's later ones, and an acceptance that names a refusal
// (`HubAcceptance::refused`) refuses it with that code and text, final
// (nothing of it stored); a document type's Server failure ("not now") is
// answered with the code "server" and retryable true, so that event stays
// queued on the till while the batch goes on; only a database failure ends
// the call (the events
// committed before it stay, and come back as repeats when the till sends
// the batch again). Afterwards the stock of the items the batch touched is
// re-emitted for the tills' pulls, the hub's counts refreshed and its sync
// worker woken.
//
// `accept_event` is the work on one event; `reemit_touched` (inside the
// same database step) and `after_push` (outside it) are the steps that end
// every push, a batch's or one change's recorded on its own.
//
// Thread safety: any thread; the database work is one step.
#pragma once

#include <string>
#include <vector>

#include "pos_core/app/pos_app.hpp"
#include "pos_core/hub/dispatch.hpp"

namespace pos_core::app {

inline constexpr std::size_t kMaxPushEvents = 50;
inline constexpr std::size_t kMaxFacilityIdChars = 140;

struct AcceptedEvent {
  json::Value result;
  bool repeat = false;
};

hub::service::HubReply hub_push_batch(PosApp& app, const hub::service::TerminalCtx& till, const json::Value& params);

// One event inside the caller's database step; `touched` gathers the item
// codes whose stock changed. A failure ends the batch.
Result<AcceptedEvent> accept_event(PosApp& app, db::Connection& conn, const hub::service::TerminalCtx& till,
                                   const json::Value& event, std::vector<std::string>& touched, clock::Instant now);

// The stock of the touched items (sorted and made unique here) re-emitted
// for the tills' pulls, in its own transaction.
Result<void> reemit_touched(db::Connection& conn, std::vector<std::string>& touched, clock::Instant now);

// The hub's counts refreshed, its sync worker and its push log woken.
void after_push(PosApp& app);

}  // namespace pos_core::app
