// The drawer's decision and PosApp::kick_drawer.
#include "pos_core/drawer/kick.hpp"

#include <exception>

#include <fmt/format.h>

#include "pos_core/app/pos_app.hpp"
#include "pos_core/base/decimal.hpp"
#include "pos_core/base/text.hpp"
#include "pos_core/logging/log.hpp"
#include "pos_core/repo/audit.hpp"
#include "pos_core/repo/profile.hpp"
#include "pos_core/repo/settings.hpp"

namespace pos_core::drawer {

namespace {

constexpr logging::Target kLog{"pos_core::drawer"};

bool moves_cash(const repo::profile::Profile& profile, const types::PaymentInput& row) {
  if (!profile.is_cash(text::trim(row.mode))) return false;
  auto amount = Decimal::from_plain_text(text::trim(row.amount));
  return amount && !amount->is_zero();
}

}  // namespace

std::optional<DrawerTarget> cash_kick_target(db::Connection& conn, std::span<const types::PaymentInput> payments) {
  auto settings = repo::settings::get(conn);
  if (!settings || !settings->cash_drawer.enabled || !settings->cash_drawer.open_on_cash) return std::nullopt;
  auto profile = repo::profile::load(conn);
  if (!profile || !*profile) return std::nullopt;
  for (const auto& row : payments) {
    if (!moves_cash(**profile, row)) continue;
    auto t = target(settings->cash_drawer);
    if (!t) {
      kLog.warn("cash drawer is enabled but not configured: " + t.error().message);
      return std::nullopt;
    }
    return *t;
  }
  return std::nullopt;
}

}  // namespace pos_core::drawer

namespace pos_core::app {

Result<void> PosApp::kick_drawer(const drawer::DrawerTarget& target, std::optional<std::string_view> actor,
                                 std::string_view reason, std::string_view entity_id) {
  Result<void> sent = error::fail(error::offline("this till has no cash drawer port"));
  if (deps_.drawer) {
    try {
      sent = deps_.drawer->send(target, drawer::kKickPulse);
    } catch (const std::exception& e) {
      sent = error::fail(error::internal(std::string("drawer task failed: ") + e.what()));
    } catch (...) {
      sent = error::fail(error::internal("drawer task failed: unknown failure"));
    }
  }
  if (!sent) drawer::kLog.warn("cash drawer kick failed: " + sent.error().message, {logging::text("target", target.text())});

  json::Value detail = json::Value::object();
  if (!sent) detail.push_member("error", sent.error().message);
  detail.push_member("reason", std::string(reason));
  detail.push_member("target", target.text());
  const std::string_view event = sent ? drawer::kOpened : drawer::kFailed;
  const clock::Instant at = clock().now();
  auto recorded = with_db([&](db::Connection& conn) {
    return repo::audit::record(conn, event, drawer::kEntityType, entity_id, detail, actor, at);
  });
  if (!recorded) drawer::kLog.warn(fmt::format("could not record {}: {}", event, recorded.error().message));

  if (!sent) return error::fail(error::validation("The cash drawer did not open: " + sent.error().message));
  return {};
}

}  // namespace pos_core::app
