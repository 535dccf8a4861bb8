/*
 * Answers from a profile which House Account features are on, and refuses customers who may not
 * use them. The two narrower switches go through `credit_on`, so turning that off turns them off
 * as well.
 */
#include "restaurant_core/credit/switches.hpp"

#include <string>

#include "pos_core/service/credit/switches.hpp"

namespace restaurant_core::credit {

namespace core_credit = pos_core::service::credit;

bool credit_on(const Profile& profile) {
  return profile.feature("restaurant_credit") && core_credit::credit_enabled(profile);
}

bool new_customer_on(const Profile& profile) { return credit_on(profile) && profile.feature("till_new_customer"); }

bool credit_terms_on(const Profile& profile) { return credit_on(profile) && profile.feature("credit_terms"); }

RestResult<void> check_customer(const Profile& profile, const pos_core::repo::customer::CustomerRow& customer,
                                std::optional<bool> credit_flag) {
  const auto& walk_in = profile.bootstrap.profile.customer;
  // Both names must be present to compare; a customer without a server name is never taken for the
  // walk-in customer.
  if (customer.erp_name && walk_in && *customer.erp_name == *walk_in)
    return error::fail(RestError(ErrorCode::Validation, std::string(kNamedCustomer)));
  if (customer.disabled) return error::fail(RestError(ErrorCode::Validation, customer.customer_name + " is disabled"));
  const auto flag = credit_flag ? credit_flag : customer.credit_enabled;
  // The comparison is with true, so an unset flag is refused just like false.
  if (core_credit::credit_switch(profile, core_credit::kCustomerFlag) && flag != true)
    return error::fail(
        RestError(ErrorCode::CustomerNotEnabled, customer.customer_name + " is not enabled for House Account"));
  return {};
}

}  // namespace restaurant_core::credit
