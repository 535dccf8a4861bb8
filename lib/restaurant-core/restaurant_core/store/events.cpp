/*
 * Answers questions about one order's rows in sync_outbox and makes held changes due again. An
 * order's changes form a chain by sequence_no, in which the code "dependency_blocked" marks a
 * change held behind an earlier refusal. retry_set reads that chain while the refused change is
 * still blocked, whereas release_held_after_requeue walks it once that change is back in 'retry',
 * and is the one function here that writes.
 */
#include "restaurant_core/store/events.hpp"

#include "pos_core/repo/outbox.hpp"
#include "pos_core/repo/returns.hpp"

namespace restaurant_core::store {

using pos_core::types::OutboxState;

// Only the newest event is looked at: when it is done the answer is none, even if an older one is
// still blocked.
RestResult<std::optional<std::string>> pending_event(pos_core::db::Connection& conn, std::string_view order_local_id) {
  auto latest = TRY(pos_core::repo::outbox::latest_for(conn, kOrderAggregate, order_local_id));
  if (!latest || latest->state == OutboxState::Done) return std::optional<std::string>{};
  return std::optional<std::string>(std::move(latest->event_id));
}

RestResult<std::int64_t> unsent_events(pos_core::db::Connection& conn, std::string_view order_local_id) {
  auto n = TRY(conn.query_int64(
      "SELECT COUNT(*) FROM sync_outbox WHERE aggregate_type = ?1 AND aggregate_local_id = ?2 "
      "AND state IN ('pending', 'leased', 'retry')",
      kOrderAggregate, order_local_id));
  return n.value_or(0);
}

RestResult<bool> invoice_in_flight(pos_core::db::Connection& conn, std::string_view order_local_id) {
  // json_extract fails on malformed text, hence the json_valid test beside it. A payload without
  // the path yields NULL, which equals no order id.
  auto st = TRY(conn.prepare(
      "SELECT aggregate_local_id FROM sync_outbox WHERE aggregate_type = 'Sales Invoice' AND json_valid(payload_json) "
      "AND json_extract(payload_json, '$.extensions.tavelo_restaurant.order_local_id') = ?1 "
      "AND (state <> 'done' OR aggregate_erp_name IS NULL)"));
  TRY(st.bind(1, order_local_id));
  std::vector<std::string> sales;
  while (TRY(st.step())) sales.push_back(st.text(0));
  // The read is finished before returned_in_full queries the same connection.
  st.reset();
  // A sale given back in full pays nothing on its way.
  for (const std::string& sale : sales)
    if (TRY(pos_core::repo::invoice::returned_in_full(conn, {sale})).empty()) return true;
  return false;
}

// With codes validation, held, held, validation, held in sequence, a retry of the first gives the
// second and third; the fourth ends the run, so the fifth stays out.
RestResult<std::optional<std::vector<std::string>>> retry_set(pos_core::db::Connection& conn,
                                                              std::string_view event_id) {
  using Out = std::optional<std::vector<std::string>>;
  auto head = TRY(conn.prepare(
      "SELECT aggregate_type, aggregate_local_id, last_error_code, sequence_no FROM sync_outbox "
      "WHERE event_id = ?1 AND state = 'blocked'"));
  TRY(head.bind(1, event_id));
  if (!TRY(head.step())) return Out{};
  if (head.opt_text(2) == kDependencyBlocked) return Out{};
  if (head.text(0) != kOrderAggregate) return Out(std::vector<std::string>{});
  // Only blocked rows are read, so a change in another state between them does not end the run.
  auto later = TRY(conn.prepare(
      "SELECT event_id, last_error_code FROM sync_outbox WHERE aggregate_type = ?1 AND aggregate_local_id = ?2 "
      "AND state = 'blocked' AND sequence_no > ?3 ORDER BY sequence_no"));
  TRY(later.bind_all(kOrderAggregate, head.text(1), head.int64(3)));
  std::vector<std::string> ids;
  while (TRY(later.step())) {
    if (later.opt_text(1) != kDependencyBlocked) break;
    ids.push_back(later.text(0));
  }
  return Out(std::move(ids));
}

RestResult<std::vector<std::string>> release_held_after_requeue(pos_core::db::Connection& conn,
                                                                std::string_view order_local_id,
                                                                pos_core::clock::Instant now) {
  struct Row {
    std::string event_id;
    std::string state;
    std::optional<std::string> code;
  };
  // Rows are copied out and the statement closed before retry_now changes the table being read.
  std::vector<Row> rows;
  {
    auto st = TRY(conn.prepare(
        "SELECT event_id, state, last_error_code FROM sync_outbox WHERE aggregate_type = ?1 "
        "AND aggregate_local_id = ?2 AND state IN ('retry', 'blocked') ORDER BY sequence_no"));
    TRY(st.bind_all(kOrderAggregate, order_local_id));
    while (TRY(st.step())) rows.push_back({st.text(0), st.text(1), st.opt_text(2)});
  }
  std::vector<std::string> released;
  bool after_requeued = false;
  // The flag is true while the walk is directly behind a requeued change or behind changes
  // released after it.
  for (const Row& r : rows) {
    const bool held = r.code == kDependencyBlocked;
    if (r.state == "retry" && !held) {
      after_requeued = true;
    } else if (r.state == "blocked" && held && after_requeued) {
      // A failure returns at once; changes already released stay so unless the caller rolls back.
      TRY(pos_core::repo::outbox::retry_now(conn, r.event_id, now));
      released.push_back(r.event_id);
    } else {
      // A change still refused for its own reason lands here, and so does a 'retry' row that has
      // the held code; what is held behind either stays blocked.
      after_requeued = false;
    }
  }
  return released;
}

}  // namespace restaurant_core::store
