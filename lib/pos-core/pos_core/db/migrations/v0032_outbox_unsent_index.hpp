// Core migration 32. Released text: never edit; add a new migration instead.
#pragma once
#include <string_view>

namespace pos_core::db::migrations {

inline constexpr std::string_view k0032_outbox_unsent_index = R"sql(-- Tavelo POS local schema v32. The unsent rows of each document, indexed apart.

-- Whether a document has an earlier unsent change is asked of every due row;
-- over this index the answer reads only unsent rows, never the document's
-- sent history or the rows' payloads.
CREATE INDEX idx_outbox_aggregate_unsent ON sync_outbox (aggregate_type, aggregate_local_id, sequence_no)
    WHERE state IN ('pending', 'retry', 'leased');
)sql";

}  // namespace pos_core::db::migrations
