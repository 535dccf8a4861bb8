// Kitchen slips over a real network, inside the namespace that
// scripts/in-test-netns makes for the run: fake printers listen on
// 10.77.0.2:9100 and 10.77.0.2:9101, nothing on 10.77.0.3:9100, and a
// listener on the namespace's own loopback shows that refused addresses are
// never connected to. Every test first checks that it runs in a namespace
// other than the machine's and stops otherwise.
#include <gtest/gtest.h>

#include <string>

#include "pos_core/json/record.hpp"
#include "restaurant_core/kitchen/kitchen.hpp"
#include "restaurant_core/service/restaurant.hpp"
#include "restaurant_testing/kitchen.hpp"
#include "restaurant_testing/paper.hpp"
#include "tavelo_testing/fake_printer.hpp"
#include "restaurant_testing/in_namespace.hpp"

namespace restaurant_core::service {
namespace {

using restaurant_testing::KitchenTill;
using tavelo_testing::FakePrinter;

using restaurant_netns::in_own_namespace;
using restaurant_netns::printer_at;

// Fires the ten-line order through printer routes and follows every slip to its end: the bytes a
// printer received, the rows in the queue and dispatch tables, and the ticket's `print_count`. The
// till is made anew for each test, which adds its routes and options before `fire`, because the
// fire itself prints. The fixture's two printers are opened in `SetUp`, after the check of the
// namespace. Received bytes are read only after `wait_closed`, when the job has arrived whole.
struct Kitchen : ::testing::Test {
  void SetUp() override {
    // A fatal failure in `SetUp` makes GoogleTest skip the test body, so nothing is fired outside
    // the namespace.
    ASSERT_TRUE(in_own_namespace()) << "run through scripts/in-test-netns: never from the machine's own namespace";
    grill = printer_at("10.77.0.2", 9100);
    bills = printer_at("10.77.0.2", 9101);
  }
  // Null until `SetUp` has passed its check.
  std::unique_ptr<FakePrinter> grill, bills;
  KitchenTill till{std::make_shared<printing::TcpConnector>()};

  std::string dump(const std::string& name, const std::vector<std::uint8_t>& job, std::uint32_t dots) {
    // The comparison has to run first: nothing else here makes the dump that is read back under
    // the same name.
    restaurant_testing::paper::expect_golden(name, job, dots);
    return restaurant_testing::paper::read_file(restaurant_testing::paper::artefact(name + ".dump.txt"));
  }
};

// The four item codes take seven of the ten lines. The Bar route takes the other three, so no line
// is left without a printer.
constexpr std::string_view kGrillRoute =
    R"({"name":"Grill","printer_name_ar":"الشواية","connection":"network","host":"10.77.0.2","port":9100,"active":1,)"
    R"("sort_order":1,"items":["BURGER","STEAK","FRIES","SALAD"]})";
constexpr std::string_view kBarRoute =
    R"({"name":"Bar","connection":"network","host":"10.77.0.3","port":9100,"active":1,"sort_order":2,)"
    R"("items":["COLA","LEMON"]})";

TEST_F(Kitchen, OneSlipPerPrinterAndTheClosedOneKept) {
  till.add_route(kGrillRoute);
  till.add_route(kBarRoute);
  auto fired = till.fire(restaurant_testing::ten_lines_order());
  ASSERT_TRUE(fired) << fired.error().message;
  ASSERT_EQ(fired->printed.size(), 1u);
  const printing::PrintedKot& p = fired->printed[0];
  // One failed slip makes the ticket not ok. The summary mixes two slips: `printer` is that of the
  // first slip, the Grill, while `problem` comes from the first slip that has one, the Bar's.
  EXPECT_FALSE(p.ok);
  EXPECT_EQ(p.printer, "Grill");
  EXPECT_EQ(p.problem, "Printer Bar: no answer");
  ASSERT_EQ(p.slips.size(), 2u);
  EXPECT_TRUE(p.slips[0].ok);
  EXPECT_EQ(p.slips[0].lines, (std::vector<std::string>{"L1", "L2", "L3", "L4", "L5", "L9", "L10"}));
  EXPECT_EQ(p.slips[1].printer, "Bar");
  EXPECT_EQ(p.slips[1].reason, "no_answer");
  EXPECT_EQ(p.slips[1].lines, (std::vector<std::string>{"L6", "L7", "L8"}));
  // The ticket counts as printed: the Grill has its lines.
  EXPECT_EQ(fired->order.kots.at(0).print_count, 1);

  // The key is made from the connection and the address, not from the name "Bar".
  const std::string bar_key = kitchen::printer_key("net:10.77.0.3:9100");
  EXPECT_EQ(p.slips[1].printer_key, bar_key);
  // The queue holds the Bar's slip with its own three lines, so a retry does not print the Grill's
  // lines again.
  EXPECT_EQ(till.service().text("SELECT kind || '/' || printer_key || '/' || printer || '/' || reason || '/' || "
                                "lines_json || '/' || attempts FROM rest_kot_print"),
            "ticket/" + bar_key + R"(/Bar/no_answer/["L6","L7","L8"]/1)");
  // Only the Grill is in the dispatch table. The final 1 says that its delivery was confirmed.
  EXPECT_EQ(till.service().text("SELECT printer_key || '/' || printer_name || '/' || lines_json || '/' || "
                                "(confirmed_at IS NOT NULL) FROM rest_kot_dispatch"),
            kitchen::printer_key("net:10.77.0.2:9100") + R"(/Grill/["L1","L2","L3","L4","L5","L9","L10"]/1)");

  ASSERT_TRUE(grill->wait_closed(1, std::chrono::seconds(5)));
  const auto conns = grill->connections();
  ASSERT_EQ(conns.size(), 1u);
  const std::string text = dump("kot_fired_slip_576", conns[0].bytes, 576);
  for (std::string_view want : {"text \"Grill\"", "T1-1", "Chicken Burger", "Rib Eye Steak"})
    EXPECT_NE(text.find(want), std::string::npos) << want;
  // The Bar's items must not move to the printer that works.
  for (std::string_view not_here : {"Cola", "Lemon"}) EXPECT_EQ(text.find(not_here), std::string::npos) << not_here;
}

TEST_F(Kitchen, RefusedAddressesAreNeverConnectedTo) {
  // Listens on the port the refused route names, so an attempt on the loopback address would
  // succeed and leave a connection to be seen.
  auto loopback = FakePrinter::start([] {
    tavelo_testing::FakePrinterOptions o;
    o.port = 9100;
    return o;
  }());
  for (std::string host : {"127.0.0.1", "203.0.113.5"}) {
    SCOPED_TRACE(host);
    // A till of its own for each host, so the routes and the job record of one case do not reach
    // the next.
    KitchenTill t{std::make_shared<printing::TcpConnector>()};
    // The two item groups cover the whole order, which gives exactly one slip.
    t.add_route(R"({"name":"Grill","connection":"network","host":")" + host +
                R"(","port":9100,"active":1,"item_groups":["Food","Drinks"]})");
    auto fired = t.fire(restaurant_testing::ten_lines_order());
    ASSERT_TRUE(fired) << fired.error().message;
    const printing::PrintedKot& p = fired->printed.at(0);
    ASSERT_EQ(p.slips.size(), 1u);
    EXPECT_EQ(p.slips[0].problem, "Printer Grill: not a local network address");
    // The refusal has a reason of its own, apart from "no_answer", since no connection was tried.
    EXPECT_EQ(p.slips[0].reason, "unsafe_address");
    // No slip was printed, so the ticket is not marked, unlike the ticket above with one slip out
    // of two.
    EXPECT_EQ(fired->order.kots.at(0).print_count, 0);
    EXPECT_TRUE(t.recorder()->jobs().empty()) << "a job went to the connector";
  }
  EXPECT_TRUE(loopback->connections().empty());
  EXPECT_TRUE(grill->connections().empty());
}

