#include "pos_core/service/sales/cart_checks.hpp"

#include <fmt/format.h>

#include <vector>

namespace pos_core::service::sales {

// Refuses a cart that is too long or whose parent links are broken, stopping at the first fault; a
// line's number is its position plus one.
Result<void> check_cart(const types::CartInput& cart) {
  const std::size_t count = cart.lines.size();
  if (count > kMaxCartLines)
    return error::fail(error::validation(fmt::format("A cart is limited to {} lines", kMaxCartLines)));
  for (std::size_t i = 0; i < count; ++i) {
    const auto& parent = cart.lines[i].parent_line_no;
    if (!parent) continue;
    const std::size_t n = i + 1;
    const std::uint32_t q = *parent;
    if (q == n) return error::fail(error::validation(fmt::format("Line {} cannot belong to itself", n)));
    if (q == 0 || q > count)
      return error::fail(error::validation(fmt::format("Line {} belongs to line {}, which is not in the cart", n, q)));
    // Walk up; a line met twice is a loop.
    std::vector<bool> seen(count + 1, false);
    // Marking the starting line too catches loops that return to it: for 1 to 2 to 1, the walk
    // from 1 stops on meeting 1 again.
    seen[n] = true;
    std::size_t at = q;
    while (true) {
      if (seen[at]) return error::fail(error::validation(fmt::format("Line {}: its parent lines form a loop", n)));
      seen[at] = true;
      const auto& up = cart.lines[at - 1].parent_line_no;
      // A bad link further up only ends this walk; it is refused when its own line is checked.
      if (!up || *up == 0 || *up > count) break;
      at = *up;
    }
  }
  return {};
}

}  // namespace pos_core::service::sales
