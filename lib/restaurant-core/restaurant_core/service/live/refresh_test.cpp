/*
 * Runs a paired till's hub reads against scripted answers and checks two things: the exact calls
 * made and the copies left in the till's store. The fixture creates its orders through the
 * ordinary command, marks their outbox rows done and only then sets the till's role to paired.
 * Each test puts answers into `calls_.methods`, runs a read and compares `calls_.calls` with the
 * method name and JSON arguments as text. Notes act as the marker of a refresh: the orders are
 * created without any, so "-" means that a copy was not touched.
 */
#include "restaurant_core/service/live/refresh.hpp"

#include <gtest/gtest.h>

#include "restaurant_core/service/commands.hpp"
#include "restaurant_core/service/restaurant.hpp"
#include "restaurant_testing/scripted_calls.hpp"
#include "restaurant_testing/scripted_hub.hpp"
#include "restaurant_testing/service.hpp"
#include "tavelo_testing/log_capture.hpp"
#include "tavelo_testing/parsed_json.hpp"

namespace restaurant_core::service::live {
namespace {

namespace json = pos_core::json;
using pos_core::types::TillRole;
using restaurant_testing::ScriptedCalls;
using restaurant_testing::ScriptedHub;
using restaurant_testing::Service;
using tavelo_testing::parsed;

// A paired till holding O-1 (open) and O-2 (open) as copies with nothing
// left to send, O-3 closed.
class RefreshingFromTheHub : public ::testing::Test {
 protected:
  RefreshingFromTheHub()
      : s_(R"({"enabled":1,"multi_order_tables":1})",
           [hub = hub_](restaurant_core::service::Setup& setup) { setup.hub = hub; }) {}
  void SetUp() override {
    // All three orders go to table T1, with `multi_order_tables` switched on in the settings
    // above.
    for (const char* id : {"O-1", "O-2", "O-3"})
      ASSERT_TRUE(order_create(r(), parsed(std::string(R"({"local_id":")") + id + R"(","table":"T1","items":[]})")));
    s_.exec("UPDATE rest_order SET status = 'closed' WHERE local_id = 'O-3'");
    s_.exec("UPDATE sync_outbox SET state = 'done'");
    paired(true);
  }
  Restaurant& r() { return s_.restaurant(); }
  // The role is set both in the stored profile and in the observer's branch status, so that code
  // reading either one sees the same till. It can be switched in the middle of a test.
  void paired(bool yes) {
    s_.exec(std::string("UPDATE device_profile SET role = '") + (yes ? "terminal" : "standalone") +
            "', hub_name = 'Hub', hub_address = '127.0.0.1', device_short = 'T7' WHERE id = 1");
    pos_core::types::BranchStatus branch;
    branch.role = yes ? TillRole::Terminal : TillRole::Standalone;
    r().observer().set_branch(branch);
  }
  // The hub's copy of a stored order with its notes changed.
  json::Value hub_copy(std::string_view id, std::string_view notes) {
    // The order must already be stored, since the result is dereferenced unchecked. Only the local
    // copy gets the new notes; the stored order stays as it is.
    auto copy = *r().get_order_local(id);
    copy.notes = std::string(notes);
    return json::to_value(copy);
  }
  std::string notes_of(std::string_view id) { return r().get_order_local(id)->notes.value_or("-"); }

  // Must stay declared before `s_`: members are initialised in declaration order, and the setup
  // callback copies this pointer while `s_` is being built.
  std::shared_ptr<ScriptedHub> hub_ = std::make_shared<ScriptedHub>();
  Service s_;
  ScriptedCalls calls_;
};

TEST_F(RefreshingFromTheHub, NothingIsAskedForNoOrdersOrOnATillThatIsNotPaired) {
  // A valid answer is scripted, so an empty result comes from the guards and not from a hub that
  // could not be reached.
  calls_.methods["get_orders"] = parsed("[]");
  EXPECT_FALSE(hub_records(r(), calls_, {}));
  paired(false);
  EXPECT_FALSE(hub_records(r(), calls_, {"O-1"}));
  refresh_list_from_hub(r(), calls_, "active");
  EXPECT_TRUE(calls_.calls.empty());
}

TEST_F(RefreshingFromTheHub, TheNamedOrdersAreReadInOneCallAndKept) {
  // The answer lists O-2 first although O-1 is asked for first, which lets the last check show
  // that the records are not sorted again.
  json::Value answer = json::Value::array();
  answer.push(hub_copy("O-2", "two at the hub"));
  answer.push(hub_copy("O-1", "one at the hub"));
  calls_.methods["get_orders"] = answer;
  refresh_from_hub(r(), calls_, {"O-1", "O-2"});
  ASSERT_EQ(calls_.calls, std::vector<std::string>{R"(get_orders {"local_ids":["O-1","O-2"]})"});
  EXPECT_EQ(notes_of("O-1"), "one at the hub");
  EXPECT_EQ(notes_of("O-2"), "two at the hub");
  EXPECT_EQ(s_.text("SELECT sync_state FROM rest_order WHERE local_id = 'O-1'"), "at_hub");
  auto records = hub_records(r(), calls_, {"O-1", "O-2"});
  ASSERT_TRUE(records);
  ASSERT_EQ(records->size(), 2u);
  EXPECT_EQ((*records)[0].local_id, "O-2") << "in the hub's order";
}

TEST_F(RefreshingFromTheHub, AFailedOrUnreadableReadKeepsTheCopiesAndSaysWhy) {
  struct Case {
    std::string name;
    pos_core::Result<json::Value> answer;
    std::string log;
  };
  // The first case fails in the call itself, the other two in the reader: an object where a list
  // is expected, then a list entry without `local_id`. For those two only the log prefix is
  // compared.
  const Case cases[] = {
      {"refused", std::unexpected(pos_core::error::validation("no such order")), "hub orders: no such order"},
      {"not a list", parsed(R"({"orders":[]})"), "hub orders unreadable: "},
      {"an order without its id", parsed(R"([{"name":"x"}])"), "hub orders unreadable: "},
  };
  for (const auto& c : cases) {
    tavelo_testing::LogCapture log;
    calls_.methods["get_orders"] = c.answer;
    EXPECT_FALSE(hub_records(r(), calls_, {"O-1"})) << c.name;
    refresh_from_hub(r(), calls_, {"O-1"});
    EXPECT_EQ(notes_of("O-1"), "-") << c.name;
    // Two lines, because the orders are read twice: once by `hub_records` directly and once inside
    // `refresh_from_hub`.
    EXPECT_EQ(log.matching(c.log).size(), 2u) << c.name;
  }
  // Not reached: nothing read and no copy touched.
  calls_.methods.erase("get_orders");
  EXPECT_FALSE(hub_records(r(), calls_, {"O-1"}));
}

TEST_F(RefreshingFromTheHub, ALiveOrderMissingFromTheHubsListIsReadOnceByItsId) {
  // O-1 and O-2 are live here and the list names O-1 alone, so exactly O-2 is left to read by id.
  json::Value listed = json::Value::array();
  listed.push(hub_copy("O-1", "listed"));
  calls_.methods["list_orders"] = listed;
  json::Value by_id = json::Value::array();
  by_id.push(hub_copy("O-2", "read by id"));
  calls_.methods["get_orders"] = by_id;
  refresh_list_from_hub(r(), calls_, "active");
  // O-3 is closed here, so it is not asked for again.
  EXPECT_EQ(calls_.calls, (std::vector<std::string>{R"(list_orders {"scope":"active"})",
                                                     R"(get_orders {"local_ids":["O-2"]})"}));
  EXPECT_EQ(notes_of("O-1"), "listed");
  EXPECT_EQ(notes_of("O-2"), "read by id");

  // Every live order listed: nothing read by id.
  calls_.calls.clear();
  // `calls_.methods` holds its own copy of the list, so the longer one has to be assigned again.
  listed.push(hub_copy("O-2", "listed too"));
  calls_.methods["list_orders"] = listed;
  refresh_list_from_hub(r(), calls_, "active");
  EXPECT_EQ(calls_.calls, std::vector<std::string>{R"(list_orders {"scope":"active"})"});
  EXPECT_EQ(notes_of("O-2"), "listed too");
}

}  // namespace
}  // namespace restaurant_core::service::live
