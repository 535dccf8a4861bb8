/*
 * Tests the application from its start onwards, against a fixture that supplies the database
 * connection, clock, secret store, transport factory, status observer and extensions. Most tests
 * first put the fixture into a given state, then start the app, because the start itself reads the
 * device profile and credentials, takes over old leases and runs module migrations. Results are
 * checked through the app, through the fixture's records, by SQL on the shared database and in the
 * captured log. Later tests cover database access, event transactions, transport swapping, the
 * update endpoint and background tasks.
 */
#include "pos_core/app/pos_app.hpp"

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>

#include "pos_core/repo/device.hpp"
#include "pos_core/repo/outbox.hpp"
#include "tavelo_testing/fake_app.hpp"
#include "tavelo_testing/log_capture.hpp"

namespace pos_core::app {
namespace {

using namespace std::chrono_literals;
using tavelo_testing::AppFixture;
using tavelo_testing::LogCapture;
using Op = tavelo_testing::MemorySecretStore::Op;

constexpr std::string_view kServer = "https://erp.example.com";

// Returns null after a failed start, so a test should assert the pointer before using it.
std::shared_ptr<PosApp> must_start(AppFixture& f) {
  auto app = f.start();
  EXPECT_TRUE(app) << app.error().message;
  return app ? *app : nullptr;
}

// A registered till with no stored key pair still starts, but without a transport. The problem
// must show in four places: the error of require_transport, the status snapshot, the status sent
// to the observer and exactly one warning.
TEST(PosApp, ARegisteredTillWithoutItsKeyPairNeedsAttention) {
  AppFixture f;
  f.register_device(kServer);
  // The capture has to exist before the start, since the warning is written while the app starts.
  LogCapture log(logging::Level::Info);
  auto app = must_start(f);
  ASSERT_TRUE(app);
  EXPECT_EQ(app->transport(), nullptr);
  EXPECT_EQ(app->require_transport().error(),
            error::not_configured("Connect this till to the tavelo erp server first"));
  const auto status = app->sync().snapshot();
  EXPECT_EQ(status.phase, types::SyncPhase::NeedsAttention);
  EXPECT_EQ(status.last_error, "Server credentials are missing; reconnect this till");
  const auto warnings = log.matching("no stored credentials for the configured server");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find(" WARN pos_core::app: no stored credentials for the configured server"),
            std::string::npos);
  ASSERT_FALSE(f.observer().statuses().empty());
  EXPECT_EQ(f.observer().statuses().back().phase, types::SyncPhase::NeedsAttention);
  EXPECT_TRUE(f.transports().created().empty());
}

// Without a configured server there is no key to look up, so the start must not even query the
// secret store. Capturing from Trace level makes sure that quieter log lines do not mention
// credentials either.
TEST(PosApp, ATillWithoutAServerKeepsItsPhaseAndSaysNothingOfCredentials) {
  AppFixture f;
  LogCapture log(logging::Level::Trace);
  auto app = must_start(f);
  ASSERT_TRUE(app);
  EXPECT_EQ(app->transport(), nullptr);
  EXPECT_EQ(app->sync().snapshot().phase, types::SyncPhase::Idle);
  EXPECT_EQ(app->sync().snapshot().last_error, std::nullopt);
  for (const auto& line : log.lines()) EXPECT_EQ(line.find("credential"), std::string::npos) << line;
  EXPECT_EQ(f.secrets().calls(Op::Get), 0);
}

// A server address alone is not a registration. The connection is saved without any key pair, yet
// the phase stays Idle, where a registered till in the same position would need attention.
TEST(PosApp, AConnectedButUnregisteredTillKeepsItsPhase) {
  AppFixture f;
  ASSERT_TRUE(repo::device::ensure(f.conn(), f.clock().now()));
  ASSERT_TRUE(repo::device::save_connection(f.conn(), kServer, "u", "15", false, false, f.clock().now()));
  auto app = must_start(f);
  ASSERT_TRUE(app);
  EXPECT_EQ(app->sync().snapshot().phase, types::SyncPhase::Idle);
}

TEST(PosApp, TheStoredKeyPairOpensTheTransport) {
  AppFixture f;
  f.register_device(kServer);
  // The stored entry is split at its first colon only: "KEY:SE:CRET" gives the key "KEY" and the
  // secret "SE:CRET". Splitting at the last colon would cut the secret short.
  ASSERT_TRUE(f.secrets().set(kServer, "KEY:SE:CRET"));
  LogCapture log(logging::Level::Warn);
  auto app = must_start(f);
  ASSERT_TRUE(app);
  EXPECT_EQ(app->transport(), f.transports().transport());
  ASSERT_EQ(f.transports().created().size(), 1u);
  EXPECT_EQ(f.transports().created()[0].server_url, kServer);
  EXPECT_EQ(f.transports().created()[0].credentials.key, "KEY");
  EXPECT_EQ(f.transports().created()[0].credentials.secret, "SE:CRET");
  EXPECT_EQ(app->sync().snapshot().phase, types::SyncPhase::Idle);
  EXPECT_TRUE(log.lines().empty());
}

// The terminal role together with a hub fingerprint selects a different kind of transport. The app
// gets one, but the fixture's factory is never asked, so its list of created transports stays
// empty.
TEST(PosApp, APairedTillSpeaksToItsHubOverThePinnedLink) {
  AppFixture f;
  f.register_device("https://192.168.1.20:8456");
  ASSERT_TRUE(f.conn().execute("UPDATE device_profile SET role = 'terminal', hub_fingerprint = ?1",
                               std::string(64, 'a')));
  ASSERT_TRUE(f.secrets().set("https://192.168.1.20:8456", "TERM-1:secret"));
  auto app = must_start(f);
  ASSERT_TRUE(app);
  EXPECT_NE(app->transport(), nullptr);
  EXPECT_TRUE(f.transports().created().empty());
  EXPECT_EQ(app->sync().snapshot().phase, types::SyncPhase::Idle);
}

// Each case breaks another step between the stored entry and a working transport. The start must
// succeed every time, with no transport, the NeedsAttention phase and a single warning that names
// the cause.
TEST(PosApp, CredentialProblemsAreWarningsAndNeverStopTheStart) {
  struct Case {
    const char* what;
    // Returns void because the ASSERT macros inside need it. A failing ASSERT leaves only the
    // setup function, not the test around it.
    std::function<void(AppFixture&)> setup;
    std::string warning;
  };
  const std::vector<Case> cases = {
      {"malformed", [](AppFixture& f) { ASSERT_TRUE(f.secrets().set(kServer, "no-colon")); },
       "stored credentials are malformed"},
      {"store down", [](AppFixture& f) { f.secrets().fail_always(Op::Get, "no Secret Service"); },
       "credential store unavailable: credential store: no Secret Service"},
      {"factory refuses",
       [](AppFixture& f) {
         ASSERT_TRUE(f.secrets().set(kServer, "K:S"));
         f.transports().fail_with(erp::ErpError::bad_response("API key contains invalid characters"));
       },
       "could not build transport: unexpected server response: API key contains invalid characters"},
      {"paired till without the hub's fingerprint",
       [](AppFixture& f) {
         ASSERT_TRUE(f.secrets().set(kServer, "K:S"));
         ASSERT_TRUE(f.conn().execute("UPDATE device_profile SET role = 'terminal'"));
       },
       "could not build transport: unexpected server response: the branch master's certificate fingerprint is "
       "missing"},
  };
  for (const auto& c : cases) {
    AppFixture f;
    // Registration comes before setup, as the last case updates the device_profile row and
    // overwrites only its role.
    f.register_device(kServer);
    c.setup(f);
    LogCapture log(logging::Level::Warn);
    auto app = f.start();
    ASSERT_TRUE(app) << c.what << ": " << app.error().message;
    EXPECT_EQ((*app)->transport(), nullptr) << c.what;
    EXPECT_EQ((*app)->sync().snapshot().phase, types::SyncPhase::NeedsAttention) << c.what;
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u) << c.what;
    EXPECT_NE(lines[0].find("WARN pos_core::app: " + c.warning), std::string::npos) << lines[0];
    // The colon belongs to the search: a bare "S" would also match "Secret Service" in a
    // legitimate warning, while ":S" occurs only if the pair "K:S" is printed.
    EXPECT_EQ(lines[0].find(":S"), std::string::npos) << "no secret in the log";
  }
}

