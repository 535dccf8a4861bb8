// Who takes a bill's money between the outlet hub and a paired till, raced
// on real programs: the sample outlet's hub (Counter 1) and Till A, paired
// with it through a byte relay on loopback whose link the test cuts in the
// TCP path. One outlet is set up once for the whole program; each trial is
// an order of its own: Grilled Hammour 68.00 (L1), Greek Salad 21.00 (L2),
// Umm Ali 20.00 (L3) and Water 3.00 (L4), 128.80 with VAT, split by item
// into Bill 1 (the Water, 3.45) and Bill 2 (the rest, 125.35), or into two
// equal parts of 64.40. No test pause: the two devices' commands run on
// threads of their own, started some milliseconds apart, drawn for each
// trial (the same draws every run), and each race prints who took what.
//
// - Till A pays Bill 2 while the hub's manager releases Till A's hold and
//   the hub takes Bill 2 by card (the link up; 30 trials).
// - The link drops 0-60 ms into Till A's sale of Bill 2 while the hub's
//   manager releases the hold and changes the Hammour 1 -> 2; the link comes
//   back and the hub takes Bill 1 at its quote (30 trials).
// - Till A takes equal share 1 by card while the hub's manager releases
//   Till A's equal hold and the hub takes both shares (the link up; 30).
// - Till A pays a part of its split by item while the hub splits the bill
//   otherwise and takes a part of that split: Bill 2 against the Hammour
//   with the Water, and the Water against the rest as Bill 2 of three (the
//   link up and the link cut after Till A's answer; 30 trials each); and
//   the same two races with Till B (paired straight to the hub's port) in
//   place of the hub's screen, Till B's Bill 2 being the Hammour with the
//   Water (the TillBRaces suite, an outlet of its own).
// - Till A, cut off, bills its own order from its copy while the hub bills
//   it (3 trials); Till A's sale of a part the hub took meanwhile, after a
//   manager's override, refused by the hub's relay (once).
// - Till A takes a cash share of five orders and goes away; once the hub
//   counts it gone (about two minutes, waited for once) its manager
//   releases the holds and the hub takes each rest by card: each drawer's
//   X counts what it took.
// - Till A removed while it holds a share, or taking one as the removal is
//   made (30 trials each): the hub voids the order, Till A gives the share
//   back on its own screen, closes its day and unpairs, the hub's "held"
//   problem (or the sale it accepted and never received) is ended in
//   words, and Till A is paired again.
// - Till A removed holding a cash share of an order the hub leaves open
//   (once): Till A gives it back with its own manager's PIN and closes its
//   day; let back in by a repair code, its give-back stands on the hub (the
//   part due again, nothing held, nothing refused), no second payout is
//   offered, and the rest of the bill is booked once.
//
// TAVELO_RACE_TRIALS gives another number of trials for the races of 30;
// TAVELO_RACE_STORIES prints each trial's story.
//
// After each trial the rest due is paid as the bill screen offers it and
// the money rules are checked on every device: every tender a device
// answered ok stands exactly once (in an invoice on the hub, in a refund,
// or in a problem listed on both devices naming the order), the hub's
// receipts for an order paid are what its dishes charge and nothing is due
// on it on either device, and each device's X counts what its own drawer
// took in the trial (its expected amounts by mode and its expected cash).
//
// Run under scripts/with-keyring: the tills keep their secrets in the
// session's Secret Service.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "hub_e2e_support.hpp"
#include "pos_core/base/decimal.hpp"
#include "pos_core/base/money.hpp"
#include "pos_core/json/value.hpp"
#include "sample_order.hpp"
#include "sample_outlet.hpp"

namespace {

namespace json = pos_core::json;
using namespace std::chrono_literals;
using hub_e2e::Answer;
using hub_e2e::count_in;
using hub_e2e::member;
using hub_e2e::OutletTill;
using hub_e2e::text_at;
using hub_e2e::text_in;
using hub_e2e::value_of;
using hub_e2e::within;
using pos_core::Decimal;

// Trials of each race: 30, or TAVELO_RACE_TRIALS when given (a shorter run).
int trials() {
  const char* v = std::getenv("TAVELO_RACE_TRIALS");
  return v && std::atoi(v) > 0 ? std::atoi(v) : 30;
}
constexpr std::string_view kByItem = R"({"mode":"item","bills":2,"assign":{"L4":0,"L1":1,"L2":1,"L3":1}})";
constexpr std::string_view kEqual = R"({"mode":"equal","parts":2})";
// Another split of the same dishes: the Hammour and the Water on Bill 1
// (81.65), the Greek Salad and the Umm Ali on Bill 2 (47.15).
constexpr std::string_view kByCourse = R"({"mode":"item","bills":2,"assign":{"L1":0,"L4":0,"L2":1,"L3":1}})";
constexpr std::string_view kWhole = R"({"mode":"none"})";

Decimal dec(std::string_view text) {
  auto d = Decimal::from_text(text.empty() ? std::string_view("0") : text);
  return d ? *d : Decimal();
}
std::string money(const Decimal& d) { return pos_core::money::fmt(d, 2); }

std::string request_of(std::string_view order, std::string_view split) {
  return R"({"orderLocalId":")" + std::string(order) + R"(","split":)" + std::string(split) + "}";
}

std::string payments(std::string_view mode, std::string_view amount) {
  return R"([{"modeOfPayment":")" + std::string(mode) + R"(","amount":")" + std::string(amount) +
         R"(","reference":)" + (mode == "Cash" ? std::string("null") : std::string(R"("slip 5")")) + "}]";
}

// One command of `till` on a thread of its own (the headless core's port
// takes one connection per call).
std::future<Answer> later(const OutletTill& till, std::string command, std::string args) {
  const std::string body = R"({"name":")" + command + R"(","args":)" + args + "}";
  const std::uint16_t port = till.core->port();
  const std::string token = till.core->token();
  return std::async(std::launch::async, [port, token, body] {
    auto reply = tavelo_testing::http_request(
        port, "POST", "/__tavelo__/invoke", body,
        {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + token}}, 150s);
    if (!reply) return hub_e2e::answer_of(std::unexpected(reply.error()));
    if (reply->status != 200) return hub_e2e::answer_of(std::unexpected("status " + std::to_string(reply->status)));
    return hub_e2e::answer_of(reply->body);
  });
}

// Till A's command and the other device's steps (the hub's, Till B's)
// started `offset` ms apart (the other's first when it is negative), each
// on a thread of its own; Till A's answer.
Answer crossed(int offset, const OutletTill& till, const std::string& command, const std::string& args,
               const std::function<void()>& on_other) {
  std::future<Answer> on_till;
  std::future<void> other_steps;
  if (offset < 0) {
    other_steps = std::async(std::launch::async, on_other);
    std::this_thread::sleep_for(std::chrono::milliseconds(-offset));
    on_till = later(till, command, args);
  } else {
    on_till = later(till, command, args);
    std::this_thread::sleep_for(std::chrono::milliseconds(offset));
    other_steps = std::async(std::launch::async, on_other);
  }
  other_steps.get();
  return on_till.get();
}

// An offset from -180 to 20 ms: a manager's release checks the PIN first
// (about 60-110 ms on the hub), so the hub's steps begin well before Till
// A's for its release to land before, inside and after Till A's check.
int offset_of(std::mt19937& draw) { return static_cast<int>(draw() % 201) - 180; }

std::string settle_args(std::string_view order, std::string_view split, std::string_view part, std::string_view mode,
                        std::string_view amount) {
  return R"({"input":{"request":)" + request_of(order, split) + R"(,"partId":")" + std::string(part) +
         R"(","payments":)" + payments(mode, amount) + R"(,"printReceipt":false}})";
}

std::string reserve_args(std::string_view order, std::string_view split, std::string_view part) {
  return R"({"request":)" + request_of(order, split) + R"(,"partId":")" + std::string(part) + "\"}";
}

std::string release_args(std::string_view order, std::string_view part) {
  return R"({"orderLocalId":")" + std::string(order) + R"(","partId":")" + std::string(part) + R"(","approver":")" +
         std::string(hub_e2e::kSampleManager) + R"(","pin":")" + std::string(hub_e2e::kSampleManagerPin) + "\"}";
}

