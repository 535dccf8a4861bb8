// The kitchen print queue with routed slips over a real network, inside the
// namespace that scripts/in-test-netns makes for the run: the Grill printer
// listens on 10.77.0.2:9100 and the Bar on 10.77.0.2:9101 (or nothing at
// 10.77.0.3:9100 until a test switches it on). Void slips follow what each
// printer had; kept slips are retried and reprinted, also elsewhere.
#include <gtest/gtest.h>

#include <string>

#include "pos_core/json/record.hpp"
#include "restaurant_core/kitchen/kitchen.hpp"
#include "restaurant_core/service/commands.hpp"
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
using restaurant_testing::KitchenTill;

constexpr std::string_view kGrill =
    R"({"name":"Grill","connection":"network","host":"10.77.0.2","port":9100,"active":1,"sort_order":1,)"
    R"("items":["BURGER","STEAK","FRIES","SALAD"]})";

// The items argument goes into the JSON as it stands, so pass a whole array: R"(["COLA","LEMON"])"
// or "[]". Doubled braces are fmt's way to write one literal brace.
std::string bar_route(std::string_view host, std::uint16_t port, std::string_view items) {
  return fmt::format(R"({{"name":"Bar","connection":"network","host":"{}","port":{},"active":1,"sort_order":2,)"
                     R"("items":{}}})",
                     host, port, items);
}

// Connections count from zero and at() throws for one not made yet, so call wait_closed(i + 1)
// first: after wait_closed(2) the second slip is text_of(p, 1).
std::string text_of(const tavelo_testing::FakePrinter& p, std::size_t i) {
  const auto bytes = p.connections().at(i).bytes;
  return std::string(bytes.begin(), bytes.end());
}

// Dereferences the result unchecked, so it is meant for literals known to be valid JSON.
json::Value parse(std::string_view text) { return *json::parse(text); }

// Members go in reverse order of declaration: the till, declared last, is torn down first, while
// the fake printers it may be talking to still listen.
struct Queue : ::testing::Test {
  void SetUp() override {
    // A fatal failure in SetUp keeps gtest from running the test body, so outside the namespace no
    // printer is opened and nothing is sent.
    ASSERT_TRUE(in_own_namespace()) << "run through scripts/in-test-netns: never from the machine's own namespace";
    grill = printer_at("10.77.0.2", 9100);
    till.add_route(kGrill);
  }
  Restaurant& r() { return till.restaurant(); }
  std::unique_ptr<tavelo_testing::FakePrinter> grill, bar;
  KitchenTill till{std::make_shared<printing::TcpConnector>(), R"({"enabled":1,"schema_version":14,)"
                                                               R"("kot_print_with_kds":true,)"
                                                               R"("void_requires_manager_pin":0})"};
};

TEST_F(Queue, VoidSlipsGoWhereTheLinesPrintedEachWithItsOwnLines) {
  bar = printer_at("10.77.0.2", 9101);
  till.add_route(bar_route("10.77.0.2", 9101, R"(["COLA","LEMON"])"));
  ASSERT_TRUE(till.fire(restaurant_testing::ten_lines_order()));
  // L11 joins an order already fired, so the second fire makes a new ticket with that line alone.
  // The Grill then has two connections and the Bar still one.
  ASSERT_TRUE(order_update(r(), parse(R"({"local_id":"O-1","ops":[{"op":"add","line":{"line_id":"L11",)"
                                      R"("item_code":"SALAD","qty":"1","rate":"5","station":"Grill"}}]})")));
  ASSERT_TRUE(order_fire(r(), parse(R"({"local_id":"O-1"})")));
  ASSERT_TRUE(grill->wait_closed(2, 5s));
  ASSERT_TRUE(bar->wait_closed(1, 5s));
  // The drinks move to the Grill: the void of a drink still goes to the Bar,
  // which had it.
  till.add_route(bar_route("10.77.0.2", 9101, "[]"));
  till.add_route(R"({"name":"Grill","connection":"network","host":"10.77.0.2","port":9100,"active":1,)"
                 R"("sort_order":1,"items":["BURGER","STEAK","FRIES","SALAD","COLA","LEMON"]})");

  // The three lines were on three tickets: one drink at the Bar and, at the Grill, one line of the
  // first ticket and L11 of the second. Hence two more Grill connections (2 + 2 = 4) and one more
  // at the Bar.
  ASSERT_TRUE(order_void(r(), parse(R"({"local_id":"O-1","line_ids":["L3","L6","L11"],"reason":"x"})")));
  ASSERT_TRUE(grill->wait_closed(4, 5s));
  ASSERT_TRUE(bar->wait_closed(2, 5s));
  const std::string first = text_of(*grill, 2), second = text_of(*grill, 3), drink = text_of(*bar, 1);
  for (const std::string* slip : {&first, &second, &drink})
    EXPECT_NE(slip->find("VOID - STOP, DO NOT PREPARE"), std::string::npos);
  EXPECT_NE(first.find("Fries"), std::string::npos) << first;
  // The absence checks matter as much as the finds: one slip with all the voided lines, sent to
  // both printers, would pass the finds alone.
  EXPECT_EQ(first.find("Fattoush"), std::string::npos);
  EXPECT_NE(second.find("Fattoush"), std::string::npos) << second;
  EXPECT_EQ(second.find("Fries"), std::string::npos);
  EXPECT_NE(drink.find("Cola"), std::string::npos) << drink;
  EXPECT_EQ(drink.find("Fries"), std::string::npos);
  EXPECT_EQ(till.service().count("SELECT COUNT(*) FROM rest_kot_print"), 0);
}

