// Which modes of payment count as cash for expenses and payments on account.
//
// `is_cash`: a mode counts when the profile's payment method of that name has
// the type exactly "Cash", or when the name is, byte for byte, the shift's
// cash mode chosen from the same methods (`service::shifts::cash_mode`: the
// default method of type "Cash", else the first of that type, else "Cash").
// With no method of type "Cash" only the mode named "Cash" counts.
//
// Pure; safe from any thread.
#pragma once

#include <string_view>
#include <vector>

#include "pos_core/erp/wire/payments.hpp"

namespace pos_core::expenses {

bool is_cash(const std::vector<erp::wire::BootstrapPayment>& methods, std::string_view mode);

}  // namespace pos_core::expenses
