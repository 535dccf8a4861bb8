// A dish is paid once: the order lines (whole, or the same share of one)
// that stand on two parts of a bill paid by different sales, as a device's
// bill progress keeps what each paid part held. The money rules of the
// tests that cross commands on one process and of those that walk real
// programs read it alike.
//
// `dishes_paid_twice(order, bill)`: each such line, in words naming the
// order, the line, both parts and both sales; none when every dish is
// paid once. A pure function of its arguments.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "restaurant_core/store/bill.hpp"

namespace restaurant_testing {

inline std::vector<std::string> dishes_paid_twice(const std::string& order,
                                                  const restaurant_core::store::BillProgress& bill) {
  const auto by = [&](const std::string& part) {
    const auto at = bill.paid.find(part);
    return at == bill.paid.end() ? std::string() : at->second;
  };
  std::vector<std::string> out;
  for (std::size_t i = 0; i < bill.parts.size(); ++i)
    for (std::size_t j = i + 1; j < bill.parts.size(); ++j) {
      const auto& a = bill.parts[i];
      const auto& b = bill.parts[j];
      if (by(a.part_id).empty() || by(b.part_id).empty() || by(a.part_id) == by(b.part_id)) continue;
      for (const auto& x : a.lines)
        for (const auto& y : b.lines)
          if (x.line_id == y.line_id && (!x.share_no || !y.share_no || *x.share_no == *y.share_no))
            out.push_back(order + ": line " + x.line_id + " is on " + a.part_id + " (sale " + by(a.part_id) +
                          ") and on " + b.part_id + " (sale " + by(b.part_id) + ")");
    }
  return out;
}

}  // namespace restaurant_testing
