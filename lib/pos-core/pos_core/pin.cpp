/*
 * Reads a stored PIN hash by trimming the text, cutting it at each '$' and checking every part.
 * StoredPin::parse tries the plain form first and then the sealed one; both end in
 * PinHash::from_parts, which decodes the Base64 and checks the sizes. Validity is simply whether
 * that parse gives a value.
 */
#include "pos_core/pin.hpp"

#include <vector>

#include "pos_core/base64.hpp"
#include "pos_core/text.hpp"

namespace pos_core::pin {

namespace {

// Empty parts are kept, so "a$$b" gives three parts and an empty text gives one. The parts are
// views into s and must not outlive its text.
std::vector<std::string_view> split_dollar(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t pos = s.find('$', start);
    if (pos == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, pos - start));
    start = pos + 1;
  }
}

std::optional<std::uint32_t> parse_rounds(std::string_view t) {
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  if (t.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
    // Checked after each digit, so v stays far below the 64-bit limit and a long run of digits
    // cannot wrap round to a valid count.
    if (v > 4294967295ULL) return std::nullopt;
  }
  if (v < 1 || v > 2000000) return std::nullopt;
  return static_cast<std::uint32_t>(v);
}

bool is_hex8(std::string_view t) {
  if (t.size() != 8) return false;
  for (char c : t)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

}  // namespace

std::optional<PinHash> PinHash::from_parts(std::string_view rounds, std::string_view salt,
                                           std::string_view hash) {
  auto r = parse_rounds(rounds);
  if (!r) return std::nullopt;
  auto s = base64::decode(salt);
  if (!s || s->empty() || s->size() > 64) return std::nullopt;
  auto h = base64::decode(hash);
  if (!h || h->size() < 16 || h->size() > 64) return std::nullopt;
  return PinHash{*r, std::move(*s), std::move(*h)};
}

std::optional<PinHash> PinHash::parse(std::string_view text) {
  auto parts = split_dollar(text::trim(text));
  if (parts.size() != 4 || parts[0] != "pbkdf2_sha256") return std::nullopt;
  return from_parts(parts[1], parts[2], parts[3]);
}

std::optional<StoredPin> StoredPin::parse(std::string_view text) {
  if (auto plain = PinHash::parse(text)) return StoredPin{std::move(*plain), std::nullopt};
  auto parts = split_dollar(text::trim(text));
  if (parts.size() != 5 || parts[0] != "tavelo_pin1" || !is_hex8(parts[1])) return std::nullopt;
  auto h = PinHash::from_parts(parts[2], parts[3], parts[4]);
  // from_parts accepts 16 to 64 bytes, but a seal is exactly 32.
  if (!h || h->hash.size() != 32) return std::nullopt;
  return StoredPin{std::move(*h), std::string(parts[1])};
}

bool is_valid_hash(std::string_view text) { return StoredPin::parse(text).has_value(); }

bool is_valid_hash(const std::optional<std::string>& text) { return text && is_valid_hash(std::string_view(*text)); }

}  // namespace pos_core::pin
