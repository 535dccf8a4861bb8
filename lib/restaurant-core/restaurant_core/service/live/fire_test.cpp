/*
 * Runs `via_hub_fire` against a working `Restaurant` and a fake hub whose fields decide how many
 * sends are answered and how the rest fail. The fixture creates order O-1, marks its outbox rows
 * done and pairs the till; a test then sets the fake's fields, fires, and checks the result, the
 * recorded hub traffic and the till's tables. The fake builds each answer from the till's own
 * copy, so tickets add up across answers only because every answer is kept before the next send. A
 * second setup adds printers, so that the last test can count the slips and their reprint banners.
 */
#include "restaurant_core/service/live/fire.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <mutex>

#include "pos_core/json/record.hpp"
#include "restaurant_core/printing/connector.hpp"
#include "restaurant_core/service/commands.hpp"
#include "restaurant_core/service/live/own_orders.hpp"
#include "restaurant_core/service/restaurant.hpp"
#include "restaurant_core/store/masters.hpp"
#include "restaurant_testing/kitchen.hpp"
#include "restaurant_testing/scripted_hub.hpp"
#include "restaurant_testing/service.hpp"
#include "tavelo_testing/fake_printer.hpp"
#include "tavelo_testing/log_capture.hpp"
#include "tavelo_testing/parsed_json.hpp"

namespace restaurant_core::service::live {
namespace {

namespace json = pos_core::json;
using pos_core::app::QueuedFirst;
using pos_core::repo::outbox::PreparedEvent;
using pos_core::types::TillRole;
using restaurant_testing::ScriptedHub;
using restaurant_testing::Service;
using tavelo_testing::parsed;

pos_core::Result<json::Value> unreached() {
  return std::unexpected(pos_core::error::offline("The branch master is not reachable"));
}

// An outlet hub that carries out the first `answers` fires it gets as the
// hub would (the ticket made on the order, printed on "Hub printer") and
// then is reached no more; `lost` says whether an unreached send may have
// arrived, `silent` that it ran out its time limit (the till's sync status
// marks the hub silent, as the core does). Pushes of queued documents
// answer by local id (Clear unless told); "get_orders" answers the till's
// own copy when `reads` is set.
class FiringHub final : public HubCalls {
 public:
  explicit FiringHub(const Restaurant& restaurant) : restaurant_(restaurant) {}

  pos_core::Result<json::Value> call(pos_core::app::PosApp&, std::string_view method,
                                     const json::Value& args) const override {
    std::lock_guard lock(mu);
    // Recorded before the reachability decision, so a test also sees the reads that failed.
    calls.push_back(std::string(method) + " " + json::to_string(args));
    if (method != "get_orders" || !reads) return unreached();
    json::Value list = json::Value::array();
    // An id the till holds no order for is left out of the list and raises no error.
    for (const json::Value& id : args.find("local_ids")->as_array())
      if (auto copy = restaurant_.get_order_local(id.as_string())) list.push(json::to_value(*copy));
    return list;
  }
  Sent call_event(pos_core::app::PosApp& app, std::string_view method, const PreparedEvent& event) const override {
    std::lock_guard lock(mu);
    sent.push_back(std::string(method) + " " + event.event_id);
    // Every attempt is recorded, answered or not, so a payload sent twice takes two entries with
    // the same event id.
    envelopes.push_back(event.envelope());
    // `fired` grows by one per answered send and so serves as the counter: with `answers` = 1 the
    // first send finds 0 and is answered, the second finds 1 and is not.
    if (static_cast<int>(fired.size()) >= answers) {
      // Marking the till's sync status here, during the send, lets the code under test see the
      // silence before it decides on a second attempt.
      if (silent) app.sync().set_silent();
      return Sent{unreached(), lost || silent};
    }
    if (!reply.empty()) {
      json::Value next = reply.front();
      reply.pop_front();
      // A scripted reply changes no order, but it must still count towards `answers`.
      fired.push_back("scripted");
      return Sent{next, true};
    }
    return Sent{fire_at_hub(*envelopes.back().find("payload")), true};
  }
  pos_core::Result<QueuedFirst> send_queued(pos_core::app::PosApp&, std::string_view,
                                            std::string_view local_id) const override {
    std::lock_guard lock(mu);
    pushed.push_back(std::string(local_id));
    auto it = queued.find(std::string(local_id));
    // An order without an entry gets the default outcome, and the till's outbox is left untouched.
    // An unsent change therefore remains unsent even after a push that reports nothing in the way.
    return it == queued.end() ? QueuedFirst{} : it->second;
  }

