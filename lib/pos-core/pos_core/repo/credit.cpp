/*
 * Works out what a customer owes beyond the last fetched balance, in minor units. The fetched
 * figures come from customer and customer_credit; newer movements are summed from this device's
 * invoices and receipts, or from the branch tables on behalf of another till. Customers are
 * matched by local id or, when given, by ERP name. Sums of minor units are overflow-checked here,
 * and an overflow is returned as an error.
 */
#include "pos_core/repo/credit.hpp"

#include <limits>

#include "pos_core/json/value.hpp"
#include "pos_core/base/money.hpp"
#include "pos_core/repo/account_receipt.hpp"
#include "pos_core/repo/device.hpp"
#include "pos_core/base/text.hpp"

namespace pos_core::repo::credit {

namespace {

// The builtin reports overflow instead of running into undefined signed arithmetic.
Result<std::int64_t> minus(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (__builtin_sub_overflow(a, b, &out)) return error::fail(error::validation("amount out of range"));
  return out;
}

Result<std::int64_t> plus(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (__builtin_add_overflow(a, b, &out)) return error::fail(error::validation("amount out of range"));
  return out;
}

// The decimal held as text in member `key` of a payload object; none for a
// missing member, another JSON kind, or text that is not a decimal.
std::optional<Decimal> payload_decimal(const json::Value& payload, std::string_view key) {
  const json::Value* member = payload.is_object() ? payload.find(key) : nullptr;
  if (!member) return std::nullopt;
  const std::string* s = member->if_string();
  if (!s) return std::nullopt;
  auto d = Decimal::from_text(pos_core::text::trim(*s));
  if (!d) return std::nullopt;
  return *d;
}

Result<json::Value> parse_payload(const std::string& text) {
  auto v = json::parse(text, json::ParseMode::Value);
  if (!v) return error::fail(error::serialization(v.error().message));
  return std::move(*v);
}

// Returns count negative: a sale with 500 on account and a return with 200 give 300. Refused
// invoices are left out. Synced ones count only if synced after ?3, since an earlier one would be
// counted twice with the fetched balance; with ?3 unset, none of them count.
constexpr std::string_view kOwnOnAccount =
    "SELECT COALESCE(SUM(CASE WHEN is_return = 0 THEN on_account_minor ELSE -on_account_minor END), 0) "
    "FROM sales_invoice WHERE on_account_minor > 0 "
    "AND (customer_local_id = ?1 OR (?2 IS NOT NULL AND customer = ?2)) "
    "AND sync_state <> 'refused' "
    "AND (sync_state <> 'synced' OR (?3 IS NOT NULL AND synced_at > ?3))";

// A customer may have a row under each key. The one fetched last wins, and on a tie the local id's
// row.
constexpr std::string_view kCached =
    "SELECT outstanding_minor, limit_minor, fetched_at, local_fetched_at, overdue_minor, oldest_unpaid, "
    "credit_days FROM customer_credit "
    "WHERE customer_key = ?1 OR (?2 IS NOT NULL AND customer_key = ?2) "
    "ORDER BY local_fetched_at DESC, CASE WHEN customer_key = ?1 THEN 0 ELSE 1 END LIMIT 1";

constexpr std::string_view kBranchReturns =
    "SELECT payload_json FROM branch_invoice WHERE is_return = 1 AND sync_state <> 'refused' "
    "AND (return_against_local_id = ?1 OR (?2 IS NOT NULL AND return_against_erp = ?2))";

// Leaves out the asking device's own invoices. Amounts are inside the payload, so the rows can't
// be summed in SQL.
constexpr std::string_view kBranchOnAccount =
    "SELECT payload_json, is_return FROM branch_invoice WHERE device_id <> ?1 "
    "AND (customer_local_id = ?2 OR (?3 IS NOT NULL AND customer = ?3)) "
    "AND sync_state <> 'refused' "
    "AND (sync_state <> 'synced' OR (?4 IS NOT NULL AND updated_at > ?4))";

// Only cash receipts count, and an unsent one counts whatever ?4 is.
constexpr std::string_view kBranchReceipts =
    "SELECT COALESCE(SUM(amount_minor), 0) FROM branch_receipt WHERE device_id <> ?1 AND cash = 1 "
    "AND (customer_local_id = ?2 OR (?3 IS NOT NULL AND customer = ?3)) "
    "AND (first_sent_at IS NULL OR (?4 IS NOT NULL AND first_sent_at > ?4))";

}  // namespace

Result<PulledLimit> pulled_limit(db::Connection& conn, std::string_view local_id) {
  auto st = TRY(conn.prepare(
      "SELECT credit_limit_minor, credit_limit_updated_at FROM customer WHERE local_id = ?1"));
  TRY(st.bind(1, local_id));
  // An unknown customer gives an empty limit, not an error.
  if (!TRY(st.step())) return PulledLimit{};
  return PulledLimit{st.opt_int64(0), st.opt_text(1).value_or("")};
}

Result<std::int64_t> unsynced_owed(db::Connection& conn, const CustomerKeys& keys,
                                   std::optional<std::string_view> since) {
  auto sold = TRY(conn.query_int64(kOwnOnAccount, keys.local_id, keys.erp_name, since));
  auto received = TRY(account_receipt::unsynced_for(conn, keys, since));
  // Not held at zero: receipts larger than the sales give a negative amount.
  return minus(sold.value_or(0), received);
}

Result<std::optional<CachedCredit>> cached(db::Connection& conn, const CustomerKeys& keys) {
  auto st = TRY(conn.prepare(kCached));
  TRY(st.bind_all(keys.local_id, keys.erp_name));
  if (!TRY(st.step())) return std::optional<CachedCredit>{};
  CachedCredit c;
  c.outstanding_minor = st.int64(0);
  c.limit_minor = st.opt_int64(1);
  c.fetched_at = st.text(2);
  c.local_fetched_at = st.text(3);
  c.overdue_minor = st.opt_int64(4);
  c.oldest_unpaid = st.opt_text(5);
  // A missing, negative or too large day count leaves credit_days as it was, since the cast would
  // otherwise wrap.
  if (auto days = st.opt_int64(6); days && *days >= 0 && *days <= std::numeric_limits<std::uint32_t>::max())
    c.credit_days = static_cast<std::uint32_t>(*days);
  return std::optional<CachedCredit>(std::move(c));
}

// Adds up credit_offset over the invoice's returns as exact decimals. A return without a readable
// offset is skipped, but a payload that is not valid JSON fails the whole call.
Result<Decimal> branch_credited(db::Connection& conn, std::string_view invoice_local_id,
                                std::optional<std::string_view> invoice_erp_name) {
  auto st = TRY(conn.prepare(kBranchReturns));
  TRY(st.bind_all(invoice_local_id, invoice_erp_name));
  Decimal total(0);
  while (TRY(st.step())) {
    json::Value payload = TRY(parse_payload(st.text(0)));
    if (auto offset = payload_decimal(payload, "credit_offset")) total = TRY(Decimal::checked_add(total, *offset));
  }
  return total;
}

Result<std::int64_t> branch_unsynced_owed(db::Connection& conn, std::string_view asking_device_id,
                                          const CustomerKeys& keys, std::uint32_t precision,
                                          std::optional<std::string_view> since) {
  std::int64_t owed = 0;
  {
    auto st = TRY(conn.prepare(kBranchOnAccount));
    TRY(st.bind_all(asking_device_id, keys.local_id, keys.erp_name, since));
    while (TRY(st.step())) {
      json::Value payload = TRY(parse_payload(st.text(0)));
      const bool is_return = st.int64(1) != 0;
      // Sales and returns keep their amount under different keys. At precision 2, a sale's
      // on_account of "12.50" adds 1250 and a return's credit_offset of "2.50" takes off 250,
      // leaving 1000.
      auto amount = payload_decimal(payload, is_return ? "credit_offset" : "on_account");
      if (!amount || !amount->is_positive()) continue;
      const std::int64_t minor = TRY(money::to_minor(*amount, precision));
      owed = TRY(is_return ? minus(owed, minor) : plus(owed, minor));
    }
  }
  auto received = TRY(conn.query_int64(kBranchReceipts, asking_device_id, keys.local_id, keys.erp_name, since));
  owed = TRY(minus(owed, received.value_or(0)));

  // The hub's own cash receipts live in account_receipt; they count for every
  // other till that asks, never for the hub itself.
  auto own_device = TRY(device::load(conn));
  // Ids are compared without regard to ASCII case. If no device is stored, this step is skipped.
  if (own_device &&
      pos_core::text::ascii_lower(own_device->device_id) != pos_core::text::ascii_lower(asking_device_id)) {
    auto own_received = TRY(account_receipt::unsynced_for(conn, keys, since));
    owed = TRY(minus(owed, own_received));
  }
  return owed;
}

}  // namespace pos_core::repo::credit
