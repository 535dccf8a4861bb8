// The sample outlet run as a new outlet would run it, for the outlet hub's
// end-to-end tests and benchmarks: the in-memory site with the sample
// outlet (`DemoSite`: Olaya Bistro, 30 dishes, its stations and staff) on
// loopback HTTPS, and tills that are the real program (the headless core),
// each with a home folder of its own.
//
// `set_up(till)` starts a fresh till and sets it up against the site by its
// own commands (the sample user's sign-in, the restaurant profile), then
// signs its manager in once the staff are pulled and waits until it holds
// the outlet's tables and menu. `make_hub(till)` turns a
// set-up till into the outlet hub on a free loopback port. `pair(till, hub,
// source)` starts a fresh till and pairs it with the hub by its own commands
// through a byte relay whose connections to the hub leave from `source` (a
// loopback address of its own, as a device on the LAN), confirms it as a till
// on the hub, and signs its manager in once the hub relayed the staff;
// `pair_direct(till, hub)` does the same with the till reaching the hub's
// own port, no relay between. Both answer once the till also holds the
// outlet's tables and menu (its items, their prices, modifiers and
// stations), which orders and bills name.
//
// `pair_device(outlet, hub, device_id, name)` (with the test till program)
// pairs a device with the hub by "hub.pair" and a code of the hub's, as a
// till pairs, and has the hub's manager confirm it as a till unless told
// not to: its terminal id and secret.
//
// `HeldCommand(till, point)` is a test pause of a till that runs the
// headless core's test build (`use_program(TAVELO_PAUSED_CORE)`): armed,
// the till's next command to reach the point waits there (the hold file in
// the till's "pauses" folder, which every program is given as
// TAVELO_TEST_PAUSE_DIR and the shipped one never reads); `reached` waits
// (bounded) until one does, `release` lets it go on.
//
// Every program reads the site's certificate as an extra authority, keeps
// its secrets in the session's Secret Service (run under
// scripts/with-keyring) and logs at debug level. A step that fails throws
// std::runtime_error with what the program said.
//
// One thread drives it; the tills' programs run beside it.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "hub_e2e_support.hpp"
#include "pos_core/credentials/keyring_store.hpp"
#include "pos_core/json/value.hpp"
#include "tavelo_testing/byte_relay.hpp"
#include "tavelo_testing/demo_outlet.hpp"
#include "tavelo_testing/headless_core.hpp"
#include "tavelo_testing/temp_dir.hpp"

namespace hub_e2e {

inline constexpr std::string_view kSampleManager = "amal@olaya-bistro.test";
inline constexpr std::string_view kSampleManagerPin = "1234";

struct OutletTill {
  explicit OutletTill(std::string n = "Till") : name(std::move(n)) {}
  std::string name;
  tavelo_testing::TempDir home;
  std::optional<tavelo_testing::HeadlessCore> core;
  std::optional<tavelo_testing::ByteRelay> relay;
  std::string terminal_id;  // on a paired till, the hub's id of it

  std::filesystem::path data() const { return home.path() / "data" / "com.tavelo.restaurant"; }
  std::filesystem::path pauses() const { return home.path() / "pauses"; }
  Answer call(std::string_view command, std::string_view args = "{}") const {
    return answer_of(core->call(command, args));
  }
  // What the program wrote to standard error, for a failure's message.
  std::string said() const { return core ? core->stderr_text() : std::string(); }
};

class SampleOutlet {
 public:
  explicit SampleOutlet(tavelo_testing::DemoOptions options = {}) : site_(0, options) {
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) throw std::runtime_error("run under scripts/with-keyring");
    ca_ = work_.path() / "site-ca.pem";
    std::ofstream(ca_) << site_.cert_pem();
  }

  tavelo_testing::DemoSite& site() { return site_; }
  // The program the tills run (another build's, for a figure before and after a change).
  void use_program(std::filesystem::path program) { program_ = std::move(program); }

