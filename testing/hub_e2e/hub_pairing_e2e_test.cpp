// Pairing with the outlet hub end to end: the real headless core registered
// with the in-memory ERP (its key pair in a real Secret Service, scripts/
// with-keyring), made the hub by its "hub_enable" command on 127.0.0.1, and
// tills as processes of their own (hub_test_till) pairing with the codes
// its "device_pairing_code" issues. The hub is killed with SIGKILL while the
// ERP holds its registration call and inside the switch, before and after
// its transaction; tills race for codes over the wire; a removed till comes
// back with its repair code; a till is confirmed with the ERP down.
// Every connection is on loopback (the announcement's "bus" is a socket in
// a temporary folder).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "pos_core/credentials/keyring_store.hpp"
#include "pos_core/db/connection.hpp"
#include "pos_core/hub/dispatch.hpp"
#include "pos_core/json/value.hpp"
#include "hub_e2e_support.hpp"
#include "restaurant_testing/hub_folder.hpp"
#include "tavelo_testing/fake_erp.hpp"
#include "tavelo_testing/fake_erp_server.hpp"
#include "tavelo_testing/headless_core.hpp"
#include "tavelo_testing/hub_client.hpp"
#include "tavelo_testing/byte_relay.hpp"
#include "tavelo_testing/demo_outlet.hpp"
#include "tavelo_testing/sample_bootstrap.hpp"
#include "tavelo_testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
namespace json = pos_core::json;
using namespace std::chrono_literals;
using tavelo_testing::FakeErpServer;
using tavelo_testing::FakeReply;
using tavelo_testing::FakeRequest;
using tavelo_testing::HeadlessCore;
using hub_e2e::Answer;
using hub_e2e::answer_of;
using hub_e2e::CoreEvents;
using hub_e2e::text_at;
using hub_e2e::TillAnswer;
using hub_e2e::till_call;
using hub_e2e::unused_loopback_port;
using hub_e2e::within;

constexpr std::string_view kWrongCode = "The pairing code is wrong, expired or already used";
using pos_core::hub::service::kNotConfirmed;

// Whether something accepts TCP connections on `address`:`port`.
bool accepts(std::string_view address, std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  ::inet_pton(AF_INET, std::string(address).c_str(), &a.sin_addr);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

// The ERP's "device.register_device": answers for the device it is asked
// about, and can hold its answer until released (bounded).
class Registrar {
 public:
  explicit Registrar(FakeErpServer& server) {
    server.on(FakeErpServer::core("device.register_device"), [this](const FakeRequest& req) {
      const json::Value p = req.json();
      std::unique_lock lock(mu_);
      ++entered_;
      cv_.notify_all();
      cv_.wait_for(lock, 30s, [&] { return !hold_; });
      json::Value a = json::Value::object();
      a.push_member("device_id", text_at(p, "device_id"));
      a.push_member("device_short", "T" + std::to_string(entered_));
      a.push_member("pos_profile", "Main POS");
      a.push_member("offline_prefix", "T" + std::to_string(entered_) + "-");
      return FakeReply::message(std::move(a));
    });
  }
  void hold(bool on) {
    std::lock_guard lock(mu_);
    hold_ = on;
    cv_.notify_all();
  }
  // Waits (bounded) until `n` calls came in.
  bool entered(int n) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, 30s, [&] { return entered_ >= n; });
  }
  int calls() const {
    std::lock_guard lock(mu_);
    return entered_;
  }

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool hold_ = false;
  int entered_ = 0;
};

// A Unix socket standing for the system bus: it takes the connection the
// announcement opens and never answers, so the hub waits there.
class SilentBus {
 public:
  explicit SilentBus(const fs::path& path) : path_(path) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
    bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd_, 4) == 0;
  }
  ~SilentBus() {
    for (int c : clients_) ::close(c);
    ::close(fd_);
    fs::remove(path_);
  }
  bool bound() const { return bound_; }
  std::string address() const { return "unix:path=" + path_.string(); }
  // Waits (bounded) for a connection.
  bool connected(std::chrono::milliseconds limit) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(limit.count())) != 1) return false;
    const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) return false;
    clients_.push_back(c);
    return true;
  }

 private:
  fs::path path_;
  int fd_ = -1;
  bool bound_ = false;
  std::vector<int> clients_;
};

