// A till killed with SIGKILL while it pays and closes orders at one table
// (inside a payment or a close, at its first write, its commit or its
// answer; tavelo_testing/step_stop.hpp): started again, no paid order holds
// the table, each one the kill left paid is closed with its audit row, and
// the next guests get the table.
#include <gtest/gtest.h>

#include <unistd.h>

#include <random>
#include <set>

#include <fmt/format.h>

#include "pos_core/db/open.hpp"
#include "pos_core/json/record.hpp"
#include "restaurant_core/service/commands.hpp"
#include "restaurant_core/service/restaurant.hpp"
#include "restaurant_testing/outlet.hpp"
#include "restaurant_testing/service.hpp"
#include "tavelo_testing/cashiers.hpp"
#include "tavelo_testing/child_process.hpp"
#include "tavelo_testing/parsed_json.hpp"
#include "tavelo_testing/step_stop.hpp"
#include "tavelo_testing/temp_dir.hpp"

namespace restaurant_core::service {
namespace {

namespace json = pos_core::json;
using tavelo_testing::parsed;

const tavelo_testing::TestCashier kSara{"sara", "Sara", "2468", {"Cashier"}};

// The till: started over `dir`, it opens O-<run>-<n> at T1, pays it in
// cash (step 2n, "paid <id>" on `fd`), then closes it (step 2n + 1, "closed
// <id>"), again and again, and stops in `step` at `window` to be killed.
// Never returns.
[[noreturn]] void pay_and_close_until_stopped(const std::filesystem::path& dir, int run, int fd, int step,
                                              tavelo_testing::StepWindow window) {
  restaurant_testing::ServiceStarter starter;
  auto started = starter.start_signed_in(dir, kSara);
  if (!started) _exit(2);
  Restaurant& r = **started;
  tavelo_testing::StepStop stop(fd, step, window);
  auto hooked = r.app().with_db([&](pos_core::db::Connection& conn) -> pos_core::Result<void> {
    stop.hook(conn.raw());
    return {};
  });
  if (!hooked) _exit(9);
  const auto say = [fd](const std::string& line) {
    const std::string text = line + "\n";
    if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) _exit(8);
  };
  for (int n = 0; n < 500; ++n) {  // bounded; stopped much sooner
    const std::string id = fmt::format("O-{}-{}", run, n);
    auto order = order_create(r, parsed(fmt::format(R"({{"local_id":"{}","order_type":"dine_in","table":"T1",)"
                                                    R"("covers":2,"items":[{{"line_id":"L1","item_code":"BURGER",)"
                                                    R"("qty":"2","rate":"5.00"}}]}})",
                                                    id)));
    if (!order) {
      const std::string why = "create: " + order.error().message + "\n";
      (void)!write(2, why.data(), why.size());
      _exit(5);
    }
    auto input = json::read<SettleInput>(parsed(fmt::format(
        R"({{"request":{{"orderLocalId":"{}","split":{{"mode":"none"}}}},"partId":"all",)"
        R"("payments":[{{"modeOfPayment":"Mode 0","amount":"10.00"}}]}})",
        id)));
    stop.begin(2 * n);
    auto settled = r.settle_bill(*input);
    if (!settled || !settled->settled) _exit(6);
    stop.answered(2 * n);
    say("paid " + id);
    stop.begin(2 * n + 1);
    auto closed = order_close(r, parsed(fmt::format(R"({{"local_id":"{}"}})", id)));
    if (!closed || closed->status != "closed") _exit(7);
    stop.answered(2 * n + 1);
    say("closed " + id);
  }
  _exit(0);
}

std::int64_t scalar(pos_core::db::Connection& conn, const std::string& sql) {
  auto v = conn.query_int64(sql);
  EXPECT_TRUE(v) << sql;
  return v && *v ? **v : -1;
}

TEST(LeftPaidCrashSlow, AKilledCloseLeavesNoTableTakenAfterTheStart) {
  tavelo_testing::TempDir dir;
  {
    restaurant_testing::ServiceStarter starter;
    auto started = starter.start(dir.path());
    ASSERT_TRUE(started) << started.error().message;
    auto seeded = (*started)->app().with_db([&](pos_core::db::Connection& conn) -> pos_core::Result<void> {
      restaurant_testing::seed_outlet(conn, starter.clock->now(), parsed(R"({"enabled":1})"));
      auto items = conn.exec(restaurant_testing::catalogue_item_sql("BURGER", "500"));
      if (!items) return std::unexpected(items.error());
      restaurant_testing::add_master(conn, "restaurant_table", R"({"name":"T1","seats":4,"active":1})",
                                     starter.clock->now());
      return {};
    });
    ASSERT_TRUE(seeded) << seeded.error().message;
  }
  std::mt19937 random(20261228);
  int left_paid = 0;
  for (int run = 0; run < 20; ++run) {
    // Stopped in a payment or a close of one of its first orders, at a
    // window taken in turn.
    const int step = static_cast<int>(random() % 12);
    const auto window = tavelo_testing::kStepWindows[static_cast<std::size_t>(run) % tavelo_testing::kStepWindows.size()];
    const auto child = tavelo_testing::kill_after_lines(
        step + 1, std::chrono::microseconds(0),
        [&](int fd) { pay_and_close_until_stopped(dir.path(), run, fd, step, window); });
    ASSERT_TRUE(child.killed) << "till ended early: " << child.end();
    ASSERT_FALSE(child.lines.empty()) << "run " << run;
    ASSERT_EQ(child.lines.back(), tavelo_testing::StepStop::stopped_line(step))
        << "the till did not stop at the " << name_of(window) << " of step " << step << ", run " << run;
    // Between a payment that answered and its close, or inside a close
    // not yet committed, the order is left paid.
    const bool leaves_paid = step % 2 == 0 ? window == tavelo_testing::StepWindow::Answered
                                           : window != tavelo_testing::StepWindow::Answered;

    // What the kill left: at most one order paid and not closed.
    std::int64_t paid_before = 0;
    {
      auto conn = pos_core::db::open_file(dir.path() / "tavelo-restaurant.db");
      ASSERT_TRUE(conn) << conn.error().message;
      paid_before = scalar(*conn, "SELECT COUNT(*) FROM rest_order WHERE json_extract(state_json, '$.status') = 'paid'");
      ASSERT_EQ(paid_before, leaves_paid ? 1 : 0) << "run " << run << ", step " << step << " at its " << name_of(window);
    }
    left_paid += static_cast<int>(paid_before);

    restaurant_testing::ServiceStarter starter;
    auto again = starter.start_signed_in(dir.path(), kSara);
    ASSERT_TRUE(again) << again.error().message;
    Restaurant& r = **again;
    auto counts = r.db([](pos_core::db::Connection& conn) -> RestResult<std::pair<std::int64_t, std::int64_t>> {
      auto paid = TRY(conn.query_int64(
          "SELECT COUNT(*) FROM rest_order WHERE json_extract(state_json, '$.status') = 'paid'"));
      auto audited = TRY(conn.query_int64(
          "SELECT COUNT(*) FROM audit_event WHERE event_type = 'paid_order_closed' AND "
          "json_extract(detail_json, '$.when') = 'start'"));
      return std::pair{paid.value_or(-1), audited.value_or(-1)};
    });
    ASSERT_TRUE(counts) << counts.error().message;
    EXPECT_EQ(counts->first, 0) << "run " << run;
    EXPECT_EQ(counts->second, left_paid) << "run " << run;
    // An order the kill caught before its payment is still to pay: it is
    // taken off (nothing was taken on it) before the table is tried.
    auto live = r.list_orders_local("");
    ASSERT_TRUE(live) << live.error().message;
    for (const auto& o : *live) {
      if (o.status != "open") continue;
      ASSERT_TRUE(order_void(r, parsed(fmt::format(R"({{"local_id":"{}","reason":"stopped"}})", o.local_id))));
    }
    // The table takes the next guests; the check order is taken off again.
    const std::string check = fmt::format("C-{}", run);
    auto opened = order_create(r, parsed(fmt::format(
                                      R"({{"local_id":"{}","order_type":"dine_in","table":"T1","covers":2}})", check)));
    ASSERT_TRUE(opened) << "run " << run << ": " << opened.error().message;
    ASSERT_TRUE(order_void(r, parsed(fmt::format(R"({{"local_id":"{}","reason":"check"}})", check))));
    if (::testing::Test::HasFailure()) return;
  }
  EXPECT_GE(left_paid, 1) << "no kill landed between a payment and its close";
}

}  // namespace
}  // namespace restaurant_core::service
