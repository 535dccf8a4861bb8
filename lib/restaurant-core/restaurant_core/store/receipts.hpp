// The receipts of an order and what is left to return of them.
//
// `order_receipts` reads, in the caller's database step, the sales
// invoices this till's settlements made for the order (`rest_invoice_lines`;
// sales only, none the server refused), in the order they were made, each
// with its offline number, its House Account part and whether anything of
// it is left to return; and how many of the invoices the order names as
// settling it (`settled_invoices`) this till does not hold (another till's,
// which only that till can return).
//
// A receipt is left to return until it is returned in full: every line's
// sold quantity given back by the returns against it (pos_core/repo/
// returns.hpp `returned_in_full`): this till's returns, belonging to the
// receipt by the receipt's local id or by its server name (a receipt the
// server already holds is returned against its name), and on the outlet
// hub the paired tills' returns of it (a paired till may return a receipt
// of the hub), returns refused at sync aside.
//
// `all_returned` holds when the order has receipts here, none of them is
// left to return and no receipt of it is another till's.
//
// `returned_order` is the order of the sale a return gives back: each sale
// the return names (its local id, branch id and server name, in that
// order) through `order_of_sale` (store/standing.hpp): this till's sale and
// the order it settled, or on the outlet hub a paired till's copy and the
// order its data names. It is for returns without a settlement link of
// their own (a void's refund, a cancelled House Account bill, a return made
// on the returns screen), which count under their sale's order in the
// reports. None for a sale, an unknown id, or when the return's sale is
// not here or settled no order.
//
// Plain values; functions over the caller's connection (they only read),
// one thread at a time. Failures: Internal "database error: ...".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos_core/base/decimal.hpp"
#include "pos_core/db/connection.hpp"
#include "restaurant_core/error.hpp"

namespace restaurant_core::store {

struct OrderReceipt {
  std::string local_id;
  std::string receipt_no;
  pos_core::Decimal on_account;  // the House Account part
  bool left_to_return = false;
};

struct OrderReceipts {
  std::vector<OrderReceipt> here;
  std::uint32_t elsewhere = 0;

  bool all_returned() const;
};

RestResult<OrderReceipts> order_receipts(pos_core::db::Connection& conn, std::string_view order_local_id,
                                         const std::vector<std::string>& settled_invoices);

RestResult<std::optional<std::string>> returned_order(pos_core::db::Connection& conn,
                                                      std::string_view return_local_id);

}  // namespace restaurant_core::store
