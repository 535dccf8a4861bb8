/*
 * Builds the address template the updater asks, leaving its placeholders in double braces as
 * literal text.
 */
#include "pos_core/update.hpp"

namespace pos_core::update {

std::string update_url_template_for(std::string_view base, std::string_view method, std::string_view device_id) {
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  std::string out(base);
  out += "/api/method/";
  out += method;
  out += "?target={{target}}-{{arch}}&current_version={{current_version}}&device_id=";
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (char ch : device_id) {
    // The byte must be unsigned before it is shifted: 0xC3 gives indexes 12 and 3, hence %C3,
    // whereas a negative char would index outside the table.
    const auto c = static_cast<unsigned char>(ch);
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '.' || c == '_' || c == '~';
    if (keep) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0F]);
    }
  }
  return out;
}

}  // namespace pos_core::update
