// A model check of order changes shared over the outlet hub: three devices
// (the hub and two paired tills A and B, each a restaurant service over its
// own SQLite file) make random order changes on a few shared tables while
// the tills' links to the hub are cut, lose answers, come back, and the
// tills are killed and started again over their folders. The tills reach
// the hub through a transport wired to the hub's own dispatcher, so every
// step of the till's road (live sends, cut-off work, queued pushes through
// "sync.push_batch", refreshes) is the production code.
//
// At the end every link is restored, every till's queue pushed until it is
// empty and the tills' copies refreshed; then:
// - the hub's accepted order events, replayed in the hub's order over a copy
//   of the hub's starting database, give exactly the hub's stored orders;
// - each till's copy of an order equals the hub's;
// - the order events a till recorded (and the hub took) are the events the
//   hub holds from that till, each once;
// - what a device reported applied is at the hub, what it refused is not;
// - the manager's PIN that approves a void is in no queue.
// A till's change the hub refused when its queue got there, and the changes
// held behind it, wait for a manager: they are at the hub nowhere, and the
// till's copies of their orders are left out of the comparison. A change a
// till refused after the hub took its request and the answer was lost is at
// the hub: the till could not know.
//
// HUB_MODEL_SEED=N runs that one seed (its operation log is printed when it
// fails); HUB_MODEL_FROM and HUB_MODEL_SEEDS a range of seeds,
// HUB_MODEL_STEPS the steps of each; HUB_MODEL_LOG prints every seed's log,
// HUB_MODEL_PAYLOADS adds the payloads of the hub's events to it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "pos_core/base/pin.hpp"
#include "pos_core/db/connection.hpp"
#include "pos_core/erp/transport.hpp"
#include "pos_core/hub/dispatch.hpp"
#include "pos_core/json/value.hpp"
#include "restaurant_core/env/ctx.hpp"
#include "restaurant_core/orders/apply.hpp"
#include "restaurant_core/service/commands.hpp"
#include "restaurant_core/service/live/events_loop.hpp"
#include "restaurant_core/service/live/refresh.hpp"
#include "restaurant_core/service/live/route.hpp"
#include "restaurant_core/service/restaurant.hpp"
#include "restaurant_testing/outlet.hpp"
#include "restaurant_testing/service.hpp"
#include "tavelo_testing/cashiers.hpp"
#include "tavelo_testing/fake_clock.hpp"
#include "tavelo_testing/hub_reply.hpp"
#include "tavelo_testing/hub_seed.hpp"
#include "tavelo_testing/parsed_json.hpp"
#include "tavelo_testing/temp_dir.hpp"
#include "tavelo_testing/test_cert.hpp"

namespace restaurant_core::service::live {
namespace {

namespace json = pos_core::json;
using pos_core::db::Connection;
using pos_core::erp::ErpError;
using pos_core::erp::ErpResult;
using tavelo_testing::parsed;

constexpr std::string_view kSettings = R"({"enabled":1,"multi_order_tables":1})";
constexpr std::string_view kDbFile = "tavelo-restaurant.db";
constexpr int kTables = 4;

// Cut: no connection is made. LostAnswer: the hub takes each request, the
// till times out. Dies: the till is killed the moment the hub has taken a
// request it made on the test's thread (other threads: a lost answer).
enum class Link { Up, Cut, LostAnswer, Dies };

// Thrown through the till's code from its transport: the till died there.
struct TillKilled {};

// A till's order changes refused by the hub (blocked) and the queued ones
// held behind them (depending on a refused change, directly or through
// other held ones): they wait for a manager under Sync problems.
constexpr std::string_view kStoppedRows =
    "WITH RECURSIVE stopped(id) AS (SELECT event_id FROM sync_outbox WHERE state = 'blocked' "
    "UNION SELECT o.event_id FROM sync_outbox AS o JOIN stopped ON o.depends_on_event_id = stopped.id "
    "WHERE o.state IN ('pending', 'retry')) "
    "SELECT o.operation || ' ' || o.aggregate_local_id || ' ' || IFNULL(json_extract(o.payload_json, "
    "'$.merge_into'), '-') || ' ' || o.payload_json FROM sync_outbox AS o JOIN stopped ON o.event_id = stopped.id "
    "WHERE o.aggregate_type = 'Tavelo Order'";

struct StoppedRow {
  std::string operation, local_id, merge_into, payload;
};

std::string link_name(Link l) {
  switch (l) {
    case Link::Up:
      return "up";
    case Link::Cut:
      return "cut";
    case Link::LostAnswer:
      return "lost-answer";
    case Link::Dies:
      return "dies-on-answer";
  }
  return "";
}

// Where two texts part, with some of each around it.
std::string where_they_differ(const std::string& a, const std::string& b) {
  std::size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  const std::size_t from = i > 60 ? i - 60 : 0;
  return "\n    ..." + a.substr(from, 160) + "\n    ..." + b.substr(from, 160);
}

void must(const pos_core::Result<void>& r, std::string_view what) {
  if (!r) throw std::runtime_error(std::string(what) + ": " + r.error().message);
}

// One order event the hub recorded, in its order.
struct HubEvent {
  std::int64_t sequence = 0;
  std::string event_id;
  std::string operation;
  std::string local_id;
  std::string payload;
  std::optional<std::string> origin;
  bool late = false;
  pos_core::clock::Instant at;
};

class World;

// One device: a restaurant service over its own folder, opened again over
// the same folder after a kill.
struct Device {
  std::string name;
  std::string device_id;
  std::string device_short;
  tavelo_testing::TempDir dir;
  std::unique_ptr<restaurant_testing::ServiceStarter> starter;
  std::shared_ptr<Restaurant> r;
  // Tills only.
  tavelo_testing::SeededTill seeded;
  Link link = Link::Up;

