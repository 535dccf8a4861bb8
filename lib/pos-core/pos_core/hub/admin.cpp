#include "pos_core/hub/admin.hpp"

namespace pos_core::hub::admin {

std::string display_fingerprint(std::string_view stored) {
  std::string out;
  for (std::size_t i = 0; i < stored.size(); i += 2) {
    if (!out.empty()) out += ':';
    out += stored.substr(i, 2);
  }
  return out;
}

}  // namespace pos_core::hub::admin
