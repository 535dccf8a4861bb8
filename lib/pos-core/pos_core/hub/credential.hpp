// How a caller of the outlet hub presents its credential: "ID:SECRET", the
// same form for paired tills (terminal id and secret) and screens (client id
// and secret).
//
// `parse_token(text)`: trimmed of white space and split at the first ":";
// the id and the secret (which may hold further colons) are each 1 to 128
// bytes of visible ASCII from "!" to "~"; anything else is no credential.
//
// `credential_from(authorization, cookie)`: an Authorization value, trimmed,
// of at least 6 bytes beginning "token " or "Token " gives parse_token of
// the rest; failing that (another scheme, or a rest that does not parse),
// the Cookie value split at ";": the first piece, trimmed and split at its
// first "=", whose name is exactly "hub_client" and whose value parses. None
// when neither gives one.
//
// Pure functions; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pos_core::hub::channel {

inline constexpr std::string_view kCookieName = "hub_client";

struct Credential {
  std::string id;
  std::string secret;
  bool operator==(const Credential&) const = default;
};

std::optional<Credential> parse_token(std::string_view text);
std::optional<Credential> credential_from(std::optional<std::string_view> authorization,
                                          std::optional<std::string_view> cookie);

}  // namespace pos_core::hub::channel