  pos_core::app::PosApp& app() { return r->app(); }
  std::int64_t count(std::string_view sql) {
    auto n = app().with_db([&](Connection& c) { return c.query_int64(sql); });
    if (!n) throw std::runtime_error("test sql: " + n.error().message);
    return n->value_or(0);
  }
  std::vector<std::string> texts(std::string_view sql) {
    auto rows = app().with_db([&](Connection& c) -> pos_core::Result<std::vector<std::string>> {
      std::vector<std::string> out;
      auto st = TRY(c.prepare(sql));
      while (TRY(st.step())) out.push_back(st.text(0));
      return out;
    });
    if (!rows) throw std::runtime_error("test sql: " + rows.error().message);
    return std::move(*rows);
  }
  // Each order as this device shows it (its record), by local id.
  std::map<std::string, std::string> records() {
    std::map<std::string, std::string> out;
    for (const std::string& id : texts("SELECT local_id FROM rest_order ORDER BY local_id")) {
      auto rec = r->get_order_local(id);
      if (!rec) throw std::runtime_error("order " + id + ": " + rec.error().message);
      // When a device last wrote its row is its own business.
      json::Value v = json::to_value(*rec);
      std::erase_if(v.as_object(), [](const json::Member& m) { return m.key == "modified"; });
      out[id] = json::to_string(v);
    }
    return out;
  }
  std::map<std::string, std::string> states() {
    auto rows = app().with_db([&](Connection& c) -> pos_core::Result<std::map<std::string, std::string>> {
      std::map<std::string, std::string> out;
      auto st = TRY(c.prepare("SELECT local_id, state_json FROM rest_order"));
      while (TRY(st.step())) out[st.text(0)] = st.text(1);
      return out;
    });
    if (!rows) throw std::runtime_error("test sql: " + rows.error().message);
    return std::move(*rows);
  }
};

// A till's transport to its hub: each call is answered by the hub's
// dispatcher with the till's credentials, as the hub's router answers it,
// unless the link is cut (the request never leaves: no connection) or loses
// answers (the hub takes the request; the till times out).
class WiredTransport final : public pos_core::erp::ErpTransport {
 public:
  WiredTransport(World& world, Device& till) : world_(world), till_(till) {}
  ErpResult<json::Value> call(std::string_view method, const json::Value& params) const override;
  ErpResult<pos_core::erp::RawAnswer> get_raw(std::string_view, const pos_core::erp::QueryPairs&) const override {
    return std::unexpected(ErpError::not_connected("no raw fetches here"));
  }

 private:
  World& world_;
  Device& till_;
};

// What a device's command gave.
enum class Outcome { Applied, Refused, Unknown };

// What marks one command's change in any event that carries it: a new
// order's create, a new line (as its stored event writes it, keys in order),
// a note's text.
struct Tag {
  enum Kind { Order, Line, Note } kind;
  std::string id;

  bool in(std::string_view operation, std::string_view local_id, std::string_view payload) const {
    switch (kind) {
      case Order:
        return operation == "create" && local_id == id;
      case Line:
        return payload.find("\"line_id\":\"" + id + "\",\"qty\"") != std::string_view::npos;
      case Note:
        return payload.find("\"notes\":\"" + id + "\"") != std::string_view::npos;
    }
    return false;
  }
};

struct Tagged {
  Tag tag;
  Outcome outcome;
  std::size_t step;
};

class World {
 public:
  explicit World(std::uint32_t seed) : rng_(seed) {}

