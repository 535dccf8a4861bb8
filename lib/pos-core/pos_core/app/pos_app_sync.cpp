// The application's operations on the sync status.
#include "pos_core/app/pos_app.hpp"
#include "pos_core/repo/outbox.hpp"

namespace pos_core::app {

void PosApp::set_phase(types::SyncPhase phase) { sync_.set_phase(phase); }

void PosApp::stop(types::SyncPhase phase, std::string_view message) { sync_.stop(phase, message); }

void PosApp::on_transport_error(const erp::ErpError& error) { sync_.on_transport_error(error, deps_.clock->now()); }

// Reads inside with_db and publishes only after it has returned. If the read fails, the early
// return leaves the last published counts in place.
void PosApp::refresh_counts() {
  using Read = std::pair<repo::outbox::Counts, std::optional<repo::outbox::RefusedSummary>>;
  auto read = with_db([](db::Connection& c) -> Result<Read> {
    auto counts = TRY(repo::outbox::counts(c));
    // With nothing blocked the refused query is skipped, and the empty optional clears a refusal
    // text left from an earlier refresh.
    if (counts.blocked == 0) return Read{counts, std::nullopt};
    return Read{counts, TRY(repo::outbox::refused(c))};
  });
  if (!read) return;
  sync_.update([&](sync::SyncStatus& s) {
    s.pending = read->first.queued;
    s.blocked = read->first.blocked;
    s.refused = read->second ? std::optional(repo::outbox::refused_text(*read->second)) : std::nullopt;
  });
}

// Stores no outbox row, yet needs the commit: it makes the assigned sequence number final, so the
// next queued event gets a higher one.
Result<repo::outbox::PreparedEvent> PosApp::prepare_event(repo::outbox::NewEvent event) {
  TRY(registry_->check_event(event));
  event.aggregate_local_id = TRY(validate_id(event.aggregate_local_id, "local id"));
  return with_db([&](db::Connection& conn) -> Result<repo::outbox::PreparedEvent> {
    auto tx = TRY(db::Tx::begin(conn));
    auto prepared = TRY(repo::outbox::prepare(conn, event));
    TRY(tx.commit());
    return prepared;
  });
}

// Counts are refreshed before the worker is woken.
void PosApp::events_queued() {
  refresh_counts();
  sync_.wake_worker();
}

}  // namespace pos_core::app
