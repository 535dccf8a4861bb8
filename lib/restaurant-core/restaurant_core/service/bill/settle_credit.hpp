// The House Account part of a settlement (Restaurant::settle_bill).
//
// `house_tender`: with a `credit` in the input, the outlet must have its
// House Account on (credit_profile), the order must be neither completed
// for its provider nor a prepaid QR order, the amount above zero and no
// finer than the currency, the customer named (not the walk-in customer,
// at most 140 characters), stored, passed by credit::check_customer, and
// the same as an equal split's earlier House Account customer. Nothing is
// written on any path.
//
// `credit_customer_now`: the customer's standing asked again
// (app::credit_status) for at most kPayTimeWait; a slow or failing answer
// is logged and the settlement goes on, a facility change still on its way
// to the server goes on too, and only a fresh answer that refuses the
// customer (check_customer with the answer's flag) fails.
//
// `credit_print`: the receipt's House Account block of a part put on the
// account: the customer's name, the amount, and only when the balance may
// be printed (service::credit::printable_balance) the new outstanding and
// the local time of the cached figures.
//
// Thread safety: as the restaurant service (any thread).
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "pos_core/base/decimal.hpp"
#include "pos_core/repo/customer.hpp"
#include "pos_core/repo/profile.hpp"
#include "restaurant_core/bill/settle.hpp"
#include "restaurant_core/error.hpp"
#include "restaurant_core/service/bill/bills.hpp"
#include "restaurant_core/service/bill/settlement.hpp"

namespace restaurant_core::service {

class Restaurant;

inline constexpr std::string_view kProviderNoCredit = "An order a service provider completes cannot go on House Account";
inline constexpr std::string_view kPrepaidNoCredit = "A prepaid QR order cannot go on House Account";
inline constexpr std::chrono::seconds kPayTimeWait{3};

struct HouseTender {
  pos_core::repo::profile::Profile profile;
  pos_core::repo::customer::CustomerRow customer;
  pos_core::Decimal amount;
};

RestResult<std::optional<HouseTender>> house_tender(const Restaurant& r, const SettleInput& input,
                                                    const bills::BillCtx& ctx,
                                                    const std::optional<std::pair<std::string, pos_core::Decimal>>& earlier);

RestResult<void> credit_customer_now(const Restaurant& r, const pos_core::repo::profile::Profile& profile,
                                     const pos_core::repo::customer::CustomerRow& customer);

RestResult<settle::CreditPrint> credit_print(const Restaurant& r, const pos_core::repo::profile::Profile& profile,
                                             std::string_view customer_local_id, const pos_core::Decimal& amount);

}  // namespace restaurant_core::service