  // Zero means the hub is unreachable from the first send on.
  int answers = 0;
  bool lost = false;
  bool silent = false;
  bool reads = false;
  std::map<std::string, QueuedFirst> queued;
  // The interface's methods are const, so whatever they record or use up has to be mutable.
  mutable std::deque<json::Value> reply;
  mutable std::mutex mu;
  mutable std::vector<std::string> calls, sent, pushed, fired;
  mutable std::vector<json::Value> envelopes;

 private:
  // The hub's answer to one planned fire of O-1 (one ticket, or lines
  // without a station made ready), built on the till's copy of the order as
  // the hub keeps it.
  json::Value fire_at_hub(const json::Value& payload) const {
    // Works on a copy of the till's order; the till changes only when the caller keeps the answer.
    // The caller already holds `mu`, which must not be locked again here because the mutex is not
    // recursive.
    record::OrderRecord order = *restaurant_.get_order_local("O-1");
    FireResult out;
    const json::Value* kots = payload.find("kots");
    // Lines without a station make no ticket: they go straight to ready, and the answer's `kots`
    // and `printed` stay empty.
    if (!kots) {
      for (const json::Value& id : payload.find("line_ids")->as_array())
        for (record::OrderLineRecord& l : order.lines)
          if (l.line_id == id.as_string()) {
            l.status = "ready";
            l.sent_at = "2026-03-01T10:00:00.000Z";
            l.ready_at = l.sent_at;
          }
      fired.push_back("lines");
      out.order = std::move(order);
      return json::to_value(out);
    }
    // Only the first ticket is read, which fits the rule of one ticket per payload; a second one
    // in the list would go unnoticed here.
    const json::Value& ticket = kots->as_array().at(0);
    record::KotRecord kot;
    kot.local_id = ticket.find("local_id")->as_string();
    kot.printed_no = ticket.find("printed_no")->as_string();
    kot.status = "open";
    kot.fired_at = "2026-03-01T10:00:00.000Z";
    kot.print_count = 1;
    kot.printed_at = kot.fired_at;
    for (const json::Value& id : ticket.find("line_ids")->as_array())
      for (record::OrderLineRecord& l : order.lines)
        if (l.line_id == id.as_string()) {
          l.status = "sent";
          l.kot = kot.local_id;
          l.sent_at = kot.fired_at;
          // The payload's ticket is not asked for its station; it comes from the matched lines. At
          // least one line with a station must match, because `printed` below dereferences it.
          kot.station = l.station;
        }
    // The order collects all tickets so far while `out.kots` names just this one. After the second
    // answer the order holds two tickets, and the merged result gets its second from `out.kots`.
    order.kots.push_back(kot);
    fired.push_back(kot.local_id);
    out.order = std::move(order);
    out.kots = {kot};
    out.printed = {
        printing::PrintedKot{.kot = kot.local_id, .station = *kot.station, .printer = "Hub printer", .ok = true}};
    return json::to_value(out);
  }

