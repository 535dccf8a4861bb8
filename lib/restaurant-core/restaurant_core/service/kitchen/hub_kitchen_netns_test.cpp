// The outlet hub printing a paired till's ticket by its kitchen printer
// routes over a real network, inside the namespace scripts/in-test-netns
// makes for the run: the Grill printer listens on 10.77.0.2:9100, the Bar's
// address 10.77.0.3:9100 answers nothing until the test switches it on. The
// till's requests are handed to the hub's operations directly.
#include <gtest/gtest.h>

#include <string>

#include "pos_core/json/record.hpp"
#include "restaurant_core/kitchen/kitchen.hpp"
#include "restaurant_core/service/kitchen/hub_kitchen.hpp"
#include "restaurant_core/service/restaurant.hpp"
#include "restaurant_testing/kitchen.hpp"
#include "tavelo_testing/fake_printer.hpp"
#include "restaurant_testing/in_namespace.hpp"

namespace restaurant_core::service {
namespace {

namespace json = pos_core::json;
using namespace std::chrono_literals;
using restaurant_netns::in_own_namespace;
using restaurant_netns::printer_at;

TEST(HubRoutedTicket, PrintedOnceAnsweredFromTheQueueAndReprintedOnItsOwnPrinter) {
  ASSERT_TRUE(in_own_namespace()) << "run through scripts/in-test-netns: never from the machine's own namespace";
  auto grill = printer_at("10.77.0.2", 9100);
  restaurant_testing::KitchenTill hub(std::make_shared<printing::TcpConnector>());
  hub.add_route(R"({"name":"Grill","connection":"network","host":"10.77.0.2","port":9100,"active":1,)"
                R"("sort_order":1,"items":["BURGER","STEAK","FRIES","SALAD"]})");
  hub.add_route(R"({"name":"Bar","connection":"network","host":"10.77.0.3","port":9100,"active":1,)"
                R"("sort_order":2,"items":["COLA","LEMON"]})");
  // The paired till's fire reached the hub in the mode "manual": nothing
  // printed until the till asks.
  hub.set_print_options(R"({"kotMode":"manual"})");
  ASSERT_TRUE(hub.fire(restaurant_testing::ten_lines_order()));
  Restaurant& r = hub.restaurant();
  const std::string kot = r.get_order_local("O-1")->kots.at(0).local_id;
  const json::Value ask = *json::parse(R"({"local_id":"O-1","kot_ids":[")" + kot + R"("]})");

  auto first = r.hub_print_kots(ask);
  ASSERT_TRUE(first) << first.error().message;
  ASSERT_EQ(first->size(), 1u);
  ASSERT_EQ(first->at(0).slips.size(), 2u);
  EXPECT_TRUE(first->at(0).slips[0].ok);
  EXPECT_FALSE(first->at(0).slips[1].ok);
  EXPECT_EQ(first->at(0).slips[1].printer, "Bar");
  ASSERT_TRUE(grill->wait_closed(1, 5s));
  EXPECT_EQ(r.get_order_local("O-1")->kots.at(0).print_count, 1);

  // Asked again: answered with the Bar slip the hub keeps, nothing printed.
  auto again = r.hub_print_kots(ask);
  ASSERT_TRUE(again) << again.error().message;
  ASSERT_EQ(again->size(), 1u);
  EXPECT_FALSE(again->at(0).ok);
  ASSERT_EQ(again->at(0).slips.size(), 1u);
  EXPECT_EQ(again->at(0).slips[0].printer, "Bar");
  EXPECT_EQ(again->at(0).slips[0].lines, first->at(0).slips[1].lines);
  EXPECT_EQ(grill->connections().size(), 1u);

  // A "to" of spaces is no other printer: the slip goes to the Bar, now on,
  // and the hub's queue that answers is empty.
  auto bar = printer_at("10.77.0.3", 9100);
  const std::string key = kitchen::printer_key("net:10.77.0.3:9100");
  auto queue = r.hub_reprint_slip(*json::parse(R"({"kot":")" + kot + R"(","printer_key":")" + key +
                                               R"(","to":"   "})"));
  ASSERT_TRUE(queue) << queue.error().message;
  EXPECT_EQ(json::to_string(*hub::to_value(*queue)), "[]");
  ASSERT_TRUE(bar->wait_closed(1, 5s));
  const auto bytes = bar->connections().at(0).bytes;
  EXPECT_NE(std::string(bytes.begin(), bytes.end()).find("Cola"), std::string::npos);
  EXPECT_EQ(grill->connections().size(), 1u);
}

}  // namespace
}  // namespace restaurant_core::service
