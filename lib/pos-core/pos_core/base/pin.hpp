// Stored PIN hashes: the server's form ("pbkdf2_sha256$rounds$salt$hash",
// salt and hash in strict Base64) and the till's sealed form
// ("tavelo_pin1$keyid$rounds$salt$seal", an 8-hex-digit key id and a 32-byte
// seal), with the PBKDF2 derivation, the keyed MAC that seals a derivation
// under a PIN key, the check of a typed PIN and the once-per-process
// calibration of the iteration count.
//
// A sealed hash is HMAC-SHA-256(key, kSealLabel || PBKDF2 output): without
// the PIN key (kept in the keychain) a stolen database holds nothing that can
// be attacked offline. The three labels below are part of the protocol
// between the tills of one outlet (sealed hashes travel through the outlet
// hub): they are written here once and must never change.
//
// What callers may rely on:
// - Parsing never fails: unreadable text gives none or false. Texts are
//   trimmed of Unicode white space at both ends; the fields inside are not.
// - `StoredPin::check` compares every secret byte in constant time
//   (CRYPTO_memcmp); only lengths are compared directly. A sealed hash
//   checked without its key (none, or another id) is NeedsKey, never
//   Mismatch.
// - `derive` and `check` cost one PBKDF2 run of the stored iteration count
//   (about 120 ms at the calibrated count): callers run them on a task-pool
//   thread with no lock held but their own PIN-check locks, never inside
//   PosApp::with_db and never on the window's thread. Sealing a server hash
//   costs one HMAC.
// - `PinRounds::rounds()` measures once per process (concurrent first calls
//   wait for the one measurement) and gives a multiple of 10,000 in
//   120,000..1,000,000.
//
// Pure functions otherwise; safe from any thread. Nothing here logs.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace pos_core::staff::pin {

// The fixed labels that keep the uses of a PIN key apart (widths fixed: 19
// and 21 bytes ending in one zero byte, 17 bytes without).
inline constexpr std::string_view kSealLabel{"tavelo pin seal v1\0", 19};
inline constexpr std::string_view kSourceLabel{"tavelo pin source v1\0", 21};
inline constexpr std::string_view kKeyIdLabel{"tavelo pin key id", 17};
static_assert(kSealLabel.size() == 19 && kSealLabel.back() == '\0');
static_assert(kSourceLabel.size() == 21 && kSourceLabel.back() == '\0');
static_assert(kKeyIdLabel.size() == 17);

inline constexpr std::string_view kPlainTag = "pbkdf2_sha256";
inline constexpr std::string_view kSealedTag = "tavelo_pin1";

// The iteration counts a stored hash may carry.
inline constexpr std::uint32_t kMinRounds = 1;
inline constexpr std::uint32_t kMaxRounds = 2'000'000;

// A PIN key: the secret bytes (at least 16) and its id, 8 lowercase hex
// digits of HMAC(key, kKeyIdLabel).
struct PinKey {
  std::string key;
  std::string id;

  // The key with its id computed.
  static PinKey from_bytes(std::string key);
  // 64 hex digits naming the server hash text (trimmed) a seal was made
  // from: the same text under the same key always gives the same tag.
  std::string source_tag(std::string_view hash_text) const;
  bool operator==(const PinKey&) const = default;
};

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
  // PBKDF2 of the PIN's bytes as given, this salt and count, `length` bytes.
  std::string derive(std::string_view pin, std::size_t length) const;
  bool operator==(const PinHash&) const = default;
};

enum class PinCheck { Match, Mismatch, NeedsKey };

// A stored hash in either form; `key_id` is set for the sealed form (its
// `hash.hash` being the 32-byte seal).
struct StoredPin {
  PinHash hash;
  std::optional<std::string> key_id;

  static std::optional<StoredPin> parse(std::string_view text);
  bool sealed() const { return key_id.has_value(); }
  PinCheck check(std::string_view pin, const PinKey* key) const;
  // Whether a right PIN should be hashed again: a plain hash, a seal of
  // another key id, or fewer rounds than the target.
  bool wants_rehash(std::string_view key_id, std::uint32_t target_rounds) const;
  bool operator==(const StoredPin&) const = default;
};

// Whether `text` is a well-formed stored PIN hash of either form.
bool is_valid_hash(const std::optional<std::string>& text);
bool is_valid_hash(std::string_view text);
inline bool is_valid_hash(const std::string& text) { return is_valid_hash(std::string_view(text)); }
inline bool is_valid_hash(const char* text) { return is_valid_hash(std::string_view(text)); }

// HMAC-SHA-256 under `key` of the parts joined without separators.
std::string mac(std::string_view key, std::initializer_list<std::string_view> parts);
// Lowercase hexadecimal, two digits per byte.
std::string hex(std::string_view bytes);
// Constant-time equality of two secrets of the same length (false for
// different lengths).
bool same_secret(std::string_view a, std::string_view b);

// The server's plain hash sealed under `key`, keeping its salt and count;
// none for anything but a plain hash with a 32-byte output.
std::optional<std::string> seal_server(std::string_view text, const PinKey& key);
// "tavelo_pin1$<id>$<rounds>$<Base64 salt>$<Base64 seal>".
std::string sealed_text(const PinKey& key, std::uint32_t rounds, std::string_view salt, std::string_view seal);
// A new sealed hash of `pin`: a fresh 16-byte salt, `rounds` iterations.
// One PBKDF2 run.
std::string seal_new(std::string_view pin, const PinKey& key, std::uint32_t rounds);

struct PinRounds {
  // The calibrated count, measured once per process.
  static std::uint32_t rounds();
  // The count for a measured 10,000-iteration run of `micros` microseconds.
  static std::uint32_t for_sample(std::int64_t micros);
};

// How the application hashes PINs: plain (the core's default: no PIN key is
// ever made and stored hashes stay as the server sent them), calibrated or
// fixed (sealing on; new hashes at the calibrated or the fixed count).
struct PinHashing {
  enum class Mode { Plain, Calibrated, Fixed };
  Mode mode = Mode::Plain;
  std::uint32_t fixed_rounds = 0;

  static PinHashing plain() { return {}; }
  static PinHashing calibrated() { return {Mode::Calibrated, 0}; }
  static PinHashing fixed(std::uint32_t rounds) { return {Mode::Fixed, rounds}; }
  bool sealing() const { return mode != Mode::Plain; }
  // The count for hashes the till writes: the calibration, or the fixed
  // count held to 1..2,000,000; 0 in the plain mode.
  std::uint32_t target_rounds() const;
  bool operator==(const PinHashing&) const = default;
};

}  // namespace pos_core::staff::pin
