#include "pos_core/erp/method_prefixes.hpp"

namespace pos_core::erp {

std::string MethodPrefixes::path(std::string_view method) const {
  for (const std::string& p : extra)
    if (method.starts_with(p)) return std::string(method);
  std::string out = default_prefix;
  out += method;
  return out;
}

}  // namespace pos_core::erp
