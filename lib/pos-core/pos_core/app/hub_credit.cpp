/*
 * Answers two credit look-ups for a paired till. The unsynced amount comes from the hub's own
 * database alone. The open invoices are asked of the server first: a good answer passes through
 * with_branch_bills, which adds what the branch still holds, and a failed call goes to
 * cached_answer. All database work runs inside PosApp::with_db steps, where TRY hands an error out
 * of the lambda and the caller turns it into a HubError. Each step reads the POS profile first,
 * because its precision is needed to turn minor units into amounts.
 */
#include "pos_core/app/hub_credit.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "pos_core/app/hub_relay.hpp"
#include "pos_core/base/money.hpp"
#include "pos_core/erp/wire/open_invoices.hpp"
#include "pos_core/repo/credit.hpp"
#include "pos_core/repo/open_invoice.hpp"
#include "pos_core/service/open_bills.hpp"
#include "pos_core/service/required_text.hpp"
#include "pos_core/service/sales/priced.hpp"

namespace pos_core::app {

namespace {

using erp::wire::OpenInvoiceRow;
using erp::wire::OpenInvoicesAnswer;
using hub::service::HubError;
using hub::service::HubReply;
using hub::service::TerminalCtx;
using repo::credit::CustomerKeys;

constexpr std::string_view kOpenInvoices = "credit.get_open_invoices";

// The view points into the given string, so the optional must outlive each use of the result.
std::optional<std::string_view> view_of(const std::optional<std::string>& text) {
  return text ? std::optional<std::string_view>(*text) : std::nullopt;
}

// A whole JSON number within the signed 64-bit range.
std::optional<std::int64_t> whole_seconds(const json::Value& params) {
  const json::Value* v = params.is_object() ? params.find("since_secs_ago") : nullptr;
  if (!v) return std::nullopt;
  if (v->kind() == json::Kind::I64) return v->as_i64();
  // An unsigned value is taken only if it fits the signed range: 18446744073709551615 gives none,
  // as 2.5 and "60" do through the last return.
  if (v->kind() == json::Kind::U64 && v->as_u64() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    return static_cast<std::int64_t>(v->as_u64());
  return std::nullopt;
}

// `now` less `seconds` (0 when negative) as a time stamp; none when that lies
// before the earliest instant the clock holds.
std::optional<std::string> since_stamp(clock::Instant now, std::int64_t seconds) {
  // Worked in 128 bits because the product can leave the 64-bit range before anything is
  // subtracted: 11000000000 seconds are 1.1e19 nanoseconds, while a signed 64-bit number ends near
  // 9.22e18.
  const __int128 at = static_cast<__int128>(now.time_since_epoch().count()) -
                      static_cast<__int128>(std::max<std::int64_t>(seconds, 0)) * 1'000'000'000;
  // Only the lower end needs a check: what is subtracted is never negative, so the result cannot
  // lie after `now`.
  if (at < std::numeric_limits<std::int64_t>::min()) return std::nullopt;
  return clock::iso(clock::Instant(std::chrono::nanoseconds(static_cast<std::int64_t>(at))));
}

// The row's name stays unset even when the bill has a server name, so a pending row shows none.
// With p = 2, 1250 minor units become 12.50.
OpenInvoiceRow row_of(const service::open_bills::Bill& bill, std::uint32_t p) {
  OpenInvoiceRow row;
  row.local_id = bill.local_id;
  row.offline_number = bill.offline_number;
  row.outlet = bill.outlet;
  row.posting_date = bill.posting_date;
  row.grand_total = Decimal::from_minor(bill.grand_total_minor, p);
  row.outstanding = Decimal::from_minor(bill.outstanding_minor, p);
  row.pending = true;
  return row;
}

// One matching key is enough, but it must be present on both sides: two rows that both lack a name
// are not taken for the same bill.
bool listed(const std::vector<OpenInvoiceRow>& rows, const service::open_bills::Bill& bill) {
  return std::any_of(rows.begin(), rows.end(), [&](const OpenInvoiceRow& r) {
    return (r.local_id && bill.local_id && *r.local_id == *bill.local_id) ||
           (r.name && bill.name && *r.name == *bill.name);
  });
}

// The server's answer with the branch's pending bills it does not list yet.
HubReply with_branch_bills(PosApp& app, const TerminalCtx& till, const CustomerKeys& keys, json::Value answer) {
  std::vector<OpenInvoiceRow> server_rows;
  // A list that is missing or cannot be read leaves server_rows empty, so nothing counts as listed
  // and each pending bill that still owes something is added.
  if (const json::Value* invoices = answer.is_object() ? answer.find("invoices") : nullptr)
    if (auto read = erp::wire::de::vec_or_null<OpenInvoiceRow>(*invoices)) server_rows = std::move(*read);
  auto added = app.with_db([&](db::Connection& conn) -> Result<std::vector<OpenInvoiceRow>> {
    const std::uint32_t p = service::sales::precision_of(TRY(service::require_profile(conn)));
    std::vector<OpenInvoiceRow> rows;
    for (const auto& bill : TRY(service::open_bills::branch_pending(conn, till.device_id, keys, p, std::nullopt)))
      if (bill.outstanding_minor > 0 && !listed(server_rows, bill)) rows.push_back(row_of(bill, p));
    return rows;
  });
  if (!added) return HubError::from(added.error());
  // An answer that is not an object has no place for rows and goes back as it came, but only after
  // the database step has succeeded.
  if (added->empty() || !answer.is_object()) return answer;
  json::Value* invoices = answer.find("invoices");
  if (!invoices || !invoices->is_array()) {
    answer.set("invoices", json::Value::array());
    // Looked up again because the earlier pointer was null or pointed at the value just replaced.
    invoices = answer.find("invoices");
  }
  // Only the list grows; the other figures in the server's answer stay as the server sent them.
  for (const auto& row : *added) invoices->push(erp::wire::ser::sorted(row));
  return answer;
}

// What the hub last fetched for the customer, marked offline; the server's
// failure when it holds nothing.
HubReply cached_answer(PosApp& app, const CustomerKeys& keys, const erp::ErpError& failure) {
  auto cached = app.with_db([&](db::Connection& conn) -> Result<std::optional<OpenInvoicesAnswer>> {
    const std::uint32_t p = service::sales::precision_of(TRY(service::require_profile(conn)));
    const auto head = TRY(repo::open_invoice::head(conn, keys));
    // The head row decides whether anything is cached. An empty optional means "nothing held" and
    // stays distinct from a database error.
    if (!head) return std::optional<OpenInvoicesAnswer>();
    OpenInvoicesAnswer out;
    out.customer = keys.erp_name ? *keys.erp_name : keys.local_id;
    for (const auto& b : TRY(repo::open_invoice::bills(conn, keys)))
      out.invoices.push_back({b.name, b.local_id, b.offline_number, b.outlet, b.posting_date,
                              Decimal::from_minor(b.grand_total_minor, p), Decimal::from_minor(b.outstanding_minor, p),
                              !b.name.has_value()});
    // The totals come from the head row and are not summed from the bills above.
    out.outstanding = Decimal::from_minor(head->outstanding_minor, p);
    out.advance = Decimal::from_minor(head->advance_minor, p);
    out.more = head->more;
    out.offline = true;
    return std::optional<OpenInvoicesAnswer>(std::move(out));
  });
  if (!cached) return HubError::from(cached.error());
  if (!*cached) return hub::service::erp_error(failure);
  return erp::wire::ser::sorted(**cached);
}

}  // namespace

HubReply hub_credit_unsynced(PosApp& app, const TerminalCtx& till, const json::Value& params) {
  auto erp_name = hub::service::arg_str(params, "erp_name");
  auto local_id = hub::service::arg_str(params, "customer_local_id");
  if (!erp_name && !local_id) return HubError::validation("a customer is required");
  const auto seconds = whole_seconds(params);
  const CustomerKeys keys{local_id.value_or(""), std::move(erp_name)};
  auto owed = app.with_db([&](db::Connection& conn) -> Result<std::string> {
    const std::uint32_t p = service::sales::precision_of(TRY(service::require_profile(conn)));
    // `since` must stay alive until the query returns, as view_of only points into it.
    const auto since = seconds ? since_stamp(app.clock().now(), *seconds) : std::nullopt;
    const std::int64_t minor = TRY(repo::credit::branch_unsynced_owed(conn, till.device_id, keys, p, view_of(since)));
    return money::fmt_minor(minor, p);
  });
  if (!owed) return HubError::from(owed.error());
  json::Value out = json::Value::object();
  out.push_member("unsynced", std::move(*owed));
  return out;
}

HubReply hub_open_invoices(PosApp& app, const TerminalCtx& till, const json::Value& params) {
  const auto erp_link = app.transport();
  // The cache is no substitute here: it is used only after a call was made and failed.
  if (!erp_link) return HubError::unavailable(std::string(kHubNotConnected));
  json::Value args = params.is_object() ? params : json::Value::object();
  std::optional<std::string> local_id;
  if (const json::Value* sent = args.find("customer_local_id"); sent && sent->is_string()) local_id = sent->as_string();
  const CustomerKeys keys{local_id.value_or(""), hub::service::arg_str(args, "customer")};
  // The keys above must be read before this, since it drops the local id. A "device_id" the till
  // sent goes too, whatever its type, so the caller's own is the only one left.
  std::erase_if(args.as_object(),
                [](const json::Member& m) { return m.key == "customer_local_id" || m.key == "device_id"; });
  args.push_member("device_id", till.device_id);
  auto answer = erp_link->call(kOpenInvoices, args);
  if (!answer) return cached_answer(app, keys, answer.error());
  return with_branch_bills(app, till, keys, std::move(*answer));
}

}  // namespace pos_core::app
