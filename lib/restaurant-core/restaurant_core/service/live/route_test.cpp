/*
 * Checks how a till paired with an outlet hub decides whether a change goes to the hub, queues
 * behind earlier changes, is refused, or is made on the till itself. Two table tests feed the
 * decision rules directly. The fixture tests run via_hub_event and call_hub on a stored order,
 * with ScriptedCalls in the hub's place: a test loads queued results, answers or failures into it,
 * makes a change, then reads back what was pushed and sent, the outbox rows and the log. The last
 * test goes through the restaurant's own link instead.
 */
#include "restaurant_core/service/live/route.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <set>
#include <mutex>

#include "restaurant_core/service/commands.hpp"
#include "restaurant_core/service/live/applied.hpp"
#include "restaurant_core/service/live/own_orders.hpp"
#include "restaurant_core/service/restaurant.hpp"
#include "restaurant_testing/scripted_calls.hpp"
#include "restaurant_testing/scripted_hub.hpp"
#include "restaurant_testing/service.hpp"
#include "tavelo_testing/log_capture.hpp"
#include "tavelo_testing/parsed_json.hpp"

namespace restaurant_core::service::live {
namespace {

namespace json = pos_core::json;
using pos_core::app::QueuedFirst;
using pos_core::types::TillRole;
using restaurant_testing::ScriptedCalls;
using restaurant_testing::ScriptedHub;
using restaurant_testing::Service;
using tavelo_testing::parsed;

// Each case hands its results to take() in order and asks route() once, so the table fixes which
// rule wins. Unreachable beats a refusal taken before it. A refusal lets a change of notes go live
// but stops one that moves money or food, and a waiting change queues the first and stops the
// second.
TEST(QueuedOutcomes, TheFirstMatchingRuleDecides) {
  auto refused = [](std::string m) { return QueuedFirst{QueuedFirst::Kind::Refused, "e-1", std::move(m), 0}; };
  const QueuedFirst waiting{QueuedFirst::Kind::Waiting, "", "", 2};
  const QueuedFirst unreachable{QueuedFirst::Kind::Unreachable, "", "", 0};
  // The hub's words are trimmed before they are added: "  stock out " ends as " (the hub said:
  // stock out)", while words of blanks only leave this text without the brackets.
  const std::string refusal = std::string(kRefusedEarlier);
  struct Case {
    std::string name;
    // The flag goes to take() as is_change. With false, a refusal is left out of account, which is
    // why the refused bill still routes live.
    std::vector<std::pair<bool, QueuedFirst>> taken;
    bool moves;
    std::variant<RouteChoice, std::string> want;
  };
  const Case cases[] = {
      {"nothing queued", {}, true, RouteChoice::Live},
      {"unreachable wins", {{true, refused("x")}, {true, unreachable}}, true, RouteChoice::HubDown},
      {"notes behind waiting", {{true, waiting}}, false, RouteChoice::QueueBehind},
      {"notes after a refusal", {{true, refused("no")}}, false, RouteChoice::Live},
      {"food after a refusal", {{true, refused("  stock out ")}}, true, refusal + " (the hub said: stock out)"},
      {"blank hub words", {{true, refused("  ")}}, true, refusal},
      {"first refusal counts", {{true, refused("one")}, {true, refused("two")}}, true,
       refusal + " (the hub said: one)"},
      {"a refused bill never counts", {{false, refused("bill")}}, true, RouteChoice::Live},
      {"food while waiting", {{true, waiting}, {true, QueuedFirst{}}}, true, std::string(kEarlierFirst)},
  };
  for (const auto& c : cases) {
    QueuedOutcome o;
    for (const auto& [is_change, q] : c.taken) o.take(is_change, q);
    EXPECT_EQ(o.route(c.moves), c.want) << c.name;
  }
}

// Ids are trimmed, blank ones dropped and repeats named once, so an order merged into itself is
// touched once, and a blank local_id still leaves the merge target.
TEST(PayloadRules, TouchedOrdersAndWhatMovesMoneyOrFood) {
  EXPECT_EQ(touched_orders(parsed(R"({"local_id":"  O-1 "})")), std::vector<std::string>{"O-1"});
  EXPECT_EQ(touched_orders(parsed(R"({"local_id":"O-1","merge_into":" O-2"})")),
            (std::vector<std::string>{"O-1", "O-2"}));
  EXPECT_EQ(touched_orders(parsed(R"({"local_id":"O-1","merge_into":"O-1"})")), std::vector<std::string>{"O-1"});
  EXPECT_EQ(touched_orders(parsed(R"({"local_id":"  ","merge_into":"O-2"})")), std::vector<std::string>{"O-2"});
  // An id that is not a string, or a payload that is not an object, gives no id at all instead of
  // an error or a converted number.
  EXPECT_FALSE(local_id_of(parsed(R"({"local_id":7})")));
  EXPECT_FALSE(local_id_of(parsed(R"(["O-1"])")));
  struct Case {
    std::string op, payload;
    bool moves;
  };
  // A transfer counts only when merge_into is not blank. An update is judged by its ops: 1 and
  // {"op":5} are passed over and the qty after them decides, while a header op counts for
  // order_type but not for notes.
  const Case cases[] = {
      {"fire", "{}", true},
      {"close", "{}", true},
      {"void", "{}", true},
      {"create", R"({"items":[{"item_code":"X"}]})", false},
      {"transfer", R"({"table":"T2"})", false},
      {"transfer", R"({"merge_into":"O-2"})", true},
      {"transfer", R"({"merge_into":"  "})", false},
      {"update", R"({"ops":[{"op":"note"},{"op":"status"}]})", false},
      {"update", R"({"ops":[1,{"op":5},{"op":"qty"}]})", true},
      {"update", R"({"ops":[{"op":"header","notes":"x"}]})", false},
      {"update", R"({"ops":[{"op":"header","order_type":"takeaway"}]})", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(moves_money_or_food(c.op, parsed(c.payload)), c.moves) << c.op << " " << c.payload;
}

// Starts each test as a terminal with confirmed hub access, order O-1 stored and no outbox row
// left to send. The service holds hub_ as its own link, while calls_ is handed in by the test, so
// a command run straight on r() records nothing in calls_.
class RoutingAChange : public ::testing::Test {
 protected:
  explicit RoutingAChange(std::string_view settings = R"({"enabled":1,"multi_order_tables":1})")
      : s_(settings, [hub = hub_](restaurant_core::service::Setup& setup) { setup.hub = hub; }) {}
  void SetUp() override {
    // The order is made before the till takes the terminal role, so that its creation is no part
    // of the routing under test.
    ASSERT_TRUE(order_create(r(), parsed(R"({"local_id":"O-1","table":"T1","items":[]})")));
    sent();
    be(TillRole::Terminal);
    r().keep_access(hold::HubAccess{true, std::nullopt, std::nullopt});
  }
  Restaurant& r() { return s_.restaurant(); }
  // Closes the rows that earlier steps queued; a later count of rows that are not 'done' then sees
  // only what the test itself caused.
  void sent() { s_.exec("UPDATE sync_outbox SET state = 'done'"); }
  // The role is set in two places, the stored device profile and the observer's branch status, and
  // both must change together or the till would hold two different answers about its role.
  void be(TillRole role) {
    s_.exec(std::string("UPDATE device_profile SET role = '") + (role == TillRole::Terminal ? "terminal" : "standalone") +
            "', hub_name = 'Hub', hub_address = '127.0.0.1', device_short = 'T7' WHERE id = 1");
    pos_core::types::BranchStatus branch;
    branch.role = role;
    r().observer().set_branch(branch);
  }
  // The result has three forms. An error means the change was refused, an empty optional means the
  // caller must apply it on this till, and a value means it is already applied, from the hub's
  // answer or here under the offered event.
  RestResult<std::optional<orders::Applied>> change(std::string_view op, std::string_view payload) {
    return via_hub_event(r(), calls_, std::nullopt, op, parsed(payload));
  }
  static HubCalls::Sent answer(std::string_view text) { return HubCalls::Sent{parsed(text), true}; }
  static HubCalls::Sent refusal(std::string text) {
    return HubCalls::Sent{std::unexpected(pos_core::error::validation(std::move(text))), true};
  }
  std::string event_id(std::size_t i) { return calls_.envelopes.at(i).find("event_id")->as_string(); }
  // MAX over no rows still returns one row holding NULL, so an event that was never stored reads
  // as '-' and the query never comes back empty.
  std::string state_of(std::string_view event) {
    return s_.text("SELECT IFNULL(MAX(state), '-') FROM sync_outbox WHERE event_id = '" + std::string(event) + "'");
  }

  // Must stay declared before s_: members are built in declaration order, and the constructor's
  // lambda copies this pointer while s_ is being built.
  std::shared_ptr<ScriptedHub> hub_ = std::make_shared<ScriptedHub>();
  Service s_;
  ScriptedCalls calls_;
};

TEST_F(RoutingAChange, ATillThatIsNotPairedAppliesItsOwnChanges) {
  // An unpaired till gets the empty result without anything being pushed or sent, so the caller
  // applies the change itself.
  be(TillRole::Standalone);
  auto none = change("update", R"({"local_id":"O-1","ops":[{"op":"header","notes":"x"}]})");
  ASSERT_TRUE(none) << none.error().message;
  EXPECT_FALSE(*none);
  EXPECT_TRUE(calls_.sent.empty());
  EXPECT_TRUE(calls_.pushed.empty());
}

TEST_F(RoutingAChange, TheHubsAnswerIsKeptAndIsTheOutcome) {
  // The answer is made from the till's own record so that it reads back as a complete order; only
  // the notes differ.
  auto copy = *r().get_order_local("O-1");
  copy.notes = "from the hub";
  json::Value hub_answer = json::Value::object();
  json::Value orders = json::Value::array();
  orders.push(json::to_value(copy));
  hub_answer.push_member("orders", std::move(orders));
  hub_answer.push_member("newKots", json::Value::array());
  calls_.events.push_back(HubCalls::Sent{hub_answer, true});
  // Access starts unconfirmed here, against the fixture's default, so that the check below can see
  // the accepted event turn it to confirmed.
  r().keep_access(hold::HubAccess{false, std::nullopt, std::nullopt});

  // The id is sent with blanks around it, and the envelope checked below must carry the trimmed
  // "O-1".
  auto applied = change("update", R"({"local_id":" O-1 ","ops":[{"op":"header","notes":"x"}]})");
  ASSERT_TRUE(applied) << applied.error().message;
  ASSERT_TRUE(*applied);
  ASSERT_EQ((*applied)->orders.size(), 1u);
  EXPECT_FALSE((*applied)->duplicate);
  EXPECT_EQ(s_.text("SELECT sync_state FROM rest_order WHERE local_id = 'O-1'"), "at_hub");
  ASSERT_EQ(calls_.envelopes.size(), 1u);
  const json::Value& env = calls_.envelopes[0];
  EXPECT_EQ(env.find("local_id")->as_string(), "O-1");
  EXPECT_EQ(env.find("aggregate_type")->as_string(), "Tavelo Order");
  EXPECT_EQ(env.find("operation")->as_string(), "update");
  // Accepted: the hub knows this till.
  EXPECT_TRUE(r().hub_access()->value().confirmed);
  // The prepared event is not stored by the route itself.
  EXPECT_EQ(state_of(event_id(0)), "-");

  // An answer without `orders` is an error, not a hub that is down: the change must not be applied
  // here when the hub has replied to it.
  calls_.events.push_back(answer(R"({"newKots":[]})"));
  auto unreadable = change("update", R"({"local_id":"O-1","ops":[{"op":"header","notes":"y"}]})");
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().message, "serialization error: missing field `orders`");
}

TEST_F(RoutingAChange, HubDownOnBothAttemptsAppliesTheOfferedEventHere) {
  tavelo_testing::LogCapture log;
  // No answer is scripted, so both attempts find no hub. The event is then applied here under the
  // id that was offered, and its row stays pending for the hub.
  auto applied = change("update", R"({"local_id":"O-1","ops":[{"op":"header","notes":"x"}]})");
  ASSERT_TRUE(applied) << applied.error().message;
  ASSERT_TRUE(*applied);
  ASSERT_EQ(calls_.sent.size(), 2u);
  EXPECT_EQ(calls_.sent[0], calls_.sent[1]) << "the same event twice";
  EXPECT_EQ(state_of(event_id(0)), "pending");
  // One log line for each attempt, numbered from 0, and a separate line once the till starts
  // working on its own.
  const auto lines = log.matching("outlet hub not reached (The branch master is not reachable)");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("attempt=0"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("attempt=1"), std::string::npos) << lines[1];
  EXPECT_TRUE(log.contains("outlet hub down: working on this till"));
}

// A change whose request ran out its time limit is not sent again: it is
// applied here under the offered event (the hub may hold it). Until the hub
// answers again the next changes, their earlier changes and the hub's
// methods are not sent at all, the own-orders rule still applying; then
// they are.
TEST_F(RoutingAChange, ASilentHubIsWaitedForOnceAndThenNotAskedUntilItAnswers) {
  // Unlike a hub that cannot be reached, which gets two attempts, a silent one costs a single
  // attempt before the change is applied here.
  calls_.silent = true;
  tavelo_testing::LogCapture log;
  auto first = change("update", R"({"local_id":"O-1","ops":[{"op":"header","notes":"x"}]})");
  ASSERT_TRUE(first) << first.error().message;
  ASSERT_TRUE(*first);
  EXPECT_EQ(calls_.sent.size(), 1u) << "one attempt";
  EXPECT_EQ(state_of(event_id(0)), "pending");
  EXPECT_EQ(log.matching("outlet hub not reached (").size(), 1u);
  EXPECT_TRUE(log.contains("outlet hub down: working on this till"));

  // Cleared so that the empty checks further down cover everything from the second change on.
  calls_.sent.clear();
  calls_.envelopes.clear();
  auto next = change("update", R"({"local_id":"O-1","ops":[{"op":"header","notes":"y"}]})");
  ASSERT_TRUE(next) << next.error().message;
  EXPECT_FALSE(*next) << "applied by the caller, on this till";
  auto created = change("create", R"({"local_id":"O-9","table":"T2","items":[]})");
  ASSERT_TRUE(created) << created.error().message;
  EXPECT_FALSE(*created);
  auto none = call_hub(r(), calls_, "get_bill", parsed(R"({"local_id":"O-1"})"));
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  // The device is read first because it has to be put back: the order is lent to 'dev-b' for one
  // change, to show that another device's order is refused even while the hub is not being asked.
  const std::string device =
      s_.text("SELECT json_extract(state_json, '$.device') FROM rest_order WHERE local_id = 'O-1'");
  s_.exec("UPDATE rest_order SET state_json = json_set(state_json, '$.device', 'dev-b') WHERE local_id = 'O-1'");
  auto theirs = change("update", R"({"local_id":"O-1","ops":[{"op":"header","notes":"z"}]})");
  ASSERT_FALSE(theirs);
  EXPECT_EQ(theirs.error().message, offline_not_own(std::nullopt));
  s_.exec("UPDATE rest_order SET state_json = json_set(state_json, '$.device', '" + device +
          "') WHERE local_id = 'O-1'");
  EXPECT_TRUE(calls_.sent.empty());
  EXPECT_TRUE(calls_.pushed.empty());
  EXPECT_TRUE(calls_.calls.empty());

  // The hub answered something (its event feed): it is asked again.
  r().app().sync().set_online(true);
  calls_.reset();
  // An answer with no orders in it is still a readable answer, so the result holds a value. The
  // push of O-1 shows that earlier changes are tried again too, ahead of the new one.
  calls_.events.push_back(answer(R"({"orders":[],"newKots":[]})"));
  auto again = change("update", R"({"local_id":"O-1","ops":[{"op":"header","notes":"w"}]})");
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_TRUE(*again);
  EXPECT_EQ(calls_.pushed, std::vector<std::string>{"O-1"});
  EXPECT_EQ(calls_.sent.size(), 1u);
}

// With no hub to decide, a change to an order of another device is an Offline error, and it must
// leave no row behind that would be sent later.
TEST_F(RoutingAChange, HubDownAnotherDevicesOrderIsRefused) {
  s_.exec("UPDATE rest_order SET state_json = json_set(state_json, '$.device', 'dev-b') WHERE local_id = 'O-1'");
  auto refused = change("update", R"({"local_id":"O-1","ops":[{"op":"header","notes":"x"}]})");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, ErrorCode::Offline);
  EXPECT_EQ(refused.error().message, offline_not_own(std::nullopt));
  EXPECT_EQ(s_.count("SELECT COUNT(*) FROM sync_outbox WHERE state <> 'done'"), 0);
}

TEST_F(RoutingAChange, EarlierChangesGoFirst) {
  // Leaves a real change of O-1 on the till, while the line below scripts what pushing it through
  // calls_ reports: still waiting.
  ASSERT_TRUE(order_update(r(), parsed(R"({"local_id":"O-1","ops":[{"op":"header","notes":"queued"}]})")));
  calls_.queued["O-1"] = QueuedFirst{QueuedFirst::Kind::Waiting, "", "", 1};
  tavelo_testing::LogCapture log;
  // A void moves food or money, so it may not overtake the waiting change and is refused as a
  // conflict, without being sent.
  auto voided = change("void", R"({"local_id":"O-1","line_ids":[]})");
  ASSERT_FALSE(voided);
  EXPECT_EQ(voided.error().kind, ErrorCode::Conflict);
  EXPECT_EQ(voided.error().message, kEarlierFirst);
  EXPECT_TRUE(log.contains("command refused: " + std::string(kEarlierFirst)));
  EXPECT_EQ(calls_.pushed, std::vector<std::string>{"O-1"});
  // A change of notes is applied here behind them, without the own-orders rule.
  s_.exec("DELETE FROM rest_meta WHERE key = 'hub_access'");
  auto behind = change("update", R"({"local_id":"O-1","ops":[{"op":"header","notes":"later"}]})");
  ASSERT_TRUE(behind) << behind.error().message;
  EXPECT_FALSE(*behind);
  EXPECT_TRUE(calls_.sent.empty());
}

TEST_F(RoutingAChange, AnUnreachableHubLeavesTheRestUnsentAndMakesItDue) {
  ASSERT_TRUE(order_create(r(), parsed(R"({"local_id":"O-2","table":"T2","items":[]})")));
  ASSERT_TRUE(order_update(r(), parsed(R"({"local_id":"O-1","ops":[{"op":"header","notes":"q"}]})")));
  // Puts every open row far into the future, O-2's included. The timestamps are ISO text, so the
  // comparison with '2998' at the end works as a plain string comparison.
  s_.exec("UPDATE sync_outbox SET state = 'retry', next_attempt_at = '2999-01-01T00:00:00.000Z' WHERE state <> 'done'");
  calls_.queued["O-1"] = QueuedFirst{QueuedFirst::Kind::Unreachable, "", "", 0};
  // Unreachable on the earlier change settles it: the void itself is not offered, though it moves
  // food or money it is not refused, and the caller applies it.
  auto applied = change("void", R"({"local_id":"O-1","line_ids":[]})");
  ASSERT_TRUE(applied) << applied.error().message;
  EXPECT_FALSE(*applied) << "applied by the caller, on this till";
  EXPECT_EQ(calls_.pushed, std::vector<std::string>{"O-1"});
  // Only O-1 was pushed, yet no row keeps its distant time, so the other order's changes are due
  // as well.
  EXPECT_EQ(s_.count("SELECT COUNT(*) FROM sync_outbox WHERE next_attempt_at > '2998'"), 0);
}

TEST_F(RoutingAChange, ATakenLetterIsAskedOfTheHubAtMostThreeTimes) {
  const std::string taken = "Conflict: T1 A is taken: the outlet hub gives the next letter";
  // Four refusals are what the limit allows: the first offer and three more, each after asking
  // table_letter once. The fourth refusal is the one returned.
  for (int i = 0; i < 4; ++i) calls_.events.push_back(refusal(taken));
  calls_.methods["table_letter"] = parsed(R"({"table_seq":2})");
  auto refused = change("create", R"({"local_id":"O-5","table":"T1","items":[]})");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, taken);
  ASSERT_EQ(calls_.envelopes.size(), 4u);
  std::set<std::string> ids;
  std::set<std::int64_t> numbers;
  for (const auto& e : calls_.envelopes) {
    ids.insert(e.find("event_id")->as_string());
    numbers.insert(static_cast<std::int64_t>(e.find("sequence_no")->as_u64()));
  }
  // Each offer is a new event with its own id and sequence number, since the payload changed: the
  // second already carries table_seq 2 from the hub.
  EXPECT_EQ(ids.size(), 4u);
  EXPECT_EQ(numbers.size(), 4u);
  EXPECT_EQ(calls_.envelopes[1].find("payload")->find("table_seq")->as_u64(), 2u);
  EXPECT_EQ(calls_.calls.size(), 3u);
  EXPECT_EQ(calls_.calls[0], R"(table_letter {"table":"T1","local_id":"O-5"})");

