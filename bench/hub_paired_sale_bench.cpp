// A paired till's sale of a bill part through the outlet hub, beside the
// same sale on a till on its own.
//
// The outlet is the sample one (the in-memory site on loopback HTTPS); its
// hub is a till set up against it and made the hub by its manager; ten
// tills, each the real program (the headless core), are paired with it by
// their own commands, each through a byte relay from a loopback address of
// its own (127.0.0.11 to 127.0.0.20), as devices of the LAN. The stand-alone
// till is one more program set up against the site and never paired.
//
// Each sale is of the sample order (Grilled Hammour 68.00, Greek Salad
// 21.00, Umm Ali 20.00, Water 3.00) split by item, the Water alone on
// Bill 1 (3.45) and the rest on Bill 2 (125.35): Bill 2 paid by card as the
// bill screen pays it, "reserve_bill_part" (the hold; on the paired till
// the hub's) and then "settle_bill" (on the paired till the hub's
// acceptance, "bill_check", then the sale stored there), each through the
// program's command port and timed to its answer; on the paired till also
// the time until the hub holds the till's invoice (relayed through the hub,
// looked for in its database every millisecond). The order is made, sent
// to the kitchen and its Bill 1 paid in cash around the timed part.
//
// Meanwhile Tills 2 to 10 load the hub as a service does: each makes an
// order of its own, sends it, adds a dish, and pays its whole bill in cash
// on its own, one step every TAVELO_BENCH_PACE_MS (250 unless set).
//
// Counters (ms): "paired_sale_p50_ms"/"_p99_ms" (hold and settle on Till 1;
// goal: p99 under 50), "paired_hold_*", "paired_settle_*",
// "paired_relayed_*" (from the settlement's answer until the hub holds the
// invoice), "standalone_sale_*", "standalone_hold_*",
// "standalone_settle_*", "acceptance_*" (the paired settlement less the
// stand-alone one at the same rank: the hub's acceptance and the way to
// it), and the baselines of the same run: "write_p50_ms"/"_p99_ms" (one
// row inserted and committed in a SQLite file in WAL mode, synchronous
// FULL) and "round_trip_p50_ms"/"_p99_ms" (one TCP round trip of 200 bytes
// on loopback through a byte relay, as the tills reach the hub); "refused"
// (sales or load steps not taken; target 0), "load_sales" and
// "load_sales_per_s" (the others' sales meanwhile). A table of the figures is
// printed at the end.
//
// TAVELO_BENCH_SALES (100 unless set): the sales of each till timed.
// TAVELO_BENCH_REST_S (none unless set): seconds the outlet rests once every
// till is paired, before the sales, so that the calls of tills at rest can
// be counted apart (the hub logs each method call, with its peer, at trace
// level).
// TAVELO_BENCH_LOGS names a folder where the logs of the hub, the stand-alone
// till and Till 1 are written at the end. TAVELO_BENCH_BEFORE_CORE names another build's headless core: the same
// run then goes first against an outlet of that program ("before") and then
// of this build's ("after"), side by side in the table.
//
// Run under scripts/with-keyring: the tills keep their secrets in the
// session's Secret Service.
#include <benchmark/benchmark.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "hub_e2e_support.hpp"
#include "pos_core/db/connection.hpp"
#include "pos_core/json/value.hpp"
#include "sample_outlet.hpp"
#include "tavelo_testing/byte_relay.hpp"
#include "tavelo_testing/temp_dir.hpp"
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
constexpr std::string_view kBillTwo = "125.35";

int env_number(const char* name, int fallback) {
  const char* s = std::getenv(name);
  const int n = s ? std::atoi(s) : 0;
  return n > 0 ? n : fallback;
}

std::string env_text(const char* name) {
  const char* s = std::getenv(name);
  return s ? std::string(s) : std::string();
}

const json::Value* member(const json::Value& v, std::string_view key) {
  return v.is_object() ? v.find(key) : nullptr;
}

json::Value must(const OutletTill& till, std::string_view command, const std::string& args) {
  const Answer a = till.call(command, args);
  if (!a.ok) throw std::runtime_error(till.name + ": " + std::string(command) + ": " + a.message);
  return a.value;
}

std::string sample_order(const std::string& id) {
  return R"({"payload":{"local_id":")" + id +
         R"(","order_type":"takeaway","items":[)"
         R"({"line_id":"L1","item_code":"GRILLED-HAMMOUR","qty":"1","rate":"68"},)"
         R"({"line_id":"L2","item_code":"GREEK-SALAD","qty":"1","rate":"21"},)"
         R"({"line_id":"L3","item_code":"UMM-ALI","qty":"1","rate":"20"},)"
         R"({"line_id":"L4","item_code":"WATER","qty":"1","rate":"3"}]}})";
}

