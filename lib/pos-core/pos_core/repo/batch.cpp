/*
 * Reads batch rows and dates leniently and totals, per batch, the stock sold on documents that the
 * server has not accepted. Stored decimals and dates pass through small parsers that give none for
 * unreadable text, and each caller picks its fallback. `unsynced_by_batch` sums this till's lines
 * and the paired tills' lines separately through `add_to`, then merges the second map into the
 * first. The support flag is a single setting read in two opposite ways.
 */
#include "pos_core/repo/batch.hpp"

#include <chrono>

#include <date/date.h>
#include <fmt/format.h>

#include "pos_core/repo/settings.hpp"
#include "pos_core/base/text.hpp"

namespace pos_core::repo::batch {

namespace {

// Gives none instead of an error, because the fallback differs: an unreadable quantity counts as
// 0, an unreadable conversion factor as 1.
std::optional<Decimal> stored_decimal(std::string_view text) {
  auto d = Decimal::from_text(pos_core::text::trim(text));
  if (!d) return std::nullopt;
  return *d;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads `min` to `max` decimal digits of `s` from `pos` onwards.
std::optional<int> digits(std::string_view s, std::size_t& pos, std::size_t min, std::size_t max) {
  std::size_t start = pos;
  // Cannot overflow with the callers here, which ask for at most four digits.
  int v = 0;
  while (pos < s.size() && pos - start < max && is_digit(s[pos])) v = v * 10 + (s[pos++] - '0');
  if (pos - start < min) return std::nullopt;
  return v;
}

// "%Y-%m-%d": a four-digit year, a month and a day of one or two digits, and
// nothing else; the day must exist.
std::optional<date::year_month_day> parse_ymd(std::string_view s) {
  std::size_t pos = 0;
  auto y = digits(s, pos, 4, 4);
  // The size check must come before `s[pos++]`, which reads the separator and steps past it in one
  // go.
  if (!y || pos >= s.size() || s[pos++] != '-') return std::nullopt;
  auto m = digits(s, pos, 1, 2);
  if (!m || pos >= s.size() || s[pos++] != '-') return std::nullopt;
  auto d = digits(s, pos, 1, 2);
  if (!d || pos != s.size()) return std::nullopt;
  date::year_month_day ymd{date::year{*y}, date::month{static_cast<unsigned>(*m)},
                           date::day{static_cast<unsigned>(*d)}};
  if (!ymd.ok()) return std::nullopt;
  return ymd;
}

std::string ymd_text(const date::year_month_day& ymd) {
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                     static_cast<unsigned>(ymd.day()));
}

std::optional<date::year_month_day> clean_ymd(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  // Trimmed before the cut, or leading blanks would use up some of the ten bytes and cut off the
  // end of the day.
  std::string_view t = pos_core::text::trim(*text);
  // A date-time keeps its date: the first ten bytes, unless they would end
  // inside a character.
  if (t.size() > 10 && (static_cast<unsigned char>(t[10]) & 0xC0) != 0x80) t = t.substr(0, 10);
  // A text left whole because the cut would split a character is still longer than a date, so it
  // is refused here.
  return parse_ymd(t);
}

Result<void> add_to(std::map<std::string, Decimal>& totals, std::string batch_no, const Decimal& qty) {
  // A new batch starts at zero and an existing total is kept, so a batch whose lines add up to 0
  // still appears in the map.
  auto [it, fresh] = totals.try_emplace(std::move(batch_no), Decimal(0));
  auto sum = TRY(Decimal::checked_add(it->second, qty));
  it->second = sum;
  return {};
}

// Names the states that count, so an own invoice in any other state, such as at_hub, is left out.
// A line without a warehouse counts for whichever warehouse is asked.
constexpr std::string_view kOwnUnsynced =
    "SELECT l.batch_no, l.qty, l.conversion_factor FROM sales_invoice_item l "
    "JOIN sales_invoice s ON s.local_id = l.invoice_local_id "
    "WHERE l.item_code = ?1 AND l.batch_no IS NOT NULL AND l.batch_no <> '' "
    "AND (l.warehouse = ?2 OR l.warehouse IS NULL) "
    "AND s.sync_state IN ('local', 'queued', 'error', 'blocked')";

// Names the states that do not count, the reverse of the query above: a paired till's invoice at
// at_hub is included. stock_qty is already in stock units, so no factor is read.
constexpr std::string_view kBranchUnsynced =
    "SELECT l.batch_no, l.stock_qty FROM branch_stock_line l "
    "JOIN branch_invoice b ON b.local_id = l.invoice_local_id "
    "WHERE l.item_code = ?1 AND l.batch_no IS NOT NULL AND l.batch_no <> '' "
    "AND (l.warehouse = ?2 OR l.warehouse IS NULL) "
    "AND b.sync_state NOT IN ('synced', 'refused')";

}  // namespace

BatchRow from_row(const db::Statement& st, int first) {
  BatchRow r;
  r.batch_no = st.text(first + 0);
  r.item_code = st.text(first + 1);
  r.expiry_date = st.opt_text(first + 2);
  r.manufacturing_date = st.opt_text(first + 3);
  r.disabled = st.int64(first + 4) != 0;
  r.qty = stored_decimal(st.text(first + 5)).value_or(Decimal(0));
  return r;
}

std::optional<std::string> clean_date(std::optional<std::string_view> text) {
  auto ymd = clean_ymd(text);
  if (!ymd) return std::nullopt;
  return ymd_text(*ymd);
}

ExpiryState expiry_state(std::optional<std::string_view> expiry, std::string_view today, std::uint32_t near_days) {
  auto until = clean_ymd(expiry);
  if (!until) return {};
  auto now = parse_ymd(today);
  if (!now) return {};
  // Counting in sys_days gives whole calendar days across month ends: from 2026-03-10 to
  // 2026-04-09 is 30.
  const auto days = (date::sys_days{*until} - date::sys_days{*now}).count();
  if (days < 0) return {.expired = true, .near_expiry = false};
  // An expiry today is 0 days away, so it is not expired but near. The `near_days > 0` test keeps
  // it from being near when the warning is set to 0.
  return {.expired = false, .near_expiry = near_days > 0 && days <= static_cast<std::int64_t>(near_days)};
}

Result<std::map<std::string, Decimal>> unsynced_by_batch(db::Connection& conn, std::string_view item_code,
                                                         std::string_view warehouse) {
  std::map<std::string, Decimal> own;
  {
    auto st = TRY(conn.prepare(kOwnUnsynced));
    TRY(st.bind_all(item_code, warehouse));
    while (TRY(st.step())) {
      Decimal qty = stored_decimal(st.text(1)).value_or(Decimal(0));
      Decimal factor = stored_decimal(st.text(2)).value_or(Decimal(1));
      // Lines are sold in their own unit: 2 boxes with a factor of 10 are 20 stock units, and a
      // return of -1 box takes 10 off again.
      auto units = TRY(Decimal::checked_mul(qty, factor));
      TRY(add_to(own, st.text(0), units));
    }
  }
  std::map<std::string, Decimal> branch;
  {
    auto st = TRY(conn.prepare(kBranchUnsynced));
    TRY(st.bind_all(item_code, warehouse));
    while (TRY(st.step())) TRY(add_to(branch, st.text(0), stored_decimal(st.text(1)).value_or(Decimal(0))));
  }
  for (auto& [batch_no, qty] : branch) TRY(add_to(own, batch_no, qty));
  return own;
}

Result<bool> supported(db::Connection& conn) {
  auto v = TRY(settings::get_raw(conn, kSupportedSetting));
  // Compared exactly: a missing setting, an empty one or " 0" all leave batches supported.
  return !(v && *v == "0");
}

Result<bool> was_refused(db::Connection& conn) {
  auto v = TRY(settings::get_raw(conn, kSupportedSetting));
  return v && *v == "0";
}

}  // namespace pos_core::repo::batch
