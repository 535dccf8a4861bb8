// Batch allocation of a cart being priced: which batches each batch-tracked
// line takes and how much from each.
//
// `sales::allocate_batches(conn, profile, lines, date)` walks the lines in
// cart order and, for each line whose item is batch-tracked, replaces its
// pieces and reports it under its line number (a later line of the same
// number wins):
//   - decimals: a whole-number unit allows 0 places, else the profile's
//     quantity precision (the bootstrap's qty_precision when below 10), else
//     no limit; more places refuse "Quantity must have at most N decimals";
//   - a chosen batch (trimmed): the first batch of that number not disabled
//     ("Batch B is not available for ITEM"), not expired on the posting date
//     ("Batch B expired on DATE"), holding the line's stock quantity ("Only
//     Q in batch B", Q the largest exact share of what it holds);
//   - else the batches earliest expiry first (no expiry last, ties by
//     number), skipping disabled, expired and empty ones: each gives all
//     that is still needed when it can, else its largest exact share; a
//     shortfall refuses "All stock of ITEM is expired" when only expired
//     batches hold stock, else "Only Q in valid batches" (Q the sum of the
//     usable batches' shares);
//   - an accepted line warns "Batch B expires on DATE" for its first piece
//     near expiry (the till's nearExpiryDays).
// A batch's available quantity is its stock less what was sold here and not
// yet synced (repo::batch::unsynced_by_batch, the profile's warehouse); each
// item's batches are read once per call and every piece taken lowers them,
// so later lines of the item see what earlier lines took. Refusals are
// reports, never failures; only database failures end the call. A cart
// without batch-tracked lines reads nothing.
//
// `batches::largest_exact_share(a, f, d)`: the largest quantity with at most
// d decimal places not above a / f whose stock quantity (share × f) has no
// more decimal places than a (0 for a or f not above zero).
//
// Runs on the caller's connection (the pricing's transaction); one thread.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "pos_core/base/decimal.hpp"
#include "pos_core/base/error.hpp"
#include "pos_core/db/connection.hpp"
#include "pos_core/repo/profile.hpp"
#include "pos_core/service/sales/priced.hpp"

namespace pos_core::service {

namespace batches {
Decimal largest_exact_share(const Decimal& available, const Decimal& factor, std::uint32_t decimals);
}  // namespace batches

namespace sales {
Result<BatchReport> allocate_batches(db::Connection& conn, const repo::profile::Profile& profile,
                                     std::vector<PricedLine>& lines, std::string_view posting_date);
}  // namespace sales

}  // namespace pos_core::service
