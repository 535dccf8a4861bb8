// Kitchen printing through the real service on loopback: the station form
// (whole tickets on this till's own printers), the printers view, printing
// an order's unprinted tickets and the bookkeeping around a print. Routed
// slips go only to private addresses; they are tested inside a network
// namespace (lib/restaurant-core/netns).
#include "restaurant_core/service/kitchen/kitchen_print.hpp"

#include <gtest/gtest.h>

#include "pos_core/json/record.hpp"
#include "restaurant_core/service/commands.hpp"
#include "restaurant_core/service/restaurant.hpp"
#include "restaurant_core/printing/kitchen_printers.hpp"
#include "restaurant_testing/kitchen.hpp"
#include "restaurant_testing/outlet.hpp"
#include "restaurant_testing/paper.hpp"
#include "restaurant_testing/quiet_hub.hpp"
#include "tavelo_testing/fake_printer.hpp"
#include "tavelo_testing/log_capture.hpp"

namespace restaurant_core::service {
namespace {

namespace json = pos_core::json;
using restaurant_testing::KitchenTill;

// The name and host go in unescaped, so they must hold no quote or backslash. The text starts with
// the opening brace, and BillPrinter below relies on that to insert a further member at position
// 1.
std::string printer_json(std::string_view name, std::string_view host, std::uint16_t port) {
  return fmt::format(R"({{"name":"{}","connection":"network","host":"{}","port":{},"profile":{}}})", name, host, port,
                     json::to_string(json::to_value(pos_core::escpos::preset_80())));
}

// A till whose Grill prints whole tickets on its own "Grill printer".
struct StationTill {
  // Declared before the till because members are destroyed in reverse order: the till goes first,
  // while the printer it sends to is still there. The constructor body also needs the port of a
  // printer that has started.
  std::unique_ptr<tavelo_testing::FakePrinter> paper = tavelo_testing::FakePrinter::start();
  KitchenTill till{std::make_shared<printing::TcpConnector>(), R"({"enabled":1})"};
  StationTill() {
    // The station finds its printer by name, so this name and the one given to set_printers must
    // stay equal.
    till.patch_station("Grill", R"({"printer_name":"Grill printer"})");
    till.set_printers("[" + printer_json("Grill printer", "127.0.0.1", paper->port()) + "]");
  }
};

// Takes the station road from firing to paper: the print result, the ticket's count, the bytes the
// printer received and the two print tables are checked in turn.
TEST(KitchenStationPrinting, AFiredTicketOnItsStationsPrinter) {
  StationTill t;
  auto fired = t.till.fire(restaurant_testing::ten_lines_order());
  ASSERT_TRUE(fired) << fired.error().message;
  ASSERT_EQ(fired->printed.size(), 1u);
  const printing::PrintedKot& p = fired->printed[0];
  EXPECT_TRUE(p.ok) << p.problem.value_or("");
  EXPECT_EQ(p.printer, "Grill printer");
  // Slips belong to the routed form. A whole ticket on its station's printer answers with the
  // printer's name and leaves this list empty.
  EXPECT_TRUE(p.slips.empty());
  EXPECT_EQ(fired->order.kots.at(0).print_count, 1);
  // The bytes are read after the connection has closed, since a job still arriving would be
  // compared half-received.
  ASSERT_TRUE(t.paper->wait_closed(1, std::chrono::seconds(5)));
  const auto conns = t.paper->connections();
  ASSERT_EQ(conns.size(), 1u);
  restaurant_testing::paper::expect_golden("kot_fired_station_576", conns[0].bytes, 576);
  const std::string dump = restaurant_testing::paper::read_file(restaurant_testing::paper::artefact("kot_fired_station_576.dump.txt"));
  for (std::string_view want : {"GRILL", "T1-1", "Chicken Burger", "Rib Eye Steak", "Lemon Mint"})
    EXPECT_NE(dump.find(want), std::string::npos) << want;
  // A station ticket keeps no dispatch row and leaves the queue empty.
  EXPECT_EQ(t.till.service().count("SELECT COUNT(*) FROM rest_kot_dispatch"), 0);
  EXPECT_EQ(t.till.service().count("SELECT COUNT(*) FROM rest_kot_print"), 0);
}

// The mode governs printing alone: firing still succeeds and the order gets its ticket.
TEST(KitchenStationPrinting, KotModeOffPrintsAndQueuesNothing) {
  StationTill t;
  t.till.set_print_options(R"({"kotMode":"off"})");
  auto fired = t.till.fire(restaurant_testing::ten_lines_order());
  ASSERT_TRUE(fired) << fired.error().message;
  EXPECT_TRUE(fired->printed.empty());
  // Asked to print the unprinted tickets, the till still prints none.
  auto printed = t.till.restaurant().print_order_kots("O-1");
  ASSERT_TRUE(printed) << printed.error().message;
  // The ticket is answered for rather than dropped: one result that is not ok and names no
  // printer, so a caller can tell a ticket that stayed off paper from an order with nothing to
  // print.
  ASSERT_EQ(printed->printed.size(), 1u);
  EXPECT_FALSE(printed->printed[0].ok);
  EXPECT_EQ(printed->printed[0].printer, std::nullopt);
  EXPECT_TRUE(t.till.recorder()->jobs().empty());
  EXPECT_EQ(t.till.service().count("SELECT COUNT(*) FROM rest_kot_print"), 0);
}

// One ticket is taken through the reasons to leave it out (a kept slip, a held claim, a print
// already made), with the one real print between them. Each obstacle is removed before the next
// step, so an empty result has a single cause.
TEST(PrintOrderKots, OnlyTicketsThatNeverPrintedAndKeepNoSlip) {
  StationTill t;
  // Under manual mode the fire prints nothing, which leaves print_order_kots an unprinted ticket
  // to work on.
  t.till.set_print_options(R"({"kotMode":"manual"})");
  ASSERT_TRUE(t.till.fire(restaurant_testing::ten_lines_order()));
  const auto kot = t.till.restaurant().get_order_local("O-1")->kots.at(0).local_id;

  // A slip of the ticket waits in the queue: nothing is printed.
  t.till.service().exec("INSERT INTO rest_kot_print (kot_local_id, kind, printer_key, order_local_id, attempts, "
                        "created_at, updated_at) VALUES ('" + kot + "', 'ticket', 'p1', 'O-1', 1, 't', 't')");
  auto kept = t.till.restaurant().print_order_kots("O-1");
  ASSERT_TRUE(kept) << kept.error().message;
  EXPECT_TRUE(kept->printed.empty());
  // Without this delete the next call would also come back empty because of the row, and the claim
  // would go unproved.
  t.till.service().exec("DELETE FROM rest_kot_print");

  // Another path holds the ticket's queue claim: left out.
  {
    // The empty printer key is the one a whole ticket is claimed under; with another key this hold
    // would not stand in the way. The claim must live until the call below has returned, hence the
    // block.
    auto held = kitchen_print::Claim::of(kot, "ticket", "");
    ASSERT_TRUE(held);
    // A second claim on a held key comes back empty at once instead of waiting for the first to
    // end.
    EXPECT_FALSE(kitchen_print::Claim::of(kot, "ticket", ""));
    auto claimed = t.till.restaurant().print_order_kots("O-1");
    ASSERT_TRUE(claimed);
    EXPECT_TRUE(claimed->printed.empty());
  }

  auto printed = t.till.restaurant().print_order_kots("O-1");
  ASSERT_TRUE(printed) << printed.error().message;
  ASSERT_EQ(printed->printed.size(), 1u);
  EXPECT_TRUE(printed->printed[0].ok);
  // The returned order is the one after the print, so its count has already gone from 0 to 1.
  EXPECT_EQ(printed->order.kots.at(0).print_count, 1);
  // A reverse search limited to position 0 can match at the very start alone, so this checks that
  // the text begins with the order.
  EXPECT_EQ(json::to_string(json::to_value(*printed)).rfind(R"({"order":{)", 0), 0u);
  // Printed once: never again.
  auto again = t.till.restaurant().print_order_kots("O-1");
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->printed.empty());
  EXPECT_TRUE(t.paper->wait_closed(1, std::chrono::seconds(5)));
  // One connection over the whole test shows that the calls with empty results sent nothing to the
  // printer either.
  EXPECT_EQ(t.paper->connections().size(), 1u);
}

// The status is changed directly in the stored order, leaving the print count at 0. The cancelled
// status is then what keeps the ticket off paper, not an earlier print.
TEST(PrintOrderKots, ACancelledTicketIsNeverPrinted) {
  StationTill t;
  t.till.set_print_options(R"({"kotMode":"manual"})");
  ASSERT_TRUE(t.till.fire(restaurant_testing::ten_lines_order()));
  t.till.service().exec("UPDATE rest_order SET state_json = json_set(state_json, '$.kots[0].status', 'cancelled')");
  auto printed = t.till.restaurant().print_order_kots("O-1");
  ASSERT_TRUE(printed) << printed.error().message;
  EXPECT_TRUE(printed->printed.empty());
  EXPECT_TRUE(t.till.recorder()->jobs().empty());
}

TEST(PrintNewKots, AMarkThatCannotBeWrittenIsLoggedNotFailed) {
  StationTill t;
  t.till.set_print_options(R"({"kotMode":"manual"})");
  ASSERT_TRUE(t.till.fire(restaurant_testing::ten_lines_order()));
  // A local copy: the ticket added to it below never reaches the database, which is what makes the
  // later mark fail.
  auto order = *t.till.restaurant().get_order_local("O-1");
  // A ticket the stored order does not hold: its "kot_printed" cannot apply.
  record::KotRecord stray = order.kots.at(0);
  stray.local_id = "not-on-the-order";
  order.kots.push_back(stray);
  tavelo_testing::LogCapture log(pos_core::logging::Level::Warn);
  // Loaded after the stray ticket was added, so the context is built from the same order that is
  // passed to print_new_kots.
  auto ctx = t.till.restaurant().db([&](pos_core::db::Connection& c) {
    return load_print_ctx(c, t.till.restaurant().clock(), order);
  });
  ASSERT_TRUE(ctx) << ctx.error().message;
  const std::vector<record::KotRecord> tickets = {stray};
  const auto out = t.till.restaurant().print_new_kots(order, tickets, *ctx, std::nullopt);
  ASSERT_EQ(out.printed.size(), 1u);
  // The paper came out, so the result stays ok although the mark failed. Reporting a failure here
  // would invite a second print of the same ticket.
  EXPECT_TRUE(out.printed[0].ok);
  // With no mark applied, the order comes back just as it was passed in, the stray ticket
  // included.
  EXPECT_EQ(out.order, order);
  EXPECT_TRUE(log.contains("printed tickets not marked printed: ")) << testing::PrintToString(log.lines());
}

// A hub that answers print_kots and gives an empty value for other methods. The empty value is
// also how it plays a hub out of reach, upon which the till prints by itself.
class PrintingHub final : public restaurant_testing::QuietHub {
 public:
  RestResult<std::optional<json::Value>> call(std::string_view method, const json::Value& args) const override {
    if (method != "print_kots") return std::optional<json::Value>{};
    // Reads the first ticket id without checking that it is there, so a caller must send a
    // non-empty kot_ids; further ids would get no answer.
    const std::string kot = args.find("kot_ids")->as_array().at(0).as_string();
    // Noted before the reachability check, so a request that gets no answer is recorded too.
    asked = args.find("local_id")->as_string() + ":" + kot;
    if (unreachable) return std::optional<json::Value>{};
    return std::optional<json::Value>(*json::parse(R"([{"kot":")" + kot + R"(","station":"Grill","ok":true}])"));
  }
  // Mutable because call is const in the interface and still has to note what it was asked.
  mutable std::string asked;
  bool unreachable = false;
};

TEST(PrintOrderKots, APairedTillAsksItsHub) {
  auto hub = std::make_shared<PrintingHub>();
  auto paper = tavelo_testing::FakePrinter::start();
  KitchenTill till(std::make_shared<printing::TcpConnector>(), R"({"enabled":1})",
                   [&](service::Setup& setup) { setup.hub = hub; });
  till.patch_station("Grill", R"({"printer_name":"Grill printer"})");
  till.set_printers("[" + printer_json("Grill printer", "127.0.0.1", paper->port()) + "]");
  till.set_print_options(R"({"kotMode":"manual"})");
  // Fired before the till takes the Terminal role, so the order and its ticket are made on this
  // till, and the hub is first needed for the print.
  ASSERT_TRUE(till.fire(restaurant_testing::ten_lines_order()));
  pos_core::types::BranchStatus branch;
  branch.role = pos_core::types::TillRole::Terminal;
  till.restaurant().observer().set_branch(branch);
  const auto kot = till.restaurant().get_order_local("O-1")->kots.at(0).local_id;

  auto answered = till.restaurant().print_order_kots("O-1");
  ASSERT_TRUE(answered) << answered.error().message;
  EXPECT_EQ(hub->asked, "O-1:" + kot);
  ASSERT_EQ(answered->printed.size(), 1u);
  EXPECT_TRUE(answered->printed[0].ok);
  // The hub's answer is passed on and nothing is sent to this till's printer. The ticket also
  // stays unprinted in this till's own order, which is why the next call still finds it.
  EXPECT_TRUE(paper->connections().empty());
  // The hub out of reach: the till prints on its own printers.
  hub->unreachable = true;
  auto here = till.restaurant().print_order_kots("O-1");
  ASSERT_TRUE(here) << here.error().message;
  ASSERT_EQ(here->printed.size(), 1u);
  EXPECT_TRUE(here->printed[0].ok);
}

TEST(KitchenPrintersView, WhereEachPrinterIs) {
  KitchenTill till;
  // Two items give itemCount 2, and the missing paper is shown as 80mm. A network route needs no
  // printer set up on this till: setUpHere is true although set_printers below has no Grill.
  till.add_route(R"({"name":"Grill","connection":"network","host":"192.168.1.20","port":9100,"active":1,"items":["A","B"]})");
  // The IPv6 address is shown in lower case and in brackets, so FD00::1 with port 9100 becomes
  // [fd00::1]:9100. A route without the active member counts as inactive.
  till.add_route(R"({"name":"Cold","connection":"network","host":"FD00::1","port":9100,"paper":"58mm","item_groups":["G"]})");
  // Without a connection the route is a device printer: the id stays Pass while the shown name
  // comes from printer_name. Its address stays null even though this till has one for it.
  till.add_route(R"({"name":"Pass","printer_name":"Pass printer","printer_name_ar":"الممر"})");
  // A host name instead of an IP address is refused: address is null, addressRefused is true and
  // setUpHere is false.
  till.add_route(R"({"name":"Web","connection":"network","host":"printer.local","port":9100})");
  // A printer each device sets up, set up here on loopback: the printing road
  // sends no ticket to that address, so it is not set up here.
  till.add_route(R"({"name":"Loop","printer_name":"Loop printer"})");
  till.set_printers("[" + printer_json("Pass printer", "192.168.1.40", 9100) + "," +
                    printer_json("Loop printer", "127.0.0.1", 9100) + "]");
  // Fixes the order of the rows, on which both the exact text below and the later access by index
  // depend.
  till.service().exec("UPDATE rest_master SET sort_order = CASE name WHEN 'Grill' THEN 1 WHEN 'Cold' THEN 2 "
                      "WHEN 'Pass' THEN 3 WHEN 'Web' THEN 4 ELSE 5 END WHERE entity = 'kitchen_printer'");
  auto view = till.restaurant().kitchen_printers();
  ASSERT_TRUE(view) << view.error().message;
  EXPECT_EQ(json::to_string(json::to_value(*view)),
            R"({"supported":true,"defaultPrinter":null,"printers":[)"
            R"({"id":"Grill","name":"Grill","nameAr":null,"active":true,"connection":"network","address":"192.168.1.20:9100",)"
            R"("addressRefused":false,"paper":"80mm","setUpHere":true,"itemCount":2,"groupCount":0,"lastPrintedAt":null},)"
            R"({"id":"Cold","name":"Cold","nameAr":null,"active":false,"connection":"network","address":"[fd00::1]:9100",)"
            R"("addressRefused":false,"paper":"58mm","setUpHere":true,"itemCount":0,"groupCount":1,"lastPrintedAt":null},)"
            R"({"id":"Pass","name":"Pass printer","nameAr":"الممر","active":false,"connection":"device","address":null,)"
            R"("addressRefused":false,"paper":"80mm","setUpHere":true,"itemCount":0,"groupCount":0,"lastPrintedAt":null},)"
            R"({"id":"Web","name":"Web","nameAr":null,"active":false,"connection":"network","address":null,)"
            R"("addressRefused":true,"paper":"80mm","setUpHere":false,"itemCount":0,"groupCount":0,"lastPrintedAt":null},)"
            R"({"id":"Loop","name":"Loop printer","nameAr":null,"active":false,"connection":"device","address":null,)"
            R"("addressRefused":false,"paper":"80mm","setUpHere":false,"itemCount":0,"groupCount":0,"lastPrintedAt":null}]})");
  // Both rows are for Grill, but the first has NULL in its last column, a print not confirmed. The
  // view therefore gives the time of the second.
  till.service().exec("INSERT INTO rest_kot_dispatch VALUES ('K1', 'p1', 'Grill', '[]', 't1', NULL), "
                      "('K2', 'p1', 'Grill', '[]', 't2', '2026-12-27T10:00:00.000Z')");
  view = till.restaurant().kitchen_printers();
  ASSERT_TRUE(view);
  EXPECT_EQ(view->printers[0].last_printed_at, "2026-12-27T10:00:00.000Z");
  EXPECT_EQ(view->printers[1].last_printed_at, std::nullopt);
}

TEST(PrintHere, OneTicketAgain) {
  StationTill t;
  t.till.set_print_options(R"({"kotMode":"manual"})");
  ASSERT_TRUE(t.till.fire(restaurant_testing::ten_lines_order()));
  const auto order = *t.till.restaurant().get_order_local("O-1");
  // The true asks for the cancelled form. The stored ticket is not cancelled, so the banner found
  // below comes from this argument and not from the order.
  auto outcome = t.till.restaurant().print_here(order, order.kots.at(0), std::nullopt, true);
  EXPECT_TRUE(std::holds_alternative<kitchen_print::Printed>(outcome));
  ASSERT_TRUE(t.paper->wait_closed(1, std::chrono::seconds(5)));
  const auto job = t.paper->connections().at(0).bytes;
  EXPECT_NE(std::string(job.begin(), job.end()).find("CANCELLED - DO NOT PREPARE"), std::string::npos);

  std::uint16_t closed;
  {
    // Starts a printer just to learn a free port, then lets it go at the end of the block, so that
    // connecting to that port finds nobody listening.
    auto gone = tavelo_testing::FakePrinter::start();
    closed = gone->port();
  }
  t.till.set_printers("[" + printer_json("Grill printer", "127.0.0.1", closed) + "]");
  outcome = t.till.restaurant().print_here(order, order.kots.at(0), std::nullopt, false);
  ASSERT_TRUE(std::holds_alternative<kitchen_print::Failed>(outcome));
  // The error names the printer as well as the cause, so staff can tell which one to look at.
  EXPECT_EQ(std::get<kitchen_print::Failed>(outcome).error, "Printer Grill printer: no answer");
}

TEST(KitchenPrintHelpers, ClaimsHistoryAndTheHubsAnswer) {
  {
    auto first = kitchen_print::Claim::of("K1", "void", "p1");
    ASSERT_TRUE(first);
    // The refused claim must not free the key when it goes away; the first one still holds it.
    EXPECT_FALSE(kitchen_print::Claim::of("K1", "void", "p1"));
    // The printer key is part of the hold, so the same ticket and kind can go to two printers at
    // once.
    EXPECT_TRUE(kitchen_print::Claim::of("K1", "void", "p2"));
  }
  EXPECT_TRUE(kitchen_print::Claim::of("K1", "void", "p1"));

  PrintCtx ctx;
  ctx.dispatches["K1"] = {kot_queue::Dispatch{"p1", "P1", {"L1", "L2"}}};
  const std::vector<std::string> l2 = {"L2"}, l3 = {"L3"};
  // One shared line is enough: L2 is among the L1 and L2 already sent to p1. Another printer, or a
  // line not yet sent such as L3, gives false.
  EXPECT_TRUE(kitchen_print::printed_before(ctx, "K1", "p1", l2));
  EXPECT_FALSE(kitchen_print::printed_before(ctx, "K1", "p2", l2));
  EXPECT_FALSE(kitchen_print::printed_before(ctx, "K1", "p1", l3));

  record::KotRecord ticket;
  ticket.local_id = "K1";
  ticket.station = "Grill";
  std::vector<kot_queue::QueuedPrint> rows(3);
  // Neither a void row nor a ticket row with an empty printer key turns the answer into a failure.
  // The third row is still blank here and names no ticket, so the result is ok.
  rows[0].job = {.kot_local_id = "K1", .kind = "void", .printer_key = "p1"};
  rows[1].job = {.kot_local_id = "K1", .kind = "ticket", .printer_key = ""};
  EXPECT_EQ(kitchen_print::printed_answer(ticket, rows), (printing::PrintedKot{.kot = "K1", .station = "Grill", .ok = true}));
  // Now a slip of the ticket is still kept for Bar. The answer turns to not ok, taking its printer
  // and problem from this row, and the slip carries the reason.
  rows[2].job = {.kot_local_id = "K1", .kind = "ticket", .last_error = "Printer Bar: no answer", .printer_key = "p2",
                 .printer_name = "Bar", .reason = "no_answer", .lines = {"L3"}};
  const auto answer = kitchen_print::printed_answer(ticket, rows);
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.printer, "Bar");
  EXPECT_EQ(answer.problem, "Printer Bar: no answer");
  ASSERT_EQ(answer.slips.size(), 1u);
  EXPECT_EQ(answer.slips[0].reason, "no_answer");
}

