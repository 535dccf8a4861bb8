/*
 * Holds the checks that the credit calls start with, and the customer lookups they share.
 * credit_profile loads the stored profile and tests the main switch; the two narrower gates build
 * on it and add one switch each, so a refusal by the main gate reaches the caller unchanged. A
 * gate that passes hands back the profile it tested, which lets the caller go on with the very
 * settings that were checked. The lookups take an open connection or open one themselves.
 */
#include "restaurant_core/service/credit/gates.hpp"

#include "pos_core/base/text.hpp"
#include "pos_core/repo/customer.hpp"
#include "pos_core/repo/profile.hpp"
#include "restaurant_core/store/orders.hpp"
#include "restaurant_core/credit/switches.hpp"
#include "restaurant_core/env/ctx.hpp"
#include "restaurant_core/service/restaurant.hpp"

namespace restaurant_core::service {

using pos_core::repo::profile::Profile;

// Tells three failures apart: the read failed, no profile is stored, or credit is switched off.
// The profile is read anew on each call, so a changed switch counts from the next one.
RestResult<Profile> credit_profile(const Restaurant& r) {
  auto stored = r.db([](pos_core::db::Connection& conn) { return pos_core::repo::profile::load(conn); });
  if (!stored) return error::fail(std::move(stored).error());
  if (!*stored) return error::fail(RestError(ErrorCode::NotConfigured, std::string(env::kNotConfigured)));
  if (!credit::credit_on(**stored)) return error::fail(RestError(ErrorCode::CreditOff, std::string(credit::kCreditOff)));
  return std::move(**stored);
}

RestResult<Profile> terms_profile(const Restaurant& r) {
  auto profile = credit_profile(r);
  // The switch is read only when a profile came back; otherwise the first error is returned as it
  // is.
  if (profile && !credit::credit_terms_on(*profile))
    return error::fail(RestError(ErrorCode::Validation, std::string(credit::kTermsOff)));
  return profile;
}

RestResult<Profile> new_customer_profile(const Restaurant& r) {
  auto profile = credit_profile(r);
  if (profile && !credit::new_customer_on(*profile))
    return error::fail(RestError(ErrorCode::NewCustomerOff, std::string(credit::kNewCustomerOff)));
  return profile;
}

pos_core::Result<std::optional<pos_core::repo::customer::CustomerRow>> credit_customer_row(
    pos_core::db::Connection& conn, std::string_view key) {
  // The order matters when a key fits both lookups: the customer with that server name wins, and
  // the second lookup is not made.
  auto row = TRY(pos_core::repo::customer::get_by_erp_name(conn, key));
  if (!row) row = TRY(pos_core::repo::customer::get(conn, key));
  return row;
}

RestResult<std::optional<pos_core::repo::customer::CustomerRow>> credit_customer(const Restaurant& r,
                                                                                 std::string_view key) {
  return r.db([&](pos_core::db::Connection& conn) { return credit_customer_row(conn, key); });
}

// Finds the customer of a stored order who may be offered for credit. A missing order is an error,
// while an order without a suitable customer is a successful empty answer.
RestResult<std::optional<pos_core::types::CustomerView>> bill_credit_customer(const Restaurant& r,
                                                                              std::string_view order_local_id) {
  using Answer = std::optional<pos_core::types::CustomerView>;
  TRY(r.reader());
  const Profile profile = TRY(credit_profile(r));
  const std::string id(pos_core::text::trim(order_local_id));
  if (id.empty()) return error::fail(RestError(ErrorCode::Validation, "The bill is missing"));
  // The order and its customer are read in one database call, over the same connection.
  return r.db([&](pos_core::db::Connection& conn) -> RestResult<Answer> {
    auto order = TRY(store::load_order(conn, id));
    if (!order) return error::fail(RestError(ErrorCode::NotFound, "Order " + id + " not found"));
    // Kept in a named string because key is a view into it.
    const std::string customer = order->state.customer.value_or("");
    const std::string_view key = pos_core::text::trim(customer);
    if (key.empty()) return Answer{};
    auto row = TRY(credit_customer_row(conn, key));
    // An unknown customer and one that check_customer turns down give the same empty answer, so
    // the caller cannot tell them apart.
    if (!row || !credit::check_customer(profile, *row)) return Answer{};
    return Answer(row->view());
  });
}

}  // namespace restaurant_core::service