// A tender a device answered ok (a sale, a share), or money it gave back
// (`back`).
struct Tender {
  const OutletTill* on = nullptr;
  std::string part, mode;
  Decimal amount;
  std::string invoice;  // the sale's local id; empty for a share
  bool back = false;
  std::string said() const {
    return on->name + (back ? " gave back " : " took ") + money(amount) + " by " + mode + " for " + part +
           (invoice.empty() ? "" : " (" + invoice + ")");
  }
};

// What a device's X report expects its drawer to hold: by mode, and the cash.
using Drawer = std::map<std::string, Decimal>;
Drawer drawer_of(const OutletTill& till) {
  Drawer d;
  const Answer day = till.call("day_report", R"({"shiftLocalId":null,"print":false})");
  if (!day.ok) return d;
  const json::Value& x = *member(day.value, "report");
  for (const json::Value& e : member(x, "expected")->as_array())
    d[text_at(e, "modeOfPayment")] += dec(text_at(e, "amount"));
  d["expected cash"] = dec(text_at(x, "expectedCash"));
  return d;
}
std::string said(const Drawer& d) {
  std::string out;
  for (const auto& [mode, amount] : d)
    if (!amount.is_zero()) out += (out.empty() ? "" : ", ") + mode + " " + money(amount);
  return out.empty() ? "nothing" : out;
}

// The sync problems of `till` that name `order` (or one of its sales).
std::vector<std::string> problems_naming(const OutletTill& till, const std::string& order,
                                         const std::vector<std::string>& sales) {
  std::vector<std::string> out;
  const Answer listed = till.call("sync_problems", "{}");
  if (!listed.ok || !listed.value.is_array()) return out;
  for (const json::Value& p : listed.value.as_array()) {
    const std::string id = text_at(p, "localId"), error = text_at(p, "error");
    bool named = id == order || error.find(order) != std::string::npos;
    for (const std::string& s : sales) named = named || id == s || error.find(s) != std::string::npos;
    if (named) out.push_back(text_at(p, "kind") + ": " + error);
  }
  return out;
}

// Whether the relay of a till's invoice to the hub's books failed there
// (kept with only an audit row).
bool relay_refused(const OutletTill& hub, const std::string& invoice) {
  return count_in(hub.data(), "SELECT COUNT(*) FROM audit_event WHERE (event_type = 'invoice_relay_failed' AND "
                              "entity_id = '" + invoice + "') OR (event_type = 'invoice_relay_refused' AND "
                              "json_extract(detail_json, '$.invoice') = '" + invoice + "')") > 0;
}

// What the relay refused of an order's sales and still stands (not given
// back, not ended): the guest paid it twice, and it is no receipt of the
// order's bill while both devices list it.
Decimal refused_standing(const OutletTill& hub, const std::string& order) {
  return dec(text_in(hub.data(),
                     "SELECT printf('%.2f', COALESCE(SUM(json_extract(r.detail_json, '$.amount')), 0)) FROM "
                     "audit_event r WHERE r.event_type = 'invoice_relay_refused' AND r.entity_id = '" + order +
                         "' AND NOT EXISTS (SELECT 1 FROM audit_event e WHERE e.event_type = "
                         "'invoice_relay_refused_ended' AND e.id > r.id AND json_extract(e.detail_json, '$.invoice') "
                         "= json_extract(r.detail_json, '$.invoice'))"));
}

// Who took what in a trial's race, for the tally a race prints at its end.
std::string takers(const std::vector<Tender>& tenders) {
  std::string out;
  for (const Tender& x : tenders) out += (out.empty() ? "" : " + ") + x.on->name + " " + x.part;
  return out.empty() ? "nobody" : out;
}

void tally(std::string_view race, const std::map<std::string, int>& seen) {
  std::string out;
  for (const auto& [who, n] : seen) out += (out.empty() ? "" : "; ") + who + ": " + std::to_string(n);
  std::cout << "[ outcomes ] " << race << ": " << out << std::endl;
}

// A part is its dishes: Till A pays a part of its split while the hub's
// cashier (or Till B's) splits the bill otherwise and takes a part of that
// split, the link up (the other some milliseconds after Till A), or cut
// once Till A answered and given back after the other's try. The bill keeps the split of
// the first hold: no dish is paid twice, whoever holds first.
struct OtherSplit {
  std::string_view name;
  std::string_view till_split, till_part, till_amount;
  std::string_view hub_split, hub_part, hub_amount;
};

// Till A pays Bill 2 (the Hammour, the Greek Salad and the Umm Ali); the
// hub splits by course and takes its Bill 1 (the Hammour and the Water).
constexpr OtherSplit kHammourBothWays{"TillAPaysBill2WhileTheHubTakesBill1OfAnotherSplit",
                                      kByItem, "bill-2", "125.35", kByCourse, "bill-1", "81.65"};
// The other way round: Till A pays the Water; the hub takes the rest as
// Bill 2 of a split of three bills that also puts the Water alone.
constexpr std::string_view kWaterAloneOfThree =
    R"({"mode":"item","bills":3,"assign":{"L4":0,"L1":1,"L2":1,"L3":1}})";
constexpr OtherSplit kWaterBothWays{"TillAPaysTheWaterWhileTheHubTakesTheRestInAnotherSplit",
                                    kByItem, "bill-1", "3.45", kWaterAloneOfThree, "bill-2", "125.35"};

