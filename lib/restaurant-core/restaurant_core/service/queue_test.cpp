/*
 * Checks the small order helpers on values built in memory, and one path through a full test
 * service: an order is created, voided and voided again, and the engine's note must reach the log.
 * The helper tests need no database; the last one depends on the order of its steps.
 */
#include "restaurant_core/service/queue.hpp"

#include <gtest/gtest.h>

#include "restaurant_core/service/commands.hpp"
#include "restaurant_testing/service.hpp"
#include "tavelo_testing/log_capture.hpp"

namespace restaurant_core::service {
namespace {

namespace json = pos_core::json;

// The second line of `a` keeps an empty station, which must not appear in the answer; "A" comes
// again in `b` and is listed once.
TEST(OrderPathHelpers, StationsInFirstSeenOrder) {
  record::OrderRecord a, b;
  a.lines.resize(2);
  a.lines[0].station = "A";
  b.lines.resize(2);
  b.lines[0].station = "B";
  b.lines[1].station = "A";
  EXPECT_EQ(stations_of({a, b}), (std::vector<std::string>{"A", "B"}));
}

TEST(OrderPathHelpers, OfflineMarkLabelsAndFirst) {
  auto payload = *json::parse(R"({"local_id":"O-1","offline":false})");
  mark_offline(payload);
  EXPECT_EQ(json::to_string(payload), R"({"local_id":"O-1","offline":true})");
  // A payload that is no object is left as it was.
  auto list = *json::parse("[1]");
  mark_offline(list);
  EXPECT_EQ(json::to_string(list), "[1]");
  EXPECT_EQ(event_label("12", "update"), "Order 12 \xC2\xB7 update");
  // The number 2 among the ids is skipped, not turned into text.
  EXPECT_EQ(voided_lines(*json::parse(R"({"line_ids":["L1",2,"L3"]})")), (std::vector<std::string>{"L1", "L3"}));
  EXPECT_TRUE(voided_lines(*json::parse("{}")).empty());
  auto none = first({});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), RestError(ErrorCode::Internal, "no order"));
  orders::Applied two;
  two.orders.resize(2);
  two.orders[0].local_id = "A";
  two.orders[1].local_id = "B";
  EXPECT_EQ(first(two)->local_id, "A");
}

TEST(OrderPath, TheEnginesNotesAreLoggedAsOneEvent) {
  restaurant_testing::Service s;
  ASSERT_TRUE(order_create(s.restaurant(), *json::parse(R"({"local_id":"O-1","order_type":"takeaway","items":[)"
                                                         R"({"line_id":"L1","item_code":"TEA","qty":"1","rate":"1"}]})")));
  ASSERT_TRUE(order_void(s.restaurant(), *json::parse(R"({"local_id":"O-1","reason":"spilt"})")));
  // The capture starts after the first void, so the single match belongs to the repeated one,
  // which succeeds with a note.
  tavelo_testing::LogCapture log;
  auto again = order_void(s.restaurant(), *json::parse(R"({"local_id":"O-1","reason":"spilt"})"));
  ASSERT_TRUE(again) << again.error().message;
  const auto lines = log.matching("order event applied");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(R"(DEBUG restaurant_core::service: order event applied order="O-1" )"
                          R"(notes=["Order was already void"])"),
            std::string::npos)
      << lines[0];
  // The note must appear only inside the event's `notes`, not as a log line of its own.
  EXPECT_FALSE(log.contains("restaurant_core::service: Order was already void"));
}

}  // namespace
}  // namespace restaurant_core::service
