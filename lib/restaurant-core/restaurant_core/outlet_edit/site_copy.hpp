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
// `set_aside(conn, entity, record)`, for a pulled restaurant master: a
// table, or a channel price row of an item, whose record has a kept copy
// (an unsent edit) goes into that copy instead of over the edit; true when
// it was set aside. The core's item and price pages are not set aside.
//
// Failures: Internal "database error: " / "serialization error: ", the
// stores' errors. Free functions over the caller's transaction.
#pragma once

#include <string_view>

#include "pos_core/base/clock.hpp"
#include "pos_core/db/connection.hpp"
#include "pos_core/json/value.hpp"
#include "restaurant_core/error.hpp"

namespace restaurant_core::outlet_edit {

RestResult<void> keep_site_copy(pos_core::db::Connection& conn, std::string_view type, std::string_view id);
RestResult<bool> restore_site_copy(pos_core::db::Connection& conn, std::string_view type, std::string_view id,
                                   pos_core::clock::Instant now);
RestResult<bool> set_aside(pos_core::db::Connection& conn, std::string_view entity, const pos_core::json::Value& record);
RestResult<void> forget_site_copy(pos_core::db::Connection& conn, std::string_view type, std::string_view id);

}  // namespace restaurant_core::outlet_edit
