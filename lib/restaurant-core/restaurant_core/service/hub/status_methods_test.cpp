// What paired devices read from the outlet hub and ask it to print, through
// the linked restaurant hub as a paired till or a screen calls it: the
// answers are the hub's own, the callers' rules and refusals keep their
// texts, and a device's queue report is recorded only for the devices that
// bill.
#include "restaurant_core/service/hub/status_methods.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "pos_core/escpos/profile.hpp"
#include "pos_core/json/record.hpp"
#include "restaurant_core/printing/fonts.hpp"
#include "restaurant_core/printing/printers.hpp"
#include "restaurant_core/service/commands.hpp"
#include "restaurant_core/service/restaurant.hpp"
#include "restaurant_core/store/meta.hpp"
#include "restaurant_testing/kitchen.hpp"
#include "restaurant_testing/outlet.hpp"
#include "restaurant_testing/hub_callers.hpp"
#include "restaurant_testing/service.hpp"
#include "tavelo_testing/parsed_json.hpp"

namespace restaurant_core::service {
namespace {

namespace json = pos_core::json;
namespace ext = pos_core::extension::hub;
using tavelo_testing::parsed;

ext::HubCaller paired_till(std::optional<std::string> type, std::string device = "DEV-2") {
  return restaurant_testing::paired_till(std::move(type), std::move(device));
}

ext::HubCaller kds_screen() { return restaurant_testing::grill_screen(); }

printing::PrinterConfig stored_printer(std::string name, bool receipt) {
  printing::PrinterConfig p;
  p.name = std::move(name);
  p.host = "127.0.0.1";
  p.port = 9100;
  p.profile = pos_core::escpos::preset_80();
  p.receipt = receipt;
  return p;
}

// A hub selling BURGER 5.00 whose printers are recorded, with the order
// O-1 at T1 (one BURGER) as a paired till sent it.
class StatusMethods : public ::testing::Test {
 protected:
  StatusMethods()
      : s_(R"({"enabled":1})", [this](::restaurant_core::service::Setup& setup) {
          hub_ = setup.restaurant_hub;
          setup.connector = printed_;
          setup.fonts = std::make_shared<printing::PrintFonts>(printing::PrintFonts::load_dir(TAVELO_PRINT_FONTS));
        }) {
    s_.exec(restaurant_testing::catalogue_item_sql("BURGER", "500"));
    auto made = order_create(r(), parsed(R"({"local_id":"O-1","order_type":"dine_in","table":"T1","covers":1,)"
                                         R"("items":[{"line_id":"L1","item_code":"BURGER","qty":"1","rate":"5.00"}]})"));
    EXPECT_TRUE(made) << made.error().message;
    pos_core::types::BranchStatus branch;
    branch.role = pos_core::types::TillRole::Hub;
    r().observer().set_branch(branch);
  }

  Restaurant& r() { return s_.restaurant(); }
  ext::HubResult<json::Value> call(const ext::HubCaller& caller, std::string_view method,
                                   std::string_view args = "{}") {
    return ext::answer_value(hub_->handle(caller, method, parsed(args)));
  }
  // The answer's JSON text, or "<status> <message>".
  std::string text(const ext::HubResult<json::Value>& got) {
    return got ? json::to_string(*got) : std::to_string(got.error().status) + " " + got.error().message;
  }
  void printers(const std::vector<printing::PrinterConfig>& list) {
    auto saved = r().db([&](pos_core::db::Connection& c) { return printing::save_printers(c, list); });
    ASSERT_TRUE(saved) << saved.error().message;
  }
  void print_options(std::string_view options) {
    auto set = r().db([&](pos_core::db::Connection& c) {
      return store::set_meta(c, printing::kPrintOptionsKey, options);
    });
    ASSERT_TRUE(set) << set.error().message;
  }

