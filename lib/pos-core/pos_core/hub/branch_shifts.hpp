// "hub.list_shifts": the outlet's shifts as the hub knows them, its own
// cashier shifts and the shift documents its paired tills pushed
// (`branch_shift`), newest first.
//
// `shift_limit(params)`: "limit" when a non-negative whole number (beyond
// 32 bits the largest such value), else 50. `branch_shift_view(payload,
// row facts)` reads a pushed shift document leniently (a blank text or a
// member of another type is absent, a number its decimal text): always
// closed, counts non-negative whole numbers else 0, one expected / counted
// / difference amount per "payments" element in order. `branch_shifts(conn,
// limit)`: the hub's own shifts (named after the hub's device) and at most
// the working limit (0 counts as 1, above 500 as 500) of the branch's,
// stably sorted by opening time (text order), cut to the working limit; a
// stored document that is not JSON is Internal "serialization error: ...".
//
// Pure apart from `branch_shifts`, which reads (nothing is written) on the
// caller's connection.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pos_core/base/error.hpp"
#include "pos_core/db/connection.hpp"
#include "pos_core/json/value.hpp"
#include "pos_core/types/views.hpp"

namespace pos_core::hub::service {

inline constexpr std::uint32_t kDefaultShiftLimit = 50;
inline constexpr std::uint32_t kMaxShiftLimit = 500;

std::uint32_t shift_limit(const json::Value& params);
types::ShiftView branch_shift_view(const json::Value& payload, types::DocSyncState sync_state,
                                   std::optional<std::string> erp_name, std::optional<std::string> till_name);
Result<std::vector<types::ShiftView>> branch_shifts(db::Connection& conn, std::uint32_t limit);

}  // namespace pos_core::hub::service
