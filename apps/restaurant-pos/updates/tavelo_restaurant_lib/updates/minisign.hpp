// Minisign public keys and signatures, verified with OpenSSL's Ed25519.
//
// A public-key file is two lines: "untrusted comment: ..." and the Base64 of
// "Ed", the 8-byte key id and the 32-byte Ed25519 public key. A signature
// file is four lines: "untrusted comment: ...", the Base64 of the algorithm
// ("Ed": the signature is over the data itself; "ED": over its BLAKE2b-512
// hash), the key id and the 64-byte signature, then "trusted comment: " and
// its text, and the Base64 of the 64-byte global signature over the
// signature bytes followed by the trusted comment's text. Lines may end in
// "\r\n"; a final line break is optional; Base64 is strict.
//
// The updater carries both as Base64 of the whole file text (the built-in key
// setting is 152 characters for a key file with the usual comment), so
// `public_key_from_base64` and `signature_from_base64` read that form.
//
// `verify` accepts data only when the signature's key id is the key's, the
// signature over the data holds, and the global signature over the trusted
// comment holds; the untrusted comment is never looked at. Failures are the
// reason in plain words; callers decide what staff see.
//
// Plain values and pure functions; safe from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace tavelo_restaurant_lib::updates::minisign {

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey {
  KeyId key_id{};
  std::array<std::uint8_t, 32> key{};
  bool operator==(const PublicKey&) const = default;
};

struct Signature {
  bool prehashed = true;  // "ED"; false for the legacy "Ed"
  KeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};
  bool operator==(const Signature&) const = default;
};

std::expected<PublicKey, std::string> parse_public_key_file(std::string_view file_text);
std::expected<PublicKey, std::string> public_key_from_base64(std::string_view text);

std::expected<Signature, std::string> parse_signature_file(std::string_view file_text);
std::expected<Signature, std::string> signature_from_base64(std::string_view text);

std::expected<void, std::string> verify(const PublicKey& key, const Signature& signature, std::string_view data);

// The key id as minisign shows it: the 8 bytes read as a little-endian
// number, in 16 upper-case hexadecimal digits.
std::string key_id_text(const KeyId& id);

}  // namespace tavelo_restaurant_lib::updates::minisign
