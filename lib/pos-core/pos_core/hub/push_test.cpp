/*
 * Exercises the event log against a test database and the wake-up state in memory. The log tests
 * append through the public functions and then compare seqs, row counts and the pruning mark,
 * moving the test clock where age matters. The filter and record tests need no database. The
 * watcher tests count callback runs, which happen on the calling thread, so apart from one
 * blocking wait they need no second thread.
 */
#include "pos_core/hub/push.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "tavelo_testing/test_db.hpp"

namespace pos_core::hub::push {
namespace {

using tavelo_testing::TestDb;

// The defaults make a valid event, so a test spells out just the part it is about.
PushEvent event(std::string kind, std::vector<std::string> topics = {"*"}, json::Value data = json::Value::object()) {
  return PushEvent{"tavelo_restaurant", std::move(kind), std::move(topics), std::move(data)};
}

std::vector<std::string> topics_of(std::size_t n) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < n; ++i) out.push_back("t" + std::to_string(i));
  return out;
}

json::Value data_of_size(std::size_t bytes) {
  // {"x":"..."} is 8 bytes around the text.
  json::Value v = json::Value::object();
  // bytes must be at least 8, or the unsigned subtraction wraps round.
  v.push_member("x", std::string(bytes - 8, 'a'));
  return v;
}

