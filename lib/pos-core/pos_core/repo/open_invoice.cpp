/*
 * Reads back the cached answer about a customer's open bills with two queries that share one key
 * match: the local id, or the server name when there is one. If rows exist under both keys, head
 * picks a single row while bills returns them all.
 */
#include "pos_core/repo/open_invoice.hpp"

namespace pos_core::repo::open_invoice {

Result<std::optional<CachedHead>> head(db::Connection& conn, const credit::CustomerKeys& keys) {
  // The newest row is found by comparing fetched_at in SQL, so its stored format must sort by
  // time.
  auto st = TRY(conn.prepare(
      "SELECT outstanding_minor, advance_minor, more, as_of, fetched_at FROM customer_open_invoice_head "
      "WHERE customer_key = ?1 OR (?2 IS NOT NULL AND customer_key = ?2) ORDER BY fetched_at DESC LIMIT 1"));
  TRY(st.bind_all(keys.local_id, keys.erp_name));
  if (!TRY(st.step())) return std::optional<CachedHead>{};
  return std::optional<CachedHead>(
      CachedHead{st.int64(0), st.int64(1), st.int64(2) != 0, st.opt_text(3), st.text(4)});
}

Result<std::vector<CachedBill>> bills(db::Connection& conn, const credit::CustomerKeys& keys) {
  // Order rests on rowid, so bills must be inserted in the order they should appear.
  auto st = TRY(conn.prepare(
      "SELECT key, name, local_id, offline_number, outlet, posting_date, grand_total_minor, outstanding_minor "
      "FROM customer_open_invoice WHERE customer_key = ?1 OR (?2 IS NOT NULL AND customer_key = ?2) "
      "ORDER BY rowid"));
  TRY(st.bind_all(keys.local_id, keys.erp_name));
  std::vector<CachedBill> out;
  while (TRY(st.step()))
    out.push_back(CachedBill{st.text(0), st.opt_text(1), st.opt_text(2), st.opt_text(3), st.opt_text(4),
                             st.text(5), st.int64(6), st.int64(7)});
  return out;
}

}  // namespace pos_core::repo::open_invoice
