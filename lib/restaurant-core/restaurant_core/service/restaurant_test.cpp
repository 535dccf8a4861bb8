#include "restaurant_core/service/restaurant.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "pos_core/json/canonical.hpp"
#include "pos_core/repo/outbox.hpp"
#include "pos_core/repo/settings.hpp"
#include "pos_core/types/settings.hpp"
#include "restaurant_core/service/commands.hpp"
#include "restaurant_core/service/queue.hpp"
#include "restaurant_testing/service.hpp"
#include "restaurant_testing/quiet_hub.hpp"
#include "tavelo_testing/cashiers.hpp"
#include "tavelo_testing/log_capture.hpp"

namespace restaurant_core::service {
namespace {

namespace json = pos_core::json;
using restaurant_testing::Service;
using pos_core::types::TillRole;
using StartSetup = restaurant_core::service::Setup;

// Uses EXPECT because gtest's ASSERT macros return without a value and so cannot stand in a
// function that returns one. Bad JSON therefore marks the test failed and hands back a default
// Value, and the caller runs on.
json::Value parse(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : json::Value();
}

// The extra text is pasted in raw right after order_type, so it must start with its own comma, as
// in `,"order_number":"12"`. The id is not escaped either. The single line L1 carries station
// Grill, which the hub topic test relies on.
std::string create_payload(std::string_view id, std::string_view extra = "") {
  return R"({"local_id":")" + std::string(id) + R"(","order_type":"takeaway")" + std::string(extra) +
         R"(,"items":[{"line_id":"L1","item_code":"BURGER","qty":"1","rate":"5","station":"Grill"}]})";
}

// Builds an update with exactly one op and no station. The thread test reads the line id back from
// ops[0] of the stored payload, so the added line has to stay the first op.
std::string add_line(std::string_view id, std::string_view line) {
  return R"({"local_id":")" + std::string(id) + R"(","ops":[{"op":"add","line":{"line_id":")" + std::string(line) +
         R"(","item_code":"COLA","qty":"1","rate":"1.50"}}]})";
}

TEST(OrderCommands, CreateQueuesOneEventAndTellsTheInterface) {
  Service s;
  auto order = order_create(s.restaurant(), parse(create_payload("O-1", R"(,"order_number":"12")")));
  ASSERT_TRUE(order) << order.error().message;
  EXPECT_EQ(order->local_id, "O-1");
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM sync_outbox"), 1);
  // The two escaped bytes are the UTF-8 form of the middle dot. The space after them also ends the
  // hex escape, which would otherwise swallow any hex digit that followed.
  EXPECT_EQ(s.text("SELECT label FROM sync_outbox"), "Order 12 \xC2\xB7 create");
  EXPECT_EQ(s.text("SELECT aggregate_type || '/' || operation || '/' || state FROM sync_outbox"),
            "Tavelo Order/create/pending");
  EXPECT_EQ(s.text("SELECT sync_state FROM rest_order WHERE local_id = 'O-1'"), "queued");
  EXPECT_EQ(s.sink().events_of("orders://changed"),
            std::vector<std::string>{R"(orders://changed {"localIds":["O-1"]})"});
  // The payload stored is the one applied: the waiter and opening time filled in.
  auto payload = parse(s.text("SELECT payload_json FROM sync_outbox"));
  // Must be an ASSERT: the next line dereferences what find() returns without a check of its own.
  ASSERT_TRUE(payload.find("opened_at"));
  EXPECT_EQ(payload.find("waiter")->as_string(), "till@example.com");
  // The sync status held in memory must already count the new event, without a separate refresh by
  // the caller.
  EXPECT_EQ(s.restaurant().app().sync().snapshot().pending, 1);
}

TEST(OrderCommands, RestaurantModeOffRefusesAndWritesNothing) {
  Service s(R"({"enabled":0})");
  auto order = order_create(s.restaurant(), parse(create_payload("O-1")));
  ASSERT_FALSE(order);
  EXPECT_EQ(order.error().kind, ErrorCode::Validation);
  EXPECT_EQ(order.error().message, "Restaurant mode is off for POS Profile Riyadh Main");
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM sync_outbox"), 0);
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM rest_order"), 0);
  EXPECT_TRUE(s.sink().events_of("orders://changed").empty());
}