  const Restaurant& restaurant_;
};

// Three lines for three stations (Grill, Bar, Cold) and one without a
// station.
constexpr std::string_view kOrder = R"({"local_id":"O-1","order_type":"takeaway","items":[)"
                                    R"({"line_id":"L1","item_code":"BURGER","qty":"1","rate":"5","station":"Grill"},)"
                                    R"({"line_id":"L2","item_code":"COLA","qty":"1","rate":"2","station":"Bar"},)"
                                    R"({"line_id":"L3","item_code":"SALAD","qty":"1","rate":"4","station":"Cold"},)"
                                    R"({"line_id":"L4","item_code":"BREAD","qty":"1","rate":"1"}]})";

class FiringThroughTheHub : public ::testing::Test {
 protected:
  // The hub is captured by value, so the setup callback shares ownership of it and does not depend
  // on the fixture's `this`.
  FiringThroughTheHub()
      : s_(R"({"enabled":1})", [hub = hub_](restaurant_core::service::Setup& setup) { setup.hub = hub; }) {}
  void SetUp() override {
    // The third line of the order names the station Cold, so its master record is added before the
    // order is created.
    auto cold = r().db([&](pos_core::db::Connection& conn) {
      return store::upsert_master(conn, "kitchen_station", parsed(R"({"name":"Cold","sort_order":3})"),
                                  s_.clock().now());
    });
    ASSERT_TRUE(cold) << cold.error().message;
    ASSERT_TRUE(order_create(r(), parsed(kOrder)));
    // Creating the order queues an event. Left unsent, it would make every fire below end in the
    // earlier-first conflict.
    s_.exec("UPDATE sync_outbox SET state = 'done'");
    be(TillRole::Terminal);
    r().keep_access(hold::HubAccess{true, std::nullopt, std::nullopt});
  }
  Restaurant& r() { return s_.restaurant(); }
  // The role is written both to the device profile row and to the branch status given to the
  // observer, so that the stored and the live view of the till agree.
  void be(TillRole role) {
    s_.exec(std::string("UPDATE device_profile SET role = '") +
            (role == TillRole::Terminal ? "terminal" : "standalone") +
            "', hub_name = 'Hub', hub_address = '127.0.0.1', device_short = 'T7' WHERE id = 1");
    pos_core::types::BranchStatus branch;
    branch.role = role;
    r().observer().set_branch(branch);
  }
  RestResult<std::optional<FireResult>> fire(std::string_view payload = R"({"local_id":"O-1"})") {
    return via_hub_fire(r(), hub_calls_, std::nullopt, parsed(payload));
  }
  // The index counts sends, not tickets: when the second ticket is tried twice, it has indexes 1
  // and 2.
  std::string event_of(std::size_t i) { return hub_calls_.envelopes.at(i).find("event_id")->as_string(); }
  std::string state_of(std::string_view event) {
    // MAX returns one row even when nothing matches, and IFNULL turns its NULL into "-", so a
    // missing event reads differently from any stored state.
    return s_.text("SELECT IFNULL(MAX(state), '-') FROM sync_outbox WHERE event_id = '" + std::string(event) + "'");
  }

