// Where an ERP method lives below the server's "/api/method/" path.
//
// The core's own methods are named without prefix ("auth.login") and sent
// under the default prefix "tavelo_pos_api.api."; an application registers
// extra prefixes for its own server app ("tavelo_restaurant.api."), and a
// method that already begins with one of them is sent as it is.
//
// `split` goes the other way: a full server method gives the name the code
// uses (`path` of it gives the full method back) and the method without its
// prefix. The default prefix is tried first, then the extra ones in order.
//
// Plain data; `path` and `split` are pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pos_core::erp {

inline constexpr std::string_view kDefaultMethodPrefix = "tavelo_pos_api.api.";

// A full server method taken apart by `MethodPrefixes::split`.
struct SplitMethod {
  std::string name;   // as the code names it
  std::string local;  // without its prefix (may be empty)
  bool operator==(const SplitMethod&) const = default;
};

struct MethodPrefixes {
  std::string default_prefix{kDefaultMethodPrefix};
  std::vector<std::string> extra;

  // The method unchanged when it begins with one of the extra prefixes (tried
  // in order, byte-wise), else the default prefix followed by the method.
  std::string path(std::string_view method) const;
  // Under the default prefix: the rest is both name and local; else under
  // the first extra prefix it begins with: the whole method as name and the
  // rest as local; else none.
  std::optional<SplitMethod> split(std::string_view full_method) const;

  bool operator==(const MethodPrefixes&) const = default;
};

}  // namespace pos_core::erp
