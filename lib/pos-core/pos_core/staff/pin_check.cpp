// PosApp: the counted PIN check with its lock-outs, the proved-PIN memo, the
// session gate, unlock and lock, and the checks for actions and for paired
// devices.
#include <fmt/format.h>

#include "pos_core/app/pos_app.hpp"
#include "pos_core/logging/init.hpp"
#include "pos_core/logging/log.hpp"
#include "pos_core/repo/audit.hpp"
#include "pos_core/repo/pin_attempt.hpp"
#include "pos_core/base/text.hpp"
#include "pos_core/base/utf8.hpp"

namespace pos_core::app {

namespace {

constexpr logging::Target kLog{"pos_core::app"};
namespace attempts = repo::pin_attempt;

// Counted in characters, while the PIN limit below is in bytes.
constexpr std::size_t kMaxUserChars = 140;
constexpr std::size_t kMaxPinBytes = 32;
// Seconds a proved PIN stays acceptable (its age in whole seconds).
constexpr std::int64_t kProvedForSeconds = 4;

// Compared against when the cashier has no usable hash, so that an unknown
// cashier costs as much time as a real one.
constexpr std::string_view kDummyHash =
    "pbkdf2_sha256$120000$dGF2ZWxvLWR1bW15LXBpbg==$dGF2ZWxvLWR1bW15LXBpbi1oYXNoLW5vdC1hLXBpbiE=";

// Both wait texts end in whole seconds; the second is for a paired device locked out by its own
// wrong PINs.
std::string attempts_wait(std::int64_t seconds) {
  return fmt::format("Too many attempts, try again in {} s", seconds);
}
std::string caller_wait(std::int64_t seconds) {
  return fmt::format("Too many wrong PINs from this device, try again in {} s", seconds);
}

// Refuses malformed input before any lock-out is read or any attempt counted. The user is checked
// before the PIN, so with both empty the answer is "Choose a cashier".
Result<void> check_input(std::string_view user, std::string_view pin) {
  if (user.empty()) return error::fail(error::validation("Choose a cashier"));
  // Validity comes first because the loop below decodes the text. Counting up to 141 is enough to
  // tell that the limit of 140 is passed.
  if (!text::is_valid_utf8(user) || utf8::count(user, kMaxUserChars + 1) > kMaxUserChars)
    return error::fail(error::validation("Invalid cashier"));
  for (std::size_t i = 0; i < user.size();) {
    const auto d = utf8::next(user, i);
    // Control characters are refused: those below 0x20, and 0x7F to 0x9F.
    if (d.cp < 0x20 || (d.cp >= 0x7F && d.cp <= 0x9F)) return error::fail(error::validation("Invalid cashier"));
    i += d.len;
  }
  if (pin.empty()) return error::fail(error::validation("Enter your PIN"));
  if (pin.size() > kMaxPinBytes) return error::fail(error::validation("PIN is too long"));
  return {};
}

// An empty value means no lock-out: 30 and none give 30, 30 and 45 give 45.
std::optional<std::int64_t> longer(std::optional<std::int64_t> a, std::optional<std::int64_t> b) {
  if (!a) return b;
  if (!b) return a;
  return std::max(*a, *b);
}

// The longer of the device's and the user's lock-outs, in whole seconds.
Result<std::optional<std::int64_t>> local_lockout(db::Connection& conn, const extension::Extensions& ext,
                                                  std::string_view user, const clock::Moment& now) {
  std::optional<std::int64_t> device;
  // The device-wide limit is an optional extension; without it only the user's own lock-out
  // counts.
  if (ext.device_pin_limit) device = TRY(attempts::device_locked_for(conn, now));
  const auto mine = TRY(attempts::keyed_locked_for(conn, attempts::kUsers, user, now));
  return longer(device, mine);
}

// One derivation, guarded: an exception is a failed PIN task.
Result<staff::pin::PinCheck> compare(const staff::pin::StoredPin& stored, std::string_view pin,
                              const std::optional<staff::pin::PinKey>& key) {
  // No exception leaves this function: it is logged and returned as an internal error, so callers
  // do not take it for a wrong PIN.
  try {
    return stored.check(pin, key ? &*key : nullptr);
  } catch (...) {
    logging::panic_of("PIN check", std::current_exception());
    return error::fail(error::internal("PIN check failed: " + logging::describe(std::current_exception())));
  }
}

// Members keep the order in which they are listed. The values are copied, as the elements of an
// initializer list are const.
json::Value object_of(std::initializer_list<std::pair<std::string_view, json::Value>> members) {
  json::Value v = json::Value::object();
  for (const auto& [k, value] : members) v.push_member(std::string(k), value);
  return v;
}

}  // namespace

// What a check needs to know before it compares anything. An empty `caller_left` or `local_left`
// means not locked out, an empty `row` an unknown cashier.
struct PosApp::LocalChecks {
  std::optional<std::int64_t> caller_left;
  std::optional<std::int64_t> local_left;
  std::optional<repo::cashier::CashierRow> row;
};

// The three reads share one turn on the database, so the later PIN comparison does not hold the
// connection.
Result<PosApp::LocalChecks> PosApp::read_local_checks(std::string_view user, std::optional<std::string_view> caller,
                                                      const clock::Moment& now) {
  return with_db([&](db::Connection& conn) -> Result<LocalChecks> {
    LocalChecks c;
    if (caller) c.caller_left = TRY(attempts::keyed_locked_for(conn, attempts::kRemoteCallers, *caller, now));
    c.local_left = TRY(local_lockout(conn, deps_.extensions, user, now));
    c.row = TRY(repo::cashier::get(conn, user));
    return c;
  });
}

// The check for PINs typed at the till itself: with no caller, a wrong one counts against the
// cashier and, if limited, the device.
Result<repo::cashier::CashierRow> PosApp::check_pin(std::string_view user, std::string_view pin,
                                                    std::string_view failure_event) {
  return check_pin_as(user, pin, failure_event, std::nullopt);
}

// Order matters: input, lock-outs, cashier, stored hash, then the comparison. Only a real mismatch
// is counted; each earlier return leaves the counters alone. With a `caller` the result is booked
// on that paired device and not on the cashier.
Result<repo::cashier::CashierRow> PosApp::check_pin_as(std::string_view user, std::string_view pin,
                                                       std::string_view failure_event,
                                                       std::optional<std::string_view> caller) {
  TRY(check_input(user, pin));
  // Held from reading the lock-outs to counting the failure. Otherwise several wrong PINs tried at
  // once could all pass the lock-out check before the first of them was counted.
  std::lock_guard whole_check(check_lock_);
  // Taken after the wait for the lock, so the time spent waiting counts towards a running
  // lock-out.
  const clock::Moment now = moment();
  LocalChecks checks = TRY(read_local_checks(user, caller, now));
  // The caller's lock-out is reported first, and the cashier's lock-out holds for remote checks
  // too.
  if (checks.caller_left) return error::fail(error::validation(caller_wait(*checks.caller_left)));
  if (checks.local_left) return error::fail(error::validation(attempts_wait(*checks.local_left)));
  if (!checks.row || !checks.row->enabled) return error::fail(error::auth("Unknown cashier"));
  repo::cashier::CashierRow& row = *checks.row;
  // A missing hash and one that cannot be parsed get the same answer.
  const auto stored = row.pin_hash ? staff::pin::StoredPin::parse(*row.pin_hash) : std::nullopt;
  if (!stored) return error::fail(error::auth("No PIN is set for this cashier; set one in tavelo erp"));
  const auto key = pin_key();
  staff::pin::PinCheck outcome = staff::pin::PinCheck::Mismatch;
  // A PIN proved moments ago at the till spares a second derivation. Remote checks neither use nor
  // consume that memo.
  if (!caller && take_proved(user, pin)) {
    outcome = staff::pin::PinCheck::Match;
  } else {
    outcome = TRY(compare(*stored, pin, key));
  }
  // Without the key nothing can be said about the PIN, so this is neither a match nor a counted
  // failure.
  if (outcome == staff::pin::PinCheck::NeedsKey) return error::fail(pin_key_missing());
  const bool matched = outcome == staff::pin::PinCheck::Match;
  // The plain PIN is at hand only now, so this is the moment to upgrade an old hash. A failed
  // upgrade does not fail the check.
  if (matched) rehash_pin(row, *stored, pin, key);
  if (caller) {
    // A mismatch comes back as an error and leaves through TRY, so the row is returned only for a
    // match.
    TRY(remote_pin_result(*caller, user, failure_event, matched, now));
    return std::move(row);
  }
  if (matched) {
    TRY(with_db([&](db::Connection& conn) { return attempts::clear(conn, user); }));
    return std::move(row);
  }
  // The failure that starts a lock-out is answered with the wait time instead of "Wrong PIN".
  const auto started = TRY(count_wrong_pin(user, failure_event, now));
  if (started) return error::fail(error::validation(attempts_wait(*started)));
  return error::fail(error::auth("Wrong PIN"));
}

// Counts one wrong PIN for the cashier and, if limited, for the device. Returns the seconds of a
// lock-out started by this very failure, or nothing if it started none.
Result<std::optional<std::int64_t>> PosApp::count_wrong_pin(std::string_view user, std::string_view failure_event,
                                                            const clock::Moment& now) {
  const auto& cap = deps_.extensions.device_pin_limit;
  return with_db([&](db::Connection& conn) -> Result<std::optional<std::int64_t>> {
    // Counters and audit rows are committed together, so no counted failure lacks its row.
    auto tx = TRY(db::Tx::begin(conn));
    const attempts::FailureOutcome mine = TRY(attempts::keyed_failure(conn, attempts::kUsers, user, now));
    attempts::FailureOutcome device;
    if (cap) device = TRY(attempts::device_failure(conn, cap->window, cap->failures, now));
    TRY(repo::audit::record(conn, failure_event, "Cashier", user,
                            object_of({{"locked_out", json::Value(mine.locked || device.locked)}}), std::nullopt,
                            now.wall));
    if (mine.locked)
      TRY(repo::audit::record(conn, "cashier_pin_locked_out", "Cashier", user,
                              object_of({{"seconds", json::Value(mine.lockout_secs)},
                                         {"lockouts", json::Value(mine.lockouts)},
                                         {"after", json::Value(failure_event)}}),
                              std::nullopt, now.wall));
    if (device.locked)
      TRY(repo::audit::record(conn, "device_pin_locked_out", "Device", "1",
                              object_of({{"seconds", json::Value(device.lockout_secs)},
                                         {"lockouts", json::Value(device.lockouts)},
                                         {"after", json::Value(failure_event)},
                                         {"user", json::Value(user)}}),
                              std::nullopt, now.wall));
    TRY(tx.commit());
    std::optional<std::int64_t> started;
    if (mine.locked) started = mine.lockout_secs;
    // If both start at once the longer one is reported: 30 s for the cashier and 60 s for the
    // device give 60.
    if (device.locked) started = longer(started, device.lockout_secs);
    return started;
  });
}

// Books a remote result on the calling device. Wrong PINs sent from there do not add to the
// cashier's own count, so they cannot lock the cashier out at the till.
Result<void> PosApp::remote_pin_result(std::string_view caller, std::string_view user,
                                       std::string_view failure_event, bool matched, const clock::Moment& now) {
  if (matched) {
    TRY(with_db([&](db::Connection& conn) {
      // Only the run of failures is reset; the rest of the caller's row stays as it is.
      return conn.execute("UPDATE pin_remote_attempt SET failures = 0 WHERE caller = ?1", caller);
    }));
    return {};
  }
  const auto outcome = TRY(with_db([&](db::Connection& conn) -> Result<attempts::FailureOutcome> {
    auto tx = TRY(db::Tx::begin(conn));
    const auto counted = TRY(attempts::keyed_failure(conn, attempts::kRemoteCallers, caller, now));
    TRY(repo::audit::record(conn, failure_event, "Cashier", user,
                            object_of({{"locked_out", json::Value(counted.locked)}, {"caller", json::Value(caller)}}),
                            std::nullopt, now.wall));
    if (counted.locked)
      TRY(repo::audit::record(conn, "remote_pin_locked_out", "Branch Caller", caller,
                              object_of({{"seconds", json::Value(counted.lockout_secs)},
                                         {"lockouts", json::Value(counted.lockouts)},
                                         {"user", json::Value(user)}}),
                              std::nullopt, now.wall));
    TRY(tx.commit());
    return counted;
  }));
  // Past this point the PIN was wrong, so each path returns an error; the caller relies on that.
  if (outcome.locked) return error::fail(error::validation(caller_wait(outcome.lockout_secs)));
  return error::fail(error::auth("Wrong PIN"));
}

// Replaces a stored hash with one sealed under the current key and target rounds, if
// `wants_rehash` asks for it. It works from the PIN just proved, so it must run only after a
// match.
void PosApp::rehash_pin(const repo::cashier::CashierRow& row, const staff::pin::StoredPin& stored, std::string_view pin,
                        const std::optional<staff::pin::PinKey>& key) {
  const staff::pin::PinHashing& mode = deps_.extensions.pin_hashing;
  if (!mode.sealing() || !key || !row.pin_hash) return;
  const std::uint32_t target = mode.target_rounds();
  if (!stored.wants_rehash(key->id, target)) return;
  std::optional<std::string> source;
  // An unsealed hash leaves a tag of itself in pin_source before it is replaced. For a sealed one
  // `source` stays empty, and COALESCE keeps the tag already stored.
  if (!stored.sealed()) source = key->source_tag(*row.pin_hash);
  std::string text;
  try {
    text = staff::pin::seal_new(pin, *key, target);
  } catch (...) {
    return;  // the upgrade waits for the next right PIN
  }
  auto r = with_db([&](db::Connection& conn) {
    // The last condition matters because the new hash is made without holding the database: if the
    // stored hash changed in the meantime, no row matches and the newer one stays.
    return conn.execute(
        "UPDATE cashier SET pin_hash = ?1, pin_source = COALESCE(?2, pin_source) WHERE user = ?3 AND pin_hash = ?4",
        text, source, row.user, *row.pin_hash);
  });
  if (!r) kLog.warn("could not store the PIN hashed again: " + r.error().message);
}

// Reads the lock-outs of cashier and device without counting anything, and words the wait as a
// full check does.
Result<void> PosApp::pin_lockout(std::string_view user) {
  const clock::Moment now = moment();
  const auto left =
      TRY(with_db([&](db::Connection& conn) { return local_lockout(conn, deps_.extensions, user, now); }));
  if (left) return error::fail(error::validation(attempts_wait(*left)));
  return {};
}

// Compares only: it reads no lock-out, counts no failure and writes no audit row. A wrong PIN is
// `false`; an unknown cashier or a missing key is an error.
Result<bool> PosApp::pin_matches(std::string_view user, std::string_view pin) {
  const auto hash = TRY(with_db([&](db::Connection& conn) -> Result<std::optional<std::string>> {
    auto row = TRY(repo::cashier::get(conn, user));
    // A disabled cashier is treated like an unknown one from here on, and so is a cashier without
    // a hash.
    if (!row || !row->enabled) return std::optional<std::string>{};
    return std::move(row->pin_hash);
  }));
  auto stored = hash ? staff::pin::StoredPin::parse(*hash) : std::nullopt;
  const bool unknown = !stored;
  if (unknown) stored = staff::pin::StoredPin::parse(kDummyHash);
  if (!stored) return error::fail(error::internal("PIN check unavailable"));
  const auto key = pin_key();
  const staff::pin::PinCheck outcome = TRY(compare(*stored, pin, key));
  // Decided only after the comparison has run, whose result against the dummy hash is thrown away.
  if (unknown) return error::fail(error::auth("Unknown cashier"));
  if (outcome == staff::pin::PinCheck::NeedsKey) return error::fail(pin_key_missing());
  return outcome == staff::pin::PinCheck::Match;
}

// Keeps a salted seal over user and PIN, not the PIN itself. There is one slot, so a new memo
// replaces the last, whoever it was for.
void PosApp::remember_proved(std::string_view user, std::string_view pin) {
  ProvedPin memo;
  memo.user = std::string(user);
  memo.salt = staff::pin_typing::new_salt();
  memo.seal = pin_sealer().seal(memo.salt, user, pin);
  memo.taken = moment();
  std::lock_guard lock(proved_mu_);
  proved_pin_ = std::move(memo);
}

// Tells whether this user's PIN was proved a few seconds ago. The seal is made again with the
// memo's salt and compared, so the PIN has to be the same one.
bool PosApp::take_proved(std::string_view user, std::string_view pin) {
  std::optional<ProvedPin> memo;
  {
    std::lock_guard lock(proved_mu_);
    // Taken out before it is looked at, so a memo serves one try, even when that try fails or is
    // for another user.
    memo = std::exchange(proved_pin_, std::nullopt);
  }
  if (!memo) return false;
  // Whole seconds, rounded down: 4999 ms is 4 and still accepted, 5000 ms is 5 and refused.
  const std::int64_t age_s = moment().since(memo->taken.wall, memo->taken.boot_ms) / 1000;
  if (age_s > kProvedForSeconds || memo->user != user) return false;
  return staff::pin::same_secret(pin_sealer().seal(memo->salt, user, pin), memo->seal);
}

// Fails on a locked till, and otherwise gives the signed-in user, or nothing when the session lock
// is off. Callers must treat that empty result as "no lock", not as "locked".
Result<std::optional<std::string>> PosApp::session_gate(bool touch) {
  const clock::Moment now = moment();
  std::lock_guard lock(session_mu_);
  if (session_.lock_enabled && !session_.user) return error::fail(error::locked(std::string(kTillLocked)));
  // Reached only on an open till, so a refused call does not count as activity.
  if (touch) session_.last_activity = now;
  return session_.lock_enabled ? session_.user : std::nullopt;
}

// The session changes only after the PIN passed, so a failed unlock leaves whoever was signed in
// where they were. A successful one also turns the session lock on.
Result<void> PosApp::unlock(std::string_view user, std::string_view pin) {
  const std::string id(text::trim(user));
  TRY(end_typing(id, pin));
  const auto row = TRY(check_pin(id, pin, kUnlockFailed));
  const clock::Moment now = moment();
  std::optional<std::string> previous;
  {
    std::lock_guard lock(session_mu_);
    session_.last_activity = now;
    session_.lock_enabled = true;
    // Swapped under the lock so that the audit row names the user who was really replaced; null
    // means that nobody was signed in.
    previous = std::exchange(session_.user, row.user);
  }
  audit_session(row.user, "cashier_unlocked",
                object_of({{"previous", previous ? json::Value(*previous) : json::Value(nullptr)}}));
  publish_session();
  return {};
}

// With the session lock off, or with nobody signed in, there is nothing to end and no audit row is
// written, but the state is published all the same.
void PosApp::lock() {
  std::optional<std::string> out;
  {
    std::lock_guard lock(session_mu_);
    if (session_.lock_enabled) out = std::exchange(session_.user, std::nullopt);
  }
  if (out) audit_session(*out, "cashier_locked", object_of({{"reason", json::Value("manual")}}));
  publish_session();
}

// Proves another person's PIN for one purpose, such as an approval; the session's user is not
// replaced.
Result<repo::cashier::CashierView> PosApp::verify_pin_for(std::string_view user, std::string_view pin,
                                                          const std::vector<std::string>& roles) {
  const std::string id(text::trim(user));
  TRY(end_typing(id, pin));
  // Wrong PINs count here as they do at unlock, under a different event name.
  const auto row = TRY(check_pin(id, pin, kPinCheckFailed));
  json::Value asked = json::Value::array();
  for (const std::string& r : roles) asked.push(json::Value(r));
  json::Value detail = object_of({{"roles", asked}});
  // One of the roles is enough. With an empty list even a right PIN ends in the refusal below.
  for (const std::string& r : roles) {
    if (row.has_role(r)) {
      audit_session(row.user, "cashier_pin_verified", std::move(detail));
      return row.view();
    }
  }
  // The PIN was right, so this is recorded as a missing role and not counted as a wrong PIN.
  audit_session(row.user, "cashier_pin_role_missing", std::move(detail));
  return error::fail(error::auth(row.full_name + " may not approve this"));
}

}  // namespace pos_core::app
