/*
 * Reads, derives, seals and checks stored PIN hashes. Text is trimmed and split at '$', then
 * from_parts validates the count, salt and hash of both forms, so StoredPin adds just the key id
 * and the exact seal length. A check repeats the PBKDF2 run with the stored salt and count and,
 * for a sealed hash, puts the result through the same labelled MAC that made the seal. The one
 * state shared between calls is the calibrated count, fixed at its first use.
 */
#include "pos_core/base/pin.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <array>
#include <chrono>
#include <stdexcept>
#include <vector>

#include "pos_core/base/base64.hpp"
#include "pos_core/base/text.hpp"

namespace pos_core::staff::pin {

namespace {

constexpr std::size_t kSealBytes = 32;

// Empty fields are kept: "a$$b" gives three parts, so an empty salt still counts as a field and is
// refused later by from_parts. The parts are views into `s`, whose bytes must outlive them.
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
  // A single leading plus is dropped; in "++1" the second one then fails the digit test.
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  if (t.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
    // Tested after each digit, so `v` is at most 4294967295 before the next multiplication and a
    // long run of digits cannot wrap the 64-bit value back into range.
    if (v > 4294967295ULL) return std::nullopt;
  }
  if (v < kMinRounds || v > kMaxRounds) return std::nullopt;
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
  if (parts.size() != 4 || parts[0] != kPlainTag) return std::nullopt;
  return from_parts(parts[1], parts[2], parts[3]);
}

std::optional<StoredPin> StoredPin::parse(std::string_view text) {
  if (auto plain = PinHash::parse(text)) return StoredPin{std::move(*plain), std::nullopt};
  auto parts = split_dollar(text::trim(text));
  if (parts.size() != 5 || parts[0] != kSealedTag || !is_hex8(parts[1])) return std::nullopt;
  auto h = PinHash::from_parts(parts[2], parts[3], parts[4]);
  // from_parts lets hashes of 16 to 64 bytes through, but a seal is one HMAC-SHA-256 output and so
  // has exactly 32.
  if (!h || h->hash.size() != kSealBytes) return std::nullopt;
  return StoredPin{std::move(*h), std::string(parts[1])};
}

bool is_valid_hash(std::string_view text) { return StoredPin::parse(text).has_value(); }

bool is_valid_hash(const std::optional<std::string>& text) { return text && is_valid_hash(std::string_view(*text)); }

// ---- derivation, MAC and sealing ---------------------------------------------

namespace {

std::string pbkdf2(std::string_view password, std::string_view salt, std::uint32_t rounds, std::size_t length) {
  std::string out(length, '\0');
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                        reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()),
                        static_cast<int>(rounds), EVP_sha256(), static_cast<int>(length),
                        reinterpret_cast<unsigned char*>(out.data())) != 1)
    throw std::runtime_error("PBKDF2 failed");
  return out;
}

// 16 random bytes shaped as a version-4 UUID.
std::string uuid_v4_bytes() {
  std::array<unsigned char, 16> b{};
  if (RAND_bytes(b.data(), static_cast<int>(b.size())) != 1) throw std::runtime_error("no random bytes");
  // Byte 6 gets the high digit 4 and byte 8 the top bits 10: 0xFF becomes 0x4F and 0xBF. The other
  // 122 bits stay random.
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

}  // namespace

std::string PinHash::derive(std::string_view pin, std::size_t length) const {
  return pbkdf2(pin, salt, rounds, length);
}

// Joining without separators means {"ab", "c"} and {"a", "bc"} give the same MAC. Callers
// therefore put a fixed label first, and none of the three labels is a prefix of another.
std::string mac(std::string_view key, std::initializer_list<std::string_view> parts) {
  std::string message;
  for (std::string_view p : parts) message.append(p);
  std::array<unsigned char, EVP_MAX_MD_SIZE> out{};
  unsigned int len = 0;
  const unsigned char* r =
      HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
           reinterpret_cast<const unsigned char*>(message.data()), message.size(), out.data(), &len);
  // The joined copy can hold a PBKDF2 output, so it is wiped before the result is tested, which
  // covers the throwing path too.
  OPENSSL_cleanse(message.data(), message.size());
  if (!r || len != 32) throw std::runtime_error("HMAC failed");
  return std::string(reinterpret_cast<const char*>(out.data()), len);
}

std::string hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  // The unsigned type matters: a byte such as 0xFF held in a signed char would shift to a negative
  // index.
  for (unsigned char c : bytes) {
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 0x0F]);
  }
  return out;
}

bool same_secret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  if (a.empty()) return true;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

PinKey PinKey::from_bytes(std::string key) {
  // Four MAC bytes give the eight digits is_hex8 expects. The id has to be computed before `key`
  // is moved from on the next line.
  std::string id = hex(mac(key, {kKeyIdLabel}).substr(0, 4));
  return PinKey{std::move(key), std::move(id)};
}

