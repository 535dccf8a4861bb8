// A paired till finding its outlet hub again after the hub moved to another
// port, over real mDNS between two hosts on one LAN. The hub is a PosApp
// serving HTTPS on the first namespace's veth address and announced through
// that host's avahi-daemon; the till is a PosApp in this process whose
// discovery browses on the second host (this binary's --browse mode run
// there, on the second host's bus), while its HTTPS goes to the hub's
// address. Runs only inside scripts/in-test-netns --pair with
// testing/hub_e2e/with-avahi, never in the machine's own namespace.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "mdns_discovery.hpp"
#include "pos_core/app/app_sync_hooks.hpp"
#include "pos_core/app/hub_calls.hpp"
#include "pos_core/app/hub_link.hpp"
#include "pos_core/hub/address.hpp"
#include "pos_core/hub/secrets.hpp"
#include "pos_core/hub/tls.hpp"
#include "pos_core/repo/branch.hpp"
#include "pos_core/repo/device.hpp"
#include "pos_core/repo/outbox.hpp"
#include "pos_core/sync/worker.hpp"
#include "tavelo_testing/hub_app.hpp"
#include "tavelo_testing/log_capture.hpp"
#include "tavelo_testing/sample_bootstrap.hpp"
#include "tavelo_testing/scripted_transport.hpp"
#include "tavelo_testing/test_hub_extension.hpp"

extern char** environ;

namespace pos_core::app {
namespace {

using namespace std::chrono_literals;
using tavelo_testing::HubApp;
using tavelo_testing::ScriptedTransport;
using types::HubInfo;

const std::string kType = "_tavelo-pos._tcp.local.";
const std::string kHubHost = "10.77.0.2";

std::string self_path() {
  char buf[4096] = {};
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string{};
}

bool in_namespace_pair() {
  const char* outer = std::getenv("TAVELO_OUTER_NETNS");
  const char* peer = std::getenv("TAVELO_TEST_NETNS_PEER");
  struct stat self {};
  if (!std::getenv("TAVELO_TEST_NETNS") || !outer || !peer || !*peer || !std::getenv("TAVELO_PEER_BUS_ADDRESS") ||
      !std::getenv("DBUS_SYSTEM_BUS_ADDRESS") || ::stat("/proc/self/ns/net", &self) != 0)
    return false;
  return std::to_string(self.st_ino) != outer;
}

struct Ran {
  std::string output;         // standard output and errors together
  std::optional<int> status;  // none: did not start, or killed at the time limit
};

// Runs `argv` with `env_set` replacing or adding environment entries and
// reads its output until it ends; past `limit` it is killed.
Ran run(const std::vector<std::string>& argv, const std::vector<std::string>& env_set,
        std::chrono::milliseconds limit) {
  Ran ran;
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return ran;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, out[1], 2);
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry(*e);
    const std::string key = entry.substr(0, entry.find('=') + 1);
    if (std::none_of(env_set.begin(), env_set.end(), [&](const std::string& s) { return s.starts_with(key); }))
      env.push_back(entry);
  }
  env.insert(env.end(), env_set.begin(), env_set.end());
  std::vector<char*> args, envp;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  pid_t pid = -1;
  const bool started = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data()) == 0;
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (!started) {
    ::close(out[0]);
    return ran;
  }
  const auto deadline = std::chrono::steady_clock::now() + limit;
  bool killed = false;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      ::kill(pid, SIGKILL);
      killed = true;
      break;
    }
    pollfd p{out[0], POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char chunk[4096];
    const ssize_t n = ::read(out[0], chunk, sizeof chunk);
    if (n <= 0) break;
    ran.output.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!killed) ran.status = status;
  return ran;
}