// A run killed mid-push leaves its push lease and the leased rows with
// leases that have not expired; the next start takes them over at once.
TEST(PosApp, AStartTakesOverTheLeasesOfAnEarlierRun) {
  AppFixture f;
  // Inserts through the repository, since no app is running yet. It returns the event id, which
  // the lease update below uses to find its row.
  auto queue = [&](const char* local_id) {
    repo::outbox::NewEvent ev;
    ev.aggregate_type = "Customer";
    ev.operation = "submit";
    ev.aggregate_local_id = local_id;
    ev.label = "x";
    ev.payload = json::Value::object();
    return *repo::outbox::insert(f.conn(), ev, f.clock().now());
  };
  // Seconds left on each lease: A ran out a second ago, B has 60 s and C 119 s. All three must be
  // reclaimed, so a start may not wait for expiry.
  const std::pair<const char*, std::chrono::seconds> leases[] = {{"A", -1s}, {"B", 60s}, {"C", 119s}};
  for (const auto& [id, left] : leases)
    ASSERT_TRUE(f.conn().execute(
        "UPDATE sync_outbox SET state = 'leased', lease_owner = 'till-old', lease_until = ?1 WHERE event_id = ?2",
        clock::iso(f.clock().now() + left), queue(id)));
  // The push lease is a separate single row. Were it left with the old owner for 119 s, the freed
  // events would still be held up behind it.
  ASSERT_TRUE(f.conn().execute("UPDATE sync_lease SET owner = 'till-old', lease_until = ?1 WHERE id = 1",
                               clock::iso(f.clock().now() + 119s)));
  LogCapture log(logging::Level::Info);
  auto app = must_start(f);
  ASSERT_TRUE(app);
  // Reclaimed rows must have no owner and be due right now. The exact time comparison holds
  // because nothing advances the test clock in between.
  EXPECT_EQ(f.conn().query_int64("SELECT COUNT(*) FROM sync_outbox WHERE state = 'retry' AND lease_owner IS NULL "
                                 "AND next_attempt_at = ?1",
                                 clock::iso(f.clock().now()))
                ->value_or(0),
            3);
  EXPECT_EQ(f.conn().query_text("SELECT COALESCE(owner, '') FROM sync_lease WHERE id = 1")->value_or("?"), "");
  const auto lines = log.matching("took over the outbox leases of an earlier run");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(" INFO pos_core::app: took over the outbox leases of an earlier run reclaimed=3"),
            std::string::npos)
      << lines[0];
  // Rows in the retry state count as pending, and the start has already published that count.
  EXPECT_EQ(app->sync().snapshot().pending, 3);
}

