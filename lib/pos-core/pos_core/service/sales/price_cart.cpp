/*
 * Prices a cart from catalogue to totals: lines are resolved, promotions and batches applied,
 * figures calculated, bill discounts taken off, and notes and stock checks put on the quoted
 * lines. Two entry points share that path. price_cart_gated takes the caller's party, date and
 * gate and reads everything afresh, while quote_cart_with works these out itself, inside a read
 * snapshot that may reuse earlier reads. A line that can't be sold doesn't fail the call; it stays
 * in the result with its error, and the cart carries a refusal.
 */
#include "pos_core/service/sales/price_cart.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>
#include <utility>
#include <variant>

#include "pos_core/base/money.hpp"
#include "pos_core/base/text.hpp"
#include "pos_core/repo/customer.hpp"
#include "pos_core/service/required_text.hpp"
#include "pos_core/service/sales/calculate.hpp"
#include "pos_core/service/sales/cart_checks.hpp"
#include "pos_core/service/sales/resolve.hpp"
#include "pos_core/service/sales/stock.hpp"

namespace pos_core::service::sales {

namespace {

// Batch allocation is optional: without the step the report is empty and the lines are left as
// they are.
Result<BatchReport> allocate(db::Connection& conn, const repo::profile::Profile& profile,
                             std::vector<PricedLine>& priced, std::string_view date, const PricingSteps& steps) {
  if (!steps.allocate_batches) return BatchReport{};
  return steps.allocate_batches(conn, profile, priced, date);
}

// A bill discount with the promotion that gave it. The default, a zero amount and no promotion,
// means the sale-wide rule took nothing off the bill.
struct TransactionDiscount {
  Decimal amount;
  std::optional<types::AppliedPromotion> applied;
};

// The sale-wide rule: a free line added (and the cart recalculated), or a
// bill discount taken from the rounded total.
Result<TransactionDiscount> transaction_promotion(db::Connection& conn, const repo::profile::Profile& profile,
                                                  const promotions::LoadedPromotions& loaded,
                                                  std::vector<PricedLine>& priced, std::uint32_t next_no,
                                                  std::string_view date, const domain::PricingConfig& config,
                                                  Calculated& calc, BatchReport& report, const PricingSteps& steps) {
  const std::uint32_t p = loaded.precision;
  // Free lines don't count towards the quantity that earns a sale-wide promotion.
  Decimal total_qty;
  for (const PricedLine& l : priced)
    if (!l.is_free_item) total_qty += l.qty;
  const promotions::Engine engine(loaded);
  auto outcome = engine.evaluate_transaction(total_qty, calc.totals.total);
  if (!outcome) return TransactionDiscount{};
  if (outcome->free_item) {
    auto made = TRY(free_line(conn, profile, loaded, *outcome->free_item, next_no, date));
    // free_line may give something other than a priced line; then the cart and its figures stay as
    // they were.
    if (auto* line = std::get_if<PricedLine>(&made)) {
      priced.push_back(std::move(*line));
      // The new line may need stock too, so batches are allocated again over all lines, and only
      // then are the figures recalculated. The old report and calculation are replaced whole,
      // since they don't know the added line.
      report = TRY(allocate(conn, profile, priced, date, steps));
      calc = calculate(config, priced);
    }
    return TransactionDiscount{};
  }
  // The discount can't exceed the rounded total. With 200.00 to pay, 10 percent gives 20.00 and a
  // fixed 250.00 is cut to 200.00; a negative total allows no discount.
  const Decimal cap = std::max(calc.totals.rounded_total, Decimal());
  const Decimal amount = outcome->discount_kind == promotions::TransactionOutcome::DiscountKind::Percentage
                             ? money::round(cap * outcome->discount / Decimal(100), p)
                             : std::min(money::round(outcome->discount, p), cap);
  if (!amount.is_positive()) return TransactionDiscount{};
  return TransactionDiscount{amount, outcome->promotion};
}

// A line has room for one warning, and the free item's note wins over a batch warning. A batch
// refusal is an error, so it is set even when there is a warning.
void put_notes(std::vector<types::QuotedLine>& lines, const FreeItemNotes& notes, const BatchReport& report) {
  for (types::QuotedLine& q : lines) {
    if (auto note = notes.find(q.line_no); note != notes.end()) q.warning = note->second;
    if (auto check = report.find(q.line_no); check != report.end() && check->second.text) {
      if (check->second.refused)
        q.error = *check->second.text;
      else if (!q.warning)
        q.warning = *check->second.text;
    }
  }
}

// `memo`, when given, holds what earlier carts read at the same data version.
Result<PricedCart> price(db::Connection& conn, const repo::profile::Profile& profile, const types::CartInput& cart,
                         std::string_view date, const PromoParty& party, approvals::PriceGate& gate,
                         const PricingSteps& steps, const std::optional<db::MemoAt>& memo) {
  TRY(check_cart(cart));
  const std::uint32_t p = precision_of(profile);
  PricedCart out;
  // The pricing configuration below is built from this template's rules, so the template has to be
  // settled first.
  out.tax_template = TRY(profile.tax_template(cart.tax_template));
  const domain::PricingConfig config = profile.pricing_with(out.tax_template.rules);

  std::vector<LineOutcome> outcomes;
  outcomes.reserve(cart.lines.size());
  const CartCatalog catalog = TRY(read_cart_catalog(conn, profile, cart, date, memo));
  // Line numbers are positions in the cart counted from 1, and failed lines keep theirs.
  for (std::size_t i = 0; i < cart.lines.size(); ++i)
    outcomes.push_back(
        TRY(resolve_line(conn, profile, cart.lines[i], static_cast<std::uint32_t>(i + 1), p, date, gate, &catalog)));
  // The priced lines move out of the outcomes: below, the outcomes give only
  // their order and their failed lines.
  std::vector<PricedLine>& priced = out.priced;
  priced.reserve(outcomes.size());
  for (LineOutcome& o : outcomes)
    if (auto* l = std::get_if<PricedLine>(&o)) priced.push_back(std::move(*l));

  const std::shared_ptr<const promotions::LoadedPromotions> loaded =
      TRY(load_promotions(conn, profile, date, party, memo));
  FreeItemNotes notes;
  // Starts after all cart lines, failed ones included, so an added line can't take the number of a
  // line that failed.
  auto next_no = static_cast<std::uint32_t>(cart.lines.size() + 1);
  // A null pointer means there are no promotions to apply.
  if (loaded) {
    notes = TRY(apply_item_promotions(conn, profile, *loaded, priced, next_no, date));
    for (const PricedLine& l : priced) next_no = std::max(next_no, l.line_no + 1);
  }
  // Comes after the item promotions, because the lines they add need batches as well.
  BatchReport report = TRY(allocate(conn, profile, priced, date, steps));
  Calculated calc = calculate(config, priced);

  TransactionDiscount promotion;
  if (loaded && !priced.empty())
    promotion = TRY(transaction_promotion(conn, profile, *loaded, priced, next_no, date, config, calc, report, steps));

  // Taken before calc goes to apply_bill_discounts, so this is the total ahead of any bill
  // discount.
  out.subtotal = calc.totals.total;
  const DiscountTotals discounts = TRY(apply_bill_discounts(config, profile, gate, priced, calc, promotion.amount,
                                                            promotion.applied, cart.discount));
  out.bill_discount = discounts.bill_discount;
  out.line_discount = discounts.line_discount;
  out.promotion_discount = discounts.promotion_discount;

  std::size_t k = 0;
  out.lines.reserve(outcomes.size() + priced.size());
  for (LineOutcome& o : outcomes) {
    if (auto* f = std::get_if<FailedLine>(&o)) {
      out.lines.push_back(std::move(f->line));
    } else if (k < priced.size() && k < calc.calcs.size()) {
      out.lines.push_back(quoted_line(priced[k], calc.calcs[k], p));
      ++k;
    }
  }
  // What is left after the cart's own lines are the free lines that promotions added.
  for (std::size_t i = k; i < std::min(priced.size(), calc.calcs.size()); ++i)
    out.lines.push_back(quoted_line(priced[i], calc.calcs[i], p));
  put_notes(out.lines, notes, report);
  TRY(check_stock(conn, profile.bootstrap.profile.warehouse, priced, out.lines));

  // Only the first line with an error gives the refusal. The result is still a success with all
  // lines filled in, so callers must look at refusal before they go on to sell the cart.
  for (const types::QuotedLine& q : out.lines)
    if (q.error) {
      out.refusal = fmt::format("Line {}: {}", q.line_no, *q.error);
      break;
    }
  // Moved out last, since the quoted lines above are built from these calculations.
  out.calcs = std::move(calc.calcs);
  out.rows = std::move(calc.rows);
  out.totals = std::move(calc.totals);
  return out;
}

// Figures from the ERP's rules and the catalogue (factors, percentages, free
// quantities) can multiply beyond the decimal range; such a cart is refused
// rather than ending the process.
Result<PricedCart> price_guarded(db::Connection& conn, const repo::profile::Profile& profile,
                                 const types::CartInput& cart, std::string_view date, const PromoParty& party,
                                 approvals::PriceGate& gate, const PricingSteps& steps,
                                 const std::optional<db::MemoAt>& memo) {
  // Only these two exception types become a validation error; any other one passes through to the
  // caller.
  try {
    return price(conn, profile, cart, date, party, gate, steps, memo);
  } catch (const std::overflow_error&) {
    return error::fail(error::validation("number out of range"));
  } catch (const std::domain_error&) {
    return error::fail(error::validation("number out of range"));
  }
}

}  // namespace

Result<PricedCart> price_cart_gated(db::Connection& conn, const repo::profile::Profile& profile,
                                    const types::CartInput& cart, std::string_view date, const PromoParty& party,
                                    approvals::PriceGate& gate, const PricingSteps& steps) {
  // Without a memo nothing from an earlier cart is reused.
  return price_guarded(conn, profile, cart, date, party, gate, steps, std::nullopt);
}

// A named customer must exist. Without one, the profile's default customer is used, and its name
// is kept even when it has no local row; it then has no group.
Result<PromoParty> promo_party(db::Connection& conn, const repo::profile::Profile& profile,
                               std::optional<std::string_view> customer) {
  if (customer && !text::is_blank(*customer)) {
    const std::string_view id = text::trim(*customer);
    auto row = TRY(repo::customer::get(conn, id));
    if (!row) return error::fail(error::not_found("Customer not found"));
    auto group = TRY(repo::customer::customer_group(conn, id));
    return PromoParty{row->erp_name, std::move(group)};
  }
  const auto& fallback = profile.bootstrap.profile.customer;
  if (!fallback) return PromoParty{};
  std::optional<std::string> group;
  if (auto row = TRY(repo::customer::get_by_erp_name(conn, *fallback)))
    group = TRY(repo::customer::customer_group(conn, row->local_id));
  return PromoParty{*fallback, std::move(group)};
}

namespace {

// One read transaction around a quote: the catalogue, prices and rules are
// read as of one moment, and the file is locked once instead of at every
// statement. Inside a caller's transaction it does nothing.
class ReadSnapshot {
 public:
  // A null connection marks a snapshot that started nothing, so its destructor leaves the caller's
  // transaction alone.
  static Result<ReadSnapshot> begin(db::Connection& conn) {
    if (conn.in_transaction()) return ReadSnapshot(nullptr);
    TRY(conn.execute("BEGIN"));
    return ReadSnapshot(&conn);
  }
  // Emptying the source matters: the snapshot is moved out of its Result, and the moved-from
  // object would otherwise roll back at once, while the quote is still reading.
  ReadSnapshot(ReadSnapshot&& o) noexcept : conn_(std::exchange(o.conn_, nullptr)) {}
  ReadSnapshot& operator=(ReadSnapshot&&) = delete;
  // True when the snapshot is this quote's own transaction.
  bool owned() const { return conn_ != nullptr; }
  ~ReadSnapshot() {
    // A quote has nothing to keep, so the transaction ends with a rollback. A destructor can't
    // report a failure, so the result is dropped.
    if (conn_) (void)conn_->execute("ROLLBACK");
  }

