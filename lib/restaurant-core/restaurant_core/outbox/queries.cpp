/*
 * Reads the outbox's state for callers: which documents are queued, which events have been put off
 * past the cap, and which bills are held. Each query joins sync_outbox on the event id and returns
 * rows in queue order, or the first database error.
 */
#include "restaurant_core/outbox/queries.hpp"

#include <fmt/format.h>

#include "restaurant_core/outbox/rules.hpp"

namespace restaurant_core::outbox {

namespace {

// The SQL must select type, local id and change flag in that order, as columns are read by
// position. Pass an order only if the SQL has ?1.
RestResult<std::vector<QueuedDocument>> documents(pos_core::db::Connection& conn, std::string_view sql,
                                                  std::optional<std::string_view> order) {
  auto st = TRY(conn.prepare(sql));
  if (order) TRY(st.bind(1, *order));
  std::vector<QueuedDocument> out;
  while (TRY(st.step())) out.push_back({st.text(0), st.text(1), st.int64(2) != 0});
  return out;
}

}  // namespace

RestResult<std::vector<QueuedDocument>> queued_documents_all(pos_core::db::Connection& conn) {
  // One row per document, however many events it has: flagged as a change if at least one event
  // is, and placed by its earliest event.
  return documents(conn,
                   "SELECT o.aggregate_type, o.aggregate_local_id, MAX(c.is_change) FROM rest_chain AS c "
                   "JOIN sync_outbox AS o ON o.event_id = c.event_id "
                   "GROUP BY o.aggregate_type, o.aggregate_local_id ORDER BY MIN(c.sequence_no)",
                   std::nullopt);
}

RestResult<std::vector<QueuedDocument>> queued_documents_of(pos_core::db::Connection& conn,
                                                            std::string_view order_local_id) {
  // Not grouped, so a document with two matching events is listed twice. Both key tests share ?1,
  // hence the single bind.
  return documents(conn,
                   "SELECT o.aggregate_type, o.aggregate_local_id, c.is_change FROM rest_chain AS c "
                   "JOIN sync_outbox AS o ON o.event_id = c.event_id "
                   "WHERE c.order_key = ?1 OR c.target_key = ?1 ORDER BY c.sequence_no",
                   order_local_id);
}

RestResult<std::vector<PutOff>> put_off(pos_core::db::Connection& conn) {
  // Built once, on the first call, and reused after that.
  static const std::string sql = fmt::format(
      "SELECT p.event_id, p.answers, p.last_error FROM rest_outbox_put_off AS p "
      "JOIN sync_outbox AS o ON o.event_id = p.event_id "
      "WHERE o.state IN ('pending', 'retry', 'leased') AND {} ORDER BY o.sequence_no",
      put_off_past_cap("p.event_id"));
  auto st = TRY(conn.prepare(sql));
  std::vector<PutOff> out;
  while (TRY(st.step())) out.push_back({st.text(0), st.int64(1), st.opt_text(2)});
  return out;
}

RestResult<std::vector<std::string>> held_bills(pos_core::db::Connection& conn) {
  // Mind the numbered placeholders: sales invoices are tested against held_sales(), the second
  // argument, and other documents against stopped(), the first.
  static const std::string sql = fmt::format(
      "SELECT c.event_id FROM rest_chain AS c JOIN sync_outbox AS o ON o.event_id = c.event_id "
      "WHERE c.is_change = 0 AND CASE WHEN o.aggregate_type = 'Sales Invoice' THEN c.event_id IN {1} "
      "ELSE c.event_id IN {0} END ORDER BY c.sequence_no",
      stopped("via = 1"), held_sales());
  auto st = TRY(conn.prepare(sql));
  std::vector<std::string> out;
  while (TRY(st.step())) out.push_back(st.text(0));
  return out;
}

}  // namespace restaurant_core::outbox