  // Declaration order matters: `hub_` must exist before `s_`, whose constructor captures it, and
  // `s_` before `hub_calls_`, which keeps a reference to its restaurant.
  std::shared_ptr<ScriptedHub> hub_ = std::make_shared<ScriptedHub>();
  Service s_;
  FiringHub hub_calls_{s_.restaurant()};
};

// Two tickets, no ticket list and one ticket give 2 + 1 + 1 = 4 payloads. The expected texts have
// their keys in sorted order, whatever order the input used.
TEST(OnePerTicket, APlanOfSeveralTicketsIsSentTicketByTicket) {
  auto split = one_per_ticket({parsed(R"({"local_id":"O-1","kots":[{"local_id":"K1"},{"local_id":"K2"}],"x":1})"),
                               parsed(R"({"local_id":"O-1","line_ids":["L4"]})"),
                               parsed(R"({"local_id":"O-1","kots":[{"local_id":"K3"}]})")});
  ASSERT_EQ(split.size(), 4u);
  EXPECT_EQ(json::to_string(split[0]), R"({"kots":[{"local_id":"K1"}],"local_id":"O-1","x":1})");
  EXPECT_EQ(json::to_string(split[1]), R"({"kots":[{"local_id":"K2"}],"local_id":"O-1","x":1})");
  EXPECT_EQ(json::to_string(split[2]), R"({"line_ids":["L4"],"local_id":"O-1"})");
  EXPECT_EQ(json::to_string(split[3]), R"({"kots":[{"local_id":"K3"}],"local_id":"O-1"})");
}

TEST_F(FiringThroughTheHub, ATillThatIsNotPairedOrAHubFoundDownLeavesTheFireToTheCaller) {
  be(TillRole::Standalone);
  auto none = fire();
  ASSERT_TRUE(none) << none.error().message;
  EXPECT_FALSE(*none);
  EXPECT_TRUE(hub_calls_.pushed.empty());

  be(TillRole::Terminal);
  // The outcome set here matters only because the update below leaves a change to push first; the
  // push then reports the hub unreachable and nothing is sent.
  hub_calls_.queued["O-1"] = QueuedFirst{QueuedFirst::Kind::Unreachable, "", "", 0};
  ASSERT_TRUE(order_update(r(), parsed(R"({"local_id":"O-1","ops":[{"op":"header","notes":"q"}]})")));
  auto down = fire();
  // A fire left to the caller is a success holding none, not an error, so both levels are checked.
  ASSERT_TRUE(down) << down.error().message;
  EXPECT_FALSE(*down);
  EXPECT_TRUE(hub_calls_.sent.empty());
}

TEST_F(FiringThroughTheHub, RefusalsComeBeforeAnythingIsSent) {
  struct Case {
    std::string name;
    std::string payload;
    bool pending_change;
    std::optional<QueuedFirst> queued;
    ErrorCode kind;
    std::string message;
  };
  // The first two cases share the same pending change and differ in where it stops the fire. In
  // the first the push reports that changes still wait; in the second the push reports nothing,
  // and the till's own count of unsent events refuses.
  const Case cases[] = {
      {"earlier changes still waiting at the hub", R"({"local_id":"O-1"})", true,
       QueuedFirst{QueuedFirst::Kind::Waiting, "", "", 1}, ErrorCode::Conflict, std::string(kEarlierFirst)},
      {"this till's own change not sent yet", R"({"local_id":"O-1"})", true, std::nullopt, ErrorCode::Conflict,
       std::string(kEarlierFirst)},
      {"no order named", R"({"line_ids":["L1"]})", false, std::nullopt, ErrorCode::Validation, "local_id is required"},
      {"an order this till does not hold", R"({"local_id":"O-9"})", false, std::nullopt, ErrorCode::NotFound,
       "Order O-9 not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The update made by an earlier case would otherwise still be unsent and turn the later cases
    // into conflicts.
    s_.exec("UPDATE sync_outbox SET state = 'done'");
    hub_calls_.queued.clear();
    hub_calls_.calls.clear();
    hub_calls_.reads = true;
    if (c.pending_change) {
      ASSERT_TRUE(order_update(r(), parsed(R"({"local_id":"O-1","ops":[{"op":"header","notes":"q"}]})")));
    }
    if (c.queued) hub_calls_.queued["O-1"] = *c.queued;
    auto refused = fire(c.payload);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, c.kind);
    EXPECT_EQ(refused.error().message, c.message);
    EXPECT_TRUE(hub_calls_.sent.empty());
  }
  // The own change that waits was found after the order was read back.
  s_.exec("UPDATE sync_outbox SET state = 'done'");
  // The last case left `queued` empty and `reads` on, so the push raises no objection and the read
  // is answered. The single recorded call shows the refusal came after the read.
  hub_calls_.calls.clear();
  ASSERT_TRUE(order_update(r(), parsed(R"({"local_id":"O-1","ops":[{"op":"header","notes":"q2"}]})")));
  ASSERT_FALSE(fire());
  EXPECT_EQ(hub_calls_.calls, std::vector<std::string>{R"(get_orders {"local_ids":["O-1"]})"});
}

TEST_F(FiringThroughTheHub, EachTicketGoesToTheHubAndItsAnswersAreKeptAsOne) {
  // Three tickets plus the payload for the line without a station make four sends, all answered.
  hub_calls_.answers = 4;
  auto fired = fire();
  ASSERT_TRUE(fired) << fired.error().message;
  ASSERT_TRUE(*fired);
  // One event per ticket, then the lines without a station.
  ASSERT_EQ(hub_calls_.envelopes.size(), 4u);
  for (std::size_t i = 0; i < 3; ++i) {
    const json::Value& e = hub_calls_.envelopes[i];
    EXPECT_EQ(e.find("operation")->as_string(), "fire");
    EXPECT_EQ(e.find("payload")->find("kots")->as_array().size(), 1u);
  }
  EXPECT_EQ(json::to_string(*hub_calls_.envelopes[3].find("payload")->find("line_ids")), R"(["L4"])");
  // `rfind` with position 0 tests for a prefix; the rest of the entry is the event id, which
  // differs from run to run.
  EXPECT_EQ(hub_calls_.sent.at(0).rfind("order_fire ", 0), 0u);
  const FireResult& result = **fired;
  // Four answers but three tickets: the answer for L4 adds nothing to `kots` or `printed`.
  ASSERT_EQ(result.kots.size(), 3u);
  ASSERT_EQ(result.printed.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(result.kots[i].local_id, hub_calls_.fired[i]);
    EXPECT_EQ(result.printed[i].printer, "Hub printer");
  }
  EXPECT_FALSE(result.already_printed);
  // The fourth answer concerns L4 alone, yet its order lists three tickets, because it was built
  // on a copy that already held the three earlier answers.
  EXPECT_EQ(result.order.kots.size(), 3u) << "the newest of the hub's answers";
  // The hub's copy is this till's copy; nothing of the fire is queued here.
  EXPECT_EQ(r().get_order_local("O-1")->kots.size(), 3u);
  EXPECT_EQ(s_.text("SELECT sync_state FROM rest_order WHERE local_id = 'O-1'"), "at_hub");
  EXPECT_EQ(s_.count("SELECT COUNT(*) FROM sync_outbox WHERE state <> 'done'"), 0);
}

TEST_F(FiringThroughTheHub, AnAnswerThatIsNotAFireResultIsASerializationError) {
  hub_calls_.answers = 1;
  // The reply counts as an answer from the hub, so its unreadable content ends the fire with an
  // error; it causes neither a second attempt nor a local fire, and one envelope is all there is.
  hub_calls_.reply.push_back(parsed(R"({"order":null,"kots":[]})"));
  auto refused = fire();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, ErrorCode::Internal);
  EXPECT_EQ(refused.error().message.rfind("serialization error: ", 0), 0u) << refused.error().message;
  EXPECT_EQ(hub_calls_.envelopes.size(), 1u);
}

// The hub takes the first ticket and is then lost: the other two are fired
// here, the first of them under the event already offered to the hub.
TEST_F(FiringThroughTheHub, TheHubLostAfterTheFirstTicketFiresTheRestHereInOneResult) {
  hub_calls_.answers = 1;
  tavelo_testing::LogCapture log;
  auto fired = fire();
  ASSERT_TRUE(fired) << fired.error().message;
  ASSERT_TRUE(*fired);
  ASSERT_EQ(hub_calls_.envelopes.size(), 3u) << "the first ticket, then the second on both attempts";
  // Both attempts carry the same prepared event, so the hub can be offered the ticket twice under
  // a single id.
  EXPECT_EQ(event_of(1), event_of(2));
  const FireResult& result = **fired;
  // One ticket answered by the hub and two fired here are merged into three, in the order of the
  // plan.
  ASSERT_EQ(result.kots.size(), 3u);
  EXPECT_EQ(result.kots[0].local_id, hub_calls_.fired.at(0));
  EXPECT_EQ(result.printed.at(0).printer, "Hub printer");
  EXPECT_NE(result.kots[1].local_id, result.kots[0].local_id);
  EXPECT_NE(result.kots[2].local_id, result.kots[1].local_id);
  std::vector<std::string> stations;
  for (const auto& k : result.kots) stations.push_back(k.station.value_or("-"));
  EXPECT_EQ(stations, (std::vector<std::string>{"Grill", "Bar", "Cold"}));
  EXPECT_EQ(result.order.kots.size(), 3u);
  EXPECT_EQ(log.matching(std::string(kFiringHere)).size(), 1u);
  // The offered event is queued here unchanged; the ticket never offered and
  // the station-less line follow as new events.
  EXPECT_EQ(state_of(event_of(1)), "pending");
  // The three are the Bar ticket, the Cold ticket and the L4 payload. The Grill ticket was
  // answered by the hub, so it is not waiting here.
  EXPECT_EQ(s_.count("SELECT COUNT(*) FROM sync_outbox WHERE operation = 'fire' AND state = 'pending'"), 3);
  const auto line = [&](std::string_view id) {
    // The lines live inside the order's JSON state, so `json_each` spreads them into rows and one
    // is picked by its line id.
    return s_.text(
        "SELECT json_extract(value, '$.status') FROM rest_order, json_each(state_json, '$.lines') "
        "WHERE local_id = 'O-1' AND json_extract(value, '$.line_id') = '" +
        std::string(id) + "'");
  };
  EXPECT_EQ(line("L3"), "sent");
  EXPECT_EQ(line("L4"), "ready");
}

// The hub takes the first ticket and then leaves the second unanswered to
// its time limit: that one is not sent again, the rest is fired here; the
// next fire asks the hub nothing (no read, no push, no send) and is left to
// the caller, who fires here.
TEST_F(FiringThroughTheHub, AHubGoneSilentIsNotAskedAgainByThisFireOrTheNext) {
  hub_calls_.answers = 1;
  // Without this flag the second ticket would be sent twice, as in the test above; the silent mark
  // set during its first attempt stops the second.
  hub_calls_.silent = true;
  hub_calls_.reads = true;
  tavelo_testing::LogCapture log;
  auto fired = fire();
  ASSERT_TRUE(fired) << fired.error().message;
  ASSERT_TRUE(*fired);
  ASSERT_EQ(hub_calls_.envelopes.size(), 2u) << "the first ticket, then the second once";
  EXPECT_EQ((**fired).kots.size(), 3u);
  EXPECT_EQ(state_of(event_of(1)), "pending");
  EXPECT_EQ(log.matching(std::string(kFiringHere)).size(), 1u);

  // The new line gives the next fire something to plan, and the update also leaves a change that
  // would be pushed first if the hub were still asked.
  ASSERT_TRUE(order_update(r(), parsed(R"({"local_id":"O-1","ops":[{"op":"add","line":)"
                                       R"({"line_id":"L5","item_code":"BURGER","qty":"1","rate":"5","station":"Grill"}}]})")));
  // The first fire's traffic is dropped so that the empty lists below speak for the second fire
  // alone.
  hub_calls_.calls.clear();
  hub_calls_.sent.clear();
  hub_calls_.pushed.clear();
  auto next = fire();
  ASSERT_TRUE(next) << next.error().message;
  EXPECT_FALSE(*next) << "fired by the caller, on this till";
  EXPECT_TRUE(hub_calls_.calls.empty());
  EXPECT_TRUE(hub_calls_.sent.empty());
  EXPECT_TRUE(hub_calls_.pushed.empty());
}

TEST_F(FiringThroughTheHub, TheHubLostOnAnotherDevicesOrderIsRefused) {
  // The order now names another device as its own. With `answers` at 0 the first send already
  // fails, so the fire reaches the own-orders rule and stops there with nothing fired locally.
  s_.exec("UPDATE rest_order SET state_json = json_set(state_json, '$.device', 'dev-b') WHERE local_id = 'O-1'");
  auto refused = fire();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, ErrorCode::Offline);
  EXPECT_EQ(refused.error().message, offline_not_own(std::nullopt));
  // The offered event is not left in the outbox either, so a refused fire cannot go out later by
  // itself.
  EXPECT_EQ(s_.count("SELECT COUNT(*) FROM sync_outbox WHERE state <> 'done'"), 0);
}

