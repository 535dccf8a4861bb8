// A till removed on the outlet hub while it writes, run as an outlet runs
// it: the sample site on loopback HTTPS, one till made the hub, a device
// paired by "hub.pair" with the hub's code and confirmed as a till, and
// eight links of that device (the test's own TLS clients, from a loopback
// address of their own) sending "hub.heartbeat", the restaurant's
// "order_event" (a takeaway order of the sample menu) and "sync.push_batch"
// (a customer) one after another while the hub's manager removes the
// device ("revoke_device").
//
// Each round reads the device's rows on the hub (its hub_terminal row, with
// the pending count each heartbeat sets anew, and its count of recorded
// events) again and again from the test while the links run, once right
// after the removal answered and once when the links are done: nothing the
// device sent changes them after a read that showed it removed, or after
// the removal answered; no write sent after the removal answered is
// answered 200; and the removal is stamped no earlier than the device's
// last contact it let land. A bounded number of rounds, each with a device of its own.
//
// TAVELO_E2E_CORE names another build's headless core for the hub (the
// same run before a change). Run under scripts/with-keyring: the hub keeps
// its secrets in the session's Secret Service.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "hub_e2e_support.hpp"
#include "pos_core/json/value.hpp"
#include "sample_outlet.hpp"
#include "tavelo_testing/hub_client.hpp"

namespace {

namespace json = pos_core::json;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Headers = std::vector<std::pair<std::string, std::string>>;
using hub_e2e::Answer;
using hub_e2e::OutletTill;
using hub_e2e::SampleOutlet;
using hub_e2e::within;
using tavelo_testing::HubConnection;

constexpr int kRounds = 12;
constexpr int kLinks = 8;

// The device's rows on the hub as one text: its removal, last contact and
// pending count, and how many of its events the hub recorded.
struct Rows {
  bool revoked = false;
  std::string text;
  std::string revoked_at;
  std::string last_seen_at;
};

std::optional<Rows> rows_of(pos_core::db::Connection& conn, const std::string& terminal_id) {
  auto st = conn.prepare(
      "SELECT revoked, COALESCE(last_seen_at, ''), COALESCE(pending, -1), "
      "(SELECT COUNT(*) FROM branch_event WHERE terminal_id = ?1), COALESCE(revoked_at, '') "
      "FROM hub_terminal WHERE terminal_id = ?1");
  if (!st || !st->bind_all(terminal_id)) return std::nullopt;
  auto row = st->step();
  if (!row || !*row) return std::nullopt;
  Rows r;
  r.revoked = st->int64(0) != 0;
  r.text = "revoked " + std::to_string(st->int64(0)) + ", last seen " + st->text(1) + ", pending " +
           std::to_string(st->int64(2)) + ", events " + std::to_string(st->int64(3));
  r.last_seen_at = st->text(1);
  r.revoked_at = st->text(4);
  return r;
}

// One request a link sent, and how it was answered (0: no answer).
struct Sent {
  std::string kind;
  Clock::time_point at;
  unsigned status = 0;
};

class HubRevokedWrites : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* program = std::getenv("TAVELO_E2E_CORE"); program && *program) outlet_.use_program(program);
    ASSERT_NO_THROW(outlet_.set_up(hub_));
    ASSERT_NO_THROW(outlet_.make_hub(hub_));
  }

  std::expected<HubConnection, std::string> open(const std::string& source) const {
    tavelo_testing::HubConnectOptions o;
    o.port = outlet_.hub_port();
    o.fingerprint = outlet_.fingerprint();
    o.source = source;
    o.timeout = 10s;
    return HubConnection::open(o);
  }

  SampleOutlet outlet_;
  OutletTill hub_{"Counter 1"};
};

// The body of request `n` of one kind: a heartbeat with a pending count of
// its own, a takeaway order of Hummus for the Hot Kitchen, a customer.
std::string body_of(const std::string& kind, const std::string& device_id, const std::string& tag, int n) {
  if (kind == "hub.heartbeat") return R"({"pending":)" + std::to_string(n) + "}";
  json::Value payload = json::Value::object();
  json::Value args = json::Value::object();
  if (kind == "order_event") {
    payload.push_member("local_id", "O-" + tag);
    payload.push_member("order_type", "takeaway");
    json::Value line = json::Value::object();
    line.push_member("line_id", "L1");
    line.push_member("item_code", "HUMMUS");
    line.push_member("qty", "1");
    line.push_member("rate", "15");
    line.push_member("station", "Hot Kitchen");
    json::Value items = json::Value::array();
    items.push(std::move(line));
    payload.push_member("items", std::move(items));
    args.push_member("event", hub_e2e::till_event("ev-" + tag, "Tavelo Order", "create", payload));
    return json::to_string(args);
  }
  payload.push_member("local_id", "C-" + tag);
  payload.push_member("customer_name", "نورة العتيبي " + tag);
  json::Value events = json::Value::array();
  events.push(hub_e2e::till_event("ev-" + tag, "Customer", "submit", payload));
  args.push_member("device_id", device_id);
  args.push_member("events", std::move(events));
  return json::to_string(args);
}

std::string path_of(const std::string& kind) {
  if (kind == "order_event") return "/api/method/tavelo_restaurant.api.order_event";
  return "/api/method/tavelo_pos_api.api." + kind;
}