TEST_F(Queue, AKeptSlipRetriedWhenItsPrinterIsBackAndReprintedElsewhere) {
  till.add_route(bar_route("10.77.0.3", 9100, R"(["COLA","LEMON"])"));
  ASSERT_TRUE(till.fire(restaurant_testing::ten_lines_order()));
  const std::string kot = r().get_order_local("O-1")->kots.at(0).local_id;
  // Both printers use port 9100, so the host alone keeps their two keys apart.
  const std::string bar_key = kitchen::printer_key("net:10.77.0.3:9100");
  const std::string grill_key = kitchen::printer_key("net:10.77.0.2:9100");
  ASSERT_EQ(till.service().count("SELECT COUNT(*) FROM rest_kot_print WHERE printer_key = '" + bar_key + "'"), 1);

  // Still off: one more attempt, the printer's class kept.
  ASSERT_TRUE(r().retry_kot_prints());
  // Attempt 1 was the fire itself and attempt 2 is this pass.
  EXPECT_EQ(till.service().text("SELECT attempts || '/' || reason FROM rest_kot_print"), "2/no_answer");
  // Switched on: the next pass prints it and the row goes.
  bar = printer_at("10.77.0.3", 9100);
  auto after = r().retry_kot_prints();
  ASSERT_TRUE(after) << after.error().message;
  EXPECT_TRUE(after->empty());
  ASSERT_TRUE(bar->wait_closed(1, 5s));
  EXPECT_NE(text_of(*bar, 0).find("Cola"), std::string::npos);
  // The Bar never had this ticket on paper, so its first print must not be marked as a repeat.
  EXPECT_EQ(text_of(*bar, 0).find("REPRINT"), std::string::npos);

  // A Grill slip that got lost on the way: reprinted on request it carries
  // REPRINT, for the Grill had those lines; the retry pass does not.
  const auto row = [&](std::string_view key, std::string_view printer) {
    // Puts a kept slip in by hand for the ticket already fired. It names L1 only and starts at one
    // attempt, as after a failed print.
    till.service().exec(fmt::format("INSERT INTO rest_kot_print (kot_local_id, kind, printer_key, order_local_id, "
                                    "printer, lines_json, attempts, created_at, updated_at) VALUES ('{}', 'ticket', "
                                    "'{}', 'O-1', '{}', '[\"L1\"]', 1, 't', 't')",
                                    kot, key, printer));
  };
  // Waits for the ticket of the fire, so that it is connection 0 and the slips below have fixed
  // indexes.
  ASSERT_TRUE(grill->wait_closed(1, 5s));
  row(grill_key, "Grill");
  // With no target given (nullopt) the slip goes to the printer of its own key.
  ASSERT_TRUE(r().reprint_slip(kot, "ticket", grill_key, std::nullopt));
  ASSERT_TRUE(grill->wait_closed(2, 5s));
  EXPECT_NE(text_of(*grill, 1).find("REPRINT"), std::string::npos);
  // The same row again, so that the only difference from the case above is who prints it: the
  // retry pass instead of a request.
  row(grill_key, "Grill");
  ASSERT_TRUE(r().retry_kot_prints());
  ASSERT_TRUE(grill->wait_closed(3, 5s));
  EXPECT_EQ(text_of(*grill, 2).find("REPRINT"), std::string::npos);

  // Sent to the Grill instead of the Bar, which is off again.
  bar.reset();
  row(bar_key, "Bar");
  // The row is still looked up by the Bar's key; "Grill" only says where the paper comes out. An
  // empty answer means that no slip is left waiting.
  auto moved = r().reprint_slip(kot, "ticket", bar_key, "Grill");
  ASSERT_TRUE(moved) << moved.error().message;
  EXPECT_TRUE(moved->empty());
  ASSERT_TRUE(grill->wait_closed(4, 5s));
  // The row holds L1 alone, so its dish is the text to look for.
  EXPECT_NE(text_of(*grill, 3).find("Chicken Burger"), std::string::npos);
}

