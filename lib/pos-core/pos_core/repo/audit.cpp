/*
 * Appends one audit row with a single INSERT, after turning the detail into canonical JSON text
 * and the time into ISO text, and hands a failed statement back to the caller as an error.
 */
#include "pos_core/repo/audit.hpp"

#include "pos_core/json/canonical.hpp"

namespace pos_core::repo::audit {

Result<void> record(db::Connection& conn, std::string_view event_type, std::string_view entity_type,
                    std::string_view entity_id, const json::Value& detail, std::optional<std::string_view> actor,
                    clock::Instant at) {
  TRY(conn.execute(
      "INSERT INTO audit_event (event_type, entity_type, entity_id, detail_json, actor, created_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
      event_type, entity_type, entity_id, json::canonical::to_string(detail), actor, clock::iso(at)));
  return {};
}

}  // namespace pos_core::repo::audit
