// How the returns and receipts reach the outlet's other tills' invoices.
//
// - `master_call` (a paired till): one method on its outlet hub with JSON
//   parameters ("hub.get_invoice" with {"local_id"}); an Unreachable or
//   Timeout error means the hub could not be reached, a NotFound error that
//   it holds no such thing.
// - `return_lookup` (the outlet hub): the invoice as the hub answers
//   "returns.get_invoice_for_return" for its paired tills, from its branch
//   store or the server, with the other tills' returns counted in.
// - `invoice_view` (the outlet hub): the branch store's copy of a paired
//   till's invoice, with the short name of the till that made it.
//
// A till built without the outlet-hub subsystems has no link: a paired till
// then calls its hub over its own transport (which reaches the hub), and the
// hub asks the server itself.
// Implementations are shared and called from any thread; `invoice_view`
// runs inside the caller's database step.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "pos_core/base/error.hpp"
#include "pos_core/db/connection.hpp"
#include "pos_core/erp/error.hpp"
#include "pos_core/erp/wire/server_invoice.hpp"
#include "pos_core/json/value.hpp"
#include "pos_core/types/invoice.hpp"

namespace pos_core::app {

// Another till's invoice and the short name of that till.
using BranchInvoice = std::pair<types::InvoiceView, std::optional<std::string>>;

class BranchLink {
 public:
  virtual ~BranchLink() = default;
  virtual erp::ErpResult<json::Value> master_call(std::string_view method, const json::Value& params) const = 0;
  virtual erp::ErpResult<erp::wire::ServerInvoice> return_lookup(std::string_view name) const = 0;
  virtual Result<std::optional<BranchInvoice>> invoice_view(db::Connection& conn,
                                                            std::string_view local_id) const = 0;
};

}  // namespace pos_core::app
