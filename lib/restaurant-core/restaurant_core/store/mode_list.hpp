// The modes money was taken in as the till's sentences name them: "Card",
// "Card and Cash", "Card, Cash and House Account" (in the order given).
// A pure helper; safe from any thread.
#pragma once

#include <string>
#include <vector>

namespace restaurant_core::store {

inline std::string modes_text(const std::vector<std::string>& modes) {
  std::string out;
  for (std::size_t i = 0; i < modes.size(); ++i) {
    if (i > 0) out += i + 1 == modes.size() ? " and " : ", ";
    out += modes[i];
  }
  return out;
}

}  // namespace restaurant_core::store