TEST(OrderCommands, ACreateRepeatedAnswersTheStoredOrderAndQueuesNothing) {
  Service s;
  ASSERT_TRUE(order_create(s.restaurant(), parse(create_payload("O-1"))));
  // Drops the event of the first create, so the count of 1 below belongs to the repeat alone: a
  // repeat queues nothing but still tells the interface.
  s.sink().clear();
  auto again = order_create(s.restaurant(), parse(create_payload("O-1")));
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(again->lines.size(), 1u);
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM sync_outbox"), 1);
  EXPECT_EQ(s.sink().events_of("orders://changed").size(), 1u);
}

// A change counts as the cashier's activity; a read does not, and applies
// the idle lock first.
TEST(OrderCommands, ChangesKeepTheSessionAliveAndReadsApplyTheIdleLock) {
  using namespace std::chrono_literals;
  Service s;
  auto& app = s.restaurant().app();
  // Writes the cashier and the five minute lock straight to the database, beneath the running
  // application.
  ASSERT_TRUE(app.with_db([](pos_core::db::Connection& c) -> pos_core::Result<void> {
    tavelo_testing::add_cashier(c, {"sara", "Sara", "2468", {"Cashier"}});
    pos_core::types::Settings settings;
    settings.auto_lock_minutes = 5;
    return pos_core::repo::settings::set_raw(c, pos_core::repo::settings::kAppSettingsKey,
                                             json::to_text(settings), pos_core::clock::Instant{});
  }));
  // Has to come after the direct writes and before unlock, so that the session works from the new
  // cashier and lock time.
  app.refresh_session();
  ASSERT_TRUE(app.unlock("sara", "2468"));

  // Two steps of 240 s make 480 s since the unlock, past the 300 s limit. The reader below is
  // still signed in only because the order created halfway started the count afresh.
  s.clock().advance(240s);
  ASSERT_TRUE(order_create(s.restaurant(), parse(create_payload("O-1"))));
  s.clock().advance(240s);
  auto reader = s.restaurant().reader();  // 4 minutes after the change: still signed in
  ASSERT_TRUE(reader) << reader.error().message;
  EXPECT_EQ(*reader, "sara");

  // Now 240 + 61 = 301 s have passed since the change but only 61 s since the read. Had the read
  // counted as activity, the session would still be open here.
  s.clock().advance(61s);  // 5 minutes and 1 second after the change; the read above did not count
  auto locked = s.restaurant().reader();
  ASSERT_FALSE(locked);
  EXPECT_EQ(locked.error().kind, ErrorCode::Locked);
  EXPECT_EQ(locked.error().message, kLocked);
  // A change is checked against the lock before it can count as activity, so it cannot revive an
  // expired session.
  auto change = order_create(s.restaurant(), parse(create_payload("O-2")));
  ASSERT_FALSE(change);
  EXPECT_EQ(change.error().kind, ErrorCode::Locked);
}

TEST(OrderCommands, ALockedTillRefusesBeforeAnythingIsStored) {
  Service s;
  // An enabled cashier with a PIN hash is what makes the restarted till come up locked. No unlock
  // is tried here, so the hash is never compared with a PIN.
  s.exec("INSERT INTO cashier (user, full_name, enabled, updated_at, roles_json, pin_hash) VALUES "
         "('waiter', 'Waiter', 1, 'x', '[]', 'pbkdf2_sha256$1000$c2FsdA==$AAAAAAAAAAAAAAAAAAAAAA==')");
  // The lock is read when the application starts; start again over the same folder.
  restaurant_testing::ServiceStarter starter;
  auto again = starter.start(s.dir());
  ASSERT_TRUE(again) << again.error().message;
  // The start result holds a pointer to the service, hence the double dereference.
  auto order = order_create(**again, parse(create_payload("O-1")));
  ASSERT_FALSE(order);
  EXPECT_EQ(order.error().kind, ErrorCode::Locked);
  EXPECT_EQ(order.error().message, kLocked);
  auto n = (*again)->app().with_db([](pos_core::db::Connection& c) { return c.query_int64("SELECT COUNT(*) FROM rest_order"); });
  ASSERT_TRUE(n);
  EXPECT_EQ(**n, 0);
  // Reading needs no session.
  auto missing = get_order(**again, "O-9");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, ErrorCode::NotFound);
  EXPECT_EQ(missing.error().message, "Order O-9 not found");
}

