/*
 * Works out a customer's credit position in minor units and decides from it whether a sale on
 * account may go ahead. The view builder picks the source of the balance and the limit, then
 * subtracts what that balance may lack; the sale check builds such a view from stored data alone
 * and passes the approvals it calls for through the sale's gate. The arrival time of the balance,
 * carried as `since`, ties the steps together: it is handed to the queries that look for documents
 * the balance may not include. The printable balance uses the same sources but gives nothing as
 * soon as a correction would be needed.
 */
#include "pos_core/service/credit/standing.hpp"

#include <algorithm>
#include <chrono>

#include "pos_core/base/money.hpp"
#include "pos_core/base/text.hpp"
#include "pos_core/repo/customer.hpp"
#include "pos_core/repo/device.hpp"
#include "pos_core/repo/pin_attempt.hpp"
#include "pos_core/service/approval_subjects.hpp"
#include "pos_core/service/credit/switches.hpp"
#include "pos_core/service/sales/priced.hpp"

namespace pos_core::service::credit {

namespace {

using approvals::ApprovalAction;

// Signed overflow is undefined in C++, so the builtin detects it and turns it into a refusal
// instead of a wrapped amount that could look like free credit.
Result<std::int64_t> checked_sub(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (__builtin_sub_overflow(a, b, &out)) return error::fail(error::validation("amount out of range"));
  return out;
}

// Turns 0 and negative limits into none, so a limit of 0 means "no limit", not "nothing allowed".
std::optional<std::int64_t> positive(std::optional<std::int64_t> limit) {
  return limit && *limit > 0 ? limit : std::nullopt;
}

// Whether an RFC 3339 time is within `age` of now, either way, in whole
// seconds rounded toward zero.
bool within(std::string_view text, clock::Instant now, std::chrono::seconds age) {
  const auto at = repo::pin_attempt::parse(text);
  // An unreadable time counts as too old, so the figure it belongs to is treated as unknown.
  if (!at) return false;
  // Rounding toward zero lets 120.9 s pass an age of 120 s; 121 s does not.
  const auto apart = std::chrono::duration_cast<std::chrono::seconds>(now - *at);
  // The second test refuses times too far ahead, as after this till's clock was set back; without
  // it such a figure would stay fresh until the clock caught up.
  return apart <= age && apart >= -age;
}

// The server's name for the customer, or the local id while there is none. The same key goes into
// the view, the lookup of the hub's figure and the approval subject, so the three must keep using
// this function. The reference lives only as long as `keys`.
const std::string& key_of(const CustomerKeys& keys) { return keys.erp_name ? *keys.erp_name : keys.local_id; }

// Counts documents instead of adding amounts, so entries that offset each other cannot pass for
// "nothing missing". A synced sale still counts when it was synced after ?3, the arrival of the
// balance, because that balance may not include it.
constexpr std::string_view kUnsyncedOnAccount =
    "SELECT count(*) FROM sales_invoice WHERE on_account_minor > 0 "
    "AND (customer_local_id = ?1 OR (?2 IS NOT NULL AND customer = ?2)) "
    "AND sync_state <> 'refused' AND (sync_state <> 'synced' OR synced_at > ?3)";

// There is no condition on how the receipt was paid, so a card receipt counts as well as a cash
// one.
constexpr std::string_view kUnsentReceipts =
    "SELECT count(*) FROM account_receipt "
    "WHERE (customer_key = ?1 OR (?2 IS NOT NULL AND customer_key = ?2)) "
    "AND (first_sent_at IS NULL OR first_sent_at > ?3)";

}  // namespace

Result<types::CreditView> credit_view_of(db::Connection& conn, const CustomerKeys& keys, std::uint32_t precision,
                                         clock::Instant now, const std::optional<ServerCredit>& server) {
  const auto cached = TRY(repo::credit::cached(conn, keys));
  const auto pulled = TRY(repo::credit::pulled_limit(conn, keys.local_id));

  types::CreditView view;
  view.customer_key = key_of(keys);
  std::optional<std::int64_t> limit;
  std::optional<std::int64_t> outstanding;
  std::optional<std::string> since;
  if (server) {
    if (server->limit) limit = TRY(money::to_minor(*server->limit, precision));
    outstanding = TRY(money::to_minor(server->outstanding, precision));
    // A fresh answer arrives now, so `since` is now and not the server's own time of the figure,
    // which only goes into `as_of`.
    since = clock::iso(now);
    view.as_of = figure_time(clock::iso(server->as_of), *since);
    view.offline = false;
  } else if (cached) {
    outstanding = cached->outstanding_minor;
    view.as_of = figure_time(cached->fetched_at, cached->local_fetched_at);
    since = cached->local_fetched_at;
    // The newer of the cached answer and the last pull wins, a newer "no
    // limit" included; a pull never stamped is older than any answer.
    limit = cached->local_fetched_at >= pulled.updated_at ? cached->limit_minor : pulled.limit_minor;
  } else {
    // With neither an answer nor a cached one there is no balance, so `outstanding` stays empty
    // and a limit found here leaves the view unknown.
    limit = pulled.limit_minor;
  }
  // Applied after the conversion to minor units: a server limit of 0.001 at two decimals has
  // become 0 by now and counts as no limit.
  limit = positive(limit);

  // An enable made here writes its limit to the customer row before the
  // server confirms it: until then the lower of the two holds.
  const bool pending = (server && server->asked_while_facility_pending) ||
                       TRY(repo::customer::facility_pending(conn, keys.erp_name, now));
  if (pending) {
    // A limit missing on one side must not win as "lower": 300 from the server and 500 on the row
    // give 300, while no server limit and 500 on the row give 500.
    const auto local = positive(TRY(repo::credit::pulled_limit(conn, keys.local_id)).limit_minor);
    if (limit && local)
      limit = std::min(*limit, *local);
    else if (local)
      limit = local;
  }

  view.limit_minor = limit;
  if (limit) {
    // Set first and cleared only once the balance and the other tills' figure are both known.
    // Without a limit the block is skipped, so nothing is available and nothing is unknown.
    view.unknown = true;
    if (outstanding) {
      const auto own = TRY(repo::credit::unsynced_owed(conn, keys, since));
      const auto branch = TRY(branch_owed(conn, keys, precision, now, since));
      if (branch.known) {
        // Limit 100.00, balance 95.00 and 10.00 unsynced give 10000 - 9500 - 1000 = -500. The
        // negative result is kept, and `own` may itself be negative when returns and receipts
        // outweigh sales, which raises what is left.
        std::int64_t left = TRY(checked_sub(*limit, *outstanding));
        left = TRY(checked_sub(left, own));
        view.available_minor = TRY(checked_sub(left, branch.amount_minor));
        view.unknown = false;
      }
    }
  }

  if (server) {
    // An overdue amount that does not convert is left out instead of failing the view, since no
    // calculation here depends on it; the limit and the balance do fail it.
    if (server->overdue)
      if (auto overdue = money::to_minor(*server->overdue, precision)) view.overdue = money::fmt_minor(*overdue, precision);
    view.oldest_unpaid = server->oldest_unpaid;
    view.credit_days = server->credit_days;
  } else if (cached) {
    if (cached->overdue_minor) view.overdue = money::fmt_minor(*cached->overdue_minor, precision);
    view.oldest_unpaid = cached->oldest_unpaid;
    view.credit_days = cached->credit_days;
  }

  view.credit_enabled = pending ? std::optional<bool>(true)
                                : TRY(repo::customer::credit_flag(conn, keys.local_id, keys.erp_name));
  if (limit) view.limit = money::fmt_minor(*limit, precision);
  if (outstanding) view.outstanding = money::fmt_minor(*outstanding, precision);
  if (view.available_minor) view.available = money::fmt_minor(*view.available_minor, precision);
  return view;
}

std::vector<ApprovalAction> needed_approvals(const types::CreditView& view, std::int64_t amount_minor,
                                             const approvals::ApprovalPolicy& policy) {
  std::vector<ApprovalAction> out;
  if (amount_minor <= 0) return out;
  // An amount equal to what is available is not over, and an unknown availability is. The
  // over-limit approval is added before the sale approval, and the sale check refuses at the first
  // one missing, so this order decides which is asked for first.
  const bool over = view.limit_minor && (!view.available_minor || amount_minor > *view.available_minor);
  if (over && policy.needs(ApprovalAction::CreditOverLimit)) out.push_back(ApprovalAction::CreditOverLimit);
  if (policy.needs(ApprovalAction::CreditSale)) out.push_back(ApprovalAction::CreditSale);
  return out;
}

Result<types::CreditView> check_sale_on_account(db::Connection& conn, const repo::profile::Profile& profile,
                                                std::optional<std::string_view> customer_local_id,
                                                const Decimal& on_account, const Decimal& due, clock::Instant now,
                                                approvals::PriceGate& gate) {
  auto refuse = [](std::string_view text) { return error::fail(error::validation(std::string(text))); };
  if (!credit_enabled(profile)) return refuse("Selling on account is not switched on for this outlet");
  const std::string_view id = text::trim(customer_local_id.value_or(""));
  if (id.empty()) return refuse("Choose the customer who buys on account");
  const auto customer = TRY(repo::customer::get(conn, id));
  if (!customer) return error::fail(error::not_found("Customer not found"));
  if (customer->disabled) return refuse("Customer is disabled");
  const auto& walk_in = profile.bootstrap.profile.customer;
  // Both names must exist to match, so a customer the server has not named yet is never taken for
  // the walk-in.
  if (customer->erp_name && walk_in && *customer->erp_name == *walk_in)
    return refuse("A sale on account needs a named customer, not the walk-in customer");
  if (on_account > due) return refuse("The amount on account is more than is due");

  const std::uint32_t precision = sales::precision_of(profile);
  const auto keys = CustomerKeys::of(*customer);
  auto view = TRY(credit_view_of(conn, keys, precision, now, std::nullopt));
  const std::int64_t amount = TRY(money::to_minor(on_account, precision));
  // Built from the customer's key and the exact amount on account; an approval has to be taken for
  // this same subject to match.
  const std::string subject = approvals::subject::credit(key_of(keys), on_account);
  for (auto action : needed_approvals(view, amount, approvals::ApprovalPolicy::for_profile(profile))) {
    const auto decision = approvals::decide(gate.policy(), action, approvals::ApprovalCtx{});
    const auto refusal = TRY(gate.outcome(decision, action, subject));
    if (refusal) return refuse(*refusal);
  }
  // The view stands as before this sale: the amount on account is not deducted from what is
  // available.
  return view;
}

Result<BranchOwed> branch_owed(db::Connection& conn, const CustomerKeys& keys, std::uint32_t precision,
                               clock::Instant now, std::optional<std::string_view> since) {
  const auto device = TRY(repo::device::load(conn));
  // A till without a device record stands alone, so the others owe a known 0.
  if (!device) return BranchOwed{true, 0};
  if (device->role == types::TillRole::Terminal) {
    auto st = TRY(conn.prepare("SELECT unsynced_minor, fetched_at FROM branch_credit WHERE customer_key = ?1"));
    TRY(st.bind(1, key_of(keys)));
    // A missing row is unknown, not 0: the hub has given no figure for this customer.
    if (!TRY(st.step())) return BranchOwed{};
    if (!within(st.text(1), now, kBranchFigureAge)) return BranchOwed{};
    return BranchOwed{true, st.int64(0)};
  }
  const auto owed =
      TRY(repo::credit::branch_unsynced_owed(conn, device->device_id, keys, precision, since));
  return BranchOwed{true, owed};
}

std::optional<std::string> figure_time(const std::optional<std::string>& server_time, std::string_view arrived) {
  if (server_time)
    if (const auto there = clock::parse_server_time(std::string_view(*server_time)))
      return clock::iso(clock::Instant(there->time_since_epoch()));
  // Reached when the server's time is absent or unreadable. If the arrival cannot be read either,
  // the server's text is returned as it came, which is none when there was none.
  if (!clock::parse_iso(arrived)) return server_time;
  return std::string(arrived);
}

Result<std::optional<std::int64_t>> printable_balance(db::Connection& conn, const CustomerKeys& keys,
                                                      std::uint32_t precision, clock::Instant now) {
  const auto cached = TRY(repo::credit::cached(conn, keys));
  // None is a normal answer here, not a failure: the caller gets an empty optional inside a
  // successful result.
  if (!cached || !within(cached->local_fetched_at, now, kPrintableAge)) return std::optional<std::int64_t>{};
  const std::string_view since = cached->local_fetched_at;
  const auto sales = TRY(conn.query_int64(kUnsyncedOnAccount, keys.local_id, keys.erp_name, since));
  const auto receipts = TRY(conn.query_int64(kUnsentReceipts, keys.local_id, keys.erp_name, since));
  const auto branch = TRY(branch_owed(conn, keys, precision, now, since));
  // Each figure must be zero by itself; adding them up first could let a negative amount of the
  // other tills hide an unsynced sale.
  if (!branch.known || branch.amount_minor != 0 || sales.value_or(0) != 0 || receipts.value_or(0) != 0)
    return std::optional<std::int64_t>{};
  return std::optional<std::int64_t>(cached->outstanding_minor);
}

}  // namespace pos_core::service::credit