  void start() {
    clock_ = std::make_shared<tavelo_testing::FakeClock>();
    hub_.name = "Hub";
    hub_.device_short = "H1";
    open(hub_);
    seed_outlet(hub_);
    must(hub_.app().with_db([&](Connection& c) -> pos_core::Result<void> {
      tavelo_testing::seed_hub(c, cert(), 0, clock_->now());
      tills_[0]->seeded = tavelo_testing::add_till(c, "Till A", "dev-a", clock_->now(), "restaurant_pos");
      tills_[1]->seeded = tavelo_testing::add_till(c, "Till B", "dev-b", clock_->now(), "restaurant_pos");
      TRY(c.execute("UPDATE hub_terminal SET device_short = 'TA' WHERE device_id = 'dev-a'"));
      TRY(c.execute("UPDATE hub_terminal SET device_short = 'TB' WHERE device_id = 'dev-b'"));
      return {};
    }),
         "hub seed");
    restart(hub_);
    hub_.device_id = hub_.texts("SELECT device_id FROM device_profile WHERE id = 1").at(0);
    // The replay starts from the hub's database as it is now.
    must(hub_.app().with_db([&](Connection& c) -> pos_core::Result<void> {
      TRY(c.execute("VACUUM INTO ?1", (replay_dir_.path() / kDbFile).string()));
      return {};
    }),
         "copy of the hub");
    const char* names[] = {"Till A", "Till B"};
    const char* ids[] = {"dev-a", "dev-b"};
    const char* shorts[] = {"TA", "TB"};
    for (int i = 0; i < 2; ++i) {
      Device& t = *tills_[i];
      t.name = names[i];
      t.device_id = ids[i];
      t.device_short = shorts[i];
      open(t);
      seed_outlet(t);
      must(t.app().with_db([&](Connection& c) -> pos_core::Result<void> {
        TRY(c.execute(
            "UPDATE device_profile SET role = 'terminal', hub_name = 'Hub', hub_address = '127.0.0.1', device_short = "
            "?1, device_id = ?2 WHERE id = 1",
            t.device_short, t.device_id));
        return {};
      }),
           "till role");
      restart(t);
      t.r->keep_access(hold::HubAccess{true, std::nullopt, std::nullopt});
    }
  }