TEST(PosApp, TheDeviceRowIsMadeOnceAndKept) {
  AppFixture f;
  auto first = must_start(f);
  ASSERT_TRUE(first);
  auto id = f.conn().query_text("SELECT device_id FROM device_profile WHERE id = 1");
  ASSERT_TRUE(id && *id);
  // Releases the first app before another is started on the same fixture, so the second start
  // meets the existing row as it would after a restart.
  first.reset();
  auto second = must_start(f);
  EXPECT_EQ(*f.conn().query_text("SELECT device_id FROM device_profile WHERE id = 1"), *id);
  EXPECT_EQ(f.conn().query_int64("SELECT COUNT(*) FROM device_profile")->value_or(0), 1);
}

// A start leaves no user and no lock, and the session view has no staff. The last activity is set
// to the start time instead of being left empty.
TEST(PosApp, NobodyIsSignedInAfterAStart) {
  AppFixture f;
  auto app = must_start(f);
  ASSERT_TRUE(app);
  const auto [lock, user] = app->session_snapshot();
  EXPECT_FALSE(lock);
  EXPECT_EQ(user, std::nullopt);
  const auto state = app->session_state();
  ASSERT_TRUE(state.view);
  EXPECT_EQ(state.view->staff, std::nullopt);
  EXPECT_EQ(state.last_activity.wall, f.clock().now());
  EXPECT_EQ(app->info().platform, "linux");
}

TEST(PosApp, TheDevicePinLimitIsChecked) {
  struct Case {
    extension::DevicePinCap cap;
    // Both ends of the range are tried: 5 failures in 60 s and 1000 in 86,400 s (one day) pass,
    // while 4 and 1001 fail. Only the failure count goes out of range here; both windows are
    // valid.
    bool ok;
  } cases[] = {{{60s, 4}, false}, {{60s, 5}, true}, {{86'400s, 1000}, true}, {{86'400s, 1001}, false}};
  for (const auto& c : cases) {
    AppFixture f;
    f.extensions().device_pin_limit = c.cap;
    auto app = f.start();
    EXPECT_EQ(app.has_value(), c.ok) << c.cap.failures;
    if (!app) {
      EXPECT_EQ(app.error(),
                error::validation("The device PIN limit must allow 5 to 1000 wrong PINs within a minute to a day"));
    }
  }
}

TEST(PosApp, ModuleSetsAreBroughtUpToDate) {
  AppFixture f;
  f.extensions().enable_branch();
  auto app = must_start(f);
  ASSERT_TRUE(app);
  // Two rows are expected because the branch module records one row for each of its migrations.
  // The second start below must accept this history without running them again.
  EXPECT_EQ(f.conn().query_int64("SELECT COUNT(*) FROM module_migration_history WHERE module = 'pos_core_branch'")
                ->value_or(0),
            2);
  app.reset();
  ASSERT_TRUE(must_start(f));  // all recorded: nothing changes
}

