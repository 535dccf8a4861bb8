// Ten paired tills, each the real program, changing orders through their
// outlet hub while the Hot Kitchen display follows the kitchen list.
//
// The outlet is the sample one (the in-memory site on loopback HTTPS); the
// hub is a till set up against it and made the hub by its manager; each of
// the ten tills is the real program (the headless core) paired with the hub
// by its own commands, through a byte relay whose connections leave from a
// loopback address of the till's own (127.0.0.11 to 127.0.0.20), so the hub
// sees ten devices of the LAN. The Hot Kitchen display is a screen paired
// with the hub that does what the kitchen page does: it follows the event
// stream and, at every "orders://changed", reads the hub's kitchen list
// again, one read at a time (notices during a read lead to one more read).
//
// BM_Outlet: for TAVELO_BENCH_SECONDS (60 unless set) every till changes
// orders through its command port, one change after another. With the mix
// "lines" (the default) each change adds a dish to the till's takeaway and
// every eighth opens a new one, so the live orders pile up as in a busy
// evening (1,500 and more over a few rounds); with "notes"
// (TAVELO_BENCH_MIX=notes) each change sets the note of one order. Every
// TAVELO_BENCH_FIRE_MS (2000 unless set) the first till adds a Chicken Mandi
// and fires it to the Hot Kitchen. Each change is timed to the command's
// answer (the hub applied it and answered). Counters:
// - "changes_per_s", "p50_ms", "p99_ms" (target: under 100), "max_ms";
// - "refused" (changes not taken; target 0), "limit_lines" (the hub's "hub
//   connection limit reached" lines; target 0), "hub_down_lines" (the tills'
//   "outlet hub down" lines; target 0);
// - "connections_per_change" (TLS connections the tills opened to the hub
//   per change, their follow-up polls, reads and fires included; target at
//   most 0.05) and "connections_per_change_worst" (the till that opened most
//   per change of its own); with fewer active tills
//   (TAVELO_BENCH_ACTIVE_TILLS) "idle_connections_per_min" (what the tills
//   that only follow opened; target 0);
// - the display: "display_event_p50_ms"/"_p99_ms" (a fire to the stream's
//   event naming the order), "display_shown_p50_ms"/"_p99_ms" (a fire to the
//   first kitchen list that shows the fired dish; target p99 under 1 s),
//   "display_missed" (not shown within 10 s), "display_reads",
//   "display_read_p50_ms"/"_p99_ms", "display_orders" (orders the last list
//   held);
// - the hub's memory: "hub_rss_start_mb" (before the round), "hub_rss_max_mb"
//   (the most during it; target under 300), "hub_rss_after_mb" (once the load
//   ended and TAVELO_BENCH_SETTLE_S, 30 unless set, passed).
//
// TAVELO_BENCH_ROUNDS (1 unless set): rounds one after the other against
// the same outlet, each reported as a repetition. TAVELO_BENCH_BEFORE_CORE
// names another build's headless core: the same rounds then run first
// against an outlet of that program ("BM_Outlet/before") and then of this
// build's ("BM_Outlet/after"), side by side in one report. TAVELO_BENCH_CORE
// names the program of the single run instead of this build's.
// TAVELO_BENCH_TILL_THREADS (1 unless set): changes each till makes side by
// side; TAVELO_BENCH_PACE_MS (none unless set): each till makes a change
// every that many milliseconds instead of one right after the other (the
// load of a service rather than the most the outlet takes).
//
// Run under scripts/with-keyring: the tills keep their secrets in the
// session's Secret Service.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "hub_e2e_support.hpp"
#include "hub_stations.hpp"
#include "kitchen_reader.hpp"
#include "pos_core/json/value.hpp"
#include "sample_outlet.hpp"
#include "tavelo_testing/hub_client.hpp"
#include "timing.hpp"