// The service looks up the order's newest unsent change for the event; the
// outbox rules then give the event the previous unsent restaurant event,
// which is that change or a later one, never an earlier one.
TEST(OrderCommands, TheOutboxRulesDecideTheDependency) {
  Service s;
  auto& r = s.restaurant();
  ASSERT_TRUE(order_create(r, parse(create_payload("A"))));
  ASSERT_TRUE(order_create(r, parse(create_payload("B"))));
  ASSERT_TRUE(order_update(r, parse(add_line("A", "L2"))));
  // Gives one string per outbox row in sequence order: the order's id, then the order and
  // operation it depends on. In SQLite, joining text with NULL gives NULL, so a row without a
  // dependency falls through COALESCE to a dash, as in "A:-".
  auto deps = [&] {
    std::vector<std::string> out;
    auto rows = r.app().with_db([&](pos_core::db::Connection& c) -> pos_core::Result<std::vector<std::string>> {
      // TRY returns the error from the enclosing lambda, which is why the lambda spells out its
      // Result return type.
      auto st = TRY(c.prepare(
          "SELECT o.aggregate_local_id || ':' || COALESCE(d.aggregate_local_id || '/' || d.operation, '-') "
          "FROM sync_outbox AS o LEFT JOIN sync_outbox AS d ON d.event_id = o.depends_on_event_id "
          "ORDER BY o.sequence_no"));
      std::vector<std::string> v;
      while (TRY(st.step())) v.push_back(st.text(0));
      return v;
    });
    EXPECT_TRUE(rows);
    return rows ? *rows : out;
  };
  // The update of A hangs on B's create, not on A's own, because B's create is the latest unsent
  // event before it. The three events form one chain.
  EXPECT_EQ(deps(), (std::vector<std::string>{"A:-", "B:A/create", "A:B/create"}));
  // A refused: B goes on alone, A's later changes wait behind it.
  ASSERT_TRUE(r.app().with_db([](pos_core::db::Connection& c) {
    // The lowest sequence number is A's create. Only its state is changed here; the dependencies
    // of the other rows are left for the service to work out.
    return c.execute("UPDATE sync_outbox SET state = 'blocked' WHERE sequence_no = (SELECT MIN(sequence_no) FROM sync_outbox)");
  }));
  ASSERT_TRUE(order_update(r, parse(add_line("A", "L3"))));
  // Rows already stored are relinked too: B loses its link to the blocked create, and A's first
  // update moves from B's create to A's own. The new update then hangs on A's earlier update
  // rather than on B.
  EXPECT_EQ(deps(), (std::vector<std::string>{"A:-", "B:-", "A:A/create", "A:A/update"}));
}

TEST(OrderPath, ACutOffPairedTillMarksItsChangesOffline) {
  // An empty online value means set_online is never called, so the connection state is unknown.
  // Only a Terminal known to be offline gets the mark; unknown does not count as offline.
  struct Case {
    TillRole role;
    std::optional<bool> online;
    bool offline;
  };
  for (const Case& c : {Case{TillRole::Terminal, false, true}, Case{TillRole::Terminal, std::nullopt, false},
                        Case{TillRole::Terminal, true, false}, Case{TillRole::Standalone, false, false},
                        Case{TillRole::Hub, false, false}}) {
    // A new service for each case keeps the outbox at one row, which the payload query below
    // depends on.
    Service s;
    pos_core::types::BranchStatus branch;
    branch.role = c.role;
    s.restaurant().observer().set_branch(branch);
    // Tests whether a value is present, not whether it is true; a plain false must still reach
    // set_online.
    if (c.online) s.restaurant().app().sync().set_online(*c.online);
    auto done = s.restaurant().apply_local("waiter", "create", parse(create_payload("O-1")));
    ASSERT_TRUE(done) << done.error().message;
    auto payload = parse(s.text("SELECT payload_json FROM sync_outbox"));
    const json::Value* offline = payload.find("offline");
    // A missing offline key and an explicit false are both accepted as not offline.
    EXPECT_EQ(offline && offline->is_bool() && offline->as_bool(), c.offline);
  }
}

