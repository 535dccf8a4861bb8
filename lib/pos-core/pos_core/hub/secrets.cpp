/*
 * Draws secrets, salts and pairing codes from OpenSSL's random source and reduces them to SHA-256
 * digests for later comparison. Secrets and salts share one hexadecimal encoder, and a secret is
 * checked by hashing it again exactly as when its digest was made. A typed code should pass
 * validate_code before pairing_code_hash, which trims only the ends: "12 3456" and "123456" hash
 * differently. No state is kept between calls.
 */
#include "pos_core/hub/secrets.hpp"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "pos_core/base/text.hpp"
#include "pos_core/base/white_space.hpp"
#include "pos_core/json/canonical.hpp"

namespace pos_core::hub {

namespace {

// Fixed for every hub: codes and their digests never leave the hub.
constexpr std::string_view kCodeLabel = "tavelo-hub-code";
static_assert(kCodeLabel.size() == 15);

void random_bytes(unsigned char* out, std::size_t n) {
  // RAND_bytes returns 1 only on success; throwing keeps an unfilled buffer from becoming a
  // secret.
  if (RAND_bytes(out, static_cast<int>(n)) != 1) throw std::runtime_error("the random source failed");
}

char lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string random_hex(std::size_t bytes) {
  std::vector<unsigned char> raw(bytes);
  random_bytes(raw.data(), raw.size());
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes * 2);
  for (unsigned char b : raw) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

std::string new_secret() { return random_hex(32); }
std::string new_salt() { return random_hex(16); }

std::string hash_secret(std::string_view salt, std::string_view secret) {
  std::string joined;
  joined.reserve(salt.size() + secret.size());
  joined.append(salt).append(secret);
  return json::canonical::sha256_hex(joined);
}

bool verify_secret(std::string_view salt, std::string_view secret, std::string_view stored_digest) {
  const std::string digest = hash_secret(salt, secret);
  // CRYPTO_memcmp reads the same number of bytes from both sides, so the lengths must agree first.
  if (digest.size() != stored_digest.size()) return false;
  return CRYPTO_memcmp(digest.data(), stored_digest.data(), digest.size()) == 0;
}

std::string new_pairing_code() {
  // Rejection sampling keeps every code equally likely.
  constexpr std::uint32_t kCodes = 1'000'000;
  // 4294 * 1,000,000 = 4,294,000,000. Draws from there up are repeated; taking them modulo a
  // million would favour codes 000000 to 967295.
  constexpr std::uint32_t kLimit = (0xFFFFFFFFu / kCodes) * kCodes;
  std::uint32_t n = 0;
  do {
    random_bytes(reinterpret_cast<unsigned char*>(&n), sizeof n);
  } while (n >= kLimit);
  std::string code = std::to_string(n % kCodes);
  // 42 becomes "000042". The remainder has at most six digits, so the subtraction cannot wrap.
  return std::string(6 - code.size(), '0') + code;
}

Result<std::string> validate_code(std::string_view typed) {
  std::string digits;
  for (std::string_view run : white_space::split(typed)) digits.append(run);
  // This counts bytes: three two-byte digits also make six and are refused by the range check
  // below.
  if (digits.size() != 6) return error::fail(error::validation(std::string(kCodeDigits)));
  for (char c : digits)
    if (c < '0' || c > '9') return error::fail(error::validation(std::string(kCodeDigits)));
  return digits;
}

std::string pairing_code_hash(std::string_view code) {
  std::string joined(kCodeLabel);
  joined.append(text::trim(code));
  return json::canonical::sha256_hex(joined);
}

bool same_device(std::string_view a, std::string_view b) {
  a = text::trim(a);
  b = text::trim(b);
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower_ascii(a[i]) != lower_ascii(b[i])) return false;
  return true;
}

std::string device_key(std::string_view id) {
  std::string key(text::trim(id));
  for (char& c : key) c = lower_ascii(c);
  return key;
}

}  // namespace pos_core::hub