  // The devices as `seeded` left them (its devices stopped): each folder
  // copied, then opened here.
  void start_from(World& seeded) {
    clock_ = std::make_shared<tavelo_testing::FakeClock>();
    for (Device* d : {&seeded.hub_, seeded.tills_[0], seeded.tills_[1]}) kill(*d);
    auto copy = [](const std::filesystem::path& from, const std::filesystem::path& to) {
      for (const auto& entry : std::filesystem::directory_iterator(from))
        std::filesystem::copy(
            entry.path(), to / entry.path().filename(),
            std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
    };
    copy(seeded.replay_dir_.path(), replay_dir_.path());
    Device* from[] = {&seeded.hub_, seeded.tills_[0], seeded.tills_[1]};
    Device* to[] = {&hub_, tills_[0], tills_[1]};
    for (int i = 0; i < 3; ++i) {
      to[i]->name = from[i]->name;
      to[i]->device_id = from[i]->device_id;
      to[i]->device_short = from[i]->device_short;
      to[i]->seeded = from[i]->seeded;
      copy(from[i]->dir.path(), to[i]->dir.path());
      open(*to[i]);
    }
  }

  // One random step.
  void step(std::size_t n) {
    step_ = n;
    one_step();
    drain();
  }

  void one_step() {
    const int who = pick(0, 99);
    Device& d = who < 30 ? hub_ : *tills_[who < 65 ? 0 : 1];
    const int what = pick(0, 99);
    if (&d != &hub_ && what >= 78) return device_step(d, what);
    if (what >= 94) {
      const int seconds = pick(20, 200);
      clock_->advance(std::chrono::seconds(seconds));
      note("clock +" + std::to_string(seconds) + "s");
      return;
    }
    order_step(d, what % 78);
  }

  // Every link back, every queue pushed, every copy refreshed.
  void settle_down() {
    note("--- settling");
    for (auto& t : tills_) t->link = Link::Up;
    for (int round = 0; round < 8; ++round) {
      bool left = false;
      for (auto& t : tills_) {
        hub_back(*t->r, app_hub_calls());
        drain();
        left = left || unsent(*t) > 0;
      }
      if (!left) break;
      clock_->advance(std::chrono::seconds(1));
    }
    for (auto& t : tills_) {
      const auto ids = t->texts("SELECT local_id FROM rest_order ORDER BY local_id");
      refresh_from_hub(*t->r, app_hub_calls(), ids);
      drain();
    }
  }

  // The oracle; each problem as a line.
  std::vector<std::string> check() {
    std::vector<std::string> problems;
    const auto hub_states = hub_.states();
    const auto hub_records = hub_.records();

    // The hub's events replayed from its starting database.
    std::map<std::string, std::string> replayed = replay(problems);
    for (const auto& [id, state] : hub_states) {
      auto it = replayed.find(id);
      if (it == replayed.end())
        problems.push_back("order " + id + " at the hub has no events that make it");
      else if (it->second != state)
        problems.push_back("order " + id + " replayed differs from the hub's (hub, then replay):" +
                           where_they_differ(state, it->second));
    }
    for (const auto& [id, state] : replayed)
      if (!hub_states.contains(id)) problems.push_back("order " + id + " replayed but not at the hub");

    // Event ids once each, and each till's recorded events at the hub.
    std::set<std::string> at_hub;
    std::map<std::string, std::set<std::string>> by_origin;
    for (const HubEvent& e : events_) {
      if (!at_hub.insert(e.event_id).second) problems.push_back("event " + e.event_id + " twice at the hub");
      if (e.origin) by_origin[*e.origin].insert(e.event_id);
    }
    std::vector<StoppedRow> refused_later;
    for (auto& t : tills_) {
      const std::vector<StoppedRow> stopped = stopped_rows(*t);
      refused_later.insert(refused_later.end(), stopped.begin(), stopped.end());
      if (const std::int64_t w = unsent(*t); w > 0)
        problems.push_back(t->name + " still has " + std::to_string(w) + " order events queued");
      std::set<std::string> done;
      for (const std::string& id :
           t->texts("SELECT event_id FROM sync_outbox WHERE aggregate_type = 'Tavelo Order' AND state = 'done'"))
        done.insert(id);
      for (const std::string& id :
           t->texts("SELECT event_id FROM sync_outbox WHERE aggregate_type = 'Tavelo Order' AND state <> 'done'"))
        if (at_hub.contains(id)) problems.push_back(t->name + " holds " + id + " unsent, but the hub applied it");
      for (const std::string& id : done)
        if (!by_origin[t->device_id].contains(id))
          problems.push_back(t->name + " recorded " + id + " as taken by the hub, which does not hold it");
      for (const std::string& id : by_origin[t->device_id]) {
        if (done.contains(id)) continue;
        // The till said it refused the change, after its request reached the
        // hub and the answer was lost: it cannot know better.
        if (unknown_.contains(id))
          note(t->name + " refused " + id + " after a lost answer, and the hub holds it");
        else
          problems.push_back("the hub holds " + id + " from " + t->name + ", which never recorded it");
      }

      // Its copies: the hub's, but for orders a refused or held change touches.
      std::set<std::string> held_back;
      for (const StoppedRow& r : stopped) {
        held_back.insert(r.local_id);
        held_back.insert(r.merge_into);
      }
      for (const auto& [id, record] : t->records()) {
        if (held_back.contains(id)) continue;
        auto hub_copy = hub_records.find(id);
        if (hub_copy == hub_records.end())
          problems.push_back(t->name + " holds order " + id + ", the hub does not");
        else if (hub_copy->second != record)
          problems.push_back(t->name + "'s copy of " + id +
                             " differs from the hub's (hub, then till):" + where_they_differ(hub_copy->second, record));
      }
    }

    // A manager's PIN goes with a void to approve it, and is stored nowhere.
    for (const HubEvent& e : events_)
      if (e.payload.find("approver_pin") != std::string::npos)
        problems.push_back("the hub's event " + e.event_id + " holds the manager's PIN");
    for (Device* d : {&hub_, tills_[0], tills_[1]})
      if (d->count("SELECT COUNT(*) FROM sync_outbox WHERE payload_json LIKE '%approver_pin%'") > 0)
        problems.push_back(d->name + "'s queue holds the manager's PIN");

    // What was applied is there; what was refused (at once, or by the hub
    // when the till's queue reached it) is nowhere.
    for (const Tagged& t : tags_) {
      const bool found = std::any_of(events_.begin(), events_.end(),
                                     [&](const HubEvent& e) { return t.tag.in(e.operation, e.local_id, e.payload); });
      const bool held = std::any_of(refused_later.begin(), refused_later.end(),
                                    [&](const StoppedRow& r) { return t.tag.in(r.operation, r.local_id, r.payload); });
      if (t.outcome == Outcome::Applied && !found && !held)
        problems.push_back("step " + std::to_string(t.step) + ": " + t.tag.id + " was applied but is not at the hub");
      if ((t.outcome == Outcome::Refused || held) && found)
        problems.push_back("step " + std::to_string(t.step) + ": " + t.tag.id + " was refused but is at the hub");
    }
    return problems;
  }

  std::string log() {
    std::string out;
    for (const std::string& line : log_) out += line + "\n";
    for (auto& t : tills_) {
      if (!t->r) continue;
      out += t->name + "'s order events:\n";
      for (const std::string& row :
           t->texts("SELECT event_id || ' ' || operation || ' ' || aggregate_local_id || ' ' || state || ' after ' || "
                    "IFNULL(depends_on_event_id, '-') || ' ' || IFNULL(next_attempt_at, '-') || ' ' || "
                    "IFNULL(last_error_code, '') || ' ' || IFNULL(last_error_text, '') FROM sync_outbox WHERE "
                    "aggregate_type = 'Tavelo Order' ORDER BY sequence_no"))
        out += "  " + row + "\n";
    }
    return out;
  }
  // How the hub's events came: its own, a till's live change, a till's
  // queued change pushed later.
  struct Roads {
    std::size_t own = 0, live = 0, late = 0;
  };
  Roads roads() const {
    Roads r;
    for (const HubEvent& e : events_) ++(!e.origin ? r.own : e.late ? r.late : r.live);
    return r;
  }

  // Called by the transport after each request reached the hub (and by the
  // test after the hub's own commands). Background tasks of the devices call
  // it too: one request at a time goes to the hub (`hub_mu`).
  void collect(std::string_view via, const std::optional<std::string>& live_event) {
    std::lock_guard lock(collect_mu_);
    auto rows = hub_.app().with_db([&](Connection& c) -> pos_core::Result<std::vector<HubEvent>> {
      std::vector<HubEvent> out;
      auto st = TRY(
          c.prepare("SELECT sequence_no, event_id, operation, aggregate_local_id, payload_json, origin_device_id FROM "
                    "sync_outbox WHERE aggregate_type = 'Tavelo Order' AND sequence_no > ?1 ORDER BY sequence_no"));
      TRY(st.bind(1, seen_));
      while (TRY(st.step())) {
        HubEvent e;
        e.sequence = st.int64(0);
        e.event_id = st.text(1);
        e.operation = st.text(2);
        e.local_id = st.text(3);
        e.payload = st.text(4);
        e.origin = st.opt_text(5);
        out.push_back(std::move(e));
      }
      return out;
    });
    if (!rows) throw std::runtime_error("hub events: " + rows.error().message);
    for (HubEvent& e : *rows) {
      seen_ = e.sequence;
      // A paired till's change applied live is on time; one pushed later is late.
      e.late = e.origin && (!live_event || *live_event != e.event_id);
      e.at = clock_->now();
      if (std::getenv("HUB_MODEL_PAYLOADS")) note("    payload " + e.payload);
      note("    hub took " + e.event_id + " " + e.operation + " " + e.local_id + " from " +
           e.origin.value_or("the hub") + (e.late ? " (late)" : "") + " via " + std::string(via));
      events_.push_back(std::move(e));
    }
  }

  Device& hub() { return hub_; }
  bool on_test_thread() const { return std::this_thread::get_id() == test_thread_; }
  // A change the hub took whose answer the till never got.
  void answer_lost(const std::string& event_id) {
    std::lock_guard lock(log_mu_);
    lost_in_command_.insert(event_id);
  }
  std::mutex hub_mu;

 private:
  static const tavelo_testing::TestCert& cert() {
    static const tavelo_testing::TestCert c = tavelo_testing::make_test_cert("tavelo hub model check");
    return c;
  }

  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  template <class T>
  const T& any(const std::vector<T>& v) {
    return v[static_cast<std::size_t>(pick(0, static_cast<int>(v.size()) - 1))];
  }
  void note(std::string line) {
    std::lock_guard lock(log_mu_);
    log_.push_back("[" + std::to_string(step_) + "] " + std::move(line));
  }
  // Until the background tasks each device started so far, and the tasks
  // those started, have finished.
  void drain() {
    for (Device* d : {&hub_, tills_[0], tills_[1]})
      if (!d->app().tasks().settle(std::chrono::seconds(20)))
        throw std::runtime_error(d->name + ": background tasks did not finish");
  }

  void open(Device& d) {
    d.starter = std::make_unique<restaurant_testing::ServiceStarter>();
    d.starter->clock = clock_;
    // PINs checked against the stored hashes as they are (no PIN key of a
    // server to seal them with here).
    d.starter->adjust = [](Setup& setup) { setup.extensions.pin_hashing = pos_core::staff::pin::PinHashing::plain(); };
    auto started = d.starter->start(d.dir.path());
    if (!started) throw std::runtime_error(d.name + " start: " + started.error().message);
    d.r = std::move(*started);
    // The manager signs in (before the seeding there is nobody to sign in).
    if (auto in = d.app().unlock("boss", "1357"); !in && std::getenv("HUB_MODEL_LOG"))
      std::cout << d.name << " sign-in: " << in.error().message << "\n";
    if (&d != &hub_) {
      d.app().set_transport(std::make_shared<WiredTransport>(*this, d));
    } else {
      pos_core::types::BranchStatus branch;
      branch.role = pos_core::types::TillRole::Hub;
      d.r->observer().set_branch(branch);
    }
  }
  // Gone at once, as a killed process goes: nothing is shut down first.
  void kill(Device& d) {
    d.r.reset();
    d.starter.reset();
  }
  void restart(Device& d) {
    kill(d);
    open(d);
  }

  void seed_outlet(Device& d) {
    const json::Value settings = parsed(kSettings);
    must(d.app().with_db([&](Connection& c) -> pos_core::Result<void> {
      const auto now = clock_->now();
      restaurant_testing::seed_outlet(c, now, settings, d.device_short);
      for (int t = 1; t <= kTables; ++t)
        restaurant_testing::add_master(c, "restaurant_table",
                                       R"({"name":"T)" + std::to_string(t) + R"(","seats":6,"active":1})", now);
      restaurant_testing::add_master(c, "kitchen_station", R"({"name":"Grill","sort_order":1})", now);
      restaurant_testing::add_master(c, "kitchen_station", R"({"name":"Bar","sort_order":2})", now);
      // The manager who approves voids with a PIN.
      tavelo_testing::add_cashier(c, {"boss", "The Boss", "1357", {"Restaurant Manager"}});
      return {};
    }),
         d.name + " seed");
  }

  std::vector<StoppedRow> stopped_rows(Device& t) {
    std::vector<StoppedRow> out;
    for (const std::string& row : t.texts(kStoppedRows)) {
      const std::size_t a = row.find(' '), b = row.find(' ', a + 1), c = row.find(' ', b + 1);
      out.push_back(
          StoppedRow{row.substr(0, a), row.substr(a + 1, b - a - 1), row.substr(b + 1, c - b - 1), row.substr(c + 1)});
    }
    return out;
  }
  std::int64_t blocked(Device& t) {
    return t.count("SELECT COUNT(*) FROM sync_outbox WHERE aggregate_type = 'Tavelo Order' AND state = 'blocked'");
  }
  // Queued, and not held behind a refused change.
  std::int64_t unsent(Device& t) {
    const auto held = static_cast<std::int64_t>(stopped_rows(t).size()) - blocked(t);
    return waiting(t) - held;
  }
  std::int64_t waiting(Device& t) {
    return t.count(
        "SELECT COUNT(*) FROM sync_outbox WHERE aggregate_type = 'Tavelo Order' AND state IN ('pending', 'leased', "
        "'retry')");
  }

  void device_step(Device& t, int what) {
    if (what >= 96) {
      note(t.name + " killed and started again");
      restart(t);
      return;
    }
    if (what >= 92) {
      note(t.name + " pushes its queue");
      dies_inside(t, [&] { hub_back(*t.r, app_hub_calls()); });
      return;
    }
    if (what >= 89) {
      note(t.name + " refreshes its copies");
      dies_inside(t, [&] {
        refresh_from_hub(*t.r, app_hub_calls(), t.texts("SELECT local_id FROM rest_order ORDER BY local_id"));
      });
      return;
    }
    const int l = pick(0, 9);
    t.link = l < 4 ? Link::Up : l < 6 ? Link::Cut : l < 9 ? Link::LostAnswer : Link::Dies;
    note(t.name + " link " + link_name(t.link));
  }

  // Runs `work` on the till; when the till dies inside it, it is started
  // again over its folder (its link back up). True when it died.
  template <class F>
  bool dies_inside(Device& t, F&& work) {
    try {
      work();
      return false;
    } catch (const TillKilled&) {
      note(t.name + " killed inside the command, as the hub answered; started again");
      restart(t);
      t.link = Link::Up;
      return true;
    }
  }

  std::string new_line(std::string_view id) {
    const bool grill = pick(0, 1) == 0;
    return R"({"line_id":")" + std::string(id) + R"(","item_code":")" + (grill ? "BURGER" : "COLA") +
           R"(","qty":"1","rate":")" + (grill ? "5" : "2") + R"(","station":")" + (grill ? "Grill" : "Bar") + R"("})";
  }
  std::string fresh(std::string_view prefix) { return std::string(prefix) + std::to_string(++counter_); }