TEST(OrderPath, APreparedEventKeepsItsIdAndIsStoredOnce) {
  Service s;
  auto& r = s.restaurant();
  pos_core::repo::outbox::PreparedEvent p;
  p.event_id = "prepared-1";
  p.aggregate_type = "Tavelo Order";
  p.operation = "create";
  p.aggregate_local_id = "O-1";
  p.payload = parse(create_payload("O-1"));
  // The order of these two steps matters, since the hash is taken over the canonical text and not
  // over the parsed value.
  p.payload_json = pos_core::json::canonical::to_string(p.payload);
  p.payload_hash = pos_core::json::canonical::sha256_hex(p.payload_json);
  p.label = "Order O-1 \u00B7 create";
  // Far from the number a fresh outbox would reach by itself, so the check below shows that the
  // event's own number is kept.
  p.sequence_no = 500;
  auto first = r.apply_prepared(p, p.payload);
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(s.text("SELECT event_id || '/' || sequence_no FROM sync_outbox"), "prepared-1/500");
  // The same event again (the create is known by now): nothing more stored.
  auto second = r.apply_prepared(p, p.payload);
  ASSERT_TRUE(second);
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM sync_outbox"), 1);
  // Another payload under the same id is refused and leaves nothing.
  p.operation = "update";
  // The id stays prepared-1 while the operation, payload and hash now differ from the stored
  // event.
  p.payload = parse(add_line("O-1", "L9"));
  p.payload_hash = "other";
  auto clash = r.apply_prepared(p, p.payload);
  ASSERT_FALSE(clash);
  EXPECT_EQ(clash.error().message, "The event id is already used by another event");
  EXPECT_EQ(clash.error().kind, ErrorCode::Validation);
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM sync_outbox"), 1);
  auto order = r.get_order_local("O-1");
  ASSERT_TRUE(order);
  // The refused L9 must be missing from the order as well as from the outbox: one line, not two.
  EXPECT_EQ(order->lines.size(), 1u);
}

TEST(OrderReading, ScopesAndTheKitchenFilter) {
  Service s;
  auto& r = s.restaurant();
  for (std::string_view id : {"C-closed", "B-open", "A-void"}) ASSERT_TRUE(order_create(r, parse(create_payload(id))));
  // The status lives both in a column and inside state_json. Both are set, so a filter on the
  // column and an order rebuilt from the JSON agree.
  s.exec("UPDATE rest_order SET status = 'closed', state_json = json_set(state_json, '$.status', 'closed') "
         "WHERE local_id = 'C-closed'");
  s.exec("UPDATE rest_order SET status = 'void', state_json = json_set(state_json, '$.status', 'void') "
         "WHERE local_id = 'A-void'");
  auto ids = [&](std::string_view scope) {
    auto list = r.list_orders(scope);
    EXPECT_TRUE(list) << list.error().message;
    std::vector<std::string> out;
    if (list)
      for (const auto& o : *list) out.push_back(o.local_id);
    return out;
  };
  EXPECT_EQ(ids("active"), std::vector<std::string>{"B-open"});
  EXPECT_EQ(ids("recent"), (std::vector<std::string>{"A-void", "B-open", "C-closed"}));
  // A void order without tickets and a closed one without open tickets are
  // not the kitchen's.
  EXPECT_EQ(ids("kitchen"), std::vector<std::string>{"B-open"});
  // After 25 hours the closed and the void order have dropped out of "recent", while the open one
  // stays whatever its age.
  s.clock().advance(std::chrono::hours(25));
  EXPECT_EQ(ids("recent"), std::vector<std::string>{"B-open"});
}

TEST(OrderReading, KitchenKeeps) {
  // Builds a row in memory with just what the cases vary: the order status, the status of its
  // tickets and the time of its last change.
  auto row = [](std::string_view status, std::vector<std::string> kot_statuses, std::string modified) {
    store::OrderRow r;
    r.state.status = std::string(status);
    for (auto& k : kot_statuses) {
      engine::model::Kot kot;
      kot.status = k;
      r.state.kots.push_back(kot);
    }
    r.modified = std::move(modified);
    return r;
  };
  // Times in this fixed format sort as text in the order of time. fresh lies ten minutes after the
  // window's start and old ten minutes before it.
  const std::string window = "2026-01-05T11:30:00.000Z";
  const std::string fresh = "2026-01-05T11:40:00.000Z", old = "2026-01-05T11:20:00.000Z";
  struct Case {
    store::OrderRow row;
    bool keeps;
  };
  // An open order stays even when old and without tickets, and so does a closed one with an open
  // ticket. A void order needs both a ticket and a recent change. A closed order with only a
  // cancelled ticket stays while recent; with only a served one it goes at once.
  const Case cases[] = {
      {row("open", {}, old), true},           {row("void", {"served"}, fresh), true},
      {row("void", {"served"}, old), false},  {row("void", {}, fresh), false},
      {row("closed", {"open"}, old), true},   {row("closed", {"cancelled"}, fresh), true},
      {row("closed", {"cancelled"}, old), false}, {row("closed", {"served"}, fresh), false},
  };
  for (const auto& c : cases) EXPECT_EQ(kitchen_keeps(c.row, window), c.keeps) << c.row.state.status;
}

