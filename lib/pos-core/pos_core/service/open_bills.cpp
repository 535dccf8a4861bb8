/*
 * Merges several sources of a customer's bills into one list and replays payments over it. Returns
 * are indexed first, so that each bill can be lowered as it is read; bills already in the list win
 * over later finds of the same sale. Bills with nothing left are dropped before the payments run,
 * and again after each payment. The order matters, because every stage works on the outstanding
 * amounts the previous one left. Server answers are brought into the same cached row form that the
 * merge reads.
 */
#include "pos_core/service/open_bills.hpp"

#include <unordered_map>

#include "pos_core/base/money.hpp"
#include "pos_core/base/text.hpp"
#include "pos_core/logging/log.hpp"
#include "pos_core/repo/account_receipt.hpp"
#include "pos_core/repo/device.hpp"
#include "pos_core/service/allocation.hpp"

namespace pos_core::service::open_bills {

namespace {

constexpr logging::Target kLog{"pos_core::service::open_bills"};

// Returns filed under every key of the sale they return; each return counts
// once however many of its keys are asked for.
template <class Amount>
class ReturnIndex {
 public:
  // Stores the return once and files its position under each key given. Null and empty keys are
  // skipped, so a return with no usable key is kept but never credited to a bill.
  void add(Amount amount, bool synced, std::initializer_list<std::optional<std::string>> keys) {
    const std::size_t at = entries_.size();
    entries_.push_back({std::move(amount), synced});
    for (const auto& k : keys)
      if (k && !k->empty()) by_key_[*k].push_back(at);
  }
  // Sums the returns found under either key, remembering positions already met. A return of 300
  // filed under both the local id and the server name of a bill gives 300, not 600. With
  // skip_synced, returns flagged as synced add nothing.
  Amount credited(const std::optional<std::string>& a, const std::optional<std::string>& b, bool skip_synced) const {
    std::vector<std::size_t> seen;
    Amount sum{};
    for (const auto* key : {&a, &b}) {
      if (!*key) continue;
      auto it = by_key_.find(**key);
      if (it == by_key_.end()) continue;
      for (std::size_t at : it->second) {
        if (std::find(seen.begin(), seen.end(), at) != seen.end()) continue;
        seen.push_back(at);
        if (skip_synced && entries_[at].second) continue;
        sum = sum + entries_[at].first;
      }
    }
    return sum;
  }

