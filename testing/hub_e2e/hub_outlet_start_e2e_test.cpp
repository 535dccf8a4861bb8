// A new outlet starting up as it is run: the in-memory site with the sample
// outlet on loopback HTTPS, one till set up against it and made the outlet
// hub by its manager, tills paired with it by their own commands, each
// through a byte relay from a loopback address of its own. Every party is a
// program of its own (the headless core); every connection is on loopback.
//
// - The hub is made while its own sync pulls the site's catalogue, the site
//   answering slowly, a few records a page: at three points of the dishes'
//   pages and once among the prices'. A till paired then holds the whole
//   menu (every dish and every price) within seconds, each time.
// - A till paired while another changes an order holds the change in its
//   own database within a second of its pairing, without asking for it.
// - The hub killed and started again while a stranger holds its port: the
//   hub says so (its Outlet hub view and status name the port in use), the
//   paired till names the cause it sees (a certificate that is not its
//   hub's) and sends the stranger nothing, and once the port is free the
//   hub serves again by itself and the till is back on it.
//
// Run under scripts/with-keyring: the tills keep their secrets in the
// session's Secret Service.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "hub_e2e_support.hpp"
#include "pos_core/json/value.hpp"
#include "sample_outlet.hpp"
#include "tavelo_testing/fake_erp.hpp"
#include "tavelo_testing/fake_erp_server.hpp"
#include "tavelo_testing/test_cert.hpp"

