// Paired tills keeping their connections to the outlet hub, run as an outlet
// runs: the sample site on loopback HTTPS, one till made the hub, tills
// paired by their own commands, each the real program behind a byte relay
// (whose count of accepted connections is the number of TCP and TLS
// connections the till opened to the hub).
//
// - Two tills change their orders, a change every 100 ms each (every tenth
//   a dish added and fired to the kitchen), while two others only follow
//   the hub. Every till, the following ones included, opens at most 0.05
//   new connections per change, polls and fires included; every till holds
//   the last change. Then the outlet goes quiet for 45 s: the hub closes a
//   connection idle for 15 s, so a till's calls (a device report after each
//   long poll, a sync now and then) may connect anew once per 15 quiet
//   seconds, at most 3 in all, while its long poll keeps its own connection
//   from one poll to the next (no connection opened on its lane). (Each
//   till's update check, once every six hours over a connection of its own,
//   is let happen before the counting.)
// - Eight tills paired at once, all from one address (127.0.0.1): every
//   pairing is taken, every till then changes an order, and the hub never
//   says "hub connection limit reached".
//
// TAVELO_E2E_CORE names another build's headless core for the hub and the
// tills (the same figures before a change). Run under scripts/with-keyring:
// the tills keep their secrets in the session's Secret Service.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "hub_e2e_support.hpp"
#include "hub_stations.hpp"
#include "pos_core/json/value.hpp"
#include "sample_outlet.hpp"

namespace {

namespace json = pos_core::json;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using hub_e2e::Answer;
using hub_e2e::OutletTill;
using hub_e2e::SampleOutlet;
using hub_e2e::within;

constexpr std::string_view kDish = "CHICKEN-MANDI";
constexpr std::string_view kLimitLine = "hub connection limit reached";

std::string order_of(const std::string& id) {
  return hub_e2e::station_order(id, "Hot Kitchen", {std::string(kDish), "38", "L0"});
}

// The notes of an order as a till's own database holds them.
std::string notes_on(const OutletTill& till, const std::string& id) {
  return hub_e2e::text_in(till.data(),
                          "SELECT json_extract(state_json, '$.notes') FROM rest_order WHERE local_id = '" + id + "'");
}

class HubLinkConnections : public ::testing::Test {
 protected:
  HubLinkConnections() {
    if (const char* program = std::getenv("TAVELO_E2E_CORE"); program && *program) outlet_.use_program(program);
  }
  void open_order(const OutletTill& till, const std::string& id) {
    Answer opened;
    ASSERT_TRUE(within(60s, [&] { return (opened = till.call("order_create", order_of(id))).ok; }))
        << till.name << ": " << opened.message;
  }
  std::size_t limit_lines(const OutletTill& hub) const {
    return hub_e2e::count_of(hub_e2e::program_log(hub.home.path()), kLimitLine);
  }

  SampleOutlet outlet_;
};

struct Changes {
  std::size_t answered = 0;
  std::size_t refused = 0;
  std::string last_note;
};

// A change every 100 ms until `until`: a note, or every tenth a dish added
// and then fired.
Changes change_paced(const OutletTill& till, const std::string& id, Clock::time_point until) {
  Changes r;
  auto next = Clock::now();
  for (int i = 1; Clock::now() < until && i < 100'000; ++i) {
    next += 100ms;
    std::this_thread::sleep_until(next);
    const bool fire = i % 10 == 0;
    std::string args;
    std::string note;
    if (fire) {
      args = R"({"payload":{"local_id":")" + id + R"("}})";
    } else if (i % 10 == 9) {
      args = R"({"payload":{"local_id":")" + id + R"(","ops":[{"op":"add","line":{"line_id":"L)" + std::to_string(i) +
             R"(","item_code":")" + std::string(kDish) + R"(","qty":"1","rate":"38","station":"Hot Kitchen"}}]}})";
    } else {
      note = "change " + std::to_string(i);
      args = R"({"payload":{"local_id":")" + id + R"(","ops":[{"op":"header","notes":")" + note + R"("}]}})";
    }
    const Answer done = till.call(fire ? "order_fire" : "order_update", args);
    if (!done.ok) {
      if (++r.refused <= 3) std::fprintf(stderr, "%s: refused: %s\n", till.name.c_str(), done.message.c_str());
      continue;
    }
    ++r.answered;
    if (!note.empty()) r.last_note = note;
  }
  return r;
}

