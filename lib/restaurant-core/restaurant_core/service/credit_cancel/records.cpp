/*
 * Reads and writes the records behind the cancel of a House Account bill: the till's own credit
 * sales, the cancels already kept, and the bill view built from a plan. A kept cancel is stored as
 * JSON text in rest_credit_cancel and read back by client reference or by bill key, both through
 * one reader. The small rules beside them decide whether a listed bill belongs to this outlet and
 * how much cash may be refunded. Database work runs on the caller's connection, and nothing here
 * opens a transaction.
 */
#include "restaurant_core/service/credit_cancel/records.hpp"

#include "pos_core/base/money.hpp"
#include "pos_core/base/text.hpp"
#include "pos_core/service/shifts/rules.hpp"

namespace restaurant_core::service::credit_cancel {
namespace {

using pos_core::Decimal;

// The EXISTS column tells whether a return already stands against the sale, matched by local id
// or, once the sale has a server name, by that name. A return the server refused does not count,
// so its sale still reads as not returned.
constexpr std::string_view kOwnRowsSql =
    "SELECT si.local_id, si.erp_name, si.offline_number, si.posting_date, si.rounded_total_minor, "
    "si.on_account_minor, si.pos_profile, EXISTS (SELECT 1 FROM sales_invoice r WHERE r.is_return = 1 "
    "AND r.sync_state <> 'refused' AND (r.return_against_local_id = si.local_id OR (si.erp_name IS NOT NULL "
    "AND r.return_against_erp = si.erp_name))) FROM sales_invoice si WHERE si.is_return = 0 "
    "AND si.on_account_minor > 0 AND (si.customer_local_id = ?1 OR (?2 IS NOT NULL AND si.customer = ?2)) "
    "AND si.posting_date >= ?3 ORDER BY si.posting_date DESC, si.created_at DESC LIMIT ?4";

// No row gives an empty optional, while a row whose JSON cannot be read is an error, so a damaged
// record is never taken for "not cancelled yet".
pos_core::Result<std::optional<KeptCancel>> read_kept(pos_core::db::Connection& conn, std::string_view sql,
                                                      std::string_view arg) {
  const auto text = TRY(conn.query_text(sql, arg));
  if (!text) return std::optional<KeptCancel>{};
  auto kept = pos_core::json::read_text<KeptCancel>(*text);
  if (!kept) return pos_core::error::fail(pos_core::error::internal("serialization error: " + kept.error()));
  return std::optional<KeptCancel>(std::move(*kept));
}

template <class... T>
const std::string* first_of(const std::optional<T>&... texts) {
  // Points into the caller's optionals, so they must outlive the result. The first one set wins,
  // even if its text is empty; null means none was set.
  const std::string* found = nullptr;
  ((found = found ? found : (texts ? &*texts : nullptr)), ...);
  return found;
}

}  // namespace

CreditBill Plan::bill(const Decimal& total) const {
  const std::uint32_t dp = pos_core::service::shifts::shift_precision(profile.bootstrap.profile.currency_precision);
  CreditBill b;
  b.key = bill_key;
  if (source) {
    b.local_id = source->local_id;
    b.name = source->erp_name;
  }
  // These four are named locals because first_of returns a pointer into them, read on a later
  // statement.
  const std::optional<std::string> own_number = own ? std::optional<std::string>(own->offline_number) : std::nullopt;
  const std::optional<std::string> listed_number = listed ? listed->offline_number : std::nullopt;
  const std::optional<std::string> source_number = source ? source->offline_number : std::nullopt;
  const std::optional<std::string> source_name = source ? source->erp_name : std::nullopt;
  const std::string* number = first_of(own_number, listed_number, source_number, source_name);
  b.number = number ? *number : bill_key;
  if (source)
    b.posting_date = source->posting_date;
  else if (listed && listed->posting_date)
    b.posting_date = *listed->posting_date;
  b.total = pos_core::money::fmt(total, dp);
  // Without a source, or with no account amount on it, the bill shows zero on account.
  b.on_account = pos_core::money::fmt(source && source->on_account ? dec(*source->on_account) : Decimal(0), dp);
  b.cancellable = false;
  b.cancelled = true;
  return b;
}

pos_core::Result<std::vector<OwnRow>> own_rows(pos_core::db::Connection& conn,
                                               const pos_core::repo::credit::CustomerKeys& keys,
                                               std::string_view first_date) {
  auto st = TRY(conn.prepare(kOwnRowsSql));
  TRY(st.bind(1, keys.local_id));
  TRY(st.bind(2, keys.erp_name));
  TRY(st.bind(3, first_date));
  TRY(st.bind(4, kOwnRows));
  std::vector<OwnRow> out;
  while (TRY(st.step())) {
    OwnRow r;
    r.local_id = st.text(0);
    r.erp_name = st.opt_text(1);
    r.offline_number = st.text(2);
    r.posting_date = st.text(3);
    r.rounded_total_minor = st.int64(4);
    r.on_account_minor = st.int64(5);
    r.pos_profile = st.text(6);
    r.returned = st.int64(7) != 0;
    out.push_back(std::move(r));
  }
  return out;
}

// A named outlet decides alone. With no outlet given, only a bill that has no name either counts
// as this outlet's.
bool listed_here(const ListedBill& bill, std::string_view outlet) {
  if (bill.outlet) return *bill.outlet == outlet;
  return !bill.name;
}

Decimal till_cash_settled(const std::vector<InvoiceSettlement>& settlements) {
  Decimal sum(0);
  for (const auto& s : settlements)
    if (s.from_till && s.mode_type && *s.mode_type == "Cash") sum = sum + s.allocated;
  return sum;
}

// A refund equal to the sum passes: with 6.00 and 4.00, 10.00 is allowed and 10.01 is not.
bool cash_refund_allowed(const Decimal& refund, const Decimal& first, const Decimal& second) {
  return !(refund > first + second);
}

// Text that does not parse as a number counts as zero, with no error raised.
Decimal dec(std::string_view text) {
  auto d = Decimal::from_text(pos_core::text::trim(text));
  return d ? *d : Decimal(0);
}

pos_core::Result<void> keep(pos_core::db::Connection& conn, std::string_view client_ref, std::string_view bill_key,
                            std::string_view return_local_id, const KeptCancel& kept, pos_core::clock::Instant now) {
  KeptCancel stored = kept;
  // The print is left out of the stored copy only; the caller's record keeps it.
  stored.view.print.reset();
  TRY(conn.execute(
      "INSERT OR IGNORE INTO rest_credit_cancel (client_ref, bill_key, return_local_id, view_json, created_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5)",
      client_ref, bill_key, return_local_id, pos_core::json::to_text(stored), pos_core::clock::iso(now)));
  return {};
}

pos_core::Result<std::optional<KeptCancel>> kept_by_ref(pos_core::db::Connection& conn, std::string_view client_ref) {
  return read_kept(conn, "SELECT view_json FROM rest_credit_cancel WHERE client_ref = ?1", client_ref);
}

// The latest cancel wins, and rowid settles rows with the same created_at.
pos_core::Result<std::optional<KeptCancel>> kept_for_bill(pos_core::db::Connection& conn, std::string_view bill_key) {
  return read_kept(conn,
                   "SELECT view_json FROM rest_credit_cancel WHERE bill_key = ?1 ORDER BY created_at DESC, rowid DESC "
                   "LIMIT 1",
                   bill_key);
}

}  // namespace restaurant_core::service::credit_cancel
