/*
 * Stores the payments that move between drawers and sums them up for a shift. record turns the
 * decimal amount into whole minor units and keeps the precision beside it; of_shift uses that
 * precision to turn them back, and by_mode adds up what of_shift returns. Amounts keep their sign
 * all the way through.
 */
#include "pos_core/repo/drawer_share.hpp"

#include <algorithm>

#include "pos_core/base/money.hpp"
#include "pos_core/repo/invoice.hpp"

namespace pos_core::repo::drawer_share {

Result<bool> record(db::Connection& conn, const DrawerShare& share, clock::Instant now) {
  // Returns before the key is used, so a later non-zero amount with the same key can still be
  // recorded.
  if (share.amount.is_zero()) return false;
  // For example 12.50 at precision 2 is stored as 1250.
  const std::int64_t minor = TRY(money::to_minor(share.amount, share.precision));
  const std::int64_t written = TRY(conn.execute(
      "INSERT INTO shift_drawer_share (share_key, shift_local_id, invoice_local_id, order_local_id, mode_of_payment, "
      "amount_minor, currency_precision, device_id, device_name, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, "
      "?9, ?10) ON CONFLICT (share_key) DO NOTHING",
      share.key, share.shift_local_id, share.invoice_local_id, share.order_local_id, share.mode_of_payment, minor,
      static_cast<std::int64_t>(share.precision), share.device_id, share.device_name, clock::iso(now)));
  // A key that is already there makes the insert change 0 rows, which gives false.
  return written > 0;
}

Result<std::vector<DrawerShare>> of_shift(db::Connection& conn, std::string_view shift_local_id) {
  // Rows written at the same instant fall back to rowid, so their order stays that of writing.
  auto st = TRY(conn.prepare(
      "SELECT share_key, shift_local_id, invoice_local_id, order_local_id, mode_of_payment, amount_minor, "
      "currency_precision, device_id, device_name FROM shift_drawer_share WHERE shift_local_id = ?1 "
      "ORDER BY created_at, rowid"));
  TRY(st.bind(1, shift_local_id));
  std::vector<DrawerShare> out;
  while (TRY(st.step())) {
    DrawerShare s;
    s.key = st.text(0);
    s.shift_local_id = st.text(1);
    s.invoice_local_id = st.text(2);
    s.order_local_id = st.text(3);
    s.mode_of_payment = st.text(4);
    // Must be set before the amount, which is scaled by it: 1250 is 12.50 at precision 2 but 1.250
    // at 3.
    s.precision = invoice::clamp_precision(st.int64(6));
    s.amount = Decimal::from_minor(st.int64(5), s.precision);
    s.device_id = st.text(7);
    s.device_name = st.text(8);
    out.push_back(std::move(s));
  }
  return out;
}

Result<ByMode> by_mode(db::Connection& conn, std::string_view shift_local_id) {
  ByMode out;
  for (const DrawerShare& s : TRY(of_shift(conn, shift_local_id))) {
    // Counts rows, not modes: +5.00 and -5.00 in one mode give a single entry of zero and a count
    // of 2, so a caller can tell that from a shift without rows.
    ++out.rows;
    // A search through the list instead of a sorted map keeps the modes in the order they first
    // appear.
    auto it = std::find_if(out.amounts.begin(), out.amounts.end(),
                           [&](const auto& m) { return m.first == s.mode_of_payment; });
    if (it == out.amounts.end())
      out.amounts.emplace_back(s.mode_of_payment, s.amount);
    else
      it->second += s.amount;
  }
  return out;
}

}  // namespace pos_core::repo::drawer_share
