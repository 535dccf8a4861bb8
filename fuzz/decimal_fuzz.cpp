// Feeds arbitrary bytes to the decimal text readers. Whatever reads must write
// plain text that reads back to the identical value (coefficient, scale and
// sign), never as a negative zero; the money reader must fail only with its
// own messages, and what it accepts must format without failing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "pos_core/base/decimal.hpp"
#include "pos_core/base/money.hpp"

using namespace pos_core;

namespace {

void check_round_trip(const Decimal& d) {
  if (d.is_zero() && d.is_negative()) std::abort();
  const std::string text = d.to_string();
  auto again = Decimal::from_plain_text(text);
  if (!again || !again->identical(d)) std::abort();
  if (money::fmt_plain(d) != d.normalize().to_string()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (auto d = Decimal::from_text(text)) {
    check_round_trip(*d);
    // Arithmetic on what was read never misbehaves: it gives a value or a failure.
    for (const Decimal& other : {Decimal(3), *Decimal::from_text("-0.07"), *d}) {
      for (auto r : {Decimal::checked_add(*d, other), Decimal::checked_sub(*d, other),
                     Decimal::checked_mul(*d, other), Decimal::checked_div(*d, other)}) {
        if (r) check_round_trip(*r);
      }
    }
    for (std::uint32_t dp : {0u, 2u, 6u}) {
      check_round_trip(money::round(*d, dp));
      (void)money::to_minor(*d, dp);
      (void)money::fmt(*d, dp);
    }
  } else if (Decimal::from_plain_text(text)) {
    std::abort();  // the plain reader accepts a subset of what the full one does
  }

  auto m = money::parse(text, "Amount");
  if (m) {
    check_round_trip(*m);
    types::CurrencyView view = types::CurrencyView::code_only("SAR", 2);
    view.number_format = "#,##,###.##";
    (void)money::format_money(*m, view);
  } else if (m.error().message.rfind("Amount: invalid number", 0) != 0) {
    std::abort();
  }
  return 0;
}