// ---- the tickets of a fire whose answer was lost ------------------------------------

// O-1 at T1 with two tickets: Grill (eight lines) and Bar (the two colas).
std::string two_station_order() {
  std::string order = restaurant_testing::ten_lines_order();
  // The two cola lines differ in quantity, so each pattern finds its own line. A pattern that is
  // absent would make `replace` throw, because `find` then returns a position past the end.
  for (std::string_view cola : {R"("item_code":"COLA","qty":"2","rate":"5","station":"Grill")",
                                R"("item_code":"COLA","qty":"1","rate":"5","station":"Grill")"}) {
    const auto at = order.find(cola);
    // Cutting six characters removes `Grill"` and leaves the text up to the opening quote of the
    // station, after which `Bar"` completes it.
    order.replace(at, cola.size(), std::string(cola.substr(0, cola.size() - 6)) + "Bar\"");
  }
  return order;
}

// The name goes into the JSON as it is, so it must not contain quotes or backslashes.
std::string printer_json(std::string_view name, std::uint16_t port) {
  return R"({"name":")" + std::string(name) + R"(","connection":"network","host":"127.0.0.1","port":)" +
         std::to_string(port) + R"(,"profile":)" + json::to_string(json::to_value(pos_core::escpos::preset_80())) + "}";
}

