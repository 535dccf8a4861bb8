// The outlet hub's register of paired devices (`hub_terminal`), the one-use
// codes that let a device pair or come back (`hub_pairing_code`) and the
// hub's own service settings (`hub_config`).
//
// Times are stored as `clock::iso` text, one fixed width, so they compare as
// text. Look-ups by device compare `device_id` ignoring ASCII case; a
// device's newest row is the one with the greatest `paired_at`, then rowid.
//
// Codes: a code is live while unused and `expires_at` is later than now
// (strictly); a live code is usable while fewer than `kCodeTries` wrong codes
// were counted against it. `consume_code` is one conditional update: of two
// callers presenting one code, at most one gets true. `note_wrong_code` adds
// one try to every live code, then deletes codes expired a day or more.
//
// Used codes stay stored until a wrong try a day after their expiry, so a
// new code may meet its own hash: `free_code` draws again.
//
// `repairable` answers the removed row a repair code may be issued for, or
// the refusal text (not an error): "Terminal not found", NAME " is still
// paired with the branch master; nothing to let back in", NAME " was paired
// again since it was removed". `device_online`: the device's active row was
// seen within the last 120 s (exactly 120 s counts).
//
// Free functions over the caller's connection, inside its transaction; they
// begin nothing. Database failures are Internal "database error: "; a row
// that is not there is nothing (or false), never an error.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos_core/base/clock.hpp"
#include "pos_core/base/error.hpp"
#include "pos_core/db/connection.hpp"

namespace pos_core::repo::branch {

inline constexpr int kCodeTries = 5;
inline constexpr int kCodeLifetimeSeconds = 600;
inline constexpr int kOnlineSeconds = 120;

struct TerminalRow {
  std::string terminal_id;
  std::string name;
  std::string secret_salt;
  std::string secret_hash;
  std::string device_id;
  std::optional<std::string> device_short;
  std::optional<std::string> offline_prefix;
  std::optional<std::string> pos_profile;
  std::optional<std::string> last_seen_at;
  std::optional<std::int64_t> pending;
  bool revoked = false;
  std::optional<std::string> claimed_type;
  std::optional<std::string> confirmed_type;
  bool operator==(const TerminalRow&) const = default;
};

// The device-type columns of one row.
struct TerminalKind {
  std::optional<std::string> claimed_type;
  std::optional<std::string> registered_type;
  std::optional<std::string> confirmed_type;
  std::optional<std::string> confirmed_by;
  std::optional<std::string> confirmed_at;
  std::optional<std::string> app_version;
  std::optional<std::string> platform;
  bool operator==(const TerminalKind&) const = default;
};

// What pairing writes into a new row (revoked 0, paired_at = updated_at = now).
struct NewTerminal {
  std::string terminal_id;
  std::string name;
  std::string secret_salt;
  std::string secret_hash;
  std::string device_id;
  std::optional<std::string> device_short;
  std::optional<std::string> offline_prefix;
  std::optional<std::string> pos_profile;
  std::optional<std::string> app_version;
  std::optional<std::string> platform;
  std::optional<std::string> claimed_type;
  std::optional<std::string> registered_type;
  std::optional<std::string> confirmed_type;
};

struct HubConfig {
  std::uint16_t port = 0;
  std::string cert_pem;
  std::string key_pem;
  std::string fingerprint;
};

// A usable code as the pairing handler reads it before using it.
struct UsableCode {
  std::optional<std::string> for_terminal;
  bool operator==(const UsableCode&) const = default;
};

Result<std::optional<TerminalRow>> get_terminal(db::Connection& conn, std::string_view terminal_id);
Result<std::vector<TerminalRow>> list_terminals(db::Connection& conn);
Result<std::optional<TerminalKind>> terminal_kind(db::Connection& conn, std::string_view terminal_id);
Result<std::optional<std::string>> terminal_name_of(db::Connection& conn, std::string_view device_id);
Result<std::optional<TerminalRow>> active_terminal_for_device(db::Connection& conn, std::string_view device_id);
Result<std::optional<TerminalRow>> latest_terminal_for_device(db::Connection& conn, std::string_view device_id);
Result<std::int64_t> count_active_terminals(db::Connection& conn);
Result<void> insert_terminal(db::Connection& conn, const NewTerminal& row, clock::Instant now);
Result<void> touch_terminal(db::Connection& conn, std::string_view terminal_id, std::optional<std::string_view> address,
                            std::optional<std::int64_t> pending, clock::Instant now);
Result<bool> revoke_terminal(db::Connection& conn, std::string_view terminal_id, clock::Instant now);
Result<void> rename_terminal(db::Connection& conn, std::string_view terminal_id, std::string_view name,
                             clock::Instant now);
// Sets the confirmed (and registered) type of a row not revoked, with who
// and when; false when no such row.
Result<bool> confirm_terminal(db::Connection& conn, std::string_view terminal_id, std::string_view device_type,
                              const std::optional<std::string>& by, clock::Instant now);
// Lets a removed row back in under a new secret, its confirmation cleared;
// the device's other active rows are revoked: gives their ids.
Result<std::vector<std::string>> readmit_terminal(db::Connection& conn, std::string_view terminal_id,
                                                  std::string_view salt, std::string_view hash, clock::Instant now);
Result<std::expected<TerminalRow, std::string>> repairable(db::Connection& conn, std::string_view terminal_id);
Result<bool> device_online(db::Connection& conn, std::string_view device_id, clock::Instant now);

Result<void> insert_code(db::Connection& conn, std::string_view code_hash, std::optional<std::string_view> for_terminal,
                         clock::Instant expires_at, clock::Instant now);
Result<bool> code_stored(db::Connection& conn, std::string_view code_hash);
// A code from `draw` whose hash (`hash_of`) is not stored, drawing up to
// `kCodeDraws` times; the last draw is answered when all are taken (its
// insert then fails on the primary key).
inline constexpr int kCodeDraws = 5;
Result<std::string> free_code(db::Connection& conn, const std::function<std::string()>& draw,
                              const std::function<std::string(std::string_view)>& hash_of);
Result<std::optional<UsableCode>> usable_code(db::Connection& conn, std::string_view code_hash, clock::Instant now);
Result<bool> live_code_locked(db::Connection& conn, clock::Instant now);
Result<bool> consume_code(db::Connection& conn, std::string_view code_hash, std::string_view used_by,
                          clock::Instant now);
Result<void> note_wrong_code(db::Connection& conn, clock::Instant now);

Result<std::optional<HubConfig>> load_config(db::Connection& conn);
// Writes the settings row: port, certificate, key, fingerprint and
// updated_at replaced, created_at kept from the first write.
Result<void> save_config(db::Connection& conn, const HubConfig& config, clock::Instant now);

// Empties the relay log tills pull master data from (a till that becomes
// the hub starts it again from its own next pull).
Result<void> relay_clear(db::Connection& conn);

}  // namespace pos_core::repo::branch
