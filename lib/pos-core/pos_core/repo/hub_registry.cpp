/*
 * Runs the SQL behind device pairing on the hub: terminal rows, pairing codes and the single
 * settings row. Look-ups that give a `TerminalRow` share one column list and one row reader, while
 * the narrower questions have their own statements. State changes that must happen once (revoking,
 * confirming, using a code) put their condition in the UPDATE itself and answer from the number of
 * rows changed. Instants become `clock::iso` text before they are bound, so the expiry tests are
 * plain text comparisons in SQL. Several calls read and then write, and rely on the caller's
 * transaction to keep the two in step.
 */
#include "pos_core/repo/hub_registry.hpp"

#include <algorithm>
#include <chrono>

#include "pos_core/hub/admin.hpp"
#include "pos_core/hub/presence.hpp"

namespace pos_core::repo::branch {

// One window of being connected, whoever reads it.
static_assert(kOnlineSeconds == hub::presence::kConnectedSeconds);
static_assert(hub::admin::kOnlineWithinSeconds == hub::presence::kConnectedSeconds);

namespace {

// `terminal_from_row` reads these by position, 0 to 12, so the list and the reader must change
// together.
constexpr std::string_view kTerminalColumns =
    "terminal_id, name, secret_salt, secret_hash, device_id, device_short, offline_prefix, pos_profile, "
    "last_seen_at, pending, revoked, claimed_type, confirmed_type";

// The table name is followed by a space here, so clauses are passed without a leading one.
std::string select_terminals(std::string_view rest) {
  return "SELECT " + std::string(kTerminalColumns) + " FROM hub_terminal " + std::string(rest);
}

TerminalRow terminal_from_row(const db::Statement& st) {
  TerminalRow r;
  r.terminal_id = st.text(0);
  r.name = st.text(1);
  r.secret_salt = st.text(2);
  r.secret_hash = st.text(3);
  r.device_id = st.text(4);
  r.device_short = st.opt_text(5);
  r.offline_prefix = st.opt_text(6);
  r.pos_profile = st.opt_text(7);
  r.last_seen_at = st.opt_text(8);
  r.pending = st.opt_int64(9);
  r.revoked = st.int64(10) != 0;
  r.claimed_type = st.opt_text(11);
  r.confirmed_type = st.opt_text(12);
  return r;
}

// Gives the first row the clause selects, or an empty optional. A clause that can match several
// rows must carry its own ORDER BY, or which row comes first is left to the database.
template <typename... A>
Result<std::optional<TerminalRow>> one_terminal(db::Connection& conn, std::string_view rest, const A&... args) {
  auto st = TRY(conn.prepare(select_terminals(rest)));
  TRY(st.bind_all(args...));
  if (!TRY(st.step())) return std::optional<TerminalRow>{};
  return std::optional<TerminalRow>(terminal_from_row(st));
}

std::string iso_before(clock::Instant now, int seconds) { return clock::iso(now - std::chrono::seconds(seconds)); }

}  // namespace

Result<std::optional<TerminalRow>> get_terminal(db::Connection& conn, std::string_view terminal_id) {
  return one_terminal(conn, "WHERE terminal_id = ?1", terminal_id);
}

Result<std::vector<TerminalRow>> list_terminals(db::Connection& conn) {
  // `revoked` is 0 or 1, so active rows come before revoked ones; names order each group, and rows
  // of one name go oldest pairing first.
  auto st = TRY(conn.prepare(select_terminals("ORDER BY revoked, name COLLATE NOCASE, paired_at")));
  std::vector<TerminalRow> rows;
  while (TRY(st.step())) rows.push_back(terminal_from_row(st));
  return rows;
}

Result<std::optional<TerminalKind>> terminal_kind(db::Connection& conn, std::string_view terminal_id) {
  auto st = TRY(conn.prepare("SELECT claimed_type, registered_type, confirmed_type, confirmed_by, confirmed_at, "
                             "app_version, platform FROM hub_terminal WHERE terminal_id = ?1"));
  TRY(st.bind_all(terminal_id));
  if (!TRY(st.step())) return std::optional<TerminalKind>{};
  // Filled by position, so the SELECT order, the indexes and the field order of `TerminalKind`
  // must all agree.
  return std::optional<TerminalKind>(TerminalKind{st.opt_text(0), st.opt_text(1), st.opt_text(2), st.opt_text(3),
                                                  st.opt_text(4), st.opt_text(5), st.opt_text(6)});
}

Result<std::optional<std::string>> terminal_name_of(db::Connection& conn, std::string_view device_id) {
  // Revoked rows count too, but sort after active ones: an active row paired last week names the
  // device ahead of a revoked row paired yesterday.
  return conn.query_text(
      "SELECT name FROM hub_terminal WHERE device_id = ?1 COLLATE NOCASE ORDER BY revoked, paired_at DESC LIMIT 1",
      device_id);
}

Result<std::optional<TerminalRow>> active_terminal_for_device(db::Connection& conn, std::string_view device_id) {
  // `rowid` settles rows paired within the same time stamp in favour of the later insert.
  return one_terminal(conn,
                      "WHERE device_id = ?1 COLLATE NOCASE AND revoked = 0 ORDER BY paired_at DESC, rowid DESC LIMIT 1",
                      device_id);
}

Result<std::optional<TerminalRow>> latest_terminal_for_device(db::Connection& conn, std::string_view device_id) {
  // Unlike the active look-up this also sees revoked rows; `repairable` depends on that to notice
  // a later pairing even when it was itself removed.
  return one_terminal(conn, "WHERE device_id = ?1 COLLATE NOCASE ORDER BY paired_at DESC, rowid DESC LIMIT 1",
                      device_id);
}

Result<std::int64_t> count_active_terminals(db::Connection& conn) {
  auto n = TRY(conn.query_int64("SELECT COUNT(*) FROM hub_terminal WHERE revoked = 0"));
  return n.value_or(0);
}

Result<void> insert_terminal(db::Connection& conn, const NewTerminal& row, clock::Instant now) {
  // ?11 is bound once and fills both `paired_at` and `updated_at`. `last_seen_at` is not written,
  // so a new device does not count as online until its first touch.
  TRY(conn.execute(
      "INSERT INTO hub_terminal (terminal_id, name, secret_salt, secret_hash, device_id, device_short, "
      "offline_prefix, pos_profile, app_version, platform, revoked, paired_at, updated_at, claimed_type, "
      "registered_type, confirmed_type) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, 0, ?11, ?11, ?12, ?13, ?14)",
      row.terminal_id, row.name, row.secret_salt, row.secret_hash, row.device_id, row.device_short,
      row.offline_prefix, row.pos_profile, row.app_version, row.platform, clock::iso(now), row.claimed_type,
      row.registered_type, row.confirmed_type));
  return {};
}

Result<void> touch_terminal(db::Connection& conn, std::string_view terminal_id, std::optional<std::string_view> address,
                            std::optional<std::int64_t> pending, clock::Instant now) {
  // COALESCE keeps the stored value when the argument is null, so a call that brings no address or
  // pending count does not erase the last one known. `updated_at` is left alone: being seen is not
  // a change to the row.
  TRY(conn.execute("UPDATE hub_terminal SET last_seen_at = ?1, last_address = COALESCE(?2, last_address), "
                   "pending = COALESCE(?3, pending) WHERE terminal_id = ?4",
                   clock::iso(now), address, pending, terminal_id));
  return {};
}

Result<bool> revoke_terminal(db::Connection& conn, std::string_view terminal_id, clock::Instant now) {
  // The `revoked = 0` condition makes a second call change nothing and answer false, which keeps
  // the time of the first revocation.
  const std::int64_t changed =
      TRY(conn.execute("UPDATE hub_terminal SET revoked = 1, revoked_at = ?1, updated_at = ?1 "
                       "WHERE terminal_id = ?2 AND revoked = 0",
                       clock::iso(now), terminal_id));
  return changed == 1;
}

Result<void> rename_terminal(db::Connection& conn, std::string_view terminal_id, std::string_view name,
                             clock::Instant now) {
  // An unknown id changes no row and is not reported.
  TRY(conn.execute("UPDATE hub_terminal SET name = ?1, updated_at = ?2 WHERE terminal_id = ?3", name,
                   clock::iso(now), terminal_id));
  return {};
}

Result<std::vector<std::string>> readmit_terminal(db::Connection& conn, std::string_view terminal_id,
                                                  std::string_view salt, std::string_view hash, clock::Instant now) {
  // One time stamp for both updates, so the others' `revoked_at` equals the readmitted row's
  // `last_seen_at`.
  const std::string at = clock::iso(now);
  std::vector<std::string> others;
  {
    // The ids must be collected before the UPDATE below: once it has run, these rows no longer
    // match `revoked = 0` and the list would come back empty. The block ends the statement before
    // the writes begin.
    auto st = TRY(conn.prepare("SELECT terminal_id FROM hub_terminal WHERE revoked = 0 AND terminal_id <> ?1 AND "
                               "device_id = (SELECT device_id FROM hub_terminal WHERE terminal_id = ?1) COLLATE NOCASE"));
    TRY(st.bind_all(terminal_id));
    while (TRY(st.step())) others.push_back(st.text(0));
  }
  // The same condition as the SELECT above; the two must stay alike, or the ids returned would not
  // be the rows revoked.
  TRY(conn.execute("UPDATE hub_terminal SET revoked = 1, revoked_at = ?1, updated_at = ?1 "
                   "WHERE revoked = 0 AND terminal_id <> ?2 AND device_id = "
                   "(SELECT device_id FROM hub_terminal WHERE terminal_id = ?2) COLLATE NOCASE",
                   at, terminal_id));
  // Replacing salt and hash together means the old secret no longer matches the row.
  // `registered_type` and `claimed_type` stay; the confirmation has to be given again through
  // `confirm_terminal`.
  TRY(conn.execute("UPDATE hub_terminal SET secret_salt = ?1, secret_hash = ?2, revoked = 0, revoked_at = NULL, "
                   "confirmed_type = NULL, confirmed_by = NULL, confirmed_at = NULL, last_seen_at = ?3, "
                   "updated_at = ?3 WHERE terminal_id = ?4",
                   salt, hash, at, terminal_id));
  return others;
}

// Two layers of result: the outer one carries database failures, the inner one the refusal text
// meant to be shown. The checks run in order, and the first that fails gives the answer.
Result<std::expected<TerminalRow, std::string>> repairable(db::Connection& conn, std::string_view terminal_id) {
  using Answer = std::expected<TerminalRow, std::string>;
  auto row = TRY(get_terminal(conn, terminal_id));
  if (!row) return Answer(std::unexpect, "Terminal not found");
  if (!row->revoked)
    return Answer(std::unexpect, row->name + " is still paired with the branch master; nothing to let back in");
  auto latest = TRY(latest_terminal_for_device(conn, row->device_id));
  // The row must still be the device's newest. If a device was removed, paired again as a second
  // row and removed once more, the second row can be repaired and the first cannot.
  if (!latest || latest->terminal_id != row->terminal_id)
    return Answer(std::unexpect, row->name + " was paired again since it was removed");
  return Answer(std::move(*row));
}

Result<bool> device_online(db::Connection& conn, std::string_view device_id, clock::Instant now) {
  // A device whose rows are all revoked has no active row and is offline, however recently it was
  // seen. The time window itself is judged by `hub::presence`.
  auto row = TRY(active_terminal_for_device(conn, device_id));
  return row && hub::presence::connected(row->last_seen_at, now);
}

Result<void> insert_code(db::Connection& conn, std::string_view code_hash, std::optional<std::string_view> for_terminal,
                         clock::Instant expires_at, clock::Instant now) {
  // Only the hash is stored, never the code itself. `for_terminal` is null for a code not tied to
  // an existing row.
  TRY(conn.execute("INSERT INTO hub_pairing_code (code_hash, expires_at, attempts, created_at, for_terminal) "
                   "VALUES (?1, ?2, 0, ?3, ?4)",
                   code_hash, clock::iso(expires_at), clock::iso(now), for_terminal));
  return {};
}

Result<bool> code_stored(db::Connection& conn, std::string_view code_hash) {
  // Used and expired codes count as well, since their hashes still occupy the table.
  auto n = TRY(conn.query_int64("SELECT COUNT(*) FROM hub_pairing_code WHERE code_hash = ?1", code_hash));
  return n.value_or(0) > 0;
}

Result<std::string> free_code(db::Connection& conn, const std::function<std::string()>& draw,
                              const std::function<std::string(std::string_view)>& hash_of) {
  std::string code = draw();
  // `drawn` starts at 1 for the draw above, and the limit is tested before the look-up. With two
  // stored codes and then a free one, it draws three times; if the first four are all taken, the
  // fifth is returned without being looked up.
  for (int drawn = 1; drawn < kCodeDraws && TRY(code_stored(conn, hash_of(code))); ++drawn) code = draw();
  return code;
}

Result<std::optional<UsableCode>> usable_code(db::Connection& conn, std::string_view code_hash, clock::Instant now) {
  // Reading does not use the code up, so it may be gone by the time it is presented;
  // `consume_code` tests the same conditions again.
  auto st = TRY(conn.prepare("SELECT for_terminal FROM hub_pairing_code WHERE code_hash = ?1 AND used_at IS NULL "
                             "AND expires_at > ?2 AND attempts < ?3"));
  TRY(st.bind_all(code_hash, clock::iso(now), kCodeTries));
  if (!TRY(st.step())) return std::optional<UsableCode>{};
  return std::optional<UsableCode>(UsableCode{st.opt_text(0)});
}

Result<bool> live_code_locked(db::Connection& conn, clock::Instant now) {
  // The counterpart of `usable_code`: unused and unexpired, but with its tries spent. At 4
  // attempts a code is still usable, at 5 it is counted here.
  auto n = TRY(conn.query_int64(
      "SELECT COUNT(*) FROM hub_pairing_code WHERE used_at IS NULL AND expires_at > ?1 AND attempts >= ?2",
      clock::iso(now), kCodeTries));
  return n.value_or(0) > 0;
}

Result<bool> consume_code(db::Connection& conn, std::string_view code_hash, std::string_view used_by,
                          clock::Instant now) {
  const std::string at = clock::iso(now);
  // Test and mark are one statement, so a code already used, expired or out of tries changes no
  // row and gives false, and the first `used_by` is not overwritten.
  const std::int64_t changed =
      TRY(conn.execute("UPDATE hub_pairing_code SET used_at = ?1, used_by = ?2 WHERE code_hash = ?3 "
                       "AND used_at IS NULL AND expires_at > ?1 AND attempts < ?4",
                       at, used_by, code_hash, kCodeTries));
  return changed == 1;
}

Result<void> note_wrong_code(db::Connection& conn, clock::Instant now) {
  // A wrong code matches no row, so there is no single code to blame and the try is charged to all
  // live ones.
  TRY(conn.execute("UPDATE hub_pairing_code SET attempts = attempts + 1 WHERE used_at IS NULL AND expires_at > ?1",
                   clock::iso(now)));
  // 86400 seconds is one day. Used and unused codes go alike, which frees their hashes for new
  // codes.
  TRY(conn.execute("DELETE FROM hub_pairing_code WHERE expires_at <= ?1", iso_before(now, 86400)));
  return {};
}

Result<std::optional<HubConfig>> load_config(db::Connection& conn) {
  auto st = TRY(conn.prepare("SELECT port, cert_pem, key_pem, fingerprint FROM hub_config WHERE id = 1"));
  if (!TRY(st.step())) return std::optional<HubConfig>{};
  HubConfig c;
  // Clamped before narrowing: a stored 70000 would wrap to 4464, and reads as 65535 instead; -1
  // reads as 0.
  c.port = static_cast<std::uint16_t>(std::clamp<std::int64_t>(st.int64(0), 0, 65535));
  c.cert_pem = st.text(1);
  c.key_pem = st.text(2);
  c.fingerprint = st.text(3);
  return std::optional<HubConfig>(std::move(c));
}

Result<void> save_config(db::Connection& conn, const HubConfig& config, clock::Instant now) {
  // The fixed id 1 keeps the table at one row: the first save inserts, later ones take the
  // conflict branch, which leaves `created_at` out.
  TRY(conn.execute("INSERT INTO hub_config (id, port, cert_pem, key_pem, fingerprint, created_at, updated_at) "
                   "VALUES (1, ?1, ?2, ?3, ?4, ?5, ?5) ON CONFLICT(id) DO UPDATE SET port = excluded.port, "
                   "cert_pem = excluded.cert_pem, key_pem = excluded.key_pem, fingerprint = excluded.fingerprint, "
                   "updated_at = excluded.updated_at",
                   static_cast<std::int64_t>(config.port), config.cert_pem, config.key_pem, config.fingerprint,
                   clock::iso(now)));
  return {};
}

Result<bool> confirm_terminal(db::Connection& conn, std::string_view terminal_id, std::string_view device_type,
                              const std::optional<std::string>& by, clock::Instant now) {
  // A revoked or unknown row changes nothing and gives false. The confirmed type also replaces
  // `registered_type`.
  const std::int64_t changed =
      TRY(conn.execute("UPDATE hub_terminal SET confirmed_type = ?2, registered_type = ?2, confirmed_by = ?3, "
                       "confirmed_at = ?4, updated_at = ?4 WHERE terminal_id = ?1 AND revoked = 0",
                       terminal_id, device_type, by, clock::iso(now)));
  return changed == 1;
}

Result<void> relay_clear(db::Connection& conn) {
  TRY(conn.execute("DELETE FROM hub_relay_log"));
  return {};
}

}  // namespace pos_core::repo::branch
