// Charge checks: whether a bill settled from a copy of its order (a paired
// till's own copy while its hub was away, a bill relayed to the hub, a bill
// of an order the hub merged into another) charged everything the outlet
// hub's copy of the order has. Rows of `rest_charge_check`.
//
// - `record` keeps the open check of a settled bill: its invoice, order,
//   receipt number and the lines as the bill saw them (`copy_lines`: the
//   order's lines that are not cancelled, with their unrounded amounts).
//   A second record of the same invoice changes nothing.
// - `gap` compares a copy with the hub's order: for each line that is not
//   cancelled and not a split line with every share paid, the quantity and
//   amount the copy lacks (never below zero; the amount rounded half to even
//   at `places`); fully charged lines are left out. Copy lines the order
//   does not have are ignored. `merged_into` is set for an order voided by a
//   merge. Pure.
// - `check` decides the open rows of a finished order (closed, paid, or
//   voided by a merge): "ok" when the gap is empty and not a merge, else
//   "gap" (names filled from the catalogue, a warning logged); answers the
//   invoices found with a gap. Any other order leaves its rows open.
// - `from_row` reads a row selected with `kCheckColumns`; a gap that does
//   not read as one is left absent.
// - `record_taken_after` keeps the check of a sale that reached the outlet
//   hub after its order was no longer open there (voided, paid or closed
//   meanwhile, a paired till having taken it while cut off from the hub):
//   in state "gap" at once, with no lines, the sale's amount (rounded half
//   to even at the currency's places) and the order's status as
//   `order_status`, so that the manager refunds it or charges it anew. A
//   second record of the same invoice changes nothing.
// - `taken_after(conn)`: those checks on the outlet hub ("gap" with an
//   `order_status`), oldest first: what the hub tells the paired till that
//   took each sale, so that its own list names it too.
// - `keep_taken_after(conn, told, now)`: on that paired till, the hub's
//   word of one of its sales: its check of the invoice becomes that "gap"
//   (inserted when the till kept none: a sale the hub had accepted), in
//   place of "open" and of the till's own "ok" (its copy charged every dish,
//   but the sale came after the order ended there); a check in "gap" or
//   "dismissed" is left as it is. Answers whether it wrote.
// - `open_count` counts the rows in state 'gap'.
//
// JSON: a `CopyLine` {"line_id", "item_code", "qty", "amount"} (decimal
// texts, all required); a `ChargeGap` {"lines", "amount", "mergedInto",
// "receiptNo", "orderStatus"} with lines {"lineId", "itemCode", "itemName", "qty",
// "amount"} ("lines" and "amount" required when read).
//
// Free functions over the caller's connection, inside the caller's
// transaction when there is one; none begins one. Failures: Internal
// "database error: " + the database's text, "serialization error: " + the
// JSON reader's text, or the profile or catalogue read's own error.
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
#include "pos_core/json/record.hpp"
#include "restaurant_core/engine/model.hpp"
#include "restaurant_core/bill/parts.hpp"
#include "restaurant_core/error.hpp"

