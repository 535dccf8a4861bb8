/*
 * Reads refunds of bill payments back from the audit log and keeps the signs of on-account and
 * returned amounts consistent. Both refund queries go through one reader, which turns each row's
 * JSON detail into totals per payment mode and leaves out rows that hold no usable payment.
 * Database errors are passed up to the caller.
 */
#include "restaurant_core/day/money_taken.hpp"

#include <algorithm>

#include "pos_core/base/text.hpp"
#include "pos_core/json/value.hpp"
#include "restaurant_core/store/bill.hpp"

namespace restaurant_core::money_taken {

namespace {

namespace json = pos_core::json;
using pos_core::Decimal;

// Takes the result of find directly: a missing key and a value that is not text both give nothing.
std::optional<std::string> text_at(const json::Value* v) {
  if (v == nullptr || !v->is_string()) return std::nullopt;
  return v->as_string();
}

// Text that is not a number counts as zero, so such a row still adds its mode.
Decimal dec(std::string_view text) {
  auto d = Decimal::from_text(pos_core::text::trim(text));
  return d ? *d : Decimal();
}

// One audit row's refund: the payment rows that name a mode and an amount,
// as the bill's progress kept them.
std::optional<BillRefund> refund_of(std::string at, std::optional<std::string> actor,
                                    const std::optional<std::string>& detail_text) {
  if (!detail_text) return std::nullopt;
  auto detail = json::parse(*detail_text);
  if (!detail || !detail->is_object()) return std::nullopt;
  BillRefund out{std::move(at), std::move(actor), {}, Decimal()};
  if (!add_progress_rows(detail->find("payments"), out.by_mode, out.total)) return std::nullopt;
  // A blank actor is treated the same as none.
  if (out.actor && pos_core::text::is_blank(*out.actor)) out.actor.reset();
  return out;
}

// The event type always fills ?1, so the caller's arguments start at ?2. The query has to select
// detail, time and actor in that order, because columns are read by position.
template <class... A>
RestResult<std::vector<BillRefund>> read(pos_core::db::Connection& conn, std::string_view sql, const A&... args) {
  auto st = TRY(conn.prepare(sql));
  TRY(st.bind_all(store::kBillRefunded, args...));
  std::vector<BillRefund> out;
  while (TRY(st.step()))
    if (auto r = refund_of(st.text(1), st.opt_text(2), st.opt_text(0))) out.push_back(std::move(*r));
  return out;
}

}  // namespace

// A return's amount is negated: 2000 at precision 2 gives 20.00 on a sale and -20.00 on a return.
Decimal on_account(bool is_return, std::int64_t minor, std::uint32_t precision) {
  const Decimal part = Decimal::from_minor(minor, precision);
  return is_return ? -part : part;
}

bool on_account_bill(bool is_return, std::int64_t minor) { return !is_return && minor > 0; }

// Both ends are included, and a missing end leaves the span open.
RestResult<std::vector<BillRefund>> bill_refunds(pos_core::db::Connection& conn, std::string_view from,
                                                 const std::optional<std::string>& to) {
  return read(conn,
              "SELECT detail_json, created_at, actor FROM audit_event WHERE event_type = ?1 AND created_at >= ?2 "
              "AND (?3 IS NULL OR created_at <= ?3) ORDER BY created_at, rowid",
              from, to);
}

// The end is excluded here, so a refund at exactly that time is left for the span that starts
// there.
RestResult<std::vector<BillRefund>> bill_refunds_before(pos_core::db::Connection& conn, std::string_view from,
                                                        std::string_view before) {
  return read(conn,
              "SELECT detail_json, created_at, actor FROM audit_event WHERE event_type = ?1 AND created_at >= ?2 "
              "AND created_at < ?3 ORDER BY created_at, rowid",
              from, before);
}

// Adds to whatever the caller already holds, so several calls can share one list: Cash 5.00 and
// then Cash 2.00 stay one entry of 7.00. Returns false if no row had both a mode and an amount as
// text.
bool add_progress_rows(const json::Value* rows, std::vector<std::pair<std::string, Decimal>>& by_mode,
                       Decimal& total) {
  if (!rows || !rows->is_array()) return false;
  bool any = false;
  for (const json::Value& row : rows->as_array()) {
    auto mode = text_at(row.find("mode_of_payment"));
    auto amount = text_at(row.find("amount"));
    if (!mode || !amount) continue;
    const Decimal value = dec(*amount);
    auto it = std::find_if(by_mode.begin(), by_mode.end(), [&](const auto& m) { return m.first == *mode; });
    if (it == by_mode.end())
      by_mode.emplace_back(*mode, value);
    else
      it->second += value;
    total += value;
    any = true;
  }
  return any;
}

// A return's payment of -15.00 comes back as 15.00; a sale gives zero.
Decimal given_back(const Decimal& amount, bool is_return) { return is_return ? -amount : Decimal(); }

// The second minus undoes the one on_account applies to returns, so 2000 gives 20.00.
Decimal credited_back(bool is_return, std::int64_t minor, std::uint32_t precision) {
  return is_return ? -on_account(is_return, minor, precision) : Decimal();
}

}  // namespace restaurant_core::money_taken
