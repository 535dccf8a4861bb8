/*
 * Joins the cashier's counted amounts to the expected ones and carries the result to four places:
 * the stored payment rows, the queued document, the audit detail and the answered view.
 * `read_counted` normalises and checks the input, `closing_rows` pairs it with the expected modes,
 * and the one vector that comes out feeds all four, so their figures agree. Checks that need no
 * shift run before the transaction; those that need the expected modes run inside it, on the
 * activity read there. A refusal at any step returns before the commit.
 */
#include "pos_core/service/shifts/close.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "pos_core/base/money.hpp"
#include "pos_core/base/text.hpp"
#include "pos_core/repo/audit.hpp"
#include "pos_core/repo/outbox.hpp"
#include "pos_core/repo/shift.hpp"
#include "pos_core/service/payload/names.hpp"
#include "pos_core/service/payload/shift.hpp"
#include "pos_core/service/required_text.hpp"
#include "pos_core/service/shifts/open.hpp"
#include "pos_core/service/shifts/rules.hpp"
#include "pos_core/service/shifts/view.hpp"
#include "pos_core/service/store_controls.hpp"

namespace pos_core::service::shifts {

namespace {

using repo::shift::ModeAmounts;
using repo::shift::ShiftPayment;
using repo::shift::ShiftRow;

// The counted amount of each expected mode that was counted, checked.
Result<ModeAmounts> read_counted(const std::vector<types::ShiftAmount>& counted, const ModeAmounts& expected,
                                 const ShiftRow& shift) {
  // Rows are checked in the order given, so the first bad one decides the refusal: with Voucher 1
  // and then Cash B -1, the unknown mode is reported and the negative cash is not reached.
  ModeAmounts out;
  for (const auto& row : counted) {
    // The trimmed name is what is compared, used as label and stored, so " Cash B" and "Cash B"
    // are one mode to the duplicate check below.
    const std::string mode(text::trim(row.mode_of_payment));
    const bool known = std::any_of(expected.begin(), expected.end(), [&](const auto& e) { return e.first == mode; });
    if (!known) {
      return error::fail(error::validation(fmt::format("Mode of payment \"{}\" is not used on this POS Profile", mode)));
    }
    const Decimal amount = TRY(money::parse_money(row.amount, mode, shift.precision));
    if (mode == shift.cash_mode && amount < Decimal(0)) {
      return error::fail(error::validation("Counted cash must not be negative"));
    }
    if (std::any_of(out.begin(), out.end(), [&](const auto& c) { return c.first == mode; })) {
      return error::fail(error::validation(fmt::format("{} entered twice", mode)));
    }
    out.emplace_back(mode, amount);
  }
  return out;
}

// Walks the expected modes, not the counted ones, so the rows keep the expected order. A counted
// mode outside them would be lost here without a word; `read_counted` has refused those first.
Result<std::vector<ShiftPayment>> closing_rows(const ModeAmounts& expected, const ModeAmounts& counted,
                                               const ShiftRow& shift) {
  std::vector<ShiftPayment> out;
  out.reserve(expected.size());
  for (const auto& [mode, amount] : expected) {
    auto it = std::find_if(counted.begin(), counted.end(), [&](const auto& c) { return c.first == mode; });
    // Card expecting 30 must be counted, while a second cash mode expecting 0 may be left out. The
    // shift's own cash mode must be entered even when 0 is expected.
    if (it == counted.end() && (!amount.is_zero() || mode == shift.cash_mode)) {
      return error::fail(error::validation(fmt::format("Enter the counted amount for {}", mode)));
    }
    // A mode that reaches this line uncounted expected zero, so its 0 makes no difference.
    out.push_back({mode, amount, it == counted.end() ? Decimal(0) : it->second});
  }
  return out;
}

// {"<mode>": "<counted - expected>"} with the modes in byte order.
json::Value differences(const std::vector<ShiftPayment>& rows, std::uint32_t dp) {
  // Pointers are sorted, not the rows, because the caller still needs them in expected order for
  // the document and the view.
  std::vector<const ShiftPayment*> sorted;
  for (const auto& r : rows) sorted.push_back(&r);
  std::sort(sorted.begin(), sorted.end(),
            [](const ShiftPayment* a, const ShiftPayment* b) { return a->mode_of_payment < b->mode_of_payment; });
  json::Value o = json::Value::object();
  // A shortage is negative: 150 counted against 152.75 expected gives "-2.75".
  for (const ShiftPayment* r : sorted) o.push_member(r->mode_of_payment, json::Value(money::fmt(r->counted - r->expected, dp)));
  return o;
}

}  // namespace

Result<types::ShiftView> close_shift(db::Connection& conn, const std::vector<types::ShiftAmount>& counted,
                                     std::optional<std::string_view> notes,
                                     const std::optional<std::string>& signed_in, const clock::Clock& clock,
                                     const AlsoOnClose& also) {
  const auto device = TRY(require_device(conn));
  // The closer may be another person than `shift.cashier`, and may be empty: closing, unlike
  // opening, does not refuse for want of a user.
  const std::string closer = resolve_cashier(device, signed_in);
  const auto profile = TRY(require_profile(conn));
  const auto clean_notes = TRY(clean_text(notes, kMaxNotes, "Notes"));
  if (counted.size() > kMaxCountedRows) return error::fail(error::validation("Too many counted rows"));
  const clock::Instant now = clock.now();
  const std::string closed_at = clock::iso(now);

  // The shift and its activity are read under the write lock, so no other connection can add a
  // sale between working out the expected amounts and closing on them.
  auto tx = TRY(db::Tx::begin(conn));
  auto open = TRY(repo::shift::current(conn));
  if (!open) return error::fail(error::validation("No shift is open"));
  const ShiftRow& shift = *open;
  const auto activity = TRY(repo::shift::activity(conn, shift.local_id));
  const ModeAmounts expected = expected_rows(shift, activity, &profile);
  const ModeAmounts given = TRY(read_counted(counted, expected, shift));
  const auto rows = TRY(closing_rows(expected, given, shift));
  TRY(repo::shift::close(conn, shift, closed_at, clean_notes, rows, now));

  std::vector<std::string> cash_modes;
  for (const auto& r : rows) {
    if (is_cash_mode(shift.cash_mode, &profile, r.mode_of_payment)) cash_modes.push_back(r.mode_of_payment);
  }
  json::Value doc = payload::shift_payload(shift, closed_at, clean_notes, activity, rows, cash_modes);
  const auto controls = TRY(approvals::store_controls(conn, shift.local_id, shift.precision));
  // Must come before the outbox insert, which stores `doc` as it stands then.
  doc.set("store_controls", approvals::store_controls_payload(controls));
  const std::string label =
      payload::shift_label(shift, activity, profile.currency_for(shift.currency, shift.precision));
  const std::string event_id = TRY(repo::outbox::insert(
      conn, {label, std::nullopt, std::string(kShiftAggregate), std::string(payload::kSubmit), shift.local_id, doc},
      now));

  // Members are pushed in alphabetical order of their keys, which is the order the stored detail
  // text has.
  json::Value detail = json::Value::object();
  detail.push_member("cashier", json::Value(shift.cashier));
  detail.push_member("closed_by", json::Value(closer));
  detail.push_member("difference", differences(rows, shift.precision));
  detail.push_member("event_id", json::Value(event_id));
  detail.push_member("shift_number", json::Value(shift.shift_number));
  // An empty closer is recorded as no actor, not as an actor with an empty name.
  const auto actor = closer.empty() ? std::nullopt : std::optional<std::string_view>(closer);
  TRY(repo::audit::record(conn, "shift_closed", kShiftAggregate, shift.local_id, detail, actor, now));
  if (also) TRY(also(conn, shift.local_id, shift.shift_number));
  TRY(tx.commit());

  // The answer is made from what was just written, reading nothing more: a
  // failure after the commit must not answer a closed shift as not closed.
  // Nothing joins a closed shift, so the activity read above is its own.
  ShiftRow closed = shift;
  // `shift` still holds the row as read before the closing, so the copy is brought up to date by
  // hand. A further column changed by the closing and shown in the view has to be set here too.
  closed.status = repo::shift::ShiftStatus::Closed;
  closed.closed_at = closed_at;
  closed.notes = clean_notes;
  closed.sync_state = types::DocSyncState::Queued;
  return closed_view(closed, activity, rows, &doc);
}

}  // namespace pos_core::service::shifts
