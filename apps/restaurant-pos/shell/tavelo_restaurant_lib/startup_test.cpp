/*
 * Opens the real restaurant service over a temporary data folder and checks how it is put together
 * and how PIN, lock and pull rules behave in it. `Opened` fills the service's inputs by hand to
 * test `open_service` itself, while `ProductionService` takes them from `gather` and swaps in
 * fakes, so production's own choices are under test. Nothing here calls `start`, so none of its
 * background loops run. The tests call single steps such as `check_idle_lock` and `pull_phase`
 * themselves, which keeps timing under their control.
 */
#include "tavelo_restaurant_lib/startup.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "pos_core/app/app_sync_hooks.hpp"
#include "pos_core/base/pin.hpp"
#include "pos_core/repo/settings.hpp"
#include "pos_core/staff/pin_typing.hpp"
#include "pos_core/sync/pull.hpp"
#include "restaurant_core/service/commands.hpp"
#include "restaurant_testing/outlet.hpp"
#include "restaurant_testing/service.hpp"
#include "tavelo_testing/cashiers.hpp"
#include "tavelo_testing/fake_app.hpp"
#include "tavelo_testing/fake_clock.hpp"
#include "tavelo_testing/memory_secret_store.hpp"
#include "tavelo_testing/parsed_json.hpp"
#include "tavelo_testing/temp_dir.hpp"

namespace tavelo_restaurant_lib {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Declare it before the state opened from it: locals are destroyed in reverse order, so the
// service is gone before its folder, clock and sink holder.
struct Opened {
  tavelo_testing::TempDir dir;
  std::shared_ptr<tavelo_testing::FakeClock> clock = std::make_shared<tavelo_testing::FakeClock>();
  std::shared_ptr<restaurant_testing::RecordingSink> sink = std::make_shared<restaurant_testing::RecordingSink>();

  // Secrets, transports and task pool are new on each call, but the clock is the fixture's own, so
  // a test can read the same time as the service. The observer stays null, as in `start`, because
  // the service's start-up sets the restaurant's.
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
  // `pos` is taken from the restaurant's own application object, so both pointers must lead to one
  // instance.
  EXPECT_EQ(s.pos.get(), &s.restaurant->app());
  // The test never creates "data", so opening has to make the folder as well as the database.
  EXPECT_TRUE(fs::is_regular_file(o.dir / "data" / "tavelo-restaurant.db"));

  // The server's requested retries are the first pulled entity of the
  // application; the restaurant's own follow; the hub's static route is kept.
  const auto& ext = s.pos->deps().extensions;
  ASSERT_FALSE(ext.entities.empty());
  EXPECT_EQ(ext.entities.front()->name(), "sync_retry");
  // More than one entity shows that putting the retries at the front kept those the setup already
  // had.
  EXPECT_GT(ext.entities.size(), 1u);
  EXPECT_TRUE(s.pos->registry().entity("sync_retry"));
  ASSERT_EQ(ext.hub_statics.size(), 1u);
  EXPECT_EQ(ext.hub_statics[0].path, "/kds/");
  EXPECT_EQ(ext.identifiers.database_file, "tavelo-restaurant.db");
  ASSERT_TRUE(s.server_directory);
  EXPECT_EQ(s.server_directory->url.host, "directory.example.com");