  std::shared_ptr<restaurant_testing::RecordingConnector> printed_ =
      std::make_shared<restaurant_testing::RecordingConnector>();
  std::shared_ptr<const ::restaurant_core::hub::RestaurantHub> hub_;
  restaurant_testing::Service s_;
};

// The reads answer what the hub's own screens read, to unconfirmed tills and
// screens alike; the printers only to paired tills that are not kitchen
// displays.
TEST_F(StatusMethods, ReadsByCaller) {
  ASSERT_TRUE(hub_);
  printers({stored_printer("Kitchen", false), stored_printer("Counter", true)});
  const std::string version = json::to_string(json::Value(*r().outlet_version()));
  const std::string snapshot = json::to_string(*r().outlet_snapshot());
  const std::string printer_list =
      json::to_string(json::Codec<std::vector<printing::PrinterConfig>>::write(*r().printer_settings()));
  ASSERT_NE(snapshot, "{}");

  const std::string kitchen_refusal = "403 A kitchen display cannot do this on the outlet hub (printer_settings)";
  struct Case {
    std::string who;
    ext::HubCaller caller;
    std::string method;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"full", paired_till("restaurant_pos"), "outlet_version", version},
      {"unconfirmed", paired_till(std::nullopt), "outlet_version", version},
      {"screen", kds_screen(), "outlet_version", version},
      {"full", paired_till("restaurant_pos"), "outlet_snapshot", snapshot},
      {"unconfirmed", paired_till(std::nullopt), "outlet_snapshot", snapshot},
      {"screen", kds_screen(), "outlet_snapshot", snapshot},
      {"kitchen", paired_till("kds"), "outlet_snapshot", snapshot},
      {"full", paired_till("restaurant_pos"), "printer_settings", printer_list},
      {"waiter", paired_till("waiter"), "printer_settings", printer_list},
      {"unconfirmed", paired_till(std::nullopt), "printer_settings", printer_list},
      {"kitchen", paired_till("kds"), "printer_settings", kitchen_refusal},
      {"screen", kds_screen(), "printer_settings", "403 Only a paired till may do this"},
  };
  for (const Case& c : cases) EXPECT_EQ(text(call(c.caller, c.method)), c.want) << c.who << " " << c.method;

