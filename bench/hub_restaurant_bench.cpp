// A one-line order change on a paired till, sent live through the outlet hub,
// beside the same change on a stand-alone till.
//
// Both are the real program (the headless core) on loopback beside the
// in-memory site: the hub, a till made the hub holding 200 open orders; the
// paired till, a second program paired with it by its own commands and
// confirmed as a till; the stand-alone till, the hub's program before it was
// made the hub. Each iteration is one "order_update" adding a line to an open
// takeaway order, through the program's command port, timed to its answer.
//
// BM_UpdateThroughTheHub: counters "p50_ms" and "p99_ms" (targets 30 and
// 100), "standalone_p50_ms" and "standalone_p99_ms" (the same change on the
// stand-alone till, the command port's and the till's own cost), and
// "silent_ms": one change with the hub silent (the link to it holding every
// byte, connections open), applied on the till once it gave up on the hub
// (target 20,000; the LAN limit of a change is 8 s); then, the hub still
// silent, "silent_next_ms" for the next change and "silent_fire_ms" for a
// kitchen fire, both applied on the till at once (target 1,000 each);
// "back_ms": from the link passing bytes again to the till's status saying
// the hub is reachable (target 30,000); and "refused_ms": one change with the
// hub's program stopped (its port refusing connections), applied on the till
// (target 300).
//
// The paired till reaches the hub through a byte relay on loopback, which
// stands for the silent link; it passes every byte until then.
//
// Run under scripts/with-keyring: a paired till keeps its hub credentials in
// the keychain.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "hub_e2e_support.hpp"
#include "pos_core/credentials/keyring_store.hpp"
#include "pos_core/base/clock.hpp"
#include "pos_core/db/connection.hpp"
#include "pos_core/json/value.hpp"
#include "restaurant_testing/hub_folder.hpp"
#include "restaurant_testing/outlet.hpp"
#include "tavelo_testing/byte_relay.hpp"
#include "tavelo_testing/cashiers.hpp"
#include "tavelo_testing/fake_erp.hpp"
#include "tavelo_testing/fake_erp_server.hpp"
#include "tavelo_testing/headless_core.hpp"
#include "tavelo_testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
namespace json = pos_core::json;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using hub_e2e::Answer;
using hub_e2e::answer_of;
using hub_e2e::text_at;
using tavelo_testing::FakeErpServer;
using tavelo_testing::HeadlessCore;

constexpr int kHubOrders = 200;
constexpr const char* kRestaurant = R"({"enabled":1})";
constexpr int kChanges = 200;
const tavelo_testing::TestCashier kManager{"sara", "Sara", "2468", {"Restaurant Manager"}};
const tavelo_testing::TestCashier kTillUser{"omar", "Omar", "1357", {"Restaurant Manager"}};

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

Answer must(Answer a, std::string_view what) {
  if (!a.ok) throw std::runtime_error(std::string(what) + ": " + a.message);
  return a;
}

std::string takeaway(std::string_view id) {
  return R"({"payload":{"local_id":")" + std::string(id) +
         R"(","order_type":"takeaway","items":[{"line_id":"L0","item_code":"BURGER","qty":"1","rate":"5",)"
         R"("station":"Grill"}]}})";
}

std::string one_line(std::string_view id, int n) {
  return R"({"payload":{"local_id":")" + std::string(id) + R"(","ops":[{"op":"add","line":{"line_id":"B)" +
         std::to_string(n) + R"(","item_code":"BURGER","qty":"1","rate":"5"}}]}})";
}

