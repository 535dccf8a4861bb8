// Each drawer of an outlet counts the equal shares it took, whichever
// device's invoice carries them.
//
// A share of a bill paid in equal parts, taken before the bill's invoice,
// is a payment row of the bill's progress (store/bill.hpp): this device's
// own in `payments`, another device's in `elsewhere`, each naming its part.
// The bill's one invoice, made with its last share on whichever device,
// carries every such row; the progress then holds the parts paid by that
// invoice and no share rows. `keep_drawer_shares(conn, before, after,
// carrier, now)` is called where a progress is about to be saved that way,
// with the progress as it stands (`before`) and as it will be (`after`).
// For each part paid with no invoice in `before` and paid by an invoice in
// `after`, it records in this till's open shift what the move means for
// its drawer (pos_core repo/drawer_share.hpp), so that the X report, the
// shift's expected amounts and the Day Close count what the drawer holds:
// - `Carrier::ThisDevice`: the invoice is a sale being stored here, whose
//   payments this drawer counts: each row of another device is taken out
//   (negative), since that device's drawer holds it.
// - `Carrier::AnotherDevice`: the invoice was made on another device (a
//   till's invoice relayed to the hub, the hub's bill read by a till): each
//   of this device's own rows stays in this drawer (positive).
// Rows without both a mode and an amount (a House Account's) move nothing.
// Each row is recorded once (keyed by the invoice, the part, its place in
// the part and its side), so a second call for the same move writes
// nothing. Without an open shift nothing is written. Answers the number of
// rows written.
//
// Free functions over the caller's open transaction (they never begin or
// commit); one thread at a time. Failures: Internal "database error: " +
// the text.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "pos_core/base/clock.hpp"
#include "pos_core/db/connection.hpp"
#include "restaurant_core/error.hpp"
#include "restaurant_core/store/bill.hpp"

namespace restaurant_core::store {

enum class Carrier { ThisDevice, AnotherDevice };

RestResult<std::size_t> keep_drawer_shares(pos_core::db::Connection& conn, std::string_view order_local_id,
                                           const std::optional<BillProgress>& before, const BillProgress& after,
                                           Carrier carrier, pos_core::clock::Instant now);

}  // namespace restaurant_core::store
