// The e-invoice status of sent invoices ("fawtara.get_status").
//
// `fawtara_phase` runs near the end of a cycle unless the server was found
// not to offer the method (`fawtara_unsupported`, kept until a till reset).
// It chooses at most 50 synced invoices of the last 14 days (by the site's
// local date) without a final status ("Accepted", "Accepted with warnings",
// "Rejected") that were not asked about in the last 300 s — never-asked
// first, then the longest unasked, then the oldest — only when the device's
// e-invoice flag is on; asks for all of them in one request
// {"device_id", "local_ids"}; and stores each answered status and document
// id (a missing one keeps the stored value) with the check time, stamping
// the unanswered ones with the check time only. The answer is JSON null, an
// array of records or an object whose "results" is one.
//
// The phase never stops the cycle: a failed choice logs "fawtara status: ..."
// (warning); a server without the method logs "server has no fawtara status:
// ..." (info) and sets the flag; any other failure logs "fawtara status
// skipped: ..." (info); a failed store logs "could not store fawtara status:
// ..." (warning).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "pos_core/base/clock.hpp"
#include "pos_core/db/connection.hpp"
#include "pos_core/erp/answers.hpp"
#include "pos_core/erp/transport.hpp"
#include "pos_core/sync/context.hpp"

namespace pos_core::sync {

inline constexpr std::size_t kFawtaraBatch = 50;
inline constexpr std::chrono::seconds kFawtaraSpacing{300};
inline constexpr int kFawtaraWindowDays = 14;

void fawtara_phase(const SyncCtx& ctx, const erp::ErpTransport& transport, std::string_view device_id);

// The invoices to ask about at `now` (the clock gives the local date).
Result<std::vector<std::string>> fawtara_choice(db::Connection& conn, const clock::Clock& clock, clock::Instant now);
// The answer as records: null is none, an array, or an object's "results".
erp::ErpResult<std::vector<erp::FawtaraStatusRecord>> fawtara_records(json::Value answer);
// Stores the answer for the asked ids in one transaction.
Result<void> store_fawtara(db::Connection& conn, const std::vector<std::string>& asked,
                           const std::vector<erp::FawtaraStatusRecord>& records, clock::Instant now);

}  // namespace pos_core::sync
