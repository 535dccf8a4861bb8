// Who the application is, and its built-in configuration: names, version,
// the one window's values for each mode, the page policy, the embedded
// asset table and the updater's key. Nothing of it is read from a file.
//
// `build_config` gathers the configuration; `build_config_on_large_stack`
// does it on a thread of its own with an 8 MiB stack and waits for it (the
// entry point's step before the event loop starts); it fails only when that
// thread cannot be made, with a one-line text for standard error.
//
// Constants and pure functions; safe from any thread.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "tavelo_restaurant_lib/mode.hpp"
#include "tavelo_restaurant_lib/updates/settings.hpp"

namespace tavelo_restaurant_lib {

inline constexpr std::string_view kProductName = "Tavelo Restaurant";
inline constexpr std::string_view kVersion = "0.11.2";
inline constexpr std::string_view kIdentifier = "com.tavelo.restaurant";
inline constexpr std::string_view kProgramName = "tavelo-restaurant";
// The window-less core: the same start-up, served on a loopback port.
inline constexpr std::string_view kHeadlessProgramName = "tavelo-restaurant-core";
inline constexpr std::string_view kDescription = "Tavelo Restaurant desktop shell (POS and kitchen display)";
inline constexpr std::string_view kPlatform = "linux";

// The one window, as the start-up opens it.
struct WindowSpec {
  std::string label = "main";
  std::string page;   // path in the asset table: "/index.html" or "/kds/index.html"
  std::string title;  // "Tavelo Restaurant" or "Tavelo Kitchen Display"
  int width = 1366;   // inner size, logical points
  int height = 820;
  int min_width = 1000;
  int min_height = 640;
  bool resizable = true;
  bool maximized = true;
  bool operator==(const WindowSpec&) const = default;
};

WindowSpec window_spec(Mode mode);

struct BuiltinConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string_view policy;  // the content-security policy of every page
  std::size_t assets = 0;   // entries of the embedded asset table
  updates::TrustedKey updater_key;
};

BuiltinConfig build_config();
std::expected<BuiltinConfig, std::string> build_config_on_large_stack();

}  // namespace tavelo_restaurant_lib
