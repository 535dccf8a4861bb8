#include "tavelo_restaurant_lib/startup.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "restaurant_core/service/commands.hpp"
#include "restaurant_testing/outlet.hpp"
#include "restaurant_testing/service.hpp"
#include "tavelo_testing/fake_app.hpp"
#include "tavelo_testing/fake_clock.hpp"
#include "tavelo_testing/memory_secret_store.hpp"
#include "tavelo_testing/parsed_json.hpp"
#include "tavelo_testing/temp_dir.hpp"

namespace tavelo_restaurant_lib {
namespace {

namespace fs = std::filesystem;

struct Opened {
  tavelo_testing::TempDir dir;
  std::shared_ptr<tavelo_testing::FakeClock> clock = std::make_shared<tavelo_testing::FakeClock>();
  std::shared_ptr<restaurant_testing::RecordingSink> sink = std::make_shared<restaurant_testing::RecordingSink>();

  production::ServiceInputs inputs() const {
    production::ServiceInputs in;
    in.extensions.hub_statics.push_back({"/kds/", dir / "kds"});
    in.server_directory = production::directory_endpoint("https://directory.example.com/api/servers").value();
    in.deps.secrets = std::make_shared<tavelo_testing::MemorySecretStore>();
    in.deps.transports = std::make_shared<tavelo_testing::FakeTransportFactory>();
    in.deps.clock = clock;
    in.deps.tasks = std::make_shared<pos_core::app::TaskPool>(1);
    return in;
  }
  pos_core::app::AppInfo info(const fs::path& data) const {
    pos_core::app::AppInfo i;
    i.data_dir = data;
    i.app_version = "0.11.2";
    return i;
  }
};

TEST(OpenService, TheRestaurantOpensOverTheCoreWithItsEventsOnTheSink) {
  Opened o;
  auto state = open_service(o.inputs(), o.info(o.dir / "data"), o.sink);
  ASSERT_TRUE(state) << state.error().display();
  const AppState& s = **state;
  ASSERT_TRUE(s.restaurant);
  EXPECT_EQ(s.pos.get(), &s.restaurant->app());
  EXPECT_TRUE(fs::is_regular_file(o.dir / "data" / "tavelo-restaurant.db"));

  // The server's requested retries are the first pulled entity of the
  // application; the restaurant's own follow; the hub's static route is kept.
  const auto& ext = s.pos->deps().extensions;
  ASSERT_FALSE(ext.entities.empty());
  EXPECT_EQ(ext.entities.front()->name(), "sync_retry");
  EXPECT_GT(ext.entities.size(), 1u);
  EXPECT_TRUE(s.pos->registry().entity("sync_retry"));
  ASSERT_EQ(ext.hub_statics.size(), 1u);
  EXPECT_EQ(ext.hub_statics[0].path, "/kds/");
  EXPECT_EQ(ext.identifiers.database_file, "tavelo-restaurant.db");
  ASSERT_TRUE(s.server_directory);
  EXPECT_EQ(s.server_directory->url.host, "directory.example.com");

  // An order change reaches the sink.
  ASSERT_TRUE(s.pos->with_db([&](pos_core::db::Connection& conn) -> pos_core::Result<void> {
    restaurant_testing::seed_outlet(conn, o.clock->now(), tavelo_testing::parsed(R"({"enabled":1})"));
    return {};
  }));
  auto order = restaurant_core::service::order_create(
      *s.restaurant, tavelo_testing::parsed(R"({"local_id":"O-1","order_type":"takeaway","items":[]})"));
  ASSERT_TRUE(order) << order.error().message;
  EXPECT_EQ(o.sink->events_of("orders://changed"),
            std::vector<std::string>{R"(orders://changed {"localIds":["O-1"]})"});
}

TEST(OpenService, AFailureIsTheCoresError) {
  Opened o;
  std::ofstream(o.dir / "taken") << "a file, not a folder";
  auto state = open_service(o.inputs(), o.info(o.dir / "taken" / "data"), o.sink);
  ASSERT_FALSE(state);
  EXPECT_TRUE(state.error().display().starts_with("io error: ")) << state.error().display();
}

}  // namespace
}  // namespace tavelo_restaurant_lib
