// An invoice of any till of the outlet as the hub shows it: the copy a
// paired till pushed (`branch_invoice`, its payload as the till sent it)
// turned into the same `InvoiceView` a till shows of its own invoices.
//
// `branch_invoice_view(conn, local_id)`: none for an id the hub does not
// hold; an invoice the hub made itself comes from its own tables. Otherwise
// the lines are rebuilt from the payload (read leniently: missing or
// unreadable members give their defaults, never an error), their tax split
// recomputed with the hub's profile and the template the invoice names, the
// bill totals taken as the till stated them, the payments (and a "Loyalty
// points" row) as sent, the newest server totals of its push events, the
// posting time read in the outlet's zone, and the receipt QR when the
// profile asks for one. The pair holds the short code of the till that made
// it. A payload that is not JSON: Internal "serialization error: ..."; no
// profile: the profile's refusal.
//
// `batch_expiry(conn, item)`: the expiry of the item's "batch_no" on the
// hub, none when unknown or on any failure.
//
// Reads only, on the caller's connection.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "pos_core/base/error.hpp"
#include "pos_core/db/connection.hpp"
#include "pos_core/json/value.hpp"
#include "pos_core/types/invoice.hpp"

namespace pos_core::hub::service {

using BranchInvoice = std::pair<types::InvoiceView, std::optional<std::string>>;

Result<std::optional<BranchInvoice>> branch_invoice_view(db::Connection& conn, std::string_view local_id);
std::optional<std::string> batch_expiry(db::Connection& conn, const json::Value& item);

}  // namespace pos_core::hub::service
