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
constexpr int kWideRounds = 8;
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

// The effective tax rates of each line, worked out once per item tax
// template (a bill's lines share a few).
class LineRates {
 public:
  LineRates(const PricingConfig& config, std::span<const LineInput> lines) {
    index_.reserve(lines.size());
    for (const LineInput& line : lines) {
      std::size_t k = 0;
      while (k < templates_.size() && *templates_[k] != line.item_tax_template) ++k;
      if (k == templates_.size()) {
        templates_.push_back(&line.item_tax_template);
        rates_.push_back(config.effective_rates(line.item_tax_template));
      }
      index_.push_back(k);
    }
  }
  const std::vector<Decimal>& of(std::size_t line) const { return rates_[index_[line]]; }

 private:
  std::vector<const std::optional<std::string>*> templates_;
  std::vector<std::vector<Decimal>> rates_;
  std::vector<std::size_t> index_;
};

// The rounded total of a bill while single lines' unit rates change: each
// line's amounts and taxes are kept, so trying a rate prices that one line
// again instead of the whole bill. Gives what payable_with() gives for the
// same rates.
class Payable {
 public:
  Payable(const PricingConfig& config, std::span<const LineInput> lines,
          std::span<const std::vector<Decimal>> parts, std::span<const Decimal> rates, const LineRates& tax_rates)
      : config_(config), lines_(lines), parts_(parts), rates_(tax_rates) {
    bill_.rule_totals.clear();
    running_.resize(config.rules.size());
    sums_.reserve(lines.size());
    for (std::size_t i = 0; i < lines.size() && i < rates.size(); ++i) {
      sums_.push_back(line_sums(i, rates[i]));
      add(sums_.back(), 1);
    }
  }

  Decimal total() const { return rounded(); }

  // The rounded total with line i at `rate` and the others as they are.
  Decimal with(std::size_t i, const Decimal& rate) {
    const Sums trial = line_sums(i, rate);
    add(sums_[i], -1);
    add(trial, 1);
    const Decimal out = rounded();
    add(trial, -1);
    add(sums_[i], 1);
    return out;
  }

  void set(std::size_t i, const Decimal& rate) {
    Sums next = line_sums(i, rate);
    add(sums_[i], -1);
    add(next, 1);
    sums_[i] = std::move(next);
  }

 private:
  struct Sums {
    Decimal amount;
    Decimal net;
    std::vector<Decimal> taxes;
  };

  Sums line_sums(std::size_t i, const Decimal& rate) const {
    LineInput line = lines_[i];
    line.discount_percent = Decimal();
    line.rate_override = rate;
    Sums out{Decimal(), Decimal(), std::vector<Decimal>(config_.rules.size())};
    const auto add_row = [&](const LineInput& row) {
      const LineCalc c = config_.calculate_line(row, rates_.of(i));
      out.amount += c.amount;
      out.net += c.net_amount;
      for (std::size_t k = 0; k < out.taxes.size(); ++k) out.taxes[k] += c.taxes[k];
    };
    if (is_split(parts_, i)) {
      for (const Decimal& q : parts_[i]) {
        line.qty = q;
        add_row(line);
      }
    } else {
      add_row(line);
    }
    return out;
  }

  void add(const Sums& s, int sign) {
    if (sign > 0) {
      bill_.total += s.amount;
      bill_.net_total += s.net;
      for (std::size_t k = 0; k < running_.size(); ++k) running_[k] += s.taxes[k];
    } else {
      bill_.total -= s.amount;
      bill_.net_total -= s.net;
      for (std::size_t k = 0; k < running_.size(); ++k) running_[k] -= s.taxes[k];
    }
  }

  Decimal rounded() const {
    Totals t;
    t.total = bill_.total;
    t.net_total = bill_.net_total;
    config_.finish_totals(t, running_);
    return t.rounded_total;
  }

  const PricingConfig& config_;
  std::span<const LineInput> lines_;
  std::span<const std::vector<Decimal>> parts_;
  const LineRates& rates_;  // effective tax rates per line
  std::vector<Sums> sums_;  // per line at its current rate
  Totals bill_;  // total and net_total of the bill at the current rates
  std::vector<Decimal> running_;  // unrounded tax per rule
};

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

Decimal PricingConfig::rounding_unit() const {
  const Decimal last = Decimal::from_minor(1, precision);
  if (disable_rounded_total) return last;
  const Decimal coin = smallest_fraction.is_positive() ? smallest_fraction : Decimal(1);
  return std::max(coin, last);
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
  const SplitCalculation base = calculate_split(lines, parts);
  return spread_bill_discount_split(lines, parts, discount, base.lines, base.totals.rounded_total);
}

