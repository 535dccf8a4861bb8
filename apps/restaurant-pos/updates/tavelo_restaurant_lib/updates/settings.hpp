// The updater's built-in settings: the public key every update package is
// verified against.
//
// The key is a build setting (CMake cache variable TAVELO_UPDATE_PUBLIC_KEY,
// compiled in as a definition): the Base64 text of a minisign public-key
// file, 152 characters for the usual comment line. `trusted_key` reads such
// a text; an empty or malformed one gives the reason instead of a key, and
// `trusted_key_warning` the start-up warning for it. Without a usable key
// every package is refused at verification.
//
// Pure functions; safe from any thread.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "tavelo_restaurant_lib/updates/minisign.hpp"

namespace tavelo_restaurant_lib::updates {

using TrustedKey = std::expected<minisign::PublicKey, std::string>;

// The key setting this program was built with.
std::string_view builtin_public_key();

TrustedKey trusted_key(std::string_view setting);

// None for a usable key; otherwise "the update public key is not usable (" +
// reason + "); every update package will be refused".
std::optional<std::string> trusted_key_warning(const TrustedKey& key);

}  // namespace tavelo_restaurant_lib::updates