TEST(OrderNotices, TopicsOfAChange) {
  // Repeated stations are dropped, the rest keep the order in which they first appear, and
  // role:pos comes first.
  EXPECT_EQ(order_topics({"Grill", "Bar", "Grill"}),
            (std::vector<std::string>{"role:pos", "station:Grill", "station:Bar"}));
  std::vector<std::string> many;
  // 40 stations plus role:pos would make 41 topics. The list is cut at 32, leaving role:pos and
  // the 31 stations S0 to S30.
  for (int i = 0; i < 40; ++i) many.push_back("S" + std::to_string(i));
  auto topics = order_topics(many);
  ASSERT_EQ(topics.size(), 32u);
  EXPECT_EQ(topics.back(), "station:S30");
}

// A hub link that records what it is asked to publish.
class RecordingHub final : public restaurant_testing::QuietHub {
 public:
  RestResult<void> publish(std::string_view kind, const std::vector<std::string>& topics,
                           const json::Value& data) const override {
    std::lock_guard lock(mu_);
    std::string line(kind);
    for (const auto& t : topics) line += " " + t;
    published_.push_back(line + " " + json::to_string(data));
    return {};
  }

  // Matches the kind with its trailing space, so a kind that merely begins with the same text is
  // left out. The result is a copy taken under the lock.
  std::vector<std::string> published(std::string_view kind) const {
    std::lock_guard lock(mu_);
    std::vector<std::string> out;
    for (const auto& p : published_)
      if (p.starts_with(std::string(kind) + " ")) out.push_back(p);
    return out;
  }

 private:
  // publish is const in the interface, so the lock and the record must be mutable to be changed
  // there.
  mutable std::mutex mu_;
  mutable std::vector<std::string> published_;
};

pos_core::types::BranchStatus hub_branch() {
  pos_core::types::BranchStatus branch;
  branch.role = TillRole::Hub;
  return branch;
}

// The observer hands every hub status to the service, which alone compares
// it with the one last published: a changed status is published again.
TEST(OrderNotices, TheHubPublishesAChangedStatusOnce) {
  // Shared with the service through the setup, so the test can still read the record while the
  // service publishes to it.
  auto hub = std::make_shared<RecordingHub>();
  Service s(R"({"enabled":1})", [&](StartSetup& setup) { setup.hub = hub; });
  const auto branch = hub_branch();
  s.restaurant().observer().on_branch(branch);
  // A publish need not have happened when the call returns, so the queue is drained before each
  // count.
  s.drain();
  auto first = hub->published("hub://status");
  ASSERT_EQ(first.size(), 1u);
  EXPECT_TRUE(first[0].starts_with("hub://status * {\"role\":\"hub\"")) << first[0];
  // Offers the same status again; the hub count has to stay at 1.
  s.restaurant().observer().status_again();
  s.drain();
  EXPECT_EQ(hub->published("hub://status").size(), 1u);
  // A different pending count makes the status differ from the last one published, which is enough
  // for a second message.
  s.restaurant().app().sync().update([](pos_core::sync::SyncStatus& st) { st.pending = 7; });
  s.drain();
  auto second = hub->published("hub://status");
  ASSERT_EQ(second.size(), 2u);
  EXPECT_NE(second[1].find("\"pending\":7"), std::string::npos) << second[1];
  // The interface hears of every status, published or not.
  EXPECT_EQ(s.sink().events_of("hub://status").size(), 3u);
}

TEST(OrderNotices, TheHubPublishesOrderChangesWithTheirStations) {
  auto hub = std::make_shared<RecordingHub>();
  Service s(R"({"enabled":1})", [&](StartSetup& setup) { setup.hub = hub; });
  const auto branch = hub_branch();
  s.restaurant().observer().set_branch(branch);
  ASSERT_TRUE(order_create(s.restaurant(), parse(create_payload("O-1"))));
  s.drain();
  auto published = hub->published("orders://changed");
  ASSERT_EQ(published.size(), 1u);
  // The station comes from line L1 of the created order.
  EXPECT_EQ(published[0], R"(orders://changed role:pos station:Grill {"localIds":["O-1"]})");
}

