// A seeded random walk of money over the sample outlet's three devices:
// the hub (Counter 1), Till A and Till B, real programs on loopback, each
// till paired with the hub through a byte relay of its own (from 127.0.0.2
// and 127.0.0.3). A seed draws a sequence of steps (the same steps every
// run): orders opened (Grilled Hammour, Greek Salad, Umm Ali and Water,
// 128.80 with VAT), holds, sales and equal shares of a split (by item:
// the Water / the rest; by course: Hammour and Water / Greek Salad and Umm
// Ali; two or three equal parts), releases (a till's own, the hub
// manager's), voids with the manager's PIN and what the dialog shows going
// back, dish changes, two devices' sales of one order crossing (the
// second 0-60 ms after the first, of the same split or another), a till's
// link cut (every connection reset and refused), stalled or reset once,
// and mended, a device killed (idle, or some milliseconds into a sale) and
// started again. Each step is one plain line; whatever a step answers (ok,
// or refused in its words) is allowed as long as the money rules hold
// afterwards. At a walk's end its links are mended and the orders it left
// open are voided (on the hub, else on a till), the rules read again.
//
// After every step, once the devices are quiet (each till that is up and
// linked has sent its queue and reads the walk's orders as the hub does,
// but one that ended while it was away, waited for with a bound), the rules are read from the three devices'
// databases (opened read-only) and their commands:
// - a dish is paid once: no order line (whole, or the same share of it) is
//   on two paid parts of a device's bill whose sales differ;
// - a paid part never changes: once a device reads a part paid by a sale,
//   it reads it paid by that sale (an equal share, paid by no sale until
//   the bill's invoice carries it, by that invoice) while the bill is open,
//   unless a sync problem on both the hub and a till names the order;
// - no line quantity is in two standing sales: the hub's standing sales of
//   an order (its own, the tills' relayed, net of returns) hold no more of
//   an item than the order's live lines, unless a sync problem on both the
//   hub and a till names the order (or, for a void order, one on any
//   device);
// - an order paid or closed has nothing due on any device that reads it,
//   and the hub's receipts for it (its own sales, the tills' relayed ones,
//   net of returns, less the relay's standing refusals) are what its lines
//   charge; an open order with something paid and nothing due is a rule
//   broken; a void order's receipts net to nothing unless a sync problem
//   names it on both devices: the hub and each linked till holding a sale
//   of it that no return was made against;
// - every sale a device answered ok stands once: on the hub's books (its
//   own, or a till's relayed) once the till is linked and quiet;
// - every tender stands in the drawer that took it: each device's X
//   expects, by mode, what it took less what its voids gave back (a tender
//   of a sale killed before it answered may be in it or not).
// The outlet not quiet within the bound is a rule broken too. On a broken
// rule the seed, its steps so far, the rules broken and every device's
// sync problems are printed and the test fails; the walk of that seed
// stops there, and the next seed's walk begins on the same outlet.
//
// TAVELO_WALK_SEEDS names the seeds ("1,2,7" or "1-40"; by default the CI
// set, seeds 1 to 8), TAVELO_WALK_STEPS the steps of each (by default 40);
// TAVELO_WALK_PRINT prints every seed's steps as they run; TAVELO_WALK_KEEP
// names a folder the three databases are copied to when a rule breaks.
//
// Run under scripts/with-keyring: the tills keep their secrets in the
// session's Secret Service.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "hub_e2e_support.hpp"
#include "pos_core/base/decimal.hpp"
#include "pos_core/base/money.hpp"
#include "pos_core/db/connection.hpp"
#include "pos_core/json/value.hpp"
#include "restaurant_core/store/bill.hpp"
#include "restaurant_core/store/relay_refusals.hpp"
#include "restaurant_testing/dishes_paid_twice.hpp"
#include "sample_order.hpp"
#include "sample_outlet.hpp"

namespace {

namespace json = pos_core::json;
using namespace std::chrono_literals;
using hub_e2e::Answer;
using hub_e2e::member;
using hub_e2e::OutletTill;
using hub_e2e::text_at;
using hub_e2e::within;
using pos_core::Decimal;

Decimal dec(std::string_view text) {
  auto d = Decimal::from_text(text.empty() ? std::string_view("0") : text);
  return d ? *d : Decimal();
}
std::string money(const Decimal& d) { return pos_core::money::fmt(d, 2); }

// The seeds of the run: TAVELO_WALK_SEEDS ("3,5,9" or "1-40"), else the CI set.
std::vector<unsigned> seeds() {
  const char* v = std::getenv("TAVELO_WALK_SEEDS");
  if (!v || !*v) return {1, 2, 3, 4, 5, 6, 7, 8};
  std::vector<unsigned> out;
  std::string text(v);
  for (std::size_t at = 0; at <= text.size();) {
    const std::size_t end = std::min(text.find(',', at), text.size());
    const std::string item = text.substr(at, end - at);
    const std::size_t dash = item.find('-');
    const unsigned from = static_cast<unsigned>(std::strtoul(item.c_str(), nullptr, 10));
    const unsigned to =
        dash == std::string::npos ? from : static_cast<unsigned>(std::strtoul(item.c_str() + dash + 1, nullptr, 10));
    for (unsigned s = from; s <= to && s - from < 10000; ++s) out.push_back(s);
    at = end + 1;
  }
  return out;
}
int steps_of_a_walk() {
  const char* v = std::getenv("TAVELO_WALK_STEPS");
  return v && std::atoi(v) > 0 ? std::min(std::atoi(v), 1000) : 40;
}

// The splits a step may name, as a bill request carries them, with their parts.
struct Split {
  std::string_view name, json;
  std::vector<std::string> parts;
  bool equal() const { return json.find("equal") != std::string_view::npos; }
};
const std::vector<Split>& splits() {
  static const std::vector<Split> all = {
      {"water/rest", R"({"mode":"item","bills":2,"assign":{"L4":0,"L1":1,"L2":1,"L3":1}})", {"bill-1", "bill-2"}},
      {"by course", R"({"mode":"item","bills":2,"assign":{"L1":0,"L4":0,"L2":1,"L3":1}})", {"bill-1", "bill-2"}},
      {"2 equal", R"({"mode":"equal","parts":2})", {"part-1", "part-2"}},
      {"3 equal", R"({"mode":"equal","parts":3})", {"part-1", "part-2", "part-3"}},
  };
  return all;
}
constexpr std::string_view kWhole = R"({"mode":"none"})";

const char* const kDevices[] = {"Hub", "Till A", "Till B"};
const char* const kTables[] = {"G1", "G2", "G3", "G4", "G5", "G6", "G7", "G8", "G9",
                               "G10", "R1", "R2", "R3", "R4", "R5", "R6", "R7", "R8"};

// One step of a walk, as drawn from the seed alone.
struct Step {
  enum Kind { kOpen, kHold, kSale, kCross, kRelease, kVoid, kDish, kCut, kMend, kKill } kind = kOpen;
  int device = 0;   // kDevices
  int order = 1;    // the walk's order number
  int split = 0;    // splits()
  int part = 0;     // its part
  bool cash = false;
  int value = 0;    // a dish's line (1-4) and quantity (value / 10); a kill's ms into a sale, -1 idle;
                    // a cut's kind: 0 refused (every connection reset), 1 stalled, 2 reset once;
                    // a crossing's ms from the first sale to the second
  // A crossing's second sale: on another device, of a part of a split of the same order.
  int other = 1, other_split = 0, other_part = 0;
  bool other_cash = false;

