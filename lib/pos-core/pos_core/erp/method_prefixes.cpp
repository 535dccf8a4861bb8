/*
 * Adds a prefix to a method name or takes it off again, by comparing leading bytes and changing no
 * state.
 */
#include "pos_core/erp/method_prefixes.hpp"

namespace pos_core::erp {

std::string MethodPrefixes::path(std::string_view method) const {
  for (const std::string& p : extra)
    if (method.starts_with(p)) return std::string(method);
  std::string out = default_prefix;
  out += method;
  return out;
}

std::optional<SplitMethod> MethodPrefixes::split(std::string_view full) const {
  if (full.starts_with(default_prefix)) {
    // With the default prefix, "tavelo_pos_api.api.auth.login" gives "auth.login" for both fields.
    std::string rest(full.substr(default_prefix.size()));
    return SplitMethod{rest, rest};
  }
  for (const std::string& p : extra)
    if (full.starts_with(p)) return SplitMethod{std::string(full), std::string(full.substr(p.size()))};
  return std::nullopt;
}

}  // namespace pos_core::erp
