// The printer status view and the outlet hub's printers, through the real
// service over its own database, with a scripted hub behind the hub link.
#include "restaurant_core/service/kitchen/station_printers.hpp"

#include <gtest/gtest.h>

#include "pos_core/json/record.hpp"
#include "restaurant_core/service/restaurant.hpp"
#include "restaurant_testing/kitchen.hpp"
#include "restaurant_testing/fake_hub.hpp"
#include "tavelo_testing/cashiers.hpp"
#include "tavelo_testing/log_capture.hpp"

namespace restaurant_core::service {
namespace {

namespace json = pos_core::json;
using printing::PrinterConfig;
using restaurant_testing::KitchenTill;

// Covers the merge functions on plain lists first, then the status view and the manager's copy
// through a till with its own database and a scripted hub. Printer lists are compared as short
// strings and status views as JSON text, so order, flags and nulls are checked together. Call
// counts on the hub show when it was asked, and captured log lines show why a printer was left
// out. The till must be set up and the hub's answer scripted before the call under test, since the
// status view may contact the hub and store printers by itself.
PrinterConfig net(std::string name, std::string host, bool receipt = false) {
  PrinterConfig p;
  p.name = std::move(name);
  p.host = std::move(host);
  p.profile = pos_core::escpos::preset_80();
  p.receipt = receipt;
  return p;
}

// The host stays empty, so names_of shows such a printer with nothing after the "@".
PrinterConfig installed(std::string name, bool receipt = false) {
  PrinterConfig p = net(std::move(name), "", receipt);
  p.connection = printing::PrinterConnection::Installed;
  p.queue = "kitchen_queue";
  return p;
}

// Uses the same codec that reads the hub's answer, so the scripted lists have the form the service
// expects.
std::string list_json(const std::vector<PrinterConfig>& printers) {
  return json::to_string(json::Codec<std::vector<PrinterConfig>>::write(printers));
}

std::vector<std::string> names_of(const std::vector<PrinterConfig>& printers) {
  std::vector<std::string> out;
  for (const auto& p : printers) out.push_back(p.name + (p.receipt ? "*" : "") + "@" + p.host);
  return out;
}

// The hub's answer to "printer_settings": its list as JSON text, or none
// (out of reach).
void hub_list(restaurant_testing::FakeHub& hub, const std::optional<std::string>& answer) {
  if (!answer) return hub.unreachable("printer_settings");
  // The parse result is dereferenced unchecked, so the text has to be valid JSON. It may still
  // have the wrong shape for a printer list, which some cases rely on.
  hub.answer("printer_settings", *json::parse(*answer));
}

// The hub is declared before the till because members are built in that order and the till's setup
// callback reads the hub. Swapping them would hand over a pointer that is not built yet.
struct PairedTill {
  std::shared_ptr<restaurant_testing::FakeHub> hub = std::make_shared<restaurant_testing::FakeHub>();
  KitchenTill till;