class MoneyRaces : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    set_up_failed_.clear();
    outlet_ = std::make_unique<hub_e2e::SampleOutlet>(tavelo_testing::DemoOptions{.house_accounts = true});
    hub_ = std::make_unique<OutletTill>("Counter 1");
    till_ = std::make_unique<OutletTill>("Till A");
    try {
      outlet_->set_up(*hub_);
      outlet_->make_hub(*hub_);
      outlet_->pair(*till_, *hub_, "127.0.0.2");
    } catch (const std::exception& e) {
      set_up_failed_ = e.what();
    }
  }
  static void TearDownTestSuite() {
    till_b_.reset();
    till_.reset();
    hub_.reset();
    outlet_.reset();
  }
  void SetUp() override {
    if (!set_up_failed_.empty()) GTEST_SKIP() << "the outlet was not set up: " << set_up_failed_;
  }

  const OutletTill& hub() const { return *hub_; }
  const OutletTill& till() const { return *till_; }
  tavelo_testing::ByteRelay& link() const { return *till_->relay; }
  // The devices of the outlet: the hub, Till A, and Till B when it is paired.
  std::vector<const OutletTill*> devices() const {
    std::vector<const OutletTill*> out{hub_.get(), till_.get()};
    if (till_b_) out.push_back(till_b_.get());
    return out;
  }
  // The paired tills: Till A, and Till B when it is paired.
  std::vector<const OutletTill*> tills() const {
    std::vector<const OutletTill*> out = devices();
    out.erase(out.begin());
    return out;
  }

  // The race of `race` against `racer` (the hub's screen, or Till B), its
  // offsets drawn from `seed`.
  void other_split_race(const OtherSplit& race, std::uint32_t seed, const OutletTill& racer);

  // A trial: the order, the tenders each device answered ok, and each
  // device's drawer as it stood before.
  struct Trial {
    std::string order;
    std::vector<Tender> tenders;
    Drawer hub_before, till_before;
    std::string story;  // what happened, for a failure's message
    Drawer till_b_before;  // Till B's, when it is paired
  };

  // The sample order opened on `opener` (sent to the kitchen unless told
  // not to: the Hammour's quantity changes only before), read on the others.
  Trial begin(const std::string& order, const OutletTill& opener, bool fire = true) const {
    Trial t{order, {}, drawer_of(hub()), drawer_of(till()), {}, till_b_ ? drawer_of(*till_b_) : Drawer{}};
    // The outlet's 18 tables in turn: a table holds one open order.
    static int turn = 0;
    const int at = turn++ % 18;
    const std::string table = at < 10 ? "G" + std::to_string(at + 1) : "R" + std::to_string(at - 9);
    hub_e2e::must_ok(opener, "order_create",
                     R"({"payload":{"local_id":")" + order + R"(","order_type":"dine_in","table":")" + table +
                         R"(","covers":2,"items":[)"
                         R"({"line_id":"L1","item_code":"GRILLED-HAMMOUR","qty":"1","rate":"68"},)"
                         R"({"line_id":"L2","item_code":"GREEK-SALAD","qty":"1","rate":"21"},)"
                         R"({"line_id":"L3","item_code":"UMM-ALI","qty":"1","rate":"20"},)"
                         R"({"line_id":"L4","item_code":"WATER","qty":"1","rate":"3"}]}})");
    if (fire) hub_e2e::must_ok(opener, "order_fire", R"({"payload":{"local_id":")" + order + R"("}})");
    for (const OutletTill* other : devices()) {
      if (other == &opener) continue;
      EXPECT_TRUE(within(30s, [&] { return other->call("get_order", R"({"localId":")" + order + "\"}").ok; }))
          << other->name << " never read " << order;
    }
    return t;
  }

  // Notes a command's answer as a tender when it was taken.
  static void note(Trial& t, const OutletTill& on, const Answer& a, std::string_view part, std::string_view mode,
                   std::string_view amount, std::string_view what) {
    t.story += "\n  " + on.name + " " + std::string(what) + ": " + (a.ok ? "ok" : a.message);
    if (!a.ok) return;
    t.tenders.push_back(
        Tender{&on, std::string(part), std::string(mode), dec(amount), text_at(a.value, "invoiceLocalId")});
  }

  // The paired tills' work brought to the hub and the hub's bill read on
  // them: each till's queue empty, every device reading the order alike.
  void together(const std::string& order) const {
    const auto status = [&](const OutletTill& d) {
      const Answer o = d.call("get_order", R"({"localId":")" + order + "\"}");
      return o.ok ? text_at(o.value, "status") : o.message;
    };
    const auto queued = [](const OutletTill& d) {
      return count_in(d.data(), "SELECT COUNT(*) FROM sync_outbox WHERE state IN ('pending', 'retry', 'leased')");
    };
    const bool met = within(60s, [&] {
      for (const OutletTill* d : tills()) (void)d->call("sync_now");
      for (const OutletTill* d : tills())
        if (queued(*d) > 0) return false;
      std::this_thread::sleep_for(100ms);
      const std::string on_hub = status(hub());
      for (const OutletTill* d : tills())
        if (status(*d) != on_hub) return false;
      return true;
    });
    std::string read;
    for (const OutletTill* d : tills())
      read += ", " + d->name + " " + status(*d) + " (its queue " + std::to_string(queued(*d)) + ")";
    EXPECT_TRUE(met) << order << ": the hub reads " << status(hub()) << read;
  }

  // What is due paid as the bill screen offers it (each due part of the
  // split the bill is locked in, else the whole bill), by card, on the hub
  // or, when the hub leaves it to Till A (its shares), on Till A.
  void pay_due(Trial& t) const {
    std::string last;
    const bool paid = within(90s, [&] {
      const std::string status = text_at(value_of(hub(), "get_order", R"({"localId":")" + t.order + "\"}"), "status");
      if (status != "open" && status != "billed") return true;
      for (const OutletTill* d : devices()) {
        const Answer whole = d->call("quote_bill", R"({"request":)" + request_of(t.order, kWhole) + "}");
        if (!whole.ok) {
          last = d->name + ": " + whole.message;
          continue;
        }
        if (dec(text_at(whole.value, "due")).is_zero()) return true;
        const bool locked = member(whole.value, "locked")->as_bool();
        const std::string split = locked ? json::to_string(*member(whole.value, "split")) : std::string(kWhole);
        const json::Value view =
            locked ? value_of(*d, "quote_bill", R"({"request":)" + request_of(t.order, split) + "}") : whole.value;
        std::vector<std::pair<std::string, std::string>> due;
        if (const json::Value* eq = member(view, "equalAmounts"); eq && eq->is_array()) {
          const std::string paid_parts = json::to_string(*member(view, "paidParts"));
          for (std::size_t i = 0; i < eq->as_array().size(); ++i) {
            const std::string id = "part-" + std::to_string(i + 1);
            if (paid_parts.find('"' + id + '"') == std::string::npos)
              due.emplace_back(id, eq->as_array()[i].as_string());
          }
        } else {
          for (const json::Value& p : member(view, "parts")->as_array())
            if (!member(p, "paid")->as_bool())
              due.emplace_back(text_at(p, "id"), text_at(*member(p, "quote"), "payable"));
        }
        bool refused = false;
        for (const auto& [part, amount] : due) {
          const Answer held = d->call("reserve_bill_part", reserve_args(t.order, split, part));
          const Answer a = held.ok ? d->call("settle_bill", settle_args(t.order, split, part, "Card", amount)) : held;
          note(t, *d, a, part, "Card", amount, "pays the rest " + part);
          if (!a.ok) {
            last = d->name + ": " + part + ": " + a.message;
            refused = true;
            break;
          }
        }
        if (!refused) return true;
      }
      for (const OutletTill* d : tills()) (void)d->call("sync_now");
      std::this_thread::sleep_for(300ms);
      return false;
    });
    EXPECT_TRUE(paid) << t.order << ": what is due was never paid: " << last;
  }

  // Each device's X, against its drawer before: what the tenders taken on
  // it put in, net of what it gave back.
  void drawers_count(const std::vector<Tender>& tenders, const Drawer& hub_before, const Drawer& till_before,
                     const Drawer& till_b_before = {}) const {
    Drawer on_hub, on_till, on_till_b;
    for (const Tender& x : tenders) {
      const Decimal signed_amount = x.back ? -x.amount : x.amount;
      Drawer& d = x.on == hub_.get() ? on_hub : x.on == till_.get() ? on_till : on_till_b;
      d[x.mode] += signed_amount;
      if (x.mode == "Cash") d["expected cash"] += signed_amount;
    }
    const auto delta = [](const Drawer& now, const Drawer& before) {
      Drawer d = now;
      for (const auto& [mode, amount] : before) d[mode] -= amount;
      return d;
    };
    EXPECT_EQ(said(delta(drawer_of(hub()), hub_before)), said(on_hub)) << "the hub's X";
    EXPECT_EQ(said(delta(drawer_of(till()), till_before)), said(on_till)) << "Till A's X";
    if (till_b_) {
      EXPECT_EQ(said(delta(drawer_of(*till_b_), till_b_before)), said(on_till_b)) << "Till B's X";
    }
  }

  // The money rules after the trial, the rest paid first (`pay_rest`), the
  // drawers counted unless the trial is one of several that share them.
  void rules(Trial& t, bool pay_rest = true, bool drawers = true) const {
    together(t.order);
    if (pay_rest) {
      pay_due(t);
      together(t.order);
    }
    SCOPED_TRACE(t.order + ":" + t.story);
    const json::Value order = value_of(hub(), "get_order", R"({"localId":")" + t.order + "\"}");
    const std::string status = text_at(order, "status");
    // What its dishes charge, from the hub's lines at the outlet's 15 %.
    Decimal sub;
    for (const json::Value& l : member(order, "lines")->as_array())
      if (text_at(l, "status") != "cancelled") sub += dec(text_at(l, "qty")) * dec(text_at(l, "rate"));
    const Decimal charges = (sub * dec("1.15")).round_dp(2);
    // The hub's receipts for it: its own sales, Till A's relayed, net of returns.
    const std::string own = "SELECT invoice_local_id FROM rest_invoice_lines WHERE order_local_id = '" + t.order + "'";
    const std::string relayed =
        "SELECT aggregate_local_id FROM sync_outbox WHERE origin_device_id IS NOT NULL AND aggregate_type = 'Sales "
        "Invoice' AND json_extract(payload_json, '$.is_return') = 0 AND json_extract(payload_json, "
        "'$.extensions.tavelo_restaurant.order_local_id') = '" + t.order + "'";
    const std::string sold = "SELECT COALESCE(SUM(rounded_total_minor), 0) FROM sales_invoice WHERE ";
    const std::string from_till =
        "SELECT printf('%.2f', COALESCE(SUM(json_extract(payload_json, '$.client_totals.rounded_total')), 0)) FROM "
        "sync_outbox WHERE origin_device_id IS NOT NULL AND aggregate_type = 'Sales Invoice' AND (aggregate_local_id "
        "IN (" + relayed + ") OR json_extract(payload_json, '$.return_against_local_id') IN (" + own + " UNION " +
        relayed + "))";
    const Decimal receipts =
        Decimal::from_minor(count_in(hub().data(), sold + "is_return = 0 AND local_id IN (" + own + ")"), 2) +
        Decimal::from_minor(count_in(hub().data(), sold + "is_return = 1 AND return_against_local_id IN (" + own +
                                                       " UNION " + relayed + ")"),
                            2) +
        dec(text_in(hub().data(), from_till));

    Decimal taken;
    std::vector<std::string> sales;
    for (const Tender& x : t.tenders) {
      taken += x.back ? -x.amount : x.amount;
      if (!x.invoice.empty()) sales.push_back(x.invoice);
    }
    // A problem is shown on both devices when the hub lists it and so does
    // each paired till that took money in the trial (Till A when none did).
    const auto on_hub_problems = problems_naming(hub(), t.order, sales);
    bool shown_on_both = !on_hub_problems.empty();
    std::string problems;
    for (const auto& p : on_hub_problems) problems += "\n  on the hub: " + p;
    for (const OutletTill* d : tills()) {
      const bool took = std::ranges::any_of(t.tenders, [&](const Tender& x) { return x.on == d; });
      const bool none_took = std::ranges::none_of(t.tenders, [&](const Tender& x) { return x.on != hub_.get(); });
      const auto listed = problems_naming(*d, t.order, sales);
      if (took || (none_took && d == till_.get())) shown_on_both = shown_on_both && !listed.empty();
      for (const auto& p : listed) problems += "\n  on " + d->name + ": " + p;
    }

    // Every sale answered ok is on the hub's books once; a relay that
    // refused one is a problem on both devices.
    for (const Tender& x : t.tenders) {
      if (x.invoice.empty() || x.back) continue;
      if (x.on == hub_.get()) {
        EXPECT_EQ(count_in(hub().data(), "SELECT COUNT(*) FROM sales_invoice WHERE is_return = 0 AND local_id = '" +
                                             x.invoice + "'"), 1) << x.said();
        continue;
      }
      EXPECT_EQ(count_in(hub().data(), "SELECT COUNT(*) FROM sync_outbox WHERE origin_device_id IS NOT NULL AND "
                                       "aggregate_type = 'Sales Invoice' AND aggregate_local_id = '" +
                                           x.invoice + "'"),
                1)
          << x.said() << ": not at the hub";
      if (relay_refused(hub(), x.invoice)) {
        EXPECT_TRUE(shown_on_both) << x.said() << ": the hub's books refused it and no problem on both devices names it"
                                   << problems;
      }
    }
    // What the devices took, net of what they gave back, stands once.
    if (taken != receipts) {
      EXPECT_TRUE(shown_on_both) << "the devices took " << money(taken) << " net, the hub's books hold "
                                 << money(receipts) << " and no problem on both devices names the order" << problems;
    }
    if (status == "paid" || status == "closed") {
      const Decimal refused = shown_on_both ? refused_standing(hub(), t.order) : Decimal();
      EXPECT_EQ(money(receipts - refused), money(charges)) << "the order is " << status << problems;
      for (const OutletTill* d : devices()) {
        const json::Value whole = value_of(*d, "quote_bill", R"({"request":)" + request_of(t.order, kWhole) + "}");
        EXPECT_EQ(text_at(whole, "due"), "0.00") << d->name << " reads " << t.order << " " << status;
        EXPECT_EQ(text_at(value_of(*d, "get_order", R"({"localId":")" + t.order + "\"}"), "status"), status) << d->name;
      }
    } else if (status == "void") {
      if (!receipts.is_zero()) {
        EXPECT_TRUE(shown_on_both) << "void with " << money(receipts) << problems;
      }
    } else {
      ADD_FAILURE() << "the order is " << status << " once what was due was paid" << problems;
    }
    if (drawers) drawers_count(t.tenders, t.hub_before, t.till_before, t.till_b_before);
  }

  static void manager_on(const OutletTill& d) {
    hub_e2e::must_ok(d, "settings_unlock", R"({"user":")" + std::string(hub_e2e::kSampleManager) + R"(","pin":")" +
                                               std::string(hub_e2e::kSampleManagerPin) + "\"}");
  }

  // `d`'s day closed on what its drawer holds: each mode counted as the
  // open `shift` (day_status's "shift") expects it.
  static void close_day_on_expected(const OutletTill& d, const json::Value& shift) {
    json::Value counted = json::Value::array();
    for (const json::Value& e : member(shift, "expected")->as_array()) {
      json::Value c = json::Value::object();
      c.push_member("modeOfPayment", text_at(e, "modeOfPayment"));
      c.push_member("amount", text_at(e, "amount"));
      counted.push(std::move(c));
    }
    json::Value input = json::Value::object();
    input.push_member("counted", std::move(counted));
    json::Value args = json::Value::object();
    args.push_member("input", std::move(input));
    const Answer closed = d.call("close_day", json::to_string(args));
    ASSERT_TRUE(closed.ok) << closed.message;
  }

  // The "held" problems a device lists: event id, then the order.
  static std::vector<std::string> held_on(const OutletTill& d) {
    std::vector<std::string> out;
    const json::Value problems = value_of(d, "sync_problems", "{}");
    for (const json::Value& p : problems.as_array())
      if (text_at(p, "kind") == "held") out.push_back(text_at(p, "eventId") + " " + text_at(p, "localId"));
    return out;
  }

  // Till A removed, holding what the trial's tenders say: the hub releases
  // and voids the order, listing each share Till A took as held there;
  // Till A's refusals name its road, which it takes (the share given back
  // by its void, its day closed on what its drawer holds, unpaired); a
  // manager ends the hub's "held" problems in words; then Till A is paired
  // again as a new till.
  void removed_and_out(Trial& t) const {
    SCOPED_TRACE(t.order + ":" + t.story);
    Answer released = hub().call("override_bill_hold", release_args(t.order, "equal"));
    t.story += "\n  the hub's release: " + (released.ok ? std::string("ok") : released.message);
    // A share the hub accepted and never received is not released: it is
    // on the hub's records as that sale, which the manager ends among the
    // sync problems, in words.
    std::size_t never_received = 0;
    if (!released.ok && released.message.find("accepted that sale and it has not arrived") != std::string::npos) {
      const json::Value problems = value_of(hub(), "sync_problems", "{}");
      for (const json::Value& p : problems.as_array())
        if (text_at(p, "kind") == "accepted" && text_at(p, "localId") == t.order) {
          EXPECT_NE(text_at(p, "error").find("Till A may have taken 64.40 by Card"), std::string::npos)
              << text_at(p, "error");
          hub_e2e::must_ok(hub(), "dismiss_sync_event",
                           R"({"eventId":")" + text_at(p, "eventId") + R"(","approver":")" +
                               std::string(hub_e2e::kSampleManager) + R"(","pin":")" +
                               std::string(hub_e2e::kSampleManagerPin) + R"(","reason":"Till A was removed"})");
          ++never_received;
        }
      t.story += "\n  the hub's manager ended the sale it never received";
    }
    const Answer voided = hub().call(
        "order_void", hub_e2e::void_payload(t.order, hub_e2e::by_manager() + hub_e2e::refunds_shown(hub(), t.order)));
    ASSERT_TRUE(voided.ok) << voided.message;
    const auto held_here = [&] {
      std::size_t n = 0;
      for (const std::string& p : held_on(hub())) n += p.ends_with(" " + t.order);
      return n;
    };
    // Each share Till A took is on the hub's records: held there, or the
    // sale it accepted and never received that the manager ended.
    EXPECT_TRUE(within(30s, [&] { return held_here() + never_received == t.tenders.size(); }))
        << "the hub lists " << held_here() << " held problems and its manager ended " << never_received
        << " sales never received for " << t.tenders.size() << " shares Till A took; " << t.story;

    const std::string road =
        "This till was removed from the outlet hub: give back what it holds, close its day, then unpair it and pair "
        "it again";
    const Answer other = till().call("order_create", R"({"payload":{"local_id":")" + t.order + R"(-W","order_type":)"
                                                     R"("dine_in","table":"R8","covers":1,"items":[{"line_id":"L1",)"
                                                     R"("item_code":"WATER","qty":"1","rate":"3"}]}})");
    EXPECT_FALSE(other.ok);
    EXPECT_EQ(other.message, road);
    const std::int64_t refunds_before =
        count_in(till().data(), "SELECT COUNT(*) FROM audit_event WHERE event_type = 'bill_payments_refunded'");
    if (!t.tenders.empty()) {
      const std::string back = hub_e2e::by_manager() + hub_e2e::refunds_shown(till(), t.order);
      const Answer given = till().call("order_void", hub_e2e::void_payload(t.order, back, "Till removed"));
      ASSERT_TRUE(given.ok) << given.message;
      const std::vector<Tender> taken = t.tenders;
      for (const Tender& x : taken) t.tenders.push_back(Tender{x.on, x.part, x.mode, x.amount, {}, true});
    }
    EXPECT_EQ(count_in(till().data(), "SELECT COUNT(*) FROM audit_event WHERE event_type = 'bill_payments_refunded'"),
              refunds_before + (t.tenders.empty() ? 0 : 1));
    EXPECT_EQ(count_in(hub().data(), "SELECT COUNT(*) FROM sales_invoice WHERE local_id IN (SELECT invoice_local_id "
                                     "FROM rest_invoice_lines WHERE order_local_id = '" + t.order + "')"), 0);
    drawers_count(t.tenders, t.hub_before, t.till_before);

    // Its day (when it took money in it) closes on what its drawer holds;
    // then it unpairs.
    manager_on(till());
    const json::Value day = value_of(till(), "day_status", "{}");
    const json::Value* shift = member(day, "shift");
    ASSERT_TRUE(shift && (shift->is_object() || t.tenders.empty())) << json::to_string(day);
    if (shift->is_object()) {
      close_day_on_expected(till(), *shift);
    }
    const Answer unpaired = till().call("unpair_from_hub", "{}");
    ASSERT_TRUE(unpaired.ok) << unpaired.message;
    EXPECT_EQ(text_in(till().data(), "SELECT role FROM device_profile"), "standalone");

    // The hub's manager ends its "held" problems of the order in words.
    constexpr std::string_view kEnded = "SELECT COUNT(*) FROM audit_event WHERE event_type = 'held_share_ended'";
    const std::int64_t ended = count_in(hub().data(), kEnded);
    std::int64_t ending = 0;
    for (const std::string& p : held_on(hub())) {
      if (!p.ends_with(" " + t.order)) continue;
      hub_e2e::must_ok(hub(), "dismiss_sync_event",
                       R"({"eventId":")" + p.substr(0, p.find(' ')) + R"(","approver":")" +
                           std::string(hub_e2e::kSampleManager) + R"(","pin":")" +
                           std::string(hub_e2e::kSampleManagerPin) +
                           R"(","reason":"Till A gave it back on its own screen and was removed"})");
      ++ending;
    }
    EXPECT_EQ(held_here(), 0u);
    EXPECT_EQ(count_in(hub().data(), kEnded), ended + ending);

    // Paired again, it is a till of the outlet once more.
    ASSERT_NO_THROW({
      outlet_->pair_only(*till_, *hub_);
      outlet_->confirm(*till_, *hub_);
      hub_e2e::SampleOutlet::sign_in(*till_);
      hub_e2e::SampleOutlet::holds_the_outlet(*till_);
    });
  }

  // Till A takes Part 1 of 2 of the trial's order by cash; the hub's
  // manager removes Till A and leaves the order open, naming Till A's share
  // among its Sync problems; Till A gives the share back on its own screen
  // with its manager's PIN (its X counts the payout) and closes its day on
  // what its drawer holds.
  void removed_gives_back(Trial& t) const {
    ASSERT_TRUE(till().call("reserve_bill_part", reserve_args(t.order, kEqual, "part-1")).ok);
    const Answer share = till().call("settle_bill", settle_args(t.order, kEqual, "part-1", "Cash", "64.40"));
    note(t, till(), share, "part-1", "Cash", "64.40", "takes part-1");
    ASSERT_EQ(t.tenders.size(), 1u) << t.story;
    together(t.order);
    manager_on(hub());
    hub_e2e::must_ok(hub(), "revoke_device", R"({"terminalId":")" + till_->terminal_id + R"(","confirmHeld":true})");
    const auto held_here = [&] {
      std::size_t n = 0;
      for (const std::string& p : held_on(hub())) n += p.ends_with(" " + t.order);
      return n;
    };
    EXPECT_EQ(held_here(), 1u) << "the hub does not name Till A's share of " << t.order;

    // Till A learns it was removed, and gives the share back.
    const std::string road =
        "This till was removed from the outlet hub: give back what it holds, close its day, then unpair it and pair "
        "it again";
    EXPECT_TRUE(within(30s, [&] {
      const Answer other = till().call("order_create", R"({"payload":{"local_id":")" + t.order + R"(-W","order_type":)"
                                                       R"("dine_in","table":"R8","covers":1,"items":[{"line_id":"L1",)"
                                                       R"("item_code":"WATER","qty":"1","rate":"3"}]}})");
      return !other.ok && other.message == road;
    }));
    const std::string back = hub_e2e::by_manager() + hub_e2e::refunds_shown(till(), t.order);
    EXPECT_NE(back.find(R"("amount":"64.40")"), std::string::npos) << back;
    const Answer given = till().call("order_void", hub_e2e::void_payload(t.order, back, "Till removed"));
    ASSERT_TRUE(given.ok) << given.message;
    t.tenders.push_back(Tender{&till(), "part-1", "Cash", dec("64.40"), {}, true});
    drawers_count(t.tenders, t.hub_before, t.till_before);

    // Its day closes on what its drawer holds.
    manager_on(till());
    const json::Value day = value_of(till(), "day_status", "{}");
    const json::Value* shift = member(day, "shift");
    ASSERT_TRUE(shift && shift->is_object()) << json::to_string(day);
    close_day_on_expected(till(), *shift);
  }

  // The hub holds nothing more of the trial's order for Till A, and reads
  // its whole bill due again, as Till A does, with nothing listed about it
  // on either device.
  void given_back_on_the_hub(const Trial& t) const {
    SCOPED_TRACE(t.order + ":" + t.story);
    for (const std::string& p : held_on(hub())) EXPECT_FALSE(p.ends_with(" " + t.order)) << p;
    EXPECT_EQ(count_in(hub().data(), "SELECT COUNT(*) FROM rest_bill_hold WHERE order_local_id = '" + t.order + "'"), 0);
    EXPECT_EQ(count_in(hub().data(), "SELECT COUNT(*) FROM audit_event WHERE event_type = 'removed_till_gave_back' AND "
                                     "entity_id = '" + t.order + "'"),
              1);
    for (const OutletTill* d : {hub_.get(), till_.get()}) {
      EXPECT_EQ(problems_naming(*d, t.order, {}), std::vector<std::string>{}) << d->name;
      EXPECT_TRUE(within(30s, [&] {
        const Answer whole = d->call("quote_bill", R"({"request":)" + request_of(t.order, kWhole) + "}");
        return whole.ok && text_at(whole.value, "due") == "128.80" && text_at(whole.value, "paid") == "0.00";
      })) << d->name << " does not read the whole bill of " << t.order << " due again";
      EXPECT_EQ(text_at(value_of(*d, "get_order", R"({"localId":")" + t.order + "\"}"), "status"), "open") << d->name;
    }
    // No second payout is offered on Till A.
    EXPECT_EQ(hub_e2e::refunds_shown(till(), t.order), R"(,"refunds":[])");
  }

  // The rest of the bill, taken once; the hub's drawer counts it (Till A's
  // day is closed: its X was counted before).
  void rest_taken_once(Trial& t) const {
    Drawer hub_before = drawer_of(hub());
    const std::size_t before = t.tenders.size();
    rules(t, true, false);
    Decimal on_hub;
    for (std::size_t i = before; i < t.tenders.size(); ++i)
      if (t.tenders[i].on == hub_.get()) on_hub += t.tenders[i].amount;
    Drawer hub_after = drawer_of(hub());
    EXPECT_EQ(money(hub_after["Card"] - hub_before["Card"]), money(on_hub)) << "the hub's X";
  }

  // Till A's queue empty, or what is left in it.
  std::string queue_left() const {
    const std::string q = "SELECT COALESCE(group_concat(aggregate_type || ' ' || state || ' ' || COALESCE(last_error_text, "
                          "''), ' | '), '') FROM sync_outbox WHERE state <> 'done'";
    const bool sent = within(60s, [&] {
      (void)till().call("sync_now");
      return count_in(till().data(), "SELECT COUNT(*) FROM sync_outbox WHERE state <> 'done'") == 0;
    });
    return sent ? std::string() : text_in(till().data(), q);
  }

  static std::unique_ptr<hub_e2e::SampleOutlet> outlet_;
  static std::unique_ptr<OutletTill> hub_, till_, till_b_;
  static std::string set_up_failed_;
};

