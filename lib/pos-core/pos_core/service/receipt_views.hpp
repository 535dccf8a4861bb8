// A payment on account as the interface shows and prints it, and the
// till's list of them.
//
// `view(profile, row)`: the ReceiptView of one stored receipt under the
// current profile. Amounts are plain decimal text at the receipt's own
// precision; the balance is the previous balance less the amount, floored at
// zero, and the advance is what the amount exceeds the previous balance by
// (both none when the row holds no previous balance). Lines: customer and
// received always; with a previous balance, that line between them and then
// the balance line, or the advance line when the amount is the larger. The
// cash flag and the currency follow the profile as it is now, not the row.
// Cannot fail.
//
// `view_of`: the view of the receipt `local_id`; NotFound "Receipt not
// found", the missing-profile refusal of require_profile.
//
// `list`: the receipts of one shift (of every shift without one), newest
// created_at first and, on equal times, the later inserted first, at most
// kListedReceipts. The shift id is used as given (callers validate it).
//
// Run on the caller's connection; nothing is written. Database failures are
// Internal "database error: ". Thread safety: as the connection.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "pos_core/base/error.hpp"
#include "pos_core/db/connection.hpp"
#include "pos_core/repo/account_receipt.hpp"
#include "pos_core/repo/profile.hpp"
#include "pos_core/types/receipt.hpp"

namespace pos_core::service::receipts {

inline constexpr std::int64_t kListedReceipts = 200;

types::ReceiptView view(const repo::profile::Profile& profile, const repo::account_receipt::ReceiptRow& row);

Result<types::ReceiptView> view_of(db::Connection& conn, std::string_view local_id);

Result<std::vector<types::ReceiptView>> list(db::Connection& conn, std::optional<std::string_view> shift_local_id);

}  // namespace pos_core::service::receipts