  // With paired false the till gets no Terminal role, so neither adoption nor the manager's copy
  // reaches the hub.
  explicit PairedTill(bool paired = true, std::string_view settings = R"({"enabled":1})")
      : till(nullptr, settings, [this](Setup& s) { s.hub = hub; }) {
    auto added = till.restaurant().app().with_db([](pos_core::db::Connection& c) -> pos_core::Result<void> {
      // One cashier has the manager role and one has no role, enough to see both sides of the
      // permission check.
      tavelo_testing::add_cashier(c, {"mgr", "Maha", "1357", {"Restaurant Manager"}});
      tavelo_testing::add_cashier(c, {"omar", "Omar", "2468", {}});
      return {};
    });
    EXPECT_TRUE(added);
    till.restaurant().app().refresh_session();
    if (paired) {
      // The role is set by reporting a branch status to the observer, and role() then gives
      // Terminal.
      pos_core::types::BranchStatus branch;
      branch.role = pos_core::types::TillRole::Terminal;
      till.restaurant().observer().set_branch(branch);
    }
  }
  Restaurant& r() { return till.restaurant(); }
  // An error becomes text as well, so a failing comparison prints its message instead of stopping
  // on an empty result.
  std::string status() {
    auto s = r().printers_status();
    if (!s) return "error: " + s.error().message;
    return json::to_string(json::Codec<std::vector<PrinterStatus>>::write(*s));
  }
  std::vector<PrinterConfig> printers() { return *r().printer_settings(); }
};

// The hub's Kitchen and Bar carry the bill flag to show that it is not taken over, and Label is
// installed, so it appears in neither result.
TEST(MergeHubPrinters, KeepsThisTillsOrderAndItsBillPrinter) {
  const std::vector<PrinterConfig> mine = {net("Bill", "10.0.0.1", true), installed("Kitchen")};
  const std::vector<PrinterConfig> hub = {net("Kitchen", "10.0.0.5", true), installed("Label"), net("Bar", "10.0.0.6", true),
                                          net("Bill", "10.0.0.7")};
  // Only Bar is new: Bill and Kitchen keep their own settings, and Bar loses its flag.
  EXPECT_EQ(names_of(merge_hub_printers(mine, hub, true)),
            (std::vector<std::string>{"Bill*@10.0.0.1", "Kitchen@", "Bar@10.0.0.6"}));
  // Now the hub's address replaces Bill's in place with the star kept, and the installed Kitchen
  // becomes a network printer without a star.
  const auto replaced = merge_hub_printers(mine, hub, false);
  EXPECT_EQ(names_of(replaced), (std::vector<std::string>{"Bill*@10.0.0.7", "Kitchen@10.0.0.5", "Bar@10.0.0.6"}));
  EXPECT_EQ(replaced[1].connection, printing::PrinterConnection::Network);
  // The lists given stay as they were.
  EXPECT_EQ(mine[1].connection, printing::PrinterConnection::Installed);
}

TEST(MergeHubPrinters, KitchenNamesAtPublicAddressesAreLeftOut) {
  // One printer for each way through the check: a kitchen name at a public address, the same name
  // with spaces at a local one, and a public address under a name the kitchen does not use.
  const std::vector<PrinterConfig> hub = {net("Grill", "8.8.8.8"), net(" Grill ", "10.0.0.2"), net("Office", "8.8.8.8")};
  // Capturing has to start before the merge for the warning to be seen.
  tavelo_testing::LogCapture log(pos_core::logging::Level::Warn);
  EXPECT_EQ(names_of(merge_hub_printers_checked({}, hub, false, std::set<std::string>{"Grill"})),
            (std::vector<std::string>{" Grill @10.0.0.2", "Office@8.8.8.8"}));
  EXPECT_TRUE(log.contains("printer Grill from the outlet hub not adopted: not a local network address"));
  // Without kitchen names nothing is left out for its address.
  EXPECT_EQ(merge_hub_printers_checked({}, hub, false, std::nullopt).size(), 3u);
}

TEST(PrintersStatus, StationsAndTheirPrinters) {
  PairedTill t(false);
  // The spaces are deliberate: the view looks up " Kitchen " as stored, so the local "Kitchen"
  // does not match and the spaces show in the message.
  t.till.patch_station("Grill", R"({"printer_name":" Kitchen "})");
  t.till.patch_station("Bar", R"({"printer_name":"Bar printer","name":"Bar"})");
  t.till.set_printers(list_json({net("Kitchen", "10.0.0.5")}));
  EXPECT_EQ(t.status(),
            R"([{"name":" Kitchen ","station":"Grill","ok":false,"problem":"Printer  Kitchen  is not set up on this device"},)"
            R"({"name":"Bar printer","station":"Bar","ok":false,"problem":"Printer Bar printer is not set up on this device"}])");

  // The grill patch goes on top of a station that already names " Kitchen ". The want field is a
  // JSON array of entry names, or "ok" for two entries without a problem.
  struct Case {
    std::string name;
    std::string grill;
    std::string options;
    std::string printers;
    std::string want;
  };
  // The bill flag is what lets this printer cover all stations once the option is on; the case
  // with an empty list shows that the option alone does not.
  const std::string bill = list_json({net("Bill", "10.0.0.1", true)});
  const std::vector<Case> cases = {
      {"disabled as 1", R"({"disabled":1})", "{}", "[]", R"(["Bar printer"])"},
      {"disabled as true", R"({"disabled":true})", "{}", "[]", R"(["Bar printer"])"},
      {"disabled as 0", R"({"disabled":0})", "{}", "[]", R"([" Kitchen ","Bar printer"])"},
      {"no paper tickets", R"({"print_kot":0})", "{}", "[]", R"(["Bar printer"])"},
      // A station that prints on no printer at all has its tickets waiting: it shows.
      {"a printer name that is no text names no printer", R"({"printer_name":7})", "{}", "[]", R"(["","Bar printer"])"},
      {"the bill printer takes every ticket", "{}", R"({"kotOnBillPrinter":true})", bill, "ok"},
      {"no bill printer: by name", "{}", R"({"kotOnBillPrinter":true})", "[]", R"([" Kitchen ","Bar printer"])"},
      {"kitchen tickets off", "{}", R"({"kotMode":"off"})", bill, "[]"},
  };
  for (const Case& c : cases) {
    // A new till for each case, so that one case's patches and options do not reach the next.
    PairedTill u(false);
    u.till.patch_station("Grill", R"({"printer_name":" Kitchen "})");
    // Applied after the base patch so that it can override the name, as the case with 7 does.
    u.till.patch_station("Grill", c.grill);
    u.till.patch_station("Bar", R"({"printer_name":"Bar printer"})");
    u.till.set_print_options(c.options);
    u.till.set_printers(c.printers);
    auto s = u.r().printers_status();
    ASSERT_TRUE(s) << c.name;
    if (c.want == "ok") {
      ASSERT_EQ(s->size(), 2u) << c.name;
      for (const auto& e : *s) EXPECT_TRUE(e.ok && !e.problem) << c.name;
      continue;
    }
    // Written as JSON so that an empty name shows as "" and the order counts.
    json::Value names = json::Value::array();
    for (const auto& e : *s) names.push(e.name);
    EXPECT_EQ(json::to_string(names), c.want) << c.name;
  }
}

TEST(PrintersStatus, AStationWithoutAPrinterAndAPrinterThatDoesNotAnswer) {
  PairedTill t(false);
  // Grill is left without a printer name, so it takes the branch for stations that print nowhere,
  // while Bar has a printer that is set up.
  t.till.patch_station("Bar", R"({"printer_name":"Bar printer"})");
  t.till.set_printers(list_json({net("Bar printer", "10.0.0.7")}));
  EXPECT_EQ(t.status(), R"([{"name":"","station":"Grill","ok":false,"problem":"No printer is set up for GRILL"},)"
                        R"({"name":"Bar printer","station":"Bar","ok":true,"problem":null}])");

  // Tickets kept for a printer that did not answer: down until one of them prints.
  auto kept = t.till.restaurant().db([](pos_core::db::Connection& conn) -> RestResult<void> {
    // Rows are written straight into the queue table. K1 and K2 failed, and K2 is the newer, so
    // its error must be shown. K3 is newer still but was never tried, so it must neither replace
    // that error nor clear it. No reason is given, which leaves it to be derived from the error
    // text.
    auto r = conn.execute(
        "INSERT INTO rest_kot_print (kot_local_id, kind, printer_key, order_local_id, printer, attempts, last_error, "
        "created_at, updated_at) VALUES ('K1', 'ticket', '', 'O-1', 'Bar printer', 1, 'Printer Bar printer: old', "
        "'a', 'a'), ('K2', 'ticket', '', 'O-1', 'Bar printer', 2, 'Printer Bar printer: no answer', 'b', 'b'), "
        "('K3', 'cancel', '', 'O-1', 'Bar printer', 0, NULL, 'c', 'c')");
    if (!r) return error::fail(RestError(r.error()));
    return {};
  });
  ASSERT_TRUE(kept) << kept.error().message;
  EXPECT_EQ(t.status(), R"([{"name":"","station":"Grill","ok":false,"problem":"No printer is set up for GRILL"},)"
                        R"({"name":"Bar printer","station":"Bar","ok":false,"problem":"Printer Bar printer: no answer"}])");
  // A slip waiting only because it was never tried says nothing of the printer.
  ASSERT_TRUE(t.till.restaurant().db([](pos_core::db::Connection& conn) -> RestResult<void> {
    // Removes K1 and K2 and leaves the untried cancel slip, so Bar's printer has to read as ok
    // again.
    if (auto r = conn.execute("DELETE FROM rest_kot_print WHERE kind = 'ticket'"); !r) return error::fail(RestError(r.error()));
    return {};
  }));
  // Only Bar's part is searched for, because Grill's entry is still there and still not ok.
  EXPECT_NE(t.status().find(R"("name":"Bar printer","station":"Bar","ok":true)"), std::string::npos);

  // The bill printer taking kitchen tickets covers a station without a printer.
  t.till.set_printers(list_json({net("Bar printer", "10.0.0.7"), net("Bill", "10.0.0.1", true)}));
  // The option works together with the flagged Bill printer stored just before; without either of
  // them Grill would stay not ok.
  t.till.set_print_options(R"({"kotOnBillPrinter":true})");
  EXPECT_TRUE(t.status().starts_with(R"([{"name":"","station":"Grill","ok":true,"problem":null},)"));

  // Where the outlet's printer routes decide, a station without a printer name gives no entry.
  PairedTill routed(false, restaurant_testing::kKitchenSettings);
  // This one route is enough to make the outlet's routes decide, which drops the entry for Grill,
  // whose station names no printer.
  routed.till.add_route(R"({"name":"Grill","connection":"network","host":"10.0.0.5","port":9100,"active":1,"id":"KP-1"})");
  routed.till.patch_station("Bar", R"({"printer_name":"Bar printer"})");
  // Bar does name a printer, so it keeps its entry, and neither this till nor the route knows "Bar
  // printer".
  EXPECT_EQ(routed.status(), R"([{"name":"Bar printer","station":"Bar","ok":false,"problem":"Printer Bar printer is not set up on this device"}])");
}

// A station's printer that only the outlet's kitchen printer records name:
// tickets go to the record's address, so the printer counts as set up; a
// record that cannot be printed to says why.
TEST(PrintersStatus, AStationPrinterTheOutletsRecordsPlace) {
  // The route is the outlet's record, printers is this till's own list, and want is the whole
  // view.
  struct Case {
    std::string name;
    std::string route;
    std::string printers;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"network record at a local address",
       R"({"name":"KP-1","printer_name":"Kitchen","connection":"network","host":"10.0.0.5","port":9100,"active":1,"id":"KP-1"})", "[]",
       R"([{"name":"Kitchen","station":"Grill","ok":true,"problem":null}])"},
      {"network record at a public address",
       R"({"name":"KP-1","printer_name":"Kitchen","connection":"network","host":"8.8.8.8","port":9100,"active":1,"id":"KP-1"})", "[]",
       R"([{"name":"Kitchen","station":"Grill","ok":false,"problem":"Printer Kitchen: not a local network address"}])"},
      {"device record without this till's printer",
       R"({"name":"KP-1","printer_name":"Kitchen","connection":"device","active":1,"id":"KP-1"})", "[]",
       R"([{"name":"Kitchen","station":"Grill","ok":false,"problem":"Printer Kitchen is not set up on this device"}])"},
      {"device record with this till's printer", R"({"name":"KP-1","printer_name":"Kitchen","connection":"device","active":1,"id":"KP-1"})",
       list_json({net("Kitchen", "10.0.0.9")}), R"([{"name":"Kitchen","station":"Grill","ok":true,"problem":null}])"},
      {"a record of another name", R"({"name":"KP-1","printer_name":"Bar","connection":"network","host":"10.0.0.5","port":9100,"active":1,"id":"KP-1"})",
       "[]", R"([{"name":"Kitchen","station":"Grill","ok":false,"problem":"Printer Kitchen is not set up on this device"}])"},
  };
  for (const Case& c : cases) {
    // Unpaired, so the hub cannot supply a Kitchen and only the record and the local list count.
    // Bar names no printer and is skipped because routes decide.
    PairedTill t(false, restaurant_testing::kKitchenSettings);
    t.till.add_route(c.route);
    t.till.patch_station("Grill", R"({"printer_name":"Kitchen"})");
    t.till.set_printers(c.printers);
    EXPECT_EQ(t.status(), c.want) << c.name;
  }
}

TEST(PrintersStatus, APairedTillTakesTheStationPrintersItLacks) {
  PairedTill t;
  // Both stations name the same printer, so the list of missing names must hold it once.
  t.till.patch_station("Grill", R"({"printer_name":"Grill"})");
  t.till.patch_station("Bar", R"({"printer_name":"Grill"})");
  t.till.set_printers(list_json({net("Bill", "10.0.0.1", true)}));
  // Only Grill is wanted: no station names Office or Grill2. Its bill flag is set to show that
  // adoption drops it.
  hub_list(*t.hub, list_json({net("Office", "10.0.0.9"), net("Grill", "10.0.0.20", true), installed("Grill2")}));
  EXPECT_EQ(t.status(), R"([{"name":"Grill","station":"Grill","ok":true,"problem":null},)"
                        R"({"name":"Grill","station":"Bar","ok":true,"problem":null}])");
  // Adoption ran inside the status call above, with a single request for both stations.
  EXPECT_EQ(t.hub->calls_of("printer_settings").size(), 1u);
  // Bill keeps its place and its flag, and Grill is appended without one.
  EXPECT_EQ(names_of(t.printers()), (std::vector<std::string>{"Bill*@10.0.0.1", "Grill@10.0.0.20"}));
  // Nothing missing now: the hub is not asked again.
  EXPECT_EQ(t.status().find("false"), std::string::npos);
  // The count is still one after a second status call, as no name was missing any more.
  EXPECT_EQ(t.hub->calls_of("printer_settings").size(), 1u);
}

TEST(PrintersStatus, AdoptionFirstEvenWithKitchenTicketsOff) {
  PairedTill t;
  t.till.patch_station("Grill", R"({"printer_name":"Grill"})");
  t.till.set_print_options(R"({"kotMode":"off"})");
  hub_list(*t.hub, list_json({net("Grill", "10.0.0.20")}));
  // The view is empty because tickets are off, so only the stored list checked next can show that
  // adoption took place.
  EXPECT_EQ(t.status(), "[]");
  EXPECT_EQ(names_of(t.printers()), (std::vector<std::string>{"Grill@10.0.0.20"}));
}

TEST(PrintersStatus, AdoptionThatFailsLeavesTheViewAsRead) {
  // An empty answer means the hub is out of reach. An empty logged text means that nothing about
  // the hub may be logged.
  struct Case {
    std::optional<std::string> answer;
    std::string logged;
  };
  // In turn: no answer, an object where a list belongs, a list without a wanted name, and a save
  // that is refused. In the last, the local " Grill" differs from "Grill" byte for byte, so the
  // merge appends the hub's printer and the saving step turns the pair down.
  const std::vector<Case> cases = {
      {std::nullopt, ""},
      {R"({"name":"Grill"})", "hub printers not copied: serialization error: "},
      {list_json({net("Office", "10.0.0.9")}), ""},
      // Saving refuses a second printer whose name differs only by spaces.
      {list_json({net("Grill", "10.0.0.20")}), "hub printers not saved: Every printer needs a name of its own"},
  };
  for (const Case& c : cases) {
    PairedTill t;
    t.till.patch_station("Grill", R"({"printer_name":"Grill"})");
    t.till.patch_station("Bar", R"({"printer_name":"Bar"})");
    t.till.set_printers(list_json({net(" Grill", "10.0.0.3")}));
    hub_list(*t.hub, c.answer);
    // Info level is needed because the "not copied" message is logged as info, not as a warning.
    tavelo_testing::LogCapture log(pos_core::logging::Level::Info);
    auto s = t.r().printers_status();
    ASSERT_TRUE(s) << s.error().message;
    // The view still succeeds with Grill reported as missing, and the stored list keeps its one
    // printer.
    EXPECT_FALSE(s->at(0).ok);
    EXPECT_EQ(t.printers().size(), 1u);
    if (c.logged.empty()) {
      EXPECT_FALSE(log.contains("hub printers not"));
    } else {
      EXPECT_TRUE(log.contains(c.logged)) << c.logged << testing::PrintToString(log.lines());
    }
  }
}

TEST(CopyHubPrinters, RefusalsBeforeAnythingIsStored) {
  // Both roles are tried because permission comes first: the cashier without a role gets the
  // permission error even on an unpaired till.
  for (bool paired : {false, true}) {
    PairedTill t(paired);
    // The hub is ready to answer, so a call count of zero shows that the refusal came before any
    // request.
    hub_list(*t.hub, "[]");
    ASSERT_TRUE(t.r().app().unlock("omar", "2468"));
    auto refused = t.r().copy_hub_printers();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, ErrorCode::Permission) << refused.error().message;
    EXPECT_EQ(t.hub->calls_of("printer_settings").size(), 0u);
    // Locked again so that the manager can unlock in place of the first cashier.
    t.r().lock();
    ASSERT_TRUE(t.r().app().unlock("mgr", "1357"));
    if (!paired) {
      auto alone = t.r().copy_hub_printers();
      ASSERT_FALSE(alone);
      EXPECT_EQ(alone.error().message, kNotPaired);
      EXPECT_EQ(t.hub->calls_of("printer_settings").size(), 0u);
      continue;
    }
    // Replaces the answer scripted above, so the manager's request now gets past both checks and
    // fails at the hub.
    t.hub->unreachable("printer_settings");
    auto down = t.r().copy_hub_printers();
    ASSERT_FALSE(down);
    EXPECT_EQ(down.error().kind, ErrorCode::Offline);
    EXPECT_EQ(down.error().message, kHubNotReachable);
    // A list of the right shape whose entry gives only a name: one unreadable entry fails the
    // whole list, and nothing is stored.
    hub_list(*t.hub, R"([{"name":"Grill"}])");
    auto bad = t.r().copy_hub_printers();
    ASSERT_FALSE(bad);
    EXPECT_TRUE(bad.error().message.starts_with("serialization error: ")) << bad.error().message;
    EXPECT_TRUE(t.printers().empty());
  }
}