std::unique_ptr<hub_e2e::SampleOutlet> MoneyRaces::outlet_;
std::unique_ptr<OutletTill> MoneyRaces::hub_, MoneyRaces::till_, MoneyRaces::till_b_;
std::string MoneyRaces::set_up_failed_;

// Till A pays Bill 2 while the hub's manager releases Till A's hold and the
// hub takes Bill 2 by card: one of the two sales is taken, never both.
TEST_F(MoneyRaces, TillAPaysBill2WhileTheHubReleasesItsHoldAndTakesBill2) {
  std::map<std::string, int> seen;
  std::mt19937 draw(1);
  for (int n = 1; n <= trials() && !HasFatalFailure(); ++n) {
    Trial t = begin("P1-" + std::to_string(n), hub());
    ASSERT_TRUE(till().call("reserve_bill_part", reserve_args(t.order, kByItem, "bill-2")).ok);
    const int offset = offset_of(draw);
    t.story += "\n  the hub " + std::to_string(offset) + " ms after Till A";
    const Answer paying = crossed(offset, till(), "settle_bill",
                                  settle_args(t.order, kByItem, "bill-2", "Card", "125.35"), [&] {
      const Answer released = hub().call("override_bill_hold", release_args(t.order, "bill-2"));
      t.story += "\n  the hub's release: " + (released.ok ? std::string("ok") : released.message);
      const Answer held = hub().call("reserve_bill_part", reserve_args(t.order, kByItem, "bill-2"));
      const Answer by_hub =
          held.ok ? hub().call("settle_bill", settle_args(t.order, kByItem, "bill-2", "Card", "125.35")) : held;
      note(t, hub(), by_hub, "bill-2", "Card", "125.35", "takes bill-2");
    });
    note(t, till(), paying, "bill-2", "Card", "125.35", "takes bill-2");
    ++seen[takers(t.tenders)];
    if (std::getenv("TAVELO_RACE_STORIES")) std::cout << t.order << ":" << t.story << std::endl;
    rules(t);
  }
  tally("TillAPaysBill2WhileTheHubReleasesItsHoldAndTakesBill2", seen);
}

