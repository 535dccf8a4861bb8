/*
 * Seals typed digits, recognizes later digits that extend them, and moves the resulting runs to
 * and from the settings table. Run::make draws a salt and has a Sealer seal salt, user and digits;
 * Run::begins repeats that seal over the front of the new digits, so a match needs the same key,
 * user and leading digits. A run reaches the table through to_text and returns through from_text,
 * which treats the stored text as untrusted input. Nothing here takes a lock, so a caller that
 * reads a run, decides and writes it back must serialize those steps itself.
 */
#include "pos_core/staff/pin_typing.hpp"

#include <openssl/evp.h>

#include <limits>
#include <stdexcept>

#include "pos_core/base/pin.hpp"
#include "pos_core/base/text.hpp"
#include "pos_core/json/value.hpp"
#include "pos_core/repo/device.hpp"
#include "pos_core/repo/settings.hpp"

namespace pos_core::staff::pin_typing {

namespace {

// Equals the shortest key parse_key lets through (32 digits make 16 bytes), so a text it accepts
// is not dropped by the Sealer constructor.
constexpr std::size_t kMinKeyBytes = 16;

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The length goes in as eight bytes, highest first: a part of 4 bytes is preceded by seven zero
// bytes and 0x04. Without it "user1" + "234" and "user" + "1234" would give one message. Changing
// this layout makes the seals of stored runs stop matching.
void append_part(std::string& message, std::string_view part) {
  std::uint64_t n = part.size();
  for (int shift = 56; shift >= 0; shift -= 8) message.push_back(static_cast<char>((n >> shift) & 0xFF));
  message.append(part);
}

// A JSON integer may arrive as signed or unsigned. An unsigned one above the signed maximum is
// refused, since the cast would turn it into a different number; fractions are refused too.
std::optional<std::int64_t> read_i64(const json::Value& v) {
  if (v.kind() == json::Kind::I64) return v.as_i64();
  if (v.kind() == json::Kind::U64 && v.as_u64() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    return static_cast<std::int64_t>(v.as_u64());
  return std::nullopt;
}

}  // namespace

std::optional<std::string> parse_key(std::string_view text) {
  // The even length also keeps text[i + 1] inside the text in the loop below.
  if (text.size() < 32 || text.size() % 2 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int hi = hex_value(text[i]);
    const int lo = hex_value(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<char>(hi * 16 + lo));
  }
  return out;
}

// A UUID has 36 characters; dropping its 4 dashes leaves 32. Version 4 fixes 6 of the 128 bits, so
// a salt carries 122 random bits and a key from new_key 244.
std::string new_salt() {
  std::string id = repo::device::new_uuid_v4();
  std::string out;
  out.reserve(32);
  for (char c : id)
    if (c != '-') out.push_back(c);
  return out;
}

std::string new_key() { return new_salt() + new_salt(); }

Sealer::Sealer(std::optional<std::string> key) {
  // A missing or short key leaves key_ empty without an error; the caller learns of it through
  // keyed() or kind().
  if (key && key->size() >= kMinKeyBytes) key_ = std::move(key);
}

std::string_view Sealer::kind() const { return key_ ? "hmac" : "pbkdf2"; }

// Without a key the first part serves twice, inside the message and as the PBKDF2 salt, so callers
// must pass the random salt first. Both ways give 32 bytes, written as 64 hex digits.
std::string Sealer::seal(std::string_view a, std::string_view b, std::string_view c) const {
  std::string message;
  append_part(message, a);
  append_part(message, b);
  append_part(message, c);
  std::string out;
  if (key_) {
    out = staff::pin::mac(*key_, {message});
  } else {
    // OpenSSL writes straight into this string, so it must have its full 32 bytes beforehand.
    out.assign(32, '\0');
    if (PKCS5_PBKDF2_HMAC(message.data(), static_cast<int>(message.size()),
                          reinterpret_cast<const unsigned char*>(a.data()), static_cast<int>(a.size()),
                          static_cast<int>(kKeylessRounds), EVP_sha256(), 32,
                          reinterpret_cast<unsigned char*>(out.data())) != 1)
      throw std::runtime_error("PBKDF2 failed");
  }
  return staff::pin::hex(out);
}

Run Run::make(const Sealer& sealer, std::string_view user, std::string_view typed, const clock::Moment& now,
              const Run* continues, std::optional<std::string> window) {
  Run r;
  // A continued run gets a fresh salt too, so its seal has nothing in common with the one it
  // replaces.
  r.salt = new_salt();
  r.seal = sealer.seal(r.salt, user, typed);
  r.kind = std::string(sealer.kind());
  r.len = typed.size();
  // Keeping the first start means that typing on does not prolong the run's lifetime, and keeping
  // the window lets a refund find the guard window in which the failure was counted.
  if (continues) {
    r.began_ms = continues->began_ms;
    r.began_boot_ms = continues->began_boot_ms;
    r.window = continues->window;
  } else {
    r.began_ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.wall.time_since_epoch()).count();
    r.began_boot_ms = now.boot_ms;
    r.window = std::move(window);
  }
  return r;
}

bool Run::begins(const Sealer& sealer, std::string_view user, std::string_view typed) const {
  // The length test comes first because typed[len] and the cut below rely on it. Equal length
  // passes: "1234" begins with "1234". A run of the other kind is refused before any costly
  // derivation.
  if (typed.size() < len || kind != sealer.kind()) return false;
  // The cut must fall between characters: not before a continuation byte.
  if (len < typed.size() && (static_cast<unsigned char>(typed[len]) & 0xC0) == 0x80) return false;
  return sealer.seal(salt, user, typed.substr(0, len)) == seal;
}

clock::Moment Run::start() const {
  // The largest count of milliseconds that still fits 64 bits as nanoseconds, about 9.2e12.
  // began_ms can come from stored text and hold any number, so one outside the range becomes 0,
  // the year 1970, instead of overflowing.
  constexpr std::int64_t kMaxMs = std::numeric_limits<std::int64_t>::max() / 1'000'000;
  const std::int64_t ms = began_ms > kMaxMs || began_ms < -kMaxMs ? 0 : began_ms;
  return clock::Moment{began_boot_ms, clock::Instant(std::chrono::milliseconds(ms))};
}

std::string Run::to_text() const {
  json::Value v = json::Value::object();
  v.push_member("len", json::Value(static_cast<unsigned long long>(len)));
  v.push_member("salt", json::Value(salt));
  v.push_member("kind", json::Value(kind));
  v.push_member("seal", json::Value(seal));
  v.push_member("began_ms", json::Value(static_cast<long long>(began_ms)));
  v.push_member("began_boot_ms",
                began_boot_ms ? json::Value(static_cast<long long>(*began_boot_ms)) : json::Value(nullptr));
  v.push_member("window", window ? json::Value(*window) : json::Value(nullptr));
  return json::to_string(v);
}

// The five members len, salt, kind, seal and began_ms are required. The boot time and the window
// may be absent or null, but with a wrong type they void the whole run. Unknown members are
// ignored.
std::optional<Run> Run::from_text(std::string_view text) {
  auto v = json::parse(text);
  if (!v || !v->is_object()) return std::nullopt;
  Run r;
  const json::Value* len = v->find("len");
  const json::Value* salt = v->find("salt");
  const json::Value* kind = v->find("kind");
  const json::Value* seal = v->find("seal");
  const json::Value* began = v->find("began_ms");
  if (!len || len->kind() != json::Kind::U64 || !salt || !salt->is_string() || !kind || !kind->is_string() ||
      !seal || !seal->is_string() || !began)
    return std::nullopt;
  auto began_ms = read_i64(*began);
  if (!began_ms) return std::nullopt;
  r.len = len->as_u64();
  r.salt = salt->as_string();
  r.kind = kind->as_string();
  r.seal = seal->as_string();
  r.began_ms = *began_ms;
  if (const json::Value* boot = v->find("began_boot_ms"); boot && !boot->is_null()) {
    auto b = read_i64(*boot);
    if (!b) return std::nullopt;
    r.began_boot_ms = *b;
  }
  if (const json::Value* w = v->find("window"); w && !w->is_null()) {
    if (!w->is_string()) return std::nullopt;
    r.window = w->as_string();
  }
  return r;
}

std::string run_key(std::string_view user) { return std::string(kRunKeyPrefix) + std::string(text::trim(user)); }

bool run_current(const Run& run, const clock::Moment& now) {
  const clock::Moment start = run.start();
  // The comparison is strict: at 899,999 ms the run is in force, at 900,000 ms it is not.
  return now.since(start.wall, start.boot_ms) < kRunLifetimeMs;
}

// A missing row, an unreadable text and an expired run all give an empty optional; only a failed
// read is an error. Nothing is deleted here.
Result<std::optional<Run>> open_run(db::Connection& conn, std::string_view user, const clock::Moment& now) {
  auto stored = TRY(repo::settings::get_raw(conn, run_key(user)));
  if (!stored) return std::optional<Run>{};
  auto run = Run::from_text(*stored);
  if (!run || !run_current(*run, now)) return std::optional<Run>{};
  return run;
}

Result<void> end_run(db::Connection& conn, std::string_view user) {
  TRY(conn.execute("DELETE FROM settings WHERE key = ?1", run_key(user)));
  return {};
}

Result<void> store_run(db::Connection& conn, std::string_view user, const Run& run, clock::Instant now) {
  return repo::settings::set_raw(conn, run_key(user), run.to_text(), now);
}

Result<void> refund_device(db::Connection& conn, const Run& run) {
  if (!run.window) return {};
  // Testing the window and the count inside the UPDATE makes check and decrement one step. When
  // the window has changed or the count is 0, no row is touched and the call still succeeds.
  TRY(conn.execute(
      "UPDATE pin_device_guard SET failures = failures - 1 WHERE id = 1 AND failures > 0 AND window_at = ?1",
      *run.window));
  return {};
}

}  // namespace pos_core::staff::pin_typing
