/*
 * Answers one customer's account as a JSON object and declares the schema of that answer. The
 * profile gate runs first; the core's credit view follows, and a view without an outstanding
 * amount is filled in from the till's own database. The open bills are read last, and the members
 * are pushed under the names the schema lists, so the two functions must change together.
 */
#include "restaurant_core/service/credit/account.hpp"

#include <algorithm>

#include "pos_core/app/credit_status.hpp"
#include "pos_core/app/open_bills.hpp"
#include "pos_core/base/money.hpp"
#include "pos_core/base/text.hpp"
#include "pos_core/json/schema.hpp"
#include "pos_core/repo/credit.hpp"
#include "pos_core/service/sales/priced.hpp"
#include "restaurant_core/service/credit/gates.hpp"
#include "restaurant_core/service/restaurant.hpp"

namespace restaurant_core::service {

RestResult<std::optional<std::int64_t>> local_standing(const Restaurant& r, std::string_view customer_key) {
  const std::string_view key = pos_core::text::trim(customer_key);
  return r.db([&](pos_core::db::Connection& conn) -> RestResult<std::optional<std::int64_t>> {
    auto row = TRY(credit_customer_row(conn, key));
    // An empty optional means there is no local figure to offer, which the caller must keep apart
    // from a debt of 0.
    if (!row || row->erp_name) return std::optional<std::int64_t>{};
    return std::optional<std::int64_t>(
        TRY(pos_core::repo::credit::unsynced_owed(conn, pos_core::repo::credit::CustomerKeys::of(*row), std::nullopt)));
  });
}

pos_core::json::schema::Schema credit_account_schema() {
  return pos_core::json::schema::named("CreditAccount", [] {
    using namespace pos_core::json::schema;
    using pos_core::json::schema::text;
    return object({field("credit", pos_core::types::credit_view_schema()),
                   field("bills", pos_core::types::open_bills_schema()), field("settleTicks", boolean())});
  });
}

RestResult<pos_core::json::Value> credit_account(const Restaurant& r, std::string_view customer_key,
                                                 std::optional<std::uint32_t> limit) {
  const auto profile = TRY(credit_profile(r));
  auto& app = r.app();
  auto view = TRY(pos_core::app::credit_status(app, customer_key));
  if (!view.outstanding) {
    if (const auto owed = TRY(local_standing(r, customer_key))) {
      const std::uint32_t p = pos_core::service::sales::precision_of(profile);
      view.outstanding = pos_core::money::fmt_minor(*owed, p);
      if (view.limit_minor) {
        // A limit of 50000 minor units with 62000 owed leaves -12000; the figure is not held at
        // zero. Without a limit the available fields stay as the core gave them.
        std::int64_t left = 0;
        if (__builtin_sub_overflow(*view.limit_minor, *owed, &left))
          return error::fail(RestError(ErrorCode::Validation, "amount out of range"));
        view.available_minor = left;
        view.available = pos_core::money::fmt_minor(left, p);
      }
      view.unknown = false;
    }
  }
  // A missing limit becomes 200, but a given 0 becomes 1 and 5000 becomes 1000.
  const std::uint32_t bills_wanted = std::clamp<std::uint32_t>(limit.value_or(kAccountBills), 1, 1000);
  const auto bills = TRY(pos_core::app::open_bills(app, customer_key, bills_wanted));
  pos_core::json::Value out = pos_core::json::Value::object();
  out.push_member("credit", pos_core::types::to_json(view));
  out.push_member("bills", pos_core::types::to_json(bills));
  out.push_member("settleTicks", profile.feature("credit_settle_invoices"));
  return out;
}

}  // namespace restaurant_core::service
