// The checks of a cart as a whole, before any line is priced: at most 500
// lines, and every parent link pointing at another line of the cart without
// a loop ("A cart is limited to 500 lines", "Line <n> cannot belong to
// itself", "Line <n> belongs to line <q>, which is not in the cart", "Line
// <n>: its parent lines form a loop"). The walk up from each line visits
// each line at most once, so it ends for any cart.
//
// Pure; safe from any thread.
#pragma once

#include <cstddef>

#include "pos_core/base/error.hpp"
#include "pos_core/types/cart.hpp"

namespace pos_core::service::sales {

inline constexpr std::size_t kMaxCartLines = 500;

Result<void> check_cart(const types::CartInput& cart);

}  // namespace pos_core::service::sales
