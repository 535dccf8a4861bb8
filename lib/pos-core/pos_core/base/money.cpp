/*
 * Turns amounts into text and typed text into amounts. On the way out, fmt rounds and pads, and
 * format_money then regroups that text by the currency's number format and adds the symbol or
 * code. On the way in, parse trims and screens the characters before the decimal conversion, and
 * parse_money adds the limits on decimals and size. Failures come back as Validation errors that
 * begin with the field's label.
 */
#include "pos_core/base/money.hpp"

#include <algorithm>
#include <vector>

#include "pos_core/base/white_space.hpp"

namespace pos_core {

namespace types {

CurrencyView CurrencyView::code_only(std::string_view code, std::uint32_t precision) {
  CurrencyView view;
  view.code = std::string(white_space::trim(code));
  view.precision = precision;
  return view;
}

}  // namespace types

namespace money {

namespace {

// Counted in bytes after trimming, so surrounding blanks do not use it up.
constexpr std::size_t kMaxInputBytes = 32;

// The marks a number-format pattern asks for.
struct Marks {
  // These defaults stand when the pattern has no separator: "####" gives ungrouped digits and a
  // "." mark.
  std::string decimal_mark = ".";
  std::string group_separator;  // empty: no grouping
  std::size_t first_group = 3;
  std::size_t further_groups = 3;
};

// Reads a pattern such as "#,##,###.##"; false when it must be ignored.
bool read_pattern(std::string_view pattern, Marks& marks) {
  if (pattern.empty() || pattern.front() != '#') return false;
  std::vector<std::size_t> counts;
  std::vector<std::string> separators;
  bool after_separator = false;
  for (const char ch : pattern) {
    if (ch == '#') {
      if (counts.empty() || after_separator) {
        counts.push_back(1);
      } else {
        ++counts.back();
      }
      after_separator = false;
    } else {
      // Neighbouring marks form one separator: "#, ###.##" gives the separators ", " and "." with
      // counts 1, 3 and 2.
      if (after_separator) {
        separators.back().push_back(ch);
      } else {
        separators.emplace_back(1, ch);
      }
      after_separator = true;
    }
  }
  // Each separator needs a "#" run on both sides. "#,###." has two runs and two separators, so it
  // is ignored, and marks is still untouched at this point.
  if (counts.size() != separators.size() + 1) return false;
  if (separators.empty()) return true;
  if (separators.size() == 1) {
    // A lone separator is ambiguous, and the run after it decides: three "#" make it a group
    // separator ("#,###"), any other count a decimal mark ("#.##"). When "." groups, the decimal
    // mark becomes ",".
    if (counts[1] == 3) {
      marks.group_separator = separators[0];
      marks.decimal_mark.assign(1, marks.group_separator == "." ? ',' : '.');
    } else {
      marks.decimal_mark = separators[0];
    }
    return true;
  }
  marks.decimal_mark = separators.back();
  marks.group_separator = separators.front();
  // counts: [unused, ..., before decimal mark, after decimal mark]
  marks.first_group = counts[counts.size() - 2];
  // "#,##,###.##" has counts 1, 2, 3, 2: the first group takes 3 digits and later ones 2. With
  // only three counts, as in "#,###.##", all groups share one size.
  marks.further_groups = counts.size() >= 4 ? counts[counts.size() - 3] : marks.first_group;
  return true;
}

std::string group_digits(std::string_view digits, const Marks& marks) {
  if (marks.group_separator.empty()) return std::string(digits);
  std::vector<std::string_view> groups;  // from the right
  std::size_t size = marks.first_group;
  // The strict comparison leaves at least one digit in front, so "123" gets no separator. With
  // sizes 3 and 2, "9876543" is cut into 543, then 76, leaving 98: "98,76,543".
  while (digits.size() > size) {
    groups.push_back(digits.substr(digits.size() - size));
    digits.remove_suffix(size);
    size = marks.further_groups;
  }
  std::string out(digits);
  for (auto it = groups.rbegin(); it != groups.rend(); ++it) {
    out += marks.group_separator;
    out += *it;
  }
  return out;
}

std::string invalid(std::string_view label) {
  std::string m(label);
  m += ": invalid number";
  return m;
}

}  // namespace

Decimal round(const Decimal& value, std::uint32_t dp) { return value.round_dp(dp); }

std::string fmt(const Decimal& value, std::uint32_t dp) {
  const Decimal r = round(value, dp);
  std::string out = r.to_string();
  if (r.scale() < dp) {
    // A scale of 0 means the text has no point yet: 12 at 3 gets "." and then three zeros, while
    // 2.5 at 2 needs just one zero.
    if (r.scale() == 0) out.push_back('.');
    out.append(dp - r.scale(), '0');
  }
  return out;
}

std::string fmt_minor(std::int64_t minor, std::uint32_t dp) {
  if (dp <= Decimal::kMaxScale) return fmt(Decimal::from_minor(minor, dp), dp);
  // Beyond the decimal's scale the text is still exact: the digits of minor,
  // padded to dp places.
  std::string digits = Decimal(minor).abs().to_string();
  // Pads to dp + 1 digits so that one stands before the point: 15 at 30 places gets 29 zeros.
  if (digits.size() <= dp) digits.insert(0, dp + 1 - digits.size(), '0');
  digits.insert(digits.size() - dp, 1, '.');
  return minor < 0 ? "-" + digits : digits;
}

std::string fmt_plain(const Decimal& value) { return value.normalize().to_string(); }

Result<std::int64_t> to_minor(const Decimal& value, std::uint32_t dp) {
  return value.to_minor_units(dp);
}

Decimal or_zero(std::string_view text) {
  auto d = Decimal::from_text(text);
  return d ? *d : Decimal();
}

Result<Decimal> parse(std::string_view text, std::string_view label) {
  const std::string_view trimmed = white_space::trim(text);
  // These failures leave the input out of the message, so overlong text is not echoed back.
  if (trimmed.empty() || trimmed.size() > kMaxInputBytes) {
    return error::fail(error::validation(invalid(label)));
  }
  const auto quoted = [&] {
    std::string m = invalid(label);
    m += " \"";
    m.append(trimmed);
    m += '"';
    return error::validation(std::move(m));
  };
  for (std::size_t i = 0; i < trimmed.size(); ++i) {
    const char ch = trimmed[i];
    // A sign passes only in first place; commas, exponents, inner blanks and non-ASCII bytes stop
    // here. Texts such as "." or "1.2.3" pass this scan and are refused by the conversion below.
    const bool ok = (ch >= '0' && ch <= '9') || ch == '.' || (i == 0 && (ch == '+' || ch == '-'));
    if (!ok) return error::fail(quoted());
  }
  auto value = Decimal::from_plain_text(trimmed);
  if (!value) return error::fail(quoted());
  return *value;
}

Result<Decimal> parse_money(std::string_view text, std::string_view label, std::uint32_t dp) {
  const Decimal value = TRY(parse(text, label));
  // Normalising a copy keeps trailing zeros from counting: 12.500 has scale 1 here, yet is
  // returned with its three places.
  if (value.normalize().scale() > dp) {
    std::string m(label);
    m += ": more than ";
    m += std::to_string(dp);
    m += " decimals";
    return error::fail(error::validation(std::move(m)));
  }
  TRY(check_bound(value, label, dp));
  return value;
}

// 10^15 minor units at 15 places is 1, and a larger dp keeps that bound.
Decimal max_amount(std::uint32_t dp) { return Decimal::from_minor(kMaxMinor, std::min<std::uint32_t>(dp, 15)); }

std::string max_amount_text(std::uint32_t dp) { return fmt(max_amount(dp), dp); }

Result<void> check_bound(const Decimal& value, std::string_view label, std::uint32_t dp) {
  if (value.abs() <= max_amount(dp)) return {};
  std::string m(label);
  m += ": more than the till takes (at most ";
  m += max_amount_text(dp);
  m += ")";
  return error::fail(error::validation(std::move(m)));
}

std::string format_money(const Decimal& amount, const types::CurrencyView& currency) {
  std::string number = fmt(amount, currency.precision);
  Marks marks;
  if (read_pattern(white_space::trim(currency.number_format), marks)) {
    std::string_view rest = number;
    std::string sign;
    // The sign is set aside so that it does not count as a digit; otherwise "-123" would be
    // grouped as "-,123".
    if (!rest.empty() && rest.front() == '-') {
      sign = "-";
      rest.remove_prefix(1);
    }
    const std::size_t point = rest.find('.');
    const std::string_view int_digits = rest.substr(0, point);
    std::string rebuilt = sign + group_digits(int_digits, marks);
    if (point != std::string_view::npos) {
      rebuilt += marks.decimal_mark;
      rebuilt += rest.substr(point + 1);
    }
    number = std::move(rebuilt);
  }
  std::string_view label;
  if (currency.symbol) label = white_space::trim(*currency.symbol);
  if (label.empty()) label = white_space::trim(currency.code);
  if (label.empty()) return number;
  std::string out;
  if (currency.symbol_on_right) {
    out = number;
    out += ' ';
    out += label;
  } else {
    out = std::string(label);
    out += ' ';
    out += number;
  }
  return out;
}

}  // namespace money

}  // namespace pos_core
