/*
 * Runs two customer searches that differ in their gate and in the mode they hand to one shared
 * helper. Each public function checks the acting user, then loads the profile through its gate,
 * and passes that profile on so that the helper need not read it again. The helper checks and
 * normalises the text before it opens the database.
 */
#include "restaurant_core/service/credit/customers.hpp"

#include <optional>
#include <string>

#include "pos_core/base/text.hpp"
#include "pos_core/service/credit/switches.hpp"
#include "pos_core/service/sales/priced.hpp"
#include "restaurant_core/credit/search.hpp"
#include "restaurant_core/service/credit/gates.hpp"
#include "restaurant_core/service/restaurant.hpp"

namespace restaurant_core::service {
namespace {

constexpr std::size_t kSearchChars = 140;

RestResult<std::vector<pos_core::types::CustomerView>> listed(const Restaurant& r,
                                                              const pos_core::repo::profile::Profile& profile,
                                                              std::string_view query, int mode) {
  std::size_t chars = 0;
  // Counts UTF-8 characters rather than bytes by skipping continuation bytes: "é" is C3 A9, and A9
  // masks to 80, so it counts once.
  for (unsigned char c : query) chars += (c & 0xC0) != 0x80;
  if (chars > kSearchChars) return error::fail(RestError(ErrorCode::Validation, "Search text is too long"));
  const std::string text = pos_core::text::lower(pos_core::text::trim(query));
  const auto& walk_in = profile.bootstrap.profile.customer;
  // The view points into the caller's profile, which must outlive the query.
  const std::optional<std::string_view> walk_in_name =
      walk_in ? std::optional<std::string_view>(*walk_in) : std::nullopt;
  const std::uint32_t precision = pos_core::service::sales::precision_of(profile);
  return r.db([&](pos_core::db::Connection& conn) -> RestResult<std::vector<pos_core::types::CustomerView>> {
    return TRY(restaurant_core::credit::search_listed(conn, text, walk_in_name, mode, precision));
  });
}

}  // namespace

RestResult<std::vector<pos_core::types::CustomerView>> credit_customers(const Restaurant& r, std::string_view query) {
  TRY(r.actor());
  const auto profile = TRY(credit_profile(r));
  // With the flag off no customer carries a usable mark, so mode 0 asks for the unfiltered list.
  const int mode = pos_core::service::credit::credit_switch(profile, "customer_flag") ? restaurant_core::credit::kCreditCustomers : 0;
  return listed(r, profile, query, mode);
}

RestResult<std::vector<pos_core::types::CustomerView>> credit_candidates(const Restaurant& r, std::string_view query) {
  TRY(r.actor());
  const auto profile = TRY(terms_profile(r));
  return listed(r, profile, query, restaurant_core::credit::kCandidates);
}

}  // namespace restaurant_core::service