namespace restaurant_core::charges {

inline constexpr std::string_view kCheckColumns =
    "invoice_local_id, order_local_id, receipt_no, state, gap_json, created_at, checked_at";

struct CopyLine {
  std::string line_id;
  std::string item_code;
  pos_core::Decimal qty;
  pos_core::Decimal amount;
  bool operator==(const CopyLine&) const = default;
};

struct GapLine {
  std::string line_id;
  std::string item_code;
  std::optional<std::string> item_name;
  std::string qty;
  std::string amount;
  bool operator==(const GapLine&) const = default;
};

struct ChargeGap {
  std::vector<GapLine> lines;
  std::string amount;
  std::optional<std::string> merged_into;
  std::optional<std::string> receipt_no;
  std::optional<std::string> order_status;  // a sale taken after its order was no longer open
  bool operator==(const ChargeGap&) const = default;
};

// A sale the outlet hub took after its order was no longer open there.
struct TakenAfter {
  std::string invoice_local_id;
  std::string order_local_id;
  std::optional<std::string> receipt_no;
  ChargeGap gap;
  bool operator==(const TakenAfter&) const = default;
};

struct ChargeCheck {
  std::string invoice_local_id;
  std::string order_local_id;
  std::optional<std::string> receipt_no;
  std::string state;
  std::optional<ChargeGap> gap;
  std::string created_at;
  std::optional<std::string> checked_at;
  bool operator==(const ChargeCheck&) const = default;
};

std::vector<CopyLine> copy_lines(const std::vector<engine::model::Line>& lines);

RestResult<void> record(pos_core::db::Connection& conn, std::string_view invoice_local_id,
                        std::string_view order_local_id, const std::optional<std::string>& receipt_no,
                        const std::vector<CopyLine>& copy, pos_core::clock::Instant now);

// The distinct order line ids of a part's lines in first-seen order; none
// at all above kMaxLineIds ids.
inline constexpr std::size_t kMaxLineIds = 500;
std::vector<std::string> bill_line_ids(const std::vector<bill::BillLine>& lines);

ChargeGap gap(const std::vector<CopyLine>& copy, const engine::model::OrderState& order, std::uint32_t places);

RestResult<std::vector<std::string>> check(pos_core::db::Connection& conn, const engine::model::OrderState& order,
                                           pos_core::clock::Instant now);

ChargeCheck from_row(const pos_core::db::Statement& row);

RestResult<void> record_taken_after(pos_core::db::Connection& conn, std::string_view invoice_local_id,
                                    std::string_view order_local_id, const std::optional<std::string>& receipt_no,
                                    std::string_view order_status, const pos_core::Decimal& amount,
                                    pos_core::clock::Instant now);

RestResult<std::vector<TakenAfter>> taken_after(pos_core::db::Connection& conn);
RestResult<bool> keep_taken_after(pos_core::db::Connection& conn, const TakenAfter& told,
                                  pos_core::clock::Instant now);

RestResult<std::int64_t> open_count(pos_core::db::Connection& conn);

}  // namespace restaurant_core::charges

namespace pos_core::json {

template <>
struct Record<restaurant_core::charges::CopyLine> {
  using T = restaurant_core::charges::CopyLine;
  static constexpr std::string_view name = "CopyLine";
  static constexpr auto fields = std::tuple{
      field("line_id", &T::line_id, Need::Required),
      field("item_code", &T::item_code, Need::Required),
      field("qty", &T::qty, Need::Required, ::restaurant_core::engine::model::read_decimal,
            ::restaurant_core::engine::model::write_decimal),
      field("amount", &T::amount, Need::Required, ::restaurant_core::engine::model::read_decimal,
            ::restaurant_core::engine::model::write_decimal),
  };
};

template <>
struct Record<restaurant_core::charges::GapLine> {
  using T = restaurant_core::charges::GapLine;
  static constexpr std::string_view name = "GapLine";
  static constexpr auto fields = std::tuple{
      field("lineId", &T::line_id, Need::Required),
      field("itemCode", &T::item_code, Need::Required),
      field("itemName", &T::item_name, Need::Optional),
      field("qty", &T::qty, Need::Required),
      field("amount", &T::amount, Need::Required),
  };
};

template <>
struct Record<restaurant_core::charges::ChargeGap> {
  using T = restaurant_core::charges::ChargeGap;
  static constexpr std::string_view name = "ChargeGap";
  static constexpr auto fields = std::tuple{
      field("lines", &T::lines, Need::Required),
      field("amount", &T::amount, Need::Required),
      field("mergedInto", &T::merged_into, Need::Optional),
      field("receiptNo", &T::receipt_no, Need::Optional),
      field("orderStatus", &T::order_status, Need::Optional).skip_null(),
  };
};

// As the hub answers it to the till that took the sale.
template <>
struct Record<restaurant_core::charges::TakenAfter> {
  using T = restaurant_core::charges::TakenAfter;
  static constexpr std::string_view name = "TakenAfter";
  static constexpr auto fields = std::tuple{
      field("invoice", &T::invoice_local_id, Need::Required),
      field("order", &T::order_local_id, Need::Required),
      field("receiptNo", &T::receipt_no, Need::Optional),
      field("gap", &T::gap, Need::Required),
  };
};

}  // namespace pos_core::json
