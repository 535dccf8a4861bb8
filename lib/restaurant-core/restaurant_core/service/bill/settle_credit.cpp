/*
 * Handles the House Account part of a settlement: checking the requested tender, asking the server
 * about the customer, and building the figures for print. The first function turns the request
 * into a tender holding profile, amount and customer row, or refuses it. The second takes a
 * profile and a customer row and refreshes the customer's standing within a bounded wait, letting
 * the payment go on when no answer comes. The third reads the customer again by local id and works
 * out the amounts to print.
 */
#include "restaurant_core/service/bill/settle_credit.hpp"

#include <date/date.h>
#include <fmt/format.h>

#include <future>
#include <memory>

#include "pos_core/base/money.hpp"
#include "pos_core/base/text.hpp"
#include "pos_core/base/utf8.hpp"
#include "pos_core/app/credit_status.hpp"
#include "pos_core/logging/log.hpp"
#include "pos_core/repo/credit.hpp"
#include "pos_core/repo/pin_attempt.hpp"
#include "pos_core/service/credit/standing.hpp"
#include "pos_core/service/sales/priced.hpp"
#include "restaurant_core/bill/shares.hpp"
#include "restaurant_core/credit/switches.hpp"
#include "restaurant_core/service/credit/gates.hpp"
#include "restaurant_core/service/restaurant.hpp"

