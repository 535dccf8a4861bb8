// A busy outlet with its Hot Kitchen display open, run as an outlet runs it:
// the sample site on loopback HTTPS, one till made the hub, eight tills paired
// by their own commands, each the real program behind a byte relay leaving
// from a loopback address of its own, and a kitchen screen paired with the
// hub that reads the hub's kitchen list again at every "orders://changed", as
// the kitchen page does.
//
// The tills change orders one change after another for three rounds of 640
// changes each (a dish added per change, a new takeaway every eighth), so
// 1,920 orders are live and the display reads a list of them all, again
// and again, however long a busy machine takes for it. Through the rounds the
// hub's resident memory stays under 300 MB and grows by at most 8 KiB a
// change; through the 30 s after the load it does not go on growing (no more
// than 8 MiB over what it held at most under the load: the allocator's slack
// for the links that reconnect and the site's sync that follows the load);
// the display's last list holds every order the tills opened; no change is
// refused; the tills open at most 0.05 new connections to the hub per change.
//
// TAVELO_E2E_CORE names another build's headless core for the hub and the
// tills (the same figures before a change). Run under scripts/with-keyring:
// the tills keep their secrets in the session's Secret Service.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "hub_e2e_support.hpp"
#include "hub_stations.hpp"
#include "kitchen_reader.hpp"
#include "sample_outlet.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using hub_e2e::Answer;
using hub_e2e::OutletTill;
using hub_e2e::SampleOutlet;

constexpr int kTills = 8;
constexpr int kRounds = 3;
constexpr int kChangesPerRound = 640;  // a new order every eighth change
constexpr std::uint64_t kMemoryBoundMib = 300;
constexpr std::uint64_t kKibPerChange = 8;
constexpr std::uint64_t kSlackAfterMib = 8;

struct Made {
  std::size_t changes = 0;
  std::size_t refused = 0;
  std::size_t orders = 0;
};

// A till's next `n` changes one after another, carrying on from change `i`.
void change_busily(const OutletTill& till, const std::string& base, int& i, int n, Made& made) {
  for (const int end = i + n; i < end; ++i) {
    const hub_e2e::TillChange change = hub_e2e::busy_change(base, i);
    const Answer done = till.call(change.command, change.args);
    if (!done.ok) {
      if (++made.refused <= 3) std::fprintf(stderr, "%s: refused: %s\n", till.name.c_str(), done.message.c_str());
      continue;
    }
    ++made.changes;
    if (change.command == "order_create") ++made.orders;
  }
}

TEST(HubBusyKitchen, TheHubsMemoryStaysBoundedWhileTheDisplayFollowsABusyOutlet) {
  SampleOutlet outlet;
  if (const char* program = std::getenv("TAVELO_E2E_CORE"); program && *program) outlet.use_program(program);
  OutletTill hub{"Counter 1"};
  ASSERT_NO_THROW(outlet.set_up(hub));
  ASSERT_NO_THROW(outlet.make_hub(hub));
  std::unique_ptr<hub_e2e::KitchenReader> display;
  ASSERT_NO_THROW(display = hub_e2e::pair_kitchen_display(outlet, hub));
  std::vector<std::unique_ptr<OutletTill>> tills;
  for (int i = 0; i < kTills; ++i) {
    tills.push_back(std::make_unique<OutletTill>("Till " + std::to_string(i + 1)));
    ASSERT_NO_THROW(outlet.pair(*tills.back(), hub, "127.0.0." + std::to_string(41 + i)));
  }
  hub_e2e::RssWatch rss(hub.core->pid());
  const std::uint64_t before_kib = rss.now_kib();
  std::vector<std::size_t> connected;
  for (const auto& t : tills) connected.push_back(t->relay->accepted());

  std::vector<int> next(kTills, 0);
  std::vector<Made> made(kTills);
  for (int round = 0; round < kRounds; ++round) {
    const auto began = Clock::now();
    std::vector<std::thread> working;
    for (int i = 0; i < kTills; ++i)
      working.emplace_back([&, i] {
        change_busily(*tills[static_cast<std::size_t>(i)], "BUSY-" + std::to_string(i) + "-",
                      next[static_cast<std::size_t>(i)], kChangesPerRound, made[static_cast<std::size_t>(i)]);
      });
    for (auto& t : working) t.join();
    std::printf("round %d in %.0f s: hub at most %llu MiB, %zu live orders on the display after %zu reads\n",
                round + 1, std::chrono::duration<double>(Clock::now() - began).count(),
                static_cast<unsigned long long>(rss.most_kib() / 1024), display->orders(), display->reads());
  }
  std::size_t changes = 0, refused = 0, orders = 0, opened = 0;
  for (int i = 0; i < kTills; ++i) {
    changes += made[static_cast<std::size_t>(i)].changes;
    refused += made[static_cast<std::size_t>(i)].refused;
    orders += made[static_cast<std::size_t>(i)].orders;
    opened += tills[static_cast<std::size_t>(i)]->relay->accepted() - connected[static_cast<std::size_t>(i)];
  }
  EXPECT_EQ(refused, 0u);
  EXPECT_EQ(orders, static_cast<std::size_t>(kTills * kRounds * kChangesPerRound / 8));
  // The display catches up with the last change and lists every order.
  EXPECT_TRUE(hub_e2e::within(60s, [&] { return display->orders() >= orders; }))
      << "the display lists " << display->orders() << " of " << orders << " orders";
  EXPECT_EQ(display->failed(), 0u);
  const std::uint64_t most = rss.most_kib() / 1024;
  std::printf("%zu changes, %zu orders, %zu display reads; hub RSS at most %llu MiB\n", changes, orders, display->reads(),
              static_cast<unsigned long long>(most));
  EXPECT_LT(most, kMemoryBoundMib) << "the hub's resident memory under the display's reads";
  const std::uint64_t grown_kib = rss.most_kib() > before_kib ? rss.most_kib() - before_kib : 0;
  std::printf("hub RSS before the load %llu MiB, %.1f KiB more per change\n",
              static_cast<unsigned long long>(before_kib / 1024),
              static_cast<double>(grown_kib) / static_cast<double>(std::max<std::size_t>(changes, 1)));
  EXPECT_LE(grown_kib, kKibPerChange * changes) << "the hub's memory per change";
  const double per_change = static_cast<double>(opened) / static_cast<double>(std::max<std::size_t>(changes, 1));
  std::printf("tills' new connections: %zu, %.3f per change\n", opened, per_change);
  EXPECT_LE(per_change, 0.05);

  // The load over: through the next 30 s (a window measured, not a wait)
  // the hub's memory does not go on growing.
  rss.reset_most();
  std::this_thread::sleep_for(30s);
  const std::uint64_t after = rss.most_kib() / 1024;
  std::printf("hub RSS through the 30 s after the load: at most %llu MiB (at most %llu MiB under it), "
              "%llu MiB at the end\n",
              static_cast<unsigned long long>(after), static_cast<unsigned long long>(most),
              static_cast<unsigned long long>(rss.now_kib() / 1024));
  EXPECT_LT(after, kMemoryBoundMib);
  EXPECT_LE(after, most + kSlackAfterMib);
}

}  // namespace
