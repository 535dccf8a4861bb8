/*
 * Small decisions without state or database access, which the opening of a shift and its view
 * share so that both treat cashier, cash and precision alike.
 */
#include "pos_core/service/shifts/rules.hpp"

#include <algorithm>

namespace pos_core::service::shifts {

ShiftRule rule_from_byte(std::uint8_t value) {
  switch (value) {
    case 0:
      return ShiftRule::CashierOwn;
    case 1:
      return ShiftRule::AnyOpen;
    default:
      return ShiftRule::AutoOpen;
  }
}

std::string resolve_cashier(const repo::device::DeviceRow& device, const std::optional<std::string>& signed_in) {
  // A given id is taken even when it is empty; the device is asked only when there is none.
  if (signed_in) return *signed_in;
  if (device.erp_user) return *device.erp_user;
  return {};
}

std::string cash_mode(const std::vector<erp::wire::BootstrapPayment>& methods) {
  const erp::wire::BootstrapPayment* first_cash = nullptr;
  for (const auto& m : methods) {
    if (m.type != "Cash") continue;
    if (m.is_default) return m.mode_of_payment;
    if (!first_cash) first_cash = &m;
  }
  return first_cash ? first_cash->mode_of_payment : std::string("Cash");
}

bool is_cash_mode(std::string_view shift_cash_mode, const repo::profile::Profile* profile, std::string_view mode) {
  if (mode == shift_cash_mode) return true;
  return profile && profile->is_cash(mode);
}

// Clamped while still signed: -1 becomes 0 and 9 becomes 6, whereas casting -1 first would give a
// huge precision.
std::uint32_t shift_precision(std::int64_t profile_precision) {
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(profile_precision, 0, 6));
}

}  // namespace pos_core::service::shifts
