// Payments on account under a till killed with SIGKILL at random points,
// every request sent again after each restart with its own request id: in
// the end one receipt, one "Customer Payment" event and one
// "payment_received" row per request, never two.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <thread>

#include <fmt/format.h>

#include "pos_core/db/open.hpp"
#include "pos_core/types/receipt.hpp"
#include "restaurant_core/service/credit/receipts.hpp"
#include "restaurant_core/service/restaurant.hpp"
#include "restaurant_testing/outlet.hpp"
#include "restaurant_testing/service.hpp"
#include "tavelo_testing/child_process.hpp"
#include "tavelo_testing/parsed_json.hpp"
#include "tavelo_testing/temp_dir.hpp"

namespace tavelo_restaurant_lib::commands {
namespace {

constexpr int kPayments = 100;

// The till: started over `dir`, it sends payments pay-0 .. pay-99 in order
// (the ones recorded before answer their first receipt) and reports "<n>" on
// `fd` for each answer; exits 0 after the last. Bounded; killed sooner.
[[noreturn]] void pay_until_killed(const std::filesystem::path& dir, int fd) {
  restaurant_testing::ServiceStarter starter;
  auto started = starter.start(dir);
  if (!started) _exit(2);
  auto& r = **started;
  for (int n = 0; n < kPayments; ++n) {
    pos_core::types::ReceiptInput in;
    in.customer_key = "CUST-A";
    in.mode_of_payment = n % 2 ? "Mode 1" : "Mode 0";
    in.amount = fmt::format("{}.{:02}", 1 + n, n);
    if (n % 2) in.reference = fmt::format("SLIP-{}", n);
    in.client_ref = fmt::format("pay-{}", n);
    auto receipt = restaurant_core::service::receive_credit_payment(r, in);
    if (!receipt) _exit(3);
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
    // from their record at once), so the kill is counted from the first
    // payment not yet recorded; a short grace lands it within a payment or
    // two of that line however quickly this machine takes them.
    std::int64_t recorded = 0;
    {
      auto conn = pos_core::db::open_file(dir.path() / "tavelo-restaurant.db");
      ASSERT_TRUE(conn) << conn.error().message;
      recorded = scalar_of(*conn, "SELECT COUNT(*) FROM account_receipt");
    }
    const int kill_after = static_cast<int>(recorded) + static_cast<int>(random() % 30);
    const auto grace = std::chrono::microseconds(random() % 2000);
    const auto child = tavelo_testing::kill_after_lines(
        kill_after, grace, [&](int fd) { pay_until_killed(dir.path(), fd); });  // lands inside a later payment
    if (child.finished()) {
      finished = true;
    } else {
      ASSERT_TRUE(child.killed) << "till failed (" << child.end() << "), run " << run;
      ++killed;
    }
    auto conn = pos_core::db::open_file(dir.path() / "tavelo-restaurant.db");
    ASSERT_TRUE(conn) << conn.error().message;
    expect_once_each(*conn, run);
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
