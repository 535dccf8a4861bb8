// The manager's operations on refused outbox events: listing, retrying and
// dismissing them. See pos_app.hpp.
#include <algorithm>

#include "pos_core/app/pos_app.hpp"
#include "pos_core/base/white_space.hpp"
#include "pos_core/repo/outbox.hpp"
#include "pos_core/service/required_text.hpp"
#include "pos_core/sync/retry_entity.hpp"

namespace pos_core::app {

namespace {

constexpr std::size_t kMaxReasonChars = 140;

}  // namespace

Result<std::vector<repo::outbox::OutboxRow>> PosApp::list_outbox(bool include_done) {
  return with_db([&](db::Connection& conn) { return repo::outbox::list(conn, include_done); });
}

// Puts a refused event back in the queue. The id is checked before the transaction opens, and any
// failure in requeue leaves by TRY before the commit.
Result<sync::SyncStatus> PosApp::retry_event(std::string_view event_id, const sync::BranchStore* branch) {
  const std::string id = TRY(validate_id(event_id, "event id"));
  const clock::Instant now = deps_.clock->now();
  TRY(with_db([&](db::Connection& conn) -> Result<void> {
    auto tx = TRY(db::Tx::begin(conn));
    json::Value details = json::Value::object();
    details.push_member("event_id", id);
    TRY(sync::requeue(conn, *registry_, id, details, now, branch));
    return tx.commit();
  }));
  // Runs after the commit, so that the counts and the woken worker see the requeued event; the
  // snapshot comes last to include the new counts.
  refresh_counts();
  sync_.wake_worker();
  return sync_.snapshot();
}

// The checks run in order: the arguments, the session, the event's state, and last the approver's
// PIN. A PIN is therefore verified only once there is a blocked event to dismiss.
Result<sync::DismissOutcome> PosApp::dismiss_event(std::string_view event_id, std::string_view approver,
                                                   std::string_view pin, std::string_view reason,
                                                   const std::vector<std::string>& roles,
                                                   const sync::BranchStore* branch) {
  const std::string id = TRY(validate_id(event_id, "event id"));
  const std::string why = TRY(service::required_text(reason, kMaxReasonChars, "Reason"));
  // Names of only white space do not count: {"", " "} is refused, {"", "Manager"} passes. Without
  // this the PIN check would run with no real role to hold the approver to.
  const bool any_role =
      std::any_of(roles.begin(), roles.end(), [](const std::string& r) { return !white_space::trim(r).empty(); });
  if (!any_role) return error::fail(error::validation("Name the roles that may approve a dismissal"));
  const auto actor = TRY(session_gate(true));
  // A read of its own, finished before the PIN check, so that no transaction stays open meanwhile;
  // the change is made in a later transaction.
  auto event = TRY(with_db([&](db::Connection& conn) { return repo::outbox::get_full(conn, id); }));
  if (!event) return error::fail(error::not_found("Sync event not found"));
  if (event->state != types::OutboxState::Blocked)
    return error::fail(error::validation(std::string(sync::kOnlyBlockedDismissed)));
  const auto approved = TRY(verify_pin_for(white_space::trim(approver), pin, roles));
  const clock::Instant now = deps_.clock->now();
  // Carries both people: the approver whose PIN was verified and the signed-in user who asked, who
  // may differ.
  const sync::DismissRequest request{id, why, approved.user, actor};
  auto outcome = TRY(with_db([&](db::Connection& conn) -> Result<sync::DismissOutcome> {
    auto tx = TRY(db::Tx::begin(conn));
    auto done = TRY(sync::dismiss(conn, *registry_, request, now, branch));
    TRY(tx.commit());
    return done;
  }));
  // Counts and worker come after the commit; before it they would still find the event blocked.
  refresh_counts();
  sync_.wake_worker();
  return outcome;
}

}  // namespace pos_core::app
