#include "pos_core/hub/credential.hpp"

#include "pos_core/base/text.hpp"

namespace pos_core::hub::channel {

namespace {

bool visible_part(std::string_view s) {
  if (s.empty() || s.size() > 128) return false;
  for (char c : s)
    if (c < '!' || c > '~') return false;
  return true;
}

}  // namespace

std::optional<Credential> parse_token(std::string_view text) {
  text = pos_core::text::trim(text);
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view id = text.substr(0, colon);
  const std::string_view secret = text.substr(colon + 1);
  if (!visible_part(id) || !visible_part(secret)) return std::nullopt;
  return Credential{std::string(id), std::string(secret)};
}

std::optional<Credential> credential_from(std::optional<std::string_view> authorization,
                                          std::optional<std::string_view> cookie) {
  if (authorization) {
    const std::string_view a = pos_core::text::trim(*authorization);
    if (a.size() >= 6 && (a.starts_with("token ") || a.starts_with("Token ")))
      if (auto c = parse_token(a.substr(6))) return c;
  }
  if (!cookie) return std::nullopt;
  std::string_view rest = *cookie;
  while (true) {
    const std::size_t semi = rest.find(';');
    const std::string_view piece = pos_core::text::trim(rest.substr(0, semi));
    const std::size_t eq = piece.find('=');
    if (eq != std::string_view::npos && piece.substr(0, eq) == kCookieName)
      if (auto c = parse_token(piece.substr(eq + 1))) return c;
    if (semi == std::string_view::npos) break;
    rest.remove_prefix(semi + 1);
  }
  return std::nullopt;
}

}  // namespace pos_core::hub::channel