TEST_F(HubLinkConnections, TillsThatChangeAndTillsThatFollowKeepTheirConnections) {
  OutletTill hub{"Counter 1"};
  ASSERT_NO_THROW(outlet_.set_up(hub));
  ASSERT_NO_THROW(outlet_.make_hub(hub));
  std::vector<std::unique_ptr<OutletTill>> tills;
  for (int i = 0; i < 4; ++i) {
    tills.push_back(std::make_unique<OutletTill>("Till " + std::to_string(i + 1)));
    ASSERT_NO_THROW(outlet_.pair(*tills.back(), hub, "127.0.0." + std::to_string(31 + i)));
  }
  const std::vector<std::string> orders{"LINK-A", "LINK-B"};
  for (std::size_t i = 0; i < orders.size(); ++i) open_order(*tills[i], orders[i]);
  // Each till's first update check (then one every six hours) goes to the
  // hub over a connection of its own: it is made before the counting.
  for (const auto& t : tills)
    ASSERT_TRUE(within(150s, [&] {
      const Answer status = t->call("update_status");
      const json::Value* checked = status.ok && status.value.is_object() ? status.value.find("lastCheckedAt") : nullptr;
      return checked && checked->is_string();
    })) << t->name << " made no update check";
  const auto accepted = [&] {
    std::vector<std::size_t> n;
    for (const auto& t : tills) n.push_back(t->relay->accepted());
    return n;
  };

  // Tills 1 and 2 change their orders for 20 s; tills 3 and 4 follow.
  const std::vector<std::size_t> before = accepted();
  const auto until = Clock::now() + 20s;
  std::vector<Changes> made(orders.size());
  {
    std::vector<std::thread> changing;
    for (std::size_t i = 0; i < orders.size(); ++i)
      changing.emplace_back([&, i] { made[i] = change_paced(*tills[i], orders[i], until); });
    for (auto& t : changing) t.join();
  }
  std::size_t changes = 0;
  for (const Changes& c : made) {
    changes += c.answered;
    EXPECT_EQ(c.refused, 0u);
  }
  ASSERT_GE(changes, 100u) << "the tills made too few changes to count";
  // Every till holds the last change of each order.
  for (std::size_t f = 0; f < tills.size(); ++f)
    for (std::size_t i = 0; i < orders.size(); ++i)
      EXPECT_TRUE(within(10s, [&] { return notes_on(*tills[f], orders[i]) == made[i].last_note; }))
          << tills[f]->name << " holds \"" << notes_on(*tills[f], orders[i]) << "\" of " << orders[i] << ", not \""
          << made[i].last_note << "\"";
  const std::vector<std::size_t> after = accepted();
  std::size_t opened = 0;
  for (std::size_t i = 0; i < tills.size(); ++i) {
    opened += after[i] - before[i];
    std::printf("%s opened %zu connections over %zu changes\n", tills[i]->name.c_str(), after[i] - before[i], changes);
  }
  const double per_change = static_cast<double>(opened) / static_cast<double>(changes);
  std::printf("connections per change: %.3f (%zu over %zu changes)\n", per_change, opened, changes);
  EXPECT_LE(per_change, 0.05) << opened << " connections over " << changes << " changes";

  // The outlet quiet for 45 s: a till's calls connect anew at most once per
  // 15 s of quiet, its long poll never.
  const std::vector<std::size_t> quiet = accepted();
  std::vector<std::size_t> logged;
  for (const auto& t : tills) logged.push_back(hub_e2e::program_log(t->home.path()).size());
  std::this_thread::sleep_for(45s);
  const std::vector<std::size_t> later = accepted();
  for (std::size_t i = 0; i < tills.size(); ++i) {
    const std::string said = hub_e2e::program_log(tills[i]->home.path()).substr(logged[i]);
    const std::size_t polls = hub_e2e::count_of(said, R"(kept connection opened lane="long poll")");
    std::printf("%s opened %zu connections in 45 s of quiet, %zu of them for its long poll\n",
                tills[i]->name.c_str(), later[i] - quiet[i], polls);
    EXPECT_LE(later[i] - quiet[i], 3u) << tills[i]->name << " while the outlet was quiet; it logged:\n" << said;
    EXPECT_EQ(polls, 0u) << tills[i]->name << "'s long poll while the outlet was quiet; it logged:\n" << said;
  }
  EXPECT_EQ(limit_lines(hub), 0u);
}

