/*
 * Starts the restaurant service for tests and keeps a readable log of the events it sends.
 * ServiceStarter builds a set-up around its sink, lets `adjust` change it, and opens it with a
 * callback that hands over the starter's own doubles, so the test and the service share one clock,
 * secret store and task pool. Service starts through it over its own folder and seeds the outlet
 * in a database step, the same way its SQL helpers run later. The starter returns failures as
 * results, while Service turns them into exceptions.
 */
#include "restaurant_testing/service.hpp"

#include <chrono>
#include <stdexcept>

#include "pos_core/json/value.hpp"
#include "restaurant_testing/outlet.hpp"

namespace restaurant_testing {

namespace json = pos_core::json;

// Const because the sink's event methods are const; the mutex and the list are mutable for this.
// Callers build the JSON line before the call, so the lock covers just the append.
void RecordingSink::add(std::string line) const {
  std::lock_guard lock(mu_);
  events_.push_back(std::move(line));
}

void RecordingSink::orders_changed(const std::vector<std::string>& ids) const {
  add("orders://changed " + json::to_string(restaurant_core::hooks::orders_changed_data(ids)));
}

void RecordingSink::hub_status(const restaurant_core::views::HubStatus& status) const {
  add("hub://status " + json::to_string(restaurant_core::views::to_json(status)));
}

void RecordingSink::session_changed(const restaurant_core::views::SessionView& view) const {
  add("session://changed " + json::to_string(restaurant_core::views::to_json(view)));
}

void RecordingSink::qr_changed() const { add("qr://changed {}"); }

void RecordingSink::devices_changed() const { add("hub://devices {}"); }

std::vector<std::string> RecordingSink::events() const {
  std::lock_guard lock(mu_);
  return events_;
}

std::vector<std::string> RecordingSink::events_of(std::string_view kind) const {
  std::vector<std::string> out;
  for (auto& e : events())
    if (e.starts_with(std::string(kind) + " ")) out.push_back(e);
  return out;
}

void RecordingSink::clear() {
  std::lock_guard lock(mu_);
  events_.clear();
}

ServiceStarter::ServiceStarter() = default;

// A task that was running as the test let its service go (one that took a
// hold on the service from a weak handle) keeps it alive: waiting here ends
// that service while its folder and this pool's other owner are still
// there, on a worker the pool then joins, rather than on a worker let go
// that would still be tearing the service down as the program exits.
ServiceStarter::~ServiceStarter() {
  // `tasks` is public and may have been reset by a test, hence the null check. The outcome is
  // ignored, unlike in `drain`, because a destructor must not throw.
  if (tasks) tasks->settle(std::chrono::seconds(10));
}

pos_core::Result<std::shared_ptr<restaurant_core::service::Restaurant>> ServiceStarter::start(
    const std::filesystem::path& dir) {
  // Made anew for each start, so changes from an earlier start do not carry over and `adjust` runs
  // again.
  setup = restaurant_core::service::Setup::make(sink);
  if (adjust) adjust(setup);
  pos_core::app::AppInfo info;
  info.data_dir = dir;
  info.app_version = "1.0.0";
  info.default_server_url = default_server_url;
  // The members are read when this callback runs, so a test has to set `real_transports`, `clock`
  // and the rest before it calls `start`.
  auto make_deps = [this](const pos_core::extension::Extensions&) -> pos_core::Result<pos_core::app::Deps> {
    pos_core::app::Deps d;
    d.secrets = secrets;
    d.transports = real_transports ? real_transports : transports;
    d.clock = clock;
    d.tasks = tasks;
    return d;
  };
  return restaurant_core::service::Setup::open(setup, info, make_deps);
}

pos_core::Result<std::shared_ptr<restaurant_core::service::Restaurant>> ServiceStarter::start_signed_in(
    const std::filesystem::path& dir, const tavelo_testing::TestCashier& cashier) {
  auto started = TRY(start(dir));
  TRY(started->app().with_db([&](pos_core::db::Connection& conn) -> pos_core::Result<void> {
    tavelo_testing::add_cashier(conn, cashier);
    return {};
  }));
  // The cashier was added after the application had started, so the session is refreshed before
  // the unlock is tried.
  started->app().refresh_session();
  // A cashier without a PIN fails here as well; the check comes first so that an empty optional is
  // not read.
  if (!cashier.pin || !started->app().unlock(cashier.user, *cashier.pin))
    return pos_core::error::fail(pos_core::error::validation(cashier.user + " did not sign in"));
  return started;
}

Service::Service(std::string_view restaurant_settings, std::function<void(restaurant_core::service::Setup&)> adjust) {
  starter_.adjust = std::move(adjust);
  // The members are destroyed in reverse order: this handle, then the starter, which waits for its
  // tasks, and the folder last. Keep `dir_` declared first.
  auto started = starter_.start(dir_.path());
  if (!started) throw std::runtime_error("restaurant service start: " + started.error().message);
  restaurant_ = std::move(*started);
  auto settings = json::parse(restaurant_settings);
  if (!settings) throw std::runtime_error("restaurant settings: " + settings.error().message);
  auto seeded = restaurant_->app().with_db([&](pos_core::db::Connection& conn) -> pos_core::Result<void> {
    // Read once, so the outlet and its masters carry the same time.
    const auto now = clock().now();
    seed_outlet(conn, now, *settings);
    add_master(conn, "restaurant_table", R"({"name":"T1","seats":4,"active":1})", now);
    add_master(conn, "restaurant_table", R"({"name":"T2","seats":2,"active":1})", now);
    add_master(conn, "restaurant_table", R"({"name":"T3","active":1})", now);
    add_master(conn, "kitchen_station", R"({"name":"Grill","sort_order":1})", now);
    add_master(conn, "kitchen_station", R"({"name":"Bar","sort_order":2})", now);
    return {};
  });
  if (!seeded) throw std::runtime_error("restaurant seed: " + seeded.error().message);
}

void Service::drain() {
  if (!restaurant_->app().tasks().settle(std::chrono::seconds(10)))
    throw std::runtime_error("test fence: background tasks did not finish");
}

void Service::exec(std::string_view sql) {
  auto r = restaurant_->app().with_db([&](pos_core::db::Connection& conn) { return conn.exec(sql); });
  if (!r) throw std::runtime_error("test sql: " + r.error().message);
}

std::int64_t Service::count(std::string_view sql) {
  auto r = restaurant_->app().with_db([&](pos_core::db::Connection& conn) { return conn.query_int64(sql); });
  if (!r) throw std::runtime_error("test sql: " + r.error().message);
  // -1 stands for a query without a value, which keeps it apart from a real count of 0.
  return r->value_or(-1);
}

std::string Service::text(std::string_view sql) {
  auto r = restaurant_->app().with_db([&](pos_core::db::Connection& conn) { return conn.query_text(sql); });
  if (!r) throw std::runtime_error("test sql: " + r.error().message);
  // A query without a value and a stored empty text both read as "".
  return r->value_or("");
}

}  // namespace restaurant_testing