TEST_F(Queue, ACancellationWhosePrinterIsOffIsKeptForThatPrinter) {
  ASSERT_TRUE(till.fire(restaurant_testing::ten_lines_order()));
  // The ticket must be on paper before the printer goes: a cancellation is owed only for a ticket
  // the kitchen had.
  ASSERT_TRUE(grill->wait_closed(1, 5s));
  const std::string kot = r().get_order_local("O-1")->kots.at(0).local_id;
  const std::string grill_key = kitchen::printer_key("net:10.77.0.2:9100");
  // Destroying the fake closes its port. The one started later on the same address counts its
  // connections from zero again.
  grill.reset();
  // The refusal is staged in two steps, the outbox entry of the fire first and then the state of
  // the order. Setting that state queues the cancellation.
  till.service().exec("UPDATE sync_outbox SET state = 'blocked' WHERE operation = 'fire'");
  ASSERT_TRUE(r().db([&](pos_core::db::Connection& conn) {
    return r().app().registry().set_state(conn, "Tavelo Order", "O-1", pos_core::types::DocSyncState::Blocked,
                                          "refused", till.service().clock().now());
  }));
  // The whole-ticket cancellation goes to the printer that had the ticket;
  // that printer is off, so the slip is kept for it alone.
  ASSERT_TRUE(r().retry_kot_prints());
  // The cancellation starts with no attempts, so the /1 is the failed try of this one pass.
  EXPECT_EQ(till.service().text("SELECT kind || '/' || printer_key || '/' || attempts FROM rest_kot_print"),
            "cancel/" + grill_key + "/1");
  grill = printer_at("10.77.0.2", 9100);
  auto after = r().retry_kot_prints();
  ASSERT_TRUE(after) << after.error().message;
  EXPECT_TRUE(after->empty());
  ASSERT_TRUE(grill->wait_closed(1, 5s));
  EXPECT_NE(text_of(*grill, 0).find("CANCELLED - DO NOT PREPARE"), std::string::npos);
}

TEST_F(Queue, ASlipSentToAPrinterOfThisTillOnly) {
  bar = printer_at("10.77.0.2", 9101);
  // "Pass" is set up as a printer of this till only, with no kitchen route. It sits on port 9101,
  // where the fake held in `bar` listens.
  till.set_printers(fmt::format(R"([{{"name":"Pass","connection":"network","host":"10.77.0.2","port":9101,)"
                                R"("profile":{}}}])",
                                json::to_string(json::to_value(pos_core::escpos::preset_80()))));
  // The Bar's own route points to an address where nothing listens, so its slip is kept and there
  // is something to send elsewhere.
  till.add_route(bar_route("10.77.0.3", 9100, R"(["COLA","LEMON"])"));
  ASSERT_TRUE(till.fire(restaurant_testing::ten_lines_order()));
  const std::string kot = r().get_order_local("O-1")->kots.at(0).local_id;
  const std::string bar_key = kitchen::printer_key("net:10.77.0.3:9100");
  auto moved = r().reprint_slip(kot, "ticket", bar_key, "Pass");
  ASSERT_TRUE(moved) << moved.error().message;
  EXPECT_TRUE(moved->empty());
  ASSERT_TRUE(bar->wait_closed(1, 5s));
  EXPECT_NE(text_of(*bar, 0).find("Lemon Mint"), std::string::npos);
  // The dispatch is recorded under the printer that really had the paper. Its key comes from
  // "local:" and the printer's name, not from host and port as for a routed one.
  EXPECT_EQ(till.service().count("SELECT COUNT(*) FROM rest_kot_dispatch WHERE printer_key = '" +
                                 kitchen::printer_key("local:Pass") + "'"),
            1);
}

}  // namespace
}  // namespace restaurant_core::service
