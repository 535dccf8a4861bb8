#include "restaurant_core/service/live/events_loop.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <deque>
#include <stop_token>

#include "restaurant_core/bill/holds.hpp"
#include "restaurant_core/service/commands.hpp"
#include "restaurant_core/service/restaurant.hpp"
#include "restaurant_core/store/bill.hpp"
#include "restaurant_core/store/orders.hpp"
#include "restaurant_testing/scripted_calls.hpp"
#include "restaurant_testing/scripted_hub.hpp"
#include "restaurant_testing/service.hpp"
#include "tavelo_testing/log_capture.hpp"
#include "tavelo_testing/parsed_json.hpp"

namespace restaurant_core::service::live {
namespace {

namespace json = pos_core::json;
using pos_core::app::QueuedFirst;
using pos_core::hub::push::EventsPage;
using pos_core::hub::push::StoredHubEvent;
using pos_core::types::TillRole;
using restaurant_testing::ScriptedCalls;
using restaurant_testing::ScriptedHub;
using restaurant_testing::Service;
using std::chrono::seconds;
using tavelo_testing::parsed;

StoredHubEvent event(std::string_view kind, std::string_view data) {
  return StoredHubEvent{1, "s.1", std::string(kind), {"*"}, parsed(data), "2026-01-01T00:00:00.000Z"};
}

EventsPage page(std::string cursor, std::vector<StoredHubEvent> events, bool reset = false) {
  return EventsPage{"s", std::move(cursor), reset, std::move(events)};
}

// The hub's calls as scripted, except that sending one document's queue
// fails outright.
class FailingOne final : public HubCalls {
 public:
  FailingOne(const ScriptedCalls& inner, std::string failing) : inner_(inner), failing_(std::move(failing)) {}
  pos_core::Result<json::Value> call(pos_core::app::PosApp& app, std::string_view method,
                                     const json::Value& args) const override {
    return inner_.call(app, method, args);
  }
  Sent call_event(pos_core::app::PosApp& app, std::string_view method,
                  const pos_core::repo::outbox::PreparedEvent& e) const override {
    return inner_.call_event(app, method, e);
  }
  pos_core::Result<QueuedFirst> send_queued(pos_core::app::PosApp& app, std::string_view type,
                                            std::string_view id) const override {
    auto answer = inner_.send_queued(app, type, id);
    if (id == failing_) return std::unexpected(pos_core::error::database("disk I/O error"));
    return answer;
  }

