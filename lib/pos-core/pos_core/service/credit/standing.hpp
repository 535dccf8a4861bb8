// What a house-account customer owes and may still take (`CreditView`),
// and the rules a sale on account is checked against.
//
// The server keeps the ledger; the till estimates from the server's answer
// (fresh, or its cached copy in `customer_credit`) corrected by what the
// server may not have counted yet: this till's sales and returns on account
// not synced (or synced after the figure arrived), its cash receipts on
// account not yet handed on, and what the other tills of the outlet sold on
// account. Every comparison of times uses this till's own clock texts.
//
// - `credit_view_of`: the view, from the `ServerCredit` when given, else the
//   cache, else the limit the last pull left on the customer row. A limit
//   counts only above 0. With a limit the available amount is
//   limit - outstanding - own unsynced - other tills, not clamped; it is
//   absent (`unknown`) without a balance or while the other tills' figure
//   is unknown. A facility change still on its way to the server counts the
//   customer as enabled and takes the lower of the two limits.
// - `needed_approvals`: credit_over_limit when the view has a limit and the
//   amount is above what is available (or that is unknown), then
//   credit_sale; each only when the policy asks for it.
// - `check_sale_on_account`: the checks of one sale inside its transaction;
//   the approvals are taken from the sale's gate (marked used there).
// - `branch_owed`: on a paired till the hub's last figure (`branch_credit`)
//   when at most 120 s old either way; unknown otherwise. On the outlet hub
//   or a stand-alone till it is computed from the branch documents and is
//   always known.
// - `printable_balance`: the cached balance, only when it is at most 300 s
//   old either way and nothing of this till or the other tills can be
//   missing from it; none otherwise.
// - `figure_time`: the time a balance stands at ("asOf"): the server's time
//   of the figure (read as `clock::parse_server_time` reads it, written in
//   the `clock::iso` form) when the figure is the server's, so that a figure
//   the server worked out hours ago never shows as fresh; this till's own
//   clock when it arrived when the server gives no readable time; none when
//   neither is given.
//
// Functions take the caller's connection (inside the caller's access or
// transaction) and write nothing. Database failures are Internal "database
// error: "; an amount that does not fit minor units is Validation "amount
// out of range". Thread safety: as the connection.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos_core/base/clock.hpp"
#include "pos_core/base/decimal.hpp"
#include "pos_core/base/error.hpp"
#include "pos_core/db/connection.hpp"
#include "pos_core/repo/credit.hpp"
#include "pos_core/repo/profile.hpp"
#include "pos_core/service/approvals.hpp"
#include "pos_core/service/price_gate.hpp"
#include "pos_core/types/credit_view.hpp"

namespace pos_core::service::credit {

using repo::credit::CustomerKeys;

// The figures of a fresh "credit.get_status" answer.
struct ServerCredit {
  Decimal outstanding;
  std::optional<Decimal> limit;
  std::optional<Decimal> overdue;
  std::optional<std::string> oldest_unpaid;
  std::optional<std::uint32_t> credit_days;
  clock::Instant as_of;
  // Asked while a facility change of this till was still on its way: the
  // answer may predate the change, so the change counts as pending.
  bool asked_while_facility_pending = false;
};

struct BranchOwed {
  bool known = false;
  std::int64_t amount_minor = 0;
  bool operator==(const BranchOwed&) const = default;
};

// How old the other tills' figure and a printed balance may be, either way.
inline constexpr std::chrono::seconds kBranchFigureAge{120};
inline constexpr std::chrono::seconds kPrintableAge{300};

Result<types::CreditView> credit_view_of(db::Connection& conn, const CustomerKeys& keys, std::uint32_t precision,
                                         clock::Instant now, const std::optional<ServerCredit>& server);

std::vector<approvals::ApprovalAction> needed_approvals(const types::CreditView& view, std::int64_t amount_minor,
                                                        const approvals::ApprovalPolicy& policy);

Result<types::CreditView> check_sale_on_account(db::Connection& conn, const repo::profile::Profile& profile,
                                                std::optional<std::string_view> customer_local_id,
                                                const Decimal& on_account, const Decimal& due, clock::Instant now,
                                                approvals::PriceGate& gate);

Result<BranchOwed> branch_owed(db::Connection& conn, const CustomerKeys& keys, std::uint32_t precision,
                               clock::Instant now, std::optional<std::string_view> since);

std::optional<std::string> figure_time(const std::optional<std::string>& server_time, std::string_view arrived);

Result<std::optional<std::int64_t>> printable_balance(db::Connection& conn, const CustomerKeys& keys,
                                                      std::uint32_t precision, clock::Instant now);

}  // namespace pos_core::service::credit
