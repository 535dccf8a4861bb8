// House Account cancels under a till killed with SIGKILL inside its cancels
// (at a cancel's first write, its commit, and between its commit and its
// answer; tavelo_testing/step_stop.hpp): every cancel is sent again after
// each restart with its own reference. In the end each bill has exactly one
// return, and no reference ever made a second one.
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
#include "pos_core/json/record.hpp"
#include "restaurant_core/service/commands.hpp"
#include "restaurant_core/service/credit/facility.hpp"
#include "restaurant_core/service/credit_cancel/cancel.hpp"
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

constexpr int kBills = 50;

std::vector<std::string> sales_of(Restaurant& r) {
  std::vector<std::string> ids;
  (void)r.app().with_db([&](pos_core::db::Connection& conn) -> pos_core::Result<void> {
    auto st = TRY(conn.prepare("SELECT local_id FROM sales_invoice WHERE is_return = 0 ORDER BY offline_number"));
    while (TRY(st.step())) ids.push_back(st.text(0));
    return {};
  });
  return ids;
}

// The till: started over `dir`, it cancels the bills in order with the
// references cancel-0 .. cancel-49 and reports "<n>" on `fd` for each
// answer (a kept view, or "already cancelled" for a return whose answer was
// lost); stops in cancel `step` at `window` to be killed (-1: never), else
// exits 0 after the last. Every wait is bounded or ended by the kill.
// `secrets` is the keychain the till was set up with (the PIN check needs its keys).
[[noreturn]] void cancel_until_stopped(const std::filesystem::path& dir,
                                       const std::shared_ptr<tavelo_testing::MemorySecretStore>& secrets, int fd,
                                       int step, tavelo_testing::StepWindow window) {
  restaurant_testing::ServiceStarter starter;
  starter.secrets = secrets;
  auto started = starter.start(dir);
  if (!started) _exit(2);
  auto& r = **started;
  tavelo_testing::StepStop stop(fd, step, window);
  auto hooked = r.app().with_db([&](pos_core::db::Connection& conn) -> pos_core::Result<void> {
    stop.hook(conn.raw());
    return {};
  });
  if (!hooked) _exit(8);
  r.app().refresh_session();
  if (auto unlocked = r.app().unlock("sara", "2468"); !unlocked) {
    std::fprintf(stderr, "unlock: %s\n", unlocked.error().message.c_str());
    _exit(5);
  }
  const auto sales = sales_of(r);
  if (sales.size() != kBills) _exit(6);
  for (int n = 0; n < kBills; ++n) {
    CreditApprovalRequest request;
    request.action = pos_core::service::approvals::ApprovalAction::Return;
    request.subject = "invoice " + sales[static_cast<std::size_t>(n)];
    request.approver = "omar";
    request.pin = "1357";
    auto approval = approve_credit(r, request);
    if (!approval) _exit(7);
    credit_cancel::CancelInput in;
    in.bill_key = "local:" + sales[static_cast<std::size_t>(n)];
    in.reason = "Wrong customer";
    in.client_ref = fmt::format("cancel-{}", n);
    in.approvals.push_back(*approval);
    stop.begin(n);
    auto view = cancel_credit_bill(r, in);
    if (!view && !(view.error().kind == ErrorCode::AlreadyCancelled &&
                   view.error().message == credit_cancel::kAlreadyCancelled))
      _exit(3);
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

// No sale has two returns, and every kept answer names a stored return.
void expect_one_return_each(pos_core::db::Connection& conn, int run) {
  EXPECT_EQ(*conn.query_text("PRAGMA integrity_check"), "ok");
  EXPECT_EQ(scalar_of(conn, "SELECT COUNT(*) FROM (SELECT return_against_local_id FROM sales_invoice WHERE "
                            "is_return = 1 GROUP BY return_against_local_id HAVING COUNT(*) > 1)"),
            0)
      << "a bill returned twice, run " << run;
  EXPECT_EQ(scalar_of(conn, "SELECT COUNT(*) FROM rest_credit_cancel k WHERE NOT EXISTS (SELECT 1 FROM "
                            "sales_invoice r WHERE r.local_id = k.return_local_id AND r.is_return = 1)"),
            0)
      << run;
  EXPECT_EQ(scalar_of(conn, "SELECT COUNT(*) FROM sales_invoice r WHERE r.is_return = 1 AND NOT EXISTS (SELECT 1 "
                            "FROM sync_outbox o WHERE o.aggregate_local_id = r.local_id)"),
            0)
      << "a return without its document, run " << run;
}

TEST(CreditCancelE2E, KilledTillReturnsEachBillOnce) {
  tavelo_testing::TempDir dir;
  std::shared_ptr<tavelo_testing::MemorySecretStore> secrets;
  {
    restaurant_testing::ServiceStarter starter;
    secrets = starter.secrets;
    auto started = starter.start(dir.path());
    ASSERT_TRUE(started) << started.error().message;
    auto& r = **started;
    auto seeded = r.app().with_db([&](pos_core::db::Connection& conn) -> pos_core::Result<void> {
      restaurant_testing::seed_outlet(conn, starter.clock->now(), tavelo_testing::parsed(R"({"enabled":1})"));
      restaurant_testing::edit_bootstrap(conn, starter.clock->now(),
                                         {{"features", R"({"restaurant_credit":1})"},
                                          {"credit", R"({"enabled":1})"},
                                          {"approvals", R"({"approver_roles":["Manager"],"required":["return"]})"}});
      TRY(conn.exec(restaurant_testing::catalogue_item_sql("BURGER", "500")));
      TRY(conn.exec(restaurant_testing::house_account_customer_sql()));
      tavelo_testing::add_cashier(conn, {"sara", "Sara", "2468", {"Cashier"}});
      tavelo_testing::add_cashier(conn, {"omar", "Omar", "1357", {"Manager"}});
      return {};
    });
    ASSERT_TRUE(seeded) << seeded.error().message;
    r.app().refresh_session();
    ASSERT_TRUE(r.app().unlock("sara", "2468"));
    for (int n = 0; n < kBills; ++n) {
      auto made = order_create(
          r, tavelo_testing::parsed(fmt::format(
                 R"({{"local_id":"O-{}","order_type":"takeaway","items":[)"
                 R"({{"line_id":"L1","item_code":"BURGER","qty":"2","rate":"5.00"}}]}})",
                 n)));
      ASSERT_TRUE(made) << made.error().message;
      auto input = pos_core::json::read<SettleInput>(tavelo_testing::parsed(fmt::format(
          R"({{"request":{{"orderLocalId":"O-{}","split":{{"mode":"none"}}}},"partId":"all",)"
          R"("payments":[{{"modeOfPayment":"Mode 0","amount":"4.00"}}],)"
          R"("credit":{{"customerKey":"CUST-A","amount":"6"}}}})",
          n)));
      ASSERT_TRUE(input) << input.error();
      auto paid = r.settle_bill(*input);
      ASSERT_TRUE(paid) << paid.error().message;
    }
    ASSERT_EQ(sales_of(r).size(), static_cast<std::size_t>(kBills));
  }
  std::mt19937 random(20261228);
  bool finished = false;
  int killed = 0;
  for (int run = 0; run < 200 && !finished; ++run) {
    // Stopped in a cancel a few beyond the bills already returned (each
    // resent first), at a window taken in turn; past the last it runs to the
    // end.
    int returned = 0;
    {
      auto conn = pos_core::db::open_file(dir.path() / "tavelo-restaurant.db");
      ASSERT_TRUE(conn) << conn.error().message;
      returned = static_cast<int>(scalar_of(*conn, "SELECT COUNT(*) FROM sales_invoice WHERE is_return = 1"));
    }
    const int step = returned + static_cast<int>(random() % 8);
    const auto window = tavelo_testing::kStepWindows[static_cast<std::size_t>(run) % tavelo_testing::kStepWindows.size()];
    const bool to_stop = step < kBills;
    // The answers before it, then the line saying it stopped.
    const auto child = tavelo_testing::kill_after_lines(
        to_stop ? step + 1 : kBills + 1, std::chrono::microseconds(0),
        [&](int fd) { cancel_until_stopped(dir.path(), secrets, fd, to_stop ? step : -1, window); });
    if (!to_stop) {
      ASSERT_TRUE(child.finished()) << "till failed (" << child.end() << "), run " << run;
      finished = true;
    } else {
      ASSERT_TRUE(child.killed) << "till failed (" << child.end() << "), run " << run;
      ASSERT_FALSE(child.lines.empty()) << "run " << run;
      ASSERT_EQ(child.lines.back(), tavelo_testing::StepStop::stopped_line(step))
          << "the till did not stop at the " << name_of(window) << " of cancel " << step << ", run " << run;
      ++killed;
    }
    {
      // A cancel killed before its commit left no return; one killed after
      // it stands, and is answered from what it kept on the next run.
      auto conn = pos_core::db::open_file(dir.path() / "tavelo-restaurant.db");
      ASSERT_TRUE(conn) << conn.error().message;
      if (to_stop) {
        EXPECT_EQ(scalar_of(*conn, "SELECT COUNT(*) FROM sales_invoice WHERE is_return = 1"),
                  window == tavelo_testing::StepWindow::Answered ? step + 1 : step)
            << "killed at the " << name_of(window) << " of cancel " << step << ", run " << run;
      }
    }
    auto conn = pos_core::db::open_file(dir.path() / "tavelo-restaurant.db");
    ASSERT_TRUE(conn) << conn.error().message;
    expect_one_return_each(*conn, run);
    if (::testing::Test::HasFailure()) return;
  }
  ASSERT_TRUE(finished);
  EXPECT_GE(killed, 3) << "the till was killed while it cancelled the bills";
  std::printf("killed %d times\n", killed);
  auto conn = pos_core::db::open_file(dir.path() / "tavelo-restaurant.db");
  ASSERT_TRUE(conn);
  EXPECT_EQ(scalar_of(*conn, "SELECT COUNT(*) FROM sales_invoice WHERE is_return = 1"), kBills);
  EXPECT_EQ(scalar_of(*conn, "SELECT COUNT(DISTINCT return_against_local_id) FROM sales_invoice WHERE is_return = 1"),
            kBills);
  EXPECT_LE(scalar_of(*conn, "SELECT COUNT(*) FROM rest_credit_cancel"), kBills);
}

}  // namespace
}  // namespace restaurant_core::service
