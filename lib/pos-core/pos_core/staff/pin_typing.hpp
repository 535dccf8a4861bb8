// The PIN pad's typing guard: key texts, the typing sealer and the typing
// run of one cashier.
//
// While a PIN is typed the pad asks at 4 and at 5 digits whether it is
// right. The digits one cashier types for one PIN entry form a run: its
// first check counts one wrong PIN, later checks that extend the run's
// digits only compare. A run never holds the digits themselves, only
// `Sealer::seal` of a fresh salt, the user and the digits (HMAC under the
// typing key kept in the keychain; without a key PBKDF2 with the salt and
// 120,000 iterations). The application core (PosApp::pin_check and
// end_typing) decides what is counted; this module gives the pieces.
//
// Runs are kept as JSON in the settings table under "restaurant.pin_typing."
// + the trimmed user id ({"len", "salt", "kind", "seal", "began_ms",
// "began_boot_ms", "window"}). A value that does not read, and a run
// 900,000 ms old or older, read as no run (the row stays until the next
// check of that cashier). The application stores runs there only when its
// sealer has a key: a keyless seal of four or five digits is cheap to
// search, so it never goes to disk.
//
// Key texts: `parse_key` reads an even number of at least 32 hexadecimal
// digits (either case) into bytes; `new_key` makes 64 lowercase digits from
// two random version-4 UUIDs.
//
// Pure functions and plain values except the storage functions, which run on
// the caller's connection and begin nothing. Database failures are Internal
// "database error: ". Safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pos_core/base/clock.hpp"
#include "pos_core/db/connection.hpp"
#include "pos_core/base/error.hpp"

namespace pos_core::staff::pin_typing {

inline constexpr std::string_view kTypingKeyAccount = "restaurant.pin_typing_key";
inline constexpr std::string_view kRunKeyPrefix = "restaurant.pin_typing.";
// Runs this old or older are ignored.
inline constexpr std::int64_t kRunLifetimeMs = 900'000;
// PBKDF2 iterations of a seal made without the typing key.
inline constexpr std::uint32_t kKeylessRounds = 120'000;

std::optional<std::string> parse_key(std::string_view text);
std::string new_key();
// A fresh random version-4 UUID as 32 lowercase hexadecimal digits.
std::string new_salt();

class Sealer {
 public:
  Sealer() = default;
  // A key of fewer than 16 bytes counts as none.
  explicit Sealer(std::optional<std::string> key);

  // 64 hex digits over the three parts, each preceded by its length as a
  // 64-bit big-endian number.
  std::string seal(std::string_view a, std::string_view b, std::string_view c) const;
  // "hmac" with a key, "pbkdf2" without.
  std::string_view kind() const;
  bool keyed() const { return key_.has_value(); }
  const std::optional<std::string>& key() const { return key_; }

 private:
  std::optional<std::string> key_;
};

struct Run {
  std::uint64_t len = 0;
  std::string salt;
  std::string kind;
  std::string seal;
  std::int64_t began_ms = 0;
  std::optional<std::int64_t> began_boot_ms;
  std::optional<std::string> window;

  // A run over `typed` at `now`; a run it continues gives its start and
  // window instead of `now` and `window`.
  static Run make(const Sealer& sealer, std::string_view user, std::string_view typed, const clock::Moment& now,
                  const Run* continues, std::optional<std::string> window);
  // Whether `typed` begins with the digits this run sealed (and the run was
  // sealed the way `sealer` seals).
  bool begins(const Sealer& sealer, std::string_view user, std::string_view typed) const;
  // The moment the run began.
  clock::Moment start() const;
  std::string to_text() const;
  static std::optional<Run> from_text(std::string_view text);
  bool operator==(const Run&) const = default;
};

// "restaurant.pin_typing." + the user trimmed.
std::string run_key(std::string_view user);
// Whether a run that began at `start` is still in force at `now`.
bool run_current(const Run& run, const clock::Moment& now);

Result<std::optional<Run>> open_run(db::Connection& conn, std::string_view user, const clock::Moment& now);
Result<void> end_run(db::Connection& conn, std::string_view user);
Result<void> store_run(db::Connection& conn, std::string_view user, const Run& run, clock::Instant now);
// Takes back the wrong PIN a run counted in the device-wide guard, while the
// guard is still in the run's window (never below 0).
Result<void> refund_device(db::Connection& conn, const Run& run);

}  // namespace pos_core::staff::pin_typing
