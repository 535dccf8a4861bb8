// The outlet hub publishing order changes to the sample outlet's kitchen
// stations, whose names have spaces ("Hot Kitchen", "Cold Kitchen", "Drinks
// Bar"), and to an Arabic one ("المطبخ الحار"): the hub is the real headless
// core on a folder seeded as the hub; each station's kitchen display is a
// paired screen following the hub's event stream over HTTPS; two paired
// tills are the test till program (hub_test_till) as processes of their own,
// following the hub's feed by long poll and making their changes through
// the hub's methods. Every connection is on loopback.
//
// The bounds are generous for a busy machine; the times seen are printed
// (their targets are in bench/hub_outlet_load_bench.cpp).
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "hub_e2e_support.hpp"
#include "hub_stations.hpp"
#include "pos_core/base/clock.hpp"
#include "pos_core/json/value.hpp"
#include "restaurant_testing/hub_folder.hpp"
#include "restaurant_testing/outlet.hpp"
#include "tavelo_testing/headless_core.hpp"
#include "tavelo_testing/hub_client.hpp"
#include "tavelo_testing/temp_dir.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace json = pos_core::json;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using hub_e2e::within;

const std::vector<std::string> kStations = {"Hot Kitchen", "Cold Kitchen", "Drinks Bar", "المطبخ الحار"};
// What a display or a till is given to see a change: many times the usual.
constexpr auto kBound = 5s;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// A paired till: the test till program following the hub's feed into its
// file, and its calls to the hub.
class Till {
 public:
  Till(std::string hub, std::string fingerprint, tavelo_testing::SeededTill seeded, fs::path out)
      : hub_(std::move(hub)), fingerprint_(std::move(fingerprint)), seeded_(std::move(seeded)), out_(std::move(out)) {
    std::vector<std::string> all = {TAVELO_HUB_TEST_TILL, "--hub", hub_, "--fingerprint", fingerprint_, "--terminal",
                                    seeded_.terminal_id, "--secret", seeded_.secret, "--out", out_.string()};
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, TAVELO_HUB_TEST_TILL, nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
  }
  ~Till() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  Till(const Till&) = delete;
  Till& operator=(const Till&) = delete;

  bool started() const { return pid_ > 0; }
  // Whether the feed it followed brought an event naming `order` after the
  // push log's `seq`.
  bool heard(std::string_view order, std::int64_t seq = 0) const {
    std::ifstream in(out_, std::ios::binary);
    const std::string quoted = "\"" + std::string(order) + "\"";
    for (std::string line; std::getline(in, line);) {
      // E <stream> <seq> <kind> <data>
      if (!line.starts_with("E ") || line.find(quoted) == std::string::npos) continue;
      const std::size_t a = line.find(' ', 2);
      if (a != std::string::npos && std::atoll(line.c_str() + a + 1) > seq) return true;
    }
    return false;
  }
  hub_e2e::TillAnswer call(std::string_view method, const std::string& params) const {
    return hub_e2e::till_call({"--hub", hub_, "--fingerprint", fingerprint_, "--terminal", seeded_.terminal_id,
                               "--secret", seeded_.secret, "--call", std::string(method), "--params", params});
  }

 private:
  std::string hub_;
  std::string fingerprint_;
  tavelo_testing::SeededTill seeded_;
  fs::path out_;
  pid_t pid_ = -1;
};

class HubStationsE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path data = home_ / "data" / "com.tavelo.restaurant";
    port_ = hub_e2e::unused_loopback_port();
    seeded_ = restaurant_testing::seed_hub_folder(data, port_, 2, kStations);
    {
      auto conn = hub_e2e::database_of(data);
      restaurant_testing::add_display_stations(conn, kStations);
    }
    tavelo_testing::CoreOptions o;
    o.home = home_.path();
    o.env = {{"TAVELO_HUB_LISTEN", "127.0.0.1"}, {"TAVELO_LOG", "debug"}};
    auto launched = tavelo_testing::HeadlessCore::launch(TAVELO_HEADLESS_CORE, o);
    ASSERT_TRUE(launched) << launched.error();
    hub_.emplace(std::move(*launched));
    // The hub's services start beside the core.
    ASSERT_TRUE(within(30s, [&] {
      tavelo_testing::HubConnectOptions c;
      c.port = port_;
      c.fingerprint = seeded_.cert.fingerprint;
      return tavelo_testing::HubConnection::open(c).has_value();
    })) << hub_->stderr_text();
    for (const auto& s : seeded_.screens)
      displays_.push_back(std::make_unique<hub_e2e::ScreenFeed>(port_, seeded_.cert.fingerprint,
                                                    s.screen.client_id + ":" + s.screen.secret));
    const std::string url = "https://127.0.0.1:" + std::to_string(port_);
    for (std::size_t i = 0; i < seeded_.tills.size(); ++i) {
      tills_.push_back(std::make_unique<Till>(url, seeded_.cert.fingerprint, seeded_.tills[i],
                                              work_ / ("till-" + std::to_string(i + 1) + ".txt")));
      ASSERT_TRUE(tills_.back()->started());
    }
    ASSERT_TRUE(within(30s, [&] {
      return std::ranges::all_of(displays_, [](const auto& d) { return d->greeted(); });
    })) << "the displays did not open their streams\n" << hub_->stderr_text();
    // The tills follow the feed once a first change reaches both.
    ASSERT_TRUE(within(60s, [&] {
      const std::string id = "WARM-" + std::to_string(++warm_);
      if (!create(id, kStations.front())) return false;
      return within(3s, [&] { return std::ranges::all_of(tills_, [&](const auto& t) { return t->heard(id); }); });
    })) << hub_->stderr_text();
  }

  void TearDown() override {
    displays_.clear();
    tills_.clear();
    if (hub_) hub_->stop();
  }

  // The push log's last seq.
  std::int64_t pushed() const {
    return hub_e2e::count_in(home_ / "data" / "com.tavelo.restaurant", "SELECT IFNULL(MAX(seq), 0) FROM hub_push_event");
  }
  hub_e2e::Answer hub(std::string_view name, const std::string& args) {
    return hub_e2e::answer_of(hub_->call(name, args));
  }
  bool create(const std::string& id, const std::string& station) {
    return hub("order_create", hub_e2e::station_order(id, station)).ok;
  }

  tavelo_testing::TempDir home_;
  tavelo_testing::TempDir work_;
  std::uint16_t port_ = 0;
  restaurant_testing::HubFolder seeded_;
  std::optional<tavelo_testing::HeadlessCore> hub_;
  std::vector<std::unique_ptr<hub_e2e::ScreenFeed>> displays_;
  std::vector<std::unique_ptr<Till>> tills_;
  int warm_ = 0;
};