  void order_step(Device& d, int what) {
    const std::vector<std::string> orders =
        d.texts("SELECT local_id FROM rest_order WHERE status NOT IN ('closed', 'void', 'merged') ORDER BY local_id");
    if (orders.empty() || what < 12) return create(d);
    const std::string order = any(orders);
    std::vector<std::string> lines;
    if (auto rec = d.r->get_order_local(order))
      for (const auto& l : rec->lines) lines.push_back(l.line_id);
    std::vector<Tag> tags;
    std::string op, payload;
    if (what < 26) {
      const std::string line = fresh("L");
      op = "update";
      payload = R"({"local_id":")" + order + R"(","ops":[{"op":"add","line":)" + new_line(line) + "}]}";
      tags.push_back(Tag{Tag::Line, line});
    } else if (what < 33 && !lines.empty()) {
      op = "update";
      payload = R"({"local_id":")" + order + R"(","ops":[{"op":"qty","line_id":")" + any(lines) + R"(","qty":")" +
                std::to_string(pick(2, 4)) + R"("}]})";
    } else if (what < 40) {
      const std::string text = fresh("note-");
      op = "update";
      payload = R"({"local_id":")" + order + R"(","ops":[{"op":"header","notes":")" + text + R"("}]})";
      tags.push_back(Tag{Tag::Note, text});
    } else if (what < 52) {
      op = "fire";
      payload = R"({"local_id":")" + order + R"("})";
    } else if (what < 59 && !lines.empty()) {
      op = "void";
      // Half the voids come with the manager's PIN (what the kitchen has needs it).
      const std::string manager = pick(0, 1) == 0 ? R"(,"approved_by":"boss","approver_pin":"1357")" : "";
      payload = R"({"local_id":")" + order + R"(","line_ids":[")" + any(lines) + R"("],"reason":"guest left")" +
                manager + "}";
    } else if (what < 65) {
      op = "transfer";
      payload = R"({"local_id":")" + order + R"(","table":"T)" + std::to_string(pick(1, kTables)) + R"("})";
    } else if (what < 73 && orders.size() > 1) {
      std::string into = any(orders);
      if (into == order) into = orders.front() == order ? orders.back() : orders.front();
      op = "transfer";
      payload = R"({"local_id":")" + order + R"(","merge_into":")" + into + R"("})";
    } else {
      op = "close";
      payload = R"({"local_id":")" + order + R"("})";
    }
    run(d, op, payload, tags);
  }

  void create(Device& d) {
    const std::string order = fresh("O");
    const std::string l1 = fresh("L"), l2 = fresh("L");
    std::string where =
        pick(0, 4) == 0 ? R"("order_type":"takeaway")" : R"("table":"T)" + std::to_string(pick(1, kTables)) + "\"";
    const std::string payload =
        R"({"local_id":")" + order + R"(",)" + where + R"(,"items":[)" + new_line(l1) + "," + new_line(l2) + "]}";
    run(d, "create", payload, {Tag{Tag::Order, order}, Tag{Tag::Line, l1}, Tag{Tag::Line, l2}});
  }

  void run(Device& d, const std::string& op, const std::string& payload, const std::vector<Tag>& tags) {
    const Link link = d.link;
    {
      std::lock_guard lock(log_mu_);
      lost_in_command_.clear();
    }
    bool ok = false;
    pos_core::json::Value p = parsed(payload);
    std::optional<RestError> error;
    const bool died = dies_inside(d, [&] {
      if (op == "fire") {
        auto r = order_fire(*d.r, std::move(p));
        ok = r.has_value();
        if (!ok) error = r.error();
      } else {
        RestResult<record::OrderRecord> r = op == "create"     ? order_create(*d.r, std::move(p))
                                            : op == "update"   ? order_update(*d.r, std::move(p))
                                            : op == "void"     ? order_void(*d.r, std::move(p))
                                            : op == "transfer" ? order_transfer(*d.r, std::move(p))
                                                               : order_close(*d.r, std::move(p));
        ok = r.has_value();
        if (!ok) error = r.error();
      }
    });
    if (died) error = RestError(ErrorCode::Offline, "killed");
    if (&d == &hub_) {
      std::lock_guard lock(hub_mu);
      collect("own", std::nullopt);
    }
    // A refusal after a request whose answer was lost may still stand at the hub.
    const Outcome outcome = ok                                               ? Outcome::Applied
                            : link == Link::LostAnswer || link == Link::Dies ? Outcome::Unknown
                                                                             : Outcome::Refused;
    for (const Tag& tag : tags) tags_.push_back(Tagged{tag, outcome, step_});
    if (outcome == Outcome::Unknown) {
      std::lock_guard lock(log_mu_);
      unknown_.insert(lost_in_command_.begin(), lost_in_command_.end());
    }
    std::string shown = payload;
    if (const auto at = shown.find(R"(,"approver_pin":"1357")"); at != std::string::npos)
      shown.replace(at, 22, R"(,"approver_pin":"****")");
    note(d.name + " (" + link_name(link) + ") " + op + " " + shown + " -> " +
         (ok ? std::string("ok") : "refused: " + error->message));
  }

  std::map<std::string, std::string> replay(std::vector<std::string>& problems) {
    tavelo_testing::FakeClock at;
    Connection conn = restaurant_testing::open_restaurant(replay_dir_.path(), at);
    std::map<std::string, std::string> out;
    for (const HubEvent& e : events_) {
      at.set(e.at);
      auto applied = [&]() -> RestResult<void> {
        auto tx = pos_core::db::Tx::begin(conn);
        if (!tx) return std::unexpected(RestError(tx.error()));
        const env::Ctx ctx = TRY(env::Ctx::load(conn, std::nullopt, at));
        orders::EventOrigin origin = orders::own_origin(ctx);
        if (e.origin) {
          origin.device = *e.origin;
          origin.device_short = *e.origin == "dev-a" ? "TA" : "TB";
          origin.late = e.late;
        }
        auto done = orders::apply(conn, ctx, e.operation, parsed(e.payload), origin);
        if (!done && !(done.error().kind == ErrorCode::NotFound && e.operation != "create"))
          return std::unexpected(done.error());
        if (auto committed = tx->commit(); !committed) return std::unexpected(RestError(committed.error()));
        return {};
      }();
      if (!applied)
        problems.push_back("the hub's event " + e.event_id + " (" + e.operation + " " + e.local_id +
                           ") does not replay: " + applied.error().message);
    }
    auto st = conn.prepare("SELECT local_id, state_json FROM rest_order");
    if (!st) throw std::runtime_error("replay read: " + st.error().message);
    while (true) {
      auto row = st->step();
      if (!row) throw std::runtime_error("replay read: " + row.error().message);
      if (!*row) break;
      out[st->text(0)] = st->text(1);
    }
    return out;
  }

  std::mt19937 rng_;
  std::shared_ptr<tavelo_testing::FakeClock> clock_;
  Device hub_;
  Device till_a_, till_b_;
  Device* tills_[2] = {&till_a_, &till_b_};
  tavelo_testing::TempDir replay_dir_;
  std::vector<HubEvent> events_;
  std::int64_t seen_ = 0;
  std::vector<Tagged> tags_;
  std::mutex collect_mu_;
  std::mutex log_mu_;
  std::set<std::string> lost_in_command_, unknown_;
  const std::thread::id test_thread_ = std::this_thread::get_id();
  std::vector<std::string> log_;
  std::size_t step_ = 0;
  int counter_ = 0;
};

