// Where an ERP method lives below the server's "/api/method/" path.
//
// The core's own methods are named without prefix ("auth.login") and sent
// under the default prefix "tavelo_pos_api.api."; an application registers
// extra prefixes for its own server app ("tavelo_restaurant.api."), and a
// method that already begins with one of them is sent as it is.
//
// Plain data; `path` is a pure function.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pos_core::erp {

inline constexpr std::string_view kDefaultMethodPrefix = "tavelo_pos_api.api.";

struct MethodPrefixes {
  std::string default_prefix{kDefaultMethodPrefix};
  std::vector<std::string> extra;

  // The method unchanged when it begins with one of the extra prefixes (tried
  // in order, byte-wise), else the default prefix followed by the method.
  std::string path(std::string_view method) const;

  bool operator==(const MethodPrefixes&) const = default;
};

}  // namespace pos_core::erp