void MoneyRaces::other_split_race(const OtherSplit& race, std::uint32_t seed, const OutletTill& racer) {
  for (const bool cut : {false, true}) {
    std::map<std::string, int> seen;
    std::mt19937 draw(cut ? seed + 1 : seed);
    for (int n = 1; n <= trials() && !HasFatalFailure(); ++n) {
      // Neither holds its part before: each payment holds its own as it goes.
      Trial t = begin(std::string(race.till_part == "bill-1" ? "W" : "S") + (&racer == hub_.get() ? "" : "B") +
                          (cut ? "2-" : "1-") + std::to_string(n),
                      hub());
      const auto racer_takes = [&] {
        const Answer held = racer.call("reserve_bill_part", reserve_args(t.order, race.hub_split, race.hub_part));
        const Answer by_hub =
            held.ok ? racer.call("settle_bill",
                                 settle_args(t.order, race.hub_split, race.hub_part, "Card", race.hub_amount))
                    : held;
        note(t, racer, by_hub, race.hub_part, "Card", race.hub_amount,
             "takes " + std::string(race.hub_part) + " of another split");
      };
      const std::string paying_args = settle_args(t.order, race.till_split, race.till_part, "Card", race.till_amount);
      if (cut) {
        const Answer paying = till().call("settle_bill", paying_args);
        link().refuse(true);
        note(t, till(), paying, race.till_part, "Card", race.till_amount, "takes " + std::string(race.till_part));
        racer_takes();
        link().refuse(false);
      } else {
        const int offset = offset_of(draw) + 40;
        t.story += "\n  " + (&racer == hub_.get() ? std::string("the hub") : racer.name) + " " +
                   std::to_string(offset) + " ms after Till A";
        const Answer paying = crossed(offset, till(), "settle_bill", paying_args, racer_takes);
        note(t, till(), paying, race.till_part, "Card", race.till_amount, "takes " + std::string(race.till_part));
      }
      ++seen[takers(t.tenders)];
      if (std::getenv("TAVELO_RACE_STORIES")) std::cout << t.order << ":" << t.story << std::endl;
      rules(t);
    }
    tally(std::string(race.name) + (cut ? " (the link cut)" : " (the link up)"), seen);
  }
}

