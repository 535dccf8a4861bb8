// Figures counted from the stored invoices for decisions that cannot wait
// for the server: what has been returned of each line of a sale, what the
// returns of a sale put back on the customer's account, what is left of a
// sale after its returns (its lines and its money), and the stock that left
// the shelf through documents the server has not counted yet.
//
// These functions extend pos_core::repo::invoice (repo/invoice.hpp).
//
// A return belongs to a sale when its `return_against_local_id` or
// `return_against_branch_id` is the sale's local id, or its
// `return_against_erp` is the sale's server name; only the conditions whose
// key is given apply, so with neither key nothing belongs. Returns in state
// 'refused' never count. Returned quantities are positive.
//
// Each fails only on a database failure (Internal "database error: ...").
// Thread safety: as the connection (one thread at a time).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "pos_core/db/connection.hpp"
#include "pos_core/base/decimal.hpp"
#include "pos_core/base/error.hpp"

namespace pos_core::repo::invoice {

struct ReturnedQty {
  Decimal total;     // returned by every counted return
  Decimal unsynced;  // the part whose returns the server has not accepted

  bool operator==(const ReturnedQty&) const = default;
};

// Returned quantity by the sold line's `line_no`.
Result<std::map<std::uint32_t, ReturnedQty>> local_returned(db::Connection& conn,
                                                            std::optional<std::string_view> local_id,
                                                            std::optional<std::string_view> erp_name);

// Minor units (at the returns' own stored precision) that the returns of the
// sale credited to the customer's account; 0 when none.
Result<std::int64_t> credited_by_returns(db::Connection& conn, std::optional<std::string_view> local_id,
                                         std::optional<std::string_view> erp_name);

// One payment row of a sale and what of it its returns have not paid back.
struct LeftPayment {
  std::string mode;
  std::string type;  // the mode's type as stored with the row ("Cash", "Bank", ...)
  std::optional<std::string> reference;
  Decimal paid;  // at the sale's precision
  Decimal left;  // paid less the returns' refunds in its mode, never below zero
  bool operator==(const LeftPayment&) const = default;
};

// What is left of a sale after the returns that count against it.
//
// The sale is the one a key names (its local id, else its server name):
// this till's, else on the outlet hub a paired till's copy (`branch_copy`,
// table `branch_invoice`, its lines read by repo::branch `sold_by_line`).
// The returns that count are this till's (as above) and, on the hub, the
// paired tills' copies (repo::branch `returned_by_line`; the hub's own
// returns are among the copies too and count once). So the quantities and
// the total left are the same on every till that holds the sale and its
// returns. The payment rows and the account are this till's own sale's,
// less what this till's returns refunded and credited back (the refunds
// made on another till went from its drawer); a branch copy has none.
struct LeftOfSale {
  std::string local_id;
  std::optional<std::string> erp_name;
  bool branch_copy = false;
  std::uint32_t precision = 0;  // the sale's (a branch copy's: its total's places)
  Decimal sold_total;           // the rounded total the guest paid
  std::map<std::uint32_t, Decimal> sold;      // quantity by line number
  std::map<std::uint32_t, Decimal> returned;  // quantity given back, by the sold line's number
  // The sale's payment rows in their order. The refunds of the returns in a
  // mode come off that mode's rows, the earliest first; a refund in a mode
  // the sale was not paid in takes nothing off any row.
  std::vector<LeftPayment> payments;
  Decimal on_account;  // on the customer's account less what the returns credited back, never below zero
  Decimal total;       // the rounded total less the returns' rounded totals, never below zero

  // Every sold line given back in full; a sale without lines never is.
  bool returned_in_full() const;
  bool operator==(const LeftOfSale&) const = default;
};

// The sale a key names, as `left_of_sale` finds it.
struct SaleKeys {
  std::string local_id;
  std::optional<std::string> erp_name;
  bool branch_copy = false;
  bool operator==(const SaleKeys&) const = default;
};
Result<std::optional<SaleKeys>> find_sale(db::Connection& conn, std::string_view sale);

// None when the key names no sale here (a return is no sale).
Result<std::optional<LeftOfSale>> left_of_sale(db::Connection& conn, std::string_view sale);

// Those of `sales` (keys as above) whose sale is returned in full, as given.
// A sale no return counts against is known from one look-up, so a bill of
// several paid parts is read cheaply on every quote.
Result<std::set<std::string>> returned_in_full(db::Connection& conn, const std::vector<std::string>& sales);

// Stock units of the item in the warehouse taken by sales (positive) and
// given back by returns (negative) that the server has not counted: this
// till's documents not yet handed on, and the paired tills' documents the
// outlet hub holds. Lines stored without a warehouse count for every one.
Result<Decimal> unsynced_stock_qty(db::Connection& conn, std::string_view item_code, std::string_view warehouse);

}  // namespace pos_core::repo::invoice
