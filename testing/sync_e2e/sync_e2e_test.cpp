// The sync engine end to end: real tills against the fake ERP server over
// loopback HTTPS (certificate pinned, verification on).
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <set>

#include <fmt/format.h>

#include "pos_core/db/connection.hpp"
#include "pos_core/db/open.hpp"
#include "pos_core/repo/invoice.hpp"
#include "pos_core/repo/outbox.hpp"
#include "pos_core/sync/worker.hpp"
#include "tavelo_testing/fake_erp.hpp"
#include "tavelo_testing/fake_erp_server.hpp"
#include "tavelo_testing/https_till.hpp"
#include "tavelo_testing/sample_invoice.hpp"
#include "tavelo_testing/temp_dir.hpp"

// These tests queue changes in a till's SQLite outbox, let the sync engine push them to a fake ERP
// server, and compare what the server accepted with what the till's database says afterwards. A
// test builds the server, prepares a data folder for its address, seeds documents and events, and
// then runs the till inside the test or as a separate process. The sync clock is a fake one, so
// retry delays pass without real waiting, while child processes are timed by the real clock.
// Faults come from handlers set on the fake ERP, and a shared check compares the server's list
// with the outbox rows.
extern char** environ;

namespace {

using namespace std::chrono_literals;
namespace json = pos_core::json;
using pos_core::types::SyncPhase;
using tavelo_testing::FakeErp;
using tavelo_testing::FakeErpServer;
using tavelo_testing::FakeReply;
using tavelo_testing::HttpsTill;

// The counts in the tests follow from this number: at 20 events a push, 1000 events make 50
// accepted batches. Change it and the expected push count in the one-in-three test has to be
// worked out again.
constexpr int kEvents = 1000;
constexpr int kDocuments = 50;  // 20 customers, 20 sales, 10 shifts: 20 events each

// The ranges decide the type, so a document keeps one type for the whole run: 0 to 19, 20 to 39
// and 40 to 49. The 20 synced sales checked at the end are documents 20 to 39.
std::string aggregate_of(int doc) {
  if (doc < 20) return "Customer";
  if (doc < 40) return "Sales Invoice";
  return "Tavelo POS Shift";
}

// Two digits keep the ids the same length: document 7 is DOC-07. Rows and events both take their
// id from here, which is what ties an event to its document.
std::string local_of(int doc) { return fmt::format("DOC-{:02}", doc); }

// The documents the events are about: customer rows and sales.
void add_documents(pos_core::db::Connection& conn, pos_core::clock::Instant now) {
  // Shifts get no row here; they exist only as the aggregate of their events. A failed ASSERT_TRUE
  // leaves this function but not the test that called it.
  for (int doc = 0; doc < kDocuments; ++doc) {
    const std::string type = aggregate_of(doc);
    if (type == "Customer") {
      ASSERT_TRUE(conn.execute(
          "INSERT INTO customer (local_id, customer_name, customer_name_lc, sync_state, created_at, updated_at) "
          "VALUES (?1, 'Guest', 'guest', 'queued', ?2, ?2)",
          local_of(doc), pos_core::clock::iso(now)));
    } else if (type == "Sales Invoice") {
      ASSERT_TRUE(pos_core::repo::invoice::insert(
          conn, tavelo_testing::sample_sale(local_of(doc), fmt::format("T01-{}", doc)), now));
    }
  }
}

// Event i of the run: the documents take turns, so each document's events
// are spread over many batches.
pos_core::repo::outbox::NewEvent event(int i) {
  pos_core::repo::outbox::NewEvent e;
  // Event 73 belongs to document 73 % 50 = 23, a sale, as do events 23 and 123. Twenty consecutive
  // events therefore concern twenty different documents.
  const int doc = i % kDocuments;
  e.label = fmt::format("change {}", i);
  e.aggregate_type = aggregate_of(doc);
  e.operation = "submit";
  e.aggregate_local_id = local_of(doc);
  e.payload = json::Value::object();
  e.payload.push_member("change", i);
  // The accented letter takes text beyond ASCII through the payload on its way to the server.
  e.payload.push_member("note", "événement " + std::to_string(i));
  return e;
}

// Every event reached the server exactly once, each document's in order, and
// is done with its document's name on the till.
void expect_each_once_in_order(const FakeErp& erp, pos_core::db::Connection& conn, int events = kEvents) {
  // The list and the set are both needed: the list's size shows that nothing is missing, and the
  // set's equal size shows that no event id appears in it twice.
  const auto accepted = erp.accepted();
  EXPECT_EQ(accepted.size(), static_cast<std::size_t>(events));
  std::set<std::string> ids;
  for (const auto& e : accepted) ids.insert(e.event_id);
  EXPECT_EQ(ids.size(), accepted.size()) << "no event applied twice";
  EXPECT_EQ(erp.out_of_order(), 0u);
  // A failed query becomes -1, which no count can equal, so it fails the check instead of passing
  // as zero.
  EXPECT_EQ(conn.query_int64("SELECT COUNT(*) FROM sync_outbox WHERE state = 'done' AND aggregate_erp_name IS NOT NULL "
                             "AND last_error_code IS NULL")
                ->value_or(-1),
            events);
  // Equal totals alone could hide different events, so the till's own ids are looked up among the
  // ids the server accepted.
  auto st = conn.prepare("SELECT event_id FROM sync_outbox");
  ASSERT_TRUE(st);
  std::size_t known = 0;
  while (*st->step()) known += ids.count(st->text(0));
  EXPECT_EQ(known, static_cast<std::size_t>(events)) << "the server holds exactly the till's events";
  // The 20 does not depend on `events`, so a run needs at least 40 events: number 39 is the first
  // one for the last sale, document 39.
  EXPECT_EQ(conn.query_int64("SELECT COUNT(*) FROM sales_invoice WHERE sync_state = 'synced' AND erp_name IS NOT NULL")
                ->value_or(-1),
            20);
}

// The phase alone is not enough: queued or blocked events, or an error left over from an earlier
// run, must be gone too.
void expect_idle(const pos_core::sync::SyncStatus& s) {
  EXPECT_EQ(s.phase, SyncPhase::Idle) << s.last_error.value_or("");
  EXPECT_EQ(s.pending, 0);
  EXPECT_EQ(s.blocked, 0);
  EXPECT_EQ(s.last_error, std::nullopt);
}

TEST(SyncEndToEnd, EventsQueuedWhileTheServerIsDownAllArriveOnceInOrder) {
  // Held in an optional so that it can be destroyed in mid-test. Starting it first yields a real
  // port and certificate, which are copied out before the reset.
  std::optional<FakeErpServer> down(std::in_place);
  const auto cert = down->cert();
  const auto port = down->port();
  const std::string url = down->url();
  down.reset();  // nothing listens on the port: connections are refused

  tavelo_testing::TempDir dir;
  auto clock = std::make_shared<tavelo_testing::FakeClock>();
  HttpsTill::prepare(dir.path(), url, *clock);
  HttpsTill till(dir.path(), url, cert.fingerprint, clock);
  ASSERT_TRUE(till.app().with_db([&](pos_core::db::Connection& c) -> pos_core::Result<void> {
    add_documents(c, clock->now());
    return {};
  }));
  // A hundred calls of ten events each, so that the outbox fills over many separate calls while
  // the server is away.
  for (int i = 0; i < kEvents; i += 10) {
    auto r = till.app().enqueue_with([&](pos_core::app::EventTx& tx) -> pos_core::Result<void> {
      for (int j = i; j < i + 10; ++j) TRY(tx.enqueue(event(j)));
      return {};
    });
    ASSERT_TRUE(r) << r.error();
    // True at i = 0, 250, 500 and 750, when 10, 260, 510 and 760 events are queued. One run each
    // time is enough to see the refused connection.
    if (i % 250 == 0) {
      const auto s = till.sync_until_idle(1);
      EXPECT_EQ(s.phase, SyncPhase::Offline);
      ASSERT_TRUE(s.last_error);
      EXPECT_TRUE(s.last_error->starts_with("server unreachable: ")) << *s.last_error;
    }
  }
  // The four failed attempts must not have dropped or finished any event.
  EXPECT_EQ(till.app().sync().snapshot().pending, kEvents);

  FakeErpServer::Options options;
  // The till was built with the old address and fingerprint, so the new server must take over both
  // the port and the certificate or the till could not connect to it.
  options.cert = cert;
  options.port = port;
  FakeErpServer server(options);
  FakeErp erp(server);
  expect_idle(till.sync_until_idle(20));
  auto conn = pos_core::db::open_file(dir.path() / "tavelo-pos.db");
  ASSERT_TRUE(conn);
  expect_each_once_in_order(erp, *conn);
  EXPECT_EQ(erp.duplicates(), 0u);
}

TEST(SyncEndToEnd, AServerThatFailsOnePushInThree) {
  FakeErpServer server;
  FakeErp erp(server);
  // Calls 2, 5, 8 and so on get the 500 answer; returning none lets a call through to the normal
  // handling.
  erp.fail("sync.push_batch", [](std::size_t i) -> std::optional<FakeReply> {
    if (i % 3 != 2) return std::nullopt;
    return FakeReply::frappe_error(500, "InternalServerError", {"database is restarting"});
  });
  tavelo_testing::TempDir dir;
  auto clock = std::make_shared<tavelo_testing::FakeClock>();
  HttpsTill::prepare(dir.path(), server.url(), *clock);
  {
    // The block closes this connection before the till opens the same database file.
    auto conn = pos_core::db::open_file(dir.path() / "tavelo-pos.db");
    ASSERT_TRUE(conn);
    add_documents(*conn, clock->now());
    // One transaction around all the inserts means the till finds either the whole queue or
    // nothing, and spares a commit for each event.
    auto tx = pos_core::db::Tx::begin(*conn);
    ASSERT_TRUE(tx);
    for (int i = 0; i < kEvents; ++i) ASSERT_TRUE(pos_core::repo::outbox::insert(*conn, event(i), clock->now()));
    ASSERT_TRUE(tx->commit());
  }
  HttpsTill till(dir.path(), server.url(), server.fingerprint(), clock);
  expect_idle(till.sync_until_idle(200));
  auto conn = pos_core::db::open_file(dir.path() / "tavelo-pos.db");
  ASSERT_TRUE(conn);
  expect_each_once_in_order(erp, *conn);
  EXPECT_EQ(erp.duplicates(), 0u) << "a refused push was not applied";
  // Counting from 0, calls 0 to 73 include 24 refused ones (2, 5, up to 71), which leaves exactly
  // the 50 accepted batches. Fewer calls could not have delivered everything.
  const auto pushes = erp.calls("sync.push_batch");
  EXPECT_GE(pushes, 74u) << "50 accepted batches, and every third call refused";
  // A count of 2 marks an event that failed once and went through on its second attempt.
  EXPECT_GT(conn->query_int64("SELECT COUNT(*) FROM sync_outbox WHERE attempt_count = 2")->value_or(0), 0)
      << "the refused batches were sent again";
}

// A till whose data folder holds `events` queued events of the 50 documents.
void queue_events(const std::filesystem::path& dir, const tavelo_testing::FakeClock& clock, int events) {
  // The folder must have been prepared before this call, and the till is built after it. The
  // connection closes on return, once the commit is done.
  auto conn = pos_core::db::open_file(dir / "tavelo-pos.db");
  ASSERT_TRUE(conn);
  add_documents(*conn, clock.now());
  auto tx = pos_core::db::Tx::begin(*conn);
  ASSERT_TRUE(tx);
  for (int i = 0; i < events; ++i) ASSERT_TRUE(pos_core::repo::outbox::insert(*conn, event(i), clock.now()));
  ASSERT_TRUE(tx->commit());
}

// A server that answers only the first half of each batch: the rest get no
// result and go back to retry. Later changes of their documents used to be
// sent meanwhile (40 of 500 applied after a later change of their
// document); now a document's next change waits for the one before it.
TEST(SyncEndToEnd, AServerAnsweringHalfOfEachBatchGetsEachDocumentInOrder) {
  constexpr int kRun = 500;
  FakeErpServer server;
  FakeErp erp(server);
  // Of 20 events, positions 0 to 9 are accepted and 10 to 19 left out. The + 1 rounds up, so a
  // batch of one is still accepted; rounding down would leave a lone last event unanswered for
  // good.
  erp.answer_pushes([](std::size_t, std::size_t position, std::size_t events) {
    return position < (events + 1) / 2 ? FakeErp::PushAnswer::Accept : FakeErp::PushAnswer::LeaveOut;
  });
  tavelo_testing::TempDir dir;
  auto clock = std::make_shared<tavelo_testing::FakeClock>();
  HttpsTill::prepare(dir.path(), server.url(), *clock);
  queue_events(dir.path(), *clock, kRun);
  HttpsTill till(dir.path(), server.url(), server.fingerprint(), clock);
  expect_idle(till.sync_until_idle(300, 3s));
  EXPECT_EQ(erp.out_of_order(), 0u);
  auto conn = pos_core::db::open_file(dir.path() / "tavelo-pos.db");
  ASSERT_TRUE(conn);
  // The run length has to be passed, because the default compares with 1000 events.
  expect_each_once_in_order(erp, *conn, kRun);
  EXPECT_EQ(erp.duplicates(), 0u);
}

// Retryable answers for single events and failed calls ("500" for a while):
// the events put back to retry are not overtaken by later changes of their
// documents.
TEST(SyncEndToEnd, RetryableErrorsDoNotLetLaterChangesOvertake) {
  constexpr int kRun = 500;
  FakeErpServer server;
  FakeErp erp(server);
  // On even calls below 40, positions 0, 3, 6 and so on are told to retry, which is 7 events of a
  // batch of 20. From call 40 on everything is accepted, so the run can end.
  erp.answer_pushes([](std::size_t call, std::size_t position, std::size_t) {
    const bool busy = call < 40 && call % 2 == 0 && position % 3 == 0;
    return busy ? FakeErp::PushAnswer::RetryLater : FakeErp::PushAnswer::Accept;
  });
  // Calls 3 to 8 fail as a whole, six in a row, so whole batches go back to retry as well as
  // single events.
  erp.fail("sync.push_batch", [](std::size_t i) -> std::optional<FakeReply> {
    if (i < 3 || i > 8) return std::nullopt;
    return FakeReply::frappe_error(500, "InternalServerError", {"database is restarting"});
  });
  tavelo_testing::TempDir dir;
  auto clock = std::make_shared<tavelo_testing::FakeClock>();
  HttpsTill::prepare(dir.path(), server.url(), *clock);
  queue_events(dir.path(), *clock, kRun);
  HttpsTill till(dir.path(), server.url(), server.fingerprint(), clock);
  // The status of this first pass is not checked; the small steps are there to let retries come
  // due apart from each other. The second pass has to end idle.
  till.sync_until_idle(300, 1s);  // retries fall due at different times
  expect_idle(till.sync_until_idle(20));
  EXPECT_EQ(erp.out_of_order(), 0u);
  auto conn = pos_core::db::open_file(dir.path() / "tavelo-pos.db");
  ASSERT_TRUE(conn);
  expect_each_once_in_order(erp, *conn, kRun);
}

pid_t spawn_till(const std::filesystem::path& dir, const std::string& url, const std::string& fingerprint,
                 const std::string& clock, const std::string& step = "1000") {
  std::vector<std::string> args = {TAVELO_SYNC_TILL, "--dir",  dir.string(), "--server", url,    "--fingerprint",
                                   fingerprint,      "--clock", clock,        "--runs",   "20",   "--step",
                                   step};
  // The pointers lead into the strings of `args`, so they are taken after that vector is complete,
  // and it must stay unchanged until the spawn. The null pointer ends the list, as the call
  // requires.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawn returns an error number rather than setting errno, so anything but 0 is a failure.
  // Callers check for a pid above 0.
  if (posix_spawn(&pid, TAVELO_SYNC_TILL, nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

// Waits at most `within` for the child; its wait status, or none.
std::optional<int> wait_child(pid_t pid, std::chrono::seconds within) {
  // Real time, since the child is a real process and the fake clock says nothing about how long it
  // takes.
  const auto until = std::chrono::steady_clock::now() + within;
  while (std::chrono::steady_clock::now() < until) {
    int status = 0;
    // WNOHANG makes this return 0 while the child still runs, so the loop can watch the deadline.
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return status;
    if (r < 0) return std::nullopt;
    usleep(10'000);
  }
  // A child that overruns is killed and then reaped, so it neither lingers as a zombie nor keeps
  // using the data folder.
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return std::nullopt;
}

TEST(SyncEndToEnd, ATillKilledMidPushLosesNothingAndSendsNothingTwice) {
  FakeErpServer server;
  FakeErp erp(server);
  tavelo_testing::TempDir dir;
  tavelo_testing::FakeClock clock(tavelo_testing::at("2026-01-05T07:00:00.000Z"));
  HttpsTill::prepare(dir.path(), server.url(), clock);
  {
    auto conn = pos_core::db::open_file(dir.path() / "tavelo-pos.db");
    ASSERT_TRUE(conn);
    add_documents(*conn, clock.now());
    auto tx = pos_core::db::Tx::begin(*conn);
    ASSERT_TRUE(tx);
    for (int i = 0; i < kEvents; ++i) ASSERT_TRUE(pos_core::repo::outbox::insert(*conn, event(i), clock.now()));
    ASSERT_TRUE(tx->commit());
  }

  // Set once the child has been spawned and read by the push handler, which is installed before
  // that; atomic so the two may be on different threads.
  std::atomic<pid_t> victim{0};
  // The seventh push is kept by the server, and the till dies before it
  // hears the answer.
  erp.on_push([&](std::size_t index) {
    if (index == 6) kill(victim.load(), SIGKILL);
  });
  victim = spawn_till(dir.path(), server.url(), server.fingerprint(), "2026-01-05T07:00:00.000Z");
  ASSERT_GT(victim.load(), 0);
  const auto killed = wait_child(victim.load(), 120s);
  ASSERT_TRUE(killed);
  // When wait_child kills a child for overrunning it returns none, so a SIGKILL status here comes
  // from the push handler and not from the time limit.
  ASSERT_TRUE(WIFSIGNALED(*killed));
  EXPECT_EQ(WTERMSIG(*killed), SIGKILL);
  // The server holds seven batches, 140 events, while the till below knows of only six, 120 done.
  // The 20 between them are the batch whose answer was lost.
  EXPECT_EQ(erp.accepted().size(), 7u * 20u);
  {
    auto conn = pos_core::db::open_file(dir.path() / "tavelo-pos.db");
    ASSERT_TRUE(conn);
    EXPECT_EQ(conn->query_int64("SELECT COUNT(*) FROM sync_outbox WHERE state = 'leased'")->value_or(0), 20)
        << "the batch in flight is still leased to the dead run";
    EXPECT_EQ(conn->query_int64("SELECT COUNT(*) FROM sync_outbox WHERE state = 'done'")->value_or(0), 6 * 20);
  }

  // The handler still holds the first till's pid, which the system may give to another process now
  // that it has been reaped.
  erp.on_push(nullptr);
  // Restarted at once: the dead run's leases (120 s) have not expired, and
  // its clock moves only a second a run, so the till finishes in its 20 runs
  // only when it takes them over at start.
  const pid_t again = spawn_till(dir.path(), server.url(), server.fingerprint(), "2026-01-05T07:00:05.000Z", "1");
  // Twenty runs of one second take the new till's clock from 07:00:05 to 07:00:25 at most, well
  // short of the end of a 120 s lease taken at 07:00:00 or later.
  ASSERT_GT(again, 0);
  const auto finished = wait_child(again, 300s);
  ASSERT_TRUE(finished);
  ASSERT_TRUE(WIFEXITED(*finished));
  // The child exits with 1 when it ends in another phase or with events pending or blocked, and
  // with 2 on a usage error.
  EXPECT_EQ(WEXITSTATUS(*finished), 0) << "the restarted till ends Idle with nothing pending";
  auto conn = pos_core::db::open_file(dir.path() / "tavelo-pos.db");
  ASSERT_TRUE(conn);
  expect_each_once_in_order(erp, *conn);
  // These repeats are counted apart from accepted(), which is why the check above still expects
  // 1000 events and not 1020.
  EXPECT_EQ(erp.duplicates(), 20u) << "the batch the server kept was sent again and answered as duplicates";
}

TEST(SyncEndToEnd, TheServersFailuresOverHttps) {
  struct Case {
    const char* what;
    FakeReply reply;
    SyncPhase phase;
    std::string code;
    std::optional<std::chrono::seconds> next_in;  // none: due now
    // Text, because it is compared with the column read as text. Refused credentials expect 0:
    // that failure is not counted as an attempt of the event.
    std::string attempts;
  };
  // The delays are upper limits, except for the rate limit, where the server asks for 1000 s and
  // the till is expected to wait 300 s.
  const std::vector<Case> cases = {
      {"a time-out", FakeReply::message(json::Value::object()).after(1500ms), SyncPhase::Offline, "timeout", 2s, "1"},
      {"refused credentials", FakeReply::frappe_error(401, "AuthenticationError", {"Invalid API key"}),
       SyncPhase::NeedsAttention, "auth", std::nullopt, "0"},
      {"a rate limit", FakeReply::text(429, "slow down").with_header("Retry-After", "1000"), SyncPhase::Backoff,
       "rate_limited", 300s, "1"},
      {"a bad gateway", FakeReply::text(502, "<html>bad gateway</html>"), SyncPhase::Backoff, "server", 2s, "1"},
      {"a page that is not JSON", FakeReply::text(200, "<html>maintenance</html>"), SyncPhase::Backoff, "decode", 2s,
       "1"},
  };
  pos_core::erp::http::Timeouts quick;
  // Shorter than the 1500 ms by which the first case delays its answer, so that the push times
  // out.
  quick.push = 500ms;
  // Each case gets its own server, folder and till, so no backoff or queued event carries over
  // from the case before.
  for (const auto& c : cases) {
    FakeErpServer server;
    FakeErp erp(server);
    erp.fail("sync.push_batch", [reply = c.reply](std::size_t) { return std::optional<FakeReply>(reply); });
    tavelo_testing::TempDir dir;
    auto clock = std::make_shared<tavelo_testing::FakeClock>();
    HttpsTill::prepare(dir.path(), server.url(), *clock);
    HttpsTill till(dir.path(), server.url(), server.fingerprint(), clock, quick);
    std::string id;
    ASSERT_TRUE(till.app().enqueue_with([&](pos_core::app::EventTx& tx) -> pos_core::Result<void> {
      id = TRY(tx.enqueue(event(0)));
      return {};
    }));
    const auto sent_at = clock->now();
    // A single cycle, not sync_until_idle, so the row can be read as the first failure left it,
    // before any retry.
    const auto status = pos_core::sync::sync_cycle(till.ctx());
    EXPECT_EQ(status.phase, c.phase) << c.what << ": " << status.last_error.value_or("");
    auto conn = pos_core::db::open_file(dir.path() / "tavelo-pos.db");
    ASSERT_TRUE(conn);
    // A column name cannot be a bound parameter, so it is joined into the statement, while the
    // event id is bound.
    auto column = [&](const char* col) {
      return conn->query_text(std::string("SELECT ") + col + " FROM sync_outbox WHERE event_id = ?1", id)->value_or("");
    };
    EXPECT_EQ(column("state"), "retry") << c.what;
    EXPECT_EQ(column("last_error_code"), c.code) << c.what;
    EXPECT_EQ(column("attempt_count"), c.attempts) << c.what;
    const auto next = pos_core::clock::parse_iso(column("next_attempt_at"));
    ASSERT_TRUE(next) << c.what;
    EXPECT_GE(*next, sent_at) << c.what;
    // With no delay given the limit is sent_at itself, which together with the check above means
    // due at exactly that moment.
    EXPECT_LE(*next, sent_at + c.next_in.value_or(0s)) << c.what;
    // The range above would also accept a shorter wait, so the rate limit is checked for the exact
    // time.
    if (c.code == "rate_limited") {
      EXPECT_EQ(*next, sent_at + 300s) << c.what;
    }
    EXPECT_TRUE(erp.accepted().empty()) << c.what;
  }
}

}  // namespace