// The Water alone on Bill 1, the rest on Bill 2.
std::string split_request(const std::string& id) {
  return R"({"orderLocalId":")" + id + R"(","split":{"mode":"item","bills":2,"assign":{"L4":0,"L1":1,"L2":1,"L3":1}}})";
}

std::string whole_request(const std::string& id) {
  return R"({"orderLocalId":")" + id + R"(","split":{"mode":"none"}})";
}

std::string settle_args(const std::string& request, std::string_view part, std::string_view mode,
                        const std::string& amount) {
  return R"({"input":{"request":)" + request + R"(,"partId":")" + std::string(part) +
         R"(","payments":[{"modeOfPayment":")" + std::string(mode) + R"(","amount":")" + amount +
         R"(","reference":"slip 7"}],"printReceipt":false}})";
}

std::string payable_of(const json::Value& quote, std::string_view part) {
  for (const json::Value& p : member(quote, "parts")->as_array())
    if (hub_e2e::text_at(p, "id") == part) return hub_e2e::text_at(*member(p, "quote"), "payable");
  return {};
}

// The order made and sent to the kitchen; what Bill 2 asks.
std::string ordered(const OutletTill& till, const std::string& id) {
  must(till, "order_create", sample_order(id));
  must(till, "order_fire", R"({"payload":{"local_id":")" + id + R"("}})");
  const json::Value quote = must(till, "quote_bill", R"({"request":)" + split_request(id) + "}");
  return payable_of(quote, "bill-2");
}

struct Sale {
  double hold = 0, settle = 0, relayed = -1;
};

// Bill 2 paid by card as the bill screen pays it, timed; on a paired till
// also until `hub` holds the invoice. Bill 1 is paid in cash afterwards.
Sale sell_bill_two(const OutletTill& till, const OutletTill* hub, const std::string& id) {
  const std::string amount = ordered(till, id);
  if (amount != kBillTwo) throw std::runtime_error(till.name + ": Bill 2 asks " + amount + ", not 125.35");
  const std::string request = split_request(id);
  Sale s;
  auto t0 = Clock::now();
  must(till, "reserve_bill_part", R"({"request":)" + request + R"(,"partId":"bill-2"})");
  auto t1 = Clock::now();
  const json::Value settled = must(till, "settle_bill", settle_args(request, "bill-2", "Card", amount));
  auto t2 = Clock::now();
  s.hold = ms(t1 - t0);
  s.settle = ms(t2 - t1);
  if (hub) {
    const std::string invoice = hub_e2e::text_at(settled, "invoiceLocalId");
    if (invoice.empty()) throw std::runtime_error(till.name + ": the settlement named no invoice");
    auto conn = hub_e2e::database_of(hub->data());
    const auto until = t2 + 30s;
    for (;;) {
      auto n = conn.query_int64("SELECT COUNT(*) FROM branch_invoice WHERE local_id = ?1", invoice);
      if (n && *n && **n > 0) break;
      if (Clock::now() > until) throw std::runtime_error(till.name + ": the hub holds no invoice " + invoice);
      std::this_thread::sleep_for(1ms);
    }
    s.relayed = ms(Clock::now() - t2);
  }
  const json::Value quote = must(till, "quote_bill", R"({"request":)" + request + "}");
  must(till, "settle_bill", settle_args(request, "bill-1", "Cash", payable_of(quote, "bill-1")));
  return s;
}

// One of the other tills at work until `stop`: orders of its own, a dish
// added, the whole bill paid in cash, one step every `pace`.
void load(const OutletTill& till, int n, std::chrono::milliseconds pace, const std::atomic<bool>& stop,
          std::atomic<int>& refused, std::atomic<int>& sales) {
  auto next = Clock::now();
  const auto step = [&](std::string_view command, const std::string& args) -> std::optional<json::Value> {
    next += pace;
    std::this_thread::sleep_until(next);
    const Answer a = till.call(command, args);
    if (a.ok) return a.value;
    if (++refused <= 5)
      std::fprintf(stderr, "%s: %.*s refused: %s\n", till.name.c_str(), static_cast<int>(command.size()),
                   command.data(), a.message.c_str());
    return std::nullopt;
  };
  for (int i = 0; !stop; ++i) {
    const std::string id = "LOAD-" + std::to_string(n) + "-" + std::to_string(i);
    if (!step("order_create", sample_order(id))) continue;
    if (stop || !step("order_fire", R"({"payload":{"local_id":")" + id + R"("}})")) continue;
    if (stop || !step("order_update", R"({"payload":{"local_id":")" + id +
                                          R"(","ops":[{"op":"add","line":{"line_id":"L5","item_code":"WATER","qty":"1","rate":"3"}}]}})"))
      continue;
    const auto quote = step("quote_bill", R"({"request":)" + whole_request(id) + "}");
    if (stop || !quote) continue;
    if (step("settle_bill", settle_args(whole_request(id), "all", "Cash", hub_e2e::text_at(*quote, "due")))) ++sales;
  }
}

