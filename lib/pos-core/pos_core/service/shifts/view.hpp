// The shift as the interface and the reports see it (`ShiftView`), the
// amount each mode of payment should hold, and the list of recent shifts.
//
// Expected amounts (`expected_rows`): the modes, without repeats, are the
// shift's cash mode, the profile's payment methods in stored order, then
// the modes of the sale payments (the server's refusals included) and of the
// receipts on account (paid-outs add no mode). Each mode holds what the
// drawer took in it (repo/shift.hpp `drawer_takings`: its sale payments,
// those of sales the server refused too, the money is in the drawer, and
// the shares moved between the outlet's drawers), plus the opening float
// for the shift's cash mode, and, for a mode `is_cash_mode` accepts, plus
// its receipts on account minus its paid-outs.
//
// An open shift's view is computed from the live activity; a closed one's
// from its stored `shift_payment` rows and the queued shift document (empty
// paid-out and receipt lists once that document is gone), so it stays as
// it was at closing. Money texts use the shift's precision.
//
// Thread safety: as the connection (one thread at a time).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "pos_core/base/error.hpp"
#include "pos_core/db/connection.hpp"
#include "pos_core/json/value.hpp"
#include "pos_core/repo/profile.hpp"
#include "pos_core/repo/shift.hpp"
#include "pos_core/types/views.hpp"

namespace pos_core::service::shifts {

repo::shift::ModeAmounts expected_rows(const repo::shift::ShiftRow& shift, const repo::shift::ShiftActivity& activity,
                                       const repo::profile::Profile* profile);

// The activity's cash paid-out totals other than zero.
std::vector<types::ShiftAmount> drawer_paid_out(const repo::shift::ShiftActivity& activity,
                                                const repo::shift::ShiftRow& shift,
                                                const repo::profile::Profile* profile);
// The activity's receipt totals other than zero, every mode.
std::vector<types::ShiftAmount> listed_received(const repo::shift::ShiftActivity& activity, std::uint32_t precision);

Result<types::ShiftView> view(db::Connection& conn, const repo::shift::ShiftRow& shift,
                              const repo::profile::Profile* profile);
// The views from records in hand, reading nothing: an open shift's, and a
// closed one's from its closing rows and its queued document (none: the
// document is gone).
types::ShiftView open_view(const repo::shift::ShiftRow& shift, const repo::shift::ShiftActivity& activity,
                           const repo::profile::Profile* profile);
types::ShiftView closed_view(const repo::shift::ShiftRow& shift, const repo::shift::ShiftActivity& activity,
                             const std::vector<repo::shift::ShiftPayment>& payments, const json::Value* document);

// `view` over an activity the caller has just read for this shift.
Result<types::ShiftView> view_of(db::Connection& conn, const repo::shift::ShiftRow& shift,
                                 const repo::shift::ShiftActivity& activity, const repo::profile::Profile* profile);

// Newest first (opened_at, then shift number, both descending); `limit`
// held to 1..200.
Result<std::vector<types::ShiftView>> list_shifts(db::Connection& conn, std::uint32_t limit);

// The open shift's view, none when no shift is open (profile optional).
Result<std::optional<types::ShiftView>> current_view(db::Connection& conn);

}  // namespace pos_core::service::shifts
