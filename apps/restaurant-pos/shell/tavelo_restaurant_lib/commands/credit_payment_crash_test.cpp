// Payments on account under a till killed with SIGKILL inside its
// payments, every request sent again after each restart with its own request
// id: in the end one receipt, one "Customer Payment" event and one
// "payment_received" row per request, never two.
//
// Each kill lands where the test chose it (tavelo_testing/step_stop.hpp):
// at the first write, the commit or the answer of a payment not yet
// recorded.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>

#include <fmt/format.h>

#include "pos_core/db/open.hpp"
#include "pos_core/types/receipt.hpp"
#include "restaurant_core/service/credit/receipts.hpp"
#include "restaurant_core/service/restaurant.hpp"
#include "restaurant_testing/outlet.hpp"
#include "restaurant_testing/service.hpp"
#include "tavelo_testing/child_process.hpp"
#include "tavelo_testing/parsed_json.hpp"
#include "tavelo_testing/step_stop.hpp"
#include "tavelo_testing/temp_dir.hpp"

namespace tavelo_restaurant_lib::commands {
namespace {

constexpr int kPayments = 100;

// The till: started over `dir`, it sends payments pay-0 .. pay-99 in order
// (the ones recorded before answer their first receipt) and reports "<n>" on
// `fd` for each answer; stops in `payment` at `window` to be killed (-1: never),
// else exits 0 after the last. Every wait is bounded or ended by the kill.
[[noreturn]] void pay_until_stopped(const std::filesystem::path& dir, int fd, int payment,
                                    tavelo_testing::StepWindow window) {
  restaurant_testing::ServiceStarter starter;
  auto started = starter.start(dir);
  if (!started) _exit(2);
  auto& r = **started;
  tavelo_testing::StepStop stop(fd, payment, window);
  auto hooked = r.app().with_db([&](pos_core::db::Connection& conn) -> pos_core::Result<void> {
    stop.hook(conn.raw());
    return {};
  });
  if (!hooked) _exit(6);
  for (int n = 0; n < kPayments; ++n) {
    pos_core::types::ReceiptInput in;
    in.customer_key = "CUST-A";
    in.mode_of_payment = n % 2 ? "Mode 1" : "Mode 0";
    in.amount = fmt::format("{}.{:02}", 1 + n, n);
    if (n % 2) in.reference = fmt::format("SLIP-{}", n);
    in.client_ref = fmt::format("pay-{}", n);
    stop.begin(n);
    auto receipt = restaurant_core::service::receive_credit_payment(r, in);
    if (!receipt) _exit(3);
    stop.answered(n);
    const std::string report = std::to_string(n) + "\n";
    if (write(fd, report.data(), report.size()) != static_cast<ssize_t>(report.size())) _exit(4);
  }
  _exit(0);
}

std::int64_t scalar_of(pos_core::db::Connection& conn, const std::string& sql) {
  auto v = conn.query_int64(sql);
  EXPECT_TRUE(v) << sql;
  return v && *v ? **v : -1;
}

// Each receipt has its one event and its one audit row, and no request has
// two receipts.
void expect_once_each(pos_core::db::Connection& conn, int run) {
  EXPECT_EQ(*conn.query_text("PRAGMA integrity_check"), "ok");
  const std::int64_t receipts = scalar_of(conn, "SELECT COUNT(*) FROM account_receipt");
  EXPECT_EQ(scalar_of(conn, "SELECT COUNT(DISTINCT client_ref) FROM account_receipt"), receipts) << run;
  EXPECT_EQ(scalar_of(conn, "SELECT COUNT(*) FROM sync_outbox WHERE aggregate_type = 'Customer Payment'"), receipts)
      << run;
  EXPECT_EQ(scalar_of(conn, "SELECT COUNT(*) FROM audit_event WHERE event_type = 'payment_received'"), receipts) << run;
  EXPECT_EQ(scalar_of(conn, "SELECT COUNT(*) FROM account_receipt a WHERE NOT EXISTS (SELECT 1 FROM sync_outbox o "
                            "WHERE o.aggregate_type = 'Customer Payment' AND o.aggregate_local_id = a.local_id) "
                            "OR NOT EXISTS (SELECT 1 FROM audit_event e WHERE e.event_type = 'payment_received' "
                            "AND e.entity_id = a.local_id)"),
            0)
      << "a receipt without its event or audit row, run " << run;
}

TEST(HouseAccountE2E, KilledTillRecordsEachPaymentOnce) {
  tavelo_testing::TempDir dir;
  {
    restaurant_testing::ServiceStarter starter;
    auto started = starter.start(dir.path());
    ASSERT_TRUE(started) << started.error().message;
    auto seeded = (*started)->app().with_db([&](pos_core::db::Connection& conn) -> pos_core::Result<void> {
      restaurant_testing::seed_outlet(conn, starter.clock->now(), tavelo_testing::parsed(R"({"enabled":1})"));
      restaurant_testing::edit_bootstrap(conn, starter.clock->now(),
                                         {{"features", R"({"restaurant_credit":1})"}, {"credit", R"({"enabled":1})"}});
      auto customer = conn.exec(
          "INSERT INTO customer (local_id, erp_name, customer_name, customer_name_lc, sync_state, created_at, "
          "updated_at, disabled, credit_enabled) VALUES ('c-a', 'CUST-A', 'Amal', 'amal', 'synced', 'x', 'x', 0, 1)");
      if (!customer) return std::unexpected(customer.error());
      return {};
    });
    ASSERT_TRUE(seeded) << seeded.error().message;
  }
  std::mt19937 random(20261228);
  bool finished = false;
  int killed = 0;
  for (int run = 0; run < 200 && !finished; ++run) {
    // Each run walks the payments from the first (those recorded answer
    // from their record at once) and stops in one not yet recorded, at a
    // window taken in turn; past the last payment it runs to the end.
    std::int64_t recorded = 0;
    {
      auto conn = pos_core::db::open_file(dir.path() / "tavelo-restaurant.db");
      ASSERT_TRUE(conn) << conn.error().message;
      recorded = scalar_of(*conn, "SELECT COUNT(*) FROM account_receipt");
    }
    const int payment = static_cast<int>(recorded) + static_cast<int>(random() % 25);
    const auto window = tavelo_testing::kStepWindows[static_cast<std::size_t>(run) % tavelo_testing::kStepWindows.size()];
    const bool to_stop = payment < kPayments;
    // The answers before it, then the line saying it stopped.
    const auto child = tavelo_testing::kill_after_lines(to_stop ? payment + 1 : kPayments + 1,
                                                        std::chrono::microseconds(0), [&](int fd) {
                                                          pay_until_stopped(dir.path(), fd, to_stop ? payment : -1,
                                                                            window);
                                                        });
    if (!to_stop) {
      ASSERT_TRUE(child.finished()) << "till failed (" << child.end() << "), run " << run;
      finished = true;
    } else {
      ASSERT_TRUE(child.killed) << "till failed (" << child.end() << "), run " << run;
      ASSERT_FALSE(child.lines.empty()) << "run " << run;
      ASSERT_EQ(child.lines.back(), tavelo_testing::StepStop::stopped_line(payment))
          << "the till did not stop at the " << name_of(window) << " of payment " << payment << ", run " << run;
      ++killed;
    }
    auto conn = pos_core::db::open_file(dir.path() / "tavelo-restaurant.db");
    ASSERT_TRUE(conn) << conn.error().message;
    expect_once_each(*conn, run);
    // A payment killed before its commit left nothing; one killed after it
    // stands, and its request is answered from its record on the next run.
    if (to_stop) {
      EXPECT_EQ(scalar_of(*conn, "SELECT COUNT(*) FROM account_receipt"),
                window == tavelo_testing::StepWindow::Answered ? payment + 1 : payment)
          << "killed at the " << name_of(window) << " of payment " << payment << ", run " << run;
    }
    if (::testing::Test::HasFailure()) return;
  }
  ASSERT_TRUE(finished);
  EXPECT_GE(killed, 3) << "the till was killed while it took the payments";
  std::printf("killed %d times\n", killed);
  auto conn = pos_core::db::open_file(dir.path() / "tavelo-restaurant.db");
  ASSERT_TRUE(conn);
  EXPECT_EQ(scalar_of(*conn, "SELECT COUNT(*) FROM account_receipt"), kPayments);
  EXPECT_EQ(scalar_of(*conn, "SELECT COUNT(*) FROM sync_outbox WHERE aggregate_type = 'Customer Payment'"), kPayments);
  EXPECT_EQ(scalar_of(*conn, "SELECT COUNT(*) FROM audit_event WHERE event_type = 'payment_received'"), kPayments);
  EXPECT_EQ(scalar_of(*conn, "SELECT SUM(amount_minor) FROM account_receipt"),
            [] {
              std::int64_t sum = 0;
              for (int n = 0; n < kPayments; ++n) sum += (1 + n) * 100 + n;
              return sum;
            }());
}

}  // namespace
}  // namespace tavelo_restaurant_lib::commands
