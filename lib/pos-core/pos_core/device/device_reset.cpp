/*
 * Takes a till back to a state without server data. After the session gate, reset_with holds the
 * sync cycle lock while one database step checks for blockers, writes a backup, notes which
 * secrets exist and clears the rows. Only then do the secrets, the transport and the sync state
 * go, and the hooks and counts are refreshed last.
 */
#include "pos_core/device/device_reset.hpp"

#include <fmt/format.h>

#include <mutex>

#include "pos_core/app/hub_calls.hpp"
#include "pos_core/device/secret_steps.hpp"
#include "pos_core/device/terminal_secrets.hpp"
#include "pos_core/db/backup.hpp"
#include "pos_core/logging/log.hpp"
#include "pos_core/device/payment_terminal.hpp"
#include "pos_core/repo/audit.hpp"
#include "pos_core/repo/cashier.hpp"
#include "pos_core/repo/catalog.hpp"
#include "pos_core/repo/outbox.hpp"
#include "pos_core/repo/profile.hpp"
#include "pos_core/repo/promotion.hpp"
#include "pos_core/repo/shift.hpp"
#include "pos_core/base/text.hpp"

namespace pos_core::device {

namespace {

constexpr logging::Target kLog{"pos_core::app"};

// Read before the rows are cleared, because afterwards nothing in the database tells which secrets
// belong to this till.
struct Forgotten {
  std::optional<std::string> server_url;
  std::vector<std::string> terminal_names;
};

// The names of the stored profile's terminals. A cached profile the reader
// refuses still names its terminals in its JSON, so their tokens can go too.
Result<std::vector<std::string>> stored_terminal_names(db::Connection& conn) {
  auto profile = repo::profile::load(conn);
  if (profile) {
    if (!*profile) return std::vector<std::string>{};
    return device::payment_terminal::terminal_names((*profile)->bootstrap.payment_terminals);
  }
  // An unreadable profile must not block the reset. JSON that does not parse, or has no terminal
  // array, gives an empty list; only a failing query stops here with an error.
  kLog.warn("reset of a till whose stored POS Profile does not read: " + profile.error().message);
  auto st = TRY(conn.prepare("SELECT bootstrap_json FROM profile_cache WHERE id = 1"));
  if (!TRY(st.step())) return std::vector<std::string>{};
  std::vector<std::string> names;
  auto raw = json::parse(st.text(0), json::ParseMode::Raw);
  if (!raw) return names;
  const json::Value* list = raw->find("payment_terminals");
  if (!list || !list->is_array()) return names;
  for (const json::Value& element : list->as_array())
    if (auto name = device::payment_terminal::entry_name(element); name && !name->empty()) names.push_back(std::move(*name));
  return names;
}

Result<void> clear_server_state(db::Connection& conn, clock::Instant now) {
  // The clearing and its audit row share one transaction, and a failing step returns before the
  // commit.
  auto tx = TRY(db::Tx::begin(conn));
  TRY(repo::device::clear(conn, now));
  TRY(repo::profile::clear(conn));
  TRY(repo::catalog::clear_catalogue(conn));
  TRY(repo::promotion::clear(conn));
  TRY(repo::cashier::clear(conn));
  TRY(repo::outbox::clear_cursors(conn));
  TRY(repo::audit::record(conn, "device_reset", "Device", "1", json::Value::object(), std::nullopt, now));
  return tx.commit();
}

}  // namespace

Result<void> reset_blockers(db::Connection& conn, bool unpairing, bool removed) {
  // `removed` counts only together with `unpairing`. Such a till may leave with unsent documents,
  // but an open shift still stops it.
  const bool removed_till = unpairing && removed;
  if (auto shift = TRY(repo::shift::current(conn))) {
    if (removed_till)
      return error::fail(error::validation(fmt::format("{} (shift {} is open)", app::kRemovedRoad, shift->shift_number)));
    return error::fail(error::validation(fmt::format("Close shift {} before resetting this till", shift->shift_number)));
  }
  if (removed_till) return {};
  const auto counts = TRY(repo::outbox::counts(conn));
  // With 0 queued and 1 blocked, unpairing is refused but a plain reset goes through, as that
  // looks at queued documents alone.
  if (unpairing && counts.queued + counts.blocked > 0)
    return error::fail(error::validation(fmt::format(
        "{} documents have not reached the branch master yet; sync before unpairing this till",
        counts.queued + counts.blocked)));
  if (counts.queued > 0)
    return error::fail(error::validation(
        fmt::format("{} documents have not synced yet; sync before resetting this till", counts.queued)));
  return {};
}

Result<void> reset_with(app::PosApp& app, const app::DeviceHooks& hooks, bool unpairing, bool removed) {
  TRY(hooks.session_gate());
  {
    std::lock_guard cycle(app.sync().cycle_lock());
    const auto forgotten = TRY(app.with_db([&](db::Connection& c) -> Result<Forgotten> {
      TRY(reset_blockers(c, unpairing, removed));
      const clock::Instant now = app.clock().now();
      // The copy comes before the clearing, and a failed backup ends the reset with the data still
      // in place.
      TRY(db::backup::backup_to_dir(c, app.info().data_dir / "backups", now));
      Forgotten f;
      if (auto device = TRY(repo::device::load(c))) f.server_url = device->server_url;
      f.terminal_names = TRY(stored_terminal_names(c));
      TRY(clear_server_state(c, now));
      return f;
    }));
    if (!forgotten.terminal_names.empty()) forget_terminal_secrets(app, forgotten.terminal_names);
    // The rows are already gone, so a keychain failure is ignored and does not fail the reset.
    if (forgotten.server_url) (void)secret_remove(*app.deps().secrets, *forgotten.server_url);
    app.set_transport(nullptr);
    app.sync().reset();
  }
  hooks.refresh_session();
  app.refresh_counts();
  hooks.publish_branch();
  return {};
}

}  // namespace pos_core::device
