// demo_erp: the in-memory ERP site with the sample outlet, on loopback HTTPS,
// for trying the till (scripts/run --demo) and for the browser runs that
// set a till up against it. Runs until SIGINT or SIGTERM; keeps nothing.
//
//   demo_erp --out DIR [--port N] [--day-open-required] [--station-printers] [--kitchen-printers]
//            [--house-accounts] [--guest-qr] [--control]
//
// --control (tests only): the site answers the loopback control requests of
// DemoSite::enable_control under "<url>/control/" (down, up, refuse,
// accept, received, record, qr: a guest's request placed on the site); the
// ready line names that address as "control". --guest-qr: the outlet has
// guest QR ordering on, its feed served with the watch key of this sample,
// and the site serves the guest pages a table's QR code opens ("<url>/guest":
// a person orders there as a guest, calls a waiter or asks for the bill);
// the ready line names that address as "guest".
// --day-open-required: the outlet asks for the day to be opened before the
// first bill. --station-printers: each kitchen station names its printer,
// "<station> printer" (scripts/run --demo sets those printers up on the
// till, on loopback). --kitchen-printers (instead): the outlet keeps its
// own kitchen printers, "Kitchen" on the network at 10.77.0.3:9100 and "Bar"
// set up on each till, and the stations name them (the browser runs inside
// scripts/in-test-netns).
// Writes into DIR (created when missing):
//   ca.pem     the site's certificate, made for this run (an authority for
//              the till to trust beside the system's)
//   till.env   the till's settings that lead it to this site, one
//              NAME=VALUE a line: TAVELO_SERVER_DIRECTORY_URL,
//              TAVELO_GATEWAY_URL and TAVELO_EXTRA_CA_FILE
// then prints on standard output one JSON line
//   {"url","directory","gateway","ca","env","user","password","staff":[{"user","fullName","role","pin"}],
//    "drivers":[{"name","employeeName","active"}]} (and "guest", "control")
// followed by the same as text for a person: where to sign in, the staff
// with their PINs and the delivery drivers.
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "pos_core/json/value.hpp"
#include "tavelo_testing/demo_guest_page.hpp"
#include "tavelo_testing/demo_outlet.hpp"

namespace fs = std::filesystem;
namespace json = pos_core::json;
namespace tt = tavelo_testing;

