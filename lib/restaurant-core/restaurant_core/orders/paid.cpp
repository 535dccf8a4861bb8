/*
 * Decides whether an order's lines are fully paid and, if so, turns the order to "paid". Payment
 * is read from two places: the parts of the standing bill that have an invoice, and the shares
 * recorded on each line, less those whose invoice was returned in full. `line_payments` loads both
 * once, and the line checks then work on that result without the database.
 */
#include "restaurant_core/orders/paid.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "pos_core/repo/returns.hpp"
#include "restaurant_core/bill/holds.hpp"
#include "restaurant_core/engine/statuses.hpp"
#include "restaurant_core/store/standing.hpp"

namespace restaurant_core::orders::paid {

using engine::model::Line;
using engine::model::OrderState;
using pos_core::db::Connection;

namespace {

// The shares of the line on parts an invoice paid; none with `whole` set
// when the whole line is on one.
std::set<std::uint32_t> invoiced_shares(const Line& l, const store::BillProgress& progress, bool& whole) {
  std::set<std::uint32_t> shares;
  whole = false;
  for (const store::PaidPart& part : progress.parts) {
    // A part without an entry, or with an empty one, has no invoice yet and does not count.
    auto paid = progress.paid.find(part.part_id);
    if (paid == progress.paid.end() || paid->second.empty()) continue;
    for (const store::PaidLine& pl : part.lines) {
      if (pl.line_id != l.line_id) continue;
      if (!pl.share_no) whole = true;
      else shares.insert(*pl.share_no);
    }
  }
  return shares;
}

bool live(const Line& l) { return l.status != "cancelled"; }

}  // namespace

bool LinePayments::has_standing_share(const Line& l) const {
  return std::any_of(l.paid_shares.begin(), l.paid_shares.end(),
                     [&](const auto& share) { return !returned_shares.contains(share.second); });
}

RestResult<LinePayments> line_payments(Connection& conn, const OrderState& s) {
  LinePayments out;
  out.progress = TRY(store::standing_bill(conn, s.local_id));
  std::vector<std::string> invoices;
  for (const Line& l : s.lines)
    for (const auto& [no, invoice] : l.paid_shares) invoices.push_back(invoice);
  // Without recorded shares the lookup is skipped and the set stays empty.
  if (!invoices.empty()) out.returned_shares = TRY(pos_core::repo::invoice::returned_in_full(conn, invoices));
  return out;
}

bool line_paid_in_part(const Line& l, const store::BillProgress& progress) {
  bool whole = false;
  return !invoiced_shares(l, progress, whole).empty() || whole;
}

bool line_paid(const Line& l, const LinePayments& payments) {
  std::set<std::uint32_t> shares;
  if (payments.progress) {
    bool whole = false;
    shares = invoiced_shares(l, *payments.progress, whole);
    if (whole) return true;
  }
  // Both sources go into one set, so a share found in both counts once. With share_count 3, shares
  // 1 and 2 on invoiced parts and 2 and 3 on the line make three distinct shares: paid.
  for (const auto& [no, invoice] : l.paid_shares)
    if (!payments.returned_shares.contains(invoice)) shares.insert(no);
  // A line not split into at least two shares can only be paid as a whole, above.
  return l.share_count >= 2 && shares.size() >= l.share_count;
}

bool all_lines_paid(const OrderState& s, const LinePayments& payments) {
  // True also when every line is cancelled, so `nothing_left` first asks for a live line.
  return std::all_of(s.lines.begin(), s.lines.end(), [&](const Line& l) { return !live(l) || line_paid(l, payments); });
}

RestResult<bool> nothing_left(Connection& conn, const OrderState& s) {
  if (!s.invoiced || std::none_of(s.lines.begin(), s.lines.end(), live)) return false;
  const LinePayments payments = TRY(line_payments(conn, s));
  // Money still counted as taken on the standing bill keeps the order open, even with every line
  // paid.
  if (payments.progress && (store::taken(*payments.progress) + store::taken_elsewhere(*payments.progress)).is_positive())
    return false;
  return all_lines_paid(s, payments);
}

RestResult<bool> paid_when_nothing_left(Connection& conn, OrderState& s, std::string_view at) {
  if (!engine::is_unsettled_status(s.status)) return false;
  if (!TRY(nothing_left(conn, s))) return false;
  s.status = "paid";
  // An earlier payment time is kept.
  if (!s.paid_at) s.paid_at = std::string(at);
  TRY(holds::release_order(conn, s.local_id));
  return true;
}

}  // namespace restaurant_core::orders::paid