  std::string line(unsigned seed) const {
    const std::string on = kDevices[device];
    const std::string o = "W" + std::to_string(seed) + "-" + std::to_string(order);
    const Split& s = splits()[static_cast<std::size_t>(split)];
    const std::string at = o + " " + std::string(s.name) + " " + s.parts[static_cast<std::size_t>(part)];
    switch (kind) {
      case kOpen: return "open " + o + " on " + on;
      case kHold: return "hold " + at + " on " + on;
      case kSale: return std::string(s.equal() ? "share " : "sale ") + at + (cash ? " cash" : " card") + " on " + on;
      case kRelease: return "release " + at + " on " + on;
      case kVoid: return "void " + o + " on " + on;
      case kDish:
        return "dish " + o + " L" + std::to_string(value % 10) + " qty " + std::to_string(value / 10) + " on " + on;
      case kCut:
        return value == 1 ? "stall " + on + "'s link" : value == 2 ? "reset " + on + "'s connections once"
                                                                 : "cut " + on + "'s link";
      case kMend: return "mend " + on + "'s link";
      case kCross: {
        const Split& t = splits()[static_cast<std::size_t>(other_split)];
        return "cross " + at + (cash ? " cash" : " card") + " on " + on + " with " + std::string(t.name) + " " +
               t.parts[static_cast<std::size_t>(other_part)] + (other_cash ? " cash" : " card") + " on " +
               kDevices[other] + " " + std::to_string(value) + " ms after";
      }
      case kKill:
        return value < 0 ? "kill " + on + " and start it again"
                         : "kill " + on + " " + std::to_string(value) + " ms into its " + at +
                               (cash ? " cash" : " card") + " and start it again";
    }
    return "?";
  }
};

// The steps of `seed`: the first opens an order, the rest drawn by weight.
// What the draws follow is the seed's own record, never an outcome: the
// orders opened so far (at most four), the split last drawn for each (a
// step keeps it eight times in ten) and which links are cut (a mend is
// drawn only for a cut one).
std::vector<Step> walk_of(unsigned seed, int count) {
  std::mt19937 draw(seed);
  const auto pick = [&](int n) { return static_cast<int>(draw() % static_cast<unsigned>(n)); };
  int opened = 0;
  int split_of[5] = {0, 0, 0, 0, 0};
  bool cut[3] = {false, false, false};
  std::vector<Step> out;
  for (int i = 0; i < count; ++i) {
    Step s;
    // Weights: open 7, hold 12, sale 24, cross 10, release 9, void 4, dish 8, cut 6, mend 8, kill 5.
    static const std::pair<Step::Kind, int> kWeights[] = {
        {Step::kOpen, 7},    {Step::kHold, 12}, {Step::kSale, 24}, {Step::kCross, 10}, {Step::kRelease, 9},
        {Step::kVoid, 4},    {Step::kDish, 8},  {Step::kCut, 6},   {Step::kMend, 8},   {Step::kKill, 5}};
    int w = pick(93);
    for (const auto& [kind, weight] : kWeights) {
      if (w < weight) {
        s.kind = kind;
        break;
      }
      w -= weight;
    }
    if (i == 0 || (s.kind != Step::kOpen && opened == 0)) s.kind = Step::kOpen;
    if (s.kind == Step::kOpen && opened == 4) s.kind = Step::kSale;
    if (s.kind == Step::kMend && !cut[1] && !cut[2]) s.kind = Step::kSale;
    s.device = pick(3);
    // Mostly one of the two orders opened last.
    s.order = s.kind == Step::kOpen ? ++opened : pick(10) < 7 ? std::max(1, opened - pick(2)) : 1 + pick(opened);
    const int drawn = pick(static_cast<int>(splits().size()));
    if (s.kind == Step::kOpen || pick(10) < 2) split_of[s.order] = drawn;
    s.split = split_of[s.order];
    s.part = pick(static_cast<int>(splits()[static_cast<std::size_t>(s.split)].parts.size()));
    s.cash = pick(10) < 3;
    s.value = 10 * (1 + pick(2)) + 1 + pick(4);
    if (s.kind == Step::kCut) {
      s.device = 1 + pick(2);
      s.value = pick(4) == 0 ? 1 : pick(3) == 0 ? 2 : 0;
      cut[s.device] = cut[s.device] || s.value != 2;
    }
    if (s.kind == Step::kMend) {
      s.device = cut[1] && cut[2] ? 1 + pick(2) : cut[1] ? 1 : 2;
      cut[s.device] = false;
    }
    if (s.kind == Step::kKill) s.value = pick(3) == 0 ? -1 : pick(90);
    if (s.kind == Step::kCross) {
      s.other = (s.device + 1 + pick(2)) % 3;
      // The second sale's split: the same split's other part, or another split's.
      s.other_split = pick(10) < 6 ? s.split : pick(static_cast<int>(splits().size()));
      s.other_part = pick(static_cast<int>(splits()[static_cast<std::size_t>(s.other_split)].parts.size()));
      s.other_cash = pick(10) < 3;
      s.value = pick(61);
    }
    out.push_back(s);
  }
  return out;
}

// A device's database opened read-only.
pos_core::db::Connection read_only(const OutletTill& d) {
  auto conn = pos_core::db::Connection::open(d.data() / "tavelo-restaurant.db",
                                             SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_URI);
  if (!conn) throw std::runtime_error(d.name + "'s database does not open: " + conn.error().message);
  (void)conn->exec("PRAGMA busy_timeout = 5000");
  return std::move(*conn);
}

std::vector<std::vector<std::string>> rows_of(const OutletTill& d, const std::string& sql) {
  auto conn = read_only(d);
  auto st = conn.prepare(sql);
  if (!st) throw std::runtime_error(d.name + ": " + sql + ": " + st.error().message);
  std::vector<std::vector<std::string>> out;
  for (;;) {
    auto more = st->step();
    if (!more) throw std::runtime_error(d.name + ": " + sql + ": " + more.error().message);
    if (!*more) break;
    std::vector<std::string> row;
    for (int i = 0; i < st->column_count(); ++i) row.push_back(st->is_null(i) ? std::string() : st->text(i));
    out.push_back(std::move(row));
  }
  return out;
}
std::string one_of(const OutletTill& d, const std::string& sql) {
  const auto rows = rows_of(d, sql);
  return rows.empty() || rows[0].empty() ? std::string() : rows[0][0];
}

// A tender a device answered ok, or money its void gave back (`back`); a
// tender of a sale killed before it answered is `maybe`.
struct Tender {
  int device = 0;
  std::string mode;
  Decimal amount;
  std::string invoice;  // the sale's local id; empty for a share
  bool back = false, maybe = false;
};

using Drawer = std::map<std::string, Decimal>;
Drawer drawer_of(const OutletTill& till) {
  Drawer d;
  const Answer day = till.call("day_report", R"({"shiftLocalId":null,"print":false})");
  if (!day.ok) return d;
  const json::Value* x = member(day.value, "report");
  if (!x) return d;
  for (const json::Value& e : member(*x, "expected")->as_array())
    d[text_at(e, "modeOfPayment")] += dec(text_at(e, "amount"));
  std::erase_if(d, [](const auto& m) { return m.second.is_zero(); });
  return d;
}
std::string said(const Drawer& d) {
  std::string out;
  for (const auto& [mode, amount] : d)
    if (!amount.is_zero()) out += (out.empty() ? "" : ", ") + mode + " " + money(amount);
  return out.empty() ? "nothing" : out;
}

class MoneyWalk : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    outlet_ = std::make_unique<hub_e2e::SampleOutlet>(tavelo_testing::DemoOptions{.house_accounts = true});
    for (int i = 0; i < 3; ++i) devices_[i] = std::make_unique<OutletTill>(i == 0 ? "Counter 1" : kDevices[i]);
    try {
      outlet_->set_up(*devices_[0]);
      outlet_->make_hub(*devices_[0]);
      outlet_->pair(*devices_[1], *devices_[0], "127.0.0.2");
      outlet_->pair(*devices_[2], *devices_[0], "127.0.0.3");
    } catch (const std::exception& e) {
      set_up_failed_ = e.what();
    }
  }
  // Every program ends here, whatever the walk did: each till's, then the hub's.
  static void TearDownTestSuite() {
    for (int i = 2; i >= 0; --i) devices_[i].reset();
    outlet_.reset();
  }
  void SetUp() override {
    if (!set_up_failed_.empty()) GTEST_SKIP() << "the outlet was not set up: " << set_up_failed_;
  }

  static OutletTill& device(int i) { return *devices_[i]; }
  static const OutletTill& hub() { return *devices_[0]; }

  // One seed's walk as it runs.
  struct Walk {
    unsigned seed = 0;
    std::vector<std::string> lines;  // each step and what it answered
    std::vector<Tender> tenders;
    Drawer before[3];
    std::set<std::string> orders;  // the walk's orders that were opened
    // What each device read paid: (device, order, part) -> the sale.
    std::map<std::tuple<int, std::string, std::string>, std::string> paid;
    bool cut[3] = {false, false, false};
    // Each till's changes that a walk before left unsent (its rule broken
    // there): not waited for again.
    std::string left_before[3];
    int refused = 0;
    std::string order(int n) const { return "W" + std::to_string(seed) + "-" + std::to_string(n); }
  };

  static std::string request_of(const std::string& order, std::string_view split) {
    return R"({"orderLocalId":")" + order + R"(","split":)" + std::string(split) + "}";
  }

  // The amount device `d`'s bill screen asks for a part of a split; empty
  // with the refusal's words when it does not open.
  static std::pair<std::string, std::string> amount_of(const OutletTill& d, const std::string& order, const Split& s,
                                                       const std::string& part) {
    const Answer q = d.call("quote_bill", R"({"request":)" + request_of(order, s.json) + "}");
    if (!q.ok) return {"", q.message};
    if (const json::Value* eq = member(q.value, "equalAmounts"); eq && eq->is_array()) {
      const std::size_t i = static_cast<std::size_t>(std::atoi(part.c_str() + 5)) - 1;
      if (i < eq->as_array().size() && eq->as_array()[i].is_string()) return {eq->as_array()[i].as_string(), ""};
      return {"", "no equal amount of " + part};
    }
    if (const json::Value* parts = member(q.value, "parts"); parts && parts->is_array())
      for (const json::Value& p : parts->as_array())
        if (text_at(p, "id") == part) return {text_at(*member(p, "quote"), "payable"), ""};
    return {"", "no part " + part + " on the bill screen"};
  }

  static std::string settle_args(const std::string& order, const Split& s, const std::string& part, bool cash,
                                 const std::string& amount, const std::string& reference) {
    return R"({"input":{"request":)" + request_of(order, s.json) + R"(,"partId":")" + part +
           R"(","payments":[{"modeOfPayment":")" + (cash ? "Cash" : "Card") + R"(","amount":")" + amount +
           R"(","reference":)" + (cash ? std::string("null") : "\"" + reference + "\"") +
           R"(}],"printReceipt":false}})";
  }

  // One command of `d` on a thread of its own (the headless core's port
  // takes one connection per call); no answer within 60 s (or none, the
  // program killed) is an answer that is neither ok nor refused.
  static std::future<Answer> later(const OutletTill& d, std::string command, std::string args) {
    const std::string body = R"({"name":")" + command + R"(","args":)" + args + "}";
    const std::uint16_t port = d.core->port();
    const std::string token = d.core->token();
    return std::async(std::launch::async, [port, token, body] {
      auto reply = tavelo_testing::http_request(
          port, "POST", "/__tavelo__/invoke", body,
          {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + token}}, 60s);
      return reply && reply->status == 200 ? hub_e2e::answer_of(reply->body) : Answer{};
    });
  }

  // The device's program killed and started again on its folder, its manager signed in.
  static void restart(int i) {
    OutletTill& d = device(i);
    d.core->kill_now();
    d.core.reset();
    outlet_->start(d);
    hub_e2e::SampleOutlet::sign_in(d);
  }

  // A free table of the outlet for a new order (none open at it on any device).
  static std::string free_table() {
    std::set<std::string> busy;
    for (int i = 0; i < 3; ++i)
      for (const auto& r : rows_of(device(i), "SELECT table_name FROM rest_order WHERE status NOT IN ('paid', "
                                              "'closed', 'void', 'merged') AND table_name IS NOT NULL"))
        busy.insert(r[0]);
    for (const char* t : kTables)
      if (!busy.contains(t)) return t;
    return kTables[0];
  }

  // Runs one step; what it answered, in words.
  static std::string run(Walk& w, const Step& s, int n) {
    OutletTill& d = device(s.device);
    const std::string order = w.order(s.order);
    const Split& split = splits()[static_cast<std::size_t>(s.split)];
    const std::string part = split.parts[static_cast<std::size_t>(s.part)];
    const auto outcome = [&](const Answer& a) {
      if (!a.ok) ++w.refused;
      return a.ok ? std::string("ok") : a.message.empty() ? std::string("no answer") : "refused: " + a.message;
    };
    switch (s.kind) {
      case Step::kOpen: {
        const std::string table = free_table();
        Answer made = d.call("order_create",
                             R"({"payload":{"local_id":")" + order + R"(","order_type":"dine_in","table":")" + table +
                                 R"(","covers":2,"items":[)"
                                 R"({"line_id":"L1","item_code":"GRILLED-HAMMOUR","qty":"1","rate":"68"},)"
                                 R"({"line_id":"L2","item_code":"GREEK-SALAD","qty":"1","rate":"21"},)"
                                 R"({"line_id":"L3","item_code":"UMM-ALI","qty":"1","rate":"20"},)"
                                 R"({"line_id":"L4","item_code":"WATER","qty":"1","rate":"3"}]}})");
        if (made.ok) {
          w.orders.insert(order);
          made = d.call("order_fire", R"({"payload":{"local_id":")" + order + R"("}})");
          return "at " + table + ", fired: " + outcome(made);
        }
        return outcome(made);
      }
      case Step::kHold:
        return outcome(d.call("reserve_bill_part", R"({"request":)" + request_of(order, split.json) +
                                                       R"(,"partId":")" + part + "\"}"));
      case Step::kSale: {
        const auto [amount, why] = amount_of(d, order, split, part);
        if (amount.empty()) {
          ++w.refused;
          return "the bill screen: " + why;
        }
        const std::string reference = "walk " + std::to_string(w.seed) + "-" + std::to_string(n);
        const Answer a = d.call("settle_bill", settle_args(order, split, part, s.cash, amount, reference));
        if (a.ok)
          w.tenders.push_back(
              Tender{s.device, s.cash ? "Cash" : "Card", dec(amount), text_at(a.value, "invoiceLocalId")});
        return amount + ": " + outcome(a);
      }
      case Step::kCross: {
        OutletTill& e = device(s.other);
        const Split& t = splits()[static_cast<std::size_t>(s.other_split)];
        const std::string other_part = t.parts[static_cast<std::size_t>(s.other_part)];
        const auto [amount, why] = amount_of(d, order, split, part);
        const auto [other_amount, other_why] = amount_of(e, order, t, other_part);
        if (amount.empty() || other_amount.empty()) {
          ++w.refused;
          return "the bill screen: " + (amount.empty() ? d.name + ": " + why : e.name + ": " + other_why);
        }
        const std::string reference = "walk " + std::to_string(w.seed) + "-" + std::to_string(n);
        auto first = later(d, "settle_bill", settle_args(order, split, part, s.cash, amount, reference + "a"));
        std::this_thread::sleep_for(std::chrono::milliseconds(s.value));
        auto second =
            later(e, "settle_bill", settle_args(order, t, other_part, s.other_cash, other_amount, reference + "b"));
        const Answer a = first.get(), b = second.get();
        // A sale that did not answer in time may have been taken.
        const auto took = [&](const Answer& x, int on, bool cash, const std::string& amount_taken) {
          if (!x.ok && !x.message.empty()) return;
          Tender t{on, cash ? "Cash" : "Card", dec(amount_taken), text_at(x.value, "invoiceLocalId")};
          t.maybe = !x.ok;
          w.tenders.push_back(t);
        };
        took(a, s.device, s.cash, amount);
        took(b, s.other, s.other_cash, other_amount);
        return d.name + " " + amount + ": " + outcome(a) + "; " + e.name + " " + other_amount + ": " + outcome(b);
      }
      case Step::kRelease:
        if (s.device == 0)
          return outcome(d.call("override_bill_hold",
                                R"({"orderLocalId":")" + order + R"(","partId":")" +
                                    (split.equal() ? std::string("equal") : part) + R"(","approver":")" +
                                    std::string(hub_e2e::kSampleManager) + R"(","pin":")" +
                                    std::string(hub_e2e::kSampleManagerPin) + "\"}"));
        return outcome(d.call("release_bill_part",
                              R"({"request":)" + request_of(order, split.json) + R"(,"partId":")" + part + "\"}"));
      case Step::kVoid: {
        const Answer bill = d.call("quote_bill", R"({"request":{"orderLocalId":")" + order +
                                                     R"(","split":{"mode":"none"},"serviceCharge":true,"tips":{}}})");
        if (!bill.ok) return outcome(bill);
        const json::Value taken = *member(bill.value, "taken");
        const Answer a = d.call("order_void", hub_e2e::void_payload(order, hub_e2e::by_manager() +
                                                                              hub_e2e::refunds_shown(d, order)));
        if (a.ok)
          for (const json::Value& t : taken.as_array())
            w.tenders.push_back(Tender{s.device, text_at(t, "mode"), dec(text_at(t, "amount")), {}, true});
        return "giving back " + json::to_string(taken) + ": " + outcome(a);
      }
      case Step::kDish:
        return outcome(d.call("order_update", R"({"payload":{"local_id":")" + order +
                                                  R"(","ops":[{"op":"qty","line_id":"L)" +
                                                  std::to_string(s.value % 10) + R"(","qty":")" +
                                                  std::to_string(s.value / 10) + "\"}]}}"));
      case Step::kCut:
        if (s.value == 2) {
          d.relay->reset();
          return "ok";
        }
        if (s.value == 1)
          d.relay->stall(true);
        else
          d.relay->refuse(true);
        w.cut[s.device] = true;
        return "ok";
      case Step::kMend:
        d.relay->stall(false);
        d.relay->refuse(false);
        w.cut[s.device] = false;
        return "ok";
      case Step::kKill: {
        std::string what = "killed";
        if (s.value >= 0) {
          const auto [amount, why] = amount_of(d, order, split, part);
          if (!amount.empty()) {
            const std::string reference = "walk " + std::to_string(w.seed) + "-" + std::to_string(n);
            auto paying = later(d, "settle_bill", settle_args(order, split, part, s.cash, amount, reference));
            std::this_thread::sleep_for(std::chrono::milliseconds(s.value));
            d.core->kill_now();
            const Answer a = paying.get();
            // An answer that came before the kill counts as taken; none, as
            // a tender the drawer may or may not hold.
            Tender t{s.device, s.cash ? "Cash" : "Card", dec(amount), text_at(a.value, "invoiceLocalId")};
            t.maybe = !a.ok;
            if (a.ok || a.message.empty()) w.tenders.push_back(t);
            what = amount + " " + (a.ok ? "answered ok" : a.message.empty() ? "unanswered" : "refused: " + a.message) +
                   ", killed";
          } else {
            what = "the bill screen: " + why + "; killed";
          }
        }
        try {
          restart(s.device);
        } catch (const std::exception& e) {
          return what + "; did not start again: " + e.what();
        }
        return what + ", started again";
      }
    }
    return "?";
  }

  // Waits (bounded) until the outlet is quiet: every linked till has sent
  // its queue and reads the walk's orders with the hub's status. Answers
  // what is still moving, empty once quiet.
  static std::string quiet(const Walk& w) {
    std::string moving;
    within(30s, [&] {
      moving.clear();
      for (int i = 1; i < 3; ++i) {
        if (w.cut[i]) continue;
        (void)device(i).call("sync_now");
        const std::string queued =
            one_of(device(i), "SELECT COUNT(*) FROM sync_outbox WHERE state IN ('pending', 'retry', 'leased') AND "
                              "sequence_no NOT IN (" + w.left_before[i] + ")");
        if (queued != "0") moving += "; " + device(i).name + " has " + queued + " changes to send";
      }
      if (!moving.empty()) return false;
      std::this_thread::sleep_for(150ms);
      for (const std::string& o : w.orders) {
        const std::string on_hub = one_of(hub(), "SELECT status FROM rest_order WHERE local_id = '" + o + "'");
        for (int i = 1; i < 3; ++i) {
          if (w.cut[i]) continue;
          const std::string here = one_of(device(i), "SELECT status FROM rest_order WHERE local_id = '" + o + "'");
          // An order opened and ended while a till was away need not reach it.
          const bool ended = on_hub == "void" || on_hub == "closed" || on_hub == "merged";
          if (here != on_hub && !(here.empty() && ended))
            moving += "; " + device(i).name + " reads " + o + " " + (here.empty() ? "nowhere" : here) + ", the hub " +
                      on_hub;
        }
      }
      return moving.empty();
    });
    return moving;
  }

  // The sync problems of device `i` naming `order` or one of `sales`.
  static bool problem_names(int i, const std::string& order, const std::vector<std::string>& sales) {
    const Answer listed = device(i).call("sync_problems", "{}");
    if (!listed.ok || !listed.value.is_array()) return false;
    for (const json::Value& p : listed.value.as_array()) {
      const std::string id = text_at(p, "localId"), error = text_at(p, "error");
      if (id == order || error.find(order) != std::string::npos) return true;
      for (const std::string& s : sales)
        if (id == s || error.find(s) != std::string::npos) return true;
    }
    return false;
  }

  // Where the hub's books hold an order's sales: its own (`own`), the
  // tills' relayed to it (`relayed`), and the returns against either, by
  // local id or, once the original reached the site, by its site name
  // (`names`); the relay's standing refusals of the tills' sales (`refused`).
  struct Books {
    std::string own, relayed, names;
    std::set<std::string> refused;
    // The hub's own sales of the order and its returns against any of them (alias s).
    std::string hub_rows() const {
      return "(s.is_return = 0 AND s.local_id IN (" + own + ")) OR (s.is_return = 1 AND (s.return_against_local_id "
             "IN (" + own + " UNION " + relayed + ") OR s.return_against_erp IN (" + names + ")))";
    }
    // The tills' relayed sales of the order and their returns against any of them.
    std::string relayed_rows() const {
      return "origin_device_id IS NOT NULL AND aggregate_type = 'Sales Invoice' AND (aggregate_local_id IN (" +
             relayed + ") OR json_extract(payload_json, '$.return_against_local_id') IN (" + own + " UNION " +
             relayed + ") OR json_extract(payload_json, '$.return_against') IN (" + names + "))";
    }
  };
  static Books books_of(const std::string& order) {
    Books b;
    b.own = "SELECT invoice_local_id FROM rest_invoice_lines WHERE order_local_id = '" + order + "'";
    b.relayed =
        "SELECT aggregate_local_id FROM sync_outbox WHERE origin_device_id IS NOT NULL AND aggregate_type = 'Sales "
        "Invoice' AND json_extract(payload_json, '$.is_return') = 0 AND json_extract(payload_json, "
        "'$.extensions.tavelo_restaurant.order_local_id') = '" + order + "'";
    b.names = "SELECT erp_name FROM sales_invoice WHERE erp_name IS NOT NULL AND local_id IN (" + b.own +
              ") UNION SELECT aggregate_erp_name FROM sync_outbox WHERE aggregate_erp_name IS NOT NULL AND "
              "aggregate_local_id IN (" + b.relayed + ")";
    auto conn = read_only(hub());
    auto standing = restaurant_core::store::relay_refusals_standing(conn);
    if (standing)
      for (const auto& r : *standing) b.refused.insert(r.sale.invoice);
    return b;
  }

  // The hub's receipts of an order, net of returns, less the relay's
  // standing refusals of the tills' sales of it.
  static Decimal receipts_of(const std::string& order) {
    const Books b = books_of(order);
    Decimal net = Decimal::from_minor(
        std::stoll("0" + one_of(hub(), "SELECT COALESCE(SUM(s.rounded_total_minor), 0) FROM sales_invoice s WHERE " +
                                           b.hub_rows())),
        2);
    for (const auto& r : rows_of(hub(), "SELECT json_extract(payload_json, '$.client_totals.rounded_total'), "
                                        "json_extract(payload_json, '$.is_return'), aggregate_local_id FROM sync_outbox "
                                        "WHERE " + b.relayed_rows())) {
      if (r[1] == "0" && b.refused.contains(r[2])) continue;
      net += dec(r[0]);
    }
    return net;
  }

  // Each item of an order in more of the hub's standing sales than the
  // order's live lines hold of it: the hub's own sales and the tills'
  // relayed ones (but those its relay refused that still stand), net of
  // the returns against them. Each, in words.
  static std::vector<std::string> lines_sold_twice(const std::string& order) {
    const Answer o = hub().call("get_order", R"({"localId":")" + order + "\"}");
    if (!o.ok) return {};
    std::map<std::string, Decimal> ordered, sold;
    for (const json::Value& l : member(o.value, "lines")->as_array())
      if (text_at(l, "status") != "cancelled") ordered[text_at(l, "item_code")] += dec(text_at(l, "qty"));
    const Books b = books_of(order);
    std::map<std::string, std::string> by_sale;  // each item's sales and returns, for the words
    const auto add = [&](const std::string& item, const std::string& qty, bool is_return, const std::string& sale) {
      const Decimal q = dec(qty);
      const Decimal n = is_return ? (q.is_negative() ? q : -q) : q;
      sold[item] += n;
      by_sale[item] += (by_sale[item].empty() ? "" : ", ") + std::string(is_return ? "return " : "sale ") + sale +
                       " " + n.to_string();
    };
    for (const auto& r : rows_of(hub(), "SELECT i.item_code, i.qty, s.is_return, s.local_id FROM sales_invoice_item "
                                        "i JOIN sales_invoice s ON s.local_id = i.invoice_local_id WHERE " +
                                            b.hub_rows()))
      add(r[0], r[1], r[2] == "1", r[3]);
    for (const auto& r : rows_of(hub(), "SELECT json_extract(payload_json, '$.items'), json_extract(payload_json, "
                                        "'$.is_return'), aggregate_local_id, json_extract(payload_json, "
                                        "'$.return_against_local_id') FROM sync_outbox WHERE " + b.relayed_rows())) {
      if (r[1] == "0" && b.refused.contains(r[2])) continue;
      auto items = json::parse(r[0]);
      if (!items || !items->is_array()) continue;
      for (const json::Value& item : items->as_array())
        add(text_at(item, "item_code"), text_at(item, "qty"), r[1] == "1", r[2]);
    }
    std::vector<std::string> out;
    for (const auto& [item, qty] : sold)
      if (qty > ordered[item])
        out.push_back("the hub: " + order + ": its standing sales hold " + qty.to_string() + " x " + item +
                      " where its lines hold " + ordered[item].to_string() + " (" + by_sale[item] + ")");
    return out;
  }

  // What the order's live lines charge at the outlet's 15 %, as the hub keeps them.
  static std::optional<Decimal> charges_of(const std::string& order) {
    const Answer o = hub().call("get_order", R"({"localId":")" + order + "\"}");
    if (!o.ok) return std::nullopt;
    Decimal sub;
    for (const json::Value& l : member(o.value, "lines")->as_array())
      if (text_at(l, "status") != "cancelled") sub += dec(text_at(l, "qty")) * dec(text_at(l, "rate"));
    return (sub * dec("1.15")).round_dp(2);
  }

  // The money rules after a step; each rule broken, in words.
  static std::vector<std::string> rules(Walk& w) {
    std::vector<std::string> broken;
    std::vector<std::string> sales;
    for (const Tender& t : w.tenders)
      if (!t.invoice.empty()) sales.push_back(t.invoice);
    const auto on_both = [&](int till, const std::string& order) {
      return problem_names(0, order, sales) && (till == 0 || problem_names(till, order, sales));
    };
    const auto either_till = [&](const std::string& order) { return on_both(1, order) || on_both(2, order); };
    for (const std::string& order : w.orders) {
      const std::string status = one_of(hub(), "SELECT status FROM rest_order WHERE local_id = '" + order + "'");
      for (int i = 0; i < 3; ++i) {
        const OutletTill& d = device(i);
        const std::string here = one_of(d, "SELECT status FROM rest_order WHERE local_id = '" + order + "'");
        if (here.empty()) continue;
        // A dish is paid once; a paid part never changes.
        std::optional<restaurant_core::store::BillProgress> bill;
        {
          auto conn = read_only(d);
          auto standing = restaurant_core::store::standing_bill(conn, order);
          if (!standing) {
            broken.push_back(d.name + ": " + order + "'s bill does not read: " + standing.error().message);
            continue;
          }
          bill = std::move(*standing);
        }
        if (bill) {
          for (const std::string& twice : restaurant_testing::dishes_paid_twice(order, *bill))
            broken.push_back(d.name + ": " + twice);
          for (const auto& [p, sale] : bill->paid) {
            const auto key = std::make_tuple(i, order, p);
            const auto seen = w.paid.find(key);
            // An equal share taken before the bill's invoice is paid by no
            // sale until that invoice carries it.
            if (seen != w.paid.end() && !seen->second.empty() && seen->second != sale && !either_till(order))
              broken.push_back(d.name + ": " + order + ": " + p + " was paid by sale " + seen->second +
                               " and now reads paid by " + sale);
            w.paid[key] = sale;
          }
        }
        for (const auto& [key, sale] : w.paid)
          // A bill done (the order paid or closed) keeps no progress row.
          if (std::get<0>(key) == i && std::get<1>(key) == order && here != "void" && here != "merged" &&
              here != "paid" && here != "closed" &&
              (!bill || !bill->paid.contains(std::get<2>(key))) && !either_till(order))
            broken.push_back(d.name + ": " + order + ": " + std::get<2>(key) + " was paid by sale " + sale +
                             " and now reads unpaid, the order " + here);
        // Nothing due on an order paid; an open one with nothing due does not stay open.
        if (i != 0 && w.cut[i]) continue;
        const Answer whole = d.call("quote_bill", R"({"request":)" + request_of(order, kWhole) + "}");
        if (!whole.ok) continue;
        const Decimal due = dec(text_at(whole.value, "due")), paid = dec(text_at(whole.value, "paid"));
        if ((here == "paid" || here == "closed") && !due.is_zero())
          broken.push_back(d.name + ": " + order + " reads " + here + " with " + money(due) + " due");
        if ((here == "open" || here == "billed") && due.is_zero() && paid.is_positive())
          broken.push_back(d.name + ": " + order + " stays " + here + " with " + money(paid) + " paid and nothing due");
      }
      // The hub's books of the order.
      // A sale that reached the hub after the order was void is the one
      // sync problem of it (as a void's receipts are), shown on both
      // devices: the hub and each linked till whose drawer holds a sale of
      // the order no return was made against.
      const auto holds_sale = [&](int i) {
        return one_of(device(i), "SELECT COUNT(*) FROM sales_invoice s JOIN rest_invoice_lines l ON "
                                 "l.invoice_local_id = s.local_id WHERE s.is_return = 0 AND l.order_local_id = '" +
                                     order + "' AND NOT EXISTS (SELECT 1 FROM sales_invoice r WHERE r.is_return = 1 "
                                     "AND r.return_against_local_id = s.local_id)") != "0";
      };
      const auto void_named = [&] {
        if (!problem_names(0, order, sales)) return false;
        for (int i = 1; i < 3; ++i)
          if (!w.cut[i] && holds_sale(i) && !problem_names(i, order, sales)) return false;
        return true;
      };
      const bool named = either_till(order) || (status == "void" && void_named());
      for (const std::string& twice : lines_sold_twice(order))
        if (!named) broken.push_back(twice);
      const Decimal receipts = receipts_of(order);
      if (status == "paid" || status == "closed") {
        if (const auto charges = charges_of(order); charges && receipts != *charges && !either_till(order))
          broken.push_back("the hub: " + order + " is " + status + " with receipts of " + money(receipts) +
                           " for lines that charge " + money(*charges));
      } else if (status == "void" && !receipts.is_zero() && !named) {
        broken.push_back("the hub: " + order + " is void with receipts of " + money(receipts));
      }
    }
    // Every sale answered ok stands once on the hub's books.
    for (const Tender& t : w.tenders) {
      if (t.invoice.empty() || t.back) continue;
      if (t.device == 0) {
        const std::string n = one_of(hub(), "SELECT COUNT(*) FROM sales_invoice WHERE is_return = 0 AND local_id = '" +
                                                t.invoice + "'");
        if (n != "1") broken.push_back("the hub's sale " + t.invoice + " stands " + n + " times on its books");
        continue;
      }
      if (w.cut[t.device]) continue;
      const std::string n = one_of(hub(), "SELECT COUNT(*) FROM sync_outbox WHERE origin_device_id IS NOT NULL AND "
                                          "aggregate_type = 'Sales Invoice' AND aggregate_local_id = '" + t.invoice +
                                              "'");
      const bool here = one_of(device(t.device), "SELECT COUNT(*) FROM sales_invoice WHERE local_id = '" + t.invoice +
                                                     "'") == "1";
      if (n != "1" && !(t.maybe && !here && n == "0"))
        broken.push_back(std::string(kDevices[t.device]) + "'s sale " + t.invoice + " of " + money(t.amount) +
                         " stands " + n + " times on the hub's books");
    }
    // Each drawer expects what it took, less what it gave back.
    for (int i = 0; i < 3; ++i) {
      Drawer expected = w.before[i];
      std::vector<const Tender*> maybes;
      for (const Tender& t : w.tenders) {
        if (t.device != i) continue;
        if (t.maybe) {
          maybes.push_back(&t);
          continue;
        }
        expected[t.mode] += t.back ? -t.amount : t.amount;
      }
      std::erase_if(expected, [](const auto& m) { return m.second.is_zero(); });
      const Drawer x = drawer_of(device(i));
      bool met = false;
      for (std::size_t mask = 0; mask < (std::size_t{1} << std::min<std::size_t>(maybes.size(), 8)) && !met; ++mask) {
        Drawer e = expected;
        for (std::size_t k = 0; k < maybes.size() && k < 8; ++k)
          if (mask & (std::size_t{1} << k)) e[maybes[k]->mode] += maybes[k]->amount;
        std::erase_if(e, [](const auto& m) { return m.second.is_zero(); });
        met = said(e) == said(x);
      }
      if (!met)
        broken.push_back(device(i).name + "'s X expects " + said(x) + " where its drawer took " + said(expected) +
                         (maybes.empty() ? std::string() : " (and maybe a killed sale's tender)"));
    }
    return broken;
  }

  // One seed's walk; its steps run, and whether its rules held.
  static bool walk(unsigned seed, int count, int& ran) {
    Walk w;
    w.seed = seed;
    // Every link whole at the start, whatever the walk before left.
    for (int i = 1; i < 3; ++i) {
      device(i).relay->stall(false);
      device(i).relay->refuse(false);
    }
    for (int i = 0; i < 3; ++i) {
      w.before[i] = drawer_of(device(i));
      w.left_before[i] = "-1";
      for (const auto& r : rows_of(device(i), "SELECT sequence_no FROM sync_outbox WHERE state IN ('pending', 'retry', "
                                              "'leased')"))
        w.left_before[i] += "," + r[0];
    }
    const std::vector<Step> steps = walk_of(seed, count);
    const bool print = std::getenv("TAVELO_WALK_PRINT") != nullptr;
    // The outlet not quiet is a rule broken; the money rules read as it
    // stands say what that leaves.
    const auto not_quiet = [&](const std::string& moving) {
      std::string out = "the outlet is not quiet after 30 s" + moving;
      try {
        for (const std::string& b : rules(w)) out += "\n  rule: " + b;
      } catch (const std::exception& e) {
        out += std::string("\n  rule: the rules could not be read: ") + e.what();
      }
      return out;
    };
    const auto told = [&](const std::string& rule) {
      std::string out = "[ walk ] seed " + std::to_string(seed) + " broke a money rule after " +
                        std::to_string(w.lines.size()) + " steps:";
      for (const std::string& l : w.lines) out += "\n  " + l;
      out += "\n  rule: " + rule;
      // Whether the breach lasts: the rules read again once the tills were
      // asked to sync for 15 s more.
      within(15s, [&] {
        for (int i = 1; i < 3; ++i) (void)device(i).call("sync_now");
        std::this_thread::sleep_for(500ms);
        return false;
      });
      try {
        const auto again = rules(w);
        out += again.empty() ? "\n  15 s later the rules held" : "\n  15 s later still: " + again.front();
      } catch (const std::exception& e) {
        out += std::string("\n  15 s later the rules could not be read: ") + e.what();
      }
      for (int i = 0; i < 3; ++i) {
        const Answer listed = device(i).call("sync_problems", "{}");
        if (!listed.ok || !listed.value.is_array()) continue;
        for (const json::Value& p : listed.value.as_array())
          out += "\n  " + device(i).name + " lists " + text_at(p, "kind") + " " + text_at(p, "localId") + ": " +
                 text_at(p, "error");
      }
      // TAVELO_WALK_KEEP: the three databases copied there as the rule broke.
      if (const char* keep = std::getenv("TAVELO_WALK_KEEP"); keep && *keep)
        for (int i = 0; i < 3; ++i) {
          const std::filesystem::path to = std::filesystem::path(keep) / ("seed-" + std::to_string(seed)) / kDevices[i];
          std::error_code ec;
          std::filesystem::create_directories(to, ec);
          for (const char* f : {"tavelo-restaurant.db", "tavelo-restaurant.db-wal", "tavelo-restaurant.db-shm"})
            std::filesystem::copy_file(device(i).data() / f, to / f, std::filesystem::copy_options::overwrite_existing,
                                       ec);
          out += "\n  " + device(i).name + "'s database copied to " + to.string();
        }
      std::cout << out << std::endl;
      ADD_FAILURE() << "seed " << seed << " broke a money rule (its steps above): " << rule;
      return false;
    };
    for (int n = 0; n < static_cast<int>(steps.size()); ++n) {
      std::string answered;
      try {
        answered = run(w, steps[static_cast<std::size_t>(n)], n + 1);
      } catch (const std::exception& e) {
        answered = std::string("threw: ") + e.what();
      }
      w.lines.push_back(std::to_string(n + 1) + ". " + steps[static_cast<std::size_t>(n)].line(seed) + " -> " +
                        answered);
      if (print) std::cout << "[ walk ] " << seed << " " << w.lines.back() << std::endl;
      ++ran;
      const std::string moving = quiet(w);
      if (!moving.empty()) return told(not_quiet(moving));
      std::vector<std::string> broken;
      try {
        broken = rules(w);
      } catch (const std::exception& e) {
        broken.push_back(std::string("the rules could not be read: ") + e.what());
      }
      if (!broken.empty()) {
        std::string all;
        for (const std::string& b : broken) all += (all.empty() ? "" : "\n  rule: ") + b;
        return told(all);
      }
    }
    // The links mended at the end, and the rules once more.
    for (int i = 1; i < 3; ++i)
      if (w.cut[i]) {
        device(i).relay->stall(false);
        device(i).relay->refuse(false);
        w.cut[i] = false;
        w.lines.push_back("end: mend " + device(i).name + "'s link");
      }
    std::string moving = quiet(w);
    if (!moving.empty()) return told(not_quiet(moving));
    auto broken = rules(w);
    if (!broken.empty()) return told(broken.front());
    // The orders left open are voided (on the hub, else on a till), so
    // that the next walk finds the outlet's tables free; the rules again.
    for (const std::string& order : w.orders) {
      for (int i = 0; i < 3; ++i) {
        const std::string status = one_of(hub(), "SELECT status FROM rest_order WHERE local_id = '" + order + "'");
        if (status == "paid" || status == "closed" || status == "void" || status == "merged") break;
        Step v;
        v.kind = Step::kVoid;
        v.device = i;
        v.order = std::atoi(order.c_str() + order.find('-') + 1);
        std::string answered;
        try {
          answered = run(w, v, static_cast<int>(w.lines.size()) + 1);
        } catch (const std::exception& e) {
          answered = std::string("threw: ") + e.what();
        }
        w.lines.push_back("end: " + v.line(seed) + " -> " + answered);
        moving = quiet(w);
        if (!moving.empty()) return told(not_quiet(moving));
      }
    }
    broken = rules(w);
    if (!broken.empty()) {
      std::string all;
      for (const std::string& b : broken) all += (all.empty() ? "" : "\n  rule: ") + b;
      return told(all);
    }
    std::cout << "[ walk ] seed " << seed << ": " << steps.size() << " steps, " << w.refused << " refused, "
              << w.tenders.size() << " tenders and give-backs, rules held" << std::endl;
    return true;
  }

  static std::unique_ptr<hub_e2e::SampleOutlet> outlet_;
  static std::unique_ptr<OutletTill> devices_[3];
  static std::string set_up_failed_;
};

