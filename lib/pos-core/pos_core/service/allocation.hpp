// How a payment on account is spread over the customer's open bills.
//
// `plan_allocation`: only bills owing more than 0 are open. With a ticked
// list, the ticked open bills are paid in the order ticked (a key ticked
// twice is paid once; a key that names no open bill goes to `skipped`, once,
// in ticked order) and no other bill is paid; without one (or with an empty
// one) the open bills are paid in their given order. Each bill takes what
// is left of the amount up to what it owes; the last one reached may be
// paid in part; what remains is the advance. A zero or negative amount pays
// nothing and leaves no advance. The rows plus the advance always add up
// to a positive amount.
//
// Pure; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pos_core/types/receipt.hpp"

namespace pos_core::service::allocation {

struct OpenBill {
  std::string key;  // server name, else "local:" + local id
  std::int64_t outstanding_minor = 0;
};

types::PlannedAllocation plan_allocation(std::int64_t amount_minor, const std::vector<OpenBill>& bills,
                                         const std::optional<std::vector<std::string>>& ticked);

}  // namespace pos_core::service::allocation
