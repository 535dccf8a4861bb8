// A sample outlet to try the till with, served by the in-memory ERP on
// loopback HTTPS: a Saudi restaurant ("Olaya Bistro", SAR, VAT 15 %, site
// time zone Asia/Riyadh; the outlet, its payment modes, tax and currency
// symbol named in Arabic too) whose POS profile has Restaurant Mode on (and a
// second profile, "Olaya Bakery", with it off), a menu of 30 items in
// English and Arabic in six item groups, modifier groups on some items,
// two kitchen stations and a drinks bar, two floors of tables, staff of
// every role with PINs, and three delivery drivers (one named in Arabic, one
// who has left and is no longer active). Its restaurant settings are of schema 7 with a price
// list per order type ("Dine In", "Takeaway", "Delivery", none holding a
// price yet); two made-up delivery providers price every item ("Swift Eats"
// at 2 more than the plain price, 15 %; "Yalla Dash", shared by the company,
// at 3 more, 20 %); the feature "item_sizes" is on and a zero-rated item
// tax template is offered ("Zero Rated - OB", given to no item). Managers are the holders of the outlet's approver
// roles ("Restaurant Manager" and "System Manager"), so every member the
// lock screen calls a manager can approve.
//
// `DemoSite` starts one FakeErpServer (a fresh certificate per run) with
// the site's device API (`FakeErpSite`: sign-in with `kDemoUser` /
// `kDemoPassword`, the profiles, registration, re-keying), the sync methods
// of `FakeErp` (pushes kept in memory, the outlet's records pulled), the
// outlet's bootstrap, the server list at kDirectoryPath naming this one site,
// a device gateway at kGatewayPath that names it too, the update check
// answering that nothing newer is published, the bill photo method
// (`FakePhotoSite`) and the menu item picture methods (`FakeItemImageSite`:
// the outlet's managers approve with their PINs, from a device registered
// with the site, for the items the site holds now). Expenses are on: three categories, two suppliers (one
// the cash supplier), a 15 % purchase tax. Nothing is kept on disk; the
// site lives until the object is destroyed.
//
// Made-up names, PINs and tax numbers only. Thread safety: as the fake
// server's (handlers on its thread; accessors from any thread).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pos_core/json/value.hpp"
#include "tavelo_testing/fake_erp.hpp"
#include "tavelo_testing/fake_erp_server.hpp"
#include "tavelo_testing/fake_erp_site.hpp"
#include "tavelo_testing/fake_item_image_site.hpp"
#include "tavelo_testing/fake_photo_site.hpp"