std::expected<std::vector<Decimal>, BillDiscountError> PricingConfig::spread_bill_discount_split(
    std::span<const LineInput> lines, std::span<const std::vector<Decimal>> parts, const Decimal& discount,
    std::span<const LineCalc> base_lines, const Decimal& base_total) const {
  if (base_lines.size() != lines.size()) return spread_bill_discount_split(lines, parts, discount);
  const std::uint32_t p = precision;
  const auto round = [p](const Decimal& v) { return money::round(v, p); };

  std::vector<Decimal> rates;
  rates.reserve(lines.size());
  for (const LineCalc& c : base_lines) rates.push_back(c.rate);
  const Decimal total = base_total;

  if (!discount.is_positive()) return rates;
  if (discount > total) return std::unexpected(BillDiscountError::over_total());
  const Decimal target = total - discount;

  // Lines that can take a share, largest amount first, bill order among equals.
  std::vector<std::size_t> eligible;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].qty.is_positive() && base_lines[i].amount.is_positive()) eligible.push_back(i);
  }
  if (eligible.empty()) return std::unexpected(BillDiscountError::over_total());
  std::stable_sort(eligible.begin(), eligible.end(), [&](std::size_t a, std::size_t b) {
    return base_lines[a].amount > base_lines[b].amount;
  });

  // Shares in proportion to the amounts; the lead line takes the remainder so
  // that the shares add up to the discount exactly.
  Decimal sum;
  for (const std::size_t i : eligible) sum += base_lines[i].amount;
  std::vector<Decimal> shares(lines.size());
  Decimal others;
  for (std::size_t e = 1; e < eligible.size(); ++e) {
    const std::size_t i = eligible[e];
    shares[i] = round(discount * base_lines[i].amount / sum);
    others += shares[i];
  }
  shares[eligible.front()] = discount - others;

  // A share includes the added taxes the customer saves with it; the factor
  // turns it into the reduction of the line's own amount.
  const LineRates tax_rates(*this, lines);
  std::vector<Decimal> factors(lines.size(), Decimal(1));
  for (const std::size_t i : eligible) {
    const std::vector<Decimal>& eff = tax_rates.of(i);
    Decimal added;
    for (std::size_t k = 0; k < rules.size(); ++k) {
      if (!rules[k].included_in_print_rate) added += eff[k];
    }
    factors[i] = Decimal(1) + added / Decimal(100);
  }

  // A share may exceed what its line can give by what the rounding of the
  // total added (a bill rounded up to the coin, taxes rounded up): such a
  // line goes down to nothing and the adjustment below places the rest.
  const Decimal slack = rounding_unit();
  std::vector<Decimal> new_rates = rates;
  for (const std::size_t i : eligible) {
    Decimal rate = round((base_lines[i].amount - shares[i] / factors[i]) / lines[i].qty);
    if (rate.is_negative()) {
      if (shares[i] - base_lines[i].amount * factors[i] > slack) {
        return std::unexpected(BillDiscountError::over_line(i));
      }
      rate = Decimal();
    }
    new_rates[i] = std::min(rate, rates[i]);
  }

  // Fine adjustment: rounding each rate can leave the payable a few units
  // off the target; nudge one line's rate per round towards it, trying the
  // largest lines first. When they cannot bring it within the rounding unit
  // (lines whose quantity moves their amount in coarse steps), every line
  // is tried a few rounds more, alone and together with the finest line.
  Payable payable(*this, lines, parts, new_rates, tax_rates);
  const Decimal unit = Decimal::from_minor(1, p);
  // The line whose rate moves the total in the finest steps: in the wide
  // rounds it takes up what a coarser line's move overshoots.
  std::size_t fine = eligible.front();
  for (const std::size_t i : eligible) {
    if (lines[i].qty * factors[i] < lines[fine].qty * factors[fine]) fine = i;
  }
  struct Trial {
    std::size_t line;
    Decimal value;
    std::optional<Decimal> fine_value;  // the fine line's new rate, when it moves too
    Decimal difference;
  };
  // The values tried for line i around the rate that would meet the target.
  const auto values = [&](std::size_t i, const Decimal& difference) {
    std::vector<Decimal> out;
    const Decimal centre = round(new_rates[i] - difference / (lines[i].qty * factors[i]));
    for (const int offset : kTrialOffsets) {
      const Decimal value = centre + unit * Decimal(offset);
      if (value.is_negative() || value > rates[i] || value == new_rates[i]) continue;
      out.push_back(value);
    }
    return out;
  };
  const auto adjust = [&](std::size_t n_candidates, int rounds, bool with_fine) {
    for (int round_no = 0; round_no < rounds; ++round_no) {
      const Decimal difference = payable.total() - target;
      if (difference.is_zero()) return;

      std::optional<Trial> best;
      const auto consider = [&](Trial trial) {
        if (!best || closer(trial.difference, best->difference)) best = std::move(trial);
      };
      for (std::size_t c = 0; c < n_candidates; ++c) {
        const std::size_t i = eligible[c];
        for (const Decimal& value : values(i, difference)) {
          const Decimal trial_difference = payable.with(i, value) - target;
          consider({i, value, std::nullopt, trial_difference});
          if (!with_fine || i == fine || trial_difference.is_zero()) continue;
          const Decimal kept = new_rates[i];
          payable.set(i, value);
          new_rates[i] = value;
          for (const Decimal& fine_value : values(fine, trial_difference)) {
            consider({i, value, fine_value, payable.with(fine, fine_value) - target});
          }
          payable.set(i, kept);
          new_rates[i] = kept;
        }
        if (best && best->difference.is_zero()) break;
      }
      if (!best || !closer(best->difference, difference)) return;
      new_rates[best->line] = best->value;
      payable.set(best->line, best->value);
      if (best->fine_value) {
        new_rates[fine] = *best->fine_value;
        payable.set(fine, *best->fine_value);
      }
    }
  };
  adjust(std::min(eligible.size(), kCandidateLines), kAdjustRounds, false);
  if ((payable.total() - target).abs() > slack) adjust(eligible.size(), kWideRounds, true);
  return new_rates;
}

}  // namespace pos_core::domain
