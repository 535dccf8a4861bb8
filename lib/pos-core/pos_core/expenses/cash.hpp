// Whether a mode of payment counts as cash for expenses: a payment method
// of the profile of type "Cash", or the shift's cash mode as the shifts
// choose it from the same methods (so "Cash" itself on a profile with no
// cash-type method). Pure; safe from any thread.
#pragma once

#include <string_view>
#include <vector>

#include "pos_core/erp/wire/payments.hpp"

namespace pos_core::expenses {

bool is_cash(const std::vector<erp::wire::BootstrapPayment>& methods, std::string_view mode);

}  // namespace pos_core::expenses