TEST(CopyHubPrinters, CopiesTheHubsNetworkPrinters) {
  PairedTill t(true, restaurant_testing::kKitchenSettings);
  // The route makes Grill a kitchen name; without any route or default printer the address check
  // would not apply.
  t.till.add_route(R"({"name":"Grill","connection":"network","host":"8.8.8.8","port":9100,"active":1})");
  // Kitchen is installed and carries the bill flag, so replacing it shows both the change of
  // connection and the flag being kept.
  t.till.set_printers(list_json({installed("Kitchen", true), net("Bill", "10.0.0.1")}));
  ASSERT_TRUE(t.r().app().unlock("mgr", "1357"));
  // Each printer meets a different rule: Grill is refused for its address, Kitchen replaces the
  // local one, Office has a public address but no kitchen name and is added, and Label is
  // installed and skipped.
  hub_list(*t.hub, list_json({net("Grill", "8.8.8.8"), net("Kitchen", "10.0.0.5"), net("Office", "8.8.8.8"), installed("Label")}));
  tavelo_testing::LogCapture log(pos_core::logging::Level::Warn);
  auto copied = t.r().copy_hub_printers();
  ASSERT_TRUE(copied) << copied.error().message;
  // Bill is not in the hub's list and stays, because a copy does not remove local printers.
  EXPECT_EQ(names_of(*copied), (std::vector<std::string>{"Kitchen*@10.0.0.5", "Bill@10.0.0.1", "Office@8.8.8.8"}));
  // The returned list must match what a separate read of the settings gives.
  EXPECT_EQ(*copied, t.printers());
  EXPECT_TRUE(log.contains("printer Grill from the outlet hub not adopted: not a local network address"));
}

}  // namespace
}  // namespace restaurant_core::service