  // An order change reaches the sink.
  ASSERT_TRUE(s.pos->with_db([&](pos_core::db::Connection& conn) -> pos_core::Result<void> {
    // The order below needs an outlet to belong to, so one is seeded straight into the database
    // first.
    restaurant_testing::seed_outlet(conn, o.clock->now(), tavelo_testing::parsed(R"({"enabled":1})"));
    return {};
  }));
  auto order = restaurant_core::service::order_create(
      *s.restaurant, tavelo_testing::parsed(R"({"local_id":"O-1","order_type":"takeaway","items":[]})"));
  ASSERT_TRUE(order) << order.error().message;
  // The whole list is compared: one order made gives exactly one event, carrying that order's
  // local id.
  EXPECT_EQ(o.sink->events_of("orders://changed"),
            std::vector<std::string>{R"(orders://changed {"localIds":["O-1"]})"});
}

TEST(OpenService, AFailureIsTheCoresError) {
  Opened o;
  // A plain file where a parent folder is needed makes creating "taken/data" fail whatever rights
  // the user running the test has.
  std::ofstream(o.dir / "taken") << "a file, not a folder";
  auto state = open_service(o.inputs(), o.info(o.dir / "taken" / "data"), o.sink);
  ASSERT_FALSE(state);
  // `start` returns this same display text when the service does not open, so it is what the user
  // gets to read.
  EXPECT_TRUE(state.error().display().starts_with("io error: ")) << state.error().display();
}


// The service as the program opens it: the inputs `gather` makes for the
// restaurant, opened by `open_service`, with only the keychain and the
// network faked (and the clock, where a rule is timed).
class ProductionService {
 public:
  // Throws on failure because gtest's `ASSERT_` macros return from the function and cannot be used
  // in a constructor. Without a `clock`, the one `gather` chose stays in place.
  explicit ProductionService(std::shared_ptr<pos_core::clock::Clock> clock = nullptr) {
    auto in = production::gather(std::nullopt, nullptr, std::make_shared<pos_core::app::TaskPool>(1));
    in.deps.secrets = secrets;
    in.deps.transports = transports;
    if (clock) in.deps.clock = std::move(clock);
    pos_core::app::AppInfo info;
    info.data_dir = dir / "data";
    info.app_version = "0.11.2";
    auto opened = open_service(std::move(in), std::move(info), std::make_shared<restaurant_testing::RecordingSink>());
    if (!opened) throw std::runtime_error(opened.error().display());
    state = std::move(*opened);
  }

  pos_core::app::PosApp& app() { return *state->pos; }
  // A failed `ASSERT_TRUE` leaves only this helper, not the calling test. The row is written
  // directly to the database, so the session has to be refreshed afterwards for the application to
  // take it into account.
  void cashier(const tavelo_testing::TestCashier& c) {
    ASSERT_TRUE(app().with_db([&](pos_core::db::Connection& conn) -> pos_core::Result<void> {
      tavelo_testing::add_cashier(conn, c);
      return {};
    }));
    app().refresh_session();
  }
  std::string column(std::string_view user, std::string_view column) {
    auto v = app().with_db([&](pos_core::db::Connection& conn) {
      return conn.query_text("SELECT COALESCE(" + std::string(column) + ", '') FROM cashier WHERE user = ?1", user);
    });
    return v && *v ? **v : "<none>";
  }

