/*
 * Parses the key text compiled into the program into a usable key or a reason, and words that
 * reason as a start-up warning.
 */
#include "tavelo_restaurant_lib/updates/settings.hpp"

#include "pos_core/base/text.hpp"

#ifndef TAVELO_UPDATE_PUBLIC_KEY
#define TAVELO_UPDATE_PUBLIC_KEY ""
#endif

namespace tavelo_restaurant_lib::updates {

std::string_view builtin_public_key() { return TAVELO_UPDATE_PUBLIC_KEY; }

TrustedKey trusted_key(std::string_view setting) {
  // Trimmed first, so a setting of blanks counts as not set rather than malformed.
  setting = pos_core::text::trim(setting);
  if (setting.empty()) return std::unexpected("no public key is set in this build");
  return minisign::public_key_from_base64(setting);
}

std::optional<std::string> trusted_key_warning(const TrustedKey& key) {
  if (key) return std::nullopt;
  return "the update public key is not usable (" + key.error() + "); every update package will be refused";
}

}  // namespace tavelo_restaurant_lib::updates
