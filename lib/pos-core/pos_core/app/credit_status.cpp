// PosApp's credit standing of one customer: three database steps with the
// server's answer, asked without the lock, between them.
#include "pos_core/app/credit_status.hpp"

#include <chrono>

#include "pos_core/app/branch_figures.hpp"
#include "pos_core/app/retail.hpp"
#include "pos_core/base/money.hpp"
#include "pos_core/erp/credit_calls.hpp"
#include "pos_core/repo/profile.hpp"
#include "pos_core/logging/log.hpp"
#include "pos_core/repo/customer.hpp"
#include "pos_core/service/credit/standing.hpp"
#include "pos_core/service/credit/switches.hpp"
#include "pos_core/service/required_text.hpp"
#include "pos_core/service/sales/priced.hpp"

namespace pos_core::app {

namespace {

constexpr logging::Target kLog{"pos_core::app"};
constexpr std::size_t kMaxKeyChars = 140;

// The server name is tried before the local id, so a key that matches both finds the customer with
// that server name.
Result<repo::customer::CustomerRow> find_customer(db::Connection& conn, std::string_view key) {
  auto row = TRY(repo::customer::get_by_erp_name(conn, key));
  if (!row) row = TRY(repo::customer::get(conn, key));
  if (!row) return error::fail(error::not_found("Customer not found"));
  return std::move(*row);
}

// What the first database step carries out of the lock, so that the question to the server needs
// no connection.
struct Found {
  repo::credit::CustomerKeys keys;
  std::string device_id;
  std::uint32_t precision = 0;
  bool selling_on_account = false;
};

// Refuses in a fixed order: unknown customer, then no device, then no profile.
Result<Found> find(db::Connection& conn, std::string_view key) {
  const auto row = TRY(find_customer(conn, key));
  const auto device = TRY(service::require_device(conn));
  const auto profile = TRY(service::require_profile(conn));
  return Found{repo::credit::CustomerKeys::of(row), device.device_id, service::sales::precision_of(profile),
               service::credit::credit_enabled(profile)};
}

// Turns zero and negative values into null, so a limit of 0 is stored as no limit while 10000
// stays as it is. It is used for the limit alone.
std::optional<std::int64_t> positive(std::optional<std::int64_t> v) { return v && *v > 0 ? v : std::nullopt; }

// Upserts the fresh answer under the customer's key.
Result<void> cache_answer(db::Connection& conn, const Found& found, const service::credit::ServerCredit& answer,
                          clock::Instant now) {
  // Amounts are stored in minor units of the profile's precision: with two decimals "95" becomes
  // 9500. An amount out of range fails the call before anything is written.
  const std::int64_t outstanding = TRY(money::to_minor(answer.outstanding, found.precision));
  std::optional<std::int64_t> limit;
  if (answer.limit) limit = TRY(money::to_minor(*answer.limit, found.precision));
  std::optional<std::int64_t> overdue;
  // Unlike the outstanding amount and the limit, an overdue amount that cannot be converted is
  // left null and the rest is still cached.
  if (answer.overdue)
    if (auto minor = money::to_minor(*answer.overdue, found.precision)) overdue = *minor;
  const std::string& key = found.keys.erp_name ? *found.keys.erp_name : found.keys.local_id;
  std::optional<std::int64_t> days;
  if (answer.credit_days) days = *answer.credit_days;
  // A customer has one row, and a new answer replaces each of its figures. A limit or overdue
  // amount that the answer leaves out therefore becomes null, and no older value survives beside
  // newer ones. fetched_at is the time of the answer's figures, local_fetched_at this till's
  // clock.
  TRY(conn.execute(
      "INSERT INTO customer_credit (customer_key, outstanding_minor, limit_minor, fetched_at, local_fetched_at, "
      "overdue_minor, oldest_unpaid, credit_days) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8) "
      "ON CONFLICT (customer_key) DO UPDATE SET outstanding_minor = excluded.outstanding_minor, "
      "limit_minor = excluded.limit_minor, fetched_at = excluded.fetched_at, "
      "local_fetched_at = excluded.local_fetched_at, overdue_minor = excluded.overdue_minor, "
      "oldest_unpaid = excluded.oldest_unpaid, credit_days = excluded.credit_days",
      key, outstanding, positive(limit), clock::iso(answer.as_of), clock::iso(now), overdue, answer.oldest_unpaid,
      days));
  return {};
}

}  // namespace

Result<types::CreditView> credit_status(PosApp& app, std::string_view customer_key) {
  TRY(app.session_gate(true));
  const std::string key = TRY(service::required_text(customer_key, kMaxKeyChars, "Customer"));
  const Found first = TRY(app.with_db([&](db::Connection& conn) { return find(conn, key); }));
  const clock::Instant now = app.clock().now();

  std::optional<service::credit::ServerCredit> fresh;
  std::optional<bool> server_enabled;
  const auto t = app.transport();
  bool asked_while_pending = false;
  // Without a server name there is nothing to ask about, and a till known to be offline skips the
  // question; the view is then built from stored figures.
  if (first.selling_on_account && first.keys.erp_name && t && app.may_be_online()) {
    // A facility change of this till can reach the server between the question and the view
    // below; an answer asked before it landed is then older than the change.
    asked_while_pending = TRY(app.with_db([&](db::Connection& conn) {
      return repo::customer::facility_pending(conn, first.keys.erp_name, now);
    }));
    auto answer = erp::get_credit_status(*t, first.device_id, *first.keys.erp_name);
    if (!answer) {
      // Only a server that was not reached takes the till offline. A refusal such as a 503 came
      // from a server that answers, so the online state is left alone.
      if (answer.error().kind == erp::ErpError::Unreachable || answer.error().kind == erp::ErpError::Timeout)
        app.sync().set_online(false);
      if (!retail::leaves_estimate(answer.error()))
        kLog.info("credit status not fetched: " + answer.error().display());
    } else {
      app.sync().set_online(true);
      service::credit::ServerCredit s;
      s.outstanding = answer->outstanding;
      s.limit = answer->credit_limit;
      s.overdue = answer->overdue;
      s.oldest_unpaid = answer->oldest_unpaid;
      s.credit_days = answer->credit_days;
      const auto server_time = clock::parse_server_time(answer->as_of);
      // An answer whose time cannot be read is dated with this till's clock, as if it were made
      // now.
      s.as_of = server_time ? clock::Instant(server_time->time_since_epoch()) : now;
      server_enabled = answer->credit_enabled;
      s.asked_while_facility_pending = asked_while_pending;
      // Such an answer is shown with the change still pending, and not kept: kept, it would stand
      // as newer than the limit the change wrote.
      if (!asked_while_pending) {
        TRY(app.with_db([&](db::Connection& conn) -> Result<void> {
          // The customer is looked up again because no lock was held during the question: the
          // record or the profile may have changed, and the row must go under the present key and
          // precision.
          const Found again = TRY(find(conn, key));
          return cache_answer(conn, again, s, now);
        }));
      }
      // Set only after the caching step, which still reads `s`; a failure there has already left
      // the function.
      fresh = std::move(s);
    }
  }

  // What the outlet's other tills sold on account and the server may not
  // know yet; without it the view keeps the last figure (or none).
  if (auto branch = refresh_branch_credit(app, first.keys.local_id); !branch)
    kLog.info("branch credit not refreshed: " + branch.error().message);

  // Keeps the view and the pending flag from one database step together, so both describe the same
  // moment.
  struct Built {
    types::CreditView view;
    bool pending = false;
  };
  auto built = TRY(app.with_db([&](db::Connection& conn) -> Result<Built> {
    // Third lookup, for the same reason: the calls to the server and the hub have passed since the
    // last one.
    const Found found = TRY(find(conn, key));
    auto view = TRY(service::credit::credit_view_of(conn, found.keys, found.precision, now, fresh));
    const bool pending = TRY(repo::customer::facility_pending(conn, found.keys.erp_name, now));
    return Built{std::move(view), pending};
  }));
  // The server's word on the switch is used only if no facility change was pending either before
  // the question or now. If an enable was pending when asked and landed meanwhile, built.pending
  // is false but asked_while_pending is true, and the view keeps its own value instead of the
  // outdated answer.
  if (server_enabled && !built.pending && !asked_while_pending) built.view.credit_enabled = server_enabled;
  return std::move(built.view);
}

Result<void> facility_allowed(PosApp& app) {
  // Loads the profile instead of requiring it, so a missing profile gives the same refusal as a
  // switch that is off.
  auto profile = TRY(app.with_db([](db::Connection& conn) { return repo::profile::load(conn); }));
  if (!profile || !service::credit::new_customer_facility(*profile))
    return error::fail(error::validation(std::string(service::credit::kFacilityOff)));
  return {};
}

}  // namespace pos_core::app