TEST_F(MoneyRaces, TillAPaysBill2WhileTheHubTakesBill1OfAnotherSplit) {
  other_split_race(kHammourBothWays, 11, hub());
}

TEST_F(MoneyRaces, TillAPaysTheWaterWhileTheHubTakesTheRestInAnotherSplit) {
  other_split_race(kWaterBothWays, 21, hub());
}

// The outlet with Till B paired too, straight to the hub's port: the races
// of another split with Till B's screen in place of the hub's.
class TillBRaces : public MoneyRaces {
 protected:
  static void SetUpTestSuite() {
    MoneyRaces::SetUpTestSuite();
    if (!set_up_failed_.empty()) return;
    till_b_ = std::make_unique<OutletTill>("Till B");
    try {
      outlet_->pair_direct(*till_b_, *hub_);
    } catch (const std::exception& e) {
      set_up_failed_ = e.what();
    }
  }
  static void TearDownTestSuite() { MoneyRaces::TearDownTestSuite(); }

  const OutletTill& till_b() const { return *till_b_; }
};

// Till A pays Bill 2 (the Hammour, the Greek Salad and the Umm Ali); Till B
// splits the Greek Salad and the Umm Ali from the Hammour and the Water and
// takes its Bill 2 (the Hammour and the Water): a part of the same name,
// other dishes, some of them Till A's.
constexpr OtherSplit kHammourAgainstTillB{"TillAPaysBill2WhileTillBTakesTheHammourAsBill2OfAnotherSplit",
                                          kByItem,
                                          "bill-2",
                                          "125.35",
                                          R"({"mode":"item","bills":2,"assign":{"L2":0,"L3":0,"L1":1,"L4":1}})",
                                          "bill-2",
                                          "81.65"};
// Till A pays the Water; Till B takes the rest as Bill 2 of three.
constexpr OtherSplit kWaterAgainstTillB{"TillAPaysTheWaterWhileTillBTakesTheRestInAnotherSplit",
                                        kByItem, "bill-1", "3.45", kWaterAloneOfThree, "bill-2", "125.35"};

TEST_F(TillBRaces, TillAPaysBill2WhileTillBTakesTheHammourAsBill2OfAnotherSplit) {
  other_split_race(kHammourAgainstTillB, 31, till_b());
}

TEST_F(TillBRaces, TillAPaysTheWaterWhileTillBTakesTheRestInAnotherSplit) {
  other_split_race(kWaterAgainstTillB, 41, till_b());
}

