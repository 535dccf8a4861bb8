/*
 * Turns the outlet's loosely typed settings into checked values and a bounded wait, answering none
 * for unusable settings instead of an error.
 */
#include "restaurant_core/qr/settings.hpp"

#include <algorithm>

namespace restaurant_core::qr {

namespace json = pos_core::json;

std::optional<QrSettings> settings_of(const std::optional<json::Value>& restaurant_settings) {
  if (!restaurant_settings || !restaurant_settings->is_object()) return std::nullopt;
  const json::Value* qr = restaurant_settings->find("qr");
  if (!qr || !qr->is_object()) return std::nullopt;
  auto s = json::read<QrSettings>(*qr);
  if (!s) return std::nullopt;
  return *s;
}

std::chrono::seconds feed_wait(std::optional<std::uint64_t> poll_seconds, std::uint32_t failures) {
  const std::uint64_t base = poll_seconds ? std::clamp<std::uint64_t>(*poll_seconds, 2, 60) : 3;
  // 3 s grows to 6, 12, 24 and 48. Capping the shift keeps a long run of failures from
  // overflowing: 60 gives at most 960, then cut to 60.
  const std::uint32_t shift = std::min<std::uint32_t>(failures, 4);
  return std::chrono::seconds(std::min<std::uint64_t>(base << shift, 60));
}

}  // namespace restaurant_core::qr