namespace {

using bench::ms;
using bench::percentile;

namespace json = pos_core::json;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using hub_e2e::Answer;
using hub_e2e::OutletTill;
using hub_e2e::SampleOutlet;

constexpr int kTills = 10;
constexpr std::string_view kFiredDish = "CHICKEN-MANDI";
constexpr int kNotesPerOrder = 50;
constexpr int kLinesPerOrder = 8;

int env_number(const char* name, int fallback) {
  const char* s = std::getenv(name);
  const int n = s ? std::atoi(s) : 0;
  return n > 0 ? n : fallback;
}

std::string env_text(const char* name) {
  const char* s = std::getenv(name);
  return s ? std::string(s) : std::string();
}

std::string order_of(const std::string& id, int line) {
  return hub_e2e::station_order(id, "Hot Kitchen", {std::string(kFiredDish), "38", "L" + std::to_string(line)});
}

// The sample outlet with its hub, its Hot Kitchen display and ten paired
// tills, set up once for a program.
struct Outlet {
  explicit Outlet(const std::string& program) {
    if (!program.empty()) outlet.use_program(program);
    outlet.set_up(hub);
    outlet.make_hub(hub);
    display = hub_e2e::pair_kitchen_display(outlet, hub);
    for (int i = 0; i < kTills; ++i) {
      auto till = std::make_unique<OutletTill>();
      till->name = "Till " + std::to_string(i + 1);
      outlet.pair(*till, hub, "127.0.0." + std::to_string(11 + i));
      Answer opened;
      if (!hub_e2e::within(60s, [&] { return (opened = till->call("order_create", order_of("TILL-" + std::to_string(i), 0))).ok; }))
        throw std::runtime_error(till->name + " opened no order: " + opened.message);
      tills.push_back(std::move(till));
    }
    rss = std::make_unique<hub_e2e::RssWatch>(hub.core->pid());
  }

  SampleOutlet outlet;
  OutletTill hub{"Counter 1"};
  std::vector<std::unique_ptr<OutletTill>> tills;
  std::unique_ptr<hub_e2e::KitchenReader> display;
  std::unique_ptr<hub_e2e::RssWatch> rss;
  // Where each till's lanes carry on in the next round.
  std::vector<int> next_change = std::vector<int>(kTills * 8, 0);
};

struct Fire {
  std::string order, line;
  Clock::time_point at;
};

struct Run {
  std::vector<double> times;
  std::vector<Fire> fires;
  std::size_t refused = 0;
};

struct Load {
  bool lines = true;
  std::chrono::milliseconds pace{0};
  std::chrono::milliseconds fire_every{2000};
};

// One till's changes one after another until `until`, carrying on from
// change `i`: each lane of a till has orders of its own, a new one at every
// `per_order`-th change; lane 0 of the first till also adds a Chicken Mandi
// and fires it every `fire_every`.
Run changes(const OutletTill& till, int n, int lane, int& i, Clock::time_point until, const Load& load) {
  Run r;
  const std::string base = "TILL-" + std::to_string(n) + "-" + std::to_string(lane) + "-";
  const int per_order = load.lines ? kLinesPerOrder : kNotesPerOrder;
  auto next = Clock::now();
  auto next_fire = Clock::now() + load.fire_every;
  auto timed = [&](std::string_view command, const std::string& args) {
    const auto start = Clock::now();
    const Answer done = till.call(command, args);
    const auto end = Clock::now();
    if (!done.ok) {
      ++r.refused;
      if (r.refused <= 3)
        std::fprintf(stderr, "%s: %.*s refused: %s\n", till.name.c_str(), static_cast<int>(command.size()),
                     command.data(), done.message.c_str());
      return false;
    }
    r.times.push_back(ms(end - start));
    return true;
  };
  for (; Clock::now() < until; ++i) {
    if (load.pace.count() > 0) {
      next += load.pace;
      std::this_thread::sleep_until(next);
    }
    const hub_e2e::TillChange change = hub_e2e::busy_change(base, i, per_order);
    const std::string& id = change.order;
    if (change.command == "order_create" || load.lines) {
      if (!timed(change.command, change.args) && change.command == "order_create") continue;
    } else {
      timed("order_update", R"({"payload":{"local_id":")" + id + R"(","ops":[{"op":"header","notes":"change )" +
                                std::to_string(i) + R"("}]}})");
    }
    if (n == 0 && lane == 0 && Clock::now() >= next_fire) {
      next_fire = Clock::now() + load.fire_every;
      const std::string line = "F" + std::to_string(i);
      if (timed("order_update", hub_e2e::add_dish(id, line, {kFiredDish, "38", "Hot Kitchen"}))) {
        const auto sent = Clock::now();
        if (timed("order_fire", R"({"payload":{"local_id":")" + id + R"("}})")) r.fires.push_back({id, line, sent});
      }
    }
  }
  return r;
}

