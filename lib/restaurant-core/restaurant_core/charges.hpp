// Charge checks: the charges of bills settled from this till's own copy of
// an order, kept to be compared with the outlet hub's order later.
//
// `open_count` counts the rows of `rest_charge_check` in state 'gap'. `copy_lines` lists the
// order's chargeable lines (every line not "cancelled", in order, with its
// engine amount). `record` inserts the open check of a settled invoice
// (copy_json: [{"line_id","item_code","qty","amount"}], all texts); a check
// already there is never overwritten. `bill_line_ids` gives the distinct
// order line ids of a part's lines in first-seen order, none at all above
// 500 ids. Failures: Internal "database error: " + text.
//
// Free functions over the caller's connection or open transaction; one
// thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos_core/base/clock.hpp"
#include "pos_core/base/decimal.hpp"
#include "pos_core/db/connection.hpp"
#include "restaurant_core/bill/parts.hpp"
#include "restaurant_core/engine/model.hpp"
#include "restaurant_core/error.hpp"

namespace restaurant_core::charges {

inline constexpr std::size_t kMaxLineIds = 500;

struct CopyLine {
  std::string line_id;
  std::string item_code;
  pos_core::Decimal qty;
  pos_core::Decimal amount;
  bool operator==(const CopyLine&) const = default;
};

RestResult<std::int64_t> open_count(pos_core::db::Connection& conn);

std::vector<CopyLine> copy_lines(const engine::model::OrderState& order);

// The copy lines as stored: a compact JSON array.
std::string copy_json(const std::vector<CopyLine>& lines);

RestResult<void> record(pos_core::db::Connection& conn, std::string_view invoice_local_id,
                        std::string_view order_local_id, const std::optional<std::string>& receipt_no,
                        const std::vector<CopyLine>& lines, pos_core::clock::Instant now);

std::vector<std::string> bill_line_ids(const std::vector<bill::BillLine>& lines);

}  // namespace restaurant_core::charges
