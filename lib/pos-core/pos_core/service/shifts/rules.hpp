// The small rules a cashier shift rests on: how a document finds its shift
// (`ShiftRule`), who the cashier of a document is, which mode of payment is
// the shift's cash, and whether a mode counts as cash for the drawer.
//
// `cash_mode` over the profile's payment methods, in their stored order: the
// first of type exactly "Cash" marked default, else the first of type
// exactly "Cash", else the text "Cash". A shift keeps the value it had when
// it opened.
//
// `is_cash_mode`: the shift's own cash mode (byte for byte) always counts,
// even when the profile no longer has it; otherwise a mode counts when the
// given profile's payment method of that name has the type "Cash".
//
// Pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos_core/erp/wire/payments.hpp"
#include "pos_core/repo/device.hpp"
#include "pos_core/repo/profile.hpp"

namespace pos_core::service::shifts {

// How a new document finds the shift it is recorded against; the value is
// the application's one byte.
enum class ShiftRule : std::uint8_t {
  CashierOwn = 0,  // an open shift is required and it must be the cashier's own
  AnyOpen = 1,     // an open shift is required, whoever opened it
  AutoOpen = 2,    // the open shift, else one opened for the cashier with a zero float
};

// Any byte read as a rule: 0 and 1 as named, everything else AutoOpen.
ShiftRule rule_from_byte(std::uint8_t value);

// The signed-in cashier when given; else the device's server user; else "".
std::string resolve_cashier(const repo::device::DeviceRow& device, const std::optional<std::string>& signed_in);

std::string cash_mode(const std::vector<erp::wire::BootstrapPayment>& methods);

bool is_cash_mode(std::string_view shift_cash_mode, const repo::profile::Profile* profile, std::string_view mode);

// A profile's currency precision held to 0..6.
std::uint32_t shift_precision(std::int64_t profile_precision);

}  // namespace pos_core::service::shifts
