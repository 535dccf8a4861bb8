/*
 * Runs the printing commands through the dispatcher against a real service and database, with a
 * fake network printer where bytes have to arrive. Most expectations are complete JSON texts, so
 * key order and defaults are part of what is checked. SetUp adds two cashiers, one manager and one
 * without a role, which turns the PIN lock on; a test then starts with nobody signed in and calls
 * sign_in for the role it needs. Values that saving would refuse are put into the database
 * directly.
 */
#include "tavelo_restaurant_lib/commands/printing_commands.hpp"

#include <gtest/gtest.h>

#include "restaurant_core/store/meta.hpp"
#include "tavelo_restaurant_lib/commands/service_fixture.hpp"
#include "tavelo_testing/cashiers.hpp"
#include "tavelo_testing/fake_printer.hpp"
#include "tavelo_testing/log_capture.hpp"

namespace tavelo_restaurant_lib::commands {
namespace {

using testing::ServiceCommands;

// The 80 mm preset exactly as its Codec writes it. It serves both as input in printer() and as
// expected output for printer_presets, so a change to the preset or its key order has to be made
// here too.
constexpr std::string_view kProfile80 =
    R"({"paper_mm":80,"dots":576,"chars":48,"codepages":[{"page":"cp437","number":0},{"page":"cp858","number":19},)"
    R"({"page":"cp1252","number":16},{"page":"cp866","number":17}],"raster_band_rows":128,"native_qr":true,)"
    R"("cut_feed_lines":4})";

// Writes the keys in the order the Codec does, which lets a saved list be compared with its own
// input text. Name and host are pasted without escaping.
std::string printer(std::string_view name, std::string_view host, unsigned port, bool receipt = false) {
  return std::string(R"({"name":")") + std::string(name) + R"(","connection":"network","host":")" +
         std::string(host) + R"(","port":)" + std::to_string(port) + R"(,"queue":null,"profile":)" +
         std::string(kProfile80) + R"(,"receipt":)" + (receipt ? "true" : "false") + "}";
}

class PrintingCommands : public ::testing::Test {
 protected:
  // sara may change device settings and omar may not. The cashiers go straight into the database,
  // so the session is refreshed afterwards to take notice of them. A failed ASSERT here keeps the
  // test body from running.
  void SetUp() override {
    ASSERT_TRUE(c_.restaurant().app().with_db([](pos_core::db::Connection& conn) -> pos_core::Result<void> {
      tavelo_testing::add_cashier(conn, {"sara", "Sara", "2468", {"Restaurant Manager"}});
      tavelo_testing::add_cashier(conn, {"omar", "Omar", "1357", {}});
      return {};
    }));
    c_.restaurant().app().refresh_session();
  }
  // Signs in through the unlock command itself; a second call switches to the other cashier. A
  // failed ASSERT leaves only this helper, not the test that called it.
  void sign_in(std::string_view user, std::string_view pin) {
    const Reply r = c_.call("unlock", std::string(R"({"user":")") + std::string(user) + R"(","pin":")" +
                                          std::string(pin) + R"("})");
    ASSERT_TRUE(r.ok) << r.json;
  }
  // Bypasses the checks of the save commands, which is how a test gets a bad stored value in
  // place.
  void store(std::string_view key, std::string_view value) {
    ASSERT_TRUE(c_.restaurant().db([&](pos_core::db::Connection& conn) {
      return restaurant_core::store::set_meta(conn, key, value);
    }));
  }
  ServiceCommands c_;
};

TEST_F(PrintingCommands, ReadingNeedsNobody) {
  EXPECT_EQ(c_.call("printer_settings"), (Reply{true, "[]"}));
  // Nothing has been stored yet, so these are the defaults, written out in full.
  EXPECT_EQ(c_.call("print_options"),
            (Reply{true, R"({"kotMode":"auto","kotCopies":1,"kotOnBillPrinter":false,"billMode":"always",)"
                         R"("receiptMode":"always","receiptCopies":1,"afterPay":"order"})"}));
  const Reply presets = c_.call("printer_presets");
  ASSERT_TRUE(presets.ok);
  // The first profile is compared whole, the second only by its leading keys.
  EXPECT_TRUE(presets.json.starts_with("[" + std::string(kProfile80) + R"(,{"paper_mm":58,"dots":384,"chars":32,)"))
      << presets.json;
}

