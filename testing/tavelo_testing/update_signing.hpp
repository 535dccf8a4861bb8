// Signing keys for update tests: an Ed25519 key made for this run and the
// minisign files of it, written here so the tests need no signing tool.
//
// `SigningKey::generate` makes a fresh key with a random 8-byte key id (or
// the given one, to make a second key that claims the first one's id).
// `public_key_file` is the two-line minisign public-key file and
// `public_key_base64` its Base64, the form of the till's built-in key
// setting. `signature_file` signs data in the prehashed form ("ED": over its
// BLAKE2b-512) or the legacy one ("Ed": over the data) and adds the trusted
// comment with its global signature; `signature_base64` is the form an
// update answer carries.
//
// Aborts the test program when OpenSSL cannot make or use a key. A key may
// be used from several threads.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tavelo_testing {

class SigningKey {
 public:
  using KeyId = std::array<std::uint8_t, 8>;

  static SigningKey generate(std::optional<KeyId> key_id = std::nullopt);

  const KeyId& key_id() const { return key_id_; }
  std::string public_key_file() const;
  std::string public_key_base64() const;

  std::string signature_file(std::string_view data, std::string_view trusted_comment, bool prehashed = true) const;
  std::string signature_base64(std::string_view data, std::string_view trusted_comment,
                               bool prehashed = true) const;

 private:
  struct Pkey;
  std::shared_ptr<Pkey> pkey_;
  KeyId key_id_{};
  std::string public_raw_;  // 32 bytes
};

// The trusted comment the updater expects on a package of `version`.
std::string trusted_comment_for(std::string_view version, std::string_view file_name = "tavelo-restaurant.tar.gz");

}  // namespace tavelo_testing