namespace restaurant_core::service {

namespace {

constexpr pos_core::logging::Target kLog{"restaurant_core::service::settlement"};
constexpr std::size_t kMaxCustomerKeyChars = 140;

RestError refuse(std::string text) { return RestError(ErrorCode::Validation, std::move(text)); }

}  // namespace

// An empty optional means that the request has no House Account part, which is not an error.
// `earlier` is compared by its first member, the local id of a customer already tied to the bill.
RestResult<std::optional<HouseTender>> house_tender(const Restaurant& r, const SettleInput& input,
                                                    const bills::BillCtx& ctx,
                                                    const std::optional<std::pair<std::string, pos_core::Decimal>>& earlier) {
  if (!input.credit) return std::optional<HouseTender>{};
  HouseTender out{TRY(credit_profile(r)), {}, {}};
  if (input.complete_for_provider) return error::fail(refuse(std::string(kProviderNoCredit)));
  if (ctx.order.prepaid) return error::fail(refuse(std::string(kPrepaidNoCredit)));

  out.amount = TRY(bills::dec(input.credit->amount, "House Account"));
  if (!out.amount.is_positive()) return error::fail(refuse("The House Account amount must be more than zero"));
  // Rounding serves only as a test here: with two decimals 10.50 is unchanged and passes, while
  // 10.505 changes and is refused rather than silently adjusted.
  if (shares::round(out.amount, ctx.precisions.money) != out.amount)
    return error::fail(refuse(
        fmt::format("The House Account amount {} has more decimals than the currency", out.amount.to_string())));
  if (auto bound = pos_core::money::check_bound(out.amount, "House Account", ctx.precisions.money); !bound)
    return error::fail(RestError(bound.error()));

  const std::string key(pos_core::text::trim(input.credit->customer_key));
  const auto& walk_in = out.profile.bootstrap.profile.customer;
  // The profile's default customer is refused just like a blank key, because a debt needs a named
  // customer. The key is trimmed first, so spaces alone count as blank.
  if (key.empty() || (walk_in && key == *walk_in)) return error::fail(refuse(std::string(credit::kNamedCustomer)));
  if (pos_core::utf8::count(key) > kMaxCustomerKeyChars) return error::fail(refuse("The customer is not valid"));
  auto row = TRY(credit_customer(r, key));
  if (!row) return error::fail(RestError(ErrorCode::NotFound, "Customer not found"));
  TRY(credit::check_customer(out.profile, *row, row->credit_enabled));
  // Compares the local id of the row found, not the key as sent, so the check does not depend on
  // how the request named the customer.
  if (earlier && earlier->first != row->local_id) return error::fail(refuse(std::string(bills::kTwoCustomers)));
  out.customer = std::move(*row);
  return std::optional<HouseTender>(std::move(out));
}

// Refuses only when an answer arrives and fails the customer check, or when the database read
// fails. A task that cannot start, a slow server and a failed request are each logged and count as
// success, so an outage does not stop the sale.
RestResult<void> credit_customer_now(const Restaurant& r, const pos_core::repo::profile::Profile& profile,
                                     const pos_core::repo::customer::CustomerRow& customer) {
  using Answer = pos_core::Result<pos_core::types::CreditView>;
  // The promise is shared with the task because this function may return on timeout first; a late
  // `set_value` then still has a live promise to write to. A future taken from a promise does not
  // block when destroyed, so the time limit holds.
  auto done = std::make_shared<std::promise<Answer>>();
  auto answer = done->get_future();
  const std::string key = customer.erp_name.value_or(customer.local_id);
  // The task keeps the application alive when the settlement stops waiting.
  std::shared_ptr<pos_core::app::PosApp> app = r.app().shared_from_this();
  if (!app->spawn("house account at pay time",
                  [app, key, done] { done->set_value(pos_core::app::credit_status(*app, key)); })) {
    kLog.info("House Account not refreshed at pay time: no runtime");
    return {};
  }
  if (answer.wait_for(kPayTimeWait) != std::future_status::ready) {
    kLog.info("House Account not refreshed at pay time: the server was slow");
    return {};
  }
  const Answer view = answer.get();
  if (!view) {
    kLog.info(fmt::format("House Account not refreshed at pay time: {}", view.error().message));
    return {};
  }
  const auto now = r.clock().now();
  const bool pending = TRY(r.db([&](pos_core::db::Connection& conn) {
    return pos_core::repo::customer::facility_pending(conn, customer.erp_name, now);
  }));
  // While a facility change is pending for this customer, the server's answer is set aside and the
  // payment passes without the check below.
  if (pending) return {};
  // The answer's `credit_enabled` takes precedence, with the row's value as the fallback.
  return credit::check_customer(profile, customer, view->credit_enabled ? view->credit_enabled : customer.credit_enabled);
}

// The customer name and the charged amount are always filled in on success; the new balance and
// its time are added only when they can be worked out.
RestResult<settle::CreditPrint> credit_print(const Restaurant& r, const pos_core::repo::profile::Profile& profile,
                                             std::string_view customer_local_id, const pos_core::Decimal& amount) {
  const auto now = r.clock().now();
  return r.db([&](pos_core::db::Connection& conn) -> RestResult<settle::CreditPrint> {
    auto row = TRY(pos_core::repo::customer::get(conn, customer_local_id));
    if (!row) return error::fail(RestError(ErrorCode::NotFound, "Customer not found"));
    const auto keys = pos_core::repo::credit::CustomerKeys::of(*row);
    const std::uint32_t precision = pos_core::service::sales::precision_of(profile);
    // Sums are done in whole minor units: at precision 2, 12.50 becomes 1250, and a balance of
    // 10000 then gives 11250, that is 112.50.
    const std::int64_t minor = TRY(pos_core::money::to_minor(amount, precision));
    settle::CreditPrint out;
    out.customer = row->customer_name;
    out.on_account = pos_core::money::fmt_minor(minor, precision);
    const auto balance = TRY(pos_core::service::credit::printable_balance(conn, keys, precision, now));
    // Without a printable balance both `new_outstanding` and `as_of` stay unset, so no time is
    // given for a figure that is missing.
    if (balance) {
      std::int64_t total = 0;
      if (__builtin_add_overflow(*balance, minor, &total))
        return error::fail(RestError(ErrorCode::Validation, "amount out of range"));
      out.new_outstanding = pos_core::money::fmt_minor(total, precision);
      const auto cached = TRY(pos_core::repo::credit::cached(conn, keys));
      const auto stands_at =
          cached ? pos_core::service::credit::figure_time(cached->fetched_at, cached->local_fetched_at) : std::nullopt;
      // A balance whose time is absent or does not parse is still returned, just without `as_of`.
      if (const auto at = stands_at ? pos_core::repo::pin_attempt::parse(*stands_at) : std::nullopt) {
        const auto local = r.clock().local_at(*at, profile.time_zone());
        // Shown in the profile's time zone and cut to the minute, not rounded: 14:35:59 gives
        // 14:35.
        out.as_of = date::format("%Y-%m-%d %H:%M", date::floor<std::chrono::minutes>(local.local));
      }
    }
    return out;
  });
}

}  // namespace restaurant_core::service