  // A paired till takes the hub's printers over as they were stored.
  auto listed = call(paired_till("restaurant_pos"), "printer_settings");
  ASSERT_TRUE(listed);
  auto read = json::Codec<std::vector<printing::PrinterConfig>>::read(*listed);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(*read, *r().printer_settings());
  printers({});
  EXPECT_EQ(text(call(paired_till("restaurant_pos"), "printer_settings")), "[]");
}

// The hub's status view, read by any caller, tells the hub's own screens of
// the branch status it read.
TEST_F(StatusMethods, TheHubStatus) {
  for (const ext::HubCaller& caller : {paired_till(std::nullopt), kds_screen(), paired_till("kds")}) {
    auto got = call(caller, "hub_status");
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(json::to_string(*got), json::to_string(views::to_json(*r().hub_status())));
  }
  // The observer now holds the branch status the application reports.
  auto core = r().app().app_status();
  ASSERT_TRUE(core);
  EXPECT_EQ(r().observer().role(), core->branch.role);
}

// The kitchen print queue kept on the hub, to full tills only.
TEST_F(StatusMethods, TheKitchenQueue) {
  EXPECT_EQ(text(call(paired_till("restaurant_pos"), "kot_queue")), "[]");
  s_.exec(
      "INSERT INTO rest_kot_print (kot_local_id, kind, printer_key, order_local_id, station, printer, lines_json, "
      "attempts, last_error, created_at, updated_at) VALUES ('K-1', 'ticket', '', 'O-1', 'Grill', 'P', '[\"L1\"]', "
      "1, 'Printer P is offline', '2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z')");
  auto queue = call(paired_till("restaurant_pos"), "kot_queue");
  ASSERT_TRUE(queue) << queue.error().message;
  EXPECT_EQ(json::to_string(*queue), json::to_string(*hub::to_value(*r().kot_queue_local())));
  ASSERT_EQ(queue->as_array().size(), 1u);
  EXPECT_EQ(queue->as_array()[0].find("kotLocalId")->as_string(), "K-1");
  EXPECT_EQ(queue->as_array()[0].find("table")->as_string(), "T1");

  EXPECT_EQ(text(call(paired_till("waiter"), "kot_queue")), "403 A waiter phone cannot do this on the outlet hub (kot_queue)");
  EXPECT_EQ(text(call(kds_screen(), "kot_queue")), "403 Only a paired till may do this");
}

// A guest bill printed on the hub's bill printer for a paired till: the
// request's problems are refusals, the printer's and the settings' are
// outcomes.
TEST_F(StatusMethods, PrintingABill) {
  const std::string bill = R"({"request":{"orderLocalId":"O-1","split":{"mode":"none"}}})";
  struct Case {
    std::string name;
    std::string options;  // print options stored first ("" leaves them)
    bool bill_printer;
    std::string args;
    std::string want;  // the answer, or "<status> <message>" (a prefix for 417 bad bill request)
    std::size_t jobs;
  };
  const std::vector<Case> cases = {
      {"no request", "", false, "{}", "417 request is required", 0},
      {"not an object", "", false, "[]", "417 request is required", 0},
      {"a number", "", false, R"({"request":3})", "417 bad bill request: ", 0},
      {"no split", "", false, R"({"request":{"orderLocalId":"O-1"}})", "417 bad bill request: ", 0},
      {"no such order", "", true, R"({"request":{"orderLocalId":"O-9","split":{"mode":"none"}}})", "404 ", 0},
      {"no bill printer", "", false, bill,
       R"({"ok":false,"printer":null,"problem":"No bill printer is set up on this device"})", 0},
      {"printed", "", true, bill, R"({"ok":true,"printer":"Counter","problem":null})", 1},
      {"bills off", R"({"billMode":"never"})", true, bill,
       R"x({"ok":false,"printer":null,"problem":"Bills are not printed on this device (Settings, Printers)"})x", 0},
      {"asked", R"({"billMode":"ask"})", true, bill, R"({"ok":true,"printer":"Counter","problem":null})", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.options.empty()) print_options(c.options);
    printers(c.bill_printer ? std::vector{stored_printer("Counter", true)} : std::vector<printing::PrinterConfig>{});
    const std::size_t before = printed_->jobs().size();
    const std::string got = text(call(paired_till("waiter"), "print_bill", c.args));
    if (c.want.starts_with("4"))
      EXPECT_TRUE(got.starts_with(c.want)) << got;
    else
      EXPECT_EQ(got, c.want);
    EXPECT_EQ(printed_->jobs().size() - before, c.jobs);
  }
  EXPECT_EQ(r().get_order_local("O-1")->status, "open") << "printing the bill on the hub bills nothing";
  EXPECT_EQ(text(call(paired_till("kds"), "print_bill", bill)),
            "403 A kitchen display cannot do this on the outlet hub (print_bill)");
  EXPECT_EQ(text(call(kds_screen(), "print_bill", bill)), "403 Only a paired till may do this");
}

// A device's report of the orders it still has to send is kept for the
// devices that bill; every paired device learns its confirmed type.
TEST_F(StatusMethods, DeviceReports) {
  std::string many = R"({"unsent":[7)";
  for (int i = 0; i < 600; ++i) many += fmt::format(R"(,"X-{}")", i);
  many += "]}";
  const auto report_of = [&](std::string_view device) -> std::string {
    auto report = r().shared().holds().report_of(device);
    if (!report) return "none";
    return std::to_string(report->unsent.size()) + (report->unsent.empty() ? "" : " " + report->unsent.front());
  };

  struct Case {
    std::string name;
    ext::HubCaller caller;
    std::string args;
    std::string want;
    std::string device;  // whose report is looked at after the call
    std::string report;
  };
  const std::vector<Case> cases = {
      // A long report is kept whole: no change it names is dropped for want of room.
      {"waiter, 600 ids", paired_till("waiter", "DEV-W"), many, R"({"confirmedType":"waiter"})", "DEV-W", "600 X-0"},
      {"full till", paired_till("restaurant_pos", " DEV-F "), R"({"unsent":["O-1"]})",
       R"({"confirmedType":"restaurant_pos"})", "dev-f", "1 O-1"},
      {"not a list keeps the report", paired_till("restaurant_pos", "DEV-F"), R"({"unsent":"O-2"})",
       R"({"confirmedType":"restaurant_pos"})", "DEV-F", "1 O-1"},
      {"no list keeps the report", paired_till("restaurant_pos", "DEV-F"), "[]", R"({"confirmedType":"restaurant_pos"})",
       "DEV-F", "1 O-1"},
      {"an empty list clears it", paired_till("restaurant_pos", "DEV-F"), R"({"unsent":[]})",
       R"({"confirmedType":"restaurant_pos"})", "DEV-F", "0"},
      {"kitchen display", paired_till("kds", "DEV-K"), R"({"unsent":["O-1"]})", R"({"confirmedType":"kds"})", "DEV-K",
       "none"},
      {"unconfirmed", paired_till(std::nullopt, "DEV-U"), R"({"unsent":["O-1"]})", R"({"confirmedType":null})", "DEV-U",
       "none"},
      {"another type", paired_till("tv", "DEV-T"), R"({"unsent":["O-1"]})", R"({"confirmedType":"tv"})", "DEV-T", "none"},
      {"screen", kds_screen(), R"({"unsent":["O-1"]})", "403 Only a paired device reports its queue", "Grill screen",
       "none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(text(call(c.caller, "device_report", c.args)), c.want);
    EXPECT_EQ(report_of(c.device), c.report);
  }
}

}  // namespace
}  // namespace restaurant_core::service