std::string PinKey::source_tag(std::string_view hash_text) const {
  return hex(mac(key, {kSourceLabel, text::trim(hash_text)}));
}

std::string sealed_text(const PinKey& key, std::uint32_t rounds, std::string_view salt, std::string_view seal) {
  std::string out(kSealedTag);
  out += '$';
  out += key.id;
  out += '$';
  out += std::to_string(rounds);
  out += '$';
  out += base64::encode(salt);
  out += '$';
  out += base64::encode(seal);
  return out;
}

// PinHash::parse accepts the plain tag alone, so a text that is already sealed gives none. The
// stored hash is itself the PBKDF2 output, which is why no PIN is needed here and why salt and
// count must be carried over unchanged for check to reach the same seal.
std::optional<std::string> seal_server(std::string_view text, const PinKey& key) {
  auto h = PinHash::parse(text);
  if (!h || h->hash.size() != kSealBytes) return std::nullopt;
  return sealed_text(key, h->rounds, h->salt, mac(key.key, {kSealLabel, h->hash}));
}

// The count is written as given, so it must lie within kMinRounds..kMaxRounds or the resulting
// text will not parse.
std::string seal_new(std::string_view pin, const PinKey& key, std::uint32_t rounds) {
  const std::string salt = uuid_v4_bytes();
  std::string d = pbkdf2(pin, salt, rounds, kSealBytes);
  std::string seal = mac(key.key, {kSealLabel, d});
  OPENSSL_cleanse(d.data(), d.size());
  return sealed_text(key, rounds, salt, seal);
}

PinCheck StoredPin::check(std::string_view pin, const PinKey* key) const {
  if (!sealed()) {
    // Derives as many bytes as are stored, since a plain hash may be 16 to 64 bytes long. The key
    // plays no part in this form.
    std::string d = hash.derive(pin, hash.hash.size());
    const bool same = same_secret(d, hash.hash);
    OPENSSL_cleanse(d.data(), d.size());
    return same ? PinCheck::Match : PinCheck::Mismatch;
  }
  // Settled before the PBKDF2 run, so a missing or different key costs no derivation. The ids are
  // compared with case, although parsing accepts upper-case digits.
  if (!key || key->id != *key_id) return PinCheck::NeedsKey;
  std::string d = hash.derive(pin, kSealBytes);
  const std::string s = mac(key->key, {kSealLabel, d});
  OPENSSL_cleanse(d.data(), d.size());
  return hash.hash.size() == kSealBytes && same_secret(s, hash.hash) ? PinCheck::Match : PinCheck::Mismatch;
}

bool StoredPin::wants_rehash(std::string_view id, std::uint32_t target_rounds) const {
  // The sealed test comes first because `key_id` is empty for a plain hash. A count above the
  // target is left alone. A plain hash gives true even for target 0, so whether sealing is on must
  // be asked separately.
  return !sealed() || *key_id != id || hash.rounds < target_rounds;
}

// ---- calibration ----------------------------------------------------------------

std::uint32_t PinRounds::for_sample(std::int64_t micros) {
  const std::int64_t t = micros < 1 ? 1 : micros;
  // 10,000 sample iterations times 120,000 microseconds, divided by the time measured: 5,000
  // microseconds gives 240,000 rounds. The clamp above keeps a zero reading from dividing by zero.
  std::int64_t r = 1'200'000'000 / t;
  if (r > 1'000'000) r = 1'000'000;
  r -= r % 10'000;
  // `r` is a multiple of 10,000 by now, so 130,000 is the smallest value that passes; a slow
  // sample of 20,000 microseconds gives 60,000 and is raised to 120,000.
  return r >= 120'001 ? static_cast<std::uint32_t>(r) : 120'000u;
}

std::uint32_t PinRounds::rounds() {
  // Initialising a function-local static makes concurrent first callers wait for one run. Should
  // the derivation throw, the static stays uninitialised and the next call measures again.
  static const std::uint32_t calibrated = [] {
    const auto start = std::chrono::steady_clock::now();
    (void)pbkdf2("417263", "tavelo-calibrate", 10'000, 32);
    const auto took = std::chrono::steady_clock::now() - start;
    return for_sample(std::chrono::duration_cast<std::chrono::microseconds>(took).count());
  }();
  return calibrated;
}

std::uint32_t PinHashing::target_rounds() const {
  switch (mode) {
    case Mode::Plain: return 0;
    case Mode::Calibrated: return PinRounds::rounds();
    case Mode::Fixed: return fixed_rounds < kMinRounds ? kMinRounds : fixed_rounds > kMaxRounds ? kMaxRounds : fixed_rounds;
  }
  return 0;
}

}  // namespace pos_core::staff::pin