  // The till's program started (again) on its folder.
  void start(OutletTill& till) const {
    tavelo_testing::CoreOptions o;
    o.home = till.home.path();
    o.env = {{"TAVELO_HUB_LISTEN", "127.0.0.1"},
             {"TAVELO_LOG", "debug"},
             {"TAVELO_EXTRA_CA_FILE", ca_.string()},
             {"TAVELO_SERVER_DIRECTORY_URL", site_.directory_url()},
             {"TAVELO_GATEWAY_URL", site_.gateway_url()},
             {"DBUS_SESSION_BUS_ADDRESS", std::getenv("DBUS_SESSION_BUS_ADDRESS")},
             {"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (work_.path() / "no-system-bus").string()},
             {"TAVELO_TEST_PAUSE_DIR", till.pauses().string()}};
    std::filesystem::create_directories(till.pauses());
    // The allocator's settings of the run, passed on (to measure the
    // programs' memory under another one).
    for (const char* name : {"GLIBC_TUNABLES", "MALLOC_ARENA_MAX"})
      if (const char* v = std::getenv(name); v && *v) o.env.emplace_back(name, v);
    auto launched = tavelo_testing::HeadlessCore::launch(program_, o);
    if (!launched) throw std::runtime_error(till.name + " did not start: " + launched.error());
    till.core.emplace(std::move(*launched));
  }

  void set_up(OutletTill& till) const {
    start(till);
    pos_core::json::Value find = pos_core::json::Value::object();
    find.push_member("username", std::string(tavelo_testing::kDemoUser));
    find.push_member("password", std::string(tavelo_testing::kDemoPassword));
    must(till, till.call("setup_find_site", pos_core::json::to_string(find)), "setup_find_site");
    pos_core::json::Value reg = pos_core::json::Value::object();
    reg.push_member("posProfile", std::string(tavelo_testing::kDemoProfile));
    reg.push_member("deviceName", till.name);
    must(till, till.call("setup_register", pos_core::json::to_string(reg)), "setup_register");
    sign_in(till);
    holds_the_outlet(till);
  }

  // Turns the till into the hub on a free port; gives the port.
  std::uint16_t make_hub(OutletTill& till) {
    Answer done;
    for (int attempt = 0; attempt < 5 && !done.ok; ++attempt) {
      port_ = unused_loopback_port();
      done = till.call("hub_enable", R"({"port":)" + std::to_string(port_) + "}");
    }
    must(till, done, "hub_enable");
    fingerprint_ = text_in(till.data(), "SELECT fingerprint FROM hub_config");
    if (fingerprint_.empty()) throw std::runtime_error("the hub keeps no fingerprint");
    return port_;
  }
  std::uint16_t hub_port() const { return port_; }
  const std::string& fingerprint() const { return fingerprint_; }

  // Pairs a fresh till with `hub` (made the hub here) through a relay from `source`.
  void pair(OutletTill& till, OutletTill& hub, std::string source = "127.0.0.1") {
    till.relay.emplace("127.0.0.1", port_, std::move(source));
    pair_direct(till, hub);
  }

  // Pairs a fresh till with `hub`: through its relay when it has one, else
  // straight to the hub's port.
  void pair_direct(OutletTill& till, OutletTill& hub) {
    start(till);
    pair_only(till, hub);
    confirm(till, hub);
    sign_in(till);
    holds_the_outlet(till);
  }

  // The pairing itself: a code from the hub, "pair_with_hub" on the till.
  void pair_only(OutletTill& till, OutletTill& hub) const {
    const Answer code = hub.call("device_pairing_code");
    must(hub, code, "device_pairing_code");
    pos_core::json::Value a = pos_core::json::Value::object();
    a.push_member("address", address_of(till));
    a.push_member("code", text_at(code.value, "code"));
    a.push_member("fingerprint", fingerprint_.substr(0, 16));
    a.push_member("deviceName", till.name);
    must(till, till.call("pair_with_hub", pos_core::json::to_string(a)), "pair_with_hub");
  }

  // The hub's manager confirms the paired till as a till.
  void confirm(OutletTill& till, OutletTill& hub) const {
    pos_core::device::credentials::KeyringStore keychain("com.tavelo.restaurant");
    const auto stored = keychain.get("https://" + address_of(till));
    if (!stored || !*stored) throw std::runtime_error(till.name + " keeps no hub credentials");
    till.terminal_id = (**stored).substr(0, (**stored).find(':'));
    must(hub,
         hub.call("confirm_device", R"({"terminalId":")" + till.terminal_id + R"(","deviceType":"restaurant_pos"})"),
         "confirm_device");
  }

  // The manager signs in once the till holds the staff (it is asked to sync meanwhile).
  static void sign_in(OutletTill& till) {
    pos_core::json::Value who = pos_core::json::Value::object();
    who.push_member("user", std::string(kSampleManager));
    who.push_member("pin", std::string(kSampleManagerPin));
    Answer in;
    within(std::chrono::seconds(90), [&] {
      in = till.call("unlock", pos_core::json::to_string(who));
      if (in.ok) return true;
      (void)till.call("sync_now");
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      return false;
    });
    must(till, in, "unlock");
  }

  // What the till must hold of the outlet before a test orders, as queries
  // of its database and the counts the site serves: the staff its sign-in
  // waited for may be pulled before the rest.
  static std::vector<std::pair<std::string, std::int64_t>> outlet_holdings() {
    const auto records = tavelo_testing::demo_records();
    const auto count = [&](const char* entity) {
      return static_cast<std::int64_t>(records.at(entity).size());
    };
    std::vector<std::pair<std::string, std::int64_t>> out;
    for (const char* entity : {"restaurant_table", "kitchen_station", "modifier_group", "item_modifier"})
      out.emplace_back("SELECT COUNT(*) FROM rest_master WHERE entity = '" + std::string(entity) + "'", count(entity));
    out.emplace_back("SELECT COUNT(*) FROM item", count("item"));
    out.emplace_back("SELECT COUNT(DISTINCT item_code) FROM item_price", count("item"));
    return out;
  }

  // Waits until the till holds the outlet's tables and menu, asking it to
  // sync meanwhile.
  static void holds_the_outlet(OutletTill& till) {
    static const auto holdings = outlet_holdings();
    std::string short_of;
    const bool held = within(std::chrono::seconds(90), [&] {
      short_of.clear();
      for (const auto& [sql, expected] : holdings)
        if (const std::int64_t n = count_in(till.data(), sql); n < expected)
          short_of += "\n  " + sql + ": " + std::to_string(n) + " of " + std::to_string(expected);
      if (short_of.empty()) return true;
      (void)till.call("sync_now");
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      return false;
    });
    if (!held) throw std::runtime_error(till.name + " did not get the outlet's menu and tables:" + short_of + "\n" +
                                        till.said());
  }

  static std::string via(const OutletTill& till) { return "127.0.0.1:" + std::to_string(till.relay->port()); }
  // Where the till reaches the hub: its relay, or the hub's own port.
  std::string address_of(const OutletTill& till) const {
    return till.relay ? via(till) : "127.0.0.1:" + std::to_string(port_);
  }

  static void must(const OutletTill& till, const Answer& a, std::string_view what) {
    if (!a.ok) throw std::runtime_error(till.name + ": " + std::string(what) + ": " + a.message + "\n" + till.said());
  }

 private:
  tavelo_testing::TempDir work_;
  tavelo_testing::DemoSite site_;
  std::filesystem::path ca_;
  std::filesystem::path program_ = TAVELO_HEADLESS_CORE;
  std::uint16_t port_ = 0;
  std::string fingerprint_;
};

class HeldCommand {
 public:
  HeldCommand(const OutletTill& till, std::string_view point) : dir_(till.pauses()), point_(point) {}
  void arm() const { std::ofstream(dir_ / (point_ + ".hold")) << "hold\n"; }
  bool reached(std::chrono::milliseconds limit = std::chrono::seconds(60)) const {
    return within(limit, [&] { return std::filesystem::exists(dir_ / (point_ + ".reached")); });
  }
  void release() const {
    std::filesystem::remove(dir_ / (point_ + ".reached"));
    std::ofstream(dir_ / (point_ + ".go")) << "go\n";
  }

