// Split lines, payable totals at given rates and the spreading of a bill
// discount over the lines (the PricingConfig members declared in pricing.hpp).
#include <algorithm>
#include <numeric>
#include <optional>
#include <utility>

#include "pos_core/domain/pricing.hpp"
#include "pos_core/base/money.hpp"

namespace pos_core::domain {
namespace {

// Lines tried in the fine adjustment, rounds of it, and values tried per line.
constexpr std::size_t kCandidateLines = 8;
constexpr int kAdjustRounds = 4;
constexpr int kTrialOffsets[] = {-2, -1, 0, 1, 2};

bool is_split(std::span<const std::vector<Decimal>> parts, std::size_t i) {
  return i < parts.size() && parts[i].size() >= 2;
}

// True when `a` is closer to the target than `b`: a smaller absolute
// difference, or the same one where `a` has the customer pay at least the
// target and `b` does not.
bool closer(const Decimal& a, const Decimal& b) {
  const Decimal aa = a.abs();
  const Decimal ab = b.abs();
  if (aa != ab) return aa < ab;
  return !a.is_negative() && b.is_negative();
}

}  // namespace

SplitCalculation PricingConfig::calculate_split(std::span<const LineInput> lines,
                                                std::span<const std::vector<Decimal>> parts) const {
  std::vector<LineInput> expanded;
  expanded.reserve(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (is_split(parts, i)) {
      for (const Decimal& q : parts[i]) {
        LineInput part = lines[i];
        part.qty = q;
        expanded.push_back(std::move(part));
      }
    } else {
      expanded.push_back(lines[i]);
    }
  }

  Calculation calc = calculate(expanded);

  SplitCalculation out;
  out.lines.reserve(lines.size());
  out.parts.reserve(lines.size());
  std::size_t next = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!is_split(parts, i)) {
      out.lines.push_back(calc.lines[next]);
      out.parts.push_back({std::move(calc.lines[next])});
      ++next;
      continue;
    }
    const std::size_t count = parts[i].size();
    std::vector<LineCalc> line_parts(std::make_move_iterator(calc.lines.begin() + next),
                                     std::make_move_iterator(calc.lines.begin() + next + count));
    next += count;
    LineCalc sum = line_parts.front();
    for (std::size_t j = 1; j < line_parts.size(); ++j) {
      const LineCalc& part = line_parts[j];
      sum.amount += part.amount;
      sum.net_amount += part.net_amount;
      sum.tax_amount += part.tax_amount;
      for (std::size_t k = 0; k < sum.taxes.size(); ++k) sum.taxes[k] += part.taxes[k];
    }
    out.lines.push_back(std::move(sum));
    out.parts.push_back(std::move(line_parts));
  }
  out.totals = std::move(calc.totals);
  return out;
}

Decimal PricingConfig::payable_with(std::span<const LineInput> lines,
                                    std::span<const std::vector<Decimal>> parts,
                                    std::span<const Decimal> rates) const {
  const std::size_t n = std::min(lines.size(), rates.size());
  std::vector<LineInput> priced;
  priced.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    LineInput line = lines[i];
    line.discount_percent = Decimal();
    line.rate_override = rates[i];
    priced.push_back(std::move(line));
  }
  return calculate_split(priced, parts).totals.rounded_total;
}

std::expected<std::vector<Decimal>, BillDiscountError> PricingConfig::spread_bill_discount_split(
    std::span<const LineInput> lines, std::span<const std::vector<Decimal>> parts,
    const Decimal& discount) const {
  const std::uint32_t p = precision;
  const auto round = [p](const Decimal& v) { return money::round(v, p); };

  const SplitCalculation base = calculate_split(lines, parts);
  std::vector<Decimal> rates;
  rates.reserve(lines.size());
  for (const LineCalc& c : base.lines) rates.push_back(c.rate);
  const Decimal total = base.totals.rounded_total;

  if (!discount.is_positive()) return rates;
  if (discount > total) return std::unexpected(BillDiscountError::over_total());
  const Decimal target = total - discount;

  // Lines that can take a share, largest amount first, bill order among equals.
  std::vector<std::size_t> eligible;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].qty.is_positive() && base.lines[i].amount.is_positive()) eligible.push_back(i);
  }
  if (eligible.empty()) return std::unexpected(BillDiscountError::over_total());
  std::stable_sort(eligible.begin(), eligible.end(), [&](std::size_t a, std::size_t b) {
    return base.lines[a].amount > base.lines[b].amount;
  });

  // Shares in proportion to the amounts; the lead line takes the remainder so
  // that the shares add up to the discount exactly.
  Decimal sum;
  for (const std::size_t i : eligible) sum += base.lines[i].amount;
  std::vector<Decimal> shares(lines.size());
  Decimal others;
  for (std::size_t e = 1; e < eligible.size(); ++e) {
    const std::size_t i = eligible[e];
    shares[i] = round(discount * base.lines[i].amount / sum);
    others += shares[i];
  }
  shares[eligible.front()] = discount - others;

  // A share includes the added taxes the customer saves with it; the factor
  // turns it into the reduction of the line's own amount.
  std::vector<Decimal> factors(lines.size(), Decimal(1));
  for (const std::size_t i : eligible) {
    const std::vector<Decimal> eff = effective_rates(lines[i].item_tax_template);
    Decimal added;
    for (std::size_t k = 0; k < rules.size(); ++k) {
      if (!rules[k].included_in_print_rate) added += eff[k];
    }
    factors[i] = Decimal(1) + added / Decimal(100);
  }

  std::vector<Decimal> new_rates = rates;
  for (const std::size_t i : eligible) {
    const Decimal rate = round((base.lines[i].amount - shares[i] / factors[i]) / lines[i].qty);
    if (rate.is_negative()) return std::unexpected(BillDiscountError::over_line(i));
    new_rates[i] = std::min(rate, rates[i]);
  }

  // Fine adjustment: rounding each rate can leave the payable a few units
  // off the target; nudge one line's rate per round towards it.
  const std::size_t n_candidates = std::min(eligible.size(), kCandidateLines);
  const Decimal unit = Decimal::from_minor(1, p);
  for (int round_no = 0; round_no < kAdjustRounds; ++round_no) {
    const Decimal difference = payable_with(lines, parts, new_rates) - target;
    if (difference.is_zero()) break;

    std::optional<std::pair<std::size_t, Decimal>> best_trial;  // line, value
    Decimal best_difference;
    for (std::size_t c = 0; c < n_candidates; ++c) {
      const std::size_t i = eligible[c];
      const Decimal step = difference / (lines[i].qty * factors[i]);
      const Decimal centre = round(new_rates[i] - step);
      for (const int offset : kTrialOffsets) {
        const Decimal value = centre + unit * Decimal(offset);
        if (value.is_negative() || value > rates[i] || value == new_rates[i]) continue;
        std::vector<Decimal> trial = new_rates;
        trial[i] = value;
        const Decimal trial_difference = payable_with(lines, parts, trial) - target;
        if (!best_trial || closer(trial_difference, best_difference)) {
          best_trial = std::pair{i, value};
          best_difference = trial_difference;
        }
      }
      if (best_trial && best_difference.is_zero()) break;
    }
    if (!best_trial || !closer(best_difference, difference)) break;
    new_rates[best_trial->first] = best_trial->second;
  }
  return new_rates;
}

}  // namespace pos_core::domain
