/*
 * Turns a shift row and its activity into the view shown to the cashier. view reads the activity
 * and hands it to view_of, which picks the open or the closed form by the row's status;
 * list_shifts and current_view load the profile and go through view. An open shift's expected
 * amounts are worked out afresh on each call, while a closed one's come from its stored payment
 * rows. Both forms start from common_view, and amounts stay Decimal until they are formatted at
 * the shift's precision.
 */
#include "pos_core/service/shifts/view.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "pos_core/base/money.hpp"
#include "pos_core/json/value.hpp"
#include "pos_core/repo/outbox.hpp"
#include "pos_core/service/payload/shift.hpp"
#include "pos_core/service/shifts/open.hpp"
#include "pos_core/service/shifts/rules.hpp"

namespace pos_core::service::shifts {

namespace {

using repo::shift::ModeAmounts;
using repo::shift::ShiftActivity;
using repo::shift::ShiftRow;

// Keeps the order of first appearance, which becomes the order of the rows in the view.
void add_mode(std::vector<std::string>& modes, const std::string& mode) {
  if (std::find(modes.begin(), modes.end(), mode) == modes.end()) modes.push_back(mode);
}

// Holds a count at the 32-bit maximum instead of letting it wrap: 4294967296 gives 4294967295, not
// 0.
std::uint32_t count_of(std::uint64_t n) { return static_cast<std::uint32_t>(std::min<std::uint64_t>(n, UINT32_MAX)); }

std::vector<types::ShiftAmount> amounts(const ModeAmounts& list, std::uint32_t dp) {
  std::vector<types::ShiftAmount> out;
  out.reserve(list.size());
  for (const auto& [mode, amount] : list) out.push_back({mode, money::fmt(amount, dp)});
  return out;
}

Result<std::optional<repo::profile::Profile>> cached_profile(db::Connection& conn) {
  return repo::profile::load(conn);
}

}  // namespace

ModeAmounts expected_rows(const ShiftRow& shift, const ShiftActivity& activity, const repo::profile::Profile* profile) {
  // Seeding the list with the shift's cash mode makes it the first row and guarantees one row even
  // with no profile and no activity.
  std::vector<std::string> modes{shift.cash_mode};
  if (profile) {
    for (const auto& m : profile->bootstrap.payment_methods) add_mode(modes, m.mode_of_payment);
  }
  // What the drawer took: its sales' payments, those the server refused
  // (paid all the same) and the shares moved between the outlet's drawers.
  const ModeAmounts taken = repo::shift::drawer_takings(activity);
  for (const auto& [mode, amount] : taken) add_mode(modes, mode);
  for (const auto& [mode, amount] : activity.receipts) add_mode(modes, mode);

  ModeAmounts out;
  out.reserve(modes.size());
  for (const auto& mode : modes) {
    Decimal amount = repo::shift::sum_for(taken, mode);
    // Compared with the shift's own mode and not through is_cash_mode: with two cash modes in the
    // profile the float would otherwise be counted twice.
    if (mode == shift.cash_mode) amount += shift.opening_float;
    if (is_cash_mode(shift.cash_mode, profile, mode)) {
      amount += repo::shift::sum_for(activity.receipts, mode);
      amount -= repo::shift::sum_for(activity.paid_outs, mode);
    }
    out.emplace_back(mode, amount);
  }
  return out;
}

std::vector<types::ShiftAmount> drawer_paid_out(const ShiftActivity& activity, const ShiftRow& shift,
                                                const repo::profile::Profile* profile) {
  std::vector<types::ShiftAmount> out;
  for (const auto& [mode, amount] : activity.paid_outs) {
    // A paid-out in a mode that is not cash took nothing from the drawer, so it is left out here
    // just as expected_rows does not subtract it.
    if (amount.is_zero() || !is_cash_mode(shift.cash_mode, profile, mode)) continue;
    out.push_back({mode, money::fmt(amount, shift.precision)});
  }
  return out;
}

std::vector<types::ShiftAmount> listed_received(const ShiftActivity& activity, std::uint32_t precision) {
  std::vector<types::ShiftAmount> out;
  for (const auto& [mode, amount] : activity.receipts) {
    // No cash test here, unlike the paid-outs: a card receipt is listed although it does not raise
    // the expected Card amount.
    if (!amount.is_zero()) out.push_back({mode, money::fmt(amount, precision)});
  }
  return out;
}

Result<types::ShiftView> view(db::Connection& conn, const ShiftRow& shift, const repo::profile::Profile* profile) {
  const auto activity = TRY(repo::shift::activity(conn, shift.local_id));
  return view_of(conn, shift, activity, profile);
}

namespace {

// The fields an open and a closed shift's view share.
types::ShiftView common_view(const ShiftRow& shift, const ShiftActivity& activity) {
  const std::uint32_t dp = shift.precision;
  types::ShiftView v;
  v.local_id = shift.local_id;
  v.shift_number = shift.shift_number;
  v.cashier = shift.cashier;
  v.opened_at = shift.opened_at;
  v.closed_at = shift.closed_at;
  v.opening_float = money::fmt(shift.opening_float, dp);
  v.sales_count = count_of(activity.sales_count);
  v.returns_count = count_of(activity.returns_count);
  v.sales_total = money::fmt(activity.sales_total, dp);
  v.returns_total = money::fmt(activity.returns_total, dp);
  // Returns are added because their total carries its own sign: sales of 100.00 and returns of
  // -20.00 give 80.00. The sum is taken before formatting, so no rounded text enters it.
  v.net_total = money::fmt(activity.sales_total + activity.returns_total, dp);
  v.tax_total = money::fmt(activity.tax_total, dp);
  v.expense_count = count_of(activity.paid_out_count);
  v.notes = shift.notes;
  v.sync_state = shift.sync_state;
  v.erp_name = shift.erp_name;
  return v;
}

}  // namespace

// Leaves counted and difference unset, which tells a shift not yet counted from one counted at
// zero.
types::ShiftView open_view(const ShiftRow& shift, const ShiftActivity& activity,
                           const repo::profile::Profile* profile) {
  const std::uint32_t dp = shift.precision;
  types::ShiftView v = common_view(shift, activity);
  v.status = types::ShiftStatus::Open;
  v.expected = amounts(expected_rows(shift, activity, profile), dp);
  v.paid_out = drawer_paid_out(activity, shift, profile);
  v.received = listed_received(activity, dp);
  v.on_account = payload::on_account_summary(activity, dp);
  return v;
}

// Expected amounts are taken from the stored rows and not worked out again, so a later change to
// the profile cannot alter them.
types::ShiftView closed_view(const ShiftRow& shift, const ShiftActivity& activity,
                             const std::vector<repo::shift::ShiftPayment>& payments, const json::Value* document) {
  const std::uint32_t dp = shift.precision;
  types::ShiftView v = common_view(shift, activity);
  v.status = types::ShiftStatus::Closed;
  std::vector<types::ShiftAmount> counted, difference;
  for (const auto& p : payments) {
    v.expected.push_back({p.mode_of_payment, money::fmt(p.expected, dp)});
    counted.push_back({p.mode_of_payment, money::fmt(p.counted, dp)});
    // Negative when the drawer is short: 140.00 counted against 145.50 expected gives -5.50.
    difference.push_back({p.mode_of_payment, money::fmt(p.counted - p.expected, dp)});
  }
  v.counted = std::move(counted);
  v.difference = std::move(difference);
  // Without the document these three keep their default values; they are not rebuilt from the
  // activity.
  if (document) {
    v.paid_out = payload::rows_with(*document, "paid_out");
    v.received = payload::rows_with(*document, "received");
    v.on_account = payload::shift_on_account(*document);
  }
  return v;
}

// An open shift returns before any database read, so the connection is used only for a closed one.
Result<types::ShiftView> view_of(db::Connection& conn, const ShiftRow& shift, const ShiftActivity& activity,
                                 const repo::profile::Profile* profile) {
  if (shift.status == repo::shift::ShiftStatus::Open) return open_view(shift, activity, profile);
  const auto stored = TRY(repo::shift::load_payments(conn, shift.local_id, shift.precision));
  auto latest = TRY(repo::outbox::latest_payload_for(conn, kShiftAggregate, shift.local_id));
  // No queued document is a normal case and still gives a view. A document that is there but does
  // not parse fails the call with a serialization error.
  if (!latest) return closed_view(shift, activity, stored, nullptr);
  auto doc = json::parse(latest->payload_json);
  if (!doc) return error::fail(error::serialization(doc.error().message));
  return closed_view(shift, activity, stored, &*doc);
}

Result<std::vector<types::ShiftView>> list_shifts(db::Connection& conn, std::uint32_t limit) {
  const auto profile = TRY(cached_profile(conn));
  // Points into the profile above, which outlives the loop; null when none is cached. One load
  // serves all the rows.
  const repo::profile::Profile* p = profile ? &*profile : nullptr;
  static const std::string sql = fmt::format(
      "SELECT {} FROM shift ORDER BY opened_at DESC, shift_number DESC LIMIT ?1", repo::shift::kColumns);
  std::vector<ShiftRow> rows;
  {
    // The block ends the statement before view runs its own queries on the same connection, which
    // is why the rows are collected first.
    auto st = TRY(conn.prepare(sql));
    TRY(st.bind(1, static_cast<std::int64_t>(std::clamp<std::uint32_t>(limit, 1, 200))));
    while (TRY(st.step())) rows.push_back(repo::shift::from_row(st));
  }
  std::vector<types::ShiftView> out;
  out.reserve(rows.size());
  // The first row whose view fails ends the call, so a partial list is never returned.
  for (const auto& row : rows) out.push_back(TRY(view(conn, row, p)));
  return out;
}

Result<std::optional<types::ShiftView>> current_view(db::Connection& conn) {
  const auto profile = TRY(cached_profile(conn));
  auto open = TRY(repo::shift::current(conn));
  // No open shift is a success holding an empty optional, not an error.
  if (!open) return std::optional<types::ShiftView>{};
  return std::optional<types::ShiftView>(TRY(view(conn, *open, profile ? &*profile : nullptr)));
}

}  // namespace pos_core::service::shifts
