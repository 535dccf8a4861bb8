// The House Account screen's list of a customer's bills.
//
// `credit_bills`: the reader gate, credit_profile, the customer's open bills
// (app::open_bills, limit 200), then this till's own sales on account of the
// last 30 days (credit_cancel::own_rows from the outlet's today less 30
// days; no date limit when today does not read). One CreditBill per listed
// bill in the list's order, matched with the first own row of its local id
// or server name; then one per own row no bill matched. A bill is
// cancellable when it is of this outlet and not returned: an own row by its
// POS profile, a listed bill by credit_cancel::listed_here; a returned one
// owes zero. An unmatched own row's outstanding is zero when returned or
// when the list is complete (online, not more, with an as-of), else null.
//
// Thread safety: as the restaurant service (any thread).
#pragma once

#include <string_view>
#include <vector>

#include "restaurant_core/error.hpp"
#include "restaurant_core/service/credit_cancel/records.hpp"

namespace restaurant_core::service {

class Restaurant;

inline constexpr std::uint32_t kCreditBillsLimit = 200;

RestResult<std::vector<credit_cancel::CreditBill>> credit_bills(const Restaurant& r, std::string_view customer_key);

}  // namespace restaurant_core::service
