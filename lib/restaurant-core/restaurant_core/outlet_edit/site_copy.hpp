// The server's own copy of a record, kept while this till's edits of it are
// unsent, so that dismissing a refused edit gives the record back as the
// server has it (the server will not send it again).
//
// `keep_site_copy(conn, type, id)` runs before an edit is applied: when no
// copy is kept yet and the record exists here, it keeps it in `rest_meta`
// under "site_copy:<type>:<id>": a table's stored record; an item's
// catalogue row (with barcodes and units), its plain price rows, its
// channel price rows, its size group "SIZE-<code>" and its link record.
// A record new on this till has no copy. Providers are not kept (their
// refusals cannot be dismissed).
// `restore_site_copy(conn, type, id, now)` puts the kept copy back whole
// (rows the edits added are removed, those they changed or deleted come
// back), ends the item's provisional mark and forgets the copy; true when
// there was one. `forget_site_copy` drops it once the server has the edits.
// `set_aside(conn, entity, record)` (and `set_aside_tombstone`), for a pulled record of a table or item
// that has a kept copy (an unsent edit): the record goes into that copy
// instead of over the edit; true when it was set aside. A table; an item's
// channel price row, its size group "SIZE-<code>" and its link record; the
// core's catalogue item and plain price rows (through `PulledItemHold`, the
// core's seam for its item and price pages), which the restore writes after
// the kept rows, as the pull would have.
//
// Failures: Internal "database error: " / "serialization error: ", the
// stores' errors. Free functions over the caller's transaction.
#pragma once

#include <string_view>

#include "pos_core/base/clock.hpp"
#include "pos_core/db/connection.hpp"
#include "pos_core/extension/interfaces.hpp"
#include "pos_core/json/value.hpp"
#include "restaurant_core/error.hpp"

namespace restaurant_core::outlet_edit {

RestResult<void> keep_site_copy(pos_core::db::Connection& conn, std::string_view type, std::string_view id);
RestResult<bool> restore_site_copy(pos_core::db::Connection& conn, std::string_view type, std::string_view id,
                                   pos_core::clock::Instant now);
RestResult<bool> set_aside(pos_core::db::Connection& conn, std::string_view entity, const pos_core::json::Value& record);
RestResult<void> forget_site_copy(pos_core::db::Connection& conn, std::string_view type, std::string_view id);
// The same for a pulled tombstone: the record leaves the kept copy (the
// restore then deletes it) and the edit stays; true when it was set aside.
RestResult<bool> set_aside_tombstone(pos_core::db::Connection& conn, std::string_view entity, std::string_view name);

// The core's item and price pages ask it before writing a record.
class PulledItemHold final : public pos_core::extension::PulledRecordHold {
 public:
  pos_core::Result<bool> set_aside(pos_core::db::Connection& conn, std::string_view entity,
                                   const pos_core::json::Value& record,
                                   const pos_core::extension::PullCtx& ctx) const override;
};

}  // namespace restaurant_core::outlet_edit
