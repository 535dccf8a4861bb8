// PosApp: the PIN pad's typing guard (pin_check while typing, end_typing
// before a final PIN's check) and the typing key.
#include "pos_core/app/pos_app.hpp"
#include "pos_core/logging/log.hpp"
#include "pos_core/repo/audit.hpp"
#include "pos_core/repo/pin_attempt.hpp"
#include "pos_core/base/text.hpp"

namespace pos_core::app {

namespace {

constexpr logging::Target kLog{"pos_core::app"};

// Works on bytes, so a multi-byte character or a space fails even when the size fits.
bool typed_digits(std::string_view pin) {
  if (pin.size() != 4 && pin.size() != 5) return false;
  for (char c : pin)
    if (c < '0' || c > '9') return false;
  return true;
}

// The typing key from the keychain, made and stored when missing or unusable.
std::optional<std::string> typing_key(const device::credentials::SecretStore& secrets) {
  // An entry that parse_key refuses falls through to a new key. That key is read back before use,
  // so the sealer works with what the store really holds and not with a text that was merely
  // accepted.
  try {
    auto stored = secrets.get(staff::pin_typing::kTypingKeyAccount);
    if (stored && *stored)
      if (auto key = staff::pin_typing::parse_key(**stored)) return key;
    if (!secrets.set(staff::pin_typing::kTypingKeyAccount, staff::pin_typing::new_key())) return std::nullopt;
    auto back = secrets.get(staff::pin_typing::kTypingKeyAccount);
    if (!back || !*back) return std::nullopt;
    return staff::pin_typing::parse_key(**back);
  } catch (...) {
    // An exception leaving the call_once in pin_sealer would leave its flag unset and repeat all
    // this on the next call; returning none settles on PBKDF2.
    return std::nullopt;
  }
}

}  // namespace

// The choice between key and PBKDF2 is made once per PosApp. A key that changes in the store later
// is not noticed by this object.
staff::pin_typing::Sealer PosApp::pin_sealer() {
  std::call_once(sealer_once_, [this] {
    sealer_ = staff::pin_typing::Sealer(typing_key(*deps_.secrets));
    if (!sealer_.keyed()) kLog.warn("no secret store for the PIN typing key: PBKDF2 instead");
  });
  return sealer_;
}

// Runs sealed with the typing key are kept in the settings table. Without a
// key a seal of four or five digits could be searched in minutes by anyone
// holding the database file, so such runs live only in this process.
Result<std::optional<staff::pin_typing::Run>> PosApp::take_typing_run(std::string_view user, const clock::Moment& now,
                                                               bool remove) {
  if (pin_sealer().keyed()) {
    // Reading and removing share one with_db call; `remove` false only looks.
    return with_db([&](db::Connection& conn) -> Result<std::optional<staff::pin_typing::Run>> {
      auto run = TRY(staff::pin_typing::open_run(conn, user, now));
      if (remove) TRY(staff::pin_typing::end_run(conn, user));
      return run;
    });
  }
  std::optional<staff::pin_typing::Run> run;
  const std::string key = staff::pin_typing::run_key(user);
  if (auto it = memory_runs_.find(key); it != memory_runs_.end()) {
    // Copied before the erase below destroys the entry. An expired entry is not returned, yet
    // without `remove` it stays in the map.
    if (staff::pin_typing::run_current(it->second, now)) run = it->second;
    if (remove) memory_runs_.erase(it);
  }
  // The table is cleared in keyless mode as well, since a row may remain from a time when a key
  // was available.
  if (remove) TRY(with_db([&](db::Connection& conn) { return staff::pin_typing::end_run(conn, user); }));
  return run;
}

Result<void> PosApp::keep_typing_run(std::string_view user, const staff::pin_typing::Run& run, bool keyed) {
  if (!keyed) {
    memory_runs_[staff::pin_typing::run_key(user)] = run;
    return {};
  }
  const clock::Instant now = deps_.clock->now();
  return with_db([&](db::Connection& conn) { return staff::pin_typing::store_run(conn, user, run, now); });
}

// Clears both places whichever sealer is in use, so no earlier run of this cashier can be
// continued.
Result<void> PosApp::drop_typing_run(std::string_view user) {
  memory_runs_.erase(staff::pin_typing::run_key(user));
  return with_db([&](db::Connection& conn) { return staff::pin_typing::end_run(conn, user); });
}

// Counts a wrong PIN before comparing and takes it back on a match, so a process that stops in
// between leaves the count standing. "4829" counts once; "48291" after it continues the run and
// only compares.
Result<bool> PosApp::pin_check(std::string_view user_text, std::string_view pin) {
  const std::string user(text::trim(user_text));
  if (user.empty()) return error::fail(error::validation("Choose who enters the PIN"));
  if (!typed_digits(pin)) return error::fail(error::validation("A PIN is checked while typed at 4 to 5 digits"));
  // Held from reading the run to storing its successor. Otherwise two checks at once could both
  // continue the same run, and both get a comparison for one count. It also guards memory_runs_
  // here and in end_typing.
  std::lock_guard typing(typing_lock_);
  TRY(pin_lockout(user));
  const staff::pin_typing::Sealer sealer = pin_sealer();
  const clock::Moment now = moment();
  const auto run = TRY(take_typing_run(user, now, false));
  std::optional<staff::pin_typing::Run> kept;
  std::optional<std::string> window;
  // Strictly longer, although Run::begins accepts equal length: "4829" followed by "4829" or
  // "4828" is a new guess and counts again. The cheap length test also spares a derivation.
  if (run && run->len < pin.size() && run->begins(sealer, user, pin)) {
    kept = run;
  } else {
    TRY(drop_typing_run(user));
    // The run's one counted wrong PIN, through the ordinary check.
    auto counted = check_pin(user, "-", kPinCheckFailed);
    // An Auth error is the expected result of the "-" passed as PIN; any other kind ends the check
    // before the digits are compared.
    if (!counted && counted.error().kind != ErrorKind::Auth) return std::unexpected(std::move(counted).error());
    // Read after the count, so the run remembers the window in force once the failure is in;
    // refund_device compares against this text.
    window = TRY(with_db([](db::Connection& conn) {
      return conn.query_text("SELECT window_at FROM pin_device_guard WHERE id = 1");
    }));
  }
  const bool matches = TRY(pin_matches(user, pin));
  const staff::pin_typing::Run next =
      staff::pin_typing::Run::make(sealer, user, pin, now, kept ? &*kept : nullptr, std::move(window));
  if (!matches) {
    TRY(keep_typing_run(user, next, sealer.keyed()));
    return false;
  }
  memory_runs_.erase(staff::pin_typing::run_key(user));
  // `next` carries the window of the run it continued, so the refund reaches the failure counted
  // at the first check.
  TRY(with_db([&](db::Connection& conn) -> Result<void> {
    TRY(staff::pin_typing::end_run(conn, user));
    TRY(repo::pin_attempt::clear(conn, user));
    return staff::pin_typing::refund_device(conn, next);
  }));
  return true;
}

// Success does not mean that the PIN is right: with no matching run it returns without comparing
// anything, and the ordinary check must still follow.
Result<void> PosApp::end_typing(std::string_view user_text, std::string_view pin) {
  const std::string user(text::trim(user_text));
  if (user.empty() || pin.empty()) return {};
  std::lock_guard typing(typing_lock_);
  const staff::pin_typing::Sealer sealer = pin_sealer();
  const clock::Moment now = moment();
  // The run is removed whatever the outcome, so each run settles at most one final PIN.
  const auto run = TRY(take_typing_run(user, now, true));
  if (!run || !run->begins(sealer, user, pin)) return {};
  TRY(pin_lockout(user));
  const bool matches = TRY(pin_matches(user, pin));
  if (matches) {
    // Lets the unlock that follows accept this PIN without another comparison with the stored
    // hash.
    remember_proved(user, pin);
    return with_db([&](db::Connection& conn) -> Result<void> {
      TRY(repo::pin_attempt::clear(conn, user));
      return staff::pin_typing::refund_device(conn, *run);
    });
  }
  // Only audited, not counted: the run's first check has already counted this entry's failure.
  json::Value detail = json::Value::object();
  detail.push_member("counted", json::Value("when the typing began"));
  TRY(with_db([&](db::Connection& conn) {
    return repo::audit::record(conn, "pin_typing_wrong", "Cashier", user, detail, user, now.wall);
  }));
  return error::fail(error::auth("Wrong PIN"));
}

}  // namespace pos_core::app
