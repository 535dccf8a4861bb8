/*
 * Asks the server for its features and copies the branch's device list out of a heartbeat answer,
 * keeping both in the till's database. Both functions decode the answer before they open a
 * transaction, so an unreadable answer touches no row. They return nothing to the caller: a
 * failure costs at most a log line and the cycle goes on. The shared `caps_refreshed` flag is what
 * keeps the capabilities from being asked for again.
 */
#include "pos_core/sync/capabilities.hpp"

#include <tuple>
#include <vector>

#include "pos_core/erp/decode.hpp"
#include "pos_core/erp/wire/de.hpp"
#include "pos_core/erp/wire/pull.hpp"
#include "pos_core/logging/log.hpp"
#include "pos_core/repo/profile.hpp"
#include "pos_core/base/text.hpp"

namespace pos_core::sync {

namespace {

namespace de = erp::wire::de;
constexpr logging::Target kLog{"pos_core::sync"};

// One entry of the heartbeat answer's "devices".
struct BranchDevice {
  std::string device_id;
  std::string name;
  bool is_master = false;

  static constexpr std::string_view record_name = "BranchDevice";
  // The decoder reads an entry through this table. A missing "is_master" leaves the flag false,
  // and `de::flag` takes 1 as well as true.
  static constexpr auto record_fields() {
    using T = BranchDevice;
    return std::tuple{
        de::field<de::string>("device_id", &T::device_id),
        de::field<de::string>("name", &T::name),
        de::field<de::flag>("is_master", &T::is_master),
    };
  }
};

// The first `max` characters of UTF-8 text.
std::string first_chars(std::string_view s, std::size_t max) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a character and are not counted, so the cut falls in
    // front of a lead byte and never inside a character. With `max` 1, "éa" (C3 A9 61) counts C3,
    // skips A9 and returns the first two bytes on reaching 61.
    if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;
    if (chars == max) return std::string(s.substr(0, i));
    ++chars;
  }
  return std::string(s);
}

}  // namespace

void refresh_capabilities(const SyncCtx& ctx, const erp::ErpTransport& transport) {
  app::PosApp& app = ctx.app;
  if (app.sync().caps_refreshed().load()) return;
  auto answer = transport.call("sync.get_sync_capabilities", json::Value::object());
  auto caps = answer ? erp::decode<erp::wire::Capabilities>(std::move(*answer))
                     : erp::ErpResult<erp::wire::Capabilities>(std::unexpected(answer.error()));
  if (!caps) {
    kLog.info("capabilities not refreshed: " + caps.error().display());
    return;
  }
  const clock::Instant now = ctx.now();
  auto stored = app.with_db([&](db::Connection& c) -> Result<void> {
    auto tx = TRY(db::Tx::begin(c));
    TRY(c.execute("UPDATE device_profile SET fawtara = ?1, verify_page = ?2, updated_at = ?3 WHERE id = 1",
                  caps->features.fawtara, caps->features.verify_page, clock::iso(now)));
    // Stays empty when the answer names no zone; otherwise it views the string inside `caps`,
    // which outlives this call.
    std::optional<std::string_view> zone;
    if (caps->site_timezone) zone = *caps->site_timezone;
    TRY(repo::profile::save_server_zone(c, zone, now));
    return tx.commit();
  });
  // Set after the commit; set earlier, a failed store would not be tried again in this run.
  if (stored) app.sync().caps_refreshed().exchange(true);
}

void keep_device_directory(const SyncCtx& ctx, const json::Value& heartbeat_answer, clock::Instant at) {
  app::PosApp& app = ctx.app;
  if (!app.registry().branch_enabled || !heartbeat_answer.is_object()) return;
  const json::Value* devices = heartbeat_answer.find("devices");
  if (!devices || !devices->is_array()) return;
  auto list = erp::decode<std::vector<BranchDevice>>(*devices);
  if (!list) {
    kLog.info("the master's device list was not understood");
    return;
  }
  auto stored = app.with_db([&](db::Connection& c) -> Result<void> {
    auto tx = TRY(db::Tx::begin(c));
    // Shares the transaction with the inserts, so a failed insert brings the old rows back.
    TRY(c.execute("DELETE FROM branch_device"));
    const std::string when = clock::iso(at);
    for (const auto& d : *list) {
      const std::string_view id = text::trim(d.device_id);
      const std::string_view name = text::trim(d.name);
      // An over-long id is skipped rather than cut, since two cut ids could become equal. The id
      // is measured in bytes, the name in characters.
      if (id.empty() || id.size() > kMaxDeviceIdBytes || name.empty()) continue;
      // The table was just emptied, so a conflict means the same id twice in this list. The row
      // keeps the first spelling of the id and takes the later name and flag.
      TRY(c.execute(
          "INSERT INTO branch_device (device_id, name, is_master, updated_at) VALUES (?1, ?2, ?3, ?4) "
          "ON CONFLICT(device_id) DO UPDATE SET name = excluded.name, is_master = excluded.is_master, "
          "updated_at = excluded.updated_at",
          id, first_chars(name, kMaxDeviceNameChars), d.is_master, when));
    }
    return tx.commit();
  });
  if (!stored) kLog.warn("branch device names not kept: " + stored.error().message);
}

}  // namespace pos_core::sync
