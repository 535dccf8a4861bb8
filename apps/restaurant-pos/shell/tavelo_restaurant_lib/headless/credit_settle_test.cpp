// A bill paid partly on House Account through the headless core program,
// its receipt on a network printer on loopback.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <thread>
#include <string>
#include <vector>

#include "pos_core/base/clock.hpp"
#include "pos_core/credentials/keyring_store.hpp"
#include "pos_core/device/credentials.hpp"
#include "pos_core/db/open.hpp"
#include "pos_core/escpos/profile.hpp"
#include "pos_core/repo/device.hpp"
#include "restaurant_core/printing/printers.hpp"
#include "restaurant_testing/outlet.hpp"
#include "tavelo_testing/cashiers.hpp"
#include "tavelo_testing/fake_clock.hpp"
#include "tavelo_testing/fake_erp_server.hpp"
#include "tavelo_testing/fake_printer.hpp"
#include "tavelo_testing/headless_core.hpp"
#include "tavelo_testing/parsed_json.hpp"
#include "tavelo_testing/temp_dir.hpp"

namespace tavelo_restaurant_lib::headless {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The outlet with House Accounts on, BURGER 5.00 and COLA 1.50, Sara's PIN,
// the customer Amal (CUST-A) on account, table T1 and the bill printer on
// `printer_port`; the server address answers nothing.
void seed_credit_till(const fs::path& data_dir, std::uint16_t printer_port,
                      std::string_view server_url = "https://127.0.0.1:9") {
  fs::create_directories(data_dir);
  tavelo_testing::FakeClock clock;
  auto conn = restaurant_testing::open_restaurant(data_dir, clock);
  restaurant_testing::seed_outlet(conn, clock.now(), tavelo_testing::parsed(R"({"enabled":1})"));
  ASSERT_TRUE(pos_core::repo::device::save_connection(conn, server_url, "till@example.com", "15.2", false,
                                                      false, clock.now()));
  // House Accounts are switched on in two entries of the bootstrap, the feature flag and the
  // credit settings.
  restaurant_testing::edit_bootstrap(conn, clock.now(),
                                     {{"features", R"({"restaurant_credit":true})"}, {"credit", R"({"enabled":true})"}});
  // Prices are in minor units: 500 is the 5.00 and 150 the 1.50 that the order lines send as their
  // rates.
  ASSERT_TRUE(conn.exec(restaurant_testing::catalogue_item_sql("BURGER", "500") +
                        restaurant_testing::catalogue_item_sql("COLA", "150")));
  // credit_enabled = 1 is the stored flag that the late-server case relies on. CUST-A is the key
  // by which the settlement and the cached balance name this customer.
  ASSERT_TRUE(conn.exec(
      "INSERT INTO customer (local_id, erp_name, customer_name, customer_name_lc, sync_state, created_at, "
      "updated_at, disabled, credit_enabled) VALUES ('c-a', 'CUST-A', 'Amal', 'amal', 'synced', 'x', 'x', 0, 1)"));
  restaurant_testing::add_master(conn, "restaurant_table", R"({"name":"T1","seats":4,"active":1})", clock.now());
  tavelo_testing::add_cashier(conn, {"sara", "Sara", "2468", {"Cashier"}});
  restaurant_core::printing::PrinterConfig p;
  p.name = "Counter";
  p.host = "127.0.0.1";
  // The port of the fake printer, which must therefore be started before the till is seeded.
  p.port = printer_port;
  p.profile = pos_core::escpos::preset_80();
  p.receipt = true;
  ASSERT_TRUE(restaurant_core::printing::save_printers(conn, {p}));
}

// Tells two failures apart: a call that brings no reply, which gives an empty string, and a reply
// that does not start with ok true, which is returned as it is. Both are non-fatal, so the test
// goes on and its later checks add their own messages.
std::string ok_call(const tavelo_testing::HeadlessCore& core, std::string_view name, std::string_view args) {
  auto r = core.call(name, args);
  EXPECT_TRUE(r) << name << ": " << (r ? "" : r.error());
  if (!r) return {};
  EXPECT_TRUE(r->starts_with(R"({"ok":true)")) << name << ": " << *r;
  return *r;
}

// Signs Sara in, opens table T1's 16.50 bill and settles it: 6.50 in cash and
// 10 on Amal's House Account. Answers the settlement's reply.
std::string settle_on_account(const tavelo_testing::HeadlessCore& core, bool print_receipt) {
  // The three calls build on each other: Sara signs in, the order O-1 is created, and the
  // settlement refers to it by that id.
  ok_call(core, "unlock", R"({"user":"sara","pin":"2468"})");
  // 3 x 5.00 for the burgers and 1 x 1.50 for the cola make 16.50.
  ok_call(core, "order_create",
          R"({"payload":{"local_id":"O-1","order_type":"dine_in","table":"T1","covers":2,"items":[)"
          R"({"line_id":"L1","item_code":"BURGER","qty":"3","rate":"5.00"},)"
          R"({"line_id":"L2","item_code":"COLA","qty":"1","rate":"1.50"}]}})");
  // The whole bill is one part, and 6.50 in cash plus 10 on account cover the 16.50 exactly, so
  // the reply can say that it is settled.
  return ok_call(core, "settle_bill",
                 std::string(R"({"input":{"request":{"orderLocalId":"O-1","split":{"mode":"none"}},"partId":"all",)"
                             R"("payments":[{"modeOfPayment":"Mode 0","amount":"6.50"}],)"
                             R"("credit":{"customerKey":"CUST-A","amount":"10"},"printReceipt":)") +
                     (print_receipt ? "true" : "false") + "}}");
}

// The account block as the customer's balance allows: without a known
// balance it points to the statement; with one fetched just now (this
// machine's clock, as the core reads it) it prints the new outstanding.
TEST(HouseAccountCore, APartOnAccountIsBookedAndPrinted) {
  struct Case {
    const char* what;
    std::optional<std::int64_t> cached_minor;
    std::vector<std::string_view> printed, not_printed;
  };
  // The second case starts from 5000 minor units, which is 50.00; the 10.00 charged now brings the
  // printed outstanding to 60.00. Each case also names the text of the other, so that printing
  // both variants fails.
  const Case cases[] = {
      {"no balance known", std::nullopt,
       {"Charged to House Account", "Amal", "10.00", "Outstanding: see statement", "Signature"},
       {"New outstanding"}},
      {"a balance fetched just now", 5000,
       {"Charged to House Account", "Amal", "10.00", "New outstanding (as of ", "60.00", "Signature"},
       {"see statement"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto paper = tavelo_testing::FakePrinter::start();
    tavelo_testing::TempDir home;
    // Must be the data folder the core works out for itself under this home, identifier included,
    // or it would not find the seeded database.
    const fs::path data = home.path() / "data" / "com.tavelo.restaurant";
    seed_credit_till(data, paper->port());
    // A failed ASSERT in seed_credit_till leaves only that function, so the test has to stop
    // itself before it runs the core on a half-seeded database.
    if (HasFatalFailure()) return;
    if (c.cached_minor) {
      // This connection lives only inside the block, so it is closed before the core opens the
      // same file.
      auto conn = pos_core::db::open_file(data / "tavelo-restaurant.db");
      ASSERT_TRUE(conn) << conn.error().message;
      // The seeding used a FakeClock, but the core is a separate process, so a balance that should
      // look fresh to it needs the real time.
      const std::string now = pos_core::clock::iso(pos_core::clock::SystemClock().now());
      ASSERT_TRUE(conn->exec("INSERT INTO customer_credit (customer_key, outstanding_minor, limit_minor, fetched_at, "
                             "local_fetched_at) VALUES ('CUST-A', " +
                             std::to_string(*c.cached_minor) + ", NULL, '" + now + "', '" + now + "')"));
    }
    tavelo_testing::CoreOptions options;
    options.home = home.path();
    auto core = tavelo_testing::HeadlessCore::launch(TAVELO_HEADLESS_CORE, options);
    ASSERT_TRUE(core) << core.error();

    const std::string paid = settle_on_account(*core, true);
    EXPECT_NE(paid.find(R"("settled":true)"), std::string::npos) << paid;

    // The receipt may arrive after the settlement's reply; waiting for the connection to close
    // means that its bytes are complete.
    ASSERT_TRUE(paper->wait_closed(1, 10s)) << core->stderr_text();
    const auto conns = paper->connections();
    ASSERT_EQ(conns.size(), 1u);
    // The search runs over the raw bytes sent to the printer, so each expected text must stand
    // there in one piece, with no printer command inside it.
    const std::string bytes(conns[0].bytes.begin(), conns[0].bytes.end());
    for (std::string_view want : c.printed) EXPECT_NE(bytes.find(want), std::string::npos) << want;
    for (std::string_view unwanted : c.not_printed) EXPECT_EQ(bytes.find(unwanted), std::string::npos) << unwanted;
    // Stopping the core first checks its exit status and leaves the database to the test.
    EXPECT_EQ(core->stop(), 0);

    auto conn = pos_core::db::open_file(data / "tavelo-restaurant.db");
    ASSERT_TRUE(conn) << conn.error().message;
    // Only the account part is booked here: 10 is 1000 minor units, not the 1650 of the whole
    // bill.
    EXPECT_EQ(**conn->query_int64("SELECT on_account_minor FROM sales_invoice WHERE is_return = 0"), 1000);
    EXPECT_EQ(**conn->query_int64("SELECT COUNT(*) FROM audit_event WHERE event_type = 'sale_on_account'"), 1);
  }
}

// The core's key pair sits in the Secret Service (this case runs under
// scripts/with-keyring) and it trusts the fake server's certificate through
// TAVELO_EXTRA_CA_FILE. The server answers the account's status after 4 s;
// the bill is settled without that answer, with the stored flag.
TEST(HouseAccountCoreSlow, ACreditServiceAnsweringLateDoesNotHoldTheSettlement) {
  tavelo_testing::FakeErpServer server;
  // Atomic because the server's reply is made on another thread while the test waits for the
  // settlement; shared so that the callback holds the flags as well.
  auto asked = std::make_shared<std::atomic<bool>>(false);
  auto answered = std::make_shared<std::atomic<bool>>(false);
  server.set_fallback([asked, answered](const tavelo_testing::FakeRequest& r) {
    // Every method but the credit status is refused at once, so this is the one answer that comes
    // late.
    if (!r.method.ends_with("credit.get_status")) {
      return tavelo_testing::FakeReply::frappe_error(404, "DoesNotExistError",
                                                     {"Failed to get method for command " + r.method});
    }
    *asked = true;
    // asked is set before the wait and answered after it, so asked without answered means that the
    // request is still being held.
    std::this_thread::sleep_for(4s);
    *answered = true;
    // The answer contradicts the stored flag: had the settlement waited for it, the account would
    // count as switched off.
    return tavelo_testing::FakeReply::message(tavelo_testing::parsed(R"({"outstanding":"0","credit_enabled":false})"));
  });

  auto paper = tavelo_testing::FakePrinter::start();
  tavelo_testing::TempDir home;
  const fs::path data = home.path() / "data" / "com.tavelo.restaurant";
  seed_credit_till(data, paper->port(), server.url());
  if (HasFatalFailure()) return;
  const fs::path ca = home.path() / "ca.pem";
  {
    // The stream closes at the end of this block, so the certificate is written out before the
    // core is given its path.
    std::ofstream out(ca, std::ios::binary);
    out << server.cert().cert_pem;
    ASSERT_TRUE(out.good());
  }
  const pos_core::device::credentials::KeyringStore keychain("com.tavelo.restaurant");
  // Stored under the server's address, the same text that seed_credit_till saved as the
  // connection.
  ASSERT_TRUE(keychain.set(server.url(), pos_core::device::credentials::encode_credentials({"key-1", "secret-1"})));

  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  // Checked before options.env is filled, since a string cannot be made from a null pointer.
  ASSERT_NE(bus, nullptr) << "run under scripts/with-keyring";
  tavelo_testing::CoreOptions options;
  options.home = home.path();
  options.env = {{"DBUS_SESSION_BUS_ADDRESS", bus}, {"TAVELO_EXTRA_CA_FILE", ca.string()}};
  auto core = tavelo_testing::HeadlessCore::launch(TAVELO_HEADLESS_CORE, options);
  ASSERT_TRUE(core) << core.error();

  // No receipt is asked for: this case is about the wait and the booking.
  const std::string paid = settle_on_account(*core, false);
  // Read straight after the reply, because the 4 s could run out during the checks that follow.
  const bool answered_before = *answered;
  EXPECT_NE(paid.find(R"("settled":true)"), std::string::npos) << paid << core->stderr_text();
  // Without this the case would also pass if the core had not contacted the server at all.
  EXPECT_TRUE(*asked) << core->stderr_text();
  EXPECT_FALSE(answered_before);  // the refusal the server would have sent came too late to count
  EXPECT_EQ(core->stop(), 0);
  server.stop();
  // The keyring outlives the temporary home, so the entry has to be taken out by hand.
  ASSERT_TRUE(keychain.remove(server.url()));

  auto conn = pos_core::db::open_file(data / "tavelo-restaurant.db");
  ASSERT_TRUE(conn) << conn.error().message;
  // The booking is the same as in the cases without a reachable server: 1000 minor units on
  // account and one audit event.
  EXPECT_EQ(**conn->query_int64("SELECT on_account_minor FROM sales_invoice WHERE is_return = 0"), 1000);
  EXPECT_EQ(**conn->query_int64("SELECT COUNT(*) FROM audit_event WHERE event_type = 'sale_on_account'"), 1);
}

}  // namespace
}  // namespace tavelo_restaurant_lib::headless
