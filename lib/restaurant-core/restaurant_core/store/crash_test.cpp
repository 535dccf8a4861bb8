// The order store under a writer killed with SIGKILL at random points: every
// order event and its outbox event commit together or not at all, and the
// file stays whole.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <set>

#include "pos_core/app/event_tx.hpp"
#include "pos_core/db/open.hpp"
#include "restaurant_core/orders/apply.hpp"
#include "restaurant_core/store/orders.hpp"
#include "restaurant_testing/till.hpp"
#include "tavelo_testing/child_process.hpp"

namespace restaurant_core::store {
namespace {

namespace json = pos_core::json;

constexpr int kOrders = 5;

// The writer: creates five orders and then adds one line per event to them in
// turn, each event applied and queued in its own transaction, and reports
// "<order> <event id>" for every commit on `fd`. It goes on from the events
// already stored (a run after a kill continues the sequence). Never returns.
[[noreturn]] void apply_events_until_killed(const std::filesystem::path& file, int fd, unsigned seed) {
  auto conn = pos_core::db::open_file(file);
  if (!conn) _exit(2);
  tavelo_testing::FakeClock clock;
  auto ctx = env::Ctx::load(*conn, std::nullopt, clock);
  if (!ctx) _exit(3);
  std::mt19937 random(seed);
  auto stored = conn->query_int64("SELECT COUNT(*) FROM sync_outbox");
  if (!stored || !*stored) _exit(8);
  const auto first = static_cast<int>(**stored);
  for (int n = first; n < first + 100000; ++n) {  // bounded; the parent kills much sooner
    std::string order = "O-" + std::to_string(n % kOrders);
    std::string line = "L" + std::to_string(n);
    std::string notes(random() % 400, 'n');  // commits of varying size
    std::string item = R"({"line_id":")" + line + R"(","item_code":"X","qty":"1","rate":"2.50","notes":")" + notes + R"("})";
    std::string op = n >= kOrders ? "update" : "create";
    std::string text = op == "create"
                           ? R"({"local_id":")" + order + R"(","order_type":"takeaway","items":[)" + item + "]}"
                           : R"({"local_id":")" + order + R"(","ops":[{"op":"add","line":)" + item + "}]}";
    auto payload = json::parse(text);
    auto tx = pos_core::db::Tx::begin(*conn);
    if (!payload || !tx) _exit(4);
    auto applied = orders::apply(*conn, *ctx, op, *payload, orders::own_origin(*ctx));
    if (!applied) {
      std::fprintf(stderr, "apply: %s\n", applied.error().message.c_str());
      _exit(5);
    }
    pos_core::app::EventTx events(*conn, clock.now());
    auto id = events.enqueue({"Order " + order, std::nullopt, "Tavelo Order", op, order, *payload});
    if (!id || !tx->commit()) _exit(6);
    std::string report = order + " " + *id + "\n";
    if (write(fd, report.data(), report.size()) != static_cast<ssize_t>(report.size())) _exit(7);
  }
  _exit(0);
}

std::int64_t scalar(pos_core::db::Connection& conn, const std::string& sql) {
  auto v = conn.query_int64(sql);
  EXPECT_TRUE(v) << sql;
  return v && *v ? **v : -1;
}

TEST(OrderStoreCrash, KilledWriterLeavesEveryOrderWholeWithItsEvents) {
  std::filesystem::path file;
  restaurant_testing::Till till;
  file = till.dir() / "tavelo-restaurant.db";
  std::mt19937 random(20260105);
  std::set<std::string> committed;  // "<order> <event id>"

  for (int run = 0; run < 4; ++run) {
    const int kill_after = 1 + static_cast<int>(random() % 300);
    const unsigned seed = static_cast<unsigned>(random());
    const auto child = tavelo_testing::kill_after_lines(kill_after, std::chrono::microseconds(0), [&](int fd) {
      apply_events_until_killed(file, fd, seed);
    });
    EXPECT_TRUE(child.killed) << "writer ended early: " << child.end();
    committed.insert(child.lines.begin(), child.lines.end());
    ASSERT_GE(child.lines_before_kill, kill_after) << "run " << run;

    auto conn = pos_core::db::open_file(file);
    ASSERT_TRUE(conn) << conn.error().message;
    EXPECT_EQ(*conn->query_text("PRAGMA integrity_check"), "ok");
    auto rows = list_orders(*conn, "");
    ASSERT_TRUE(rows) << rows.error();
    EXPECT_LE(rows->size(), static_cast<std::size_t>(kOrders));
    for (const OrderRow& row : *rows) {
      // One line per event: the state and its events were committed together.
      std::int64_t events = scalar(*conn, "SELECT COUNT(*) FROM sync_outbox WHERE aggregate_type = 'Tavelo Order' "
                                          "AND aggregate_local_id = '" + row.state.local_id + "'");
      EXPECT_EQ(static_cast<std::int64_t>(row.state.lines.size()), events) << row.state.local_id << " run " << run;
    }
    for (const std::string& c : committed) {
      std::string order = c.substr(0, c.find(' ')), id = c.substr(c.find(' ') + 1);
      EXPECT_EQ(scalar(*conn, "SELECT COUNT(*) FROM sync_outbox WHERE event_id = '" + id + "' AND aggregate_local_id = '" +
                                  order + "'"),
                1)
          << c;
    }
  }
  EXPECT_GT(committed.size(), 4u);
}

}  // namespace
}  // namespace restaurant_core::store