TEST(BillPrinter, TheReceiptPrinterFollowsItsRoute) {
  restaurant_testing::RestaurantDb db;
  restaurant_testing::seed_outlet(db.conn(), db.clock().now(), *json::parse(R"({"enabled":1,"schema_version":14})"));
  restaurant_testing::add_master(db.conn(), "kitchen_printer",
                                 R"({"name":"Bills","connection":"network","host":"192.168.1.77","port":9100})",
                                 db.clock().now());
  // A route alone makes no bill printer: this till has not yet saved a printer marked for
  // receipts.
  EXPECT_EQ(printing::bill_printer(db.conn()).value(), std::nullopt);
  ASSERT_TRUE(printing::save_printers(db.conn(), *json::read_text_as<std::vector<printing::PrinterConfig>>(
      "[" + printer_json("Grill", "192.168.1.20", 9100) + "," +
      printer_json("Bills", "192.168.1.30", 9100).replace(1, 0, R"("receipt":true,)") + "]")));
  auto bill = printing::bill_printer(db.conn());
  ASSERT_TRUE(bill && *bill) << (bill ? "none" : bill.error().message);
  EXPECT_EQ((*bill)->name, "Bills");
  EXPECT_EQ((*bill)->host, "192.168.1.77");
}

}  // namespace
}  // namespace restaurant_core::service
