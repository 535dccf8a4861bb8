/*
 * Answers hub calls by fixed rules, so a test can predict each result. handle compares the method
 * with bare names such as "echo", so the prefix must already be stripped, and returns JSON or a
 * HubError. topics reads the station from a screen's stored scope, check_client from the
 * parameters of a screen asking to be admitted. Only "record" uses db_, which set_db must have
 * filled.
 */
#include "tavelo_testing/test_hub_extension.hpp"

#include <algorithm>
#include <thread>

namespace tavelo_testing {

namespace json = pos_core::json;
namespace ext = pos_core::extension::hub;
using pos_core::hub::service::HubError;

ext::HubResult<ext::HubAnswer> TestHubExtension::handle(const ext::HubCaller& caller, std::string_view method,
                                                     const json::Value& params) const {
  if (method == "echo") return params;
  if (method == "fail") return std::unexpected(HubError::validation("the test command failed"));
  if (method == "status") {
    const json::Value* status = params.find("status");
    // A missing status, or one that is not an unsigned number, counts as 0 and ends in the
    // internal error, as any code but 429 and 503 does.
    const std::uint64_t code = status && status->kind() == json::Kind::U64 ? status->as_u64() : 0;
    if (code == 429) return std::unexpected(HubError::rate_limited("slow down"));
    if (code == 503) return std::unexpected(HubError::unavailable("down for a moment"));
    return std::unexpected(HubError::internal("broken inside"));
  }
  if (method == "slow") {
    const json::Value* ms = params.find("ms");
    // The wait blocks the calling thread. The answer reports the capped value: ms 8000 sleeps and
    // reports 5000, a missing ms gives 0.
    const std::uint64_t wait = ms && ms->kind() == json::Kind::U64 ? std::min<std::uint64_t>(ms->as_u64(), 5000) : 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(wait));
    json::Value out = json::Value::object();
    out.push_member("slept", wait);
    return out;
  }
  if (method == "record") {
    const auto* till = std::get_if<ext::TerminalCaller>(&caller);
    const json::Value* event = params.find("event");
    const json::Value* id = event ? event->find("event_id") : nullptr;
    // A screen as caller, an event without a text id or an unset db_ is refused before the
    // database is touched.
    if (!till || !id || !id->is_string() || !db_) return std::unexpected(HubError::validation("nothing to record"));
    // The callback captures `id` and `till` by reference, so db_ must run it before returning.
    // Only the event, device and terminal ids vary; the other columns get constants.
    auto stored = db_([&](pos_core::db::Connection& conn) -> pos_core::Result<void> {
      TRY(conn.execute("INSERT INTO branch_event (event_id, device_id, terminal_id, aggregate_type, local_id, "
                       "sequence_no, payload_hash, received_at, updated_at) VALUES (?1, ?2, ?3, 'Test', 'x', 1, "
                       "'h', '2026-01-05T07:08:09.000Z', '2026-01-05T07:08:09.000Z')",
                       id->as_string(), till->device_id, till->terminal_id));
      return {};
    });
    if (!stored) return std::unexpected(HubError::from(stored.error()));
    json::Value out = json::Value::object();
    out.push_member("recorded", id->as_string());
    return out;
  }
  json::Value out = json::Value::object();
  out.push_member("command", std::string(method));
  return out;
}

ext::HubResult<std::vector<std::string>> TestHubExtension::topics(const ext::HubCaller& caller) const {
  if (std::holds_alternative<ext::TerminalCaller>(caller)) return std::vector<std::string>{"*"};
  // std::get throws if the caller is not a ClientCtx, so a further kind of caller would need its
  // own branch above.
  const auto& screen = std::get<ext::ClientCtx>(caller);
  const json::Value* station = screen.scope.is_object() ? screen.scope.find("station") : nullptr;
  // A "kds" screen with station "grill" follows "station:grill"; other screens get an empty list,
  // not an error.
  if (screen.kind == "kds" && station && station->is_string())
    return std::vector<std::string>{"station:" + station->as_string()};
  return std::vector<std::string>{};
}

ext::HubResult<void> TestHubExtension::check_client(std::string_view kind, const json::Value& params) const {
  // Parameters that are not an object count as having no station. Only the station's type is
  // checked, not its value.
  const json::Value* station = params.is_object() ? params.find("station") : nullptr;
  if (kind != "kds" || !station || !station->is_string())
    return std::unexpected(HubError::validation("Choose the kitchen station the display shows"));
  return {};
}

}  // namespace tavelo_testing
