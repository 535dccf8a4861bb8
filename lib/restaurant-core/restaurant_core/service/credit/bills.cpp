/*
 * Merges two views of a customer's bills: the open bills the core lists and the account sales
 * found in this till's database. The listed bills come first, each claiming at most one own row,
 * which then supplies the outlet, the returned state and the amount put on account. Own rows left
 * unclaimed are appended as bills of their own. The claims are kept by index in one vector of
 * flags, so the first loop must finish before the second starts.
 */
#include "restaurant_core/service/credit/bills.hpp"

#include <date/date.h>


#include "pos_core/app/open_bills.hpp"
#include "pos_core/base/money.hpp"
#include "pos_core/base/text.hpp"
#include "pos_core/service/open_bills.hpp"
#include "pos_core/service/shifts/rules.hpp"
#include "restaurant_core/service/credit/gates.hpp"
#include "restaurant_core/service/restaurant.hpp"

namespace restaurant_core::service {
namespace {

using credit_cancel::CreditBill;
using credit_cancel::OwnRow;

constexpr int kOwnDays = 30;

// Works on the text alone: "2024-03-10" gives "2024-02-09". Text of another shape, or an
// impossible day such as "2024-02-30", gives an empty string.
std::string cut_off(std::string_view today) {
  if (today.size() != 10 || today[4] != '-' || today[7] != '-') return {};
  int parts[3] = {0, 0, 0};
  const std::size_t from[3] = {0, 5, 8}, len[3] = {4, 2, 2};
  for (int i = 0; i < 3; ++i)
    for (std::size_t j = from[i]; j < from[i] + len[i]; ++j) {
      if (today[j] < '0' || today[j] > '9') return {};
      parts[i] = parts[i] * 10 + (today[j] - '0');
    }
  const date::year_month_day day{date::year(parts[0]), date::month(static_cast<unsigned>(parts[1])),
                                 date::day(static_cast<unsigned>(parts[2]))};
  // Checked before the conversion to sys_days, which gives no dependable result for an impossible
  // date.
  if (!day.ok()) return {};
  return date::format("%Y-%m-%d", date::sys_days(day) - date::days(kOwnDays));
}

// Differing local ids do not rule a pair out, since the names are still compared. Two missing
// names do not count as equal.
bool matches(const pos_core::types::OpenBillRow& bill, const OwnRow& own) {
  if (bill.local_id && *bill.local_id == own.local_id) return true;
  return bill.name && own.erp_name && *bill.name == *own.erp_name;
}

}  // namespace

RestResult<std::vector<CreditBill>> credit_bills(const Restaurant& r, std::string_view customer_key) {
  TRY(r.reader());
  const auto profile = TRY(credit_profile(r));
  const auto view = TRY(pos_core::app::open_bills(r.app(), customer_key, kCreditBillsLimit));
  const std::string since = cut_off(profile.today(r.app().clock()));
  const std::string_view key = pos_core::text::trim(customer_key);
  const std::string& here = profile.bootstrap.profile.name;
  const std::uint32_t dp = pos_core::service::shifts::shift_precision(profile.bootstrap.profile.currency_precision);
  const std::string zero = pos_core::money::fmt_minor(0, dp);

  const auto own = TRY(r.db([&](pos_core::db::Connection& conn) -> RestResult<std::vector<OwnRow>> {
    const auto customer = TRY(pos_core::service::open_bills::resolve(conn, key));
    return TRY(credit_cancel::own_rows(conn, pos_core::repo::credit::CustomerKeys::of(customer), since));
  }));

  // Keeps an own row from being paired with two bills, and tells the second loop which rows are
  // already in the answer.
  std::vector<bool> used(own.size(), false);
  std::vector<CreditBill> out;
  out.reserve(view.bills.size() + own.size());
  for (const auto& bill : view.bills) {
    const OwnRow* row = nullptr;
    for (std::size_t i = 0; i < own.size(); ++i)
      if (!used[i] && matches(bill, own[i])) {
        used[i] = true;
        // The pointer stays good because own is const and does not change size.
        row = &own[i];
        break;
      }
    credit_cancel::ListedBill listed{bill.name, bill.offline_number, bill.outlet, std::nullopt, bill.posting_date};
    const bool at_here = row ? row->pos_profile == here : credit_cancel::listed_here(listed, here);
    const bool returned = row && row->returned;
    CreditBill b;
    b.key = bill.key;
    b.local_id = bill.local_id ? bill.local_id : (row ? std::optional<std::string>(row->local_id) : std::nullopt);
    b.name = bill.name;
    if (bill.offline_number)
      b.number = *bill.offline_number;
    else if (row)
      b.number = row->offline_number;
    else
      b.number = bill.name ? *bill.name : bill.key;
    b.posting_date = bill.posting_date;
    b.total = bill.grand_total;
    // The own row knows what was first put on account; without one, the amount still outstanding
    // is the nearest figure at hand.
    b.on_account = row ? pos_core::money::fmt_minor(row->on_account_minor, dp) : bill.outstanding;
    b.outstanding = returned ? zero : bill.outstanding;
    b.cancellable = at_here && !returned;
    b.cancelled = returned;
    out.push_back(std::move(b));
  }
  // Only a complete list lets a bill's absence count as paid. An offline or cut-off list leaves
  // the question open.
  const bool complete = !view.offline && !view.more && view.as_of.has_value();
  for (std::size_t i = 0; i < own.size(); ++i) {
    if (used[i]) continue;
    const OwnRow& row = own[i];
    CreditBill b;
    // A sale without a server name gets a prefixed key, so local id "a1" becomes "local:a1".
    b.key = row.erp_name ? *row.erp_name : "local:" + row.local_id;
    b.local_id = row.local_id;
    b.name = row.erp_name;
    b.number = row.offline_number;
    b.posting_date = row.posting_date;
    b.total = pos_core::money::fmt_minor(row.rounded_total_minor, dp);
    b.on_account = pos_core::money::fmt_minor(row.on_account_minor, dp);
    // Otherwise outstanding stays unset, meaning not known rather than nothing owed.
    if (row.returned || complete) b.outstanding = zero;
    b.cancellable = row.pos_profile == here && !row.returned;
    b.cancelled = row.returned;
    out.push_back(std::move(b));
  }
  return out;
}

}  // namespace restaurant_core::service