// A browse of `timeout` on the second host: its lines "hub\tNAME\tADDRESS\tFINGERPRINT"
// read back, or "error\tTEXT" as the failure.
Result<std::vector<HubInfo>> browse_on_peer(std::chrono::milliseconds timeout) {
  const Ran ran =
      run({"ip", "netns", "exec", std::getenv("TAVELO_TEST_NETNS_PEER"), self_path(), "--browse", kType,
           std::to_string(timeout.count())},
          {std::string("DBUS_SYSTEM_BUS_ADDRESS=") + std::getenv("TAVELO_PEER_BUS_ADDRESS")}, timeout + 10s);
  std::vector<HubInfo> hubs;
  std::size_t at = 0;
  while (at < ran.output.size()) {
    const std::size_t nl = std::min(ran.output.find('\n', at), ran.output.size());
    const std::string line = ran.output.substr(at, nl - at);
    at = nl + 1;
    if (line.starts_with("error\t")) return error::fail(error::internal(line.substr(6)));
    if (!line.starts_with("hub\t")) continue;
    const auto a = line.find('\t', 4), b = line.find('\t', a + 1);
    if (b == std::string::npos) continue;
    hubs.push_back({line.substr(4, a - 4), line.substr(a + 1, b - a - 1), line.substr(b + 1)});
  }
  if (!ran.status || !WIFEXITED(*ran.status) || WEXITSTATUS(*ran.status) != 0)
    return error::fail(error::internal("the browse on the other host failed: " + ran.output));
  return hubs;
}

// The till's discovery: each browse runs on the second host; browses are
// counted and the last one's hubs kept.
class PeerHostDiscovery final : public hub::HubDiscovery {
 public:
  Result<std::unique_ptr<hub::Advertisement>> advertise(const hub::Announcement&) const override {
    return std::unique_ptr<hub::Advertisement>{};
  }
  Result<std::vector<HubInfo>> browse(std::chrono::milliseconds timeout) const override {
    auto found = browse_on_peer(timeout);
    std::lock_guard lock(mu_);
    ++browses_;
    last_ = found ? *found : std::vector<HubInfo>{};
    return found;
  }
  int browses() const {
    std::lock_guard lock(mu_);
    return browses_;
  }
  std::vector<HubInfo> last() const {
    std::lock_guard lock(mu_);
    return last_;
  }

 private:
  mutable std::mutex mu_;
  mutable int browses_ = 0;
  mutable std::vector<HubInfo> last_;
};

bool lists(const std::vector<HubInfo>& hubs, const std::string& address, const std::string& fingerprint) {
  return std::any_of(hubs.begin(), hubs.end(), [&](const HubInfo& h) {
    return h.address == address && h.fingerprint == hub::tls::display_fingerprint(fingerprint);
  });
}

std::string describe(const std::vector<HubInfo>& hubs) {
  std::string out;
  for (const auto& h : hubs) out += "{" + h.name + ", " + h.address + ", " + h.fingerprint + "} ";
  return out;
}

