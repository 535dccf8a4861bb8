/*
 * Finds the manager an order change names and spends one of that manager's stored approvals on it.
 * approve_change ties the steps together: approver_of reads the name from the payload, oldest_open
 * picks a row and take_token marks it used. The rows come from issue, which also clears out
 * expired ones. One `now` is passed through all the steps of a change, so they agree on which
 * tokens have expired.
 */
#include "restaurant_core/hub/approvals.hpp"

#include <algorithm>

#include "pos_core/base/white_space.hpp"
#include "pos_core/logging/log.hpp"
#include "pos_core/repo/device.hpp"

namespace restaurant_core::approvals {

namespace json = pos_core::json;
namespace logging = pos_core::logging;
using pos_core::clock::Instant;
using pos_core::db::Connection;

namespace {

constexpr logging::Target kLog{"restaurant_core::approvals"};

// A missing, non-text or blank name all give none, so callers have a single "names nobody" case.
// The trimmed text is what is later compared with the approver column.
std::optional<std::string> named(const json::Value& object) {
  const json::Value* v = object.find("approved_by");
  if (!v || !v->is_string()) return std::nullopt;
  std::string t(pos_core::white_space::trim(v->as_string()));
  if (t.empty()) return std::nullopt;
  return t;
}

}  // namespace

std::optional<std::string> approver_of(std::string_view operation, const json::Value& payload) {
  if (!payload.is_object()) return std::nullopt;
  if (operation == "void") return named(payload);
  if (operation != "update") return std::nullopt;
  const json::Value* ops = payload.find("ops");
  if (!ops || !ops->is_array()) return std::nullopt;
  // Malformed ops and price ops without a name are skipped rather than ending the search. With a
  // nameless price op followed by one naming " sara ", the result is "sara"; names in later ops
  // are not looked at.
  for (const json::Value& op : ops->as_array()) {
    if (!op.is_object()) continue;
    const json::Value* kind = op.find("op");
    if (!kind || !kind->is_string() || kind->as_string() != "price") continue;
    if (auto who = named(op)) return who;
  }
  return std::nullopt;
}

std::string new_token() {
  std::string id = pos_core::repo::device::new_uuid_v4();
  // A UUID's text has 36 characters, four of them hyphens, which leaves 32.
  std::erase(id, '-');
  return id;
}

RestResult<void> issue(Connection& conn, std::string_view token, std::string_view device_id,
                       std::string_view approver, Instant now) {
  const std::string at = pos_core::clock::iso(now);
  // The bound is inclusive and matches the strict `expires_at > now` of the look-ups: a row
  // deleted here could no longer have been taken. Used rows stay until they expire too, so
  // `used_for` can be read until an issue after that.
  TRY(conn.execute("DELETE FROM rest_hub_approval WHERE expires_at <= ?1", at));
  TRY(conn.execute(
      "INSERT INTO rest_hub_approval (token, device_id, approver, created_at, expires_at) VALUES (?1, ?2, ?3, ?4, ?5)",
      token, device_id, approver, at, pos_core::clock::iso(now + kTokenLife)));
  return {};
}

RestResult<bool> take_token(Connection& conn, std::string_view token, std::string_view device_id,
                            std::string_view approver, std::string_view used_for, Instant now) {
  // The checks and the marking are one UPDATE, so a token cannot be seen as open and then marked
  // twice. A wrong device, a wrong approver, a used token and an expired one all change 0 rows and
  // give false, without telling the caller which it was.
  const std::int64_t changed = TRY(conn.execute(
      "UPDATE rest_hub_approval SET used_at = ?1, used_for = ?2\n"
      "    WHERE token = ?3 AND device_id = ?4 AND approver = ?5 AND used_at IS NULL AND expires_at > ?1",
      pos_core::clock::iso(now), used_for, token, device_id, approver));
  return changed == 1;
}

RestResult<std::optional<std::string>> oldest_open(Connection& conn, std::string_view device_id,
                                                   std::string_view approver, Instant now) {
  // Times can be equal, so the token text breaks the tie and makes the choice repeatable.
  return TRY(conn.query_text(
      "SELECT token FROM rest_hub_approval\n"
      "    WHERE device_id = ?1 AND approver = ?2 AND used_at IS NULL AND expires_at > ?3\n"
      "    ORDER BY created_at, token LIMIT 1",
      device_id, approver, pos_core::clock::iso(now)));
}

RestResult<std::optional<std::string>> approve_change(Connection& conn, std::string_view device_id,
                                                      std::string_view local_id, std::string_view operation,
                                                      const json::Value& payload, std::string_view used_for,
                                                      Instant now) {
  auto approver = approver_of(operation, payload);
  if (!approver) return std::optional<std::string>{};
  // If the token found can no longer be taken, the change is refused; the next oldest is not
  // tried. A database failure leaves through TRY and is not turned into a refusal.
  if (auto token = TRY(oldest_open(conn, device_id, *approver, now)))
    if (TRY(take_token(conn, *token, device_id, *approver, used_for, now))) return approver;
  kLog.warn("void refused: no approval of the hub", {logging::text("order", local_id),
                                                     logging::text("device", device_id),
                                                     logging::text("approver", *approver)});
  return error::fail(RestError(ErrorCode::Validation, std::string(kChangeNotApproved) + " (" + *approver + ")"));
}

}  // namespace restaurant_core::approvals