// A null service is reported as an error result when the app is built, and the message names the
// service, so the gap does not surface later on first use.
TEST(PosApp, MissingServicesAreRefused) {
  AppFixture f;
  auto deps = f.deps();
  deps.secrets = nullptr;
  auto app = PosApp::from_connection(f.connect(), f.info(), std::move(deps));
  ASSERT_FALSE(app);
  EXPECT_EQ(app.error(), error::internal("the application needs its secrets"));
}

// An exception in a database callback becomes an Internal error for the caller and a panic line in
// the log; it does not escape with_db.
TEST(PosApp, WithDbCatchesBugsAndRefusesNesting) {
  AppFixture f;
  auto app = must_start(f);
  ASSERT_TRUE(app);
  LogCapture log(logging::Level::Error);
  auto r = app->with_db([](db::Connection&) -> Result<int> { throw std::runtime_error("boom"); });
  EXPECT_EQ(r.error(), error::internal("database task failed: boom"));
  EXPECT_TRUE(log.contains("ERROR tavelo_restaurant_lib::logging: panic: database task: boom"));
  // Calling with_db from inside its own callback fails instead of waiting for itself. Code that
  // already has a Connection should pass it on.
  auto nested = app->with_db([&](db::Connection&) -> Result<int> {
    return app->with_db([](db::Connection&) -> Result<int> { return 1; });
  });
  EXPECT_EQ(nested.error().kind, ErrorKind::Internal);
  EXPECT_TRUE(nested.error().message.starts_with("database task failed: "));
  // The lock is usable again.
  auto ok = app->with_db([](db::Connection& c) { return c.query_int64("SELECT 41 + 1"); });
  ASSERT_TRUE(ok);
  EXPECT_EQ(**ok, 42);
}

// The document row and its event share one transaction, so either both are stored or neither is.
TEST(PosApp, EnqueueWithCommitsTheDocumentAndItsEventsTogether) {
  AppFixture f;
  auto app = must_start(f);
  ASSERT_TRUE(app);
  auto queue = [](EventTx& tx, std::string aggregate) -> Result<std::string> {
    // Written before the enqueue so that a refused event leaves something to roll back. With
    // "Unknown Doc" the settings row must be gone afterwards; with "Customer" it stays.
    TRY(tx.conn().execute("INSERT INTO settings (key, value, updated_at) VALUES ('k', 'v', 't')"));
    repo::outbox::NewEvent ev;
    ev.aggregate_type = std::move(aggregate);
    ev.operation = "submit";
    ev.aggregate_local_id = "C-1";
    ev.label = "Customer";
    ev.payload = json::Value::object();
    return tx.enqueue(std::move(ev));
  };
  auto refused = app->enqueue_with([&](EventTx& tx) { return queue(tx, "Unknown Doc"); });
  EXPECT_EQ(refused.error(), error::validation("Unknown document type \"Unknown Doc\""));
  EXPECT_EQ(f.conn().query_int64("SELECT COUNT(*) FROM settings WHERE key = 'k'")->value_or(-1), 0);
  auto id = app->enqueue_with([&](EventTx& tx) { return queue(tx, "Customer"); });
  ASSERT_TRUE(id) << id.error().message;
  EXPECT_EQ(f.conn().query_int64("SELECT COUNT(*) FROM settings WHERE key = 'k'")->value_or(-1), 1);
  EXPECT_EQ(f.conn().query_text("SELECT aggregate_type FROM sync_outbox WHERE event_id = ?1", *id)->value_or(""),
            "Customer");
}

// The online state has three values. After a start it is unknown: is_online is false but
// may_be_online is true. Only an explicit set_online(false) makes may_be_online false.
TEST(PosApp, TransportSwapAndTheOnlineFlag) {
  AppFixture f;
  auto app = must_start(f);
  ASSERT_TRUE(app);
  EXPECT_FALSE(app->is_online());
  EXPECT_TRUE(app->may_be_online());
  auto t = std::make_shared<tavelo_testing::ScriptedTransport>();
  app->set_transport(t);
  auto held = app->transport();
  app->set_transport(nullptr);
  EXPECT_EQ(held, t);  // a call in flight keeps its transport
  EXPECT_EQ(app->transport(), nullptr);
  app->sync().set_online(false);
  EXPECT_FALSE(app->may_be_online());
  app->sync().set_online(true);
  EXPECT_TRUE(app->is_online());
}