 private:
  explicit ReadSnapshot(db::Connection* conn) : conn_(conn) {}
  db::Connection* conn_;
};

}  // namespace

Result<CartTotals> quote_cart_with(db::Connection& conn, const clock::Clock& clock, const types::CartInput& cart,
                                   std::optional<std::string_view> customer,
                                   std::span<const approvals::Approval> approvals, const PricingSteps& steps) {
  // Declared first so that it is destroyed last: the transaction stays open over all reads below
  // and is closed on every early return as well.
  const ReadSnapshot snapshot = TRY(ReadSnapshot::begin(conn));
  const repo::profile::Profile profile = TRY(require_profile(conn));
  const PromoParty party = TRY(promo_party(conn, profile, customer));
  // The profile decides what today is, so the date can only be taken once the profile is loaded.
  const std::string date = profile.today(clock);
  approvals::PriceGate gate(profile, approvals, cart);
  // In its own read transaction, which has read the profile by now, a quote
  // reuses the rules and catalogue rows an earlier quote read while the
  // database's content is unchanged; inside a caller's transaction (which
  // may hold writes of its own) everything is read again.
  const std::optional<db::MemoAt> memo = snapshot.owned() ? db::memo_at(conn) : std::nullopt;
  PricedCart priced = TRY(price_guarded(conn, profile, cart, date, party, gate, steps, memo));
  return totals_of(std::move(priced), precision_of(profile));
}

}  // namespace pos_core::service::sales