// Compares raw bytes with case: "Cola" matches the printed name but not the code "COLA", and the
// text must stand unbroken in the job.
bool says(const std::vector<std::uint8_t>& job, std::string_view text) {
  return std::search(job.begin(), job.end(), text.begin(), text.end()) != job.end();
}

// A paired till printing for its own kitchen: whole tickets on station
// printers (a fake printer on loopback), or one slip per printer route
// (jobs taken by the recording connector).
struct PrintingTill {
  explicit PrintingTill(bool stations) {
    auto adjust = [hub = hub](restaurant_core::service::Setup& setup) { setup.hub = hub; };
    if (stations) {
      // Both station printers point at the port of this one fake, so jobs are told apart by
      // connection and not by printer.
      paper = tavelo_testing::FakePrinter::start();
      till = std::make_unique<restaurant_testing::KitchenTill>(std::make_shared<printing::TcpConnector>(),
                                                               R"({"enabled":1})", adjust);
      till->patch_station("Grill", R"({"printer_name":"Grill printer"})");
      till->patch_station("Bar", R"({"printer_name":"Bar printer"})");
      till->set_printers("[" + printer_json("Grill printer", paper->port()) + "," +
                         printer_json("Bar printer", paper->port()) + "]");
    } else {
      // No connector is passed in this mode; the jobs are read back from the till's recorder.
      till = std::make_unique<restaurant_testing::KitchenTill>(nullptr, restaurant_testing::kKitchenSettings, adjust);
      till->add_route(R"({"name":"Grill","connection":"network","host":"192.168.1.20","port":9100,"active":1,)"
                      R"("sort_order":1,"items":["BURGER","STEAK","FRIES","SALAD"]})");
      till->add_route(R"({"name":"Bar","connection":"network","host":"192.168.1.21","port":9100,"active":1,)"
                      R"("sort_order":2,"items":["COLA","LEMON"]})");
    }
    Restaurant& r = till->restaurant();
    EXPECT_TRUE(order_create(r, parsed(two_station_order())));
    // As in the other fixture, the event from creating the order must not count as an earlier
    // change still to be sent.
    till->service().exec("UPDATE sync_outbox SET state = 'done'");
    till->service().exec(
        "UPDATE device_profile SET role = 'terminal', hub_name = 'Hub', hub_address = '127.0.0.1' WHERE id = 1");
    pos_core::types::BranchStatus branch;
    branch.role = TillRole::Terminal;
    r.observer().set_branch(branch);
    r.keep_access(hold::HubAccess{true, std::nullopt, std::nullopt});
  }
  // What reached paper, job by job.
  std::vector<std::vector<std::uint8_t>> jobs(std::size_t expected) {
    std::vector<std::vector<std::uint8_t>> out;
    if (paper) {
      // Printing over the network may still be under way when the fire returns, so this waits for
      // the expected number of closed connections. The recorder is read at once and does not use
      // `expected`.
      EXPECT_TRUE(paper->wait_closed(expected, std::chrono::seconds(10)));
      for (auto& c : paper->connections()) out.push_back(c.bytes);
    } else {
      for (auto& j : till->recorder()->jobs()) out.push_back(j.bytes);
    }
    return out;
  }

