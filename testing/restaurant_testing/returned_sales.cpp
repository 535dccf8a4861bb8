/*
 * Inserts the row that ties a sale to its order, with an empty line list and a fixed creation
 * time; a failed insert prints the database's message and aborts the test program.
 */
#include "restaurant_testing/returned_sales.hpp"

#include <cstdio>
#include <cstdlib>

namespace restaurant_testing {

void settled_order(pos_core::db::Connection& conn, std::string_view id, std::string_view order) {
  const auto written = conn.execute(
      "INSERT INTO rest_invoice_lines (invoice_local_id, order_local_id, lines_json, created_at) "
      "VALUES (?1, ?2, '[]', '2026-01-05T09:00:00.000Z')",
      id, order);
  if (written) return;
  std::fprintf(stderr, "returned sales: settlement link: %s\n", written.error().message.c_str());
  std::abort();
}

}  // namespace restaurant_testing