// The endpoint is worked out anew on every call, so this one app sees each later change to the
// profile and the secrets. An unregistered till, a missing entry and a malformed entry all give no
// endpoint, without an error.
TEST(PosApp, UpdateEndpoint) {
  AppFixture f;
  auto app = must_start(f);
  ASSERT_TRUE(app);
  EXPECT_EQ(*app->update_endpoint(), std::nullopt);  // not registered

  // The two trailing slashes are part of the secret store's key, so the entry is set under the
  // same text. They are dropped only when the URL is built.
  f.register_device("https://erp.example.com//");
  // The device id needs escaping: "dev 1/2" must appear as "dev%201%2F2" in the query. The
  // placeholders in double braces stay unfilled in the template.
  ASSERT_TRUE(f.conn().execute("UPDATE device_profile SET device_id = 'dev 1/2', hub_fingerprint = 'ab:cd'"));
  EXPECT_EQ(*app->update_endpoint(), std::nullopt);  // no entry
  ASSERT_TRUE(f.secrets().set("https://erp.example.com//", "nocolon"));
  EXPECT_EQ(*app->update_endpoint(), std::nullopt);
  ASSERT_TRUE(f.secrets().set("https://erp.example.com//", "KEY:SECRET"));
  auto e = app->update_endpoint();
  ASSERT_TRUE(e && *e) << (e ? "none" : e.error().message);
  EXPECT_EQ((*e)->url_template,
            "https://erp.example.com/api/method/tavelo_pos_api.api.update.check?target={{target}}-{{arch}}"
            "&current_version={{current_version}}&device_id=dev%201%2F2");
  EXPECT_EQ((*e)->authorization, "token KEY:SECRET");
  EXPECT_EQ((*e)->pinned_fingerprint, std::nullopt);  // a standalone till pins nothing

  // The fingerprint was already stored; changing the role alone is what makes it count.
  ASSERT_TRUE(f.conn().execute("UPDATE device_profile SET role = 'terminal'"));
  EXPECT_EQ((*app->update_endpoint())->pinned_fingerprint, "ab:cd");

  // A store that cannot be read is an error, unlike a missing entry, so callers can tell a failure
  // from a till that has no endpoint.
  f.secrets().fail_next(Op::Get, "locked");
  EXPECT_EQ(app->update_endpoint().error(), error::internal("credential store: locked"));
}

// The gateway URL is kept in parsed form, so its path can be checked by itself.
TEST(PosApp, KeepsTheDeviceGateway) {
  AppFixture f;
  auto app = must_start(f);
  ASSERT_TRUE(app);
  auto g = app->gateway();
  ASSERT_TRUE(g);
  EXPECT_EQ(g->url.path, "/api/device/find-site");
  EXPECT_EQ(g->site_domain, "tavelo.cloud");
}

TEST(PosApp, ATaskThatThrowsLeavesAPanicLineInTheLogFile) {
  AppFixture f;
  auto deps = f.deps();
  deps.tasks = std::make_shared<TaskPool>(1);  // one worker: the tasks run in order
  auto started = PosApp::from_connection(f.connect(), f.info(), std::move(deps));
  ASSERT_TRUE(started);
  auto app = *started;
  LogCapture log(logging::Level::Info);
  // Set by the second task. With one worker, waiting for it means that "demo" has already thrown
  // and been logged, and that the worker survived the exception to run another task.
  std::promise<void> ran;
  ASSERT_TRUE(app->spawn("demo", [] { throw std::runtime_error("boom in a task"); }));
  ASSERT_TRUE(app->spawn("after", [&] { ran.set_value(); }));
  ran.get_future().wait();
  const auto lines = log.matching("panic: ");
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines[0].find("ERROR tavelo_restaurant_lib::logging: panic: task demo: boom in a task"), std::string::npos)
      << lines[0];
}

// Taking the value also resets it. The first take discards whatever the start recorded, the step
// that creates a table then gives a duration above zero, and a further take with no step in
// between gives zero.
TEST(PosApp, KeepsTheLongestDatabaseStepUntilAsked) {
  AppFixture f;
  auto app = must_start(f);
  ASSERT_TRUE(app);
  (void)app->take_longest_db_hold();
  ASSERT_TRUE(app->with_db([](db::Connection& c) { return c.exec("CREATE TABLE t (x); INSERT INTO t VALUES (1)"); }));
  EXPECT_GT(app->take_longest_db_hold().count(), 0);
  EXPECT_EQ(app->take_longest_db_hold().count(), 0);
}

}  // namespace
}  // namespace pos_core::app