TEST_F(HubLinkConnections, EightTillsPairedAtOnceFromOneAddressAllPair) {
  OutletTill hub{"Counter 1"};
  ASSERT_NO_THROW(outlet_.set_up(hub));
  ASSERT_NO_THROW(outlet_.make_hub(hub));
  constexpr int kTills = 8;
  std::vector<std::unique_ptr<OutletTill>> tills;
  std::vector<std::string> codes;
  for (int i = 0; i < kTills; ++i) {
    tills.push_back(std::make_unique<OutletTill>("Till " + std::to_string(i + 1)));
    tills.back()->relay.emplace("127.0.0.1", outlet_.hub_port(), "127.0.0.1");
    ASSERT_NO_THROW(outlet_.start(*tills.back()));
    const Answer code = hub.call("device_pairing_code");
    ASSERT_TRUE(code.ok) << code.message;
    codes.push_back(hub_e2e::text_at(code.value, "code"));
  }
  // Every till asks to be paired at the same moment.
  std::vector<Answer> paired(kTills);
  {
    std::vector<std::thread> pairing;
    for (int i = 0; i < kTills; ++i)
      pairing.emplace_back([&, i] {
        json::Value a = json::Value::object();
        a.push_member("address", SampleOutlet::via(*tills[i]));
        a.push_member("code", codes[i]);
        a.push_member("fingerprint", outlet_.fingerprint().substr(0, 16));
        a.push_member("deviceName", tills[i]->name);
        paired[i] = tills[i]->call("pair_with_hub", json::to_string(a));
      });
    for (auto& t : pairing) t.join();
  }
  int pairings = 0;
  for (int i = 0; i < kTills; ++i) {
    EXPECT_TRUE(paired[i].ok) << tills[i]->name << ": " << paired[i].message;
    if (paired[i].ok) ++pairings;
  }
  std::printf("%d of %d tills paired at once from one address\n", pairings, kTills);
  ASSERT_EQ(pairings, kTills);
  for (auto& t : tills) ASSERT_NO_THROW(outlet_.confirm(*t, hub));
  // Each signs its manager in and opens an order of its own, all at once.
  std::vector<std::string> failed(kTills);
  {
    std::vector<std::thread> working;
    for (int i = 0; i < kTills; ++i)
      working.emplace_back([&, i] {
        try {
          SampleOutlet::sign_in(*tills[i]);
          const Answer opened = tills[i]->call("order_create", order_of("ONE-ADDRESS-" + std::to_string(i)));
          if (!opened.ok) failed[i] = opened.message;
        } catch (const std::exception& e) {
          failed[i] = e.what();
        }
      });
    for (auto& t : working) t.join();
  }
  for (int i = 0; i < kTills; ++i) EXPECT_EQ(failed[i], "") << tills[i]->name;
  const std::size_t limits = limit_lines(hub);
  std::printf("\"%s\" lines on the hub: %zu\n", std::string(kLimitLine).c_str(), limits);
  EXPECT_EQ(limits, 0u);
}

}  // namespace
