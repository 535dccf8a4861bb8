// PosApp::kick_drawer: the pulse sent through the drawer port, and its audit
// row.
#include <exception>

#include <fmt/format.h>

#include "pos_core/app/pos_app.hpp"
#include "pos_core/drawer/kick.hpp"
#include "pos_core/logging/log.hpp"
#include "pos_core/repo/audit.hpp"

namespace pos_core::app {

namespace {

constexpr logging::Target kLog{"pos_core::drawer"};

}  // namespace

// Whether the pulse went out alone decides the answer; the log line and the audit row follow on
// success and failure alike.
Result<void> PosApp::kick_drawer(const drawer::DrawerTarget& target, std::optional<std::string_view> actor,
                                 std::string_view reason, std::string_view entity_id) {
  // Starts as a failure, so a till without a port passes through the same warning and audit row as
  // a failed send.
  Result<void> sent = error::fail(error::offline("this till has no cash drawer port"));
  if (deps_.drawer) {
    // A throwing port becomes an Internal error here; an escaping exception would skip the audit
    // row below.
    try {
      sent = deps_.drawer->send(target, drawer::kKickPulse);
    } catch (const std::exception& e) {
      sent = error::fail(error::internal(std::string("drawer task failed: ") + e.what()));
    } catch (...) {
      sent = error::fail(error::internal("drawer task failed: unknown failure"));
    }
  }
  if (!sent) kLog.warn("cash drawer kick failed: " + sent.error().message, {logging::text("target", target.text())});

  json::Value detail = json::Value::object();
  if (!sent) detail.push_member("error", sent.error().message);
  detail.push_member("reason", std::string(reason));
  detail.push_member("target", target.text());
  const std::string_view event = sent ? drawer::kOpened : drawer::kFailed;
  const clock::Instant at = clock().now();
  auto recorded = with_db([&](db::Connection& conn) {
    return repo::audit::record(conn, event, drawer::kEntityType, entity_id, detail, actor, at);
  });
  // A lost audit row is only logged, since the drawer has already been kicked or not.
  if (!recorded) kLog.warn(fmt::format("could not record {}: {}", event, recorded.error().message));

  // Callers get Validation whatever the cause, for example "The cash drawer did not open: this
  // till has no cash drawer port".
  if (!sent) return error::fail(error::validation("The cash drawer did not open: " + sent.error().message));
  return {};
}

}  // namespace pos_core::app