namespace {

namespace json = pos_core::json;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using hub_e2e::Answer;
using hub_e2e::count_in;
using hub_e2e::OutletTill;
using hub_e2e::SampleOutlet;
using hub_e2e::text_at;
using hub_e2e::within;

const json::Value* member(const json::Value& v, std::string_view key) { return v.is_object() ? v.find(key) : nullptr; }

// How many pages of `entity` the site was asked for so far.
std::size_t pages_asked(const tavelo_testing::FakeErp& erp, std::string_view entity) {
  std::size_t n = 0;
  for (const auto& p : erp.params("sync.pull_changes"))
    if (text_at(p, "entity") == entity) ++n;
  return n;
}

std::string menu_of(const OutletTill& till) {
  return std::to_string(count_in(till.data(), "SELECT COUNT(*) FROM item")) + " dishes, " +
         std::to_string(count_in(till.data(), "SELECT COUNT(*) FROM item_price")) + " prices";
}

class HubOutletStart : public ::testing::Test {
 protected:
  SampleOutlet outlet_;
};

TEST_F(HubOutletStart, AHubMadeWhileItPullsTheCatalogueHandsOutTheWholeMenu) {
  tavelo_testing::FakeErp& erp = outlet_.site().erp();
  const std::size_t dishes = erp.site_records("item").size();
  const std::size_t prices = erp.site_records("item_price").size();
  ASSERT_GE(dishes, 30u);
  ASSERT_GE(prices, dishes);
  struct Point {
    const char* entity;
    std::size_t page;  // the page of the entity under way when the hub is made
  };
  int round = 0;
  for (const Point at : {Point{"item", 1}, Point{"item", 3}, Point{"item", 5}, Point{"item_price", 2}}) {
    ++round;
    SCOPED_TRACE(std::string("the hub made during page ") + std::to_string(at.page) + " of " + at.entity);
    OutletTill hub{"Counter " + std::to_string(round)};
    erp.set_page_size(0);
    erp.set_pull_delay(0ms);
    ASSERT_NO_THROW(outlet_.set_up(hub));
    // The site hands its catalogue out anew, slowly and five records a page;
    // the till's next sync pages through it.
    erp.set_page_size(5);
    erp.set_pull_delay(300ms);
    erp.resend("item");
    erp.resend("item_price");
    const std::size_t before = pages_asked(erp, at.entity);
    ASSERT_TRUE(hub.call("sync_now").ok);
    ASSERT_TRUE(within(90s, [&] { return pages_asked(erp, at.entity) >= before + at.page; }));
    // The page asked for is on its way for 300 ms: the manager makes the till the hub.
    ASSERT_NO_THROW(outlet_.make_hub(hub));
    erp.set_pull_delay(0ms);
    OutletTill till{"Till " + std::to_string(round)};
    ASSERT_NO_THROW(outlet_.pair(till, hub, "127.0.0.2"));
    const auto whole = [&] {
      return count_in(till.data(), "SELECT COUNT(*) FROM item") == static_cast<std::int64_t>(dishes) &&
             count_in(till.data(), "SELECT COUNT(*) FROM item_price") == static_cast<std::int64_t>(prices);
    };
    EXPECT_TRUE(within(60s, [&] {
      if (whole()) return true;
      (void)till.call("sync_now");
      std::this_thread::sleep_for(200ms);
      return false;
    })) << "the paired till holds " << menu_of(till) << " of " << dishes << " and " << prices
        << "; the hub relays "
        << count_in(hub.data(), "SELECT COUNT(DISTINCT name) FROM hub_relay_log WHERE entity = 'item'") << " dishes and "
        << count_in(hub.data(), "SELECT COUNT(DISTINCT name) FROM hub_relay_log WHERE entity = 'item_price'")
        << " prices";
    till.core->stop();
    hub.core->stop();
  }
}

TEST_F(HubOutletStart, ATillPairedWhileAnotherChangesAnOrderHoldsTheChangeWithinASecond) {
  OutletTill hub{"Counter 1"};
  ASSERT_NO_THROW(outlet_.set_up(hub));
  ASSERT_NO_THROW(outlet_.make_hub(hub));
  OutletTill a{"Till A"};
  ASSERT_NO_THROW(outlet_.pair(a, hub, "127.0.0.2"));
  Answer created;
  ASSERT_TRUE(within(30s, [&] {
    created = a.call("order_create", R"({"payload":{"local_id":"A-1","order_type":"takeaway","items":[]}})");
    return created.ok;
  })) << created.message;
  // Till A changes its order, one change after another, each answered by the hub.
  std::mutex mu;
  std::vector<std::pair<Clock::time_point, int>> answered;
  std::atomic<bool> stop{false};
  std::thread changing([&] {
    for (int i = 1; !stop && i < 100'000; ++i) {
      const Answer done = a.call("order_update", R"({"payload":{"local_id":"A-1","ops":[{"op":"header","notes":"change )" +
                                                     std::to_string(i) + R"("}]}})");
      if (!done.ok) continue;
      std::lock_guard lock(mu);
      answered.emplace_back(Clock::now(), i);
    }
  });
  OutletTill b{"Till B"};
  b.relay.emplace("127.0.0.1", outlet_.hub_port(), "127.0.0.3");
  ASSERT_NO_THROW(outlet_.start(b));
  ASSERT_NO_THROW(outlet_.pair_only(b, hub));
  const auto paired = Clock::now();
  // What till B holds of A-1, read from its database as the time goes by.
  std::vector<std::pair<Clock::time_point, int>> held;
  while (Clock::now() < paired + 3s) {
    const std::string notes = hub_e2e::text_in(
        b.data(), "SELECT json_extract(state_json, '$.notes') FROM rest_order WHERE local_id = 'A-1'");
    if (notes.starts_with("change ")) held.emplace_back(Clock::now(), std::stoi(notes.substr(7)));
    std::this_thread::sleep_for(10ms);
  }
  stop = true;
  changing.join();
  // The first change answered after the pairing, and when B first held it (or a later one).
  std::optional<int> first;
  {
    std::lock_guard lock(mu);
    for (const auto& [at, i] : answered)
      if (at >= paired) {
        first = i;
        break;
      }
  }
  ASSERT_TRUE(first) << "till A made no change after the pairing";
  std::optional<Clock::time_point> got;
  for (const auto& [at, i] : held)
    if (i >= *first) {
      got = at;
      break;
    }
  ASSERT_TRUE(got) << "till B never held change " << *first << "\n" << b.said();
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(*got - paired);
  EXPECT_LE(took, 1000ms) << "till B held change " << *first << " " << took.count() << " ms after its pairing";
  std::printf("till B held the change %lld ms after its pairing\n", static_cast<long long>(took.count()));
}

