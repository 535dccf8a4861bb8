// Core migration 36. Released text: never edit; add a new migration instead.
#pragma once
#include <string_view>

namespace pos_core::db::migrations {

// Replaces two indexes with one that answers from its own entries: for a document with 4 done, 7
// retry and 9 pending, the check for 9 reads 4 and 7 and stops at 7. Putting state last keeps the
// entries in sequence order, at the price of rewriting an entry when its state changes.
inline constexpr std::string_view k0036_outbox_document_index = R"sql(-- Tavelo POS local schema v36. One index of each document's outbox rows, with their state.

-- The per-document look-ups and the due rows' check of an earlier unsent
-- change read the same index: the rows of a document in sequence order,
-- each with its state, so the check never reads a row itself and every
-- queued event writes one document index instead of two. The rule
-- UNIQUE (aggregate_type, aggregate_local_id, sequence_no) stays kept by
-- sequence_no, the table's key.
DROP INDEX idx_outbox_aggregate_unsent;
DROP INDEX idx_outbox_aggregate;
CREATE UNIQUE INDEX idx_outbox_document ON sync_outbox (aggregate_type, aggregate_local_id, sequence_no, state);
)sql";

}  // namespace pos_core::db::migrations