TEST_F(Kitchen, CopiesAreOneJob) {
  till.add_route(R"({"name":"Grill","connection":"network","host":"10.77.0.2","port":9100,"active":1,)"
                 R"("item_groups":["Food","Drinks"]})");
  till.set_print_options(R"({"kotCopies":2})");
  auto fired = till.fire(restaurant_testing::ten_lines_order());
  ASSERT_TRUE(fired) << fired.error().message;
  EXPECT_TRUE(fired->printed.at(0).ok);
  ASSERT_TRUE(grill->wait_closed(1, std::chrono::seconds(5)));
  const auto conns = grill->connections();
  ASSERT_EQ(conns.size(), 1u);
  const auto& bytes = conns[0].bytes;
  // Two copies are the same bytes twice in one stream: the length is even and the halves are
  // equal.
  ASSERT_EQ(bytes.size() % 2, 0u);
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2),
                         bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2)));
  // One dispatch row for both copies, because the job was sent once.
  EXPECT_EQ(till.service().count("SELECT COUNT(*) FROM rest_kot_dispatch"), 1);
}

TEST_F(Kitchen, TheBillPrinterStandsInForAPrinterThisTillLacks) {
  // "installed" means a printer of this device with the name "Pass", and the list set next has
  // only "Bills".
  till.add_route(R"({"name":"Pass","connection":"installed","active":1,"item_groups":["Food","Drinks"]})");
  // The `receipt` flag makes this the bill printer, the one that can stand in.
  till.set_printers(fmt::format(R"([{{"name":"Bills","connection":"network","host":"10.77.0.2","port":9101,)"
                                R"("receipt":true,"profile":{}}}])",
                                pos_core::json::to_string(pos_core::json::to_value(pos_core::escpos::preset_80()))));
  till.set_print_options(R"({"kotOnBillPrinter":true})");
  auto fired = till.fire(restaurant_testing::ten_lines_order());
  ASSERT_TRUE(fired) << fired.error().message;
  const printing::PrintedKot& p = fired->printed.at(0);
  EXPECT_TRUE(p.ok) << p.problem.value_or("");
  ASSERT_EQ(p.slips.size(), 1u);
  // The slip keeps the name and key of the printer it was meant for, although the paper came out
  // of the bill printer.
  EXPECT_EQ(p.slips[0].printer, "Pass");
  EXPECT_EQ(p.slips[0].printer_key, kitchen::printer_key("local:Pass"));
  EXPECT_TRUE(bills->wait_closed(1, std::chrono::seconds(5)));
  EXPECT_EQ(bills->connections().size(), 1u);
  EXPECT_TRUE(grill->connections().empty());
}

}  // namespace
}  // namespace restaurant_core::service