namespace {

int usage() {
  std::cerr << "usage: demo_erp --out DIR [--port N] [--day-open-required] [--station-printers] [--kitchen-printers]"
               " [--house-accounts] [--guest-qr] [--control]"
            << std::endl;
  return 2;
}

bool write_file(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  fs::path out_dir;
  std::uint16_t port = 0;
  tt::DemoOptions options;
  bool control = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--day-open-required") {
      options.day_open_required = true;
      continue;
    }
    if (a == "--station-printers") {
      options.station_printers = true;
      continue;
    }
    if (a == "--kitchen-printers") {
      options.kitchen_printers = true;
      continue;
    }
    if (a == "--house-accounts") {
      options.house_accounts = true;
      continue;
    }
    if (a == "--guest-qr") {
      options.guest_qr = true;
      continue;
    }
    if (a == "--control") {
      control = true;
      continue;
    }
    if (i + 1 >= argc) return usage();
    const std::string v = argv[++i];
    if (a == "--out") {
      out_dir = v;
    } else if (a == "--port") {
      char* end = nullptr;
      const unsigned long p = std::strtoul(v.c_str(), &end, 10);
      if (!end || *end != '\0' || p > 65535) return usage();
      port = static_cast<std::uint16_t>(p);
    } else {
      return usage();
    }
  }
  if (out_dir.empty()) return usage();

  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  std::error_code ec;
  fs::create_directories(out_dir, ec);
  out_dir = fs::absolute(out_dir);
  tt::DemoSite site(port, options);
  if (control) site.enable_control();
  const fs::path ca = out_dir / "ca.pem";
  const fs::path env = out_dir / "till.env";
  const std::string env_text = "TAVELO_SERVER_DIRECTORY_URL=" + site.directory_url() + "\n" +
                               "TAVELO_GATEWAY_URL=" + site.gateway_url() + "\n" + "TAVELO_EXTRA_CA_FILE=" + ca.string() +
                               "\n";
  if (!write_file(ca, site.cert_pem()) || !write_file(env, env_text)) {
    std::cerr << "demo_erp: cannot write into " << out_dir << std::endl;
    return 1;
  }

  json::Value ready = json::Value::object();
  ready.push_member("url", site.url());
  ready.push_member("directory", site.directory_url());
  ready.push_member("gateway", site.gateway_url());
  ready.push_member("ca", ca.string());
  ready.push_member("env", env.string());
  ready.push_member("user", std::string(tt::kDemoUser));
  ready.push_member("password", std::string(tt::kDemoPassword));
  json::Value staff = json::Value::array();
  for (const tt::DemoMember& m : tt::demo_staff()) {
    json::Value s = json::Value::object();
    s.push_member("user", m.user);
    s.push_member("fullName", m.full_name);
    s.push_member("role", m.role);
    s.push_member("pin", m.pin);
    staff.push(std::move(s));
  }
  ready.push_member("staff", std::move(staff));
  json::Value drivers = json::Value::array();
  for (const tt::DemoDriver& d : tt::demo_drivers()) {
    json::Value o = json::Value::object();
    o.push_member("name", d.name);
    o.push_member("employeeName", d.employee_name);
    o.push_member("active", d.active);
    drivers.push(std::move(o));
  }
  ready.push_member("drivers", std::move(drivers));
  if (control) ready.push_member("control", site.url() + "/control/");
  const std::string guest = site.url() + std::string(tt::kGuestPagePath);
  if (options.guest_qr) ready.push_member("guest", guest);
  std::cout << json::to_string(ready) << "\n\n";

  std::cout << "Sample site \"" << tt::kDemoSiteName << "\" at " << site.url() << " (certificate of this run: " << ca.string()
            << ")\n"
            << "  Set-up: \"Connect to ERPNext\", sign in as " << tt::kDemoUser << " with the password "
            << tt::kDemoPassword << " (the till finds the site in its server list),\n"
            << "  choose the outlet \"" << tt::kDemoProfile << "\" (\"" << tt::kDemoProfileOff
            << "\" has Restaurant Mode off), name the till and register it.\n"
            << "  Staff and their PINs on the lock screen:\n";
  for (const tt::DemoMember& m : tt::demo_staff())
    std::cout << "    " << m.full_name << " (" << tt::role_label(m.role) << "): " << (m.pin.empty() ? "no PIN yet" : m.pin)
              << "\n";
  std::cout << "  Delivery drivers:";
  for (const tt::DemoDriver& d : tt::demo_drivers())
    std::cout << " " << d.employee_name << " (" << d.name << (d.active ? "" : ", no longer active") << ");";
  std::cout << "\n";
  if (options.day_open_required) std::cout << "  The day is opened on the till before the first bill (Day Open).\n";
  if (options.guest_qr)
    std::cout << "  Guest QR orders: a table's QR code opens " << guest << "?table=G1 (every table: " << guest
              << ").\n  Order there as a guest in a browser on this machine (it warns of the certificate made for"
              << " this run: go on to the page);\n  the request reaches the till's Orders board within a few"
              << " seconds.\n";
  if (options.kitchen_printers) {
    std::cout << "  Kitchen stations and the outlet's kitchen printers:";
    for (const std::string& s : tt::demo_stations()) std::cout << " " << s << " -> \"" << tt::kitchen_printer_of(s) << "\";";
    std::cout << "\n";
  } else if (options.station_printers) {
    std::cout << "  Kitchen stations and their printers:";
    for (const std::string& s : tt::demo_stations()) std::cout << " " << s << " -> \"" << tt::station_printer(s) << "\";";
    std::cout << "\n";
  }
  std::cout << std::flush;

  int sig = 0;
  sigwait(&stop_signals, &sig);
  return 0;
}