TEST_F(PrintingCommands, SavingThePrinterList) {
  // A valid list, so omar's refusal below can only come from his missing role.
  const std::string two = "[" + printer("Bar", "10.0.0.9", 9100) + "," + printer("Grill", "10.0.0.10", 9100) + "]";
  sign_in("omar", "1357");
  EXPECT_EQ(c_.call("save_printer_settings", R"({"printers":)" + two + "}"),
            ServiceCommands::error_of("permission",
                                      "Only a manager can change this device's settings (needs the Restaurant Manager role)"));
  // The refused save must not have stored the list.
  EXPECT_EQ(c_.call("printer_settings"), (Reply{true, "[]"}));

  sign_in("sara", "2468");
  struct Case {
    std::string list;
    Reply reply;
  };
  // One broken rule per case. " Bar" clashes with "Bar", so surrounding spaces do not make a name
  // different; the address fails on the space inside it; port 0 lies just below the allowed range.
  const std::vector<Case> refused = {
      {"[" + printer("Bar", "10.0.0.9", 9100) + "," + printer(" Bar", "10.0.0.10", 9100) + "]",
       ServiceCommands::error_of("validation", "Every printer needs a name of its own")},
      {"[" + printer("Bar", "10.0.0.9", 9100, true) + "," + printer("Grill", "10.0.0.10", 9100, true) + "]",
       ServiceCommands::error_of("validation", "Only one printer prints bills and receipts")},
      {"[" + printer("Bar", "10.0.0 .9", 9100) + "]",
       ServiceCommands::error_of("validation", "Printer address contains invalid characters")},
      {"[" + printer("Bar", "10.0.0.9", 0) + "]",
       ServiceCommands::error_of("validation", "Printer port must be between 1 and 65535")},
  };
  for (const auto& k : refused) EXPECT_EQ(c_.call("save_printer_settings", R"({"printers":)" + k.list + "}"), k.reply);
  // Upper and lower case do count: "Bar" and "bar" are two names, and the list is stored and
  // answered exactly as sent.
  const std::string cased = "[" + printer("Bar", "10.0.0.9", 9100) + "," + printer("bar", "10.0.0.10", 9100) + "]";
  const Reply saved = c_.call("save_printer_settings", R"({"printers":)" + cased + "}");
  EXPECT_EQ(saved, (Reply{true, cased}));
  EXPECT_EQ(c_.call("printer_settings"), saved);
}

