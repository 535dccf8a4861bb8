// The till's kept connections to its ERP site against a hostile site: real
// tills pushing their sales over loopback HTTPS (certificate pinned,
// verification on) to a site that closes the kept connection between calls,
// closes it after reading a push (having booked it) and before answering,
// or holds a push's answer past the call's limit. Every sale reaches the site
// once, and only a call that a new connection would also have lost fails:
// the sync engine pushes it again, and the site answers "duplicate".
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include <fmt/format.h>

#include "pos_core/db/connection.hpp"
#include "pos_core/db/open.hpp"
#include "pos_core/erp/http.hpp"
#include "pos_core/repo/invoice.hpp"
#include "pos_core/repo/outbox.hpp"
#include "pos_core/sync/worker.hpp"
#include "tavelo_testing/fake_erp.hpp"
#include "tavelo_testing/fake_erp_server.hpp"
#include "tavelo_testing/https_till.hpp"
#include "tavelo_testing/sample_invoice.hpp"
#include "tavelo_testing/temp_dir.hpp"

namespace {

using namespace std::chrono_literals;
namespace erp = pos_core::erp;
namespace json = pos_core::json;
using pos_core::types::SyncPhase;
using tavelo_testing::FakeErp;
using tavelo_testing::FakeErpServer;
using tavelo_testing::HttpsTill;

constexpr int kFirstSales = 20;
constexpr int kSales = 60;

// Counts the calls of the transport it wraps that failed.
class CountedTransport final : public erp::ErpTransport {
 public:
  explicit CountedTransport(std::shared_ptr<const erp::ErpTransport> inner) : inner_(std::move(inner)) {}
  erp::ErpResult<json::Value> call(std::string_view method, const json::Value& params) const override {
    auto r = inner_->call(method, params);
    ++calls_;
    if (!r) ++failed_;
    return r;
  }
  erp::ErpResult<erp::RawAnswer> get_raw(std::string_view method, const erp::QueryPairs& q) const override {
    return inner_->get_raw(method, q);
  }
  std::size_t calls() const { return calls_.load(); }
  std::size_t failed() const { return failed_.load(); }
  const erp::http::KeptConnections* kept() const {
    return dynamic_cast<const erp::http::HttpTransport&>(*inner_).kept();
  }