// The site, the hub's program and the paired till's, set up once.
class Outlet {
 public:
  Outlet() {
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) throw std::runtime_error("run under scripts/with-keyring");
    serve_devices();
    erp_.set_records("cashier", {hub_e2e::site_cashier(kTillUser)});
    const fs::path hub_data = hub_home_ / "data" / "com.tavelo.restaurant";
    restaurant_testing::seed_till_folder(hub_data, erp_server_.url(), kManager);
    {
      auto conn = pos_core::db::Connection::open(hub_data / "tavelo-restaurant.db");
      if (!conn) throw std::runtime_error(conn.error().message);
      restaurant_testing::edit_bootstrap(*conn, pos_core::clock::SystemClock().now(), {{"restaurant", kRestaurant}});
    }
    pos_core::device::credentials::KeyringStore keychain("com.tavelo.restaurant");
    if (!keychain.set(erp_server_.url(), "erp-key:erp-secret")) throw std::runtime_error("keychain not writable");
    ca_ = work_ / "erp-ca.pem";
    std::ofstream(ca_) << erp_server_.cert().cert_pem;
    start_hub();
  }
  ~Outlet() {
    if (till_) till_->stop();
    if (hub_) hub_->stop();
  }

  Answer hub(std::string_view name, std::string_view args = "{}") const { return answer_of(hub_->call(name, args)); }
  Answer till(std::string_view name, std::string_view args = "{}") const {
    return answer_of(till_->call(name, args));
  }

  void start_hub() {
    tavelo_testing::CoreOptions o;
    o.home = hub_home_.path();
    o.env = {{"TAVELO_HUB_LISTEN", "127.0.0.1"},
             {"TAVELO_EXTRA_CA_FILE", ca_.string()},
             {"DBUS_SESSION_BUS_ADDRESS", std::getenv("DBUS_SESSION_BUS_ADDRESS")},
             {"DBUS_SYSTEM_BUS_ADDRESS", no_system_bus()}};
    hub_.reset();
    auto c = HeadlessCore::launch(TAVELO_HEADLESS_CORE, o);
    if (!c) throw std::runtime_error(c.error());
    hub_.emplace(std::move(*c));
    must(hub("unlock", R"({"user":"sara","pin":"2468"})"), "the manager's sign-in");
  }
  // The link to the hub holds every byte from now on.
  void silence_hub() { relay_->stall(true); }
  void speak_hub() { relay_->stall(false); }
  // Whether the till's status says the hub is reachable within `limit`.
  bool hub_reachable_within(std::chrono::milliseconds limit) const {
    return hub_e2e::within(limit, [&] {
      const Answer status = till("hub_status");
      const json::Value* r = status.ok && status.value.is_object() ? status.value.find("hubReachable") : nullptr;
      if (r && r->is_bool() && r->as_bool()) return true;
      std::this_thread::sleep_for(50ms);
      return false;
    });
  }
  void stop_hub() {
    if (hub_) hub_->stop();
    hub_.reset();
  }

  // The stand-alone program made the hub, holding `orders` open orders.
  void make_hub(int orders) {
    Answer on;
    for (int attempt = 0; attempt < 5 && !on.ok; ++attempt) {
      port_ = hub_e2e::unused_loopback_port();
      on = hub("hub_enable", R"({"port":)" + std::to_string(port_) + "}");
    }
    must(on, "hub_enable");
    relay_.emplace("127.0.0.1", port_);
    for (int i = 0; i < orders; ++i) must(hub("order_create", takeaway("HUB-" + std::to_string(i))), "a hub order");
  }

  // A second program set up on its own, reset by its manager, paired with
  // the hub by its commands, confirmed, and signed in once the hub relayed
  // the outlet's staff.
  void pair_till() {
    restaurant_testing::seed_till_folder(till_home_ / "data" / "com.tavelo.restaurant", "https://127.0.0.1:1",
                                         kTillUser);
    tavelo_testing::CoreOptions o;
    o.home = till_home_.path();
    o.env = {{"DBUS_SESSION_BUS_ADDRESS", std::getenv("DBUS_SESSION_BUS_ADDRESS")},
             {"DBUS_SYSTEM_BUS_ADDRESS", no_system_bus()}};
    auto launched = HeadlessCore::launch(TAVELO_HEADLESS_CORE, o);
    if (!launched) throw std::runtime_error(launched.error());
    till_.emplace(std::move(*launched));
    must(till("unlock", R"({"user":"omar","pin":"1357"})"), "the till's sign-in");
    must(till("reset_to_pair"), "reset_to_pair");
    const std::string fingerprint = hub_text("SELECT fingerprint FROM hub_config");
    json::Value a = json::Value::object();
    a.push_member("address", "127.0.0.1:" + std::to_string(relay_->port()));
    a.push_member("code", text_at(must(hub("device_pairing_code"), "a pairing code").value, "code"));
    a.push_member("fingerprint", fingerprint.substr(0, 16));
    a.push_member("deviceName", "Bench till");
    must(till("pair_with_hub", json::to_string(a)), "pair_with_hub");
    const std::string terminal = hub_text("SELECT terminal_id FROM hub_terminal WHERE revoked = 0");
    must(hub("confirm_device", R"({"terminalId":")" + terminal + R"(","deviceType":"restaurant_pos"})"),
         "confirm_device");
    const bool in = hub_e2e::within(60s, [&] {
      if (till("unlock", R"({"user":"omar","pin":"1357"})").ok) return true;
      (void)till("sync_now");
      return false;
    });
    if (!in) throw std::runtime_error("the till never got its user from the hub");
  }

 private:
  void serve_devices() { hub_e2e::serve_device_calls(erp_server_, registered_, "B", kRestaurant); }
  std::string no_system_bus() const { return "unix:path=" + (work_ / "no-system-bus").string(); }

 public:
  std::string hub_text(std::string_view sql) const {
    auto conn = pos_core::db::Connection::open(hub_home_ / "data" / "com.tavelo.restaurant" / "tavelo-restaurant.db");
    if (!conn) throw std::runtime_error(conn.error().message);
    (void)conn->exec("PRAGMA busy_timeout = 5000");
    auto t = conn->query_text(sql);
    return t && *t ? **t : std::string();
  }

 private:
  tavelo_testing::TempDir hub_home_, till_home_, work_;
  FakeErpServer erp_server_;
  tavelo_testing::FakeErp erp_{erp_server_};
  std::atomic<int> registered_{0};
  fs::path ca_;
  std::uint16_t port_ = 0;
  std::optional<HeadlessCore> hub_, till_;
  std::optional<tavelo_testing::ByteRelay> relay_;
};