// A ticket fired for each station reaches that station's display, and only
// that one, and both tills' feeds.
TEST_F(HubStationsE2E, EachStationsDisplayShowsItsFiredTicket) {
  for (std::size_t s = 0; s < kStations.size(); ++s) {
    const std::string id = "FIRE-" + std::to_string(s + 1);
    ASSERT_TRUE(create(id, kStations[s])) << kStations[s];
    const auto fired = Clock::now();
    const auto fire = hub("order_fire", R"({"payload":{"local_id":")" + id + R"("}})");
    ASSERT_TRUE(fire.ok) << kStations[s] << ": " << fire.message;
    std::optional<Clock::time_point> shown;
    EXPECT_TRUE(within(kBound, [&] { return (shown = displays_[s]->heard(id, fired)).has_value(); }))
        << "the " << kStations[s] << " display never showed " << id << "\n" << hub_->stderr_text();
    if (shown) std::printf("%s: fired to shown %.1f ms\n", kStations[s].c_str(), ms(*shown - fired));
    EXPECT_TRUE(within(kBound, [&] { return std::ranges::all_of(tills_, [&](const auto& t) { return t->heard(id); }); }))
        << id;
    for (std::size_t other = 0; other < kStations.size(); ++other)
      if (other != s) {
        EXPECT_FALSE(displays_[other]->heard(id, fired)) << kStations[other] << " heard " << id;
      }
  }
  const std::string log = hub_->stderr_text() + hub_e2e::program_log(home_.path());
  EXPECT_EQ(log.find("could not publish order changes"), std::string::npos);
  EXPECT_EQ(log.find("Invalid event topic"), std::string::npos);
}

// One till's change to an order reaches the other till, and so does the
// kitchen's progress on it (the display bumping its ticket).
TEST_F(HubStationsE2E, ATillsChangeAndTheKitchensProgressReachTheOtherTill) {
  const std::string id = "SHARED-1";
  ASSERT_TRUE(create(id, "Hot Kitchen"));
  const auto fire = hub("order_fire", R"({"payload":{"local_id":")" + id + R"("}})");
  ASSERT_TRUE(fire.ok) << fire.message;
  std::string kot;
  if (const json::Value* kots = fire.value.is_object() ? fire.value.find("kots") : nullptr;
      kots && kots->is_array() && !kots->as_array().empty())
    kot = hub_e2e::text_at(kots->as_array().front(), "local_id");
  ASSERT_FALSE(kot.empty()) << json::to_string(fire.value);

  const std::string note = "table by the window";
  const std::int64_t head = pushed();
  const auto changed = Clock::now();
  const auto change = tills_[0]->call(
      "tavelo_restaurant.api.order_update",
      R"({"payload":{"local_id":")" + id + R"(","ops":[{"op":"header","notes":")" + note + R"("}]}})");
  ASSERT_TRUE(change.answered()) << change.error << " " << change.status << " " << change.message;
  EXPECT_TRUE(within(kBound, [&] { return tills_[1]->heard(id, head); })) << "the other till never heard the change";
  std::printf("another till's change heard after %.1f ms\n", ms(Clock::now() - changed));
  EXPECT_NE(hub_e2e::text_in(home_ / "data" / "com.tavelo.restaurant",
                             "SELECT state_json FROM rest_order WHERE local_id = '" + id + "'")
                .find(note),
            std::string::npos);

  // The Hot Kitchen display bumps the ticket through the hub.
  const std::int64_t before = pushed();
  tavelo_testing::HubConnectOptions o;
  o.port = port_;
  o.fingerprint = seeded_.cert.fingerprint;
  auto screen = tavelo_testing::HubConnection::open(o);
  ASSERT_TRUE(screen) << screen.error();
  const auto& hot = seeded_.screens.front().screen;
  const auto bumped_at = Clock::now();
  auto bumped = screen->request("POST", "/hub/x/tavelo_restaurant/rpc/order_update",
                                R"({"local_id":")" + id + R"(","ops":[{"op":"kot_bump","kot":")" + kot + R"("}]})",
                                {{"Authorization", "token " + hot.client_id + ":" + hot.secret},
                                 {"Content-Type", "application/json"}});
  ASSERT_TRUE(bumped) << bumped.error();
  ASSERT_EQ(bumped->status, 200u) << bumped->body;
  for (std::size_t i = 0; i < tills_.size(); ++i)
    EXPECT_TRUE(within(kBound, [&] { return tills_[i]->heard(id, before); }))
        << "till " << i + 1 << " never heard the kitchen's progress";
  std::printf("the kitchen's progress heard after %.1f ms\n", ms(Clock::now() - bumped_at));
}

}  // namespace
