// PosApp: the PIN keys in the keychain and the sealing of stored PIN hashes.
#include "pos_core/app/pos_app.hpp"
#include "pos_core/logging/init.hpp"
#include "pos_core/logging/log.hpp"
#include "pos_core/repo/branch.hpp"
#include "pos_core/repo/cashier.hpp"
#include "pos_core/base/text.hpp"

namespace pos_core::app {

namespace {

constexpr logging::Target kLog{"pos_core::app"};

// One keychain call; an exception escaping the store is a bug, answered as
// a failed background task.
template <class F>
auto keychain(F&& f) -> decltype(f()) {
  // Store errors and exceptions reach the caller as the same Result type, so the callers below
  // need only one failure path.
  try {
    return f();
  } catch (...) {
    logging::panic_of("keychain task", std::current_exception());
    return std::unexpected(error::internal("background task failed: " + logging::describe(std::current_exception())));
  }
}

// Gives nothing when the text does not parse as a key; the callers decide whether that means
// another key or none.
std::optional<staff::pin::PinKey> key_of(std::string_view text) {
  auto bytes = staff::pin_typing::parse_key(text);
  if (!bytes) return std::nullopt;
  return staff::pin::PinKey::from_bytes(std::move(*bytes));
}

}  // namespace

// Finds the key once and then answers from the cache. A failed search is not cached, so a keychain
// that was locked at first is asked again on the next call. Without sealing, the keychain is not
// touched at all.
std::optional<staff::pin::PinKey> PosApp::pin_key() {
  if (!deps_.extensions.pin_hashing.sealing()) return std::nullopt;
  std::lock_guard lock(pin_keys_mu_);
  if (pin_keys_) return pin_keys_;
  auto key = choose_pin_key();
  if (key) pin_keys_ = key;
  return key;
}

// Called with pin_keys_mu_ held.
std::optional<staff::pin::PinKey> PosApp::choose_pin_key() {
  const auto& secrets = *deps_.secrets;
  // The server's shared key goes before the till's own. A failed read here counts as "no shared
  // key" and falls through to the own key.
  auto shared = keychain([&] { return secrets.get(kPinSealKeyAccount); });
  if (shared && *shared) {
    if (auto key = key_of(**shared)) return key;
    kLog.warn("the PIN key the server gave is not one: using the device's own");
  }
  auto own = keychain([&] { return secrets.get(kPinHashKeyAccount); });
  // A read error is not an absent key. Going on would make a new key and write it over one that
  // may exist, and hashes sealed under that one could no longer be checked.
  if (!own) {
    kLog.warn("secret store unavailable for the PIN key: " + own.error().message);
    return std::nullopt;
  }
  // An entry that does not parse is left in place, for the same reason: no new key is written over
  // it.
  if (*own) {
    if (auto key = key_of(**own)) return key;
    kLog.warn("the PIN key in the secret store is not one: PIN hashes stay unsealed");
    return std::nullopt;
  }
  const std::string made = staff::pin_typing::new_key();
  if (auto w = keychain([&] { return secrets.set(kPinHashKeyAccount, made); }); !w) {
    kLog.warn("no secret store for the PIN key: " + w.error().message);
    return std::nullopt;
  }
  // The key is taken from the store and not from `made`, so nothing is sealed under a key that the
  // store accepted but does not give back.
  auto back = keychain([&] { return secrets.get(kPinHashKeyAccount); });
  if (!back || !*back) return std::nullopt;
  return key_of(**back);
}

// Stores the server's key and reseals with it. Without sealing it succeeds and keeps nothing;
// empty or malformed text is an error and leaves the current key in use.
Result<void> PosApp::keep_pin_seal_key(std::string_view text) {
  if (!deps_.extensions.pin_hashing.sealing()) return {};
  const std::string_view t = text::trim(text);
  if (t.empty() || !staff::pin_typing::parse_key(t)) return error::fail(error::internal("the server's PIN key is not a key"));
  {
    // Held so that no concurrent pin_key caches the key being replaced.
    std::lock_guard lock(pin_keys_mu_);
    // The same key again means no write and no resealing. A failed read is treated as a different
    // key, and the write then decides.
    auto stored = keychain([&] { return deps_.secrets->get(kPinSealKeyAccount); });
    if (stored && *stored && **stored == t) return {};
    TRY(keychain([&] { return deps_.secrets->set(kPinSealKeyAccount, t); }));
    // Only after the write has succeeded: if set fails, TRY returns first and the cached key stays
    // valid.
    pin_keys_.reset();
  }
  // Runs after the lock is released, because it calls pin_key, which takes pin_keys_mu_ itself.
  seal_stored_pins();
  return {};
}

// A key that cannot be kept is only logged, so it does not make the sign-in fail.
void PosApp::keep_login_pin_key(const erp::LoginResult& answer) {
  if (!answer.pin_seal_key) return;
  if (auto r = keep_pin_seal_key(*answer.pin_seal_key); !r)
    kLog.warn("could not keep the PIN key from sign-in: " + r.error().message);
}

// Asks for the cashiers again, so that fresh hashes can replace those sealed under a lost key. The
// caller gets the same answer whether or not that request worked.
CoreError PosApp::pin_key_missing() {
  auto r = with_db([](db::Connection& conn) { return repo::cashier::repull(conn); });
  if (!r) kLog.warn("could not ask for the cashiers again: " + r.error().message);
  return error::auth(std::string(kPinKeyMissing));
}

// Seals what is still plain and counts what is sealed under another key. Running it again changes
// nothing that is already done, and failures are logged, not returned.
void PosApp::seal_stored_pins() {
  if (!deps_.extensions.pin_hashing.sealing()) return;
  // Fetched before the connection is taken, so no keychain call runs while the database is held.
  // The work goes on without a key: relayed hashes must still be blanked and sealed ones counted
  // as stale.
  const std::optional<staff::pin::PinKey> key = pin_key();
  // Every statement runs with the connection held; sealing costs one HMAC
  // per hash, no PBKDF2.
  auto done = with_db([&](db::Connection& conn) -> Result<void> {
    // The hub's relayed cashier records (none on other tills).
    auto relayed = [&]() -> Result<std::uint64_t> {
      auto st = TRY(conn.prepare(
          "SELECT seq, record_json FROM hub_relay_log "
          "WHERE entity = ?1 AND tombstone = 0 AND record_json IS NOT NULL"));
      TRY(st.bind(1, std::string_view("cashier")));
      // All rows are read before the first update, so the table is not changed while the select is
      // still stepping through it.
      std::vector<std::pair<std::int64_t, std::string>> rows;
      while (TRY(st.step())) rows.emplace_back(st.int64(0), st.text(1));
      std::uint64_t rewritten = 0;
      for (const auto& [seq, text] : rows) {
        auto record = json::parse(text, json::ParseMode::Raw);
        if (!record) continue;
        json::Value sealed = repo::branch::relayed_cashier(*record, key);
        // Unchanged records are not written, so a second run counts 0 and logs nothing.
        if (sealed == *record) continue;
        TRY(conn.execute("UPDATE hub_relay_log SET record_json = ?1 WHERE seq = ?2", json::to_string(sealed), seq));
        ++rewritten;
      }
      return rewritten;
    }();
    // A failure here does not stop the cashiers below from being sealed.
    if (!relayed) {
      kLog.warn("could not seal the relayed PIN hashes: " + relayed.error().message);
    } else if (*relayed > 0) {
      kLog.info("sealed the PIN hashes the branch master relays", {logging::count("sealed", *relayed)});
    }

    // The cashiers stored here.
    auto stale = [&]() -> Result<std::uint64_t> {
      auto rows = TRY(repo::cashier::seal_stored(conn));
      std::uint64_t stale_count = 0;
      for (const auto& [user, text] : rows) {
        auto stored = staff::pin::StoredPin::parse(text);
        if (!stored) continue;
        if (stored->sealed()) {
          // A sealed hash cannot be moved to another key, since the server's text is gone; it can
          // only be counted for a new pull. With no key at all, every sealed hash is stale.
          if (!key || *stored->key_id != key->id) ++stale_count;
          continue;
        }
        if (!key) continue;
        auto sealed = staff::pin::seal_server(text, *key);
        // A hash that cannot be sealed stays as the server's text and is not counted as stale.
        if (!sealed) continue;
        // The old text in the WHERE clause makes the update apply only while the row still holds
        // the hash that was sealed here.
        TRY(conn.execute(
            "UPDATE cashier SET pin_hash = ?1, pin_source = ?2 WHERE user = ?3 AND pin_hash = ?4", *sealed,
            key->source_tag(text), user, text));
      }
      return stale_count;
    }();
    if (!stale) {
      kLog.warn("could not seal the stored PIN hashes: " + stale.error().message);
      return {};
    }
    if (*stale > 0) {
      kLog.warn("PIN hashes sealed under another key: pulling the cashiers again", {logging::count("stale", *stale)});
      // One request covers all stale hashes, however many there are.
      if (auto r = repo::cashier::repull(conn); !r)
        kLog.warn("could not ask for the cashiers again: " + r.error().message);
    }
    return {};
  });
  // Both steps above log their own errors and the lambda returns success, so what arrives here
  // comes from with_db itself.
  if (!done) kLog.warn("could not seal the stored PIN hashes: " + done.error().message);
}

}  // namespace pos_core::app