 private:
  std::vector<std::pair<Amount, bool>> entries_;
  std::unordered_map<std::string, std::vector<std::size_t>> by_key_;
};

using OwnReturns = ReturnIndex<std::int64_t>;
using BranchReturns = ReturnIndex<Decimal>;

// Reads the returns of all customers; the keys looked up later pick those of one bill.
Result<OwnReturns> own_returns(db::Connection& conn) {
  // SQLite refuses to prepare a statement whose INDEXED BY index cannot be used, so a change to
  // the WHERE terms must keep this index usable.
  auto st = TRY(conn.prepare(
      "SELECT return_against_local_id, return_against_branch_id, return_against_erp, on_account_minor, "
      "sync_state = 'synced' FROM sales_invoice INDEXED BY sales_invoice_on_account "
      "WHERE on_account_minor > 0 AND is_return = 1 AND sync_state <> 'refused'"));
  OwnReturns out;
  while (TRY(st.step())) out.add(st.int64(3), st.int64(4) != 0, {st.opt_text(0), st.opt_text(1), st.opt_text(2)});
  return out;
}

// The error goes up through TRY, so one unparsable payload fails the whole listing instead of
// silently losing a bill.
Result<json::Value> payload_of(const std::string& text) {
  auto v = json::parse(text, json::ParseMode::Value);
  if (!v) return error::fail(error::serialization(v.error().message));
  return std::move(*v);
}

// Only overflow is an error. A negative result is allowed: a bill returned for more than it owes
// goes below zero and is dropped later by work.
Result<std::int64_t> checked_sub(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (__builtin_sub_overflow(a, b, &out)) return error::fail(error::validation("amount out of range"));
  return out;
}

bool listed(const std::vector<Bill>& bills, std::string_view local_id, const std::optional<std::string>& name) {
  return std::any_of(bills.begin(), bills.end(), [&](const Bill& b) { return b.listed_as(local_id, name); });
}

std::optional<Decimal> decimal_text(std::string_view text) {
  auto d = Decimal::from_text(text::trim(text));
  if (!d) return std::nullopt;
  return *d;
}

}  // namespace

// Matches on local id, then server name, then the key. The key test catches a bill that carries no
// local_id but was keyed as "local:" plus that id. Two missing names do not count as a match.
bool Bill::listed_as(std::string_view candidate_local_id, const std::optional<std::string>& candidate_name) const {
  if (local_id && *local_id == candidate_local_id) return true;
  if (candidate_name && name && *name == *candidate_name) return true;
  return key == "local:" + std::string(candidate_local_id);
}

// Numbers are turned back into text so that they take the same parser as strings. Keeping
// unreadable text apart from a missing member lets branch_pending list the first and skip the
// second.
PayloadAmount payload_amount(const json::Value& payload, std::string_view member) {
  const json::Value* v = payload.is_object() ? payload.find(member) : nullptr;
  if (!v) return std::monostate{};
  std::string text;
  if (v->is_string()) {
    text = std::string(text::trim(v->as_string()));
    if (text.empty()) return std::monostate{};
  } else if (v->is_number()) {
    text = json::to_string(*v);
  } else {
    return std::monostate{};
  }
  if (auto d = Decimal::from_text(text)) return *d;
  return text;
}

Result<std::vector<Bill>> branch_pending(db::Connection& conn, std::string_view device_id, const CustomerKeys& keys,
                                         std::uint32_t precision, std::optional<std::string_view> cutoff) {
  BranchReturns returns;
  {
    // There is no filter on device or cutoff here, so a return by any till, synced or not, lowers
    // the bill it names.
    auto st = TRY(conn.prepare(
        "SELECT return_against_local_id, return_against_erp, payload_json FROM branch_invoice "
        "WHERE is_return = 1 AND sync_state <> 'refused' "
        "AND (customer_local_id = ?1 OR (?2 IS NOT NULL AND customer = ?2))"));
    TRY(st.bind_all(keys.local_id, keys.erp_name));
    while (TRY(st.step())) {
      const json::Value payload = TRY(payload_of(st.text(2)));
      const auto amount = payload_amount(payload, "credit_offset");
      // A missing or unreadable credit_offset is filed as zero and lowers nothing.
      const auto* d = std::get_if<Decimal>(&amount);
      returns.add(d ? *d : Decimal(), false, {st.opt_text(0), st.opt_text(1)});
    }
  }
  // A synced row with a server name is read only if it changed after the cutoff; with no cutoff it
  // is left out. The asking device's own rows are excluded, since work reads those from
  // sales_invoice.
  auto st = TRY(conn.prepare(
      "SELECT local_id, erp_name, offline_number, posting_date, grand_total, payload_json FROM branch_invoice "
      "WHERE is_return = 0 AND device_id <> ?1 "
      "AND (customer_local_id = ?2 OR (?3 IS NOT NULL AND customer = ?3)) AND sync_state <> 'refused' "
      "AND (sync_state <> 'synced' OR erp_name IS NULL OR (?4 IS NOT NULL AND updated_at > ?4)) "
      "ORDER BY created_at, rowid"));
  TRY(st.bind_all(device_id, keys.local_id, keys.erp_name, cutoff));
  std::vector<Bill> out;
  while (TRY(st.step())) {
    const std::string local_id = st.text(0);
    const auto erp_name = st.opt_text(1);
    const std::string total_text = st.text(4);
    const json::Value payload = TRY(payload_of(st.text(5)));
    Decimal amount;
    const auto on_account = payload_amount(payload, "on_account");
    // No on_account means nothing was put on account, so the bill is skipped, as is one with zero
    // or less.
    if (std::holds_alternative<std::monostate>(on_account)) continue;
    if (const auto* d = std::get_if<Decimal>(&on_account)) {
      if (!d->is_positive()) continue;
      amount = *d;
    } else {
      kLog.warn("branch bill " + local_id + " has an unreadable on_account \"" + std::get<std::string>(on_account) +
                "\"; listed at its total");
      // If the total cannot be read either, the amount becomes zero and work drops the bill.
      amount = decimal_text(total_text).value_or(Decimal());
    }
    const Decimal credited = returns.credited(local_id, erp_name, false);
    auto total = decimal_text(total_text);
    if (!total) {
      kLog.warn("branch bill " + local_id + " has an unreadable total \"" + total_text + "\"");
      total = amount;
    }
    Bill b;
    b.key = erp_name ? *erp_name : "local:" + local_id;
    b.posting_date = st.text(3);
    b.name = erp_name;
    b.local_id = local_id;
    b.offline_number = st.opt_text(2);
    if (const json::Value* outlet = payload.is_object() ? payload.find("pos_profile") : nullptr;
        outlet && outlet->is_string())
      b.outlet = outlet->as_string();
    b.grand_total_minor = TRY(money::to_minor(*total, precision));
    // Subtracts as decimals and converts once, so rounding happens on the result: 2.50 less 1.00
    // gives 150 at precision 2.
    b.outstanding_minor = TRY(money::to_minor(TRY(Decimal::checked_sub(amount, credited)), precision));
    b.pending = true;
    out.push_back(std::move(b));
  }
  return out;
}

Result<OpenBillsWork> work(db::Connection& conn, const CustomerKeys& keys, std::uint32_t precision,
                           const std::optional<ServerList>& server, bool all_receipts) {
  OpenBillsWork out;
  std::vector<CachedBill> listed_bills;
  // A given server list replaces the cached head and bills together; the two are never mixed.
  if (server) {
    out.head = server->head;
    listed_bills = server->bills;
  } else {
    out.head = TRY(repo::open_invoice::head(conn, keys));
    listed_bills = TRY(repo::open_invoice::bills(conn, keys));
  }
  std::optional<std::string> cutoff;
  // Without a fetch time there is no cutoff: synced sales that have a server name are then not
  // added, and payments already sent are not replayed.
  if (out.head && !out.head->fetched_at.empty()) cutoff = out.head->fetched_at;

  std::int64_t server_total = 0;
  const OwnReturns returns = TRY(own_returns(conn));
  for (const auto& c : listed_bills) {
    // Positional initialization, so the values must follow the field order of Bill. A row without
    // a server name counts as pending.
    Bill b{c.key, c.posting_date, c.name, c.local_id, c.offline_number, c.outlet, c.grand_total_minor,
           c.outstanding_minor, !c.name.has_value()};
    // Summed before returns are taken off, because it stands for what the server counted. Pending
    // rows stay out and so show up in unsynced_minor.
    if (!b.pending) server_total += b.outstanding_minor;
    // Synced returns are skipped as already part of the server's figure. A bill of 3000 with a
    // synced return of 500 and a queued one of 200 becomes 2800.
    b.outstanding_minor = TRY(checked_sub(b.outstanding_minor, returns.credited(b.local_id, b.name, true)));
    out.bills.push_back(std::move(b));
  }

  {
    auto st = TRY(conn.prepare(
        "SELECT local_id, erp_name, offline_number, pos_profile, posting_date, grand_total_minor, on_account_minor "
        "FROM sales_invoice WHERE is_return = 0 AND on_account_minor > 0 "
        "AND (customer_local_id = ?1 OR (?2 IS NOT NULL AND customer = ?2)) AND sync_state <> 'refused' "
        "AND (sync_state <> 'synced' OR erp_name IS NULL OR (?3 IS NOT NULL AND synced_at > ?3)) "
        "ORDER BY created_at, rowid"));
    TRY(st.bind_all(keys.local_id, keys.erp_name, cutoff));
    std::vector<Bill> own;
    while (TRY(st.step())) {
      Bill b;
      b.local_id = st.text(0);
      b.name = st.opt_text(1);
      b.key = b.name ? *b.name : "local:" + *b.local_id;
      b.offline_number = st.opt_text(2);
      b.outlet = st.opt_text(3);
      b.posting_date = st.text(4);
      b.grand_total_minor = st.int64(5);
      // Starts from the full amount put on account, so synced returns count too: 1000 less 300
      // synced and 200 queued leaves 500.
      b.outstanding_minor = TRY(checked_sub(st.int64(6), returns.credited(b.local_id, b.name, false)));
      b.pending = true;
      own.push_back(std::move(b));
    }
    // A sale synced after the fetch passes the query yet may already be in a given or cached list;
    // the check keeps the listed row and drops this copy.
    for (auto& b : own)
      if (!listed(out.bills, *b.local_id, b.name)) out.bills.push_back(std::move(b));
  }

  // With no device row, or on a Terminal, the branch bills are not read.
  if (const auto device = TRY(repo::device::load(conn)); device && device->role != types::TillRole::Terminal) {
    const std::optional<std::string_view> since = cutoff ? std::optional<std::string_view>(*cutoff) : std::nullopt;
    for (auto& b : TRY(branch_pending(conn, device->device_id, keys, precision, since)))
      if (!listed(out.bills, b.local_id.value_or(""), b.name)) out.bills.push_back(std::move(b));
  }
  // Must run before the payments, so that plan_allocation is given only bills that still owe
  // something.
  std::erase_if(out.bills, [](const Bill& b) { return b.outstanding_minor <= 0; });

  // Oldest first, because each payment is planned over what the earlier ones left. One sent at or
  // before the cutoff is taken as already in the list.
  auto st = TRY(conn.prepare(
      "SELECT amount_minor, invoices FROM account_receipt WHERE (cash = 1 OR ?3) "
      "AND (customer_key = ?1 OR (?2 IS NOT NULL AND customer_key = ?2)) "
      "AND (first_sent_at IS NULL OR (?4 IS NOT NULL AND first_sent_at > ?4)) ORDER BY created_at, rowid"));
  TRY(st.bind_all(keys.local_id, keys.erp_name, all_receipts, cutoff));
  while (TRY(st.step())) {
    const std::int64_t amount = st.int64(0);
    auto ticked = repo::account_receipt::json_col<std::vector<std::string>>(st.opt_text(1));
    // An empty list of ticked bills is treated the same as none.
    if (ticked && ticked->empty()) ticked.reset();
    // Rebuilt for each payment from the amounts just lowered, without the bills already paid off.
    std::vector<allocation::OpenBill> open;
    open.reserve(out.bills.size());
    for (const auto& b : out.bills) open.push_back({b.key, b.outstanding_minor});
    const auto plan = allocation::plan_allocation(amount, open, ticked);
    for (const auto& row : plan.rows)
      for (auto& b : out.bills)
        if (b.key == row.key) b.outstanding_minor = row.left_minor;
    out.unsent_advance_minor += plan.advance_minor;
    std::erase_if(out.bills, [](const Bill& b) { return b.outstanding_minor <= 0; });
  }

  std::int64_t final_sum = 0;
  for (const auto& b : out.bills) final_sum += b.outstanding_minor;
  // Negative when unsent payments or returns outweigh new sales: a listed 1000 less a cash payment
  // of 300 gives 700 - 1000 = -300.
  out.unsynced_minor = TRY(checked_sub(final_sum, server_total));
  return out;
}

// The head's totals come from the answer itself and are not summed from its rows.
Result<ServerList> answer_rows(const erp::wire::OpenInvoicesAnswer& answer, std::uint32_t precision,
                               std::string_view fetched_at) {
  ServerList out;
  CachedHead head;
  head.outstanding_minor = TRY(money::to_minor(answer.outstanding, precision));
  head.advance_minor = TRY(money::to_minor(answer.advance, precision));
  head.more = answer.more;
  head.as_of = answer.as_of;
  head.fetched_at = std::string(fetched_at);
  out.head = std::move(head);
  for (const auto& row : answer.invoices) {
    CachedBill b;
    // The server name is preferred as key, even for a pending row. A row with neither name nor
    // local id cannot be matched to anything and is dropped.
    if (row.name)
      b.key = *row.name;
    else if (row.local_id)
      b.key = "local:" + *row.local_id;
    else
      continue;
    // The name is left out for a pending row because work takes a missing name as the sign of a
    // pending bill.
    if (!row.pending) b.name = row.name;
    b.local_id = row.local_id;
    b.offline_number = row.offline_number;
    b.outlet = row.outlet;
    b.posting_date = row.posting_date;
    b.grand_total_minor = TRY(money::to_minor(row.grand_total, precision));
    b.outstanding_minor = TRY(money::to_minor(row.outstanding, precision));
    out.bills.push_back(std::move(b));
  }
  return out;
}

// The server name is tried first, so it wins if the text is also another customer's local id.
Result<repo::customer::CustomerRow> resolve(db::Connection& conn, std::string_view text) {
  const std::string_view key = text::trim(text);
  auto row = TRY(repo::customer::get_by_erp_name(conn, key));
  if (!row) row = TRY(repo::customer::get(conn, key));
  if (!row) return error::fail(error::not_found("Customer not found"));
  return std::move(*row);
}

}  // namespace pos_core::service::open_bills