ErpResult<json::Value> WiredTransport::call(std::string_view method, const json::Value& params) const {
  if (till_.link == Link::Cut) return std::unexpected(ErpError::not_connected("Connection refused"));
  pos_core::hub::service::HubRequest req;
  req.method = std::string(method);
  req.authorization = till_.seeded.authorization();
  req.params = params;
  req.peer = pos_core::hub::IpAddress::parse("10.0.0.5");
  std::optional<std::string> live;
  if (const json::Value* event = params.is_object() ? params.find("event") : nullptr; event && event->is_object())
    if (const json::Value* id = event->find("event_id"); id && id->is_string()) live = id->as_string();
  std::unique_lock lock(world_.hub_mu);
  auto reply = world_.hub().app().hub_dispatch(req);
  world_.collect(method, live);
  lock.unlock();
  if (till_.link == Link::LostAnswer || till_.link == Link::Dies) {
    if (live) world_.answer_lost(*live);
    if (till_.link == Link::Dies && world_.on_test_thread()) throw TillKilled{};
    return std::unexpected(ErpError::timeout());
  }
  return tavelo_testing::as_transport_answer(reply);
}

int env_int(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::atoi(v) : fallback;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr int kSeeds = 25;
#else
constexpr int kSeeds = 200;
#endif
constexpr std::size_t kSteps = 32;

// The three devices seeded once; each seed starts from copies of them.
World& seeded() {
  static const std::unique_ptr<World> world = [] {
    auto w = std::make_unique<World>(0);
    w->start();
    return w;
  }();
  return *world;
}

TEST(HubModelCheck, RandomChangesOverTheHubAgreeEverywhere) {
  const int one = env_int("HUB_MODEL_SEED", -1);
  const int first = one >= 0 ? one : env_int("HUB_MODEL_FROM", 0);
  const int last = one >= 0 ? one : env_int("HUB_MODEL_SEEDS", kSeeds) - 1;
  const auto steps = static_cast<std::size_t>(env_int("HUB_MODEL_STEPS", static_cast<int>(kSteps)));
  World::Roads roads;
  for (int seed = first; seed <= last; ++seed) {
    World world(static_cast<std::uint32_t>(seed));
    std::vector<std::string> problems;
    try {
      world.start_from(seeded());
      for (std::size_t n = 1; n <= steps; ++n) world.step(n);
      world.settle_down();
      problems = world.check();
    } catch (const std::exception& e) {
      problems.push_back(std::string("exception: ") + e.what());
    }
    const World::Roads r = world.roads();
    roads.own += r.own;
    roads.live += r.live;
    roads.late += r.late;
    if (std::getenv("HUB_MODEL_LOG")) std::cout << "seed " << seed << ":\n" << world.log();
    if (!problems.empty()) {
      std::string text;
      for (const std::string& p : problems) text += "  " + p + "\n";
      ADD_FAILURE() << "seed " << seed << " (HUB_MODEL_SEED=" << seed << " replays it):\n"
                    << text << "operations:\n"
                    << world.log();
      break;
    }
  }
  // Every road of a change to the hub was taken.
  EXPECT_GT(roads.own, 0u);
  EXPECT_GT(roads.live, 0u);
  EXPECT_GT(roads.late, 0u);
}

}  // namespace
}  // namespace restaurant_core::service::live
