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
// `return_overrun(conn, return document)`: a till's return against an
// invoice the hub holds (by its local id, or its server name) may take back
// of each line at most what was sold less what the branch's returns against
// it (refused ones aside) took back already. More is answered: the first
// such line named (the item's name on the sale, else its code; the invoice's
// offline number; what is left and what the return takes), and whether
// nothing at all is left of the lines the return takes. Two tills returning
// one line at once are thus taken once. A return of an invoice the hub does
// not hold answers none: the server checks it.
//
// Pure apart from the catalogue and batch look-ups of the copy's lines.
#pragma once

#include <optional>
#include <string>

#include "pos_core/base/error.hpp"
#include "pos_core/db/connection.hpp"
#include "pos_core/json/value.hpp"
#include "pos_core/repo/branch_invoice.hpp"

namespace pos_core::hub::service {

Result<json::Value> server_invoice_from_branch(db::Connection& conn, const repo::branch::BranchInvoiceRow& row,
                                               const repo::branch::ReturnedByLine& returned, const Decimal& credited);
struct ReturnOverrun {
  bool nothing_left = false;
  std::string message;
};
Result<std::optional<ReturnOverrun>> return_overrun(db::Connection& conn, const json::Value& payload);
void add_returned(json::Value& answer, const repo::branch::ReturnedByLine& returned);

}  // namespace pos_core::hub::service
