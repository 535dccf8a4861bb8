/*
 * Reads an invoice through `de::record` and writes it through `ser::sorted`, which orders its
 * object keys.
 */
#include "pos_core/erp/wire/server_invoice.hpp"

namespace pos_core::erp::wire {

json::ReadResult<ServerInvoice> ServerInvoice::deserialize(const json::Value& v) {
  return de::record<ServerInvoice>(v);
}

json::Value to_value(const ServerInvoice& invoice) { return ser::sorted(invoice); }

}  // namespace pos_core::erp::wire
