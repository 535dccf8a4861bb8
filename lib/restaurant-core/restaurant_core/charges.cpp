#include "restaurant_core/charges.hpp"

namespace restaurant_core::charges {

RestResult<std::int64_t> open_count(pos_core::db::Connection& conn) {
  auto tables =
      conn.query_int64("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'rest_charge_check'");
  if (!tables) return error::fail(RestError(tables.error()));
  if (tables->value_or(0) == 0) return std::int64_t{0};
  auto n = conn.query_int64("SELECT COUNT(*) FROM rest_charge_check WHERE state = 'gap'");
  if (!n) return error::fail(RestError(n.error()));
  return n->value_or(0);
}

}  // namespace restaurant_core::charges
