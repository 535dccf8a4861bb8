// The payments whose drawer is not that of the device storing their sale
// (`shift_drawer_share`), so that each drawer of an outlet counts what it
// took when one sale carries payments taken on several devices.
//
// A bill paid in shares on several devices is one invoice, stored on the
// device that made it; a share another device took is a payment row of that
// invoice, but its money is in the drawer that took it. A row here moves
// such a payment within one shift of this till: a positive amount is money
// this drawer took for a sale stored on another device (it stays in this
// drawer), a negative one a payment of a sale stored here that another
// drawer took (it is not in this one). `by_mode` is what the shift's
// figures add to the payments of its own sales (repo/shift.hpp
// `drawer_takings`).
//
// What callers may rely on:
// - `record` writes one row per key: a second row of the same key is left
//   out (answers false) whatever it says, so a writer that sees the same
//   payment twice counts it once. A zero amount writes nothing (false);
//   an amount beyond the minor units at the precision is Validation "amount
//   out of range".
// - No function begins or commits a transaction; callers write inside their
//   own, with the change that moved the payment.
// - Database failures are Internal "database error: " + the database's text.
//
// Thread safety: as the connection (one thread at a time).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pos_core/base/clock.hpp"
#include "pos_core/base/decimal.hpp"
#include "pos_core/base/error.hpp"
#include "pos_core/db/connection.hpp"

namespace pos_core::repo::drawer_share {

struct DrawerShare {
  std::string key;  // the writer's, one per payment row
  std::string shift_local_id;
  std::string invoice_local_id;  // the sale that carries the payment
  std::string order_local_id;
  std::string mode_of_payment;
  Decimal amount;  // + taken here for a sale stored elsewhere; - in a sale here, taken elsewhere
  std::uint32_t precision = 2;
  std::string device_id;  // the other device
  std::string device_name;
  bool operator==(const DrawerShare&) const = default;
};

Result<bool> record(db::Connection& conn, const DrawerShare& share, clock::Instant now);

// The rows of a shift in the order written.
Result<std::vector<DrawerShare>> of_shift(db::Connection& conn, std::string_view shift_local_id);

// The signed amounts of a shift's rows by mode, modes in the order first
// written, with the number of rows.
struct ByMode {
  std::vector<std::pair<std::string, Decimal>> amounts;
  std::uint64_t rows = 0;
};
Result<ByMode> by_mode(db::Connection& conn, std::string_view shift_local_id);

}  // namespace pos_core::repo::drawer_share