// A row inserted and committed in a SQLite file in WAL mode, `n` times.
std::vector<double> writes(int n) {
  tavelo_testing::TempDir dir;
  auto conn = pos_core::db::Connection::open(dir.path() / "write.db");
  if (!conn) throw std::runtime_error(conn.error().message);
  (void)conn->exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; CREATE TABLE t (id INTEGER PRIMARY KEY, body TEXT)");
  const std::string body(2000, 'x');
  std::vector<double> out;
  for (int i = 0; i < n; ++i)
    out.push_back(bench::timed_ms([&] {
      (void)conn->exec("BEGIN IMMEDIATE");
      (void)conn->exec("INSERT INTO t (body) VALUES ('" + body + "')");
      (void)conn->exec("COMMIT");
    }));
  return out;
}

// One 200-byte exchange on loopback through a byte relay, `n` times.
std::vector<double> round_trips(int n) {
  const int server = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (::bind(server, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(server, 1) != 0 ||
      ::getsockname(server, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    throw std::runtime_error("no loopback listener");
  tavelo_testing::ByteRelay relay("127.0.0.1", ntohs(a.sin_port), "127.0.0.11");
  std::thread echo([&] {
    const int c = ::accept(server, nullptr, nullptr);
    char buf[200];
    for (;;) {
      std::size_t got = 0;
      while (got < sizeof buf) {
        const ssize_t r = ::read(c, buf + got, sizeof buf - got);
        if (r <= 0) {
          ::close(c);
          return;
        }
        got += static_cast<std::size_t>(r);
      }
      if (::write(c, buf, sizeof buf) != static_cast<ssize_t>(sizeof buf)) break;
    }
    ::close(c);
  });
  const int client = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(relay.port());
  const int one = 1;
  ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  std::vector<double> out;
  if (::connect(client, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
    char buf[200] = {};
    for (int i = 0; i < n; ++i)
      out.push_back(bench::timed_ms([&] {
        if (::write(client, buf, sizeof buf) != static_cast<ssize_t>(sizeof buf)) return;
        std::size_t got = 0;
        while (got < sizeof buf) {
          const ssize_t r = ::read(client, buf + got, sizeof buf - got);
          if (r <= 0) return;
          got += static_cast<std::size_t>(r);
        }
      }));
  }
  ::close(client);
  echo.join();
  ::close(server);
  return out;
}

struct Figures {
  std::vector<double> paired_hold, paired_settle, paired_sale, relayed, alone_hold, alone_settle, alone_sale,
      acceptance, write, round_trip;
  int refused = 0, load_sales = 0;
  double seconds = 0;  // the timed sales' run, beside which the others sold
};

Figures run_outlet(const std::string& program, int sales) {
  SampleOutlet outlet;
  if (!program.empty()) outlet.use_program(program);
  OutletTill hub{"Counter 1"};
  OutletTill alone{"Counter 2"};
  outlet.set_up(hub);
  outlet.make_hub(hub);
  outlet.set_up(alone);
  std::vector<std::unique_ptr<OutletTill>> tills;
  for (int i = 0; i < kTills; ++i) {
    auto till = std::make_unique<OutletTill>("Till " + std::to_string(i + 1));
    outlet.pair(*till, hub, "127.0.0." + std::to_string(11 + i));
    tills.push_back(std::move(till));
  }

  // The outlet at rest first, when asked: the tills only follow the hub.
  if (const int rest = env_number("TAVELO_BENCH_REST_S", 0); env_text("TAVELO_BENCH_REST_S").size())
    std::this_thread::sleep_for(std::chrono::seconds(rest));

  Figures f;
  std::atomic<bool> stop{false};
  std::atomic<int> refused{0}, load_sales{0};
  const auto pace = std::chrono::milliseconds(env_number("TAVELO_BENCH_PACE_MS", 250));
  std::vector<std::thread> others;
  for (int i = 1; i < kTills; ++i)
    others.emplace_back([&, i] { load(*tills[static_cast<std::size_t>(i)], i, pace, stop, refused, load_sales); });
  const auto began = Clock::now();
  try {
    // The first sale of each warms the programs' statements and connections.
    for (int i = 0; i <= sales; ++i) {
      const Sale p = sell_bill_two(*tills[0], &hub, "PAIRED-" + std::to_string(i));
      const Sale a = sell_bill_two(alone, nullptr, "ALONE-" + std::to_string(i));
      if (i == 0) continue;
      f.paired_hold.push_back(p.hold);
      f.paired_settle.push_back(p.settle);
      f.paired_sale.push_back(p.hold + p.settle);
      f.relayed.push_back(p.relayed);
      f.alone_hold.push_back(a.hold);
      f.alone_settle.push_back(a.settle);
      f.alone_sale.push_back(a.hold + a.settle);
    }
  } catch (...) {
    stop = true;
    for (auto& t : others) t.join();
    throw;
  }
  stop = true;
  for (auto& t : others) t.join();
  f.seconds = std::chrono::duration<double>(Clock::now() - began).count();
  std::vector<double> p = f.paired_settle, a = f.alone_settle;
  std::sort(p.begin(), p.end());
  std::sort(a.begin(), a.end());
  for (std::size_t i = 0; i < p.size(); ++i) f.acceptance.push_back(p[i] - a[i]);
  // The programs' logs, kept for a look at where the time went.
  if (const std::string keep = env_text("TAVELO_BENCH_LOGS"); !keep.empty()) {
    std::filesystem::create_directories(keep);
    for (const OutletTill* t : {&hub, &alone, tills[0].get()})
      std::ofstream(std::filesystem::path(keep) / (t->name + ".log")) << hub_e2e::program_log(t->home.path());
  }
  f.write = writes(200);
  f.round_trip = round_trips(200);
  f.refused = refused;
  f.load_sales = load_sales;
  return f;
}

struct Row {
  const char* name;
  std::vector<double> Figures::*times;
};
constexpr Row kRows[] = {
    {"paired_sale", &Figures::paired_sale},     {"paired_hold", &Figures::paired_hold},
    {"paired_settle", &Figures::paired_settle}, {"paired_relayed", &Figures::relayed},
    {"standalone_sale", &Figures::alone_sale},  {"standalone_hold", &Figures::alone_hold},
    {"standalone_settle", &Figures::alone_settle}, {"acceptance", &Figures::acceptance},
    {"write", &Figures::write},                 {"round_trip", &Figures::round_trip},
};

std::vector<std::pair<std::string, Figures>>& runs() {
  static std::vector<std::pair<std::string, Figures>> r;
  return r;
}

void BM_PairedSale(benchmark::State& state, std::string label, std::string program) {
  const int sales = env_number("TAVELO_BENCH_SALES", 100);
  for (auto _ : state) {
    try {
      Figures f = run_outlet(program, sales);
      for (const Row& r : kRows) {
        state.counters[std::string(r.name) + "_p50_ms"] = percentile(f.*r.times, 0.50);
        state.counters[std::string(r.name) + "_p99_ms"] = percentile(f.*r.times, 0.99);
      }
      state.counters["refused"] = f.refused;
      state.counters["load_sales"] = f.load_sales;
      state.counters["load_sales_per_s"] = f.load_sales / std::max(f.seconds, 1e-9);
      runs().emplace_back(label, std::move(f));
    } catch (const std::exception& e) {
      std::fprintf(stderr, "the run stopped: %s\n", e.what());
      state.SkipWithError(e.what());
      return;
    }
  }
}

void print_table() {
  if (runs().empty()) return;
  std::printf("\n%-20s", "ms");
  for (const auto& [label, f] : runs()) std::printf(" %14s %14s", (label + " p50").c_str(), (label + " p99").c_str());
  std::printf("\n");
  for (const Row& r : kRows) {
    std::printf("%-20s", r.name);
    for (const auto& [label, f] : runs())
      std::printf(" %14.2f %14.2f", percentile(f.*r.times, 0.50), percentile(f.*r.times, 0.99));
    std::printf("\n");
  }
  for (const auto& [label, f] : runs())
    std::printf("%s: %zu sales timed on each till, %d sales on the nine others (%.1f a second), %d steps refused; goal paired_sale p99 < 50: %s\n",
                label.c_str(), f.paired_sale.size(), f.load_sales, f.load_sales / std::max(f.seconds, 1e-9), f.refused,
                percentile(f.paired_sale, 0.99) < 50 ? "met" : "missed");
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  auto add = [](const std::string& name, const std::string& label, std::string program) {
    benchmark::RegisterBenchmark(name.c_str(), [label, program](benchmark::State& s) { BM_PairedSale(s, label, program); })
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  };
  if (const std::string before = env_text("TAVELO_BENCH_BEFORE_CORE"); !before.empty()) {
    add("BM_PairedSale/before", "before", before);
    add("BM_PairedSale/after", "after", std::string());
  } else {
    add("BM_PairedSale", "this build", env_text("TAVELO_BENCH_CORE"));
  }
  benchmark::RunSpecifiedBenchmarks();
  print_table();
  benchmark::Shutdown();
  return 0;
}
