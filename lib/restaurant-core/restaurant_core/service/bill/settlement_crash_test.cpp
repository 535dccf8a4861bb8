// Settlements under a till killed with SIGKILL at random points: a settled
// part has its invoice, the invoice's outbox event and the bill progress
// together, or none of them; an invoice never lacks its settlement record.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <set>
#include <thread>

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

namespace restaurant_core::service {
namespace {

namespace json = pos_core::json;

// Serves as both a goal and a bound. The test stops its rounds once it has read back this many
// distinct settlement numbers, and a till pays at most ten times as many orders, 2000, in case the
// kill never comes.
constexpr int kSettlements = 200;

// The till: started over `dir`, it opens orders O-<n> and pays each in cash
// in one settlement, from the first number without an order on, and reports
// "<n>" on `fd` once the settlement answered. Never returns.
[[noreturn]] void settle_until_killed(const std::filesystem::path& dir, int fd) {
  restaurant_testing::ServiceStarter starter;
  // The PIN is sealed with this run's own keys.
  auto started = starter.start_signed_in(dir, {"sara", "Sara", "2468", {"Cashier"}});
  // Failures leave through _exit, which runs no exit handlers and flushes no stdio buffers. Each
  // step has its own code, so the end the parent prints for a till that stopped early tells which
  // step failed.
  if (!started) _exit(2);
  Restaurant& r = **started;
  auto first = r.db([](pos_core::db::Connection& c) -> RestResult<std::int64_t> {
    // Orders are numbered from 0 without gaps, so their count is the next free number: with O-0 to
    // O-6 stored it is 7. An order created but not settled when the till died is counted too, and
    // is left unpaid.
    auto n = c.query_int64("SELECT COUNT(*) FROM rest_order");
    if (!n) return error::fail(RestError(n.error()));
    return n->value_or(0);
  });
  if (!first) _exit(4);
  for (std::int64_t n = *first; n < *first + 10 * kSettlements; ++n) {  // bounded; killed much sooner
    const std::string id = fmt::format("O-{}", n);
    auto order = order_create(r, tavelo_testing::parsed(fmt::format(
                                     R"({{"local_id":"{}","order_type":"takeaway","items":[)"
                                     R"({{"line_id":"L1","item_code":"BURGER","qty":"2","rate":"5.00"}},)"
                                     R"({{"line_id":"L2","item_code":"COLA","qty":"1","rate":"1.50"}}]}})",
                                     id)));
    if (!order) _exit(5);
    // The amount has to equal the bill, 2 x 5.00 + 1.50 = 11.50. The 20 handed over leaves 8.50
    // change, which is not part of the payment.
    auto input = json::read<SettleInput>(tavelo_testing::parsed(fmt::format(
        R"({{"request":{{"orderLocalId":"{}","split":{{"mode":"none"}}}},"partId":"all",)"
        R"("payments":[{{"modeOfPayment":"Mode 0","amount":"11.50"}}],"tendered":"20"}})",
        id)));
    if (!input) _exit(6);
    auto settled = r.settle_bill(*input);
    if (!settled || !settled->settled) _exit(7);
    const std::string report = std::to_string(n) + "\n";
    // The number goes out after settle_bill answered, so a line the parent reads names a
    // settlement that has to outlive the kill. The reverse does not hold: a settlement may be
    // stored although its line was never written.
    if (write(fd, report.data(), report.size()) != static_cast<ssize_t>(report.size())) _exit(8);
  }
  _exit(0);
}

// Gives -1 for a failed query or a NULL, a value that no check here expects, so a broken statement
// cannot pass for a count of zero.
std::int64_t scalar(pos_core::db::Connection& conn, const std::string& sql) {
  auto v = conn.query_int64(sql);
  EXPECT_TRUE(v) << sql;
  return v && *v ? **v : -1;
}

// Every invoice with its record, event and progress; every paid order with
// its invoice; the reported settlements all there.
void expect_whole(pos_core::db::Connection& conn, const std::set<std::int64_t>& reported, int run) {
  // SQLite answers a single row "ok" for a sound file. The checks after this one count the rows
  // that break a rule, so 0 is the good answer.
  EXPECT_EQ(*conn.query_text("PRAGMA integrity_check"), "ok");
  EXPECT_EQ(scalar(conn, "SELECT COUNT(*) FROM sales_invoice s WHERE NOT EXISTS (SELECT 1 FROM rest_invoice_lines l "
                         "WHERE l.invoice_local_id = s.local_id)"),
            0)
      << "an invoice without its settlement record, run " << run;
  EXPECT_EQ(scalar(conn, "SELECT COUNT(*) FROM rest_invoice_lines l WHERE NOT EXISTS (SELECT 1 FROM sales_invoice s "
                         "WHERE s.local_id = l.invoice_local_id)"),
            0)
      << run;
  EXPECT_EQ(scalar(conn, "SELECT COUNT(*) FROM sales_invoice s WHERE NOT EXISTS (SELECT 1 FROM sync_outbox o WHERE "
                         "o.aggregate_type = 'Sales Invoice' AND o.aggregate_local_id = s.local_id)"),
            0)
      << "an invoice without its outbox event, run " << run;
  // A start closes the orders an earlier run left paid, and a close lets
  // the bill progress of a paid order go.
  EXPECT_EQ(scalar(conn, "SELECT COUNT(*) FROM rest_invoice_lines l JOIN rest_order o ON o.local_id = "
                         "l.order_local_id WHERE json_extract(o.state_json, '$.status') <> 'closed' AND NOT EXISTS "
                         "(SELECT 1 FROM rest_bill b WHERE b.order_local_id = l.order_local_id AND "
                         "json_extract(b.paid_json, '$.all') = l.invoice_local_id)"),
            0)
      << "an invoice missing from its bill progress, run " << run;
  // The till loop never closes an order itself. A closed order therefore comes from the closing
  // done at a later start, and has to carry that step's audit row.
  EXPECT_EQ(scalar(conn, "SELECT COUNT(*) FROM rest_order o WHERE json_extract(o.state_json, '$.status') = 'closed' "
                         "AND NOT EXISTS (SELECT 1 FROM audit_event a WHERE a.event_type = 'paid_order_closed' AND "
                         "a.entity_id = o.local_id)"),
            0)
      << "an order closed at the start without its audit row, run " << run;
  EXPECT_EQ(scalar(conn, "SELECT COUNT(*) FROM rest_bill b WHERE NOT EXISTS (SELECT 1 FROM rest_invoice_lines l WHERE "
                         "l.order_local_id = b.order_local_id)"),
            0)
      << "bill progress without its invoice, run " << run;
  EXPECT_EQ(scalar(conn, "SELECT COUNT(*) FROM rest_order o WHERE json_extract(o.state_json, '$.status') = 'paid' AND "
                         "NOT EXISTS (SELECT 1 FROM rest_invoice_lines l WHERE l.order_local_id = o.local_id)"),
            0)
      << run;
  // The count has to be exactly 1: 0 would be a lost settlement and 2 an order paid twice. The set
  // keeps the numbers of earlier runs, so later kills must not harm those either.
  for (std::int64_t n : reported)
    EXPECT_EQ(scalar(conn, fmt::format("SELECT COUNT(*) FROM rest_invoice_lines WHERE order_local_id = 'O-{}'", n)), 1)
        << "settlement " << n << " answered but is gone, run " << run;
}

// The rounds share one database file. A till starts over whatever the last kill left, settles more
// orders and is killed again, and the rows are checked between two tills.
TEST(SettlementCrashSlow, KilledTillKeepsEverySettlementWholeOrAbsent) {
  tavelo_testing::TempDir dir;
  {
    // This scope ends before the first till starts, so the restaurant used for seeding no longer
    // has the database open by then.
    restaurant_testing::ServiceStarter starter;
    auto started = starter.start(dir.path());
    ASSERT_TRUE(started) << started.error().message;
    auto seeded = (*started)->app().with_db([&](pos_core::db::Connection& conn) -> pos_core::Result<void> {
      restaurant_testing::seed_outlet(conn, starter.clock->now(), tavelo_testing::parsed(R"({"enabled":1})"));
      auto items = conn.exec(restaurant_testing::catalogue_item_sql("BURGER", "500") +
                             restaurant_testing::catalogue_item_sql("COLA", "150"));
      if (!items) return std::unexpected(items.error());
      tavelo_testing::add_cashier(conn, {"sara", "Sara", "2468", {"Cashier"}});
      return {};
    });
    ASSERT_TRUE(seeded) << seeded.error().message;
  }
  // A fixed seed repeats the same sequence of line counts and delays. Where in a settlement the
  // kill lands still depends on timing.
  std::mt19937 random(20261227);
  std::set<std::int64_t> reported;
  // A round asks for 20.5 lines on average, so about ten rounds reach the goal. The 60 is a
  // ceiling for slow runs.
  for (int run = 0; run < 60 && static_cast<int>(reported.size()) < kSettlements; ++run) {
    // The kill is due after 1 to 40 reported settlements and a further delay of 0 to 19999
    // microseconds.
    const int kill_after = 1 + static_cast<int>(random() % 40);
    const auto grace = std::chrono::microseconds(random() % 20000);
    const auto child = tavelo_testing::kill_after_lines(
        kill_after, grace, [&](int fd) { settle_until_killed(dir.path(), fd); });  // lands inside a later settlement
    ASSERT_TRUE(child.killed) << "till ended early: " << child.end();
    for (const std::string& line : child.lines) reported.insert(std::stoll(line));

    auto conn = pos_core::db::open_file(dir.path() / "tavelo-restaurant.db");
    ASSERT_TRUE(conn) << conn.error().message;
    expect_whole(*conn, reported, run);
    // Stops at the first round that broke a rule, because later tills would write over the
    // evidence in the same database.
    if (::testing::Test::HasFailure()) return;
  }
  EXPECT_GE(static_cast<int>(reported.size()), kSettlements);
}

}  // namespace
}  // namespace restaurant_core::service