std::unique_ptr<hub_e2e::SampleOutlet> MoneyWalk::outlet_;
std::unique_ptr<OutletTill> MoneyWalk::devices_[3];
std::string MoneyWalk::set_up_failed_;

// A seed's walk is the same steps every run.
TEST(MoneyWalkSteps, ASeedDrawsTheSameStepsEveryTime) {
  const auto a = walk_of(7, 40), b = walk_of(7, 40), c = walk_of(8, 40);
  std::string ta, tb, tc;
  for (const Step& s : a) ta += s.line(7) + "\n";
  for (const Step& s : b) tb += s.line(7) + "\n";
  for (const Step& s : c) tc += s.line(7) + "\n";
  EXPECT_EQ(ta, tb);
  EXPECT_NE(ta, tc);
  EXPECT_EQ(a.front().kind, Step::kOpen);
}

// The walks of the run's seeds over the hub, Till A and Till B.
TEST_F(MoneyWalk, TheMoneyRulesHoldAfterEveryStep) {
  int ran = 0, sound = 0;
  const std::vector<unsigned> run = seeds();
  for (unsigned seed : run) {
    if (walk(seed, steps_of_a_walk(), ran)) ++sound;
    // A device left down by a start that failed is started again for the next seed.
    for (int i = 0; i < 3; ++i)
      if (!device(i).core || !device(i).call("day_status").ok) {
        try {
          if (device(i).core) device(i).core->kill_now();
          device(i).core.reset();
          outlet_->start(device(i));
          hub_e2e::SampleOutlet::sign_in(device(i));
        } catch (const std::exception& e) {
          FAIL() << device(i).name << " does not start again: " << e.what();
        }
      }
  }
  std::cout << "[ walk ] " << run.size() << " seeds, " << ran << " steps, " << sound << " held every rule"
            << std::endl;
}

}  // namespace