// `changes` one-line changes to `order` through `call`, each timed.
template <class Call>
std::vector<double> timed_changes(Call call, std::string_view order, int first, int changes) {
  std::vector<double> out;
  out.reserve(static_cast<std::size_t>(changes));
  for (int i = 0; i < changes; ++i) {
    const auto start = Clock::now();
    must(call(one_line(order, first + i)), "order_update");
    out.push_back(ms(Clock::now() - start));
  }
  return out;
}

void BM_UpdateThroughTheHub(benchmark::State& state) {
  try {
    Outlet outlet;
    // The same change on the program while it stands alone.
    must(outlet.hub("order_create", takeaway("ALONE-1")), "the stand-alone order");
    const auto alone = timed_changes([&](const std::string& a) { return outlet.hub("order_update", a); }, "ALONE-1", 0,
                                     kChanges);
    outlet.make_hub(kHubOrders);
    outlet.pair_till();
    must(outlet.till("order_create", takeaway("TILL-1")), "the till's order");
    std::vector<double> live;
    int first = 0;
    for (auto _ : state) {
      auto round = timed_changes([&](const std::string& a) { return outlet.till("order_update", a); }, "TILL-1", first,
                                 kChanges);
      first += kChanges;
      live.insert(live.end(), round.begin(), round.end());
    }
    // Each change was applied at the hub, not only on the till.
    if (outlet.hub_text("SELECT instr(state_json, '\"B" + std::to_string(first - 1) +
                        "\"') > 0 FROM rest_order WHERE local_id = 'TILL-1'") != "1")
      throw std::runtime_error("the till's changes did not reach the hub");
    // The hub silent: the change applies here once the till gave up on it,
    // and the next change and a fire apply here at once.
    outlet.silence_hub();
    const auto silent = Clock::now();
    must(outlet.till("order_update", one_line("TILL-1", first++)), "the change with the hub silent");
    state.counters["silent_ms"] = ms(Clock::now() - silent);
    const auto next = Clock::now();
    must(outlet.till("order_update", one_line("TILL-1", first++)), "the next change with the hub silent");
    state.counters["silent_next_ms"] = ms(Clock::now() - next);
    const auto fire = Clock::now();
    must(outlet.till("order_fire", R"({"payload":{"local_id":"TILL-1"}})"), "a fire with the hub silent");
    state.counters["silent_fire_ms"] = ms(Clock::now() - fire);
    // The link back: the till's status says so.
    const auto back = Clock::now();
    outlet.speak_hub();
    if (!outlet.hub_reachable_within(60s)) throw std::runtime_error("the till never saw the hub again");
    state.counters["back_ms"] = ms(Clock::now() - back);
    // The hub's program gone, its port refusing: the change applies here.
    outlet.stop_hub();
    const auto start = Clock::now();
    must(outlet.till("order_update", one_line("TILL-1", first)), "the change with the hub gone");
    state.counters["refused_ms"] = ms(Clock::now() - start);
    state.counters["p50_ms"] = percentile(live, 0.50);
    state.counters["p99_ms"] = percentile(live, 0.99);
    state.counters["standalone_p50_ms"] = percentile(alone, 0.50);
    state.counters["standalone_p99_ms"] = percentile(alone, 0.99);
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}
BENCHMARK(BM_UpdateThroughTheHub)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