std::unique_ptr<Outlet>& outlet_slot() {
  static std::unique_ptr<Outlet> outlet;
  return outlet;
}
std::string& outlet_program() {
  static std::string program;
  return program;
}

void BM_Outlet(benchmark::State& state, std::string program) {
  auto& o = outlet_slot();
  if (!o || outlet_program() != program) {
    o.reset();  // the other program's outlet is gone before this one starts
    try {
      o = std::make_unique<Outlet>(program);
      outlet_program() = program;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "the outlet was not set up: %s\n", e.what());
      state.SkipWithError(e.what());
      return;
    }
  }
  const int lanes = std::min(8, env_number("TAVELO_BENCH_TILL_THREADS", 1));
  const int active = std::min(kTills, env_number("TAVELO_BENCH_ACTIVE_TILLS", kTills));
  Load load;
  load.lines = env_text("TAVELO_BENCH_MIX") != "notes";
  load.pace = std::chrono::milliseconds(env_number("TAVELO_BENCH_PACE_MS", 0));
  load.fire_every = std::chrono::milliseconds(env_number("TAVELO_BENCH_FIRE_MS", 2000));
  const auto seconds = std::chrono::seconds(env_number("TAVELO_BENCH_SECONDS", 60));
  const auto settle = std::chrono::seconds(env_number("TAVELO_BENCH_SETTLE_S", 30));
  for (auto _ : state) {
    const std::size_t limit_before = hub_e2e::count_of(hub_e2e::program_log(o->hub.home.path()), "hub connection limit reached");
    std::vector<std::size_t> connections_before, down_before;
    for (const auto& t : o->tills) {
      connections_before.push_back(t->relay->accepted());
      down_before.push_back(hub_e2e::count_of(hub_e2e::program_log(t->home.path()), "outlet hub down"));
    }
    const std::size_t reads_before = o->display->reads();
    const double rss_start = static_cast<double>(o->rss->now_kib()) / 1024.0;
    o->rss->reset_most();
    const auto started = Clock::now();
    const auto until = started + seconds;
    std::vector<Run> runs(static_cast<std::size_t>(kTills * lanes));
    std::vector<std::thread> threads;
    for (int i = 0; i < active; ++i)
      for (int lane = 0; lane < lanes; ++lane)
        threads.emplace_back([&, i, lane] {
          const auto at = static_cast<std::size_t>(i * lanes + lane);
          runs[at] = changes(*o->tills[static_cast<std::size_t>(i)], i, lane, o->next_change[at], until, load);
        });
    for (auto& t : threads) t.join();
    const auto ended = Clock::now();
    const double took = std::chrono::duration<double>(ended - started).count();
    const double rss_most = static_cast<double>(o->rss->most_kib()) / 1024.0;

    std::vector<double> all, heard, shown;
    std::size_t refused = 0, missed = 0;
    std::vector<std::size_t> changes_of(kTills, 0);
    for (std::size_t at = 0; at < runs.size(); ++at) {
      const Run& r = runs[at];
      all.insert(all.end(), r.times.begin(), r.times.end());
      changes_of[at / static_cast<std::size_t>(lanes)] += r.times.size();
      refused += r.refused;
      for (const Fire& f : r.fires) {
        std::optional<Clock::time_point> seen;
        if (hub_e2e::within(10s, [&] { return (seen = o->display->shown(f.order, f.line, f.at)).has_value(); })) {
          shown.push_back(ms(*seen - f.at));
          if (auto event = o->display->feed().heard(f.order, f.at)) heard.push_back(ms(*event - f.at));
        } else {
          ++missed;
        }
      }
    }
    std::size_t down = 0, connections = 0, idle_connections = 0;
    double worst = 0;
    for (std::size_t i = 0; i < o->tills.size(); ++i) {
      down += hub_e2e::count_of(hub_e2e::program_log(o->tills[i]->home.path()), "outlet hub down") - down_before[i];
      const std::size_t made = o->tills[i]->relay->accepted() - connections_before[i];
      connections += made;
      if (static_cast<int>(i) >= active) idle_connections += made;
      else if (changes_of[i] > 0)
        worst = std::max(worst, static_cast<double>(made) / static_cast<double>(changes_of[i]));
    }
    const std::vector<double> read_times = o->display->read_times_ms();
    const std::size_t reads = o->display->reads() - reads_before;
    const std::vector<double> round_reads(read_times.end() - static_cast<std::ptrdiff_t>(std::min(reads, read_times.size())),
                                          read_times.end());

    // The load ended: what the hub gives back while it is idle.
    std::this_thread::sleep_for(settle);
    const double rss_after = static_cast<double>(o->rss->now_kib()) / 1024.0;

    state.counters["changes_per_s"] = static_cast<double>(all.size()) / took;
    state.counters["p50_ms"] = percentile(all, 0.50);
    state.counters["p99_ms"] = percentile(all, 0.99);
    state.counters["max_ms"] = all.empty() ? 0 : *std::max_element(all.begin(), all.end());
    state.counters["refused"] = static_cast<double>(refused);
    state.counters["limit_lines"] = static_cast<double>(
        hub_e2e::count_of(hub_e2e::program_log(o->hub.home.path()), "hub connection limit reached") - limit_before);
    state.counters["hub_down_lines"] = static_cast<double>(down);
    state.counters["connections_per_change"] =
        all.empty() ? 0 : static_cast<double>(connections) / static_cast<double>(all.size());
    state.counters["connections_per_change_worst"] = worst;
    if (active < kTills)
      state.counters["idle_connections_per_min"] =
          static_cast<double>(idle_connections) / static_cast<double>(kTills - active) / (took / 60.0);
    state.counters["display_event_p50_ms"] = percentile(heard, 0.50);
    state.counters["display_event_p99_ms"] = percentile(heard, 0.99);
    state.counters["display_shown_p50_ms"] = percentile(shown, 0.50);
    state.counters["display_shown_p99_ms"] = percentile(shown, 0.99);
    state.counters["display_missed"] = static_cast<double>(missed);
    state.counters["display_reads"] = static_cast<double>(reads);
    state.counters["display_read_p50_ms"] = percentile(round_reads, 0.50);
    state.counters["display_read_p99_ms"] = percentile(round_reads, 0.99);
    state.counters["display_orders"] = static_cast<double>(o->display->orders());
    state.counters["hub_rss_start_mb"] = rss_start;
    state.counters["hub_rss_max_mb"] = rss_most;
    state.counters["hub_rss_after_mb"] = rss_after;
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const int rounds = env_number("TAVELO_BENCH_ROUNDS", 1);
  auto add = [&](const char* name, std::string program) {
    benchmark::RegisterBenchmark(name, [program](benchmark::State& s) { BM_Outlet(s, program); })
        ->Iterations(1)
        ->Repetitions(rounds)
        ->ReportAggregatesOnly(false)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  };
  if (const std::string before = env_text("TAVELO_BENCH_BEFORE_CORE"); !before.empty()) {
    add("BM_Outlet/before", before);
    add("BM_Outlet/after", std::string());
  } else {
    add("BM_Outlet", env_text("TAVELO_BENCH_CORE"));
  }
  benchmark::RunSpecifiedBenchmarks();
  outlet_slot().reset();
  benchmark::Shutdown();
  return 0;
}
