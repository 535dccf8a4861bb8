/*
 * Picks from a customer event and the latest unfinished outbox events of locally keyed invoices
 * the one with the highest sequence number, or none.
 */
#include "pos_core/repo/settle_dependency.hpp"

#include "pos_core/repo/outbox.hpp"

namespace pos_core::service::receipts {

Result<std::optional<std::string>> settle_dependency(db::Connection& conn,
                                                     const std::optional<std::string>& customer_event,
                                                     const std::vector<std::string>& invoice_keys) {
  std::vector<std::string> candidates;
  if (customer_event) candidates.push_back(*customer_event);
  constexpr std::string_view kLocal = "local:";
  for (const std::string& key : invoice_keys) {
    // Keys without the prefix, or with nothing after it, add no candidate.
    if (!key.starts_with(kLocal) || key.size() == kLocal.size()) continue;
    auto latest = TRY(repo::outbox::latest_for(conn, "Sales Invoice", std::string_view(key).substr(kLocal.size())));
    if (latest && latest->state != types::OutboxState::Done) candidates.push_back(latest->event_id);
  }
  std::optional<std::string> best;
  std::int64_t best_seq = 0;
  for (const std::string& id : candidates) {
    auto seq = TRY(conn.query_int64("SELECT sequence_no FROM sync_outbox WHERE event_id = ?1", id));
    // An event without an outbox row cannot be ordered and is passed over, even the customer's,
    // whose state is not looked at.
    if (!seq) continue;
    if (!best || *seq > best_seq) {
      best = id;
      best_seq = *seq;
    }
  }
  return best;
}

}  // namespace pos_core::service::receipts