TEST_F(HubOutletStart, AHubWhosePortAStrangerTookSaysSoAndServesOnceItIsFree) {
  OutletTill hub{"Counter 1"};
  ASSERT_NO_THROW(outlet_.set_up(hub));
  const std::uint16_t port = outlet_.make_hub(hub);
  OutletTill till{"Till A"};
  ASSERT_NO_THROW(outlet_.pair(till, hub, "127.0.0.2"));
  // The hub's program dies; another program takes its port at once.
  hub.core->kill_now();
  tavelo_testing::FakeErpServer::Options o;
  o.cert = tavelo_testing::make_test_cert("a stranger");
  o.port = port;
  auto stranger = std::make_unique<tavelo_testing::FakeErpServer>(o);
  ASSERT_NO_THROW(outlet_.start(hub));
  ASSERT_NO_THROW(SampleOutlet::sign_in(hub));
  // The hub's own view says why it does not serve, naming the port.
  Answer view;
  EXPECT_TRUE(within(30s, [&] {
    view = hub.call("outlet_hub");
    const json::Value* service = view.ok ? member(view.value, "service") : nullptr;
    const json::Value* problem = service ? member(*service, "problem") : nullptr;
    return problem && text_at(*problem, "kind") == "port_in_use" && member(*problem, "port")->is_number() &&
           member(*problem, "port")->number_as_double() == port && !member(*service, "listening")->as_bool();
  })) << json::to_string(view.value);
  const Answer status = hub.call("hub_status");
  ASSERT_TRUE(status.ok) << status.message;
  const json::Value* problem = member(status.value, "hubProblem");
  ASSERT_TRUE(problem && problem->is_object()) << json::to_string(status.value);
  EXPECT_EQ(text_at(*problem, "kind"), "port_in_use");
  EXPECT_NE(hub_e2e::program_log(hub.home.path()).find("branch master could not listen: Port " + std::to_string(port) +
                                                       " is already in use"),
            std::string::npos);
  // The paired till sees a stranger's certificate where its hub was, trusts
  // it with nothing and says so.
  Answer seen;
  EXPECT_TRUE(within(60s, [&] {
    (void)till.call("sync_now");
    seen = till.call("hub_status");
    const json::Value* p = seen.ok ? member(seen.value, "hubProblem") : nullptr;
    return p && p->is_object() && text_at(*p, "kind") == "certificate" &&
           !member(seen.value, "hubReachable")->as_bool();
  })) << json::to_string(seen.value);
  EXPECT_GT(stranger->failed_handshakes(), 0u);
  EXPECT_TRUE(stranger->requests().empty()) << "a request reached the stranger: " << stranger->requests().front().target;
  // The stranger ends; the hub takes its port by itself and serves.
  stranger.reset();
  EXPECT_TRUE(within(60s, [&] {
    view = hub.call("outlet_hub");
    const json::Value* service = view.ok ? member(view.value, "service") : nullptr;
    return service && member(*service, "listening")->as_bool() && member(*service, "problem")->is_null();
  })) << json::to_string(view.value);
  EXPECT_NE(hub_e2e::program_log(hub.home.path()).find("branch master listening"), std::string::npos);
  EXPECT_TRUE(within(60s, [&] {
    (void)till.call("sync_now");
    seen = till.call("hub_status");
    return seen.ok && member(seen.value, "hubReachable")->as_bool() && member(seen.value, "hubProblem")->is_null();
  })) << json::to_string(seen.value);
  // And the till works through it again.
  Answer created;
  EXPECT_TRUE(within(30s, [&] {
    created = till.call("order_create", R"({"payload":{"local_id":"BACK-1","order_type":"takeaway","items":[]}})");
    return created.ok;
  })) << created.message;
  EXPECT_TRUE(within(30s, [&] {
    return count_in(hub.data(), "SELECT COUNT(*) FROM rest_order WHERE local_id = 'BACK-1'") == 1;
  }));
}

}  // namespace