// The link drops 0-60 ms into Till A's sale of Bill 2; the hub's manager
// releases the hold and changes the Hammour's quantity 1 -> 2; the link
// comes back and the hub takes Bill 1 at its quote.
TEST_F(MoneyRaces, TheLinkDropsIntoTillAsSaleWhileTheHubChangesTheOrder) {
  std::map<std::string, int> seen;
  std::mt19937 draw(2);
  for (int n = 1; n <= trials() && !HasFatalFailure(); ++n) {
    Trial t = begin("P2-" + std::to_string(n), hub(), false);
    ASSERT_TRUE(till().call("reserve_bill_part", reserve_args(t.order, kByItem, "bill-2")).ok);
    const auto cut_at = std::chrono::milliseconds(draw() % 61);
    t.story += "\n  the link cut " + std::to_string(cut_at.count()) + " ms into Till A's sale";
    auto paying = later(till(), "settle_bill", settle_args(t.order, kByItem, "bill-2", "Card", "125.35"));
    std::this_thread::sleep_for(cut_at);
    link().refuse(true);
    const Answer released = hub().call("override_bill_hold", release_args(t.order, "bill-2"));
    t.story += "\n  the hub's release: " + (released.ok ? std::string("ok") : released.message);
    const Answer changed = hub().call("order_update", R"({"payload":{"local_id":")" + t.order +
                                                         R"(","ops":[{"op":"qty","line_id":"L1","qty":"2"}]}})");
    t.story += "\n  the hub's Hammour 1 -> 2: " + (changed.ok ? std::string("ok") : changed.message);
    note(t, till(), paying.get(), "bill-2", "Card", "125.35", "takes bill-2");
    link().refuse(false);
    const json::Value bill = value_of(hub(), "quote_bill", R"({"request":)" + request_of(t.order, kByItem) + "}");
    for (const json::Value& p : member(bill, "parts")->as_array()) {
      if (text_at(p, "id") != "bill-1" || member(p, "paid")->as_bool()) continue;
      const std::string amount = text_at(*member(p, "quote"), "payable");
      const Answer held = hub().call("reserve_bill_part", reserve_args(t.order, kByItem, "bill-1"));
      const Answer by_hub =
          held.ok ? hub().call("settle_bill", settle_args(t.order, kByItem, "bill-1", "Card", amount)) : held;
      note(t, hub(), by_hub, "bill-1", "Card", amount, "takes bill-1");
    }
    ++seen[takers(t.tenders) + (changed.ok ? " (Hammour 1 -> 2)" : "")];
    if (std::getenv("TAVELO_RACE_STORIES")) std::cout << t.order << ":" << t.story << std::endl;
    rules(t);
  }
  tally("TheLinkDropsIntoTillAsSaleWhileTheHubChangesTheOrder", seen);
}

// Till A takes equal share 1 by card while the hub's manager releases Till
// A's equal hold and the hub takes both shares into the bill's invoice.
TEST_F(MoneyRaces, TillATakesAShareWhileTheHubReleasesItsHoldAndTakesBothShares) {
  std::map<std::string, int> seen;
  std::mt19937 draw(3);
  for (int n = 1; n <= trials() && !HasFatalFailure(); ++n) {
    Trial t = begin("P3-" + std::to_string(n), hub());
    ASSERT_TRUE(till().call("reserve_bill_part", reserve_args(t.order, kEqual, "part-1")).ok);
    const int offset = offset_of(draw);
    t.story += "\n  the hub " + std::to_string(offset) + " ms after Till A";
    const Answer sharing = crossed(offset, till(), "settle_bill",
                                   settle_args(t.order, kEqual, "part-1", "Card", "64.40"), [&] {
      const Answer released = hub().call("override_bill_hold", release_args(t.order, "equal"));
      t.story += "\n  the hub's release: " + (released.ok ? std::string("ok") : released.message);
      for (const char* part : {"part-1", "part-2"}) {
        const Answer held = hub().call("reserve_bill_part", reserve_args(t.order, kEqual, part));
        note(t, hub(), held.ok ? hub().call("settle_bill", settle_args(t.order, kEqual, part, "Card", "64.40")) : held,
             part, "Card", "64.40", std::string("takes ") + part);
      }
    });
    note(t, till(), sharing, "part-1", "Card", "64.40", "takes part-1");
    ++seen[takers(t.tenders)];
    if (std::getenv("TAVELO_RACE_STORIES")) std::cout << t.order << ":" << t.story << std::endl;
    rules(t);
  }
  tally("TillATakesAShareWhileTheHubReleasesItsHoldAndTakesBothShares", seen);
}

// Till A cut off bills its own order from its copy (Bill 2) while the hub
// bills it too: the hub takes money on a paired till's own order only while
// that till answers, so its sales there are refused while Till A is away,
// and once the link is back the guest has paid 128.80 once.
TEST_F(MoneyRaces, TillACutOffBillsItsOwnOrderWhileTheHubBillsIt) {
  std::mt19937 draw(4);
  for (int n = 1; n <= 3 && !HasFatalFailure(); ++n) {
    Trial t = begin("P4-" + std::to_string(n), till());
    link().refuse(true);
    const Answer held = till().call("reserve_bill_part", reserve_args(t.order, kByItem, "bill-2"));
    t.story += "\n  Till A's hold, cut off: " + (held.ok ? std::string("ok") : held.message);
    auto paying = later(till(), "settle_bill", settle_args(t.order, kByItem, "bill-2", "Card", "125.35"));
    std::this_thread::sleep_for(std::chrono::milliseconds(draw() % 40));
    for (const auto& [part, amount] : {std::pair{"bill-2", "125.35"}, std::pair{"bill-1", "3.45"}}) {
      const Answer on_hub = hub().call("reserve_bill_part", reserve_args(t.order, kByItem, part));
      const Answer by_hub =
          on_hub.ok ? hub().call("settle_bill", settle_args(t.order, kByItem, part, "Card", amount)) : on_hub;
      EXPECT_FALSE(by_hub.ok) << "the hub took " << part << " of Till A's order while Till A was away";
      note(t, hub(), by_hub, part, "Card", amount, std::string("takes ") + part);
    }
    note(t, till(), paying.get(), "bill-2", "Card", "125.35", "takes bill-2 from its copy");
    link().refuse(false);
    rules(t);
  }
}

// Till A cut off bills Bill 2 of its own order from its copy; the hub's
// manager, told what Till A may have taken, overrides Till A's hold of the
// order and the hub takes Bill 2 too. When Till A's sale reaches the hub,
// the relay refuses it (the part is paid there): that refusal is a sync
// problem on both devices naming the order and both sales, and the rest of
// the bill is taken once.
TEST_F(MoneyRaces, TillAsSaleOfAPartTheHubPaidMeanwhileIsAProblemOnBothDevices) {
  Trial t = begin("P7-1", till());
  link().refuse(true);
  (void)till().call("reserve_bill_part", reserve_args(t.order, kByItem, "bill-2"));
  const Answer on_copy = till().call("settle_bill", settle_args(t.order, kByItem, "bill-2", "Card", "125.35"));
  note(t, till(), on_copy, "bill-2", "Card", "125.35", "takes bill-2 from its copy");
  ASSERT_EQ(t.tenders.size(), 1u) << t.story;
  const Answer overridden =
      hub().call("override_order_hold", R"({"orderLocalId":")" + t.order + R"(","approver":")" +
                                            std::string(hub_e2e::kSampleManager) + R"(","pin":")" +
                                            std::string(hub_e2e::kSampleManagerPin) +
                                            R"(","reason":"Till A is not answering"})");
  t.story += "\n  the hub's override: " + (overridden.ok ? std::string("ok") : overridden.message);
  const Answer held = hub().call("reserve_bill_part", reserve_args(t.order, kByItem, "bill-2"));
  note(t, hub(), held.ok ? hub().call("settle_bill", settle_args(t.order, kByItem, "bill-2", "Card", "125.35")) : held,
       "bill-2", "Card", "125.35", "takes bill-2");
  ASSERT_EQ(t.tenders.size(), 2u) << t.story;
  link().refuse(false);
  together(t.order);
  for (const OutletTill* d : {hub_.get(), till_.get()})
    EXPECT_FALSE(problems_naming(*d, t.order, {t.tenders[0].invoice, t.tenders[1].invoice}).empty())
        << d->name << " lists no problem naming " << t.order << t.story;
  rules(t);
}

