// The drawer's decision: which drawer a sale's payments open.
#include "pos_core/drawer/kick.hpp"

#include <fmt/format.h>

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
  // The amount is text: "0.00" parses but moves no cash, and unreadable text gives no value, so
  // both answer false.
  auto amount = Decimal::from_plain_text(text::trim(row.amount));
  return amount && !amount->is_zero();
}

}  // namespace

std::optional<DrawerTarget> cash_kick_target(db::Connection& conn, std::span<const types::PaymentInput> payments) {
  auto settings = repo::settings::get(conn);
  if (!settings || !settings->cash_drawer.enabled || !settings->cash_drawer.open_on_cash) return std::nullopt;
  auto profile = repo::profile::load(conn);
  // Two tests: the load itself may fail, or succeed and hold no profile.
  if (!profile || !*profile) return std::nullopt;
  for (const auto& row : payments) {
    if (!moves_cash(**profile, row)) continue;
    // Resolved only once a cash row is found, so a sale paid by card alone logs no warning about a
    // badly configured drawer.
    auto t = target(settings->cash_drawer);
    if (!t) {
      kLog.warn("cash drawer is enabled but not configured: " + t.error().message);
      // Later rows would meet the same settings, so going on could only repeat the warning.
      return std::nullopt;
    }
    return *t;
  }
  return std::nullopt;
}

}  // namespace pos_core::drawer
