// PosApp's administration of the screens (kitchen displays in browsers)
// that follow the outlet hub: the one-use code a screen pairs with, the
// paired screens listed, and a screen removed.
#include <chrono>

#include "pos_core/app/event_tx.hpp"
#include "pos_core/app/pos_app.hpp"
#include "pos_core/hub/admin.hpp"
#include "pos_core/hub/channel.hpp"
#include "pos_core/hub/secrets.hpp"
#include "pos_core/repo/audit.hpp"
#include "pos_core/repo/branch.hpp"
#include "pos_core/repo/device.hpp"

namespace pos_core::app {

namespace {

// A live code holds its hash; a used or expired one is cleared and the
// draw repeated, a bounded number of times.
constexpr int kScreenCodeDraws = 20;
// Measured in bytes of the settings written out as JSON, so names and punctuation count too.
constexpr std::size_t kMaxScopeBytes = 4096;

// Accepts 1 to 32 characters of a-z, 0-9 and underscore: "kds" passes, "KDS" doesn't. The ranges
// are spelled out, so the locale has no say.
bool screen_kind_ok(std::string_view kind) {
  if (kind.empty() || kind.size() > 32) return false;
  for (char c : kind)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}

}  // namespace

// Issues a code for one screen. The checks on the input and on the running service come before the
// database step, so a refusal there stores nothing. The code itself leaves only in the result; the
// table gets its hash, so it can't be shown again later.
Result<types::ScreenCode> PosApp::hub_client_pairing_code(std::string_view ext, std::string_view kind,
                                                          std::optional<std::string_view> name,
                                                          const json::Value& settings) {
  const auto actor = TRY(session_gate(true));
  const auto extension = registry_->hub_extension(ext);
  if (!extension) return error::fail(error::validation("No hub extension \"" + std::string(ext) + "\""));
  if (!screen_kind_ok(kind)) return error::fail(error::validation("Invalid screen kind"));
  if (auto checked = extension->check_client(kind, settings); !checked)
    return error::fail(error::validation(checked.error().message));
  // A blank name falls back to the kind: "  " for a "kds" screen gives "kds".
  const std::string screen_name = TRY(hub::channel::clamp_name(name, kind));
  const std::string scope = json::to_string(settings);
  if (scope.size() > kMaxScopeBytes) return error::fail(error::validation("Screen settings are too large"));
  // Empty while the hub isn't serving. A code would be no use then, as the screen needs an address
  // to pair at.
  auto addresses = hub_addresses();
  if (!addresses) return error::fail(error::validation("The branch master service is not running; turn it on first"));
  // One instant serves the expiry, the creation time, the comparisons in SQL and the audit entry.
  // Expiry is compared as text there, so both sides must come from clock::iso.
  const clock::Instant now = clock().now();
  const std::string now_text = clock::iso(now);
  const std::string expires = clock::iso(now + std::chrono::seconds(repo::branch::kCodeLifetimeSeconds));
  const std::string ext_name(extension->name());

  // Carries the code and the hub's fingerprint out of the database step.
  struct Issued {
    std::string code;
    std::string fingerprint;
  };
  auto issued = with_db([&](db::Connection& conn) -> Result<Issued> {
    if (TRY(repo::device::role(conn)) != types::TillRole::Hub)
      return error::fail(error::validation("This till is not the branch master"));
    auto config = TRY(repo::branch::load_config(conn));
    if (!config) return error::fail(error::internal("branch master settings are missing"));
    for (int draw = 0; draw < kScreenCodeDraws; ++draw) {
      std::string code = hub::new_pairing_code();
      const std::string hash = hub::pairing_code_hash(code);
      // Stores 1 row or 0. The NOT EXISTS keeps a live code with the same hash untouched, and OR
      // IGNORE turns a clash with a used or expired row into 0 instead of an error.
      const std::int64_t stored = TRY(conn.execute(
          "INSERT OR IGNORE INTO hub_client_code (code_hash, ext, kind, name, scope, expires_at, attempts, created_at) "
          "SELECT ?1, ?2, ?3, ?4, ?5, ?6, 0, ?7 WHERE NOT EXISTS (SELECT 1 FROM hub_client_code WHERE code_hash = ?1 "
          "AND used_at IS NULL AND expires_at > ?7)",
          hash, ext_name, kind, screen_name, scope, expires, now_text));
      if (stored == 1) {
        // The audit detail describes the screen but leaves out the code, so the log can't be used
        // to pair.
        json::Value detail = json::Value::object();
        detail.push_member("ext", ext_name);
        detail.push_member("kind", std::string(kind));
        detail.push_member("name", screen_name);
        detail.push_member("expires_at", expires);
        TRY(repo::audit::record(conn, "screen_code_issued", "Branch Hub", "1", detail, actor, now));
        return Issued{std::move(code), std::move(config->fingerprint)};
      }
      // Reached only after a clash. The condition repeats the test for a dead row, so a live code
      // survives, and the next round draws a new code anyway.
      TRY(conn.execute("DELETE FROM hub_client_code WHERE code_hash = ?1 AND (used_at IS NOT NULL OR expires_at <= ?2)",
                       hash, now_text));
    }
    return error::fail(error::internal("no free screen code could be drawn"));
  });
  if (!issued) return std::unexpected(issued.error());
  return types::ScreenCode{std::move(issued->code), expires, ext_name, std::string(kind), screen_name,
                           std::move(*addresses), hub::admin::display_fingerprint(issued->fingerprint)};
}

Result<std::vector<types::PairedScreen>> PosApp::hub_paired_screens() {
  TRY(session_gate(true));
  return with_db([](db::Connection& conn) -> Result<std::vector<types::PairedScreen>> {
    std::vector<types::PairedScreen> out;
    // Revoked is 0 or 1, so active screens come first; within each group the order is by name in
    // any ASCII case, then by age.
    auto st = TRY(conn.prepare("SELECT client_id, ext, kind, name, scope, created_at, last_seen_at, revoked "
                               "FROM hub_client ORDER BY revoked, name COLLATE NOCASE, created_at"));
    while (TRY(st.step())) {
      types::PairedScreen s;
      s.client_id = st.text(0);
      s.ext = st.text(1);
      s.kind = st.text(2);
      s.name = st.text(3);
      auto scope = json::parse(st.text(4));
      // A scope that doesn't parse is shown as null, so one bad row doesn't take down the whole
      // list.
      s.scope = scope ? std::move(*scope) : json::Value();
      s.created_at = st.text(5);
      // Stays empty when the column is NULL, as for a screen with no recorded contact.
      s.last_seen_at = st.opt_text(6);
      s.revoked = st.int64(7) != 0;
      out.push_back(std::move(s));
    }
    return out;
  });
}

// Marks the screen revoked and keeps the row, which is why the list can still show it.
Result<void> PosApp::hub_revoke_screen(std::string_view client_id) {
  const auto actor = TRY(session_gate(true));
  const std::string id = TRY(validate_id(client_id, "screen id"));
  TRY(with_db([&](db::Connection& conn) -> Result<void> {
    // The update and its audit entry belong to one transaction, so neither is kept without the
    // other.
    auto tx = TRY(db::Tx::begin(conn));
    const clock::Instant now = clock().now();
    // The revoked = 0 condition makes a second removal change 0 rows, which is answered like an
    // unknown id and writes no second audit entry.
    if (TRY(conn.execute("UPDATE hub_client SET revoked = 1 WHERE client_id = ?1 AND revoked = 0", id)) != 1)
      return error::fail(error::not_found("Screen not found or already removed"));
    TRY(repo::audit::record(conn, "screen_revoked", "Branch Screen", id, json::Value::object(), actor, now));
    return tx.commit();
  }));
  // Runs only once the commit has succeeded: a failed removal returns earlier and leaves the
  // screen's access as it was.
  withdraw_device(hub::screen_key(id));
  return {};
}

}  // namespace pos_core::app
