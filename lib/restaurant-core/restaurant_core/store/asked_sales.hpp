// The sales a paired till asked its outlet hub to accept and has neither
// stored nor withdrawn (table `rest_asked_sale`).
//
// The hub keeps an accepted sale on the till's hold until the till's money
// reaches it or the till withdraws it. So the till writes down what it asks
// before it asks, and the transaction that stores the sale (or the equal
// share) deletes it; a payment that ends without one deletes it too, having
// withdrawn what the hub may have accepted. A row left behind is a till
// stopped between its question and its answer: it is withdrawn on the hub
// once the till is back (Restaurant::send_withdrawals), so that no
// acceptance outlives the till's knowledge of it.
//
// - `ask(conn, sale)`: writes the row (replacing one of the same sale id).
// - `forget(conn, sale_id)`: deletes it; nothing when there is none.
// - `asked(conn)`: every row, oldest first (then by sale id). A withdrawal
//   that does not read as JSON reads as null.
// - `is_asked(conn, sale_id)`: whether the sale's row is there.
//
// Free functions over the caller's connection or open transaction (they
// never begin or commit). One thread at a time. Failures: Internal
// "database error: " + the database's text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "pos_core/db/connection.hpp"
#include "pos_core/json/value.hpp"
#include "restaurant_core/error.hpp"

namespace restaurant_core::store {

struct AskedSale {
  std::string sale_id;
  std::string order_local_id;
  pos_core::json::Value withdrawal;  // the hub method's arguments that withdraw it
  std::string asked_at;              // clock::iso text
  bool operator==(const AskedSale&) const = default;
};

RestResult<void> ask(pos_core::db::Connection& conn, const AskedSale& sale);
RestResult<void> forget(pos_core::db::Connection& conn, std::string_view sale_id);
RestResult<std::vector<AskedSale>> asked(pos_core::db::Connection& conn);
RestResult<bool> is_asked(pos_core::db::Connection& conn, std::string_view sale_id);

}  // namespace restaurant_core::store
