// The outlet's invoices on the hub for its paired tills: "hub.list_invoices"
// (search and list every till's invoices and returns) and
// "hub.invoice_status" (what became at the server of the calling till's own
// pushed documents).
//
// `invoice_filter(params)`: "filter" read as an `InvoiceFilter` ("Invalid
// invoice filter: <reader's text>"), its query at most 140 characters
// ("Search text is too long"). `like_pattern(query)`: the trimmed query
// lower-cased (ASCII, as the database folds the stored texts), "\", "%" and
// "_" escaped with "\", between "%"s. `list_invoices(conn, filter)`: newest
// first (then offline number descending), matched on the offline number,
// server name or customer, by kind and sync state, at most the limit held to
// 1-500.
//
// `status_ids(params)`: the text elements of "local_ids" in order (others
// skipped), at most 200 ("Too many documents in one request").
// `invoice_statuses(conn, device_id, ids)`: per id asked, in order, the
// newest branch event of that document pushed by `device_id`; an id the hub
// has not received from that till is left out.
//
// Pure apart from the two readers, which only read the caller's connection.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "pos_core/base/error.hpp"
#include "pos_core/db/connection.hpp"
#include "pos_core/erp/wire/push.hpp"
#include "pos_core/hub/service.hpp"
#include "pos_core/json/value.hpp"
#include "pos_core/types/invoice.hpp"

namespace pos_core::hub::service {

inline constexpr std::size_t kMaxSearchChars = 140;
inline constexpr std::uint32_t kMaxInvoiceRows = 500;
inline constexpr std::size_t kMaxStatusIds = 200;

std::expected<types::InvoiceFilter, HubError> invoice_filter(const json::Value& params);
std::string like_pattern(std::string_view query);
Result<std::vector<types::InvoiceSummary>> list_invoices(db::Connection& conn, const types::InvoiceFilter& filter);

std::expected<std::vector<std::string>, HubError> status_ids(const json::Value& params);
Result<std::vector<erp::wire::HubDocStatus>> invoice_statuses(db::Connection& conn, std::string_view device_id,
                                                              const std::vector<std::string>& ids);

}  // namespace pos_core::hub::service
