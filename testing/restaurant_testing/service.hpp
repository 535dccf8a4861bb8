// The restaurant service started for tests: a real data folder in a temporary
// directory, the production start-up (`Setup::open`) with test doubles for
// the core's injected services, and a sink that records every interface
// event.
//
// `start(dir)` runs the start-up once over `dir` with the fixture's clock,
// sink and secret store (so a test can start twice over one folder).
// `Service` starts over its own folder and seeds the outlet "Riyadh Main"
// (restaurant settings as given; tables T1 to T3; stations Grill and Bar)
// on a registered device.
//
// Thread safety: the sink may be called from any thread (one mutex); the
// fixture itself belongs to the test's thread.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "restaurant_core/hooks/event_sink.hpp"
#include "restaurant_core/service/day/day_close.hpp"
#include "restaurant_core/service/restaurant.hpp"
#include "restaurant_core/service/setup.hpp"
#include "tavelo_testing/cashiers.hpp"
#include "tavelo_testing/fake_app.hpp"
#include "tavelo_testing/fake_clock.hpp"
#include "tavelo_testing/memory_secret_store.hpp"
#include "tavelo_testing/temp_dir.hpp"

namespace restaurant_testing {

class RecordingSink final : public restaurant_core::hooks::EventSink {
 public:
  void orders_changed(const std::vector<std::string>& ids) const override;
  void hub_status(const restaurant_core::views::HubStatus& status) const override;
  void session_changed(const restaurant_core::views::SessionView& view) const override;
  void qr_changed() const override;
  void devices_changed() const override;

  // Each event as "<kind> <compact JSON payload>", in the order received.
  std::vector<std::string> events() const;
  std::vector<std::string> events_of(std::string_view kind) const;
  void clear();

 private:
  void add(std::string line) const;
  mutable std::mutex mu_;
  mutable std::vector<std::string> events_;
};

class ServiceStarter {
 public:
  ServiceStarter();
  // Waits (at most 10 s) for the background tasks still queued or running.
  ~ServiceStarter();
  ServiceStarter(const ServiceStarter&) = delete;
  ServiceStarter& operator=(const ServiceStarter&) = delete;
  pos_core::Result<std::shared_ptr<restaurant_core::service::Restaurant>> start(const std::filesystem::path& dir);
  // `start`, then `cashier` added (the PIN sealed with this start's own
  // keys) and signed in; Validation "<user> did not sign in" when the
  // unlock fails.
  pos_core::Result<std::shared_ptr<restaurant_core::service::Restaurant>> start_signed_in(
      const std::filesystem::path& dir, const tavelo_testing::TestCashier& cashier);

  std::shared_ptr<tavelo_testing::FakeClock> clock = std::make_shared<tavelo_testing::FakeClock>();
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
  std::shared_ptr<tavelo_testing::MemorySecretStore> secrets = std::make_shared<tavelo_testing::MemorySecretStore>();
  std::shared_ptr<tavelo_testing::FakeTransportFactory> transports =
      std::make_shared<tavelo_testing::FakeTransportFactory>();
  // When set, used instead of `transports` (real HTTPS to a fake site).
  std::shared_ptr<const pos_core::erp::TransportFactory> real_transports;
  // When set, the application's built-in server address.
  std::optional<std::string> default_server_url;
  // One worker, so background tasks run in the order they were started.
  std::shared_ptr<pos_core::app::TaskPool> tasks = std::make_shared<pos_core::app::TaskPool>(1);
  // Runs on the set-up before it is opened (an extra migration, a hub link).
  std::function<void(restaurant_core::service::Setup&)> adjust;
  // The set-up of the last start.
  restaurant_core::service::Setup setup;
};

class Service {
 public:
  explicit Service(std::string_view restaurant_settings = R"({"enabled":1})",
                   std::function<void(restaurant_core::service::Setup&)> adjust = {});

  restaurant_core::service::Restaurant& restaurant() { return *restaurant_; }
  std::shared_ptr<restaurant_core::service::Restaurant> handle() { return restaurant_; }
  tavelo_testing::FakeClock& clock() { return *starter_.clock; }
  RecordingSink& sink() { return *starter_.sink; }
  tavelo_testing::MemorySecretStore& secrets() { return *starter_.secrets; }
  const std::filesystem::path& dir() const { return dir_.path(); }
  // Waits (at most 10 s) until the background tasks started so far, and the
  // tasks those started, have finished.
  void drain();
  // Runs `sql` (no parameters) in the service's database step.
  void exec(std::string_view sql);
  std::int64_t count(std::string_view sql);
  std::string text(std::string_view sql);

 private:
  tavelo_testing::TempDir dir_;
  ServiceStarter starter_;
  std::shared_ptr<restaurant_core::service::Restaurant> restaurant_;
};

// A day close with every mode counted as the shift expects it: no reason,
// no carry-over, nothing printed.
inline restaurant_core::service::day_close::CloseDayInput counted_as_expected(
    const std::vector<pos_core::types::ShiftAmount>& expected) {
  restaurant_core::service::day_close::CloseDayInput in;
  in.counted = expected;
  return in;
}

}  // namespace restaurant_testing
