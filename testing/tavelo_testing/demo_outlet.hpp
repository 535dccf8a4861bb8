// A sample outlet to try the till with, served by the in-memory ERP on
// loopback HTTPS: a Saudi restaurant ("Olaya Bistro", SAR, VAT 15 %, site
// time zone Asia/Riyadh; the outlet, its payment modes, tax and currency
// symbol named in Arabic too) whose POS profile has Restaurant Mode on (and a
// second profile, "Olaya Bakery", with it off), a menu of 30 items in
// English and Arabic in six item groups, modifier groups on some items,
// two kitchen stations and a drinks bar, two floors of tables, and staff of
// every role with PINs. Managers are the holders of the outlet's approver
// roles ("Restaurant Manager" and "System Manager"), so every member the
// lock screen calls a manager can approve.
//
// `DemoSite` starts one FakeErpServer (a fresh certificate per run) with
// the site's device API (`FakeErpSite`: sign-in with `kDemoUser` /
// `kDemoPassword`, the profiles, registration, re-keying), the sync methods
// of `FakeErp` (pushes kept in memory, the outlet's records pulled), the
// outlet's bootstrap, the server list at kDirectoryPath naming this one site,
// a device gateway at kGatewayPath that names it too, and the update check
// answering that nothing newer is published. Nothing is kept on disk; the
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
};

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

 private:
  std::unique_ptr<FakeErpServer> server_;
  std::unique_ptr<FakeErp> erp_;
  std::unique_ptr<FakeErpSite> site_;
};

}  // namespace tavelo_testing
