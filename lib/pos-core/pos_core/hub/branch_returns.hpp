// A return against an invoice of the outlet, looked up on the hub: the
// branch copy written in the server's form of a returnable invoice, and the
// branch's returns added to an answer of the server.
//
// `server_invoice_from_branch(conn, row, returned, credited)`: the copy's
// header (its server name, else its local id; `branch_only` when the server
// does not know it yet) and one line per payload item, in order: "idx" the
// item's line number (else its position), the size of its quantity, what
// was returned and what is still returnable (never below 0). A payload that
// is not JSON: Internal "serialization error: ...".
//
// `add_returned(answer, returned)`: for each line of the answer whose
// "idx" the map names, adds the map's quantity to "returned_qty" and lowers
// "returnable_qty" to match (never below 0); others are left as they are.
//
// Pure apart from the catalogue and batch look-ups of the copy's lines.
#pragma once

#include "pos_core/base/error.hpp"
#include "pos_core/db/connection.hpp"
#include "pos_core/json/value.hpp"
#include "pos_core/repo/branch_invoice.hpp"

namespace pos_core::hub::service {

Result<json::Value> server_invoice_from_branch(db::Connection& conn, const repo::branch::BranchInvoiceRow& row,
                                               const repo::branch::ReturnedByLine& returned, const Decimal& credited);
void add_returned(json::Value& answer, const repo::branch::ReturnedByLine& returned);

}  // namespace pos_core::hub::service
