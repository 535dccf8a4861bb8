/*
 * Reads and writes the till's single device_profile row, addressed by id 1 throughout. ensure
 * creates the row and save_connection goes through it, so connecting works on an empty database;
 * the other writers are plain updates that succeed without effect when there is no row. Connecting
 * therefore has to come before registering, pairing or choosing a role. Each writer changes only
 * its own group of columns and stamps updated_at with the caller's time.
 */
#include "pos_core/repo/device.hpp"

#include <openssl/rand.h>

#include <array>
#include <stdexcept>

namespace pos_core::repo::device {

namespace {

// load reads these columns by position, 0 to 15, so a change of order here needs the same change
// there.
constexpr std::string_view kSelect =
    "SELECT device_id, server_url, erp_user, server_version, fawtara, device_short, device_name, "
    "pos_profile, offline_prefix, registered_at, verify_page, role, hub_address, hub_fingerprint, "
    "hub_name, erp_url FROM device_profile WHERE id = 1";

}  // namespace

std::string new_uuid_v4() {
  std::array<unsigned char, 16> b{};
  // RAND_bytes answers 1 on success. Any other answer throws instead of returning a Result, so
  // ensure can throw too, and no id is ever built from an unfilled buffer.
  if (RAND_bytes(b.data(), static_cast<int>(b.size())) != 1)
    throw std::runtime_error("the system's random source failed");
  // Puts the version 4 in the upper half of byte 6: 0xAB becomes 0x4B.
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  // Sets the top two bits of byte 8 to 10, the standard UUID variant: 0xFF becomes 0xBF. The digit
  // there is therefore 8, 9, a or b.
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < b.size(); ++i) {
    // Hyphens before bytes 4, 6, 8 and 10 give groups of 8, 4, 4, 4 and 12 digits: 32 digits and 4
    // hyphens fill the 36 characters reserved.
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += hex[b[i] >> 4];
    out += hex[b[i] & 0xF];
  }
  return out;
}

std::optional<types::DeviceView> DeviceRow::view() const {
  if (!server_url || !device_short || !pos_profile || !offline_prefix) return std::nullopt;
  // Filled by position, so the order must follow the fields of DeviceView. The last one, the site
  // name, is not held in this row.
  return types::DeviceView{device_id, *device_short, device_name, *server_url, erp_user, std::nullopt};
}

Result<std::optional<DeviceRow>> load(db::Connection& conn) {
  auto st = TRY(conn.prepare(kSelect));
  bool row = TRY(st.step());
  if (!row) return std::optional<DeviceRow>{};
  DeviceRow r;
  r.device_id = st.text(0);
  r.server_url = st.opt_text(1);
  r.erp_user = st.opt_text(2);
  r.server_version = st.opt_text(3);
  r.fawtara = st.int64(4) != 0;
  r.device_short = st.opt_text(5);
  r.device_name = st.opt_text(6);
  r.pos_profile = st.opt_text(7);
  r.offline_prefix = st.opt_text(8);
  r.registered_at = st.opt_text(9);
  r.verify_page = st.int64(10) != 0;
  r.role = types::parse_till_role(st.text(11));
  r.hub_address = st.opt_text(12);
  r.hub_fingerprint = st.opt_text(13);
  r.hub_name = st.opt_text(14);
  r.erp_url = st.opt_text(15);
  return std::optional<DeviceRow>(std::move(r));
}

Result<DeviceRow> ensure(db::Connection& conn, clock::Instant now) {
  // An existing row is returned as it is; the time is used only for a new one.
  if (auto existing = TRY(load(conn))) return std::move(*existing);
  std::string at = clock::iso(now);
  TRY(conn.execute(
      "INSERT INTO device_profile (id, device_id, created_at, updated_at) VALUES (1, ?1, ?2, ?2)",
      new_uuid_v4(), at));
  // Reads the row back so that the columns the insert does not name carry the defaults of the
  // table.
  auto created = TRY(load(conn));
  if (!created) return error::fail(error::internal("device profile row missing after insert"));
  return std::move(*created);
}

Result<types::TillRole> role(db::Connection& conn) {
  auto text = TRY(conn.query_text("SELECT role FROM device_profile WHERE id = 1"));
  // Without a row the empty text is parsed, which gives standalone.
  return types::parse_till_role(text.value_or(""));
}

Result<void> save_connection(db::Connection& conn, std::string_view server_url, std::string_view erp_user,
                             std::string_view server_version, bool fawtara, bool verify_page,
                             clock::Instant now) {
  // Creates the row on the first connection; without it the update below would match nothing and
  // the connection would be lost silently.
  TRY(ensure(conn, now));
  TRY(conn.execute(
      "UPDATE device_profile SET server_url = ?1, erp_user = ?2, server_version = ?3, fawtara = ?4, "
      "verify_page = ?5, updated_at = ?6 WHERE id = 1",
      server_url, erp_user, server_version, fawtara, verify_page, clock::iso(now)));
  return {};
}

Result<void> save_registration(db::Connection& conn, const erp::RegisterResult& registration,
                               std::string_view device_name, clock::Instant now) {
  std::string at = clock::iso(now);
  // The till keeps its own device_id; only the short code, profile and prefix are taken from the
  // server's answer. registered_at and updated_at share one value.
  TRY(conn.execute(
      "UPDATE device_profile SET device_short = ?1, device_name = ?2, pos_profile = ?3, "
      "offline_prefix = ?4, registered_at = ?5, updated_at = ?5 WHERE id = 1",
      registration.device_short, device_name, registration.pos_profile, registration.offline_prefix, at));
  return {};
}

Result<void> save_hub_link(db::Connection& conn, const HubLink& link, clock::Instant now) {
  // The role and the link change in one statement, so the row is never a terminal without its hub.
  // An absent erp_url replaces any earlier one.
  TRY(conn.execute(
      "UPDATE device_profile SET role = 'terminal', hub_address = ?1, hub_fingerprint = ?2, "
      "hub_name = ?3, erp_url = ?4, updated_at = ?5 WHERE id = 1",
      link.address, link.fingerprint, link.name, link.erp_url, clock::iso(now)));
  return {};
}

Result<void> set_role(db::Connection& conn, bool hub, clock::Instant now) {
  // Leaves the hub columns alone, so a former terminal still holds its old link; only clear
  // removes it.
  TRY(conn.execute("UPDATE device_profile SET role = ?1, updated_at = ?2 WHERE id = 1",
                   std::string_view(hub ? "hub" : "standalone"), clock::iso(now)));
  return {};
}

Result<void> clear(db::Connection& conn, clock::Instant now) {
  // A separate statement from the update below, so both take effect together only inside the
  // caller's transaction. It runs even when there is no device row.
  TRY(conn.execute("DELETE FROM settings WHERE key = ?1", kWorkspaceKey));
  // Columns not named here survive, among them device_id, created_at and site_timezone. A new
  // column that belongs to a connection or registration must be added to this list.
  TRY(conn.execute(
      "UPDATE device_profile SET server_url = NULL, erp_user = NULL, server_version = NULL, "
      "device_short = NULL, device_name = NULL, pos_profile = NULL, offline_prefix = NULL, "
      "registered_at = NULL, hub_address = NULL, hub_fingerprint = NULL, hub_name = NULL, "
      "erp_url = NULL, fawtara = 0, verify_page = 0, role = 'standalone', updated_at = ?1 WHERE id = 1",
      clock::iso(now)));
  return {};
}

}  // namespace pos_core::repo::device