TEST_F(HubRevokedWrites, NothingARemovedTillSendsLandsAfterItsRemovalAnswered) {
  static const std::vector<std::string> kKinds = {"hub.heartbeat", "order_event", "sync.push_batch"};
  std::atomic<int> counter{0};
  std::vector<std::string> faults;
  int late_rounds = 0;
  // Writes of each kind answered 200 before a removal, in all rounds.
  std::map<std::string, int> served;
  for (int round = 0; round < kRounds; ++round) {
    const std::string device_id = "dev-terrace-" + std::to_string(round);
    const hub_e2e::PairedDevice paired = hub_e2e::pair_device(outlet_, hub_, device_id, "Terrace till " + device_id);
    const std::string& terminal = paired.terminal_id;
    const std::string authorization = paired.authorization();
    const std::string from = "127.0.4." + std::to_string(10 + round);

    // The hub's rows read from the test, as often as they can be.
    std::atomic<bool> watching{true};
    std::mutex mu;
    std::vector<std::string> changed;
    std::optional<std::string> seen_removed;
    std::thread watch([&] {
      auto conn = hub_e2e::database_of(hub_.data());
      while (watching) {
        if (auto rows = rows_of(conn, terminal)) {
          std::lock_guard lock(mu);
          if (seen_removed && rows->text != *seen_removed) {
            changed.push_back("after a read that showed it removed (" + *seen_removed + "): " + rows->text);
            seen_removed = rows->text;
          }
          if (rows->revoked && !seen_removed) seen_removed = rows->text;
        }
        std::this_thread::sleep_for(1ms);
      }
    });

    // Eight links, each a request after another, the three kinds in turn.
    std::atomic<bool> sending{true};
    std::atomic<int> answered{0};
    std::vector<std::vector<Sent>> sent(kLinks);
    std::vector<std::thread> links;
    for (int l = 0; l < kLinks; ++l) {
      links.emplace_back([&, l] {
        auto c = open(from);
        bool reopened = false;
        for (int i = l; sending; ++i) {
          if (!c) {
            // As a till does: one new connection, then the next call on it.
            if (reopened) break;
            reopened = true;
            c = open(from);
            if (!c) break;
          }
          const std::string& kind = kKinds[static_cast<std::size_t>(i) % kKinds.size()];
          const int n = ++counter;
          Headers h{{"Authorization", authorization}, {"Content-Type", "application/json"}};
          Sent s{kind, Clock::now(), 0};
          auto r = c->request("POST", path_of(kind), body_of(kind, device_id, std::to_string(n), n), h, 10s);
          if (r) {
            s.status = r->status;
            if (r->status == 200) ++answered;
          }
          sent[static_cast<std::size_t>(l)].push_back(s);
          if (!r || r->status != 200) c = std::unexpected(std::string("refused"));
        }
      });
    }
    // Once the links are at work, the manager removes the device.
    ASSERT_TRUE(within(20s, [&] { return answered >= 3 * kLinks; })) << "the links were not served";
    SampleOutlet::must(hub_, hub_.call("revoke_device", R"({"terminalId":")" + terminal + R"("})"), "revoke_device");
    const auto removed = Clock::now();
    std::optional<std::string> at_answer;
    {
      auto conn = hub_e2e::database_of(hub_.data());
      if (auto rows = rows_of(conn, terminal)) at_answer = rows->text;
    }
    // The links go on as a till would until the hub has let them go.
    std::this_thread::sleep_for(1500ms);
    sending = false;
    for (auto& t : links) t.join();
    std::optional<std::string> after;
    std::optional<Rows> after_rows;
    {
      auto conn = hub_e2e::database_of(hub_.data());
      after_rows = rows_of(conn, terminal);
      if (after_rows) after = after_rows->text;
    }
    watching = false;
    watch.join();

    ASSERT_TRUE(at_answer && after);
    // The removal is stamped once it holds the database: no contact it let
    // land before it reads as later.
    if (after_rows->last_seen_at > after_rows->revoked_at)
      faults.push_back("round " + std::to_string(round) + ": seen at " + after_rows->last_seen_at +
                       " after its removal at " + after_rows->revoked_at);
    if (*after != *at_answer)
      faults.push_back("round " + std::to_string(round) + ": changed after the removal answered: " + *at_answer +
                       " -> " + *after);
    for (const std::string& c : changed) faults.push_back("round " + std::to_string(round) + ": " + c);
    int before_removal = 0, late = 0;
    for (const auto& link : sent)
      for (const Sent& s : link) {
        if (s.status == 200 && s.at < removed) {
          ++before_removal;
          ++served[s.kind];
        }
        if (s.at >= removed) {
          ++late;
          if (s.status == 200) faults.push_back("round " + std::to_string(round) + ": " + s.kind +
                                                " sent after the removal answered was answered 200");
        }
      }
    if (late > 0) ++late_rounds;

    std::printf("round %d: %d writes answered before the removal, %d sent after it; %zu faults so far\n", round,
                before_removal, late, faults.size());
  }
  for (const std::string& kind : kKinds) EXPECT_GT(served[kind], 0) << kind << " was never served";
  for (const std::string& f : faults) ADD_FAILURE() << f;
  std::printf("%zu faults in %d rounds; %d rounds sent writes after the removal answered\n", faults.size(), kRounds,
              late_rounds);
}

}  // namespace
