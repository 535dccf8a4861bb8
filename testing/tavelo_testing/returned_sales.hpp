// Sales and returns written straight into a till's tables, as the till (or
// the outlet hub) would have left them: this till's own sale with its lines,
// a return against it by local id, branch id or server name (a return
// synced from the server is stored against the server's name), and on the
// outlet hub a paired till's copy of a sale or a return (`branch_invoice`,
// its payload as pushed).
//
// Lines are (line number, quantity): a sale's lines as sold, a return's as
// given back against the sale's line (written negative, as a return keeps
// them). Failed writes abort with the database's message.
//
// One thread at a time, like the connection.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pos_core/db/connection.hpp"

namespace tavelo_testing {

using SaleLines = std::vector<std::pair<std::uint32_t, std::string>>;

// This till's sale `id` (its offline number too) of `total_minor` SAR halalas
// (2 places), with a server name once synced.
void store_sale(pos_core::db::Connection& conn, std::string_view id, std::int64_t total_minor, const SaleLines& lines,
                const std::optional<std::string>& erp_name = std::nullopt);

struct ReturnAgainst {
  std::optional<std::string> local_id;
  std::optional<std::string> branch_id;
  std::optional<std::string> erp_name;
};

// This till's return `id` against a sale, in `sync_state` ("synced" for one
// the server holds, "refused" for one it refused).
void store_return(pos_core::db::Connection& conn, std::string_view id, const ReturnAgainst& against,
                  std::int64_t total_minor, const SaleLines& lines, std::string_view sync_state = "queued");

// A copy on the hub of a sale (`against` empty) or a return pushed by
// `device`, its payload's items with "line_no" (a sale) or
// "against_line_no" (a return) and "qty".
void store_branch_invoice(pos_core::db::Connection& conn, std::string_view id, std::string_view device,
                          std::string_view rounded_total, const SaleLines& lines,
                          const std::optional<ReturnAgainst>& against = std::nullopt,
                          std::string_view sync_state = "at_hub");

}  // namespace tavelo_testing
