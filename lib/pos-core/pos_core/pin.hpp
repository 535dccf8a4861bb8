// Stored PIN hashes: the server's form ("pbkdf2_sha256$rounds$salt$hash",
// salt and hash in strict Base64) and the till's sealed form
// ("tavelo_pin1$keyid$rounds$salt$seal", an 8-hex-digit key id and a 32-byte
// seal). This module reads both forms; deriving, sealing and checking PINs
// belong to the application core.
//
// Pure functions; safe from any thread. None of them fails: unreadable text
// gives none or false.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pos_core::pin {

// A PBKDF2-HMAC-SHA-256 hash: iteration count 1..2,000,000, salt of 1..64
// bytes and hash of 16..64 bytes.
struct PinHash {
  std::uint32_t rounds = 0;
  std::string salt;
  std::string hash;

  // The server's form only (white space around the text is ignored).
  static std::optional<PinHash> parse(std::string_view text);
  static std::optional<PinHash> from_parts(std::string_view rounds, std::string_view salt,
                                           std::string_view hash);
  bool operator==(const PinHash&) const = default;
};

// A stored hash in either form; `key_id` is set for the sealed form (its
// `hash.hash` being the 32-byte seal).
struct StoredPin {
  PinHash hash;
  std::optional<std::string> key_id;

  static std::optional<StoredPin> parse(std::string_view text);
  bool sealed() const { return key_id.has_value(); }
  bool operator==(const StoredPin&) const = default;
};

// Whether `text` is a well-formed stored PIN hash of either form.
bool is_valid_hash(const std::optional<std::string>& text);
bool is_valid_hash(std::string_view text);
inline bool is_valid_hash(const std::string& text) { return is_valid_hash(std::string_view(text)); }
inline bool is_valid_hash(const char* text) { return is_valid_hash(std::string_view(text)); }

}  // namespace pos_core::pin