TEST(OrderNotices, WithoutAHubNothingIsPublished) {
  // Declared before the service, so it captures from the service's start until after its end.
  // Having no hub is not a failed publish and must not be logged as one.
  tavelo_testing::LogCapture log;
  Service s;
  ASSERT_TRUE(order_create(s.restaurant(), parse(create_payload("O-1"))));
  EXPECT_EQ(s.sink().events_of("orders://changed").size(), 1u);
  EXPECT_FALSE(log.contains("could not publish"));
}

// Eight threads change orders at once, creating and updating the same and
// different orders: every accepted change is in its order and in the outbox
// exactly once, each order's events follow the order of its changes, and
// nothing deadlocks.
TEST(OrderPath, ChangesFromEightThreadsAtOnce) {
  Service s;
  auto r = s.handle();
  constexpr int kThreads = 8, kChanges = 12;
  std::vector<std::future<std::vector<std::string>>> workers;
  for (int t = 0; t < kThreads; ++t) {
    // Without launch::async the work could be deferred, and wait_for would then never report
    // ready. The handle and t are captured by value, as t changes while the workers run.
    workers.push_back(std::async(std::launch::async, [r, t] {
      std::vector<std::string> accepted;
      const std::string own = "T" + std::to_string(t);
      for (int i = 0; i < kChanges; ++i) {
        // Odd rounds go to the shared order and even ones to the thread's own, six each. SHARED
        // thus ends with 8 * 6 = 48 added lines and T3 with 6.
        const std::string order = i % 2 ? "SHARED" : own;
        (void)order_create(*r, parse(create_payload(order)));
        // Thread and round together make the line id unique, so a lost or doubled change can be
        // traced.
        const std::string line = "L-" + own + "-" + std::to_string(i);
        if (order_update(*r, parse(add_line(order, line)))) accepted.push_back(order + "/" + line);
      }
      return accepted;
    }));
  }
  std::vector<std::string> accepted;
  for (auto& w : workers) {
    ASSERT_EQ(w.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "a change never finished";
    auto got = w.get();
    accepted.insert(accepted.end(), got.begin(), got.end());
  }
  ASSERT_EQ(accepted.size(), static_cast<std::size_t>(kThreads * kChanges));
  // Creates: one per order (8 own orders and the shared one).
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM sync_outbox WHERE operation = 'create'"), kThreads + 1);
  // One order all threads fight over and one that a single thread writes.
  for (const std::string& order : {std::string("SHARED"), std::string("T3")}) {
    auto stored = r->get_order_local(order);
    ASSERT_TRUE(stored);
    std::vector<std::string> lines;
    // L1 came with the create, so it has no update event to be compared with.
    for (const auto& l : stored->lines)
      if (l.line_id != "L1") lines.push_back(l.line_id);
    auto events = r->app().with_db([&](pos_core::db::Connection& c) -> pos_core::Result<std::vector<std::string>> {
      auto st = TRY(c.prepare("SELECT json_extract(payload_json, '$.ops[0].line.line_id') FROM sync_outbox "
                              "WHERE aggregate_local_id = ?1 AND operation = 'update' ORDER BY sequence_no"));
      TRY(st.bind(1, order));
      std::vector<std::string> v;
      while (TRY(st.step())) v.push_back(st.text(0));
      return v;
    });
    ASSERT_TRUE(events);
    // Compares the sequence as well as the content: the outbox must replay the lines in the order
    // in which the stored order holds them.
    EXPECT_EQ(*events, lines) << order;
    std::size_t want = 0;
    // Adds 1 for each match. The slash ends the order's name, so T3 could not match a longer name
    // such as T30.
    for (const auto& a : accepted) want += a.starts_with(order + "/");
    EXPECT_EQ(lines.size(), want) << order;
  }
  // 9 creates and 96 updates make 105 events; the repeated creates add none.
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM sync_outbox"), kThreads + 1 + kThreads * kChanges);
  // Only the very first event has nothing before it. The other 104 each depend on another event,
  // across all orders.
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM sync_outbox WHERE depends_on_event_id IS NULL"), 1);
}

}  // namespace
}  // namespace restaurant_core::service
