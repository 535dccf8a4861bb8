// Seeded expense amounts with the till's tax split and line shares, one JSON
// object per line, for the cross-check that recomputes them on its own:
//
//   expense-cases COUNT SEED
//
// Each case has 1 to 8 line amounts, a precision of 0 to 3, 0 to 3 tax rows
// (some with a rate that does not read), VAT on or off and sometimes a typed
// tax; "result" is either {"refusal": text} or the tax, the net, the line
// shares and the tax rows' amounts as money text.
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include <fmt/format.h>

#include "pos_core/base/money.hpp"
#include "pos_core/expenses/check.hpp"
#include "pos_core/json/value.hpp"

namespace {

using pos_core::Decimal;
namespace ex = pos_core::expenses;
namespace json = pos_core::json;

// Returns a positive amount as text, drawn in minor units so that it has no more decimals than the
// precision allows. One draw in ten gives 1 to 3 minor units, one in ten a very large amount, and
// the rest an everyday one.
std::string amount_text(std::mt19937_64& rng, std::uint32_t precision) {
  std::uniform_int_distribution<int> kind(0, 9);
  const std::int64_t scale = [&] {
    std::int64_t s = 1;
    for (std::uint32_t i = 0; i < precision; ++i) s *= 10;
    return s;
  }();
  std::int64_t minor = 0;
  switch (kind(rng)) {
    case 0: minor = std::uniform_int_distribution<std::int64_t>(1, 3)(rng); break;   // the smallest amounts
    // This bound ignores the scale: 10^13 minor units are 100,000,000,000.00 at precision 2, but a
    // hundred times that at precision 0.
    case 1: minor = std::uniform_int_distribution<std::int64_t>(1, 10'000'000'000'000)(rng); break;
    // Scaling keeps the upper limit at 100,000 whole units; at precision 2 that is 10,000,000
    // minor units.
    default: minor = std::uniform_int_distribution<std::int64_t>(1, 100'000 * scale)(rng); break;
  }
  return pos_core::money::fmt_minor(minor, precision);
}

std::string rate_text(std::mt19937_64& rng) {
  static const char* const kRates[] = {"15", "5", "10", "0", "2.5", "n/a", "", "12.345", "100", "0.001", "7"};
  // The distribution includes both ends, hence the size less one.
  return kRates[std::uniform_int_distribution<std::size_t>(0, std::size(kRates) - 1)(rng)];
}

// Gives the typed tax, or nullopt in four draws out of ten when nothing was typed. Blank,
// unreadable, negative and zero texts are kept distinct from nullopt so that tax_split meets each
// of them.
std::optional<std::string> tax_text(std::mt19937_64& rng, std::uint32_t precision) {
  switch (std::uniform_int_distribution<int>(0, 9)(rng)) {
    case 0: return std::string("abc");
    case 1: return std::string("  ");
    case 2: return std::string("-1");
    case 3: return std::string("0");
    // One decimal more than the case's precision, so a tax such as 0.005 can turn up at precision
    // 2.
    case 4: return amount_text(rng, precision + 1);
    case 5: return amount_text(rng, precision);
    default: return std::nullopt;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: expense-cases COUNT SEED\n");
    return 2;
  }
  const long count = std::strtol(argv[1], nullptr, 10);
  // All draws come from this one generator, so adding, removing or reordering a draw changes every
  // later value for a given seed. The standard leaves the distributions' algorithm open, so
  // another standard library may give other cases.
  std::mt19937_64 rng(std::strtoull(argv[2], nullptr, 10));
  for (long n = 0; n < count; ++n) {
    const auto precision = std::uniform_int_distribution<std::uint32_t>(0, 3)(rng);
    ex::ExpenseSettings settings;
    const int rows = std::uniform_int_distribution<int>(0, 3)(rng);
    // With no rows, one case in four still gets a tax setting with an empty row list, which is not
    // the same input as no setting at all.
    if (rows > 0 || std::uniform_int_distribution<int>(0, 3)(rng) == 0) {
      ex::ExpenseTaxSetting tax{"Purchase VAT", {}};
      for (int i = 0; i < rows; ++i) tax.rows.push_back({fmt::format("VAT {}", i), "", rate_text(rng)});
      settings.tax = std::move(tax);
    }
    const bool vat = std::uniform_int_distribution<int>(0, 3)(rng) != 0;
    const auto typed = tax_text(rng, precision);
    std::vector<Decimal> amounts;
    json::Value lines = json::Value::array();
    const int line_count = std::uniform_int_distribution<int>(1, 8)(rng);
    for (int i = 0; i < line_count; ++i) {
      const std::string text = amount_text(rng, precision);
      lines.push(text);
      // The amount is read back from the printed text, so the reader of the JSON and the code here
      // start from the same value.
      amounts.push_back(*Decimal::from_text(text));
    }
    json::Value result = json::Value::object();
    Decimal total;
    for (const auto& a : amounts) total += a;
    auto split = ex::tax_split(settings, precision, total, vat, typed);
    if (!split) {
      result.push_member("refusal", split.error().message);
    } else {
      // The lines share what is left after the tax: a total of 115.00 with 15.00 tax leaves 100.00
      // to allocate.
      const Decimal net = total - split->tax;
      const auto shares = ex::allocate(net, amounts, precision);
      // Finds the first line whose share is zero or less. Two lines of 0.01 with a tax of 0.01
      // leave a net of 0.01, which cannot give both lines a positive amount at precision 2.
      std::optional<std::size_t> small;
      for (std::size_t i = 0; i < shares.size() && !small; ++i)
        if (!shares[i].is_positive()) small = i;
      if (small) {
        // This refusal is worded here, not by tax_split; the index is zero-based, so the first
        // line is reported as 1.
        result.push_member("refusal", fmt::format("Line {}: the amount is too small to book after the tax", *small + 1));
      } else {
        result.push_member("tax", pos_core::money::fmt(split->tax, precision));
        result.push_member("net", pos_core::money::fmt(net, precision));
        json::Value share_list = json::Value::array();
        for (const auto& s : shares) share_list.push(pos_core::money::fmt(s, precision));
        result.push_member("shares", std::move(share_list));
        json::Value row_list = json::Value::array();
        for (const auto& t : split->taxes) row_list.push(t.amount);
        result.push_member("rows", std::move(row_list));
      }
    }
    json::Value c = json::Value::object();
    c.push_member("precision", static_cast<std::uint64_t>(precision));
    c.push_member("lines", std::move(lines));
    json::Value rates = json::Value::array();
    if (settings.tax)
      for (const auto& r : settings.tax->rows) rates.push(r.rate);
    // Tells a setting without rows from no setting, since the rates array is empty in both cases.
    c.push_member("template", settings.tax.has_value());
    c.push_member("rates", std::move(rates));
    c.push_member("vat", vat);
    // JSON null means no tax was typed; a blank entry stays a string of spaces.
    c.push_member("tax", typed ? json::Value(*typed) : json::Value(nullptr));
    c.push_member("result", std::move(result));
    std::printf("%s\n", json::to_string(c).c_str());
  }
  return 0;
}