// One printer object where a list belongs is refused as an internal error, not taken as a list of
// one.
TEST_F(PrintingCommands, AStoredSingleObjectDoesNotRead) {
  store("printers", printer("Bar", "10.0.0.9", 9100));
  const Reply r = c_.call("printer_settings");
  EXPECT_FALSE(r.ok);
  // Only the start of the message is compared; what follows the type name is left open.
  EXPECT_NE(r.json.find(R"({"code":"internal","message":"serialization error: invalid type: map)"), std::string::npos)
      << r.json;
}

TEST_F(PrintingCommands, PrintOptions) {
  sign_in("sara", "2468");
  // Four kitchen copies is one above the limit of 3.
  EXPECT_EQ(c_.call("save_print_options", R"({"options":{"kotCopies":4,"receiptCopies":3}})"),
            ServiceCommands::error_of("validation", "Kitchen ticket copies: 1 to 3"));
  // An unknown key inside the record is reported like an unknown argument of the command, and the
  // expected names listed are the record's fields, not "options".
  EXPECT_EQ(c_.call("save_print_options", R"({"options":{"kotCopies":2,"afterPay":"floor","extra":1}})"),
            ServiceCommands::text_of("Unknown argument \"extra\" for save_print_options; expected kotMode, kotCopies, "
                                     "kotOnBillPrinter, billMode, receiptMode, receiptCopies, afterPay"));
  // Both saves above were refused, so nothing is stored yet and the five fields left out come back
  // with their defaults.
  EXPECT_EQ(c_.call("save_print_options", R"({"options":{"kotCopies":2,"afterPay":"floor"}})"),
            (Reply{true, R"({"kotMode":"auto","kotCopies":2,"kotOnBillPrinter":false,"billMode":"always",)"
                         R"("receiptMode":"always","receiptCopies":1,"afterPay":"floor"})"}));
  // Zero copies is out of range, and one bad field spoils the whole record: the valid billMode
  // "ask" is dropped as well and the answer below has "always".
  store("print_options", R"({"kotCopies":0,"billMode":"ask"})");
  // Has to exist before the call, or the line written during it would be missed. Reading falls
  // back to the defaults and says so once in the log.
  tavelo_testing::LogCapture log;
  EXPECT_EQ(c_.call("print_options").json,
            R"({"kotMode":"auto","kotCopies":1,"kotOnBillPrinter":false,"billMode":"always",)"
            R"("receiptMode":"always","receiptCopies":1,"afterPay":"order"})");
  EXPECT_EQ(log.matching("print options not read: printing as by default").size(), 1u);
}

TEST_F(PrintingCommands, PaperStatusAndTestPrint) {
  // A cashier without the manager role is enough here, as nothing is stored.
  sign_in("omar", "1357");
  auto fake = tavelo_testing::FakePrinter::start({.status_byte = 0x72});
  std::uint16_t closed;
  {
    // Takes a port that was just in use and lets the printer go at the end of the block, so
    // connecting to that port is refused.
    auto gone = tavelo_testing::FakePrinter::start();
    closed = gone->port();
  }
  // Reachable and able to print are separate: this printer answers, yet reports a problem.
  EXPECT_EQ(c_.call("printer_paper_status", R"({"printer":)" + printer("Bar", "127.0.0.1", fake->port()) + "}"),
            (Reply{true, R"({"printer":"Bar","reachable":true,"paper":"out","problem":"Out of paper"})"}));
  const std::string refused = "Printer 127.0.0.1:" + std::to_string(closed) + " is not reachable: Connection refused";
  // Without a connection nothing is known about the paper, hence "unknown". The call itself still
  // succeeds.
  EXPECT_EQ(c_.call("printer_paper_status", R"({"printer":)" + printer("Bar", "127.0.0.1", closed) + "}"),
            (Reply{true, R"({"printer":"Bar","reachable":false,"paper":"unknown","problem":")" + refused + "\"}"}));

  EXPECT_EQ(c_.call("test_print", R"({"printer":)" + printer("Bar", "127.0.0.1", fake->port(), true) + "}"),
            (Reply{true, R"({"ok":true,"printer":"Bar","problem":null})"}));
  // Two connections were made to the fake, the paper check and then the test page, so the page is
  // at index 1. Waiting until both are closed makes sure its bytes are complete before they are
  // read.
  ASSERT_TRUE(fake->wait_closed(2, std::chrono::seconds(5)));
  const auto job = fake->connections()[1].bytes;
  const std::string text(job.begin(), job.end());
  EXPECT_NE(text.find("TEST PRINT"), std::string::npos);
  // Matches the receipt flag passed as true in the test_print call.
  EXPECT_NE(text.find("Bills and receipts ["), std::string::npos);
  EXPECT_EQ(c_.call("test_print", R"({"printer":)" + printer("Bar", "127.0.0.1", closed) + "}"),
            (Reply{true, R"({"ok":false,"printer":"Bar","problem":")" + refused + "\"}"}));
  EXPECT_EQ(c_.call("installed_printers"), (Reply{true, "[]"}));
}

TEST_F(PrintingCommands, StationPrintersAndTheHubsList) {
  // The seeded stations print tickets but name no printer: each is shown as not set up, nobody needed.
  EXPECT_EQ(c_.call("printers_status"),
            (Reply{true, R"([{"name":"","station":"Grill","ok":false,"problem":"No printer is set up for Grill"},)"
                         R"({"name":"","station":"Bar","ok":false,"problem":"No printer is set up for Bar"}])"}));
  sign_in("omar", "1357");
  // The role is checked before the pairing: omar is refused for his role, while sara gets past
  // that and learns that the device has no hub.
  EXPECT_EQ(c_.call("copy_hub_printers"),
            ServiceCommands::error_of("permission",
                                      "Only a manager can change this device's settings (needs the Restaurant Manager role)"));
  sign_in("sara", "2468");
  EXPECT_EQ(c_.call("copy_hub_printers"),
            ServiceCommands::error_of("validation", "This device is not paired with an outlet hub: set its printers here"));
}