 private:
  std::filesystem::path dir_;
  std::string point_;
};

#ifdef TAVELO_HUB_TEST_TILL
struct PairedDevice {
  std::string terminal_id;
  std::string secret;
  std::string authorization() const { return "token " + terminal_id + ":" + secret; }
};

inline PairedDevice pair_device(const SampleOutlet& outlet, OutletTill& hub, const std::string& device_id,
                                const std::string& name, bool confirm = true) {
  namespace json = pos_core::json;
  const Answer code = hub.call("device_pairing_code");
  SampleOutlet::must(hub, code, "device_pairing_code");
  json::Value p = json::Value::object();
  p.push_member("code", text_at(code.value, "code"));
  p.push_member("device_id", device_id);
  p.push_member("device_name", name);
  p.push_member("app_version", "1.4.0");
  p.push_member("platform", "linux");
  p.push_member("device_type", "restaurant_pos");
  const TillAnswer paired =
      till_call({"--hub", "https://127.0.0.1:" + std::to_string(outlet.hub_port()), "--fingerprint",
                 outlet.fingerprint(), "--call", "hub.pair", "--params", json::to_string(p)});
  if (!paired.answered()) throw std::runtime_error(device_id + " did not pair: " + paired.message);
  PairedDevice d{text_at(paired.ok, "terminal_id"), text_at(paired.ok, "terminal_secret")};
  if (confirm)
    SampleOutlet::must(
        hub, hub.call("confirm_device", R"({"terminalId":")" + d.terminal_id + R"(","deviceType":"restaurant_pos"})"),
        "confirm_device");
  return d;
}
#endif

}  // namespace hub_e2e
