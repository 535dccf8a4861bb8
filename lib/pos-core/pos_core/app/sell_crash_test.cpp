// Sales killed with SIGKILL at random points: every stored sale is whole or
// absent, the offline numbers have no gap, and the database is intact.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <chrono>
#include <random>
#include <thread>

#include "pos_core/app/pos_app.hpp"
#include "pos_core/db/open.hpp"
#include "pos_core/types/invoice.hpp"
#include "pos_core/types/sale.hpp"
#include "tavelo_testing/sale_app.hpp"

namespace pos_core::app {
namespace {

constexpr std::int64_t kSales = 500;

// The child's body: sells until `left` sales are stored (or it is killed).
[[noreturn]] void sell_until_killed(tavelo_testing::AppFixture& fx, std::int64_t left) {
  auto app = fx.start();
  if (!app) _exit(2);
  types::SaleInput sale;
  sale.cart.lines = {tavelo_testing::cart_line("A", "1"), tavelo_testing::cart_line("B", "2")};
  sale.payments = {{"Card", "10.00", {}, {}}, {"Cash B", "20", {}, {}}};
  for (std::int64_t i = 0; i < left; ++i)
    if (!(*app)->sell(sale, json::Value(), {})) _exit(3);
  _exit(0);
}

std::int64_t scalar(db::Connection& conn, std::string_view sql) {
  auto n = conn.query_int64(sql);
  EXPECT_TRUE(n) << sql;
  return n && *n ? **n : -1;
}

TEST(SellCrashSlow, EverySaleIsWholeOrAbsentAfterEachKill) {
  tavelo_testing::SaleAppOptions options;
  options.start = false;
  tavelo_testing::SaleApp till(options);
  till.item(tavelo_testing::TestItem("A", "10.00"));
  till.item(tavelo_testing::TestItem("B", "4.00"));

  std::mt19937 random(20261227);
  // Short enough that a quick machine is still killed in the middle of its
  // sales more than once (up to 250 ms let it sell all of them at the first).
  std::uniform_int_distribution<int> wait_ms(5, 100);
  std::int64_t stored = 0;
  int kills = 0;
  for (int round = 0; round < 400 && stored < kSales; ++round) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) sell_until_killed(till.fixture(), kSales - stored);
    std::this_thread::sleep_for(std::chrono::milliseconds(wait_ms(random)));
    if (::kill(pid, SIGKILL) == 0) ++kills;
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) > 1) << "the child failed with " << WEXITSTATUS(status);

    auto conn = db::open_file(till.fixture().dir() / "tavelo-pos.db");
    ASSERT_TRUE(conn) << conn.error().message;
    auto check = conn->query_text("PRAGMA integrity_check");
    ASSERT_TRUE(check && *check);
    ASSERT_EQ(**check, "ok");
    stored = scalar(*conn, "SELECT COUNT(*) FROM sales_invoice");
    // Whole: every sale has its two lines, its two payments, its outbox
    // event and its audit row, and nothing exists without its sale.
    EXPECT_EQ(scalar(*conn, "SELECT COUNT(*) FROM sales_invoice s WHERE "
                            "(SELECT COUNT(*) FROM sales_invoice_item i WHERE i.invoice_local_id = s.local_id) <> 2 OR "
                            "(SELECT COUNT(*) FROM sales_invoice_payment p WHERE p.invoice_local_id = s.local_id) <> 2 OR "
                            "(SELECT COUNT(*) FROM sync_outbox o WHERE o.aggregate_local_id = s.local_id) <> 1 OR "
                            "(SELECT COUNT(*) FROM audit_event a WHERE a.entity_id = s.local_id "
                            " AND a.event_type = 'sale_submitted') <> 1"),
              0);
    EXPECT_EQ(scalar(*conn, "SELECT COUNT(*) FROM sales_invoice_item WHERE invoice_local_id NOT IN "
                            "(SELECT local_id FROM sales_invoice)"),
              0);
    EXPECT_EQ(scalar(*conn, "SELECT COUNT(*) FROM sync_outbox WHERE aggregate_type = 'Sales Invoice' AND "
                            "aggregate_local_id NOT IN (SELECT local_id FROM sales_invoice)"),
              0);
    EXPECT_EQ(scalar(*conn, "SELECT COUNT(*) FROM audit_event WHERE event_type = 'sale_submitted' AND "
                            "entity_id NOT IN (SELECT local_id FROM sales_invoice)"),
              0);
    // No gap: the numbers are T1-000001 .. T1-<count>, and the counter has
    // handed out exactly those.
    EXPECT_EQ(scalar(*conn, "SELECT COUNT(DISTINCT offline_number) FROM sales_invoice"), stored);
    if (stored > 0) {
      EXPECT_EQ(scalar(*conn, "SELECT MAX(CAST(substr(offline_number, 4) AS INTEGER)) FROM sales_invoice"), stored);
      EXPECT_EQ(scalar(*conn, "SELECT COUNT(*) FROM sales_invoice WHERE offline_number NOT LIKE 'T1-______%'"), 0);
    }
    EXPECT_EQ(scalar(*conn, "SELECT COALESCE((SELECT value FROM local_counter WHERE name = 'invoice_seq'), 0)"),
              stored);
    if (HasFailure()) return;
  }
  EXPECT_EQ(stored, kSales);
  EXPECT_GT(kills, 1);
}

}  // namespace
}  // namespace pos_core::app
