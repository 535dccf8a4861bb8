/*
 * Compares what a settled bill charged with the order it came from and keeps the outcome in one
 * row per invoice. A row starts "open" with a copy of the billed lines; once the order has
 * finished, the comparison turns it into "ok" or "gap". Sales that arrive after their order ended
 * skip the comparison and are written as "gap" straight away, told apart by the order status
 * inside their gap. Inserts ignore an invoice that already has a row, so repeating a call does not
 * undo a decision.
 */
#include "restaurant_core/bill/charges.hpp"

#include <algorithm>
#include <set>

#include "pos_core/logging/log.hpp"
#include "pos_core/repo/catalog.hpp"
#include "pos_core/repo/invoice.hpp"
#include "pos_core/repo/profile.hpp"
#include "restaurant_core/bill/shares.hpp"

namespace restaurant_core::charges {

namespace json = pos_core::json;
namespace logging = pos_core::logging;
using pos_core::Decimal;
using pos_core::db::Connection;
using engine::model::Line;
using engine::model::OrderState;

namespace {

constexpr logging::Target kLog{"restaurant_core::charges"};
// Used when the database holds no profile yet. A loaded profile's own precision is clamped and
// then held to at most `kMaxPlaces`.
constexpr std::uint32_t kDefaultPlaces = 2;
constexpr std::uint32_t kMaxPlaces = 6;

// A line whose amount cannot be worked out counts as zero. It can still appear in a gap through
// its quantity.
Decimal amount_of(const Line& line) {
  auto amount = engine::model::line_amount(line);
  return amount ? *amount : Decimal();
}

// Keeps a line that was charged too much from lowering the total of the lines that were charged
// too little.
Decimal at_least_zero(const Decimal& d) { return d.is_negative() ? Decimal() : d; }

// A void counts only when it came from a merge, because the dishes then live on in another order.
// After a plain void the rows stay "open".
bool finished(const OrderState& order) {
  return order.status == "closed" || order.status == "paid" || (order.status == "void" && order.merged_into);
}

RestResult<std::uint32_t> places_of(Connection& conn) {
  const auto profile = TRY(pos_core::repo::profile::load(conn));
  if (!profile) return kDefaultPlaces;
  return std::min<std::uint32_t>(
      pos_core::repo::invoice::clamp_precision(profile->bootstrap.profile.currency_precision), kMaxPlaces);
}

}  // namespace

// Amounts stay unrounded here, so that `gap` rounds only once, on the difference.
std::vector<CopyLine> copy_lines(const std::vector<Line>& lines) {
  std::vector<CopyLine> out;
  for (const Line& line : lines) {
    if (line.status == "cancelled") continue;
    out.push_back(CopyLine{line.line_id, line.item_code, line.qty, amount_of(line)});
  }
  return out;
}

RestResult<void> record(Connection& conn, std::string_view invoice_local_id, std::string_view order_local_id,
                        const std::optional<std::string>& receipt_no, const std::vector<CopyLine>& copy,
                        pos_core::clock::Instant now) {
  // The first copy stays: a repeated call neither replaces it nor sets a decided row back to
  // "open".
  TRY(conn.execute("INSERT OR IGNORE INTO rest_charge_check (invoice_local_id, order_local_id, receipt_no, copy_json, "
                   "state, created_at) VALUES (?1, ?2, ?3, ?4, 'open', ?5)",
                   invoice_local_id, order_local_id, receipt_no, json::to_string(json::Codec<std::vector<CopyLine>>::write(copy)), pos_core::clock::iso(now)));
  return {};
}

RestResult<void> record_taken_after(Connection& conn, std::string_view invoice_local_id, std::string_view order_local_id,
                                    const std::optional<std::string>& receipt_no, std::string_view order_status,
                                    const Decimal& amount, pos_core::clock::Instant now) {
  ChargeGap g;
  g.amount = shares::round(amount, TRY(places_of(conn))).to_string();
  g.order_status = std::string(order_status);
  const std::string at = pos_core::clock::iso(now);
  // The empty copy is never compared, since `check` picks up only rows in state "open". Creation
  // and check time are the same instant.
  TRY(conn.execute("INSERT OR IGNORE INTO rest_charge_check (invoice_local_id, order_local_id, receipt_no, copy_json, "
                   "state, gap_json, created_at, checked_at) VALUES (?1, ?2, ?3, '[]', 'gap', ?4, ?5, ?5)",
                   invoice_local_id, order_local_id, receipt_no, json::to_text(g), at));
  kLog.warn("a sale reached the outlet hub after its order was no longer open",
            {logging::text("order", order_local_id), logging::text("invoice", invoice_local_id),
             logging::text("status", order_status)});
  return {};
}

// An order line of 3 at 30.00 in all, billed as 2 for 20.00, gives a gap line with quantity 1 and
// amount 10.00.
ChargeGap gap(const std::vector<CopyLine>& copy, const OrderState& order, std::uint32_t places) {
  ChargeGap out;
  Decimal total;
  for (const Line& line : order.lines) {
    if (line.status == "cancelled") continue;
    // The test for zero matters: an unsplit line has no shares, and 0 paid of 0 would otherwise
    // count as fully paid and hide the line.
    if (line.share_count != 0 && line.paid_shares.size() >= line.share_count) continue;
    const Decimal amount = amount_of(line);
    Decimal qty = line.qty;
    // A line the copy lacks stays uncharged in full; the subtraction below applies only when the
    // bill saw it.
    Decimal uncharged = amount;
    auto seen = std::ranges::find_if(copy, [&](const CopyLine& c) { return c.line_id == line.line_id; });
    if (seen != copy.end()) {
      qty = at_least_zero(line.qty - seen->qty);
      uncharged = at_least_zero(amount - seen->amount);
    }
    const Decimal rounded = shares::round(uncharged, places);
    // Either part alone is enough to report the line: a higher price at the same quantity, or an
    // added dish that costs nothing. With no quantity missing, a difference of 0.004 at 2 places
    // rounds to zero and is dropped.
    if (qty.signum() <= 0 && rounded.signum() <= 0) continue;
    // Adds the rounded amounts, so the total equals the sum of the lines listed.
    total += rounded;
    out.lines.push_back(GapLine{line.line_id, line.item_code, line.item_name, shares::plain(qty), rounded.to_string()});
  }
  out.amount = shares::round(total, places).to_string();
  if (order.status == "void" && order.merged_into) out.merged_into = order.merged_into;
  return out;
}

RestResult<std::vector<std::string>> check(Connection& conn, const OrderState& order, pos_core::clock::Instant now) {
  std::vector<std::string> found;
  if (!finished(order)) return found;
  struct Open {
    std::string invoice, copy_json;
  };
  // The rows are collected first and the statement ends with its block, so the updates below do
  // not change the table while it is still being read.
  std::vector<Open> open;
  {
    auto st = TRY(conn.prepare(
        "SELECT invoice_local_id, copy_json FROM rest_charge_check WHERE order_local_id = ?1 AND state = 'open'"));
    TRY(st.bind(1, order.local_id));
    while (TRY(st.step())) open.push_back(Open{st.text(0), st.text(1)});
  }
  if (open.empty()) return found;
  const std::uint32_t places = TRY(places_of(conn));
  for (const Open& row : open) {
    auto parsed = json::parse_for_read(row.copy_json);
    // An unreadable copy stops the whole check. Rows decided earlier in the loop are already
    // written, and undoing them is up to the caller's transaction.
    if (!parsed) return error::fail(error::serialization(parsed.error()));
    auto copy = json::Codec<std::vector<CopyLine>>::read(*parsed);
    if (!copy) return error::fail(error::serialization(copy.error()));
    ChargeGap g = gap(*copy, order, places);
    for (GapLine& line : g.lines) {
      if (line.item_name) continue;
      if (auto item = TRY(pos_core::repo::catalog::get_item(conn, line.item_code))) line.item_name = item->item_name;
    }
    // A merged order is a gap even when every line was charged, so its row can have an empty list
    // of lines.
    const bool ok = g.lines.empty() && !g.merged_into;
    TRY(conn.execute("UPDATE rest_charge_check SET state = ?2, gap_json = ?3, checked_at = ?4 WHERE invoice_local_id = ?1",
                     row.invoice, ok ? "ok" : "gap", ok ? std::optional<std::string>() : std::optional(json::to_text(g)),
                     pos_core::clock::iso(now)));
    if (!ok) {
      kLog.warn("a bill did not charge everything the outlet hub's copy of its order has",
                {logging::text("order", order.local_id), logging::text("invoice", row.invoice)});
      found.push_back(row.invoice);
    }
  }
  return found;
}

// The positions follow the order of `kCheckColumns`. Column 4, the gap, is skipped in the
// initialiser and read below, so a change to that list must be made here too.
ChargeCheck from_row(const pos_core::db::Statement& row) {
  ChargeCheck c{row.text(0), row.text(1), row.opt_text(2), row.text(3), std::nullopt, row.text(5), row.opt_text(6)};
  if (const auto gap_json = row.opt_text(4))
    if (auto read = json::read_text<ChargeGap>(*gap_json)) c.gap = std::move(*read);
  return c;
}

std::vector<std::string> bill_line_ids(const std::vector<bill::BillLine>& lines) {
  std::vector<std::string> out;
  std::set<std::string, std::less<>> seen;
  for (const auto& l : lines) {
    if (!seen.insert(l.line_id).second) continue;
    out.push_back(l.line_id);
    // Checked after the insert, so 500 distinct ids are still returned and the 501st empties the
    // answer. A shortened list would look like a complete one.
    if (out.size() > kMaxLineIds) return {};
  }
  return out;
}

RestResult<std::vector<TakenAfter>> taken_after(Connection& conn) {
  std::vector<TakenAfter> out;
  auto st = TRY(conn.prepare("SELECT invoice_local_id, order_local_id, receipt_no, gap_json FROM rest_charge_check "
                             "WHERE state = 'gap' AND gap_json IS NOT NULL ORDER BY created_at, invoice_local_id"));
  while (TRY(st.step())) {
    auto read = json::read_text<ChargeGap>(st.text(3));
    // Gaps found by `check` have no order status and are passed over here, as are texts that do
    // not read as a gap.
    if (!read || !read->order_status) continue;
    out.push_back(TakenAfter{st.text(0), st.text(1), st.opt_text(2), std::move(*read)});
  }
  return out;
}

RestResult<bool> keep_taken_after(Connection& conn, const TakenAfter& told, pos_core::clock::Instant now) {
  // Without an order status the row could not be told from a gap found by comparing lines, so
  // nothing is written.
  if (!told.gap.order_status) return false;
  ChargeGap g = told.gap;
  // The receipt number is stored in its own column, not in the gap's text.
  g.receipt_no.reset();
  const std::string gap_json = json::to_text(g);
  const std::string at = pos_core::clock::iso(now);
  std::int64_t changed = TRY(conn.execute(
      "INSERT OR IGNORE INTO rest_charge_check (invoice_local_id, order_local_id, receipt_no, copy_json, state, "
      "gap_json, created_at, checked_at) VALUES (?1, ?2, ?3, '[]', 'gap', ?4, ?5, ?5)",
      told.invoice_local_id, told.order_local_id, told.receipt_no, gap_json, at));
  // No inserted row means that the invoice already has one. Only "open" and "ok" give way; a
  // "dismissed" row is not brought back when the hub repeats its word. The update keeps the row's
  // copy, receipt number and creation time.
  if (changed == 0)
    changed = TRY(conn.execute("UPDATE rest_charge_check SET state = 'gap', gap_json = ?2, checked_at = ?3 "
                               "WHERE invoice_local_id = ?1 AND state IN ('open', 'ok')",
                               told.invoice_local_id, gap_json, at));
  // Returning before the warning means that a repeated word from the hub is logged only the first
  // time.
  if (changed == 0) return false;
  kLog.warn("the outlet hub took a sale of this till after its order was no longer open",
            {logging::text("order", told.order_local_id), logging::text("invoice", told.invoice_local_id),
             logging::text("status", *told.gap.order_status)});
  return true;
}

// Rows in state "open" are not counted, since they still wait for their order to finish.
RestResult<std::int64_t> open_count(Connection& conn) {
  auto n = conn.query_int64("SELECT COUNT(*) FROM rest_charge_check WHERE state = 'gap'");
  if (!n) return error::fail(RestError(n.error()));
  return n->value_or(0);
}

}  // namespace restaurant_core::charges
