// Named running numbers in `local_counter` ("outbox_seq", "invoice_seq",
// "shift_seq", ...).
//
// `next(conn, name)` adds one to the counter (storing 1 for a name's first
// number) and returns the new value. It runs in the caller's transaction (the
// till's one connection is held by one thread at a time), so two writers never
// draw the same number and a rolled-back number is handed out again. Rows are never deleted or set back.
//
// Thread safety: as the connection (one thread at a time).
#pragma once

#include <cstdint>
#include <string_view>

#include "pos_core/db/connection.hpp"
#include "pos_core/base/error.hpp"

namespace pos_core::repo::counter {

Result<std::int64_t> next(db::Connection& conn, std::string_view name);

}  // namespace pos_core::repo::counter
