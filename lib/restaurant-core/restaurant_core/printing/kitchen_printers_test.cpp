/*
 * Checks how kitchen printing chooses a printer and how it words a print that failed. Routes and
 * the till's own printers meet by name: a route without a host first borrows an address from the
 * till's list, and `connection_for` then turns the filled route into a connection or an error.
 * Station records go through `kot_printer`, whose answer is a printer, a missing name or nothing
 * to print. The failure table feeds raw error texts to `slip_failure` and expects a short message
 * for staff and a reason class.
 */
#include "restaurant_core/printing/kitchen_printers.hpp"

#include <gtest/gtest.h>

#include "tavelo_testing/parsed_json.hpp"

namespace restaurant_core::printing {
namespace {

using kitchen::Conn;
using kitchen::PrinterRoute;
using tavelo_testing::parsed;

PrinterConfig network(std::string name, std::string host, std::uint16_t port, bool receipt = false) {
  PrinterConfig p;
  p.name = std::move(name);
  p.host = std::move(host);
  p.port = port;
  p.profile = pos_core::escpos::preset_58();
  p.receipt = receipt;
  return p;
}

// `id` is copied before `name` is moved from; the other way round, the id would come from a
// moved-from string. A `host` of nullopt makes a route that has no address of its own.
PrinterRoute net_route(std::string name, std::optional<std::string> host, std::uint16_t port = 9100) {
  PrinterRoute r;
  r.id = name;
  r.name = std::move(name);
  r.host = std::move(host);
  r.port = port;
  r.connection = Conn::Network;
  return r;
}

TEST(SlipFailure, ClassesReadWithoutThePrintersOwnNames) {
  struct Case {
    std::string_view printer;
    ErrorCode kind;
    std::string_view message;
    // Names that the raw text may quote. The list can hold an empty entry, as the installed
    // printer rows do, and that entry must not change the result.
    std::vector<std::string> names;
    std::string_view want_message;
    std::string_view want_reason;
  };
  // Text and error kind both count, in an order the rows fix. The address text beats the kind, in
  // either letter case, so NotConfigured can still give "unsafe_address"; "out of paper" beats
  // "timed out" in the same message. Where the text tells nothing, Offline gives "no_answer" and
  // Internal gives "other". A printer named by its address is shown as "the kitchen printer".
  // "Paper Grill" has no `names`, so the `printer` argument must be discounted as well.
  const Case cases[] = {
      {"Grill", ErrorCode::Internal, "Printer Grill: not a local network address", {}, "Printer Grill: not a local network address", "unsafe_address"},
      {"Grill", ErrorCode::NotConfigured, "whatever", {}, "Printer Grill is not set up on this device", "not_set_up"},
      {"Grill", ErrorCode::NotConfigured, "Not a local network address", {}, "Printer Grill: not a local network address", "unsafe_address"},
      {"Grill", ErrorCode::Offline, "Printer 10.0.0.5:9100 is not reachable: out of paper, timed out", {}, "Printer Grill: out of paper", "paper_out"},
      {"Grill", ErrorCode::Internal, "Printer 10.0.0.5:9100 is not reachable: Connection refused", {}, "Printer Grill: no answer", "no_answer"},
      {"Grill", ErrorCode::Internal, "write timed out", {}, "Printer Grill: no answer", "no_answer"},
      {"Grill", ErrorCode::Internal, "the printer took no bytes", {}, "Printer Grill: could not print", "other"},
      {"10.0.0.5", ErrorCode::Offline, "no answer", {}, "Printer the kitchen printer: no answer", "no_answer"},
      // A printer that took the connection and stalled is told apart from
      // one that never answered, by the same words on every path.
      {"Hot Kitchen printer", ErrorCode::Offline, "Printer 127.0.0.1:9101 is not reachable: the job was not accepted in time",
       {"Hot Kitchen printer", "127.0.0.1"}, "Printer Hot Kitchen printer: the job was not accepted in time", "no_answer"},
      {"Hot Kitchen printer", ErrorCode::Offline, "Printer 127.0.0.1:9101 is not reachable: no answer",
       {"Hot Kitchen printer", "127.0.0.1"}, "Printer Hot Kitchen printer: no answer", "no_answer"},
      // An installed printer's text quotes its queue: the queue's name does
      // not decide the class.
      {"Kitchen", ErrorCode::Internal, "Printer installed printer Paper_Roll did not take the job: switched off",
       {"Kitchen", "", "Paper_Roll"}, "Printer Kitchen: could not print", "other"},
      {"Kitchen", ErrorCode::Internal, "Printer installed printer Refused_Bar did not take the job: no such file",
       {"Kitchen", "", "Refused_Bar"}, "Printer Kitchen: could not print", "other"},
      {"Paper Grill", ErrorCode::Offline, "Printer Paper Grill did not take the job", {}, "Printer Paper Grill: no answer", "no_answer"},
      {"Kitchen", ErrorCode::Internal, "Printer installed printer Paper_Roll did not take the job: out of paper",
       {"Kitchen", "", "Paper_Roll"}, "Printer Kitchen: out of paper", "paper_out"},
  };
  for (const Case& c : cases) {
    // The rows share the same two expectations, so the trace is what tells which message failed.
    SCOPED_TRACE(c.message);
    const auto got = slip_failure(c.printer, RestError(c.kind, std::string(c.message)), c.names);
    EXPECT_EQ(got.message, c.want_message);
    EXPECT_EQ(got.reason, c.want_reason);
  }
}

TEST(KitchenPrinterResolution, DeviceAddressesAndConnections) {
  const std::vector<PrinterConfig> till = {network("Bar", "192.168.1.20", 9100), network("Web", "192.168.1.21", 80)};
  // One route for each case: an exact name, a name whose till printer has a refused port, a name
  // that differs in case and by a trailing space, and a route with its own host.
  const std::vector<PrinterRoute> routes = {net_route("Bar", std::nullopt), net_route("Web", std::nullopt),
                                            net_route("bar ", std::nullopt), net_route("Grill", "10.0.0.7")};
  // The checks below index the result, so it must keep the order of `routes`.
  const auto filled = with_device_addresses(routes, till);
  EXPECT_EQ(filled[0].host, "192.168.1.20");
  EXPECT_EQ(filled[0].port, 9100);
  EXPECT_EQ(filled[1].host, std::nullopt);  // port 80 is refused
  EXPECT_EQ(filled[2].host, std::nullopt);  // names match exactly
  // The till does know a Web printer, so the error speaks of the address and not of a printer that
  // is not set up.
  EXPECT_EQ(connection_for(filled[1], till).error().message, "Printer Web: not a local network address");

  PrinterRoute grill = filled[3];
  // No till printer is called Grill, so the 48 characters expected below can come from this paper
  // width and not from a till profile.
  grill.paper = kitchen::Paper::Mm80;
  auto made = connection_for(grill, till);
  ASSERT_TRUE(made);
  EXPECT_EQ(made->host, "10.0.0.7");
  EXPECT_EQ(made->profile.chars, 48);
  EXPECT_FALSE(made->receipt);
  // An address outside the private ranges, a host name and loopback are refused with the same
  // words as a missing address.
  for (std::string host : {"203.0.113.5", "printer.local", "127.0.0.1"})
    EXPECT_EQ(connection_for(net_route("Grill", host), till).error().message, "Printer Grill: not a local network address");
  // A local host is not enough: the port is checked too, for a route's own address as for a
  // borrowed one.
  EXPECT_EQ(connection_for(net_route("Grill", "10.0.0.7", 80), till).error().message,
            "Printer Grill: not a local network address");
  // Has no host, keeps the default `connection`, and shares its name with no till printer, so the
  // message is about the device.
  PrinterRoute installed;
  installed.id = installed.name = "Pass";
  EXPECT_EQ(connection_for(installed, till).error().message, "Printer Pass is not set up on this device");
  // The name is neither trimmed for the match nor for the message: " Bar " does not find Bar, and
  // its own spaces give the doubled ones in the text.
  EXPECT_EQ(legacy_connection(" Bar ", till).error().message, "Printer  Bar  is not set up on this device");
}

TEST(KitchenPrinterResolution, StationPrinterAndBillPrinterFallback) {
  // Bills carries the receipt flag, which makes it the fallback when a station names no printer.
  const std::vector<PrinterConfig> till = {network("Grill", "192.168.1.20", 9100),
                                           network("Bills", "192.168.1.30", 9100, true)};
  EXPECT_EQ(std::get<PrinterConfig>(kot_printer(parsed(R"({"printer_name":"Grill"})"), true, till, false)).name, "Grill");
  // A name the till lacks is handed back as typed, leading space included.
  EXPECT_EQ(std::get<MissingPrinter>(kot_printer(parsed(R"({"printer_name":" Bar"})"), true, till, false)).name, " Bar");
  // A name of blanks counts as no name. The last argument then decides between the bill printer
  // and, in the next check, nothing at all.
  EXPECT_EQ(std::get<PrinterConfig>(kot_printer(parsed(R"({"printer_name":"  "})"), true, till, true)).name, "Bills");
  EXPECT_TRUE(std::holds_alternative<std::monostate>(kot_printer(parsed(R"({"printer_name":"  "})"), true, till, false)));
  // `print_kot` 0 wins over both a printer the till has and the fallback.
  EXPECT_TRUE(std::holds_alternative<std::monostate>(
      kot_printer(parsed(R"({"printer_name":"Grill","print_kot":0})"), true, till, true)));

  PrinterConfig bill = network("Bills", "192.168.1.30", 9100, true);
  // Neither route is named Bills; the first shares its address, which leaves the host as it is.
  const std::vector<PrinterRoute> routes = {net_route("Other", "192.168.1.30", 9100), net_route("Far", "192.168.1.99")};
  bill.host = "192.168.1.30";
  EXPECT_EQ(follow_server_address(bill, routes).host, "192.168.1.30");
  bill.host = "192.168.1.31";
  EXPECT_EQ(follow_server_address(bill, routes).host, "192.168.1.31");  // no route of its name or address
  const std::vector<PrinterRoute> named = {net_route("Bills", "192.168.1.77")};
  EXPECT_EQ(follow_server_address(bill, named).host, "192.168.1.77");
}

}  // namespace
}  // namespace restaurant_core::printing