class HubMovedNetns : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(in_namespace_pair()) << "run inside scripts/in-test-netns --pair with testing/hub_e2e/with-avahi";
    hub_ = std::make_unique<HubApp>(true, nullptr, std::vector<extension::HubStatic>{},
                                    std::make_shared<const hub::MdnsDiscovery>(kType));
    hub_->fixture().register_device("https://erp.example.com");
    tavelo_testing::cache_profile(hub_->conn(), hub_->clock().now());
    tavelo_testing::answer_registrations(*erp_);
    hub_->app().set_transport(erp_);
    fingerprint_ = (*repo::branch::load_config(hub_->conn()))->fingerprint;

    till_fx_ = std::make_unique<tavelo_testing::AppFixture>();
    till_fx_->set_discovery(hubs_);
    till_fx_->extensions().hub_extensions.push_back(std::make_shared<tavelo_testing::TestHubExtension>());
    till_fx_->extensions().identifiers.method_prefixes.extra.push_back(std::string(tavelo_testing::kTestPrefix));
    auto started = till_fx_->start();
    ASSERT_TRUE(started) << started.error().message;
    till_ = *started;
  }

  void TearDown() override {
    impostors_.clear();
    if (hub_) hub_->app().stop_branch_services();
  }

  // (Re)starts the hub's services on the veth address, announced, on a port
  // it has not had before (the system picks it).
  void serve_announced() {
    for (int attempt = 0; attempt < 8; ++attempt) {
      hub_->app().stop_branch_services();
      tavelo_testing::LogCapture log(logging::Level::Warn);
      hub_->app().start_branch_services_with(*hub::IpAddress::parse(kHubHost), true, {});
      const auto port = hub_->app().hub_port();
      ASSERT_TRUE(port) << "the hub's services did not start on " << kHubHost;
      ASSERT_FALSE(log.contains("not advertised")) << "the hub was not announced";
      if (used_ports_.insert(*port).second) {
        port_ = *port;
        return;
      }
    }
    FAIL() << "the hub found no port it had not had before";
  }

  // Another hub's announcement on the first host (nothing listens there).
  void announce_impostor(const std::string& name, std::uint16_t port, const std::string& fp) {
    auto advert = hub::advertise_as(kType, name, port, fp);
    ASSERT_TRUE(advert) << advert.error().message;
    impostors_.push_back(std::move(*advert));
  }

  std::string address() const { return kHubHost + ":" + std::to_string(port_); }
  std::string base_url() const { return "https://" + address(); }
  repo::device::DeviceRow till_row() { return **repo::device::load(till_fx_->conn()); }
  std::string queue_customer(std::string_view local_id) {
    repo::outbox::NewEvent e{"customer",
                             std::nullopt,
                             "Customer",
                             "submit",
                             std::string(local_id),
                             *json::parse(R"({"local_id":")" + std::string(local_id) + R"(","customer_name":"Ali"})")};
    auto id = repo::outbox::insert(till_fx_->conn(), e, till_fx_->clock().now());
    EXPECT_TRUE(id) << id.error().message;
    return id.value_or("");
  }
  std::string till_state(const std::string& event_id) {
    auto s = till_fx_->conn().query_text("SELECT state FROM sync_outbox WHERE event_id = ?1", event_id);
    return s && *s ? **s : "";
  }
  std::int64_t at_hub(const std::string& event_id) {
    return hub_->conn()
        .query_int64("SELECT COUNT(*) FROM branch_event WHERE event_id = ?1", event_id)
        .value()
        .value_or(-1);
  }
  void cycle() {
    const sync::SyncHooks hooks = sync_hooks_for(till_);
    const sync::SyncCtx ctx{*till_, hooks};
    (void)sync::sync_cycle(ctx);
  }

  std::unique_ptr<HubApp> hub_;
  std::shared_ptr<ScriptedTransport> erp_ = std::make_shared<ScriptedTransport>();
  std::set<std::uint16_t> used_ports_;
  std::uint16_t port_ = 0;
  std::string fingerprint_;
  std::vector<std::unique_ptr<hub::Advertisement>> impostors_;
  std::shared_ptr<PeerHostDiscovery> hubs_ = std::make_shared<PeerHostDiscovery>();
  std::unique_ptr<tavelo_testing::AppFixture> till_fx_;
  std::shared_ptr<PosApp> till_;
};

