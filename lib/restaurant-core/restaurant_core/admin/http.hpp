// The direct call of the server's settings methods: one authenticated
// HTTPS POST whose answer is needed at once.
//
// `AdminHttp` holds the settings of such calls: `base`, a server base that
// replaces the caller's (none as configured), and `https_only` (set at
// start-up: only https is spoken and the platform's proxy settings apply;
// clear, plain addresses are taken and no proxy is used); `tls` pins a test
// server's certificate instead of the system's authorities.
//
// - `base_for(base)`: the settings' base, else `base`; none unless it parses
//   as an absolute URL and, with `https_only`, its scheme is "https"; the
//   text given with every trailing "/" removed.
// - `post(base, authorization, method, body)`: POST to the base,
//   "/api/method/" and the full method name, with "Authorization" (never
//   logged, never in an error text), "Accept" and content type
//   "application/json", the body as JSON; 6 s to connect, 20 s in all,
//   redirects never followed. No usable base: NotConfigured "This till has
//   no server to change outlet settings on", before any connection. No
//   answer: logged at info (the method and the client's text) and Offline
//   `kNeedsInternet`. An answer larger than 2 MiB is refused as the server's
//   failure. Otherwise the body (JSON null when it is not JSON) and status
//   go to `admin::answer`.
// - `call(base, authorization, method, body)`: `post` with the method
//   "tavelo_restaurant.api.settings." + method.
// Other direct calls of the restaurant use `post` with their own method.
//
// Plain values; every call builds its own HTTP client, so calls may run at
// once from any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "pos_core/erp/pinning.hpp"
#include "pos_core/json/value.hpp"
#include "restaurant_core/error.hpp"

namespace restaurant_core::admin {

inline constexpr std::string_view kSettingsMethods = "tavelo_restaurant.api.settings";
inline constexpr std::chrono::milliseconds kConnectLimit{6'000};
inline constexpr std::chrono::milliseconds kCallLimit{20'000};
inline constexpr std::size_t kMaxAnswerBytes = 2 * 1024 * 1024;

struct AdminHttp {
  std::optional<std::string> base;
  bool https_only = true;
  std::optional<pos_core::erp::pinning::TlsClientConfig> tls;

  std::optional<std::string> base_for(std::string_view given) const;
  RestResult<pos_core::json::Value> post(std::string_view base, std::string_view authorization,
                                         std::string_view method, const pos_core::json::Value& body) const;
  RestResult<pos_core::json::Value> call(std::string_view base, std::string_view authorization,
                                         std::string_view method, const pos_core::json::Value& body) const;
};

}  // namespace restaurant_core::admin
