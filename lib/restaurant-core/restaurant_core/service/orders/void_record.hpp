// The "order_voided" audit row of a void, which the X and Z and the sales
// reports count voids from.
//
// `write(conn, actor, approver, before, after, now)`, inside the caller's
// database step (the void's own transaction wherever this till applies the
// void): the lines `after` has "cancelled" that `before` had live, summed;
// with none, nothing is written. The row: event "order_voided" of the
// order aggregate, entity the order's local id, the acting user as actor,
// `now` as its time, and the detail {"order", "lines" (how many), "qty"
// (their quantities before the void, without trailing zeros), "amount"
// (their amounts before the void, as the sum prints), "whole_order" (the
// order is void after it), "approved_by" (the approver or null)}. A line
// value that is no decimal counts as zero.
//
// `write_cancelled(conn, actor, approver, before, after, line_ids, now)`:
// the same row for the lines of `after` named in `line_ids` that are
// cancelled there (a paired till's void, by what the outlet hub says it
// cancelled), each counted as `before` had it, else as `after` has it.
//
// `before_void(conn, places, payload)`: the record of the order a void
// payload names as it is stored before the void; none when it is not
// stored.
//
// Functions over the caller's connection, one thread at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pos_core/base/clock.hpp"
#include "pos_core/db/connection.hpp"
#include "pos_core/json/value.hpp"
#include "restaurant_core/error.hpp"
#include "restaurant_core/orders/record.hpp"

namespace restaurant_core::service::void_record {

inline constexpr std::string_view kOrderVoided = "order_voided";

RestResult<void> write(pos_core::db::Connection& conn, const std::optional<std::string>& actor,
                       const std::optional<std::string>& approver, const record::OrderRecord& before,
                       const record::OrderRecord& after, pos_core::clock::Instant now);

RestResult<void> write_cancelled(pos_core::db::Connection& conn, const std::optional<std::string>& actor,
                                 const std::optional<std::string>& approver,
                                 const std::optional<record::OrderRecord>& before, const record::OrderRecord& after,
                                 const std::vector<std::string>& line_ids, pos_core::clock::Instant now);

RestResult<std::optional<record::OrderRecord>> before_void(pos_core::db::Connection& conn, std::uint32_t places,
                                                           const pos_core::json::Value& payload);

}  // namespace restaurant_core::service::void_record