  std::shared_ptr<ScriptedHub> hub = std::make_shared<ScriptedHub>();
  std::unique_ptr<tavelo_testing::FakePrinter> paper;
  std::unique_ptr<restaurant_testing::KitchenTill> till;
};

// The hub is not reached on either attempt to send the Grill ticket. When
// the request may have arrived, the hub may have printed that ticket: each
// of its slips printed here says REPRINT; the Bar ticket, never offered to
// the hub, prints as a new ticket. A request that never left prints as new.
TEST(AFireWhoseAnswerWasLost, PrintsTheTicketsTheHubMayHavePrintedAsReprints) {
  struct Case {
    std::string name;
    bool stations;
    bool may_have_arrived;
    std::size_t jobs;
    std::size_t reprints;
  };
  // With station printers each ticket is one job: 2 jobs, and 1 reprint when the answer was lost.
  // With routes the Grill ticket makes two slips and the Bar ticket one: 3 jobs, 2 of them
  // reprints.
  const Case cases[] = {
      {"station printers, answer lost", true, true, 2, 1},
      {"station printers, never sent", true, false, 2, 0},
      {"printer routes, answer lost", false, true, 3, 2},
      {"printer routes, never sent", false, false, 3, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PrintingTill t(c.stations);
    FiringHub hub(t.till->restaurant());
    // `answers` stays 0, so no send succeeds in any case; this flag alone decides whether the till
    // must reckon with a ticket already printed at the hub.
    hub.lost = c.may_have_arrived;
    auto fired = via_hub_fire(t.till->restaurant(), hub, std::nullopt, parsed(R"({"local_id":"O-1"})"));
    ASSERT_TRUE(fired) << fired.error().message;
    ASSERT_TRUE(*fired);
    ASSERT_EQ((*fired)->kots.size(), 2u);
    ASSERT_EQ(hub.envelopes.size(), 2u) << "only the Grill ticket was offered";
    for (const auto& p : (*fired)->printed) EXPECT_TRUE(p.ok) << p.problem.value_or("");
    const auto jobs = t.jobs(c.jobs);
    ASSERT_EQ(jobs.size(), c.jobs);
    std::size_t reprints = 0;
    for (const auto& job : jobs) {
      if (!says(job, "REPRINT")) continue;
      ++reprints;
      // The colas were moved to the Bar ticket, so finding one on a reprint would mean the banner
      // had spread to a ticket the hub never saw.
      EXPECT_FALSE(says(job, "Cola")) << "the Bar ticket was never offered to the hub";
    }
    EXPECT_EQ(reprints, c.reprints);
    // Each ticket printed once here, counted as printed.
    const record::OrderRecord after = *t.till->restaurant().get_order_local("O-1");
    // The banner does not raise the count: a ticket printed here as REPRINT still stands at 1, the
    // same as one printed as new.
    for (const auto& k : after.kots) EXPECT_EQ(k.print_count, 1) << k.station.value_or("");
  }
}

}  // namespace
}  // namespace restaurant_core::service::live