 private:
  std::shared_ptr<const erp::ErpTransport> inner_;
  mutable std::atomic<std::size_t> calls_{0};
  mutable std::atomic<std::size_t> failed_{0};
};

std::string sale_id(int i) { return fmt::format("SALE-{:03}", i); }

// Sales [from, to) booked on the till, each queued for the site.
void sell(HttpsTill& till, int from, int to) {
  ASSERT_TRUE(till.app().with_db([&](pos_core::db::Connection& c) -> pos_core::Result<void> {
    for (int i = from; i < to; ++i)
      TRY(pos_core::repo::invoice::insert(c, tavelo_testing::sample_sale(sale_id(i), fmt::format("T01-{}", i)),
                                          till.clock().now()));
    return {};
  }));
  auto r = till.app().enqueue_with([&](pos_core::app::EventTx& tx) -> pos_core::Result<void> {
    for (int i = from; i < to; ++i) {
      pos_core::repo::outbox::NewEvent e;
      e.label = "Sale " + sale_id(i);
      e.aggregate_type = "Sales Invoice";
      e.operation = "submit";
      e.aggregate_local_id = sale_id(i);
      e.payload = json::Value::object();
      e.payload.push_member("customer", "Walk-in Customer");
      e.payload.push_member("items", json::Value::array());
      TRY(tx.enqueue(e));
    }
    return {};
  });
  ASSERT_TRUE(r) << r.error();
}

TEST(KeptSiteConnections, EverySaleReachesAHostileSiteOnce) {
  enum class Hostile { BetweenCalls, MidCall, Stalled };
  struct Case {
    const char* name;
    Hostile hostile;
    std::size_t failed_calls;  // lost as a new connection would have lost them
    bool pushed_twice;         // a booked batch arrived again, answered "duplicate"
  };
  for (const Case& c : {Case{"closed between calls", Hostile::BetweenCalls, 0, false},
                        Case{"closed after reading a push", Hostile::MidCall, 1, true},
                        Case{"a push's answer stalled", Hostile::Stalled, 1, true}}) {
    SCOPED_TRACE(c.name);
    FakeErpServer server;
    FakeErp site(server);
    tavelo_testing::TempDir dir;
    auto clock = std::make_shared<tavelo_testing::FakeClock>();
    HttpsTill::prepare(dir.path(), server.url(), *clock);
    erp::http::Timeouts limits;
    limits.call = 2s;
    limits.push = 2s;
    limits.connect = 5s;
    HttpsTill till(dir.path(), server.url(), server.fingerprint(), clock, limits);
    auto counted = std::make_shared<CountedTransport>(till.app().transport());
    till.app().set_transport(counted);

    sell(till, 0, kFirstSales);
    auto first = till.sync_until_idle(5);
    ASSERT_EQ(first.phase, SyncPhase::Idle) << first.last_error.value_or("");
    ASSERT_EQ(site.accepted().size(), static_cast<std::size_t>(kFirstSales));
    const auto opened_before = server.connections();

    switch (c.hostile) {
      case Hostile::BetweenCalls: {
        // The last answered connection turns idle at the site a moment
        // after its answer arrived here.
        std::size_t closed = 0;
        for (auto until = std::chrono::steady_clock::now() + 5s; closed == 0 && std::chrono::steady_clock::now() < until;)
          if ((closed = server.close_idle()) == 0) std::this_thread::sleep_for(5ms);
        ASSERT_GE(closed, 1u);
        break;
      }
      case Hostile::MidCall:
        server.spoil(FakeErpServer::core("sync.push_batch"), 1, FakeErpServer::Spoil::Drop);
        break;
      case Hostile::Stalled:
        server.spoil(FakeErpServer::core("sync.push_batch"), 1, FakeErpServer::Spoil::Stall, 4s);
        break;
    }
    sell(till, kFirstSales, kSales);
    const auto last = till.sync_until_idle(10);
    EXPECT_EQ(last.phase, SyncPhase::Idle) << last.last_error.value_or("");
    EXPECT_EQ(last.pending, 0);
    EXPECT_EQ(last.blocked, 0);

    // Each sale booked once at the site, under one name, and done here.
    const auto booked = site.accepted();
    std::set<std::string> sales;
    for (const auto& e : booked) sales.insert(e.local_id);
    EXPECT_EQ(booked.size(), static_cast<std::size_t>(kSales));
    EXPECT_EQ(sales.size(), static_cast<std::size_t>(kSales)) << "no sale booked twice";
    auto conn = pos_core::db::open_file(dir.path() / "tavelo-pos.db");
    ASSERT_TRUE(conn);
    EXPECT_EQ(conn->query_int64("SELECT COUNT(*) FROM sync_outbox WHERE state = 'done' AND aggregate_erp_name IS NOT "
                                "NULL AND last_error_code IS NULL")
                  ->value_or(-1),
              kSales);
    EXPECT_EQ(conn->query_int64("SELECT COUNT(*) FROM sales_invoice WHERE sync_state = 'synced' AND erp_name IS NOT NULL")
                  ->value_or(-1),
              kSales);

    EXPECT_EQ(counted->failed(), c.failed_calls) << "of " << counted->calls() << " calls";
    EXPECT_EQ(site.duplicates() > 0, c.pushed_twice) << site.duplicates();
    // The calls of both runs rode a few kept connections, not one each.
    ASSERT_NE(counted->kept(), nullptr);
    EXPECT_GE(counted->calls(), 6u);
    EXPECT_LE(server.connections() - opened_before, 2u);
    EXPECT_EQ(counted->kept()->opened(), server.connections());
  }
}

}  // namespace