  // The folder and the fakes are declared before `state`, so they exist when the constructor body
  // uses them and outlive the service on destruction.
  tavelo_testing::TempDir dir;
  std::shared_ptr<tavelo_testing::MemorySecretStore> secrets = std::make_shared<tavelo_testing::MemorySecretStore>();
  std::shared_ptr<tavelo_testing::FakeTransportFactory> transports =
      std::make_shared<tavelo_testing::FakeTransportFactory>();
  std::shared_ptr<AppState> state;
};

TEST(ProductionService, ARightPinSealsTheServersHashAtTheCalibratedCount) {
  ProductionService p;
  const std::string server_hash = tavelo_testing::server_pin_hash("2468");
  p.cashier({"sara", "Sara", "2468", {"Cashier"}});
  // Makes sure the row starts with the server's hash; otherwise the sealing checked below could
  // have happened before the unlock.
  ASSERT_EQ(p.column("sara", "pin_hash"), server_hash);

  ASSERT_TRUE(p.app().unlock("sara", "2468"));
  const std::string stored = p.column("sara", "pin_hash");
  const auto parsed = pos_core::staff::pin::StoredPin::parse(stored);
  ASSERT_TRUE(parsed && parsed->sealed()) << stored;
  // The count must be the one calibrated in this process, not whatever the server used for its
  // hash.
  EXPECT_EQ(parsed->hash.rounds, pos_core::staff::pin::PinRounds::rounds());
  const auto key = p.app().pin_key();
  ASSERT_TRUE(key);
  EXPECT_EQ(*parsed->key_id, key->id);
  // The source column ties the sealed hash to the server hash it was made from, through a tag that
  // depends on the key.
  EXPECT_EQ(p.column("sara", "pin_source"), key->source_tag(server_hash));
  // The key itself belongs in the secret store; the row holds just its id.
  EXPECT_TRUE(p.secrets->entries().contains(std::string(pos_core::app::kPinHashKeyAccount)));

  // The sealed hash answers as the server's did.
  p.app().lock();
  // Locking first makes both attempts go through the stored sealed hash, one wrong and one right.
  EXPECT_EQ(p.app().unlock("sara", "1357").error().message, "Wrong PIN");
  EXPECT_TRUE(p.app().unlock("sara", "2468"));
}

TEST(ProductionService, TheTwentiethWrongPinOverSeveralCashiersLocksTheDevice) {
  ProductionService p;
  const std::vector<std::string> users{"c1", "c2", "c3", "c4", "c5"};
  for (const auto& u : users) p.cashier({u, u, "2468", {"Cashier"}});
  p.cashier({"sara", "Sara", "1357", {"Cashier"}});
  // Four wrong PINs each: no cashier reaches a lock-out of their own.
  for (int i = 0; i < 19; ++i)
    ASSERT_EQ(p.app().unlock(users[i % 5], "0000").error().message, "Wrong PIN") << i;
  // Attempts 0 to 18 give c1 to c4 four wrong PINs each and c5 three. Here 19 % 5 is 4, so c5 gets
  // its fourth, and the refusal can come only from the count for the whole device.
  auto twentieth = p.app().unlock(users[19 % 5], "0000");
  ASSERT_FALSE(twentieth);
  EXPECT_EQ(twentieth.error().message, "Too many attempts, try again in 60 s");
  // The device is locked for everyone, a right PIN too.
  auto right = p.app().unlock("sara", "1357");
  ASSERT_FALSE(right);
  EXPECT_EQ(right.error().message, "Too many attempts, try again in 60 s");
  auto audits = p.app().with_db([](pos_core::db::Connection& conn) {
    return conn.query_int64("SELECT COUNT(*) FROM audit_event WHERE event_type = 'device_pin_locked_out'");
  });
  ASSERT_TRUE(audits && *audits);
  // Two calls were refused with the lock-out message, but only the one that caused it is recorded.
  EXPECT_EQ(**audits, 1);
}

TEST(ProductionService, TheIdleLockFollowsTheBootClock) {
  auto clock = std::make_shared<tavelo_testing::FakeClock>();
  ProductionService p(clock);
  p.cashier({"sara", "Sara", "2468", {"Cashier"}});
  // The limit is stored before the unlock, so it already applies when the idle time starts.
  ASSERT_TRUE(p.app().with_db([&](pos_core::db::Connection& conn) {
    pos_core::types::Settings settings;
    settings.auto_lock_minutes = 5;
    return pos_core::repo::settings::set_raw(conn, pos_core::repo::settings::kAppSettingsKey,
                                             pos_core::json::to_text(settings), clock->now());
  }));
  ASSERT_TRUE(p.app().unlock("sara", "2468"));
  // The wall clock set back an hour does not postpone the lock: five minutes
  // passed on the boot clock.
  clock->set_wall_only(clock->now() - 1h);
  clock->advance(299s);
  // The limit is 5 x 60 = 300 s: 299 s is still open, and the next second locks, so reaching the
  // limit is enough.
  EXPECT_FALSE(p.app().check_idle_lock());
  clock->advance(1s);
  EXPECT_TRUE(p.app().check_idle_lock());
  auto view = p.app().session_view();
  ASSERT_TRUE(view);
  EXPECT_TRUE(view->locked);
}

TEST(ProductionService, ThePullAsksForSealedHashesWhileTheServersKeyIsHeld) {
  ProductionService p;
  // The key has to be in the store before the pull, since holding it is what makes the request ask
  // for sealed hashes.
  ASSERT_TRUE(p.secrets->set(pos_core::app::kPinSealKeyAccount, pos_core::staff::pin_typing::new_key()));
  const auto hooks = pos_core::app::sync_hooks_for(p.state->pos);
  // Runs one pull directly, without the sync loop, so the fake transport has recorded its calls by
  // the time this returns.
  pos_core::sync::pull_phase(pos_core::sync::SyncCtx{p.app(), hooks}, *p.transports->transport(), "DEV-1");
  const auto pulls = p.transports->transport()->calls("sync.pull_changes");
  ASSERT_FALSE(pulls.empty());
  // `find` gives a null pointer when the parameter is absent, hence the fatal check before it is
  // read.
  const auto* seal = pulls[0].params.find("pin_seal");
  ASSERT_TRUE(seal) << pos_core::json::to_string(pulls[0].params);
  // Compared as JSON text, so the number 1 passes while a string would show its quotes and fail.
  EXPECT_EQ(pos_core::json::to_string(*seal), "1");
}

}  // namespace
}  // namespace tavelo_restaurant_lib