 private:
  const ScriptedCalls& inner_;
  std::string failing_;
};

// A paired till holding O-1 to O-4 (open), their changes queued or sent as
// each test says; the hub's event feed and the pauses scripted.
class FollowingTheHub : public ::testing::Test {
 protected:
  FollowingTheHub()
      : s_(R"({"enabled":1,"multi_order_tables":1})",
           [hub = hub_](restaurant_core::service::Setup& setup) { setup.hub = hub; }) {}
  void SetUp() override {
    for (const char* id : {"O-1", "O-2", "O-3", "O-4"})
      ASSERT_TRUE(order_create(r(), parsed(std::string(R"({"local_id":")") + id + R"(","table":"T1","items":[]})")));
    paired(true);
    poll_ = [this](pos_core::app::PosApp&, const std::optional<std::string>& after, seconds wait) {
      asked_after_.push_back(after.value_or("-"));
      waits_.push_back(wait.count());
      if (pages_.empty()) return pos_core::Result<EventsPage>(std::unexpected(pos_core::error::offline("x")));
      auto next = std::move(pages_.front());
      pages_.pop_front();
      return next;
    };
  }
  Restaurant& r() { return s_.restaurant(); }
  void all_sent() { s_.exec("UPDATE sync_outbox SET state = 'done'"); }
  void paired(bool yes) {
    s_.exec(std::string("UPDATE device_profile SET role = '") + (yes ? "terminal" : "standalone") +
            "', hub_name = 'Hub', hub_address = '127.0.0.1', device_short = 'T7' WHERE id = 1");
    pos_core::types::BranchStatus branch;
    branch.role = yes ? TillRole::Terminal : TillRole::Standalone;
    r().observer().set_branch(branch);
  }
  json::Value hub_copies(std::initializer_list<std::pair<std::string_view, std::string_view>> notes) {
    json::Value list = json::Value::array();
    for (const auto& [id, text] : notes) {
      auto copy = *r().get_order_local(id);
      copy.notes = std::string(text);
      list.push(json::to_value(copy));
    }
    return list;
  }
  std::string notes_of(std::string_view id) { return r().get_order_local(id)->notes.value_or("-"); }
  std::vector<std::string> hub_calls_named(std::string_view method) {
    std::vector<std::string> out;
    for (const auto& c : calls_.calls)
      if (c.starts_with(std::string(method) + " ")) out.push_back(c);
    return out;
  }
  std::int64_t reports() {
    std::lock_guard lock(hub_->mu_);
    return std::ranges::count_if(hub_->calls, [](const std::string& c) { return c.starts_with("device_report "); });
  }
  // Whether the sync worker was woken since the last look.
  bool sync_woken() { return r().app().sync().wake().wait_for(std::chrono::nanoseconds(0), std::stop_token{}); }
  seconds pass() { return hub_events_pass(r(), calls_, poll_, state_); }
  holds::Hold hold_of(std::string_view order, std::string_view part) {
    holds::Hold h;
    h.order_local_id = order;
    h.part_id = part;
    h.device_id = "DEV-9";
    h.device_name = "Terrace till";
    h.created_at = "2026-01-01T00:00:00.000Z";
    return h;
  }
  std::int64_t holds_of(std::string_view order) {
    return s_.count("SELECT COUNT(*) FROM rest_bill_hold WHERE order_local_id = '" + std::string(order) + "'");
  }

  std::shared_ptr<ScriptedHub> hub_ = std::make_shared<ScriptedHub>();
  Service s_;
  ScriptedCalls calls_;
  std::deque<pos_core::Result<EventsPage>> pages_;
  std::vector<std::string> asked_after_;
  std::vector<std::int64_t> waits_;  // of each poll, in seconds
  EventsPoll poll_;
  EventsLoopState state_;
};

TEST_F(FollowingTheHub, APageReadsItsOrdersAndHoldsOnceAndTellsTheInterface) {
  all_sent();
  struct Case {
    std::string name;
    EventsPage page;
    std::vector<std::string> calls;
    std::vector<std::string> events;
  };
  const std::vector<Case> cases = {
      {"empty page", page("s.1", {}), {}, {}},
      {"the same order twice",
       page("s.2", {event("orders://changed", R"({"localIds":["O-1"]})"),
                    event("orders://changed", R"({"localIds":["O-1"]})")}),
       {R"(get_orders {"local_ids":["O-1"]})", R"(get_holds {"local_ids":["O-1"]})"},
       {R"(orders://changed {"localIds":["O-1"]})"}},
      {"a number among the ids",
       page("s.3", {event("orders://changed", R"({"localIds":["O-2",7,"O-1",null]})")}),
       {R"(get_orders {"local_ids":["O-2","O-1"]})", R"(get_holds {"local_ids":["O-2","O-1"]})"},
       {R"(orders://changed {"localIds":["O-2","O-1"]})"}},
      {"three QR changes",
       page("s.4", {event("qr://changed", "{}"), event("qr://changed", "{}"), event("qr://changed", "{}")}),
       {},
       {"qr://changed {}"}},
      {"a reset without events", page("s.5", {}, true), {R"(list_orders {"scope":"active"})"}, {}},
      {"events that name no order",
       page("s.6", {event("orders://changed", R"({"localIds":"O-1"})"), event("orders://changed", R"(["O-1"])"),
                    event("orders://changed", "{}"), event("hub://status", R"({"localIds":["O-1"]})")}),
       {},
       {}},
      {"orders and QR in one page",
       page("s.7", {event("qr://changed", "{}"), event("orders://changed", R"({"localIds":["O-3","O-1"]})"),
                    event("orders://changed", R"({"localIds":["O-1","O-4"]})")}),
       {R"(get_orders {"local_ids":["O-3","O-1","O-4"]})", R"(get_holds {"local_ids":["O-3","O-1","O-4"]})"},
       {"qr://changed {}", R"(orders://changed {"localIds":["O-3","O-1","O-4"]})"}},
  };
  for (const auto& c : cases) {
    calls_.reset();
    s_.sink().clear();
    follow_hub_page(r(), calls_, c.page);
    EXPECT_EQ(calls_.calls, c.calls) << c.name;
    std::vector<std::string> events;
    for (auto& e : s_.sink().events())
      if (!e.starts_with("hub://status ")) events.push_back(e);
    EXPECT_EQ(events, c.events) << c.name;
  }
}

TEST_F(FollowingTheHub, TheNamedOrdersAreKeptAndAnOrderMissingFromTheHoldsLosesItsHolds) {
  all_sent();
  ASSERT_TRUE(r().db([&](pos_core::db::Connection& c) -> RestResult<void> {
    TRY(holds::save(c, hold_of("O-1", "seat-1")));
    TRY(holds::save(c, hold_of("O-2", "all")));
    return {};
  }));
  calls_.methods["get_orders"] = hub_copies({{"O-1", "one at the hub"}, {"O-2", "two at the hub"}});
  json::Value answered = json::Value::object();
  answered.push_member("O-1", holds::to_json({hold_of("O-1", "seat-2"), hold_of("O-1", "seat-3")}));
  calls_.methods["get_holds"] = answered;
  follow_hub_page(r(), calls_, page("s.2", {event("orders://changed", R"({"localIds":["O-1","O-2"]})")}));
  EXPECT_EQ(notes_of("O-1"), "one at the hub");
  EXPECT_EQ(notes_of("O-2"), "two at the hub");
  EXPECT_EQ(s_.text("SELECT group_concat(part_id) FROM (SELECT part_id FROM rest_bill_hold "
                    "WHERE order_local_id = 'O-1' ORDER BY part_id)"),
            "seat-2,seat-3");
  EXPECT_EQ(holds_of("O-2"), 0) << "no member for O-2: its holds are cleared";

  // A member that does not read counts as none; an answer that is not an
  // object clears every order named; a refused or unreached call keeps them.
  ASSERT_TRUE(r().db([&](pos_core::db::Connection& c) { return holds::save(c, hold_of("O-2", "all")); }));
  calls_.methods["get_holds"] = parsed(R"({"O-1":[{"partId":"x"}],"O-2":"none"})");
  refresh_holds_from_hub(r(), calls_, {"O-1", "O-2"});
  EXPECT_EQ(holds_of("O-1"), 0);
  EXPECT_EQ(holds_of("O-2"), 0);
  ASSERT_TRUE(r().db([&](pos_core::db::Connection& c) { return holds::save(c, hold_of("O-1", "all")); }));
  calls_.methods["get_holds"] = std::unexpected(pos_core::error::server("no"));
  refresh_holds_from_hub(r(), calls_, {"O-1"});
  calls_.methods.erase("get_holds");
  refresh_holds_from_hub(r(), calls_, {"O-1"});
  EXPECT_EQ(holds_of("O-1"), 1);
  calls_.methods["get_holds"] = parsed("[]");
  refresh_holds_from_hub(r(), calls_, {"O-1"});
  EXPECT_EQ(holds_of("O-1"), 0);

  // The hub answers the first 200 orders of a call: the holds of the 201st
  // are not known and stay.
  ASSERT_TRUE(r().db([&](pos_core::db::Connection& c) -> RestResult<void> {
    TRY(holds::save(c, hold_of("O-1", "all")));
    TRY(holds::save(c, hold_of("X-0", "all")));
    return {};
  }));
  std::vector<std::string> many;
  for (int i = 0; i < 200; ++i) many.push_back("X-" + std::to_string(i));
  many.push_back("O-1");
  calls_.methods["get_holds"] = parsed("{}");
  refresh_holds_from_hub(r(), calls_, many);
  EXPECT_EQ(holds_of("X-0"), 0);
  EXPECT_EQ(holds_of("O-1"), 1);
}

// What stands paid of a bill can change at the hub with no change of its
// order (a bill given back there or on another till): a page naming an
// order this till keeps part paid or paid reads its bill back, so the floor
// and the screens show it from this till's copy at once; other orders cost
// no call.
TEST_F(FollowingTheHub, APageReadsBackTheBillsOfThePaidAndPartPaidOrdersItNames) {
  all_sent();
  struct Copy {
    const char* id;
    const char* status;
    bool invoiced;
  };
  for (const Copy& c : {Copy{"O-1", "open", true}, Copy{"O-2", "closed", true}, Copy{"O-3", "paid", true},
                        Copy{"O-4", "billed", false}}) {
    ASSERT_TRUE(r().db([&](pos_core::db::Connection& conn) -> RestResult<void> {
      auto row = TRY(store::load_order(conn, c.id));
      row->state.status = c.status;
      row->state.invoiced = c.invoiced;
      if (c.invoiced) row->state.settled_invoices = {"S-1"};
      TRY(store::save_order(conn, row->state, s_.clock().now()));
      return {};
    }));
  }
  ASSERT_TRUE(r().db([&](pos_core::db::Connection& conn) {
    return store::save_bill(conn, "O-1", {json::Value::object(), {{"bill-1", "S-1"}}, "81.65", {}, {}},
                            s_.clock().now());
  }));
  // The hub's bill: Bill 1's invoice was given back there.
  calls_.methods["get_bill"] = parsed(R"({"progress":{"request":{},"paid":{},"paid_amount":"0","payments":[]},)"
                                      R"("holds":[],"returned":["S-1"]})");
  follow_hub_page(r(), calls_,
                  page("s.2", {event("orders://changed", R"({"localIds":["O-4","O-3","O-2","O-1"]})")}));
  EXPECT_EQ(hub_calls_named("get_bill"),
            (std::vector<std::string>{R"(get_bill {"local_id":"O-3"})", R"(get_bill {"local_id":"O-1"})"}));
  EXPECT_EQ(s_.text("SELECT paid_json || ' ' || paid_amount FROM rest_bill WHERE order_local_id = 'O-1'"), "{} 0");
  // The interface hears of the page once the bills are read.
  EXPECT_EQ(s_.sink().events_of("orders://changed").back(), R"(orders://changed {"localIds":["O-4","O-3","O-2","O-1"]})");
}

// The hub can stop just after the last part of a bill was paid, before
// this till followed that change, and close the paid order when it starts
// again. The page, or the list read after the restart, then brings this
// till the closed copy while its bill copy still shows that part due: the
// bill is read back once as the copy ends, since a bill that is no longer
// live is never read again. A copy ended without any bill costs no call.
TEST_F(FollowingTheHub, ACopyTheHubClosedHasItsBillReadBackOnce) {
  all_sent();
  const std::string both_paid = R"({"progress":{"request":{"type":"split"},"paid":{"bill-1":"S-1","bill-2":"S-2"},)"
                                R"("paid_amount":"59.65","payments":[]},"holds":[]})";
  const std::string none_left = R"({"progress":null,"holds":[]})";
  struct Case {
    std::string name;
    bool after_start;  // the first page after start, which reads the list
    std::string hub_bill;
    std::string payments;  // of this till's bill copy
    std::string bill_after;  // this till's copy of O-1's bill: paid and amount; "" for none
  };
  const std::vector<Case> cases = {
      {"a page names the order", false, both_paid, "[]", R"({"bill-1":"S-1","bill-2":"S-2"} 59.65)"},
      {"the list read after start", true, both_paid, "[]", R"({"bill-1":"S-1","bill-2":"S-2"} 59.65)"},
      {"the hub's close left no bill", false, none_left, "[]", ""},
      {"no bill left there, after start", true, none_left, "[]", ""},
      {"no bill left there, money taken here", false, none_left, R"([{"mode":"Cash","amount":"10.00"}])",
       R"({"bill-1":"S-1"} 12.50)"},
  };
  for (const Case& c : cases) {
    calls_.reset();
    {
      std::lock_guard lock(hub_->mu_);
      hub_->calls.clear();
    }
    state_ = {};
    // This till's copies: O-1 part paid (Bill 1 of two), O-2 open without a
    // bill; O-3 and O-4 as the hub lists them.
    for (const char* id : {"O-1", "O-2"}) {
      ASSERT_TRUE(r().db([&](pos_core::db::Connection& conn) -> RestResult<void> {
        auto row = TRY(store::load_order(conn, id));
        row->state.status = std::string(id) == "O-1" ? "billed" : "open";
        row->state.invoiced = std::string(id) == "O-1";
        row->state.settled_invoices = {};
        if (row->state.invoiced) row->state.settled_invoices = {"S-1"};
        TRY(store::save_order(conn, row->state, s_.clock().now()));
        return {};
      }));
    }
    ASSERT_TRUE(r().db([&](pos_core::db::Connection& conn) {
      return store::save_bill(conn, "O-1",
                              {parsed(R"({"type":"split"})"), {{"bill-1", "S-1"}}, "12.50", parsed(c.payments).as_array(), {}},
                              s_.clock().now());
    }));
    json::Value ended = json::Value::array();
    for (const auto& [id, status] : {std::pair{"O-1", "closed"}, std::pair{"O-2", "void"}}) {
      auto copy = *r().get_order_local(id);
      copy.status = status;
      if (std::string(id) == "O-1") copy.invoiced_total = "59.65";
      ended.push(json::to_value(copy));
    }
    calls_.methods["get_orders"] = ended;
    calls_.methods["get_holds"] = parsed(R"({})");
    calls_.methods["get_bill"] = parsed(c.hub_bill);
    hub_->answer("get_bill", c.hub_bill);
    if (c.after_start) {
      calls_.methods["list_orders"] = hub_copies({{"O-3", "-"}, {"O-4", "-"}});
      pages_.push_back(page("s.1", {}));
      EXPECT_EQ(pass(), seconds(0)) << c.name;
    } else {
      follow_hub_page(r(), calls_, page("s.2", {event("orders://changed", R"({"localIds":["O-1","O-2"]})")}));
    }
    std::vector<std::string> asked = hub_calls_named("get_bill");
    {
      std::lock_guard lock(hub_->mu_);
      for (const std::string& call : hub_->calls)
        if (call.starts_with("get_bill ")) asked.push_back(call);
    }
    EXPECT_EQ(asked, std::vector<std::string>{R"(get_bill {"local_id":"O-1"})"}) << c.name;
    EXPECT_EQ(r().get_order_local("O-1")->status, "closed") << c.name;
    EXPECT_EQ(s_.text("SELECT paid_json || ' ' || paid_amount FROM rest_bill WHERE order_local_id = 'O-1'"),
              c.bill_after)
        << c.name;
    EXPECT_EQ(s_.count("SELECT COUNT(*) FROM rest_bill WHERE order_local_id = 'O-2'"), 0) << c.name;
    // The closed copy's bill is not read again on a later page.
    calls_.reset();
    calls_.methods["get_orders"] = ended;
    follow_hub_page(r(), calls_, page("s.3", {event("orders://changed", R"({"localIds":["O-1"]})")}));
    EXPECT_TRUE(hub_calls_named("get_bill").empty()) << c.name;
  }
}

TEST_F(FollowingTheHub, TheCursorMovesOnEvenWhenTheCopiesCannotBeKept) {
  all_sent();
  s_.exec("CREATE TRIGGER no_copies BEFORE UPDATE ON rest_order BEGIN SELECT RAISE(ABORT, 'read only'); END");
  calls_.methods["get_orders"] = hub_copies({{"O-1", "at the hub"}});
  calls_.methods["get_holds"] = parsed(R"({"O-1":[]})");
  pages_.push_back(page("s.9", {event("orders://changed", R"({"localIds":["O-1"]})")}));
  tavelo_testing::LogCapture log;
  EXPECT_EQ(pass(), seconds(0));
  EXPECT_EQ(log.matching("hub orders not kept: ").size(), 1u);
  EXPECT_EQ(notes_of("O-1"), "-");
  EXPECT_EQ(hub_calls_named("get_holds").size(), 1u);
  EXPECT_EQ(s_.sink().events_of("orders://changed").back(), R"(orders://changed {"localIds":["O-1"]})");
  EXPECT_EQ(state_.cursor, "s.9");
  pages_.push_back(page("s.10", {}));
  pass();
  EXPECT_EQ(asked_after_, (std::vector<std::string>{"-", "s.9"}));
}

TEST_F(FollowingTheHub, EachPassReportsPollsAndKeepsItsCursorThroughFailures) {
  all_sent();
  s_.sink().clear();
  pages_.push_back(page("s.1", {}));
  pages_.push_back(std::unexpected(pos_core::error::server("server error (500): boom")));
  pages_.push_back(std::unexpected(pos_core::error::internal("bad events page: missing field `cursor`")));
  pages_.push_back(page("s.2", {}));
  tavelo_testing::LogCapture log;
  EXPECT_EQ(pass(), seconds(0));
  EXPECT_EQ(pass(), seconds(5));
  EXPECT_EQ(pass(), seconds(5));
  EXPECT_FALSE(state_.hub_was_down) << "only an unreachable hub counts as down";
  EXPECT_EQ(pass(), seconds(0));
  EXPECT_EQ(asked_after_, (std::vector<std::string>{"-", "s.1", "s.1", "s.1"}));
  // The first page is asked without waiting (the list is read once it is
  // in); with a cursor each poll waits at the hub.
  EXPECT_EQ(waits_, (std::vector<std::int64_t>{0, 15, 15, 15}));
  EXPECT_EQ(log.matching("hub events: server error (500): boom").size(), 1u);
  EXPECT_EQ(reports(), 4);
  EXPECT_TRUE(calls_.pushed.empty()) << "the page after a Server failure sends nothing that waits";
  EXPECT_TRUE(s_.sink().events_of("orders://changed").empty());

  // Not paired: no call, the cursor dropped; paired again, the first poll
  // starts without one.
  paired(false);
  EXPECT_EQ(pass(), seconds(15));
  EXPECT_FALSE(state_.cursor);
  EXPECT_EQ(asked_after_.size(), 4u);
  EXPECT_EQ(reports(), 4);
  paired(true);
  pages_.push_back(page("s.3", {}));
  EXPECT_EQ(pass(), seconds(0));
  EXPECT_EQ(asked_after_.back(), "-");
  EXPECT_EQ(waits_.back(), 0);
  EXPECT_EQ(state_.cursor, "s.3");
}

// A page after the hub was out of reach may not follow on from the last one
// followed (an answer lost on the way): the hub's list is read whole once.
TEST_F(FollowingTheHub, ThePageAfterTheHubWasOutOfReachReadsTheHubsListOnce) {
  all_sent();
  calls_.methods["list_orders"] = hub_copies({{"O-1", "changed while cut off"}, {"O-2", "-"}, {"O-3", "-"},
                                              {"O-4", "-"}});
  state_.cursor = "s.0";
  pages_.push_back(std::unexpected(pos_core::error::offline("The branch master is not reachable")));
  pages_.push_back(page("s.1", {}));
  pages_.push_back(page("s.2", {}));
  EXPECT_EQ(pass(), seconds(5));
  EXPECT_TRUE(hub_calls_named("list_orders").empty());
  EXPECT_EQ(pass(), seconds(0));
  EXPECT_EQ(hub_calls_named("list_orders"), std::vector<std::string>{R"(list_orders {"scope":"active"})"});
  EXPECT_EQ(notes_of("O-1"), "changed while cut off");
  EXPECT_EQ(pass(), seconds(0));
  EXPECT_EQ(hub_calls_named("list_orders").size(), 1u) << "later pages read what they name only";
  EXPECT_EQ(asked_after_, (std::vector<std::string>{"s.0", "s.0", "s.1"}));
}

// The first page after start begins at the feed's head: the till reads the
// hub's list once, so that an order changed while it was stopped is brought
// up to date (a copy still open here that the hub no longer lists is read by
// its id); later pages read only what they name.
TEST_F(FollowingTheHub, TheFirstPageAfterStartReadsTheHubsListOnce) {
  all_sent();
  calls_.methods["list_orders"] = hub_copies({{"O-1", "changed while stopped"}});
  calls_.methods["get_orders"] = hub_copies({{"O-2", "paid at the hub"}});
  pages_.push_back(page("s.1", {}));
  EXPECT_EQ(pass(), seconds(0));
  EXPECT_EQ(calls_.calls, (std::vector<std::string>{R"(list_orders {"scope":"active"})",
                                                    R"(get_orders {"local_ids":["O-2","O-3","O-4"]})"}));
  EXPECT_EQ(notes_of("O-1"), "changed while stopped");
  EXPECT_EQ(notes_of("O-2"), "paid at the hub");
  calls_.calls.clear();
  pages_.push_back(page("s.2", {}));
  pass();
  EXPECT_TRUE(calls_.calls.empty());
  // A reset page reads the list as it always did, once.
  state_.cursor.reset();
  pages_.push_back(page("s.3", {}, true));
  pass();
  EXPECT_EQ(hub_calls_named("list_orders").size(), 1u);
}

TEST_F(FollowingTheHub, MarkedOrdersAreReadBeforeThePoll) {
  all_sent();
  calls_.methods["get_orders"] = hub_copies({{"O-2", "marked"}});
  r().shared().mark_refresh("O-2");
  pages_.push_back(page("s.1", {}));
  state_.cursor = "s.0";
  pass();
  EXPECT_EQ(calls_.calls, std::vector<std::string>{R"(get_orders {"local_ids":["O-2"]})"});
  EXPECT_EQ(notes_of("O-2"), "marked");
  pages_.push_back(page("s.2", {}));
  calls_.calls.clear();
  pass();
  EXPECT_TRUE(calls_.calls.empty()) << "marks are taken once";
}

TEST_F(FollowingTheHub, HubBackSendsTheWaitingDocumentsInOrderUntilOneFindsTheHubGone) {
  // The four orders' creates still wait here.
  calls_.queued["O-2"] = QueuedFirst{QueuedFirst::Kind::Unreachable, "", "", 0};
  pages_.push_back(std::unexpected(pos_core::error::offline("The branch master is not reachable")));
  pages_.push_back(std::unexpected(pos_core::error::server("server error (502): gateway")));
  pages_.push_back(page("s.1", {}));
  pages_.push_back(page("s.2", {}));
  s_.exec("UPDATE sync_outbox SET next_attempt_at = '2099-01-01T00:00:00.000Z'");
  state_.cursor = "s.0";  // following the hub until it went away
  tavelo_testing::LogCapture log;
  EXPECT_EQ(pass(), seconds(5));
  EXPECT_TRUE(state_.hub_was_down);
  EXPECT_EQ(pass(), seconds(5));
  EXPECT_TRUE(state_.hub_was_down) << "later failures of another kind keep the mark";
  sync_woken();
  EXPECT_EQ(pass(), seconds(0));
  EXPECT_FALSE(state_.hub_was_down);
  EXPECT_EQ(calls_.pushed, (std::vector<std::string>{"O-1", "O-2"})) << "O-3 and O-4 are not tried";
  const auto back = log.matching("outlet hub back: sending what waits");
  ASSERT_EQ(back.size(), 1u);
  EXPECT_NE(back[0].find("documents=4"), std::string::npos) << back[0];
  EXPECT_EQ(s_.count("SELECT COUNT(*) FROM sync_outbox WHERE next_attempt_at > '2098'"), 0)
      << "every waiting document was made due";
  EXPECT_TRUE(sync_woken());
  // Three passes, one device report each, and one more when the hub came back.
  EXPECT_EQ(reports(), 4);
  // The next page is an ordinary one.
  EXPECT_EQ(pass(), seconds(0));
  EXPECT_EQ(calls_.pushed.size(), 2u);
  // Once the hub was found down, each poll is answered at once until one
  // comes back, so what waited goes then and not a long poll later.
  EXPECT_EQ(waits_, (std::vector<std::int64_t>{15, 0, 0, 15}));
}

// A change (or any call) that found the hub out of reach while the poll was
// under way, or between two pages: the next page sends what waited here,
// though the poll itself never failed; a page with nothing new after it does
// not.
TEST_F(FollowingTheHub, APageAfterTheTillFoundTheHubOutOfReachSendsWhatWaits) {
  pages_.push_back(page("s.1", {}));
  pages_.push_back(page("s.2", {}));
  pages_.push_back(page("s.3", {}));
  tavelo_testing::LogCapture log;
  EXPECT_EQ(pass(), seconds(0));
  EXPECT_TRUE(calls_.pushed.empty()) << "the first page finds nothing new";
  r().app().sync().set_online(true);
  r().app().sync().set_silent();
  EXPECT_EQ(pass(), seconds(0));
  EXPECT_EQ(calls_.pushed, (std::vector<std::string>{"O-1", "O-2", "O-3", "O-4"}));
  EXPECT_EQ(log.matching("outlet hub back: sending what waits").size(), 1u);
  calls_.pushed.clear();
  EXPECT_EQ(pass(), seconds(0));
  EXPECT_TRUE(calls_.pushed.empty());
}

TEST_F(FollowingTheHub, HubBackGoesOnPastADocumentThatFailedAndWithNothingQueuedOnlyReports) {
  FailingOne failing(calls_, "O-2");
  tavelo_testing::LogCapture log;
  hub_back(r(), failing);
  EXPECT_EQ(calls_.pushed, (std::vector<std::string>{"O-1", "O-2", "O-3", "O-4"}));
  const auto not_sent = log.matching("queued changes not sent: database error: disk I/O error");
  ASSERT_EQ(not_sent.size(), 1u);
  EXPECT_NE(not_sent[0].find("document=\"O-2\""), std::string::npos) << not_sent[0];
  EXPECT_EQ(reports(), 1);

  all_sent();
  calls_.pushed.clear();
  sync_woken();
  hub_back(r(), calls_);
  EXPECT_TRUE(calls_.pushed.empty());
  EXPECT_EQ(reports(), 2) << "the device report is sent";
  EXPECT_FALSE(sync_woken()) << "nothing queued: the sync worker is left alone";
}

TEST_F(FollowingTheHub, TheLoopPausesBetweenFailedPassesAndEndsWhenStopped) {
  all_sent();
  pages_.push_back(page("s.1", {}));
  pages_.push_back(std::unexpected(pos_core::error::server("boom")));
  pages_.push_back(page("s.2", {}));
  // Then the hub is not reached.
  std::vector<seconds> pauses;
  std::stop_source stop;
  EventsSleep sleep = [&](seconds s, std::stop_token) {
    pauses.push_back(s);
    if (pauses.size() == 2) paired(false);
    if (pauses.size() == 3) stop.request_stop();
    return !stop.stop_requested();
  };
  run_hub_events_loop(r(), stop.get_token(), calls_, poll_, sleep);
  EXPECT_EQ(pauses, (std::vector<seconds>{seconds(5), seconds(5), seconds(15)}));
  EXPECT_EQ(asked_after_, (std::vector<std::string>{"-", "s.1", "s.1", "s.2"}));

  // Asked to stop before it starts: nothing is called.
  asked_after_.clear();
  paired(true);
  run_hub_events_loop(r(), stop.get_token(), calls_, poll_, sleep);
  EXPECT_TRUE(asked_after_.empty());
}

TEST_F(FollowingTheHub, PairingEndsTheNotPairedPauseAtOnce) {
  all_sent();
  paired(false);
  pages_.push_back(page("s.1", {}));
  std::atomic<int> polled{0};
  EventsPoll counting = [&](pos_core::app::PosApp& app, const std::optional<std::string>& after, seconds wait) {
    ++polled;
    return poll_(app, after, wait);
  };
  // No wake-up left over from before: the loop's first pause is its own.
  auto& wake = r().app().hub_link_wake();
  (void)wake.wait_for(std::chrono::nanoseconds(0), std::stop_token{});
  std::stop_source stop;
  std::jthread loop([&] { run_hub_events_loop(r(), stop.get_token(), calls_, counting); });
  // The loop finds the till not paired and waits in its 15 s pause.
  auto within = [](std::chrono::seconds bound, auto done) {
    const auto until = std::chrono::steady_clock::now() + bound;
    while (!done() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return done();
  };
  static_assert(kNotPairedPause > seconds(10), "the bounds below are shorter than the pause");
  ASSERT_TRUE(within(seconds(10), [&] { return wake.waiting(); })) << "the loop never paused";
  EXPECT_EQ(polled.load(), 0);
  // The till pairs: its record says so and the branch status is published,
  // as the pairing does. The pause ends at once and the loop polls, well
  // before the pause would have ended by itself.
  s_.exec("UPDATE device_profile SET role = 'terminal', hub_name = 'Hub', hub_address = '127.0.0.1:8456', "
          "hub_fingerprint = 'AB', device_short = 'T7' WHERE id = 1");
  r().app().publish_branch();
  EXPECT_TRUE(within(seconds(10), [&] { return polled.load() >= 1; }))
      << "the pause of a till not paired ends when it pairs";
  stop.request_stop();
  wake.notify();
}

}  // namespace
}  // namespace restaurant_core::service::live
