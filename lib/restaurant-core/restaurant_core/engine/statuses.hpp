// Which of an order's statuses a rule takes it in.
//
// - Live: still on the floor, "draft", "open", "billed" or "paid" (a paid
//   order stays until it is closed).
// - Unsettled: its bill may still take money and its dishes still change,
//   "draft", "open" or "billed". Paid, closed and void orders are not.
//
// Each as SQL (for `status IN (...)`) and as a test of one status.
#pragma once

#include <string_view>

namespace restaurant_core::engine {

inline constexpr std::string_view kLiveStatuses = "'draft', 'open', 'billed', 'paid'";
inline constexpr std::string_view kUnsettledStatuses = "'draft', 'open', 'billed'";

inline bool is_unsettled_status(std::string_view status) {
  return status == "draft" || status == "open" || status == "billed";
}

inline bool is_live_status(std::string_view status) { return is_unsettled_status(status) || status == "paid"; }

}  // namespace restaurant_core::engine
