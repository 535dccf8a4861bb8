// A paired till's sales of the outlet's orders that never reached the
// outlet hub.
//
// A paired till stores a sale once the hub accepted it and sends its invoice
// after; a till the hub removed in between can send it no more, and the
// hub's manager may have ended that sale there and taken the part again.
// Such a sale is this till's to give back.
//
// - `unsent_sales(conn, order)`: this till's sales (never returns) that
//   settled an order (`rest_invoice_lines`), whose invoice is still queued
//   to go (an outbox row of it not done), less those returned in full here;
//   of one order when `order` is given; oldest first. Each with its order,
//   its offline number, when it was made and the sale as `sale_of` reads
//   it (its rounded total and modes; the device left empty: this till).
//
// Free functions over the caller's connection (they only read). One thread
// at a time. Failures: Internal "database error: ...".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos_core/db/connection.hpp"
#include "restaurant_core/error.hpp"
#include "restaurant_core/store/relay_refusals.hpp"

namespace restaurant_core::store {

struct UnsentSale {
  std::string order_local_id;
  std::string receipt_no;
  std::string at;  // when it was made (clock::iso text)
  SaleSeen sale;
  bool operator==(const UnsentSale&) const = default;
};

RestResult<std::vector<UnsentSale>> unsent_sales(pos_core::db::Connection& conn,
                                                 std::optional<std::string_view> order_local_id = std::nullopt);

}  // namespace restaurant_core::store
