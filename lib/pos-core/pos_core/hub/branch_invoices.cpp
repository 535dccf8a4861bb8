/*
 * Turns a till's request params into checked inputs and answers them from the hub's database. For
 * the list, invoice_filter reads and limits the filter, then list_invoices builds its SQL from it,
 * with like_pattern making search text literal. For the status request, status_ids collects the
 * ids and invoice_statuses looks each one up for the calling device. The checks fail with a
 * validation error, while the readers pass database errors up through TRY.
 */
#include "pos_core/hub/branch_invoices.hpp"

#include <algorithm>
#include <variant>

#include "pos_core/base/text.hpp"
#include "pos_core/base/utf8.hpp"
#include "pos_core/erp/wire/de.hpp"
#include "pos_core/json/record.hpp"
#include "pos_core/repo/branch_invoice.hpp"

namespace pos_core::hub::service {

std::expected<types::InvoiceFilter, HubError> invoice_filter(const json::Value& params) {
  // Params that are no object, or lack "filter", are read as a default json::Value, so the refusal
  // comes from the same reader as for a malformed filter.
  const json::Value* sent = params.is_object() ? params.find("filter") : nullptr;
  auto filter = json::read<types::InvoiceFilter>(sent ? *sent : json::Value());
  if (!filter) return std::unexpected(HubError::validation("Invalid invoice filter: " + filter.error()));
  // The untrimmed query is measured in characters, not bytes. Counting up to 141 is enough to tell
  // 140 from too many.
  if (filter->query && utf8::count(*filter->query, kMaxSearchChars + 1) > kMaxSearchChars)
    return std::unexpected(HubError::validation("Search text is too long"));
  return std::move(*filter);
}

// Works byte by byte, which leaves non-ASCII UTF-8 intact because its bytes are never in A-Z or
// equal to an escaped character. " 50%_Off " becomes "%50\%\_off%".
std::string like_pattern(std::string_view query) {
  std::string out = "%";
  for (char c : text::trim(query)) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c == '\\' || c == '%' || c == '_') out += '\\';
    out += c;
  }
  out += '%';
  return out;
}

Result<std::vector<types::InvoiceSummary>> list_invoices(db::Connection& conn, const types::InvoiceFilter& filter) {
  std::string sql = "SELECT ";
  sql += repo::branch::kBranchInvoiceColumns;
  sql += " FROM ";
  sql += repo::branch::kBranchInvoiceSource;
  sql += " WHERE 1 = 1";
  // Each value is pushed before its placeholder is written, so params.size() is its number. With a
  // query and a sync state these are ?1 and ?2, and the limit is ?3; with neither, the limit is
  // ?1.
  std::vector<std::variant<std::string, std::int64_t>> params;
  if (filter.query && !text::is_blank(*filter.query)) {
    params.emplace_back(like_pattern(*filter.query));
    std::string n = "?";
    n += std::to_string(params.size());
    // One bound pattern serves all three comparisons. The customer column is searched where
    // customer_name is null.
    sql += " AND (lower(b.offline_number) LIKE " + n + " ESCAPE '\\' OR lower(COALESCE(b.erp_name, '')) LIKE " + n +
           " ESCAPE '\\' OR lower(COALESCE(b.customer_name, b.customer, '')) LIKE " + n + " ESCAPE '\\')";
  }
  if (filter.kind == types::InvoiceKind::Sales) sql += " AND b.is_return = 0";
  if (filter.kind == types::InvoiceKind::Returns) sql += " AND b.is_return = 1";
  if (filter.sync_state) {
    params.emplace_back(std::string(types::text(*filter.sync_state)));
    sql += " AND b.sync_state = ?";
    sql += std::to_string(params.size());
  }
  // A limit of 0 becomes 1 and 1000 becomes 500.
  params.emplace_back(static_cast<std::int64_t>(std::clamp<std::uint32_t>(filter.limit, 1, kMaxInvoiceRows)));
  sql += " ORDER BY b.created_at DESC, b.offline_number DESC LIMIT ?";
  sql += std::to_string(params.size());

  auto st = TRY(conn.prepare(sql));
  for (std::size_t i = 0; i < params.size(); ++i) {
    const int at = static_cast<int>(i + 1);
    TRY(std::visit([&](const auto& v) { return st.bind(at, v); }, params[i]));
  }
  std::vector<types::InvoiceSummary> out;
  while (TRY(st.step())) out.push_back(repo::branch::invoice_from_row(st).summary());
  return out;
}

std::expected<std::vector<std::string>, HubError> status_ids(const json::Value& params) {
  std::vector<std::string> ids;
  const json::Value* list = params.is_object() ? params.find("local_ids") : nullptr;
  if (list && list->is_array())
    for (const auto& v : list->as_array())
      if (const std::string* s = v.if_string()) ids.push_back(*s);
  // Counted after the non-text elements are dropped, so those do not use up the allowance.
  if (ids.size() > kMaxStatusIds) return std::unexpected(HubError::validation("Too many documents in one request"));
  return ids;
}

Result<std::vector<erp::wire::HubDocStatus>> invoice_statuses(db::Connection& conn, std::string_view device_id,
                                                              const std::vector<std::string>& ids) {
  std::vector<erp::wire::HubDocStatus> out;
  if (ids.empty()) return out;
  // The server's raw results are kept once the branch store's relay-results
  // columns are in this database.
  const bool results =
      TRY(conn.query_int64("SELECT COUNT(*) FROM pragma_table_info('branch_event') WHERE name = 'result_json'"))
          .value_or(0) > 0;
  // Selecting NULL when result_json is absent keeps column 8 in place for the reads below. The
  // LEFT JOIN keeps events that have no invoice row, and the invoice's fawtara_status wins over
  // the event's.
  const std::string sql =
      std::string("SELECT e.local_id, e.aggregate_type, e.status, e.erp_name, e.erp_modified, e.totals_json, "
                  "COALESCE(i.fawtara_status, e.fawtara_status), e.error_message, ") +
      (results ? "e.result_json" : "NULL") +
      " FROM branch_event e LEFT JOIN branch_invoice i ON i.local_id = e.local_id"
      " WHERE e.device_id = ?1 AND e.local_id = ?2 ORDER BY e.sequence_no DESC, e.received_at DESC LIMIT 1";
  for (const auto& id : ids) {
    auto st = TRY(conn.prepare(sql));
    TRY(st.bind_all(device_id, id));
    if (!TRY(st.step())) continue;
    erp::wire::HubDocStatus s;
    s.local_id = st.text(0);
    s.aggregate_type = st.text(1);
    s.status = st.text(2);
    s.name = st.opt_text(3);
    s.modified = st.opt_text(4);
    // Totals that cannot be read are left unset, and the rest of the status is still answered; the
    // raw result below is treated alike.
    if (const auto totals = st.opt_text(5))
      if (auto read = erp::wire::de::record_text<erp::wire::PushTotals>(*totals)) s.totals = std::move(*read);
    s.fawtara_status = st.opt_text(6);
    s.error_message = st.opt_text(7);
    if (const auto result = st.opt_text(8))
      if (auto read = json::parse(*result)) s.result = std::move(*read);
    out.push_back(std::move(s));
  }
  return out;
}

}  // namespace pos_core::hub::service