  // A letter that is not a whole number gives no retry.
  calls_.reset();
  // With 2.5 as the letter there is nothing valid to offer again, so the first refusal stands
  // after one envelope.
  calls_.events.push_back(refusal(taken));
  calls_.methods["table_letter"] = parsed(R"({"table_seq":2.5})");
  auto once = change("create", R"({"local_id":"O-6","table":"T1","items":[]})");
  ASSERT_FALSE(once);
  EXPECT_EQ(calls_.envelopes.size(), 1u);
}

// The hub may have applied an event whose answer was lost: the cut-off path
// then applies that same event, letter and all; a request that never left
// takes this till's cut-off letter as a new event.
TEST_F(RoutingAChange, ACutOffCreateKeepsTheOfferedEventWhenTheHubMayHaveIt) {
  // Both rounds share one database, so each creates its own order, O-7 for the lost answer and O-8
  // for the request that never left.
  for (const bool lost : {true, false}) {
    SCOPED_TRACE(lost);
    calls_.reset();
    calls_.lost_answers = lost;
    const std::string id = lost ? "O-7" : "O-8";
    auto applied = change("create", R"({"local_id":")" + id + R"(","table":"T1","table_seq":3,"items":[]})");
    ASSERT_TRUE(applied) << applied.error().message;
    ASSERT_TRUE(*applied);
    const std::string offered = event_id(0);
    const auto letter = s_.text("SELECT json_extract(state_json, '$.table_seq') FROM rest_order WHERE local_id = '" +
                                id + "'");
    // After a lost answer the offered event is the one stored, so the letter stays 3. A new event
    // would let the same order reach the hub twice.
    if (lost) {
      EXPECT_EQ(state_of(offered), "pending");
      EXPECT_EQ(letter, "3");
    } else {
      EXPECT_EQ(state_of(offered), "-");
      // The letter asked for, 3, is replaced by one of the 26 numbers from 183 to 208.
      EXPECT_GE(std::stoi(letter), 183);
      EXPECT_LE(std::stoi(letter), 208);
      // One row only: the event that never left is dropped, not stored beside its replacement.
      EXPECT_EQ(s_.count("SELECT COUNT(*) FROM sync_outbox WHERE aggregate_local_id = '" + id + "'"), 1);
    }
  }
}

TEST_F(RoutingAChange, CallingAHubMethodWhileItIsDownIsNoError) {
  tavelo_testing::LogCapture log;
  auto none = call_hub(r(), calls_, "get_bill", parsed(R"({"local_id":"O-1"})"));
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  EXPECT_EQ(log.matching("outlet hub down (The branch master is not reachable): working on this till").size(), 1u);
  // An error that the hub itself returns is passed on as an error; only a hub that is not reached
  // gives the empty result.
  calls_.methods["get_bill"] = std::unexpected(pos_core::error::server("Not permitted"));
  auto refused = call_hub(r(), calls_, "get_bill", parsed("{}"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, ErrorCode::Server);
}


// The production link of a till that has no link to a hub (none stored, no
// transport): its changes are made here and hub methods find nobody.
TEST(LiveHubLink, WithoutALinkToAHubTheTillWorksOnItsOwn) {
  // No setup function is given here, so the service keeps its production link and does not get the
  // scripted hub.
  Service s{R"({"enabled":1})"};
  ASSERT_TRUE(order_create(s.restaurant(), parsed(R"({"local_id":"O-1","order_type":"takeaway","items":[]})")));
  s.exec("UPDATE device_profile SET role = 'terminal', hub_name = 'Hub', hub_address = '127.0.0.1' WHERE id = 1");
  pos_core::types::BranchStatus branch;
  branch.role = TillRole::Terminal;
  s.restaurant().observer().set_branch(branch);
  // The whole command runs here, not just the routing, so the changed notes prove that the till
  // applied the update itself.
  auto changed = order_update(s.restaurant(), parsed(R"({"local_id":"O-1","ops":[{"op":"header","notes":"x"}]})"));
  ASSERT_TRUE(changed) << changed.error().message;
  EXPECT_EQ(changed->notes, "x");
  auto none = s.restaurant().call_hub("get_bill", parsed(R"({"local_id":"O-1"})"));
  ASSERT_TRUE(none) << none.error().message;
  EXPECT_FALSE(*none);
}

}  // namespace
}  // namespace restaurant_core::service::live