class HubPairingE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "run under scripts/with-keyring";
    data_ = home_ / "data" / "com.tavelo.restaurant";
    port_ = unused_loopback_port();
    restaurant_testing::seed_till_folder(data_, erp_server_.url(), {"sara", "Sara", "2468", {"Restaurant Manager"}});
    // The till's key pair for the server, where the program looks for it.
    pos_core::device::credentials::KeyringStore keychain("com.tavelo.restaurant");
    ASSERT_TRUE(keychain.set(erp_server_.url(), "erp-key:erp-secret"));
    ca_ = work_ / "erp-ca.pem";
    std::ofstream(ca_) << erp_server_.cert().cert_pem;
    start_core();
  }
  void TearDown() override {
    if (core_) core_->stop();
  }

  // Starts the program (not waiting for the hub's services) and signs the
  // manager in.
  void start_core(std::vector<std::pair<std::string, std::string>> env = {}) {
    tavelo_testing::CoreOptions o;
    o.home = home_.path();
    o.env = {{"TAVELO_HUB_LISTEN", "127.0.0.1"},
             {"TAVELO_LOG", "debug"},
             {"TAVELO_EXTRA_CA_FILE", ca_.string()},
             {"DBUS_SESSION_BUS_ADDRESS", std::getenv("DBUS_SESSION_BUS_ADDRESS")}};
    for (auto& e : env) o.env.push_back(std::move(e));
    core_.reset();
    auto c = HeadlessCore::launch(TAVELO_HEADLESS_CORE, o);
    ASSERT_TRUE(c) << c.error();
    core_.emplace(std::move(*c));
    const Answer in = command("unlock", R"({"user":"sara","pin":"2468"})");
    ASSERT_TRUE(in.ok) << in.message;
  }

  Answer command(std::string_view name, std::string_view args = "{}") { return answer_of(core_->call(name, args)); }

  // "hub_enable" on the test's port, then waits until the hub serves.
  void enable() {
    const Answer on = command("hub_enable", port_args());
    ASSERT_TRUE(on.ok) << on.message;
    ASSERT_TRUE(serving()) << core_->stderr_text();
  }
  std::string port_args() const { return R"({"port":)" + std::to_string(port_) + "}"; }

  // Whether the hub answers "hub.info" on its port (bounded as a loaded
  // machine needs; an idle one answers at once).
  bool serving() {
    fingerprint_ = scalar_text("SELECT fingerprint FROM hub_config");
    if (fingerprint_.empty()) return false;
    return within(60s, [&] {
      return !hub_call({}, "hub.info").ok.is_null();
    });
  }

  TillAnswer hub_call(const std::pair<std::string, std::string>& credentials, std::string method,
                      const json::Value& params = json::Value::object()) const {
    std::vector<std::string> args = {"--hub", "https://127.0.0.1:" + std::to_string(port_), "--fingerprint",
                                     fingerprint_, "--call", std::move(method), "--params", json::to_string(params)};
    if (!credentials.first.empty()) {
      args.insert(args.end(), {"--terminal", credentials.first, "--secret", credentials.second});
    }
    return till_call(args);
  }

  TillAnswer pair(const std::string& code, const std::string& device_id,
                  std::optional<std::string> device_type = std::nullopt) const {
    json::Value p = json::Value::object();
    p.push_member("code", code);
    p.push_member("device_id", device_id);
    p.push_member("device_name", "Till " + device_id);
    p.push_member("app_version", "1.4.0");
    p.push_member("platform", "linux");
    if (device_type) p.push_member("device_type", *device_type);
    return hub_call({}, "hub.pair", p);
  }

  std::string code() {
    const Answer c = command("device_pairing_code");
    EXPECT_TRUE(c.ok) << c.message;
    return text_at(c.value, "code");
  }

  // Reads the hub's database (the program may be running).
  pos_core::db::Connection db() const { return hub_e2e::database_of(data_); }
  std::int64_t count(std::string_view sql) const { return hub_e2e::count_in(data_, sql); }
  std::string scalar_text(std::string_view sql) const { return hub_e2e::text_in(data_, sql); }

  // A till program's folder in `home`, set up with its own server and a
  // manager (omar, 1357), and the options that start it there.
  static tavelo_testing::CoreOptions till_in(const fs::path& home) {
    restaurant_testing::seed_till_folder(home / "data" / "com.tavelo.restaurant", "https://127.0.0.1:1",
                                         {"omar", "Omar", "1357", {"Restaurant Manager"}});
    tavelo_testing::CoreOptions o;
    o.home = home;
    o.env = {{"TAVELO_LOG", "debug"}, {"DBUS_SESSION_BUS_ADDRESS", std::getenv("DBUS_SESSION_BUS_ADDRESS")}};
    return o;
  }
  // The arguments of a till's "pair_with_hub".
  static std::string pair_with_hub_args(const std::string& address, const std::string& code,
                                        const std::string& fingerprint) {
    json::Value a = json::Value::object();
    a.push_member("address", address);
    a.push_member("code", code);
    a.push_member("fingerprint", fingerprint);
    a.push_member("deviceName", "Bar till");
    return json::to_string(a);
  }

  tavelo_testing::TempDir home_;
  tavelo_testing::TempDir work_;
  FakeErpServer erp_server_;
  tavelo_testing::FakeErp erp_{erp_server_};
  Registrar registrar_{erp_server_};
  fs::path data_;
  fs::path ca_;
  std::uint16_t port_ = 0;
  std::string fingerprint_;
  std::optional<HeadlessCore> core_;
};