TEST_F(HubMovedNetns, AMovedHubIsFoundByItsFingerprintOnTheLanOnceIn120Seconds) {
  const std::string other_fp = std::string(64, 'F');
  const std::string third_fp = std::string(64, 'E');
  ASSERT_NO_FATAL_FAILURE(serve_announced());
  const std::string first_address = address();
  const std::uint16_t first_port = port_;
  // Two other hubs on the LAN: one at the address the till is paired with,
  // one elsewhere.
  ASSERT_NO_FATAL_FAILURE(announce_impostor("Grill", first_port, other_fp));
  ASSERT_NO_FATAL_FAILURE(announce_impostor("Bar", 9443, third_fp));
  const auto seen = browse_on_peer(2s);
  ASSERT_TRUE(seen) << seen.error().message;
  ASSERT_TRUE(lists(*seen, first_address, fingerprint_)) << describe(*seen);
  ASSERT_TRUE(lists(*seen, first_address, other_fp)) << describe(*seen);
  ASSERT_TRUE(lists(*seen, kHubHost + ":9443", third_fp)) << describe(*seen);

  const clock::Instant now = hub_->clock().now();
  ASSERT_TRUE(repo::branch::insert_code(hub_->conn(), hub::pairing_code_hash("123456"), std::nullopt,
                                        now + std::chrono::seconds(600), now));
  auto paired = terminal_pair(*till_, first_address, "123456", fingerprint_, "Bar till");
  ASSERT_TRUE(paired) << paired.error().message;
  ASSERT_EQ(till_row().hub_address, first_address);
  const std::string before = queue_customer("C-1");
  cycle();
  ASSERT_EQ(till_state(before), "done");
  ASSERT_EQ(at_hub(before), 1);
  ASSERT_EQ(hubs_->browses(), 0);

  // The hub starts again on another port and is announced there.
  ASSERT_NO_FATAL_FAILURE(serve_announced());
  ASSERT_NE(address(), first_address);
  // A document whose earlier push failed waits for its retry an hour on.
  const std::string waiting = queue_customer("C-2");
  ASSERT_TRUE(repo::outbox::mark_retry(till_fx_->conn(), waiting, till_fx_->clock().now() + std::chrono::hours(1), 1,
                                       {"offline", "Could not connect", std::nullopt}, till_fx_->clock().now()));
  const std::string fresh = queue_customer("C-3");
  cycle();
  EXPECT_EQ(hubs_->browses(), 1);
  const auto browsed = hubs_->last();
  EXPECT_TRUE(lists(browsed, address(), fingerprint_)) << describe(browsed);
  EXPECT_TRUE(lists(browsed, first_address, other_fp)) << describe(browsed);
  EXPECT_TRUE(lists(browsed, kHubHost + ":9443", third_fp)) << describe(browsed);
  auto row = till_row();
  EXPECT_EQ(row.hub_address, address());
  EXPECT_EQ(row.server_url, base_url());
  auto entries = till_fx_->secrets().entries();
  EXPECT_EQ(entries.count("https://" + first_address), 0u);
  EXPECT_EQ(entries.count(base_url()), 1u);
  auto detail =
      till_fx_->conn().query_text("SELECT detail_json FROM audit_event WHERE event_type = 'hub_address_changed'");
  ASSERT_TRUE(detail && *detail);
  EXPECT_EQ(**detail, R"({"from":")" + first_address + R"(","to":")" + address() + R"("})");
  // The waiting retry was made due and, with the new document, delivered
  // over the new link in the same run.
  EXPECT_EQ(till_state(waiting), "done");
  EXPECT_EQ(at_hub(waiting), 1);
  EXPECT_EQ(till_state(fresh), "done");
  EXPECT_EQ(at_hub(fresh), 1);
  EXPECT_EQ(till_->sync().snapshot().phase, types::SyncPhase::Idle);

  // Moved again within 120 s: the failed push does not browse.
  const std::string second_address = address();
  ASSERT_NO_FATAL_FAILURE(serve_announced());
  const std::string later = queue_customer("C-4");
  till_fx_->clock().advance(std::chrono::seconds(60));
  cycle();
  EXPECT_EQ(hubs_->browses(), 1);
  EXPECT_EQ(till_row().hub_address, second_address);
  EXPECT_NE(till_state(later), "done");
  EXPECT_EQ(at_hub(later), 0);
  EXPECT_EQ(till_->sync().snapshot().phase, types::SyncPhase::Offline);

  // Past 120 s the next failure browses and finds it again.
  till_fx_->clock().advance(std::chrono::seconds(61));
  cycle();
  EXPECT_EQ(hubs_->browses(), 2);
  row = till_row();
  EXPECT_EQ(row.hub_address, address());
  EXPECT_EQ(row.server_url, base_url());
  entries = till_fx_->secrets().entries();
  EXPECT_EQ(entries.count("https://" + second_address), 0u);
  EXPECT_EQ(entries.count(base_url()), 1u);
  EXPECT_EQ(till_state(later), "done");
  EXPECT_EQ(at_hub(later), 1);
  const std::string third_address = address();

  // The immediate push of one document finds it too, once the 120 s passed.
  ASSERT_NO_FATAL_FAILURE(serve_announced());
  const std::string now_sent = queue_customer("C-5");
  till_fx_->clock().advance(std::chrono::seconds(121));
  const auto queued = terminal_send_queued(*till_, "Customer", "C-5");
  ASSERT_TRUE(queued) << queued.error().message;
  EXPECT_EQ(*queued, QueuedFirst{});
  EXPECT_EQ(hubs_->browses(), 3);
  EXPECT_EQ(till_row().hub_address, address());
  EXPECT_EQ(till_state(now_sent), "done");
  EXPECT_EQ(at_hub(now_sent), 1);

  // Every move went to this hub's new address, never to the others.
  auto moves = till_fx_->conn().query_text(
      "SELECT group_concat(detail_json, ' ') FROM (SELECT detail_json FROM audit_event "
      "WHERE event_type = 'hub_address_changed' ORDER BY rowid)");
  ASSERT_TRUE(moves && *moves);
  auto move = [](const std::string& from, const std::string& to) {
    return R"({"from":")" + from + R"(","to":")" + to + R"("})";
  };
  EXPECT_EQ(**moves, move(first_address, second_address) + " " + move(second_address, third_address) + " " +
                         move(third_address, address()));
}

}  // namespace
}  // namespace pos_core::app