TEST_F(PrintingCommands, KitchenPrintersAndUnprintedTickets) {
  EXPECT_EQ(c_.call("kitchen_printers"), (Reply{true, R"({"supported":false,"defaultPrinter":null,"printers":[]})"}));
  sign_in("omar", "1357");
  // Without localId the call fails on its arguments, before an order is looked for.
  EXPECT_FALSE(c_.call("print_order_kots").ok);
  EXPECT_EQ(c_.call("print_order_kots", R"({"localId":"O-9"})"),
            ServiceCommands::error_of("not_found", "Order O-9 not found"));
  ASSERT_TRUE(c_.call("order_create", R"({"payload":{"local_id":"O-1","order_type":"takeaway","items":[)"
                                      R"({"line_id":"L1","item_code":"TEA","qty":"1","rate":"2","station":"Grill"}]}})")
                  .ok);
  const Reply printed = c_.call("print_order_kots", R"({"localId":"O-1"})");
  ASSERT_TRUE(printed.ok) << printed.json;
  // Only the two ends are compared; the order record between them is covered by the order command
  // tests.
  EXPECT_TRUE(printed.json.starts_with(R"({"order":{)")) << printed.json;
  EXPECT_TRUE(printed.json.ends_with(R"(,"printed":[]})")) << printed.json;  // nothing fired yet
}

TEST_F(PrintingCommands, TheKitchenQueueCommands) {
  EXPECT_EQ(c_.call("kitchen_queue"), (Reply{true, R"({"jobs":[],"hub":"none"})"}));
  ASSERT_TRUE(c_.restaurant().db([](pos_core::db::Connection& conn) -> restaurant_core::RestResult<void> {
    // The job is inserted by hand for an order and a ticket that do not exist, which the last
    // reprint below depends on.
    TRY(conn.execute("INSERT INTO rest_kot_print (kot_local_id, kind, printer_key, order_local_id, attempts, "
                     "created_at, updated_at) VALUES ('K1', 'cancel', '', 'O-9', 0, 'c1', 'u1')"));
    return {};
  }));
  // Columns left out of the insert, and the order's number and table, come out as null; printerKey
  // stays an empty string.
  const std::string job = R"({"kotLocalId":"K1","kind":"cancel","orderLocalId":"O-9","orderNumber":null,"table":null,)"
                          R"("station":null,"printer":null,"printedNo":null,"attempts":0,"lastError":null,)"
                          R"("createdAt":"c1","printerKey":""})";
  EXPECT_EQ(c_.call("kot_print_queue"), (Reply{true, "[" + job + "]"}));
  // The refused calls come first because they leave the job in the queue. The reprint that
  // succeeds removes it and has to come after them.
  EXPECT_EQ(c_.call("reprint_kot_slip", R"({"kot":"K1","kind":"refire","printerKey":""})"),
            ServiceCommands::error_of("validation", "kind must be ticket, cancel or void"));
  // An empty "to" still counts as choosing another printer and is refused; the null further down
  // means no choice.
  EXPECT_EQ(c_.call("reprint_kot_slip", R"({"kot":"K1","kind":"cancel","printerKey":"","to":""})"),
            ServiceCommands::error_of("validation",
                                      "This ticket was kept for its station's printer: it cannot be sent to another"));
  EXPECT_FALSE(c_.call("reprint_kot_slip", R"({"kind":"cancel","printerKey":""})").ok);
  // A cancel slip without its stored ticket has nothing to print: it goes.
  EXPECT_EQ(c_.call("reprint_kot_slip", R"({"kot":"K1","kind":"cancel","printerKey":"","to":null})"),
            (Reply{true, "[]"}));
  // The queue was emptied by the reprint above, so both remaining commands find nothing to do and
  // still succeed.
  EXPECT_EQ(c_.call("retry_kot_prints"), (Reply{true, "[]"}));
  EXPECT_EQ(c_.call("reprint_all_kot_slips"), (Reply{true, R"({"jobs":[],"hub":"none"})"}));
}

}  // namespace
}  // namespace tavelo_restaurant_lib::commands