TEST_F(HubPairingE2E, AHubKilledWhileTheServerRegistersATillPairsItOnceWithTheSameCode) {
  enable();
  ASSERT_FALSE(HasFatalFailure());
  // Switched on by the command, the hub listens where TAVELO_HUB_LISTEN says.
  EXPECT_FALSE(accepts("127.0.0.2", port_));
  const std::string c = code();
  registrar_.hold(true);
  TillAnswer first;
  std::thread till([&] { first = pair(c, "dev-a"); });
  ASSERT_TRUE(registrar_.entered(1));
  core_->kill_now();
  registrar_.hold(false);
  till.join();
  EXPECT_FALSE(first.answered());
  EXPECT_EQ(count("SELECT COUNT(*) FROM hub_terminal"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM hub_pairing_code WHERE used_at IS NULL"), 1);

  start_core();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(serving()) << core_->stderr_text();
  const TillAnswer again = pair(c, "dev-a");
  ASSERT_TRUE(again.answered()) << again.error << " " << again.message;
  EXPECT_FALSE(text_at(again.ok, "terminal_id").empty());
  EXPECT_EQ(text_at(again.ok, "fingerprint"), fingerprint_);
  const TillAnswer third = pair(c, "dev-a");
  EXPECT_EQ(third.message, kWrongCode);
  EXPECT_EQ(count("SELECT COUNT(*) FROM hub_terminal WHERE device_id = 'dev-a' AND revoked = 0"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM hub_terminal"), 1);
  EXPECT_EQ(registrar_.calls(), 2);
}

TEST_F(HubPairingE2E, KilledInsideTheSwitchBeforeItsTransactionTheTillStaysStandalone) {
  // The test holds the database's write lock: the switch opens its new
  // server and then waits for the lock at its transaction's start.
  auto lock = db();
  ASSERT_TRUE(lock.exec("BEGIN IMMEDIATE"));
  const std::uint16_t command_port = core_->port();
  const std::string token = core_->token();
  std::thread on([&] {
    (void)tavelo_testing::http_request(command_port, "POST", "/__tavelo__/invoke",
                                       R"({"name":"hub_enable","args":)" + port_args() + "}",
                                       {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + token}},
                                       20s);
  });
  // The new server listens before its transaction starts; a loaded machine
  // may take a while to get it there.
  const bool listening = within(60s, [&] { return accepts("127.0.0.1", port_); });
  core_->kill_now();
  on.join();
  ASSERT_TRUE(lock.exec("ROLLBACK"));
  ASSERT_TRUE(listening) << core_->stderr_text();

  EXPECT_EQ(scalar_text("SELECT role FROM device_profile WHERE id = 1"), "standalone");
  EXPECT_EQ(count("SELECT COUNT(*) FROM hub_config"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_event WHERE event_type = 'hub_enabled'"), 0);
  start_core();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_FALSE(accepts("127.0.0.1", port_));
  enable();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(scalar_text("SELECT role FROM device_profile WHERE id = 1"), "hub");
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_event WHERE event_type = 'hub_enabled'"), 1);
}

TEST_F(HubPairingE2E, KilledInsideTheSwitchAfterItsTransactionTheHubServesFromStartUp) {
  // The announcement after the transaction opens the system bus: a socket
  // that never answers holds the switch there.
  core_->stop();
  SilentBus bus(work_ / "bus");
  ASSERT_TRUE(bus.bound());
  start_core({{"DBUS_SYSTEM_BUS_ADDRESS", bus.address()}});
  ASSERT_FALSE(HasFatalFailure());
  const std::uint16_t command_port = core_->port();
  const std::string token = core_->token();
  std::thread on([&] {
    (void)tavelo_testing::http_request(command_port, "POST", "/__tavelo__/invoke",
                                       R"({"name":"hub_enable","args":)" + port_args() + "}",
                                       {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + token}},
                                       20s);
  });
  const bool announcing = bus.connected(15s);
  core_->kill_now();
  on.join();
  ASSERT_TRUE(announcing) << core_->stderr_text();

  EXPECT_EQ(scalar_text("SELECT role FROM device_profile WHERE id = 1"), "hub");
  EXPECT_EQ(count("SELECT COUNT(*) FROM hub_config"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_event WHERE event_type = 'hub_enabled'"), 1);
  // The settings page's own record comes after the switch returns.
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_event WHERE event_type = 'outlet_hub_enabled'"), 0);
  start_core();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(serving()) << core_->stderr_text();
  const TillAnswer paired = pair(code(), "dev-b");
  EXPECT_TRUE(paired.answered()) << paired.error << " " << paired.message;
}

TEST_F(HubPairingE2E, TillsRacingOverTheWireUseEachCodeOnce) {
  enable();
  ASSERT_FALSE(HasFatalFailure());
  auto race = [&](const std::vector<std::pair<std::string, std::string>>& attempts) {
    std::vector<TillAnswer> out(attempts.size());
    std::vector<std::thread> tills;
    for (std::size_t i = 0; i < attempts.size(); ++i)
      tills.emplace_back([&, i] { out[i] = pair(attempts[i].first, attempts[i].second); });
    for (auto& t : tills) t.join();
    int paired = 0;
    for (const auto& a : out) {
      if (a.answered()) ++paired;
      else EXPECT_NE(a.error, "") << a.message;
    }
    return paired;
  };

  // Ten tills, one code: one of them pairs.
  const std::string one = code();
  std::vector<std::pair<std::string, std::string>> attempts;
  for (int i = 0; i < 10; ++i) attempts.emplace_back(one, "dev-one-" + std::to_string(i));
  EXPECT_EQ(race(attempts), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM hub_terminal"), 1);

  // Ten tills, ten codes: all pair, each code used once.
  attempts.clear();
  for (int i = 0; i < 10; ++i) attempts.emplace_back(code(), "dev-ten-" + std::to_string(i));
  EXPECT_EQ(race(attempts), 10);
  EXPECT_EQ(count("SELECT COUNT(*) FROM hub_terminal WHERE device_id LIKE 'dev-ten-%'"), 10);
  EXPECT_EQ(count("SELECT COUNT(DISTINCT used_by) FROM hub_pairing_code WHERE used_at IS NOT NULL"), 11);
  EXPECT_EQ(count("SELECT COUNT(*) FROM hub_pairing_code WHERE used_at IS NULL"), 0);

  // One device twice at once, with two codes: one row.
  attempts = {{code(), "dev-twice"}, {code(), "dev-twice"}};
  EXPECT_EQ(race(attempts), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM hub_terminal WHERE device_id = 'dev-twice'"), 1);
}

TEST_F(HubPairingE2E, ARemovedTillComesBackWithItsRepairCodeAndItsOldSecretIsRefused) {
  enable();
  ASSERT_FALSE(HasFatalFailure());
  const TillAnswer paired = pair(code(), "dev-r", "restaurant_pos");
  ASSERT_TRUE(paired.answered()) << paired.message;
  const std::string id = text_at(paired.ok, "terminal_id");
  const std::string old_secret = text_at(paired.ok, "terminal_secret");
  const std::string terminal = R"({"terminalId":")" + id + R"("})";
  ASSERT_TRUE(command("confirm_device", R"({"terminalId":")" + id + R"(","deviceType":"restaurant_pos"})").ok);
  ASSERT_TRUE(hub_call({id, old_secret}, "sync.get_sync_capabilities").answered());

  ASSERT_TRUE(command("revoke_device", terminal).ok);
  const TillAnswer removed = hub_call({id, old_secret}, "sync.get_sync_capabilities");
  EXPECT_EQ(removed.status, 403u);
  EXPECT_TRUE(removed.message.ends_with("This till was removed from the branch master; pair it again"))
      << removed.message;

  const Answer repair = command("device_repair_code", terminal);
  ASSERT_TRUE(repair.ok) << repair.message;
  json::Value p = json::Value::object();
  p.push_member("code", text_at(repair.value, "code"));
  p.push_member("device_id", "dev-r");
  p.push_member("device_name", "Till dev-r");
  p.push_member("repair", true);
  p.push_member("terminal_id", id);
  p.push_member("terminal_secret", old_secret);
  const TillAnswer back = hub_call({}, "hub.pair", p);
  ASSERT_TRUE(back.answered()) << back.error << " " << back.message;
  EXPECT_EQ(text_at(back.ok, "terminal_id"), id);
  const std::string new_secret = text_at(back.ok, "terminal_secret");
  EXPECT_NE(new_secret, old_secret);

  EXPECT_EQ(hub_call({id, old_secret}, "sync.get_sync_capabilities").status, 401u);
  // Back under its old id, unconfirmed: its new secret is taken, the gate
  // holds until a manager confirms it again.
  EXPECT_TRUE(hub_call({id, new_secret}, "sync.get_sync_capabilities").answered());
  EXPECT_TRUE(hub_call({id, new_secret}, "hub.list_shifts").message.ends_with(kNotConfirmed));
  const Answer listed = command("paired_devices");
  ASSERT_TRUE(listed.ok) << listed.message;
  int rows = 0;
  for (const json::Value& d : listed.value.as_array())
    if (text_at(d, "terminalId") == id) {
      ++rows;
      EXPECT_EQ(d.find("revoked")->as_bool(), false);
      EXPECT_EQ(d.find("awaitingConfirmation")->as_bool(), true);
    }
  EXPECT_EQ(rows, 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM hub_terminal WHERE device_id = 'dev-r'"), 1);
}

TEST_F(HubPairingE2E, ConfirmingLiftsTheGateAndWithTheServerDownOnlyTheRegisteredTypeIsTaken) {
  enable();
  ASSERT_FALSE(HasFatalFailure());
  const TillAnswer paired = pair(code(), "dev-c", "restaurant_pos");
  ASSERT_TRUE(paired.answered()) << paired.message;
  const std::pair<std::string, std::string> till{text_at(paired.ok, "terminal_id"),
                                                 text_at(paired.ok, "terminal_secret")};
  // Before a manager confirms it, a till only sets itself up.
  const TillAnswer gated = hub_call(till, "hub.list_shifts");
  EXPECT_EQ(gated.status, 503u);
  EXPECT_TRUE(gated.message.ends_with(kNotConfirmed)) << gated.message;

  erp_server_.stop();
  const std::string id = R"({"terminalId":")" + till.first + R"(","deviceType":)";
  const Answer other = command("confirm_device", id + R"("waiter"})");
  EXPECT_FALSE(other.ok);
  EXPECT_TRUE(other.message.starts_with("Changing what a device is needs tavelo erp")) << other.message;
  EXPECT_EQ(count("SELECT COUNT(*) FROM hub_terminal WHERE confirmed_type IS NOT NULL"), 0);
  EXPECT_TRUE(hub_call(till, "hub.list_shifts").message.ends_with(kNotConfirmed));

  const Answer same = command("confirm_device", id + R"("restaurant_pos"})");
  ASSERT_TRUE(same.ok) << same.message;
  EXPECT_EQ(text_at(same.value, "deviceType"), "restaurant_pos");
  // Past the gate, the method answers: the outlet has no shift yet.
  const TillAnswer open = hub_call(till, "hub.list_shifts");
  ASSERT_TRUE(open.answered()) << open.error << " " << open.message;
  EXPECT_EQ(json::to_string(open.ok), "[]");
  EXPECT_EQ(registrar_.calls(), 1);
  // A sync call the stopped server left unanswered would hold the
  // program's orderly end until its time-out; nothing is left to check.
  core_->kill_now();
}

// A second program as the till: set up on its own, reset by its manager to
// pair, pairing through its own commands with the 16 digits typed, then
// started again on the link it stored.
TEST_F(HubPairingE2E, ATillProgramPairsByItsCommandsAndComesBackOnThePinnedLink) {
  // The server's bootstrap for the device it is asked about (the hub keeps
  // each till's own).
  erp_server_.on(FakeErpServer::core("device.get_bootstrap"), [](const FakeRequest& req) {
    json::Value b = *json::parse(tavelo_testing::small_bootstrap());
    if (json::Value* d = b.find("device"); d && d->is_object()) d->set("device_id", text_at(req.json(), "device_id"));
    return FakeReply::message(std::move(b));
  });
  // The outlet's customers, which the hub pulls and relays.
  erp_.set_records("customer", tavelo_testing::demo_customers());
  enable();
  ASSERT_FALSE(HasFatalFailure());
  tavelo_testing::TempDir till_home;
  const fs::path till_data = till_home / "data" / "com.tavelo.restaurant";
  const tavelo_testing::CoreOptions o = till_in(till_home.path());
  auto launched = HeadlessCore::launch(TAVELO_HEADLESS_CORE, o);
  ASSERT_TRUE(launched) << launched.error();
  std::optional<HeadlessCore> till(std::move(*launched));
  auto till_command = [&](std::string_view name, std::string_view args = "{}") {
    return answer_of(till->call(name, args));
  };
  const std::string address = "127.0.0.1:" + std::to_string(port_);
  auto pair_args = [&](const std::string& code, const std::string& fingerprint) {
    return pair_with_hub_args(address, code, fingerprint);
  };

  // Set up with a server, it is refused until its manager resets it.
  const std::string first = code();
  EXPECT_EQ(till_command("pair_with_hub", pair_args(first, fingerprint_)).message,
            "This till is already set up; reset it before pairing it with a branch master");
  ASSERT_TRUE(till_command("unlock", R"({"user":"omar","pin":"1357"})").ok);
  const Answer reset = till_command("reset_to_pair");
  ASSERT_TRUE(reset.ok) << reset.message;
  // Reset, it is not set up and nobody works it: the manager is signed out.
  const std::string locked = R"({"locked":true,"staff":null})";
  auto session_of = [](const Answer& a) {
    const json::Value* s = a.value.is_object() ? a.value.find("session") : nullptr;
    return s ? json::to_string(*s) : std::string("(no session)");
  };
  EXPECT_EQ(session_of(reset), R"({"locked":false,"staff":null})");

  // The probe shows what the hub shows.
  const Answer probed = till_command("probe_hub", R"({"address":")" + address + R"("})");
  ASSERT_TRUE(probed.ok) << probed.message;
  EXPECT_EQ(text_at(probed.value, "address"), address);
  EXPECT_EQ(text_at(probed.value, "fingerprint").size(), 64u + 31u);
  const Answer short_code = till_command("pair_with_hub", pair_args("12345", fingerprint_));
  EXPECT_EQ(short_code.message, "The pairing code has 6 digits");
  const Answer short_pin = till_command("pair_with_hub", pair_args(first, fingerprint_.substr(0, 15)));
  EXPECT_EQ(short_pin.message, "Enter the certificate fingerprint shown on the branch master");
  std::string wrong = fingerprint_.substr(0, 16);
  wrong[0] = wrong[0] == 'A' ? 'B' : 'A';
  const Answer mismatch = till_command("pair_with_hub", pair_args(first, wrong));
  EXPECT_EQ(mismatch.message,
            "The branch master's certificate does not match the fingerprint entered. Compare it with the one shown "
            "on the master.");

  const Answer paired = till_command("pair_with_hub", pair_args(first, fingerprint_.substr(0, 16)));
  ASSERT_TRUE(paired.ok) << paired.message << "\n" << till->stderr_text();
  auto till_db = [&] {
    auto conn = pos_core::db::Connection::open(till_data / "tavelo-restaurant.db");
    if (!conn) throw std::runtime_error(conn.error().message);
    (void)conn->exec("PRAGMA busy_timeout = 5000");
    return std::move(*conn);
  };
  auto till_text = [&](std::string_view sql) {
    auto conn = till_db();
    auto t = conn.query_text(sql);
    return t && *t ? **t : std::string();
  };
  EXPECT_EQ(till_text("SELECT role FROM device_profile WHERE id = 1"), "terminal");
  EXPECT_EQ(till_text("SELECT hub_fingerprint FROM device_profile WHERE id = 1"), fingerprint_);
  EXPECT_EQ(till_text("SELECT server_url FROM device_profile WHERE id = 1"), "https://" + address);
  EXPECT_EQ(till_text("SELECT entity_id FROM audit_event WHERE event_type = 'terminal_paired'"),
            till_text("SELECT device_id FROM device_profile WHERE id = 1"));
  // Paired, it is locked with nobody working it, though the hub has not given
  // it the outlet's staff yet: opening the day, starting an order and taking
  // a payment are refused as locked, and nothing is stored.
  EXPECT_EQ(session_of(paired), locked);
  auto staff_actions_refused = [&] {
    const std::vector<std::pair<std::string, std::string>> actions = {
        {"open_day", R"({"openingFloat":"0","approval":null})"},
        {"order_create", R"({"payload":{"local_id":"ord-locked-1","order_type":"dine_in","table":"G3","covers":2,)"
                         R"("items":[{"line_id":"L1","item_code":"WATER","qty":"1","rate":"3"}]}})"},
        {"settle_bill", R"({"input":{"request":{"orderLocalId":"ord-locked-1","split":{"mode":"none"}},)"
                        R"("partId":"bill-1","payments":[{"modeOfPayment":"Cash","amount":"3"}],"printReceipt":false}})"},
    };
    for (const auto& [name, args] : actions)
      EXPECT_EQ(till_command(name, args).message, "The till is locked. Enter your PIN to continue.") << name;
    for (const char* table : {"shift", "rest_order", "sync_outbox"})
      EXPECT_EQ(till_text(std::string("SELECT COUNT(*) FROM ") + table), "0") << table;
  };
  staff_actions_refused();
  pos_core::device::credentials::KeyringStore keychain("com.tavelo.restaurant");
  auto stored = keychain.get("https://" + address);
  ASSERT_TRUE(stored && *stored);
  const std::string terminal_id = (*stored)->substr(0, (*stored)->find(':'));
  EXPECT_EQ(count("SELECT COUNT(*) FROM hub_terminal WHERE revoked = 0 AND terminal_id = '" + terminal_id +
                  "' AND name = 'Bar till'"),
            1);
  // Paired, it refuses to pair again.
  EXPECT_EQ(till_command("pair_with_hub", pair_args(code(), fingerprint_)).message,
            "This till is already set up; reset it before pairing it with a branch master");

  // Started again, it speaks to the hub over the link it stored.
  till->stop();
  till.reset();
  auto again = HeadlessCore::launch(TAVELO_HEADLESS_CORE, o);
  ASSERT_TRUE(again) << again.error();
  till.emplace(std::move(*again));
  const Answer status = till_command("hub_status");
  ASSERT_TRUE(status.ok) << status.message;
  EXPECT_EQ(text_at(status.value, "role"), "terminal") << json::to_string(status.value);
  EXPECT_EQ(session_of(till_command("app_status")), locked);
  staff_actions_refused();
  const std::string log = till->stderr_text();
  EXPECT_EQ(log.find("could not build transport"), std::string::npos) << log;
  // Through the hub's relay log the till holds the outlet's customers as the hub does.
  const std::string customers = "SELECT COUNT(*) FROM customer WHERE erp_name IS NOT NULL";
  EXPECT_TRUE(within(40s, [&] {
    const std::int64_t at_hub = count(customers);
    return at_hub > 0 && till_text(customers) == std::to_string(at_hub);
  })) << "hub " << count(customers) << ", till " << till_text(customers) << "\n" << till->stderr_text();
  till->stop();
}

// Once confirmed and synced through the hub, a till holds what the hub holds
// of the outlet's site records (items, prices, customers, kitchen stations,
// batches, stock with no sale unsent) and signs its staff in with the PINs
// that sign in on the hub.
TEST_F(HubPairingE2E, AConfirmedTillHoldsWhatTheHubHoldsAndSignsInWithItsPins) {
  erp_server_.on(FakeErpServer::core("device.get_bootstrap"), [](const FakeRequest& req) {
    json::Value b = *json::parse(tavelo_testing::small_bootstrap());
    if (json::Value* d = b.find("device"); d && d->is_object()) d->set("device_id", text_at(req.json(), "device_id"));
    return FakeReply::message(std::move(b));
  });
  for (const auto& [entity, records] : tavelo_testing::demo_records()) erp_.set_records(entity, records);
  erp_.set_records("customer", tavelo_testing::demo_customers());
  erp_.set_records("stock", {*json::parse(R"({"name":"S-HUMMUS","item_code":"HUMMUS","warehouse":"Main","actual_qty":"40"})"),
                             *json::parse(R"({"name":"S-KUNAFA","item_code":"KUNAFA","warehouse":"Main","actual_qty":"12.5"})")});
  erp_.set_records("batch", {*json::parse(R"({"name":"B-HUM-1","item_code":"HUMMUS","expiry_date":"2027-03-31","qty":"40"})")});
  enable();
  ASSERT_FALSE(HasFatalFailure());
  tavelo_testing::TempDir till_home;
  const fs::path till_data = till_home / "data" / "com.tavelo.restaurant";
  auto launched = HeadlessCore::launch(TAVELO_HEADLESS_CORE, till_in(till_home.path()));
  ASSERT_TRUE(launched) << launched.error();
  std::optional<HeadlessCore> till(std::move(*launched));
  auto till_command = [&](std::string_view name, std::string_view args = "{}") {
    return answer_of(till->call(name, args));
  };
  ASSERT_TRUE(till_command("unlock", R"({"user":"omar","pin":"1357"})").ok);
  ASSERT_TRUE(till_command("reset_to_pair").ok);
  const std::string address = "127.0.0.1:" + std::to_string(port_);
  const Answer paired = till_command("pair_with_hub", pair_with_hub_args(address, code(), fingerprint_));
  ASSERT_TRUE(paired.ok) << paired.message << "\n" << till->stderr_text();
  const std::string id = scalar_text("SELECT terminal_id FROM hub_terminal WHERE revoked = 0");
  ASSERT_TRUE(command("confirm_device", R"({"terminalId":")" + id + R"(","deviceType":"restaurant_pos"})").ok);

  // The hub's folder was seeded with stations of its own; the site's are compared.
  std::string site_stations;
  const auto site = tavelo_testing::demo_records();
  for (const json::Value& station : site.at("kitchen_station"))
    site_stations += (site_stations.empty() ? "'" : ", '") + text_at(station, "name") + "'";
  // Each side's rows of the site's records, as text.
  const std::vector<std::pair<std::string, std::string>> tables = {
      {"items", "SELECT item_code, item_name, IFNULL(item_name_ar, ''), IFNULL(item_group, ''), stock_uom, disabled "
                "FROM item WHERE modified_server IS NOT NULL ORDER BY item_code"},
      {"prices", "SELECT name, item_code, IFNULL(uom, ''), price_list_rate_minor, IFNULL(currency, ''), disabled "
                 "FROM item_price WHERE modified_server IS NOT NULL ORDER BY name"},
      {"customers", "SELECT erp_name, customer_name, IFNULL(mobile_no, ''), disabled FROM customer "
                    "WHERE erp_name IS NOT NULL ORDER BY erp_name"},
      {"stations", "SELECT name, record_json, disabled FROM rest_master WHERE entity = 'kitchen_station' AND name IN (" +
                       site_stations + ") ORDER BY name"},
      {"batches", "SELECT batch_no, item_code, IFNULL(expiry_date, ''), qty, disabled FROM batch ORDER BY batch_no"},
      {"stock", "SELECT name, item_code, warehouse, actual_qty FROM stock_snapshot ORDER BY name"},
      {"staff", "SELECT user, full_name, enabled, pin_hash IS NOT NULL FROM cashier WHERE modified_server IS NOT NULL "
                "ORDER BY user"},
  };
  auto rows = [](const fs::path& db, const std::string& sql) {
    auto conn = pos_core::db::Connection::open(db);
    if (!conn) return std::string("(no database: ") + conn.error().message + ")";
    (void)conn->exec("PRAGMA busy_timeout = 5000");
    auto st = conn->prepare(sql);
    if (!st) return std::string("(") + st.error().message + ")";
    std::string out;
    while (true) {
      auto more = st->step();
      if (!more || !*more) break;
      for (int c = 0; c < st->column_count(); ++c) out += st->text(c) + "|";
      out += "\n";
    }
    return out;
  };
  const fs::path hub_db = data_ / "tavelo-restaurant.db";
  const fs::path till_db = till_data / "tavelo-restaurant.db";
  auto same = [&] {
    for (const auto& [what, sql] : tables)
      if (rows(hub_db, sql).empty() || rows(hub_db, sql) != rows(till_db, sql)) return false;
    return true;
  };
  const bool synced = within(90s, [&] {
    (void)till_command("sync_now");
    return same();
  });
  for (const auto& [what, sql] : tables) {
    EXPECT_FALSE(rows(hub_db, sql).empty()) << what << " never reached the hub";
    EXPECT_EQ(rows(till_db, sql), rows(hub_db, sql)) << what;
  }
  ASSERT_TRUE(synced) << till->stderr_text();

  // A PIN that signs in on the hub signs in on the till; a wrong one on neither.
  for (const tavelo_testing::DemoMember& m : tavelo_testing::demo_staff()) {
    if (m.pin.empty()) continue;
    const std::string in = R"({"user":")" + m.user + R"(","pin":")" + m.pin + R"("})";
    EXPECT_TRUE(command("unlock", in).ok) << m.user << " on the hub";
    EXPECT_TRUE(till_command("unlock", in).ok) << m.user << " on the till";
    std::string wrong = m.pin;
    wrong[0] = wrong[0] == '9' ? '0' : static_cast<char>(wrong[0] + 1);
    const std::string bad = R"({"user":")" + m.user + R"(","pin":")" + wrong + R"("})";
    EXPECT_FALSE(till_command("unlock", bad).ok) << m.user << " with a wrong PIN";
    break;
  }
  till->stop();
}

// A till program killed while it pairs, after the hub issued its credentials
// and they went to the keychain but before the pairing's transaction: the
// server's bootstrap, which the hub fetches for it, is held there. Started
// again it is the till it was before pairing; paired again, it finishes the
// pairing the hub made with the credentials it kept, the new code unused.
TEST_F(HubPairingE2E, ATillKilledBetweenItsKeychainWriteAndItsCommitPairsAgain) {
  std::mutex mu;
  std::condition_variable cv;
  bool stall = true;
  int till_calls = 0;
  int held = 0;
  // The hub's own bootstrap passes. The hub asks for the till's as it pairs
  // it: refused, so the hub keeps none and fetches it again when the till
  // asks for it after its keychain write; that fetch is held.
  const std::string hub_device = scalar_text("SELECT device_id FROM device_profile WHERE id = 1");
  ASSERT_FALSE(hub_device.empty());
  erp_server_.on(FakeErpServer::core("device.get_bootstrap"), [&](const FakeRequest& req) {
    {
      std::unique_lock lock(mu);
      const bool till_asked = text_at(req.json(), "device_id") != hub_device;
      if (stall && till_asked && ++till_calls == 1)
        return FakeReply::frappe_error(503, "ServiceUnavailable", {"busy"});
      if (stall && till_asked) {
        ++held;
        cv.notify_all();
        cv.wait_for(lock, 30s, [&] { return !stall; });
      }
    }
    json::Value b = *json::parse(tavelo_testing::small_bootstrap());
    if (json::Value* d = b.find("device"); d && d->is_object()) d->set("device_id", text_at(req.json(), "device_id"));
    return FakeReply::message(std::move(b));
  });
  auto release = [&] {
    std::lock_guard lock(mu);
    stall = false;
    cv.notify_all();
  };
  enable();
  if (HasFatalFailure()) return release();
  tavelo_testing::TempDir till_home;
  const fs::path till_data = till_home / "data" / "com.tavelo.restaurant";
  const tavelo_testing::CoreOptions o = till_in(till_home.path());
  auto launched = HeadlessCore::launch(TAVELO_HEADLESS_CORE, o);
  if (!launched) release();
  ASSERT_TRUE(launched) << launched.error();
  std::optional<HeadlessCore> till(std::move(*launched));
  auto till_command = [&](std::string_view name, std::string_view args = "{}") {
    return answer_of(till->call(name, args));
  };
  const std::string address = "127.0.0.1:" + std::to_string(port_);
  auto pair_args = [&](const std::string& code) { return pair_with_hub_args(address, code, fingerprint_.substr(0, 16)); };
  ASSERT_TRUE(till_command("unlock", R"({"user":"omar","pin":"1357"})").ok);
  ASSERT_TRUE(till_command("reset_to_pair").ok);
  auto till_text = [&](std::string_view sql) {
    auto conn = pos_core::db::Connection::open(till_data / "tavelo-restaurant.db");
    if (!conn) throw std::runtime_error(conn.error().message);
    (void)conn->exec("PRAGMA busy_timeout = 5000");
    auto t = conn->query_text(sql);
    return t && *t ? **t : std::string("<none>");
  };
  const std::string role_before = till_text("SELECT role FROM device_profile WHERE id = 1");
  const std::string url_before = till_text("SELECT COALESCE(server_url, '-') FROM device_profile WHERE id = 1");

  const std::string first = code();
  std::thread pairing([&, args = pair_args(first)] { (void)till_command("pair_with_hub", args); });
  bool reached = false;
  {
    std::unique_lock lock(mu);
    reached = cv.wait_for(lock, 30s, [&] { return held > 0; });
  }
  pos_core::device::credentials::KeyringStore keychain("com.tavelo.restaurant");
  const auto written = keychain.get("https://" + address);
  till->kill_now();
  pairing.join();
  release();
  ASSERT_TRUE(reached) << till->stderr_text();
  ASSERT_TRUE(written && *written) << "the credentials reach the keychain before the bootstrap" ;

  // Nothing of the pairing is in the till's database.
  EXPECT_EQ(till_text("SELECT role FROM device_profile WHERE id = 1"), role_before);
  EXPECT_EQ(till_text("SELECT COALESCE(server_url, '-') FROM device_profile WHERE id = 1"), url_before);
  EXPECT_EQ(till_text("SELECT COALESCE(hub_fingerprint, '-') FROM device_profile WHERE id = 1"), "-");
  EXPECT_EQ(till_text("SELECT COUNT(*) FROM audit_event WHERE event_type = 'terminal_paired'"), "0");

  // Started again and paired again: one terminal at the hub, the same one.
  till.reset();
  auto again = HeadlessCore::launch(TAVELO_HEADLESS_CORE, o);
  ASSERT_TRUE(again) << again.error();
  till.emplace(std::move(*again));
  const std::int64_t unused_before = count("SELECT COUNT(*) FROM hub_pairing_code WHERE used_at IS NULL");
  const Answer paired = till_command("pair_with_hub", pair_args(code()));
  ASSERT_TRUE(paired.ok) << paired.message << "\n" << till->stderr_text();
  EXPECT_EQ(count("SELECT COUNT(*) FROM hub_pairing_code WHERE used_at IS NULL"), unused_before + 1);
  EXPECT_EQ(till_text("SELECT role FROM device_profile WHERE id = 1"), "terminal");
  EXPECT_EQ(till_text("SELECT server_url FROM device_profile WHERE id = 1"), "https://" + address);
  EXPECT_EQ(till_text("SELECT COUNT(*) FROM audit_event WHERE event_type = 'terminal_paired'"), "1");
  const auto stored = keychain.get("https://" + address);
  ASSERT_TRUE(stored && *stored);
  EXPECT_EQ(**stored, **written);
  const std::string terminal_id = (*stored)->substr(0, (*stored)->find(':'));
  EXPECT_EQ(count("SELECT COUNT(*) FROM hub_terminal WHERE revoked = 0 AND terminal_id = '" + terminal_id + "'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM hub_terminal"), 1);
  const Answer status = till_command("hub_status");
  ASSERT_TRUE(status.ok) << status.message;
  EXPECT_EQ(text_at(status.value, "role"), "terminal");
  till->stop();
}

// A paired till's documents pushed to a hub killed inside the batch: the
// hub keeps each event as it takes it, so after a restart the till's resend
// finds the ones it kept and stores the rest, and each event is kept, queued
// for the server and delivered to it once.
class HubPushE2E : public HubPairingE2E {
 protected:
  // Batch `b` of 50: customers and sales in turn, ids "ev-<b>-<i>".
  static json::Value batch(const std::string& device_id, int b) {
    json::Value events = json::Value::array();
    for (int i = 0; i < 50; ++i) {
      const std::string n = std::to_string(b) + "-" + std::to_string(i);
      json::Value p = json::Value::object();
      if (i % 2 == 0) {
        p.push_member("local_id", "C-" + n);
        p.push_member("customer_name", "Guest " + n);
        events.as_array().push_back(hub_e2e::till_event("ev-" + n, "Customer", "submit", p));
      } else {
        p.push_member("local_id", "S-" + n);
        p.push_member("offline_number", "T9-" + n);
        p.push_member("currency", "SAR");
        p.push_member("posting_date", "2026-12-28");
        p.push_member("posting_time", "10:00:00");
        json::Value item = json::Value::object();
        item.push_member("item_code", "BURGER");
        item.push_member("qty", "1");
        item.push_member("conversion_factor", "1");
        json::Value items = json::Value::array();
        items.as_array().push_back(std::move(item));
        p.push_member("items", std::move(items));
        json::Value totals = json::Value::object();
        totals.push_member("grand_total", "10");
        totals.push_member("rounded_total", "10");
        p.push_member("client_totals", std::move(totals));
        events.as_array().push_back(hub_e2e::till_event("ev-" + n, "Sales Invoice", "submit", p));
      }
    }
    json::Value params = json::Value::object();
    params.push_member("device_id", device_id);
    params.push_member("events", std::move(events));
    return params;
  }
  std::int64_t kept_of(int b) const {
    return count("SELECT COUNT(*) FROM branch_event WHERE event_id LIKE 'ev-" + std::to_string(b) + "-%'");
  }
};

TEST_F(HubPushE2E, AHubKilledInsideABatchKeepsEachEventOnceAfterTheResend) {
  enable();
  ASSERT_FALSE(HasFatalFailure());
  const TillAnswer paired = pair(code(), "dev-p", "restaurant_pos");
  ASSERT_TRUE(paired.answered()) << paired.message;
  const std::pair<std::string, std::string> till{text_at(paired.ok, "terminal_id"),
                                                  text_at(paired.ok, "terminal_secret")};
  ASSERT_TRUE(command("confirm_device", R"({"terminalId":")" + till.first + R"(","deviceType":"restaurant_pos"})").ok);

  int inside = 0;
  int batches = 0;
  for (int b = 0; b < 12 && inside < 2; ++b, ++batches) {
    const json::Value params = batch("dev-p", b);
    TillAnswer first;
    std::thread push([&] { first = hub_call(till, "sync.push_batch", params); });
    // Killed once the hub has kept the batch's first event.
    const bool started = within(20s, [&] { return kept_of(b) > 0; });
    core_->kill_now();
    push.join();
    ASSERT_TRUE(started) << core_->stderr_text();
    const std::int64_t kept = kept_of(b);
    std::printf("batch %d: %lld of 50 kept when killed\n", b, static_cast<long long>(kept));
    if (kept < 50) ++inside;
    // Each kept event whole: its copy and its queued row are in the same commit.
    EXPECT_EQ(count("SELECT COUNT(*) FROM sync_outbox WHERE event_id LIKE 'ev-" + std::to_string(b) + "-%'"), kept);

    start_core();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(serving()) << core_->stderr_text();
    const TillAnswer again = hub_call(till, "sync.push_batch", params);
    ASSERT_TRUE(again.answered()) << again.error << " " << again.message;
    ASSERT_TRUE(again.ok.is_array());
    ASSERT_EQ(again.ok.as_array().size(), 50u);
    for (const json::Value& r : again.ok.as_array()) {
      const std::string status = text_at(r, "status");
      EXPECT_TRUE(status == "ok" || status == "duplicate") << json::to_string(r);
    }
    EXPECT_EQ(kept_of(b), 50);
  }
  EXPECT_GE(inside, 1) << "no kill landed inside a batch in " << batches << " batches";

  // Every event once at the hub, queued once, and once at the server.
  const std::int64_t total = static_cast<std::int64_t>(batches) * 50;
  EXPECT_EQ(count("SELECT COUNT(*) FROM branch_event"), total);
  EXPECT_EQ(count("SELECT COUNT(DISTINCT event_id) FROM sync_outbox WHERE event_id LIKE 'ev-%'"), total);
  EXPECT_EQ(count("SELECT COUNT(*) FROM sync_outbox WHERE event_id LIKE 'ev-%'"), total);
  EXPECT_EQ(count("SELECT COUNT(*) FROM branch_invoice"), total / 2);
  EXPECT_TRUE(within(60s, [&] {
    (void)command("sync_now");
    return count("SELECT COUNT(*) FROM sync_outbox WHERE event_id LIKE 'ev-%' AND state = 'done'") == total;
  })) << count("SELECT COUNT(*) FROM sync_outbox WHERE event_id LIKE 'ev-%' AND state = 'done'") << " of " << total;
  std::map<std::string, int> at_site;
  for (const auto& e : erp_.accepted())
    if (e.event_id.starts_with("ev-")) ++at_site[e.event_id];
  EXPECT_EQ(static_cast<std::int64_t>(at_site.size()), total);
  for (const auto& [id, n] : at_site) EXPECT_EQ(n, 1) << id;
}

// A paired till program whose link to the hub goes through a relay: while the
// relay refuses every connection its status says the hub is out of reach,
// and once the relay takes connections again, reachable (bounded waits, each
// poll asking for a sync at once).
TEST_F(HubPairingE2E, ATillBehindARefusingLinkIsToldTheHubIsOutOfReachUntilItAnswersAgain) {
  erp_server_.on(FakeErpServer::core("device.get_bootstrap"), [](const FakeRequest& req) {
    json::Value b = *json::parse(tavelo_testing::small_bootstrap());
    if (json::Value* d = b.find("device"); d && d->is_object()) d->set("device_id", text_at(req.json(), "device_id"));
    return FakeReply::message(std::move(b));
  });
  enable();
  ASSERT_FALSE(HasFatalFailure());
  tavelo_testing::ByteRelay cable("127.0.0.1", port_);
  tavelo_testing::TempDir till_home;
  const tavelo_testing::CoreOptions o = till_in(till_home.path());
  auto launched = HeadlessCore::launch(TAVELO_HEADLESS_CORE, o);
  ASSERT_TRUE(launched) << launched.error();
  std::optional<HeadlessCore> till(std::move(*launched));
  auto till_command = [&](std::string_view name, std::string_view args = "{}") {
    return answer_of(till->call(name, args));
  };
  ASSERT_TRUE(till_command("unlock", R"({"user":"omar","pin":"1357"})").ok);
  ASSERT_TRUE(till_command("reset_to_pair").ok);
  const Answer paired = till_command(
      "pair_with_hub", pair_with_hub_args("127.0.0.1:" + std::to_string(cable.port()), code(), fingerprint_.substr(0, 16)));
  ASSERT_TRUE(paired.ok) << paired.message << "\n" << till->stderr_text();

  json::Value last;
  auto reachable_is = [&](bool want) {
    return within(40s, [&] {
      const Answer status = till_command("sync_now");
      if (!status.ok) return false;
      last = status.value;
      const json::Value* r = status.value.find("hubReachable");
      if (r && r->is_bool() && r->as_bool() == want) return true;
      std::this_thread::sleep_for(200ms);
      return false;
    });
  };
  EXPECT_TRUE(reachable_is(true)) << json::to_string(last);
  cable.refuse(true);
  EXPECT_TRUE(reachable_is(false)) << json::to_string(last) << "\n" << till->stderr_text();
  cable.refuse(false);
  EXPECT_TRUE(reachable_is(true)) << json::to_string(last) << "\n" << till->stderr_text();
  till->stop();
}

// A paired till program follows the hub's event feed on its own: an order
// the hub changes reaches the till's copy (kept as the hub's) and its window
// without any command on the till.
TEST_F(HubPairingE2E, AnOrderChangedAtTheHubReachesThePairedTillsCopyAndWindow) {
  erp_server_.on(FakeErpServer::core("device.get_bootstrap"), [](const FakeRequest& req) {
    json::Value b = *json::parse(tavelo_testing::small_bootstrap());
    if (json::Value* d = b.find("device"); d && d->is_object()) d->set("device_id", text_at(req.json(), "device_id"));
    b.set("restaurant", *json::parse(R"({"enabled":1})"));
    return FakeReply::message(std::move(b));
  });
  enable();
  ASSERT_FALSE(HasFatalFailure());
  tavelo_testing::TempDir till_home;
  const fs::path till_data = till_home / "data" / "com.tavelo.restaurant";
  auto launched = HeadlessCore::launch(TAVELO_HEADLESS_CORE, till_in(till_home.path()));
  ASSERT_TRUE(launched) << launched.error();
  std::optional<HeadlessCore> till(std::move(*launched));
  auto till_command = [&](std::string_view name, std::string_view args = "{}") {
    return answer_of(till->call(name, args));
  };
  ASSERT_TRUE(till_command("unlock", R"({"user":"omar","pin":"1357"})").ok);
  ASSERT_TRUE(till_command("reset_to_pair").ok);
  const Answer paired = till_command(
      "pair_with_hub", pair_with_hub_args("127.0.0.1:" + std::to_string(port_), code(), fingerprint_.substr(0, 16)));
  ASSERT_TRUE(paired.ok) << paired.message << "\n" << till->stderr_text();
  CoreEvents events(*till);
  ASSERT_TRUE(events.open());
  auto till_copy = [&](std::string_view sql) {
    auto conn = pos_core::db::Connection::open(till_data / "tavelo-restaurant.db");
    if (!conn) return std::string();
    (void)conn->exec("PRAGMA busy_timeout = 5000");
    auto t = conn->query_text(sql);
    return t && *t ? **t : std::string();
  };

  // The hub's first sync cycle may have stored the site's bootstrap before
  // this test served the one with restaurant mode on: each cycle fetches it
  // again, so the hub is asked to sync until it takes orders.
  Answer created;
  const bool taken = within(30s, [&] {
    created = command(
        "order_create",
        R"({"payload":{"local_id":"HUB-1","order_type":"takeaway","items":[{"line_id":"L0","item_code":"BURGER",)"
        R"("qty":"1","rate":"5","station":"Grill"}]}})");
    if (created.ok) return true;
    (void)command("sync_now");
    std::this_thread::sleep_for(200ms);
    return false;
  });
  ASSERT_TRUE(taken) << created.message;
  // The till's first poll starts at the feed's head, so a change made before
  // it is not on its pages: the hub changes the order again until the till's
  // loop follows; each change after that reaches the till within one poll.
  std::string note;
  const bool followed = within(60s, [&] {
    note = "note from the hub " + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    const Answer updated = command(
        "order_update", R"({"payload":{"local_id":"HUB-1","ops":[{"op":"header","notes":")" + note + R"("}]}})");
    if (!updated.ok) return false;
    return within(20s, [&] {
      std::this_thread::sleep_for(100ms);
      return till_copy("SELECT sync_state FROM rest_order WHERE local_id = 'HUB-1' AND instr(state_json, '" + note +
                       "') > 0") == "at_hub";
    });
  });
  ASSERT_TRUE(followed) << till_copy("SELECT state_json FROM rest_order WHERE local_id = 'HUB-1'") << "\n"
                        << till->stderr_text();
  EXPECT_TRUE(events.saw("orders://changed", R"("HUB-1")", 10s)) << events.text();
  // Nothing of the till's own waits to be sent.
  EXPECT_EQ(till_copy("SELECT COUNT(*) FROM sync_outbox WHERE aggregate_local_id = 'HUB-1'"), "0");
  // Asked to end while its loop waits on the hub, the program ends cleanly.
  EXPECT_EQ(till->stop(), 0) << till->stderr_text();
}

}  // namespace