// Till A takes equal share 1 of several orders in cash and goes away; once
// the hub counts it gone, the hub's manager releases its holds and the hub
// takes each share 2 by card, the bill's one invoice carrying both tenders.
// Each device's X and expected cash count what its own drawer took: Till A
// the cash, the hub the cards.
TEST_F(MoneyRaces, ACashShareOfATillThatWentAwayIsCountedInItsOwnDrawer) {
  const Drawer hub_before = drawer_of(hub()), till_before = drawer_of(till());
  std::vector<Trial> ts;
  for (int n = 1; n <= 5 && !HasFatalFailure(); ++n) {
    Trial t = begin("P5-" + std::to_string(n), hub());
    ASSERT_TRUE(till().call("reserve_bill_part", reserve_args(t.order, kEqual, "part-1")).ok);
    const Answer cash = till().call("settle_bill", settle_args(t.order, kEqual, "part-1", "Cash", "64.40"));
    ASSERT_TRUE(cash.ok) << cash.message;
    note(t, till(), cash, "part-1", "Cash", "64.40", "takes part-1");
    ts.push_back(std::move(t));
  }
  for (Trial& t : ts) together(t.order);
  link().refuse(true);
  const auto online = [&] {
    const json::Value devices = value_of(hub(), "paired_devices", "{}");
    for (const json::Value& d : devices.as_array())
      if (text_at(d, "name") == "Till A") return member(d, "online")->as_bool();
    return false;
  };
  ASSERT_TRUE(within(200s, [&] { return !online(); })) << "the hub still counts Till A connected";
  for (Trial& t : ts) {
    const Answer released = hub().call("override_bill_hold", release_args(t.order, "equal"));
    t.story += "\n  the hub's release: " + (released.ok ? std::string("ok") : released.message);
    EXPECT_TRUE(released.ok) << t.order << ": " << released.message;
    const Answer held = hub().call("reserve_bill_part", reserve_args(t.order, kEqual, "part-2"));
    const Answer rest =
        held.ok ? hub().call("settle_bill", settle_args(t.order, kEqual, "part-2", "Card", "64.40")) : held;
    EXPECT_TRUE(rest.ok) << t.order << ": " << rest.message;
    note(t, hub(), rest, "part-2", "Card", "64.40", "takes part-2");
  }
  link().refuse(false);
  std::vector<Tender> all;
  for (Trial& t : ts) {
    rules(t, true, false);
    all.insert(all.end(), t.tenders.begin(), t.tenders.end());
  }
  drawers_count(all, hub_before, till_before);
}

// Till A takes equal share 1 of an order; the hub's removal of Till A first
// names what it holds and asks to confirm; once removed, the hub releases
// and voids the order and lists Till A's share as held there. Till A's
// refusals name one road, which it takes: it gives the share back on its own
// screen (the void's road), closes its day on what its drawer holds and
// unpairs; a manager ends the hub's "held" problem in words, and Till A is
// paired again. What Till A took and gave back nets to nothing, and none
// of it is in the hub's books or its drawer.
TEST_F(MoneyRaces, ATillRemovedWhileItHoldsAShareGivesItBackAndLeaves) {
  for (int n = 1; n <= trials() && !HasFatalFailure(); ++n) {
    Trial t = begin("P6-" + std::to_string(n), hub());
    ASSERT_TRUE(till().call("reserve_bill_part", reserve_args(t.order, kEqual, "part-1")).ok);
    const Answer share = till().call("settle_bill", settle_args(t.order, kEqual, "part-1", "Card", "64.40"));
    note(t, till(), share, "part-1", "Card", "64.40", "takes part-1");
    ASSERT_EQ(t.tenders.size(), 1u) << t.story;
    together(t.order);
    manager_on(hub());
    const Answer unconfirmed = hub().call("revoke_device", R"({"terminalId":")" + till_->terminal_id + "\"}");
    EXPECT_FALSE(unconfirmed.ok);
    EXPECT_NE(unconfirmed.message.find("Till A holds 64.40 by Card of "), std::string::npos) << unconfirmed.message;
    EXPECT_NE(unconfirmed.message.find("Confirm to remove it"), std::string::npos) << unconfirmed.message;
    hub_e2e::must_ok(hub(), "revoke_device", R"({"terminalId":")" + till_->terminal_id + R"(","confirmHeld":true})");
    ASSERT_NO_FATAL_FAILURE(removed_and_out(t));
  }
}

// Till A takes equal share 1 as the hub's manager removes it: the share
// Till A answered ok is on the hub's records (a problem naming Till A, the
// amount and the mode: held, or the sale the hub accepted and never
// received), whichever of the two came first, until Till A gives it back or
// a manager ends it in words.
TEST_F(MoneyRaces, AShareTakenAsTheTillIsRemovedIsHeldOnTheHub) {
  std::map<std::string, int> seen;
  std::mt19937 draw(6);
  for (int n = 1; n <= trials() && !HasFatalFailure(); ++n) {
    Trial t = begin("P8-" + std::to_string(n), hub());
    ASSERT_TRUE(till().call("reserve_bill_part", reserve_args(t.order, kEqual, "part-1")).ok);
    manager_on(hub());
    // The removal checks no PIN: it starts 0-40 ms after Till A's share.
    const int offset = static_cast<int>(draw() % 41);
    t.story += "\n  the removal " + std::to_string(offset) + " ms after Till A's share";
    const std::string share = settle_args(t.order, kEqual, "part-1", "Card", "64.40");
    const Answer sharing = crossed(offset, till(), "settle_bill", share, [&] {
      const Answer removed =
          hub().call("revoke_device", R"({"terminalId":")" + till_->terminal_id + R"(","confirmHeld":true})");
      t.story += "\n  the removal: " + (removed.ok ? std::string("ok") : removed.message);
    });
    note(t, till(), sharing, "part-1", "Card", "64.40", "takes part-1 as it is removed");
    ++seen[takers(t.tenders)];
    if (std::getenv("TAVELO_RACE_STORIES")) std::cout << t.order << ":" << t.story << std::endl;
    if (count_in(hub().data(), "SELECT COUNT(*) FROM hub_terminal WHERE revoked = 0 AND terminal_id = '" +
                                   till_->terminal_id + "'") > 0)
      hub_e2e::must_ok(hub(), "revoke_device", R"({"terminalId":")" + till_->terminal_id + R"(","confirmHeld":true})");
    ASSERT_NO_FATAL_FAILURE(removed_and_out(t));
  }
  tally("AShareTakenAsTheTillIsRemovedIsHeldOnTheHub", seen);
}

// Till A, removed holding a cash share of an order the hub leaves open,
// gives it back and closes its day (removed_gives_back); let back in by a
// repair code (and confirmed again), its give-back stands on the hub: the
// share leaves the hub's bill, the whole bill is due again on both devices
// with nothing held there, neither device lists a problem of the order, and
// Till A's bill offers no second payout; the rest of the bill is then taken
// once, and the hub's books hold only what was taken.
TEST_F(MoneyRaces, ARemovedTillsGiveBackStandsOnceItIsLetBackIn) {
  Trial t = begin("P9-1", hub());
  ASSERT_NO_FATAL_FAILURE(removed_gives_back(t));
  const json::Value code =
      value_of(hub(), "device_repair_code", R"({"terminalId":")" + till_->terminal_id + "\"}");
  hub_e2e::must_ok(till(), "repair_hub_link", R"({"code":")" + text_at(code, "code") + "\"}");
  // A device let back in is confirmed again by the hub's manager.
  hub_e2e::must_ok(hub(), "confirm_device",
                   R"({"terminalId":")" + till_->terminal_id + R"(","deviceType":"restaurant_pos"})");
  EXPECT_EQ(queue_left(), "");
  together(t.order);
  given_back_on_the_hub(t);
  rest_taken_once(t);
}

// The same give-back, then Till A unpairs instead (its unsent changes do
// not hold the unpairing back): nothing it could not send is lost; paired
// again with a new code, it sends them, and its give-back stands on the hub
// as above.
TEST_F(MoneyRaces, ARemovedTillThatUnpairsKeepsItsGiveBackAndSendsItOncePaired) {
  Trial t = begin("P9-2", hub());
  ASSERT_NO_FATAL_FAILURE(removed_gives_back(t));
  const std::int64_t unsent = count_in(till().data(), "SELECT COUNT(*) FROM sync_outbox WHERE state <> 'done'");
  EXPECT_GT(unsent, 0);
  const Answer unpaired = till().call("unpair_from_hub", "{}");
  ASSERT_TRUE(unpaired.ok) << unpaired.message;
  EXPECT_EQ(text_in(till().data(), "SELECT role FROM device_profile"), "standalone");
  EXPECT_EQ(count_in(till().data(), "SELECT COUNT(*) FROM sync_outbox WHERE state <> 'done'"), unsent)
      << "the unpairing dropped what Till A could not send";
  ASSERT_NO_THROW({
    outlet_->pair_only(*till_, *hub_);
    outlet_->confirm(*till_, *hub_);
    hub_e2e::SampleOutlet::sign_in(*till_);
    hub_e2e::SampleOutlet::holds_the_outlet(*till_);
  });
  EXPECT_EQ(queue_left(), "");
  together(t.order);
  given_back_on_the_hub(t);
  rest_taken_once(t);
}

}  // namespace
