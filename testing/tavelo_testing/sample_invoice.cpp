/*
 * Returns an invoice header in which only the two identifiers come from the caller; members not
 * set here keep the values a new NewInvoice has.
 */
#include "tavelo_testing/sample_invoice.hpp"

namespace tavelo_testing {

pos_core::repo::invoice::NewInvoice sample_sale(std::string_view local_id, std::string_view offline_number) {
  pos_core::repo::invoice::NewInvoice inv;
  inv.local_id = local_id;
  inv.offline_number = offline_number;
  inv.pos_profile = "Main POS";
  inv.company = "Tavelo LLC";
  inv.customer_name = "Walk-in";
  inv.posting_date = "2026-01-05";
  inv.posting_time = "11:08:09";
  inv.currency = "SAR";
  inv.cashier = "cashier@example.com";
  inv.currency_precision = 2;
  return inv;
}

}  // namespace tavelo_testing
