#include "restaurant_core/charges.hpp"

namespace restaurant_core::charges {

RestResult<std::int64_t> open_count(pos_core::db::Connection& conn) {
  auto n = conn.query_int64("SELECT COUNT(*) FROM rest_charge_check WHERE state = 'gap'");
  if (!n) return error::fail(RestError(n.error()));
  return n->value_or(0);
}

}  // namespace restaurant_core::charges
