/*
 * Makes Ed25519 keys and writes public keys and detached signatures in minisign's text formats.
 * generate stores the OpenSSL key, its raw public half and a key id; the file builders put that id
 * in both files, which lets a verifier match a signature to its key. The base64 variants encode
 * the whole file text once more, comment lines included.
 */
#include "tavelo_testing/update_signing.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdio>
#include <cstdlib>

#include "pos_core/base/base64.hpp"

namespace tavelo_testing {
namespace {

[[noreturn]] void die(const char* what) {
  std::fprintf(stderr, "SigningKey: %s\n", what);
  std::abort();
}

std::string bytes_of(const unsigned char* p, std::size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }

}  // namespace

// Held through a shared_ptr, so the OpenSSL key is freed once, when the last holder goes.
struct SigningKey::Pkey {
  EVP_PKEY* key = nullptr;
  ~Pkey() { EVP_PKEY_free(key); }
};

SigningKey SigningKey::generate(std::optional<KeyId> key_id) {
  SigningKey k;
  k.pkey_ = std::make_shared<Pkey>();
  k.pkey_->key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
  if (!k.pkey_->key) die("could not generate an Ed25519 key");
  unsigned char raw[32];
  // `len` goes in as the buffer's size and comes back as the number of bytes written, hence the
  // check for 32.
  std::size_t len = sizeof raw;
  if (EVP_PKEY_get_raw_public_key(k.pkey_->key, raw, &len) != 1 || len != 32) die("no raw public key");
  k.public_raw_ = bytes_of(raw, 32);
  // A given id is taken as it is, so two different keys can be made to carry the same id; without
  // one the id is random.
  if (key_id) {
    k.key_id_ = *key_id;
  } else if (RAND_bytes(k.key_id_.data(), static_cast<int>(k.key_id_.size())) != 1) {
    die("no random key id");
  }
  return k;
}

std::string SigningKey::public_key_file() const {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string id_text;
  // The comment shows the id from its last byte to its first: leading bytes 0x1A 0x2B end the text
  // as "2B1A". The encoded part below keeps the stored order.
  for (std::size_t i = key_id_.size(); i-- > 0;) {
    id_text += digits[key_id_[i] >> 4];
    id_text += digits[key_id_[i] & 0x0f];
  }
  std::string raw = "Ed" + bytes_of(key_id_.data(), key_id_.size()) + public_raw_;
  return "untrusted comment: minisign public key " + id_text + "\n" + pos_core::base64::encode(raw) + "\n";
}

std::string SigningKey::public_key_base64() const { return pos_core::base64::encode(public_key_file()); }

std::string SigningKey::signature_file(std::string_view data, std::string_view trusted_comment, bool prehashed) const {
  auto sign = [this](std::string_view message) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // Ed25519 hashes internally, so no digest may be named here, and OpenSSL signs with it only in
    // one call, not by updates.
    if (!ctx || EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, pkey_->key) != 1) die("sign init");
    unsigned char sig[64];
    std::size_t len = sizeof sig;
    if (EVP_DigestSign(ctx, sig, &len, reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1 ||
        len != 64)
      die("sign");
    EVP_MD_CTX_free(ctx);
    return bytes_of(sig, 64);
  };
  std::string signed_part(data);
  // Prehashed signatures cover the 64-byte BLAKE2b digest instead of the data. The tag written
  // below, "ED" or "Ed", tells the verifier which, so the two must agree.
  if (prehashed) {
    unsigned char md[64];
    unsigned int n = 0;
    if (EVP_Digest(data.data(), data.size(), md, &n, EVP_blake2b512(), nullptr) != 1 || n != 64) die("blake2b");
    signed_part = bytes_of(md, 64);
  }
  std::string sig = sign(signed_part);
  // The second signature covers the raw 64 signature bytes followed by the comment text without
  // its "trusted comment: " label, so changing either one breaks it.
  std::string global = sign(sig + std::string(trusted_comment));
  std::string line = std::string(prehashed ? "ED" : "Ed") + bytes_of(key_id_.data(), key_id_.size()) + sig;
  return "untrusted comment: signature from tavelo test key\n" + pos_core::base64::encode(line) + "\n" +
         "trusted comment: " + std::string(trusted_comment) + "\n" + pos_core::base64::encode(global) + "\n";
}

std::string SigningKey::signature_base64(std::string_view data, std::string_view trusted_comment,
                                         bool prehashed) const {
  return pos_core::base64::encode(signature_file(data, trusted_comment, prehashed));
}

// Version "1.2.0" and file "a.tar.gz" give "timestamp:1767596889 file:a.tar.gz version:1.2.0";
// note that the text names the file first, the parameters the version.
std::string trusted_comment_for(std::string_view version, std::string_view file_name) {
  return "timestamp:1767596889 file:" + std::string(file_name) + " version:" + std::string(version);
}

}  // namespace tavelo_testing
