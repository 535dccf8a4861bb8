// The outlet's guest-QR settings (the "qr" object of its restaurant
// settings) and the waits of the guest-QR feed loop.
//
// `settings_of` reads the restaurant settings' "qr" member: absent keys
// take their defaults, unknown keys are ignored, null counts as absent. A
// member that is not an object, or one whose keys have the wrong JSON types
// ("enabled" as text, a negative or fractional "poll_seconds"), counts as no
// settings at all.
//
// `feed_wait`: the configured poll interval (3 s when none) held to 2..60 s,
// doubled for each consecutive failed pass up to four times, never over
// 60 s. `kIdleWait` is the wait while QR ordering is off or the till is
// paired.
//
// Pure functions over plain values; safe from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pos_core/json/record.hpp"
#include "pos_core/json/value.hpp"

namespace restaurant_core::qr {

inline constexpr std::string_view kDefaultFeedMethod = "tavelo_restaurant.api.qr.device_feed";
inline constexpr std::string_view kFeedMethodPrefix = "tavelo_restaurant.api.";
inline constexpr std::chrono::seconds kIdleWait{15};
inline constexpr std::size_t kFeedMaxBody = 2'097'152;
inline constexpr std::chrono::seconds kFeedTimeout{8};

struct QrSettings {
  bool enabled = false;
  bool accepting = false;
  std::optional<std::string> watch_key;
  std::optional<std::uint64_t> poll_seconds;
  std::optional<std::string> feed_method;
  std::optional<std::int64_t> expire_minutes;
  std::optional<std::int64_t> max_qty;
  std::optional<std::int64_t> max_lines;
  bool operator==(const QrSettings&) const = default;
};

// The settings in the outlet's restaurant settings, or none.
std::optional<QrSettings> settings_of(const std::optional<pos_core::json::Value>& restaurant_settings);

// The wait after a pass, `failures` the count of consecutive failed passes.
std::chrono::seconds feed_wait(std::optional<std::uint64_t> poll_seconds, std::uint32_t failures);

}  // namespace restaurant_core::qr

namespace pos_core::json {

template <>
struct Record<restaurant_core::qr::QrSettings> {
  using S = restaurant_core::qr::QrSettings;
  static constexpr std::string_view name = "QrSettings";
  static constexpr auto fields = std::tuple{
      field("enabled", &S::enabled, Need::Default),
      field("accepting", &S::accepting, Need::Default),
      field("watch_key", &S::watch_key, Need::Default),
      field("poll_seconds", &S::poll_seconds, Need::Default),
      field("feed_method", &S::feed_method, Need::Default),
      field("expire_minutes", &S::expire_minutes, Need::Default),
      field("max_qty", &S::max_qty, Need::Default),
      field("max_lines", &S::max_lines, Need::Default),
  };
};

}  // namespace pos_core::json