TEST(HubPush, AppendChecks) {
  TestDb db(true);
  // 60 letters and 4 punctuation marks: the longest name allowed, which also covers four of the
  // permitted signs.
  const std::string kind64 = std::string(60, 'a') + "./:_";
  struct Case {
    PushEvent event;
    std::optional<std::string> refusal;
  };
  // Limits come in pairs, the largest value accepted and the first one refused: 64 and 65 bytes of
  // name, 32 and 33 topics, 128 and 129 bytes of topic, 65,536 and 65,537 bytes of data. In {"ok",
  // ""} the second topic is the bad one, so the check must go past the first.
  const Case cases[] = {
      {event(kind64 + ""), std::nullopt},
      {event(std::string(65, 'a')), "Invalid event name \"" + std::string(65, 'a') + "\""},
      {event(""), "Invalid event name \"\""},
      {event("orders changed"), "Invalid event name \"orders changed\""},
      {event("k", {}), "An event has 1 to 32 topics (* for everyone)"},
      {event("k", topics_of(33)), "An event has 1 to 32 topics (* for everyone)"},
      {event("k", topics_of(32)), std::nullopt},
      {event("k", {std::string(128, '~')}), std::nullopt},
      {event("k", {std::string(129, 'a')}), "Invalid event topic \"" + std::string(129, 'a') + "\""},
      {event("k", {"a,b"}), "Invalid event topic \"a,b\""},
      {event("k", {"a b"}), "Invalid event topic \"a b\""},
      {event("k", {"ok", ""}), "Invalid event topic \"\""},
      {event("k", {"*"}, data_of_size(65'536)), std::nullopt},
      {event("k", {"*"}, data_of_size(65'537)), "Event data is too large; send ids and let clients fetch"},
  };
  // Counts accepted events only. Four cases are accepted, so the seqs run from 1 to 4 without a
  // gap and the head ends at 4, which shows that a refused event uses up no seq.
  std::int64_t expected = 0;
  for (const auto& c : cases) {
    auto got = append(db.conn(), c.event, db.clock().now());
    if (c.refusal) {
      ASSERT_FALSE(got) << c.event.kind;
      EXPECT_EQ(got.error(), error::validation(*c.refusal));
    } else {
      ASSERT_TRUE(got) << c.event.kind << " " << got.error().message;
      EXPECT_EQ(*got, ++expected);
    }
  }
  EXPECT_EQ(head(db.conn()).value(), expected);
}

// Station names as outlets write them: each makes one valid topic of its
// own, and the topic a kitchen screen follows is the one its orders carry.
TEST(HubPush, TopicsMadeFromNames) {
  struct Case {
    std::string name;
    std::optional<std::string> topic;
  };
  // "station:" is 8 bytes, so a name of 120 plain letters just fits in 128 and one of 121 does
  // not; 41 spaces fail as well, at 3 bytes each. The name with a zero byte is built with an
  // explicit length, since a plain literal would end at the zero.
  const Case cases[] = {
      {"Grill", "station:Grill"},
      {"Hot Kitchen", "station:Hot%20Kitchen"},
      {"Cold Kitchen", "station:Cold%20Kitchen"},
      {"Drinks Bar", "station:Drinks%20Bar"},
      {"المطبخ الحار", "station:%D8%A7%D9%84%D9%85%D8%B7%D8%A8%D8%AE%20%D8%A7%D9%84%D8%AD%D8%A7%D8%B1"},
      {"Bar, Terrace", "station:Bar%2C%20Terrace"},
      {"100%", "station:100%25"},
      {"Hot%20Kitchen", "station:Hot%2520Kitchen"},
      {"Tab\tNew\nLine\x7f", "station:Tab%09New%0ALine%7F"},
      {"", "station:"},
      {std::string("\0x", 2), "station:%00x"},
      {std::string(120, 'a'), "station:" + std::string(120, 'a')},
      {std::string(121, 'a'), std::nullopt},
      {std::string(41, ' '), std::nullopt},
  };
  for (const auto& c : cases) {
    const auto topic = name_topic("station:", c.name);
    EXPECT_EQ(topic, c.topic) << c.name;
    if (topic) {
      EXPECT_TRUE(valid_topic(*topic)) << *topic;
    }
  }
  // The percent sign is escaped too, so a name that looks already escaped becomes Hot%2520Kitchen
  // and does not collide with Hot%20Kitchen.
  EXPECT_NE(name_topic("station:", "Hot Kitchen"), name_topic("station:", "Hot%20Kitchen"));
  const auto hot = name_topic("station:", "Hot Kitchen").value();
  // The escaped topic has to work at both ends: a subscriber allowed just this topic receives the
  // event, and append accepts the topic as valid.
  EXPECT_TRUE(TopicFilter::make(std::nullopt, {hot})->matches({"role:pos", hot}));
  TestDb db(true);
  EXPECT_TRUE(append(db.conn(), event("orders://changed", {"role:pos", hot}), db.clock().now()));
}

TEST(HubPush, ReadAfterAndHead) {
  TestDb db(true);
  EXPECT_EQ(head(db.conn()).value(), 0);
  for (int i = 0; i < 250; ++i) ASSERT_TRUE(append(db.conn(), event("k"), db.clock().now()));
  // Takes seq 251 in the shared numbering, though it belongs to another extension.
  ASSERT_TRUE(append(db.conn(), PushEvent{"other_app", "k", {"*"}, json::Value::object()}, db.clock().now()));
  auto first = read_after(db.conn(), "tavelo_restaurant", 0, 200).value();
  ASSERT_EQ(first.size(), 200u);
  EXPECT_EQ(first.front().seq, 1);
  EXPECT_EQ(first.front().topics, R"(["*"])");
  EXPECT_EQ(first.front().data, "{}");
  // Seqs 201 to 250 remain; 251 is left out because its ext differs.
  auto rest = read_after(db.conn(), "tavelo_restaurant", 200, 200).value();
  EXPECT_EQ(rest.size(), 50u);
  EXPECT_TRUE(read_after(db.conn(), "tavelo_restaurant", 251, 200).value().empty());
}

TEST(HubPush, PruningByAgeAndCount) {
  TestDb db(true);
  // With three events the count rule gives 3 - 50,000, far below zero, so age alone decides in
  // this test.
  const Retention day{std::chrono::seconds(86'400), 50'000};
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(append(db.conn(), event("k"), db.clock().now()));
  // An hour past the retention, so all three events are too old and the point is 3.
  db.clock().advance(std::chrono::hours(25));
  EXPECT_EQ(prune(db.conn(), day, db.clock().now()).value(), 3);
  // The table is empty by now, yet the seq goes on to 4. A restart at 1 would put new events
  // behind the cursors readers already hold.
  ASSERT_EQ(append(db.conn(), event("k"), db.clock().now()).value(), 4);
  EXPECT_EQ(head(db.conn()).value(), 4);
  EXPECT_EQ(pruned_through(db.conn()).value(), 3);
  EXPECT_EQ(db.conn().query_int64("SELECT COUNT(*) FROM hub_push_event").value(), 1);
  // Event 4 is fresh and the count rule is negative, so the point is 0, below the mark of 3, and
  // nothing is deleted.
  EXPECT_EQ(prune(db.conn(), day, db.clock().now()).value(), 0);

  // An unreadable mark reads as 0 and not as an error.
  ASSERT_TRUE(set_meta(db.conn(), "pruned_through", "not a number"));
  EXPECT_EQ(pruned_through(db.conn()).value(), 0);
}

TEST(HubPush, KeepsTheNewestCount) {
  TestDb db(true);
  // Ten more than are kept, so the point is 50,010 - 50,000 = 10.
  for (int i = 0; i < 50'010; ++i) ASSERT_TRUE(append(db.conn(), event("k"), db.clock().now()));
  const Retention keep{std::chrono::seconds(86'400), 50'000};
  EXPECT_EQ(prune(db.conn(), keep, db.clock().now()).value(), 10);
  EXPECT_EQ(pruned_through(db.conn()).value(), 10);
  // The point is 10 again, equal to the mark, so there is nothing to do. The last prune raises its
  // count from 0 to 1 and gets the point 50,009; rows 11 to 50,009 go, which is 49,999 of them.
  EXPECT_EQ(prune(db.conn(), keep, db.clock().now()).value(), 0);
  // A count of 0 keeps one.
  EXPECT_EQ(prune(db.conn(), Retention{std::chrono::seconds(86'400), 0}, db.clock().now()).value(), 49'999);
}

TEST(HubPush, TopicFilters) {
  using L = std::vector<std::string>;
  struct Case {
    std::optional<L> requested;
    L allowed;
    std::optional<L> filter;
  };
  // An absent and an empty request both give the allowed list. {"b", "a", "x"} keeps the order of
  // the request and loses "x", while an allowed "*" lets any valid topic through. A filter of none
  // marks a request that is refused outright, even where everything is allowed.
  const Case cases[] = {
      {std::nullopt, {"station:Grill", "client:c1"}, L{"station:Grill", "client:c1"}},
      {L{}, {"a"}, L{"a"}},
      {L{"b", "a", "x"}, {"a", "b"}, L{"b", "a"}},
      {L{"x", "y"}, {"*", "device:d"}, L{"x", "y"}},
      {L{"x"}, {"a"}, L{}},
      {L{"a,b"}, {"*"}, std::nullopt},
      {L{""}, {"*"}, std::nullopt},
      {topics_of(33), {"*"}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto f = TopicFilter::make(c.requested, c.allowed);
    if (!c.filter) {
      ASSERT_FALSE(f);
      EXPECT_EQ(f.error(), service::HubError::validation("Invalid topics"));
      continue;
    }
    ASSERT_TRUE(f);
    EXPECT_EQ(f->topics(), *c.filter);
  }
  auto grill = *TopicFilter::make(std::nullopt, {"station:Grill"});
  EXPECT_TRUE(grill.matches({"role:pos", "station:Grill"}));
  EXPECT_FALSE(grill.matches({"role:pos", "station:Bar"}));
  EXPECT_TRUE(grill.matches({"*"}));
  EXPECT_TRUE(TopicFilter::make(std::nullopt, {"*"})->matches({"anything"}));
  // Nothing requested was allowed, so the filter is empty, yet an event for everyone still gets
  // through.
  EXPECT_TRUE(TopicFilter::make(L{"x"}, {"a"})->matches({"*"}));
  EXPECT_EQ(decode_topics(R"(["a","b"])"), (L{"a", "b"}));
  EXPECT_EQ(decode_topics("not json"), L{});
}

TEST(HubPush, RecordsReadBack) {
  StoredHubEvent e{42, "abcd.42", "orders://changed", {"role:pos"}, *json::parse(R"({"localIds":["x"]})"),
                   "2026-01-05T07:08:09.000Z"};
  // Compared as text because the order of the keys is part of the format, which comparing parsed
  // values might not show.
  EXPECT_EQ(json::to_string(to_json(e)),
            R"({"seq":42,"id":"abcd.42","kind":"orders://changed","topics":["role:pos"],)"
            R"("data":{"localIds":["x"]},"created_at":"2026-01-05T07:08:09.000Z"})");
  EXPECT_EQ(stored_event_from(to_json(e)), e);
  // The same record as an array: the values stand in the order of the keys above and must read
  // back equal.
  EXPECT_EQ(stored_event_from(*json::parse(
                R"([42,"abcd.42","orders://changed",["role:pos"],{"localIds":["x"]},"2026-01-05T07:08:09.000Z"])")),
            e);
  EventsPage page{"abcd", "abcd.42", true, {e}};
  EXPECT_EQ(events_page_from(to_json(page)), page);
  // The cursor, reset and events members are missing, so no page is made.
  EXPECT_FALSE(events_page_from(*json::parse(R"({"stream":"a"})")));
}

TEST(HubPush, StateRisesAndWakesWatchers) {
  PushState state;
  int woken = 0;
  auto id = state.watch(0, [&] { ++woken; });
  // The head is already 0, so this is no rise and the watcher stays.
  state.raise(0);
  EXPECT_EQ(woken, 0);
  state.raise(5);
  EXPECT_EQ(woken, 1);
  // Below the head of 5, so it is ignored and the current value does not fall.
  state.raise(3);
  EXPECT_EQ(state.current(), 5u);
  // The watcher has run and is gone; forgetting it again must do no harm.
  state.unwatch(id);
  // Already above: woken at once.
  EXPECT_EQ(state.watch(4, [&] { ++woken; }), 0u);
  EXPECT_EQ(woken, 2);
  // Saw 5 while the head is 5, so it waits; unwatch then removes it before the raise to 6 could
  // wake it.
  auto later = state.watch(5, [&] { ++woken; });
  state.unwatch(later);
  state.raise(6);
  EXPECT_EQ(woken, 2);
  // Either order of the two threads passes, since the wait looks at the value before it sleeps.
  // The ten seconds are an upper limit, not a delay.
  std::thread raiser([&] { state.raise(7); });
  EXPECT_TRUE(state.wait_above(6, std::chrono::steady_clock::now() + std::chrono::seconds(10)));
  raiser.join();
  // The head is 7, not above 7, and the deadline has already come, so this answers false without
  // blocking.
  EXPECT_FALSE(state.wait_above(7, std::chrono::steady_clock::now()));
  EXPECT_EQ(state.count_publish(), 0u);
  EXPECT_EQ(state.count_publish(), 1u);
}

// A watcher that names kinds wakes only for a raise of one of them (or of
// no kind), above what it saw; one of every kind for any raise above it.
TEST(HubPush, WatchersOfSomeKindsWakeOnlyForThem) {
  PushState state;
  // Sets the head to 10 through a kind the first watcher does not follow, so both watchers below
  // start out waiting.
  state.raise(10, "hub://status");
  int orders = 0, every = 0;
  const std::vector<std::string> follows{"orders://changed", "qr://changed"};
  state.watch(10, follows, [&] { ++orders; });
  state.watch(10, [&] { ++every; });
  state.raise(11, "hub://status");
  state.raise(12, "hub://status");
  EXPECT_EQ(orders, 0);
  // One and not two, although two raises passed its value: the watcher was removed at the first.
  EXPECT_EQ(every, 1);
  EXPECT_EQ(state.current(), 12u);
  state.raise(13, "qr://changed");
  EXPECT_EQ(orders, 1);

  // Each case: a state raised to 13 by statuses, a watcher of the two kinds
  // that saw `seen`, then one raise.
  struct Case {
    std::string what;
    std::uint64_t seen;
    std::optional<std::string> kind;  // of the raise; none: a wake of every kind
    std::uint64_t head;
    bool wakes;
  };
  // Each case starts from a head of 13 that came from statuses, so even the watcher that saw 11 is
  // not due at registration and the raise alone decides. In that case a raise to 12 leaves the
  // highest head at 13 but is the first of its kind and lies above 11, so it wakes.
  const Case cases[] = {
      {"another kind above", 13, "hub://status", 20, false},
      {"its kind above", 13, "orders://changed", 14, true},
      // Publishes raise out of order: a seq below the highest head still
      // wakes a watcher of its kind that saw less.
      {"its kind below the highest head", 11, "qr://changed", 12, true},
      {"its kind at what it saw", 13, "orders://changed", 13, false},
      {"a wake of every kind", 13, std::nullopt, 14, true},
  };
  for (const auto& c : cases) {
    PushState fresh;
    fresh.raise(13, "hub://status");
    int woken = 0;
    const auto id = fresh.watch(c.seen, follows, [&] { ++woken; });
    if (c.kind) fresh.raise(c.head, std::string_view(*c.kind));
    else fresh.raise(c.head);
    EXPECT_EQ(woken == 1, c.wakes) << c.what;
    // Removes the watcher where the raise did not wake it; in the other cases the id is already
    // gone.
    fresh.unwatch(id);
  }
  // Already raised for its kind above what it saw: woken at once.
  int at_once = 0;
  EXPECT_EQ(state.watch(12, follows, [&] { ++at_once; }), 0u);
  EXPECT_EQ(at_once, 1);
  // Raised above what it saw only by other kinds: it waits.
  state.raise(30, "hub://status");
  int waits = 0;
  // The head is now 30, but the followed kinds stand no higher than 13, which this watcher has
  // seen, so it gets a real id and waits.
  const auto waiting = state.watch(13, follows, [&] { ++waits; });
  EXPECT_NE(waiting, 0u);
  EXPECT_EQ(waits, 0);
  state.unwatch(waiting);
}

}  // namespace
}  // namespace pos_core::hub::push