namespace tavelo_testing {

inline constexpr std::string_view kDemoUser = "demo@olaya-bistro.test";
inline constexpr std::string_view kDemoPassword = "try-the-till";
inline constexpr std::string_view kDemoProfile = "Olaya Bistro";
inline constexpr std::string_view kDemoProfileOff = "Olaya Bakery";
inline constexpr std::string_view kDemoSiteName = "Olaya Bistro (sample site)";

struct DemoMember {
  std::string user;
  std::string full_name;
  std::string role;  // the staff role the till gives it: manager, cashier, captain, kitchen
  std::vector<std::string> roles;
  std::string pin;  // empty: no PIN set on the server
};

// The staff, every role, one without a PIN.
std::vector<DemoMember> demo_staff();

struct DemoDriver {
  std::string name;           // the driver record's name, which an order's driver names
  std::string employee_name;  // how the screens show the driver
  bool active;
};

// The outlet's delivery drivers, in their order: two active ones ("Omar
// Farouk" and one named in Arabic) and one who has left.
std::vector<DemoDriver> demo_drivers();

// The server roles whose holders approve as managers at the sample outlet.
std::vector<std::string> demo_approver_roles();

// How the screens name a staff role in English ("captain" is "Waiter").
std::string_view role_label(std::string_view role);

// The kitchen stations' names, in their order.
std::vector<std::string> demo_stations();

// The printer a station names when the outlet is asked for station
// printers: "<station> printer".
std::string station_printer(std::string_view station);

// The outlet's pulled records by entity name ("item", "cashier",
// "restaurant_table", ...).
std::map<std::string, std::vector<pos_core::json::Value>> demo_records(bool station_printers = false);

// The outlet's own kitchen printers, for `DemoOptions::kitchen_printers`:
// "Kitchen" on the network at 10.77.0.3:9100 with 80 mm paper, and "Bar",
// a printer each till sets up itself.
std::vector<pos_core::json::Value> demo_kitchen_printers();
// The printer a station names with `DemoOptions::kitchen_printers`: "Bar"
// for the drinks bar, "Kitchen" for both kitchens.
std::string kitchen_printer_of(std::string_view station);

// The bootstrap of the outlet for the registered device and profile.
pos_core::json::Value demo_bootstrap(std::string_view device_id, std::string_view profile);

// What a run may change of the sample outlet.
struct DemoOptions {
  // The outlet's restaurant settings ask for the day to be opened before
  // the first bill ("day_open_required").
  bool day_open_required = false;
  // Each kitchen station names its own printer (`station_printer`); without
  // it the stations name none.
  bool station_printers = false;
  // The outlet keeps its own kitchen printers (`demo_kitchen_printers`, the
  // restaurant settings of schema 14 with tickets printed beside the
  // kitchen screens) and the stations name them (`kitchen_printer_of`).
  // Takes the place of `station_printers`. The "Kitchen" address is the
  // far end of the veth pair of scripts/in-test-netns.
  bool kitchen_printers = false;
  // House Accounts on (`demo_house_accounts`): the "credit" section, the
  // features "restaurant_credit", "till_new_customer", "credit_terms" and
  // "credit_settle_invoices", a walk-in customer, credit customers with open
  // bills on the server, customers that may be given one, a disabled one; the
  // "approvals" section names the outlet's managers' roles as approvers and
  // asks for a manager over the limit and for a return.
  bool house_accounts = false;
  // Guest QR ordering on (`kDemoWatchKey`, a poll every 2 s, at most
  // `kDemoQrMaxQty` of one dish) and the guest pages a table's QR code opens
  // (demo_guest_page.hpp, under `kGuestPagePath`), where a person orders as a
  // guest; with the control requests, "/control/qr" places the posted guest
  // request on the site.
  bool guest_qr = false;
};

// The outlet's restaurant settings as the site serves them with `options`:
// among them its void reasons, each with its Arabic name ("void_reasons" and
// "void_reasons_ar", in the same order).
pos_core::json::Value demo_restaurant_settings(const DemoOptions& options = {});

// The sample outlet's guest-QR watch key when guest QR ordering is on.
inline constexpr std::string_view kDemoWatchKey = "olaya-guest-qr-watch";
inline constexpr std::int64_t kDemoQrMaxQty = 10;

// The server's bill photo method, which the sample site serves (`FakePhotoSite`).
inline constexpr std::string_view kAttachPhotoMethod = "tavelo_restaurant.api.expenses.attach_photo";

// The customers of the sample outlet with House Accounts on, and the open
// bills the server holds for them.
std::vector<pos_core::json::Value> demo_customers();
std::map<std::string, FakeCreditAccount> demo_credit_accounts();
inline constexpr std::string_view kDemoWalkIn = "Walk-in Customer";

class DemoSite {
 public:
  // `port` 0: an ephemeral one.
  explicit DemoSite(std::uint16_t port = 0, DemoOptions options = {});
  DemoSite(const DemoSite&) = delete;
  DemoSite& operator=(const DemoSite&) = delete;

  // "https://127.0.0.1:PORT"
  std::string url() const { return server_->url(); }
  std::uint16_t port() const { return server_->port(); }
  // "https://127.0.0.1:PORT/api/servers"
  std::string directory_url() const;
  // "https://localhost:PORT/api/device/find-site"
  std::string gateway_url() const;
  // The per-run certificate, PEM, to trust as an extra authority.
  const std::string& cert_pem() const;
  FakeErpServer& server() { return *server_; }
  FakeErp& erp() { return *erp_; }
  FakeItemImageSite& pictures() { return *pictures_; }

  // For tests only: POST "<url>/control/down" and "/control/up" take the
  // site off the network and back ("down" drops every other request);
  // "/control/refuse" {"type", "local_id", "message"} refuses that document's
  // outlet edits from now on, "/control/accept" {"type", "local_id"} stops
  // refusing them. Each answers 200 {"ok": true}, a body without "type" or
  // "local_id" 400. "/control/received" answers what the site has accepted:
  // {"accepted": [{"device_id", "aggregate_type", "local_id",
  // "sequence_no"}] in the order accepted, "duplicates", "out_of_order",
  // "photos": {local id of an accepted expense: SHA-256 in hex of the bill
  // photo the site keeps for it}};
  // "/control/record" {"entity", "name"} the site's record now, {"record":
  // null} when it has none ("entity" or "name" missing: 400).
  void enable_control();

 private:
  std::unique_ptr<FakeErpServer> server_;
  std::unique_ptr<FakeErp> erp_;
  std::unique_ptr<FakeErpSite> site_;
  std::unique_ptr<FakePhotoSite> photos_;
  std::unique_ptr<FakeItemImageSite> pictures_;
};

}  // namespace tavelo_testing
