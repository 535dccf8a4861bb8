/*
 * Assigns stock batches to the batch-tracked lines of a sale and reports a refusal or an expiry
 * warning for each. allocate_batches loads an item's batches once, then hands each line to chosen
 * when it names a batch, or to earliest_first when it does not. Both reduce the shared stock only
 * once a line is fully covered, so later lines see what earlier ones took and a refused line takes
 * nothing. largest_exact_share converts stock back into the line's unit without leaving a rounding
 * difference.
 */
#include "pos_core/service/batches.hpp"

#include <fmt/format.h>

#include <map>
#include <numeric>
#include <optional>
#include <string>

#include "pos_core/base/money.hpp"
#include "pos_core/base/text.hpp"
#include "pos_core/repo/batch.hpp"
#include "pos_core/repo/catalog.hpp"
#include "pos_core/repo/settings.hpp"

namespace pos_core::service {

namespace {

using Coefficient = Decimal::Coefficient;
using repo::batch::BatchStock;

Coefficient pow10(std::uint32_t n) {
  Coefficient c = 1;
  for (std::uint32_t i = 0; i < n; ++i) c *= 10;
  return c;
}

// Euclid's method: (25, 10) becomes (10, 5), then (5, 0), and gives 5.
Coefficient gcd(Coefficient a, Coefficient b) {
  while (b != 0) a = std::exchange(b, a % b);
  return a;
}

Result<std::vector<BatchStock>> load_batches(db::Connection& conn, std::string_view item_code,
                                             std::string_view warehouse, std::string_view date,
                                             std::uint32_t near_days) {
  // Dated batches come first, soonest expiry leading, then undated ones; the batch number settles
  // ties. earliest_first relies on this order and does no sorting of its own.
  auto st = TRY(conn.prepare(fmt::format("SELECT {} FROM batch WHERE item_code = ?1 "
                                         "ORDER BY expiry_date IS NULL, expiry_date, batch_no",
                                         repo::batch::kColumns)));
  TRY(st.bind_all(item_code));
  std::vector<BatchStock> out;
  while (TRY(st.step())) {
    BatchStock b;
    b.row = repo::batch::from_row(st);
    out.push_back(std::move(b));
  }
  if (out.empty()) return out;
  const auto unsynced = TRY(repo::batch::unsynced_by_batch(conn, item_code, warehouse));
  for (BatchStock& b : out) {
    // The stored quantity less what unsynced_by_batch gives for this batch. The result may be 0 or
    // below, which usable turns away.
    b.available = b.row.qty;
    if (auto u = unsynced.find(b.row.batch_no); u != unsynced.end())
      b.available = TRY(Decimal::checked_sub(b.available, u->second));
    const auto state = repo::batch::expiry_state(b.row.expiry_date, date, near_days);
    b.expired = state.expired;
    b.near_expiry = state.near_expiry;
  }
  return out;
}

bool usable(const BatchStock& b) { return !b.row.disabled && !b.expired && b.available.is_positive(); }

sales::BatchPiece piece(const BatchStock& b, Decimal qty, Decimal stock_qty) {
  return {b.row.batch_no, b.row.expiry_date, std::move(qty), std::move(stock_qty), b.near_expiry};
}

sales::BatchCheck refused(std::string text) { return {true, std::move(text)}; }

// The pieces of a line without a chosen batch, or its refusal.
Result<sales::BatchCheck> earliest_first(const sales::PricedLine& line, std::vector<BatchStock>& stock,
                                         const Decimal& needed, std::uint32_t d,
                                         std::vector<sales::BatchPiece>& pieces) {
  Decimal remaining = line.qty;
  Decimal remaining_stock = needed;
  // Pieces wait here with their stock index until the whole line is covered, so a refusal leaves
  // the shared stock as it was.
  std::vector<std::pair<std::size_t, sales::BatchPiece>> taken;
  for (std::size_t i = 0; i < stock.size() && remaining.is_positive(); ++i) {
    const BatchStock& b = stock[i];
    if (!usable(b)) continue;
    // Compared in stock units: a batch that covers the rest takes it exactly, with no cut to a
    // share.
    if (b.available >= remaining_stock) {
      taken.emplace_back(i, piece(b, remaining, remaining_stock));
      remaining = Decimal();
      remaining_stock = Decimal();
      continue;
    }
    // With factor 2.5 and whole units, a line of 5 needs 12.5 in stock. A first batch of 8 gives 2
    // units, using 5, and the next must supply 7.5 for the other 3.
    const Decimal s = batches::largest_exact_share(b.available, line.conversion_factor, d);
    if (!s.is_positive()) continue;
    const Decimal s_stock = TRY(Decimal::checked_mul(s, line.conversion_factor));
    taken.emplace_back(i, piece(b, s, s_stock));
    remaining = TRY(Decimal::checked_sub(remaining, s));
    remaining_stock = TRY(Decimal::checked_sub(remaining_stock, s_stock));
  }
  if (remaining.is_positive()) {
    // Adds up what the usable batches could give, in the line's unit, for the refusal text. The
    // text about expired stock is chosen only when no usable batch is left at all.
    Decimal usable_shares;
    bool expired_stock = false;
    for (const BatchStock& b : stock) {
      if (usable(b))
        usable_shares = TRY(Decimal::checked_add(
            usable_shares, batches::largest_exact_share(b.available, line.conversion_factor, d)));
      if (!b.row.disabled && b.expired && b.available.is_positive()) expired_stock = true;
    }
    bool usable_empty = true;
    for (const BatchStock& b : stock) usable_empty = usable_empty && !usable(b);
    if (expired_stock && usable_empty) return refused(fmt::format("All stock of {} is expired", line.item.item_name));
    return refused(fmt::format("Only {} in valid batches", money::fmt_plain(usable_shares)));
  }
  for (auto& [i, p] : taken) {
    stock[i].available = TRY(Decimal::checked_sub(stock[i].available, p.stock_qty));
    pieces.push_back(std::move(p));
  }
  return sales::BatchCheck{};
}

// Takes the whole line from the named batch and does not split it. A disabled batch is treated
// like an unknown one, and expiry is tested before quantity, so an expired batch is refused as
// expired even when it is also short.
Result<sales::BatchCheck> chosen(const sales::PricedLine& line, std::vector<BatchStock>& stock, std::string_view batch,
                                 const Decimal& needed, std::uint32_t d, std::vector<sales::BatchPiece>& pieces) {
  BatchStock* match = nullptr;
  for (BatchStock& b : stock)
    if (b.row.batch_no == batch && !b.row.disabled) {
      match = &b;
      break;
    }
  if (!match) return refused(fmt::format("Batch {} is not available for {}", batch, line.item.item_name));
  if (match->expired) return refused(fmt::format("Batch {} expired on {}", batch, match->row.expiry_date.value_or("")));
  if (match->available < needed)
    return refused(fmt::format("Only {} in batch {}",
                               money::fmt_plain(batches::largest_exact_share(match->available, line.conversion_factor, d)),
                               batch));
  match->available = TRY(Decimal::checked_sub(match->available, needed));
  pieces.push_back(piece(*match, line.qty, needed));
  return sales::BatchCheck{};
}

}  // namespace

namespace batches {

// Finds the largest quantity with at most d decimals whose stock amount, quantity times f, fits in
// a and needs no more decimals than a has. For a = 8, f = 2.5 and d = 0 the quotient is 3.2; 3
// would use 7.5, finer than a, so the result is 2, which uses 5. Input that is not positive, or a
// step that overflows, gives 0, which earliest_first passes over.
Decimal largest_exact_share(const Decimal& a, const Decimal& f, std::uint32_t d) {
  if (!a.is_positive() || !f.is_positive()) return Decimal();
  auto x = Decimal::checked_div(a, f);
  if (!x) return Decimal();
  // A quotient can be rounded, so multiplying back shows whether it is exact: 7 / 2.5 = 2.8 is
  // returned here when d is at least 1.
  if (auto back = Decimal::checked_mul(*x, f); back && *back == a && x->normalize().scale() <= d)
    return x->normalize();
  if (d > Decimal::kMaxScale) return Decimal();
  const Decimal an = a.normalize();
  const Decimal fn = f.normalize();
  const long long e = static_cast<long long>(d) + fn.scale() - an.scale();
  if (e > 30) return Decimal();
  Coefficient m = 1;
  if (e > 0) {
    const Coefficient p = pow10(static_cast<std::uint32_t>(e));
    // The share is n / 10^d, and n times f's coefficient must divide by 10^e to stay within a's
    // decimals, so n has to be a multiple of m. For f = 2.5 and e = 1 that is 10 / gcd(25, 10) =
    // 2.
    m = p / gcd(fn.coefficient(), p);
  }
  auto scaled_ten = Decimal::from_parts(false, pow10(d), 0);
  if (!scaled_ten) return Decimal();
  auto scaled = Decimal::checked_mul(*x, *scaled_ten);
  if (!scaled) return Decimal();
  const Decimal whole = scaled->floor().normalize();
  if (whole.scale() != 0) return Decimal();
  Coefficient n = whole.coefficient();
  n -= n % m;
  auto share = Decimal::from_parts(false, n, d);
  if (!share) return Decimal();
  return share->normalize();
}

}  // namespace batches

namespace sales {

Result<BatchReport> allocate_batches(db::Connection& conn, const repo::profile::Profile& profile,
                                     std::vector<PricedLine>& lines, std::string_view posting_date) {
  BatchReport report;
  bool any = false;
  for (const PricedLine& l : lines) any = any || l.batch_tracked;
  // A sale without batch-tracked lines ends here, before any database read.
  if (!any) return report;

  const types::Settings settings = TRY(repo::settings::get(conn));
  std::optional<std::uint32_t> q;
  // A precision that is missing or outside 0 to 9 sets no limit.
  if (const auto& s = profile.bootstrap.settings; s && s->qty_precision && *s->qty_precision >= 0 &&
                                                   *s->qty_precision < 10)
    q = static_cast<std::uint32_t>(*s->qty_precision);
  const std::string& warehouse = profile.bootstrap.profile.warehouse;

  // Keyed by item code and kept for the whole call, so two lines of one item draw on the same
  // stock in line order.
  std::map<std::string, std::vector<BatchStock>, std::less<>> stock_of;
  for (PricedLine& line : lines) {
    if (!line.batch_tracked) continue;
    auto found = stock_of.find(line.item.item_code);
    if (found == stock_of.end())
      found = stock_of
                  .emplace(line.item.item_code, TRY(load_batches(conn, line.item.item_code, warehouse, posting_date,
                                                                 settings.near_expiry_days)))
                  .first;
    std::vector<BatchStock>& stock = found->second;

    std::optional<std::uint32_t> limit = q;
    // A unit that must be whole overrides the configured precision with 0.
    if (TRY(repo::catalog::must_be_whole_number(conn, line.uom))) limit = 0;
    std::vector<BatchPiece> pieces;
    BatchCheck check;
    // Trailing zeros are dropped first, so 2.500 counts as one decimal.
    if (limit && line.qty.normalize().scale() > *limit) {
      check = refused(fmt::format("Quantity must have at most {} decimals", *limit));
    } else {
      // With no limit, shares cut from a batch that cannot cover the rest are whole units.
      const std::uint32_t d = limit.value_or(0);
      const Decimal needed = TRY(Decimal::checked_mul(line.qty, line.conversion_factor));
      const std::string batch(text::trim(line.batch_no.value_or("")));
      check = batch.empty() ? TRY(earliest_first(line, stock, needed, d, pieces))
                            : TRY(chosen(line, stock, batch, needed, d, pieces));
    }
    if (check.refused) {
      pieces.clear();
    } else {
      // Text on a check that is not refused is only a warning; the first piece close to expiry
      // supplies it.
      for (const BatchPiece& p : pieces)
        if (p.near_expiry) {
          check.text = fmt::format("Batch {} expires on {}", p.batch_no, p.expiry.value_or(""));
          break;
        }
    }
    line.batches = std::move(pieces);
    // Each tracked line gets an entry, with empty text when there is nothing to say.
    report[line.line_no] = std::move(check);
  }
  return report;
}

}  // namespace sales

}  // namespace pos_core::service
