/*
 * Turns a report's printed amount back into a number, falling back to a default-constructed zero.
 */
#include "restaurant_core/day_report.hpp"

#include "pos_core/base/text.hpp"

namespace restaurant_core::day_report {

pos_core::Decimal dec(std::string_view text) {
  auto d = pos_core::Decimal::from_text(pos_core::text::trim(text));
  return d ? *d : pos_core::Decimal();
}

}  // namespace restaurant_core::day_report
