// Two screens of one stand-alone till, or the outlet hub and its paired
// Till A (sample_outlet.hpp), acting on one order at the same moment, for
// every pair of the money commands and every window of the first: the heart
// of the rule that an order's commands never interleave.
//
// Between the two devices the first runs on Till A and the second on the
// hub, or the other way round; a window is also the time after the first
// answered on Till A and before what it left there (its sale, its queued
// changes) reached the hub. Each run ends with Till A's work at the hub and
// its copies read again, and the money rules are checked on both devices.
// There a crossing may also be explained by the first alone, the second
// refused saying the first went first (or the other way round): a hold on
// the hub refuses where one till's screen would wait.
//
// The table holds each money command once: what it needs of the order
// before the pair (`needs`), and what its screen reads before either
// command starts (the amount a payment dialog asks, the refund rows a void
// dialog shows, a House Account cancel's approval) with the call it then
// sends: a Complete sends what the dialog's last read showed, so that a
// dish the other screen adds meanwhile refuses the sale rather than moving
// money no screen showed; the last share paid as the bill screen pays it is
// followed, once both commands answered, by the order's close naming the
// dishes not sent to the kitchen that its dialog's read showed (a close is
// its own command). For each ordered pair (first, second) on a fresh till of the sample
// outlet, with the sample order and what both need:
// - the two serial runs: the first, then the second (its windows are the
//   test pauses the first passes on the way, each once); and the second,
//   then the first;
// - for each window, the first is held there (a pause handler on its own
//   thread) while the second starts on another thread; the test waits,
//   bounded, until the second finishes or queues (reaches a "waits" pause:
//   behind the order's turn, or behind the settlement or the cancel of
//   another screen), then lets the first go and joins both.
// Each run must leave the money rules true (money_rules.hpp), and no order
// closed with a dish never sent to the kitchen unless a close said it stays
// unsent: a close names the dishes its screen showed unsent, so a dish the
// other screen adds and leaves unsent while the last part is paid keeps the
// order from closing until a screen has shown it. Each crossing
// must be explained by one serial order: its two outcomes and every row it
// wrote (a refused command writes nothing) are those of the first then the
// second, or of the second then the first. Where one command is refused
// after the other though it is taken alone, its refusal says that the other
// went first.
//
// A pair whose needs cannot stand together on one bill (a House Account
// bill of a by-item part and an equal share) is not run.
//
// One gtest case per first command (and, between devices, per device of the
// first), so that CTest spreads them over the cores; each prints its pairs'
// outcomes.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "crossing/money_rules.hpp"
#include "crossing/sample_outlet.hpp"
#include "crossing/sample_till.hpp"
#include "pos_core/base/decimal.hpp"
#include "pos_core/base/money.hpp"
#include "pos_core/json/value.hpp"
#include "restaurant_core/bill/quote.hpp"
#include "restaurant_core/hooks/pause.hpp"

namespace crossing {
namespace {

namespace json = pos_core::json;
using namespace std::chrono_literals;

// How long a step of one run may take on a loaded machine.
constexpr auto kBound = 60s;

constexpr std::string_view kByItem = R"({"mode":"item","bills":2,"assign":{"L1":1,"L2":1,"L3":1,"L4":0}})";
constexpr std::string_view kEqual = R"({"mode":"equal","parts":2})";
constexpr std::string_view kOneBill = R"({"mode":"none"})";
constexpr std::string_view kShared =
    R"({"mode":"item","bills":2,"assign":{"L1":1,"L2":1,"L3":1,"L4":0},"shares":{"L1":[0,1]}})";

// ---- the test pauses of this process -----------------------------------------------

// Where the second starts: where the first command is held (the
// `occurrence`th time it passes `point`); or, on the pair, once the first
// has answered on Till A and before what it left there reaches the hub.
struct Window {
  std::string point;
  int occurrence = 1;
  bool before_sync = false;
  std::string name() const {
    if (before_sync) return "after it, before Till A's work reaches the hub";
    return occurrence == 1 ? point : fmt::format("{} #{}", point, occurrence);
  }
};


bool waits_point(std::string_view point) { return point.ends_with(".waits"); }

// What the two commands' threads do at the pauses they pass. The handler
// runs on the command's own thread with no lock of the service held.
class Pauses {
 public:
  static Pauses& get() {
    static Pauses p;
    return p;
  }

  void arm(std::optional<Window> hold) {
    std::lock_guard lock(mu_);
    hold_ = std::move(hold);
    first_ = second_ = std::thread::id();
    first_points_.clear();
    held_ = released_ = queued_ = false;
    first_done_ = second_done_ = false;
  }
  void i_am_first() {
    std::lock_guard lock(mu_);
    first_ = std::this_thread::get_id();
  }
  void i_am_second() {
    std::lock_guard lock(mu_);
    second_ = std::this_thread::get_id();
  }
  void done(bool first) {
    {
      std::lock_guard lock(mu_);
      (first ? first_done_ : second_done_) = true;
    }
    cv_.notify_all();
  }

  void passed(std::string_view point) {
    std::unique_lock lock(mu_);
    const auto me = std::this_thread::get_id();
    if (me == first_ && first_ != std::thread::id()) {
      first_points_.emplace_back(point);
      if (hold_ && hold_->point == point &&
          std::count(first_points_.begin(), first_points_.end(), hold_->point) == hold_->occurrence) {
        held_ = true;
        cv_.notify_all();
        cv_.wait(lock, [&] { return released_; });
      }
    } else if (me == second_ && second_ != std::thread::id() && waits_point(point)) {
      queued_ = true;
      cv_.notify_all();
    }
  }

  // Waits, bounded, until the first is held or has finished: whether it is held.
  bool first_held() {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, kBound, [&] { return held_ || first_done_; });
    return held_;
  }
  // Waits, bounded, until the second has finished or queued; none when it
  // did neither.
  std::optional<std::string> second_settled() {
    std::unique_lock lock(mu_);
    if (!cv_.wait_for(lock, kBound, [&] { return second_done_ || queued_; })) return std::nullopt;
    return second_done_ ? "finished while the first was held" : "queued behind the first";
  }
  void release() {
    {
      std::lock_guard lock(mu_);
      released_ = true;
    }
    cv_.notify_all();
  }
  std::vector<std::string> first_points() {
    std::lock_guard lock(mu_);
    return first_points_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::optional<Window> hold_;
  std::thread::id first_, second_;
  std::vector<std::string> first_points_;
  bool held_ = false, released_ = false, queued_ = false, first_done_ = false, second_done_ = false;
};

void on_pause(std::string_view point) { Pauses::get().passed(point); }

// ---- the money commands -------------------------------------------------------------

// What the order needs before the pair, applied in this order.
enum class Need { OtherTable, SaladSent, Bill1OnAccount, Share1Taken, RestPaid };

using Call = std::function<Outcome()>;

struct Command {
  std::string_view name;
  std::vector<Need> needs;
  // What the screen reads before either command starts (screen 1 or 2),
  // and the call it then sends.
  std::function<Call(SampleTill&, int screen)> screen;
};

// The tenders the commands of one run answered ok, from whichever thread
// they ran on, for the rule that each stands once (money_rules.hpp).
class Took {
 public:
  static Took& get() {
    static Took t;
    return t;
  }
  void clear() {
    std::lock_guard lock(mu_);
    list_.clear();
  }
  void add(Tender t) {
    std::lock_guard lock(mu_);
    list_.push_back(std::move(t));
  }
  std::vector<Tender> list() {
    std::lock_guard lock(mu_);
    return list_;
  }

 private:
  std::mutex mu_;
  std::vector<Tender> list_;
};

// The dishes each close answered ok named as left unsent, as "order:line",
// for the rule that no order closes with a dish never sent unless a screen
// said so.
class SaidUnsent {
 public:
  static SaidUnsent& get() {
    static SaidUnsent s;
    return s;
  }
  void clear() {
    std::lock_guard lock(mu_);
    said_.clear();
  }
  void add(std::string_view order, const std::string& ids_json) {
    const auto ids = json::parse(ids_json);
    std::lock_guard lock(mu_);
    if (!ids || !ids->is_array()) return;
    for (const json::Value& id : ids->as_array())
      if (id.is_string()) said_.insert(fmt::format("{}:{}", order, id.as_string()));
  }
  bool said(const std::string& order_line) {
    std::lock_guard lock(mu_);
    return said_.contains(order_line);
  }

 private:
  std::mutex mu_;
  std::set<std::string> said_;
};

// What a screen does once both commands have answered: the bill screen's
// close after the last part is its own command, made after the sale's
// answer (two commands of one order run one after another, so it is not
// part of the crossing).
class AfterBoth {
 public:
  static AfterBoth& get() {
    static AfterBoth a;
    return a;
  }
  void clear() {
    std::lock_guard lock(mu_);
    steps_.clear();
  }
  void add(std::function<void()> step) {
    std::lock_guard lock(mu_);
    steps_.push_back(std::move(step));
  }
  // Runs the steps added so far, in order, on the calling thread.
  void run() {
    std::vector<std::function<void()>> steps;
    {
      std::lock_guard lock(mu_);
      steps.swap(steps_);
    }
    for (auto& step : steps) step();
  }

 private:
  std::mutex mu_;
  std::vector<std::function<void()>> steps_;
};

// A close as the screen that sends it does: naming the dishes not sent to
// the kitchen that its last read of the order showed.
Outcome close_as_shown(SampleTill& till, const std::string& unsent) {
  const Outcome closed = till.close(fmt::format(R"(,"unsent":{})", unsent));
  if (closed.ok) SaidUnsent::get().add(kOrder, unsent);
  return closed;
}

// No closed order on any device holds a dish never sent to the kitchen
// that no close said stays unsent.
std::vector<std::string> closed_unsent(SampleOutlet& outlet) {
  std::vector<std::string> out;
  std::vector<SampleTill*> devices = {&outlet.main()};
  if (outlet.paired()) devices.push_back(outlet.paired());
  for (SampleTill* d : devices) {
    const std::string listed = d->text(
        "SELECT json_group_array(o.local_id || ':' || json_extract(l.value, '$.line_id')) FROM rest_order o, "
        "json_each(o.state_json, '$.lines') l WHERE o.status = 'closed' AND json_extract(l.value, '$.status') = 'new'");
    const auto lines = json::parse(listed.empty() ? "[]" : listed);
    if (!lines || !lines->is_array()) continue;
    for (const json::Value& line : lines->as_array())
      if (line.is_string() && !SaidUnsent::get().said(line.as_string()))
        out.push_back(fmt::format("{} closed order {} with a dish never sent to the kitchen that no screen named",
                                  d->name(), line.as_string()));
  }
  return out;
}

std::string card(std::string_view amount, int screen) {
  return fmt::format(R"([{{"modeOfPayment":"Card","amount":"{}","reference":"slip {}"}}])", amount, screen);
}
std::string cash(std::string_view amount) {
  return fmt::format(R"([{{"modeOfPayment":"Cash","amount":"{}"}}])", amount);
}

// What the bill screen asks for `part` of `split`; none when it has no such part.
std::optional<std::string> asked(SampleTill& till, std::string_view split, std::string_view part) {
  auto view = till.bill(split);
  if (!view) return std::nullopt;
  const auto amount = restaurant_core::bill::part_amount(*view, part);
  if (!amount) return std::nullopt;
  return pos_core::money::fmt(*amount, 2);
}

// A payment dialog opened on `part` (reserved first, as the bill screen
// does, unless `reserving` is off: the command allows a sale with no
// reservation before it), then completed with what it asked, in cash or by
// card.
std::function<Call(SampleTill&, int)> pay(std::string_view split, std::string_view part, bool in_cash = false,
                                          bool reserving = true) {
  return [split, part, in_cash, reserving](SampleTill& till, int screen) -> Call {
    const auto amount = asked(till, split, part);
    if (!amount) return [part] { return Outcome{false, "screen: no " + std::string(part) + " to pay"}; };
    if (reserving) {
      const Outcome reserved = till.reserve(split, part);
      if (!reserved.ok) return [reserved] { return Outcome{false, "screen: " + reserved.text}; };
    }
    const std::string payments = in_cash ? cash(*amount) : card(*amount, screen);
    // A refused payment's dialog is closed: its reservation given back.
    // Cash carries no slip reference.
    Tender tender{till.name(), in_cash ? "Cash" : "Card", *amount, in_cash ? "" : fmt::format("slip {}", screen)};
    return [&till, split, part, payments, tender] {
      const Outcome paid = till.settle(split, part, payments);
      if (paid.ok)
        Took::get().add(tender);
      else
        (void)till.release(split, part);
      return paid;
    };
  };
}

// The payment dialog of `part` as its last read before Complete had it,
// cash handed over above that amount: what the sale sends is what that read
// showed (its amount in cash, the cash handed over, the change they leave),
// whatever the other screen changed since.
std::function<Call(SampleTill&, int)> pay_with_change(std::string_view split, std::string_view part) {
  return [split, part](SampleTill& till, int) -> Call {
    const auto amount = asked(till, split, part);
    if (!amount) return [part] { return Outcome{false, "screen: no " + std::string(part) + " to pay"}; };
    const Outcome reserved = till.reserve(split, part);
    if (!reserved.ok) return [reserved] { return Outcome{false, "screen: " + reserved.text}; };
    const auto read = pos_core::Decimal::from_text(*amount);
    const std::string tendered =
        read ? pos_core::money::fmt(*read + pos_core::Decimal::from_minor(2000, 2), 2) : std::string("200.00");
    const std::string payments = cash(*amount);
    const std::string extra = fmt::format(R"(,"tendered":"{}")", tendered);
    Tender tender{till.name(), "Cash", *amount, ""};
    return [&till, split, part, payments, extra, tender] {
      const Outcome paid = till.settle(split, part, payments, extra);
      if (paid.ok)
        Took::get().add(tender);
      else
        (void)till.release(split, part);
      return paid;
    };
  };
}

// The last part's payment dialog and what the bill screen does after it:
// Complete sends what the dialog's last read showed; once paid, the order is
// closed (after both commands answered) naming the dishes not sent to the
// kitchen that the read showed (the dialog says them; left unsent, the close
// says so). A dish the other screen added since keeps the order paid.
std::function<Call(SampleTill&, int)> pay_last_and_close(std::string_view split, std::string_view part) {
  return [split, part](SampleTill& till, int screen) -> Call {
    const std::string unsent = till.unsent_shown();
    const Call paying = pay(split, part)(till, screen);
    return [&till, paying, unsent] {
      const Outcome paid = paying();
      if (paid.ok && paid.text.ends_with("order paid"))
        AfterBoth::get().add([&till, unsent] { (void)close_as_shown(till, unsent); });
      return paid;
    };
  };
}

std::string manager() {
  return fmt::format(R"(,"approved_by":"{}","approver_pin":"{}")", kManager, kManagerPin);
}

std::function<Call(SampleTill&, int)> change(std::string ops) {
  return [ops = std::move(ops)](SampleTill& till, int) -> Call { return [&till, ops] { return till.update(ops); }; };
}

const std::vector<Command>& commands() {
  static const std::vector<Command> table = {
      {"pay Bill 2 of the item split", {}, pay(kByItem, "bill-2")},
      {"pay Bill 2 with no reservation first", {}, pay(kByItem, "bill-2", false, false)},
      {"Complete the one bill in cash as its dialog last read it", {}, pay_with_change(kOneBill, "all")},
      {"pay equal share 1 of 2", {}, pay(kEqual, "part-1", true)},
      {"pay the last equal share", {Need::Share1Taken}, pay(kEqual, "part-2")},
      {"pay the last equal share and close the order as its dialog read it",
       {Need::Share1Taken},
       pay_last_and_close(kEqual, "part-2")},
      {"void the whole order",
       {},
       [](SampleTill& till, int) -> Call {
         const std::string members = R"(,"reason":"Guest changed mind")" + manager() + till.refunds_shown();
         return [&till, members] { return till.void_order(members); };
       }},
      {"void the Greek Salad",
       {Need::SaladSent},
       [](SampleTill& till, int) -> Call {
         return [&till] { return till.void_order(R"(,"line_ids":["L2"],"reason":"Kitchen error")" + manager()); };
       }},
      {"Hammour quantity 1 to 2", {}, change(R"([{"op":"qty","line_id":"L1","qty":"2"}])")},
      {"Hammour price 68 to 136",
       {},
       [](SampleTill& till, int) -> Call {
         // The manager's approval dialog checks the PIN first (on a paired
         // till the hub checks it, for the change that names the manager).
         const Outcome approved = till.verify_manager(kManager, kManagerPin);
         if (!approved.ok) return [approved] { return Outcome{false, "screen: " + approved.text}; };
         const std::string ops =
             fmt::format(R"([{{"op":"price","line_id":"L1","rate":"136","approved_by":"{}"}}])", kManager);
         return [&till, ops] { return till.update(ops); };
       }},
      {"add a Water",
       {},
       [](SampleTill& till, int screen) -> Call {
         const std::string ops =
             fmt::format(R"([{{"op":"add","line":{{"line_id":"L{}","item_code":"WATER","qty":"1"}}}}])", 4 + screen);
         return [&till, ops] { return till.update(ops); };
       }},
      {"remove the Hammour", {}, change(R"([{"op":"remove","line_id":"L1"}])")},
      {"pay Bill 2 of a split sharing the Hammour", {}, pay(kShared, "bill-2")},
      {"merge into G2's order",
       {Need::OtherTable},
       [](SampleTill& till, int) -> Call { return [&till] { return till.transfer(R"(,"merge_into":"O-2")"); }; }},
      {"move to G3",
       {},
       [](SampleTill& till, int) -> Call { return [&till] { return till.transfer(R"(,"table":"G3")"); }; }},
      {"close",
       {Need::RestPaid},
       [](SampleTill& till, int) -> Call {
         const std::string unsent = till.unsent_shown();
         return [&till, unsent] { return close_as_shown(till, unsent); };
       }},
      {"cancel the House Account bill of Bill 1",
       {Need::Bill1OnAccount},
       [](SampleTill& till, int screen) -> Call {
         const std::string sale = till.house_account_sale();
         if (sale.empty()) return [] { return Outcome{false, "screen: no House Account bill"}; };
         const auto approval = till.approval(sale);
         const std::string reference = fmt::format("cancel-{}", screen);
         return [&till, sale, approval, reference] { return till.cancel(sale, approval, reference); };
       }},
  };
  return table;
}

// ---- one run ------------------------------------------------------------------------

// Where the two commands run: both on one stand-alone till; or the first on
// Till A and the second on the hub; or the first on the hub and the second
// on Till A.
enum class Devices { OneTill, TillAThenHub, HubThenTillA };

std::string devices_name(Devices d) {
  switch (d) {
    case Devices::OneTill: return "one till";
    case Devices::TillAThenHub: return "first on Till A, second on the hub";
    case Devices::HubThenTillA: return "first on the hub, second on Till A";
  }
  return "?";
}

void PrintTo(Devices d, std::ostream* os) { *os << devices_name(d); }

// The device of the first command (1) or the second (2).
SampleTill& device_of(SampleOutlet& outlet, Devices devices, int which) {
  if (devices == Devices::OneTill) return outlet.main();
  const bool till_a = (devices == Devices::TillAThenHub) == (which == 1);
  return till_a ? *outlet.paired() : outlet.main();
}

std::string need_name(Need n) {
  switch (n) {
    case Need::OtherTable: return "an order at G2";
    case Need::SaladSent: return "the Greek Salad sent to the kitchen";
    case Need::Bill1OnAccount: return "Bill 1 on Noura's House Account";
    case Need::Share1Taken: return "equal share 1 of 2 taken";
    case Need::RestPaid: return "the rest of the bill paid";
  }
  return "?";
}

std::set<Need> needs_of(const Command& a, const Command& b) {
  std::set<Need> needs(a.needs.begin(), a.needs.end());
  needs.insert(b.needs.begin(), b.needs.end());
  return needs;
}

// A House Account bill of Bill 1 and an equal share stand on one order only
// in different splits, which a bill never holds at once: such a pair is not
// run.
bool can_be_arranged(const Command& a, const Command& b) {
  const std::set<Need> needs = needs_of(a, b);
  return !(needs.contains(Need::Bill1OnAccount) && needs.contains(Need::Share1Taken));
}

// The sample order and what both commands need, each once: the orders made
// and sent to the kitchen on the stand-alone till or the hub, a House
// Account bill or a share taken on the device of the command that needs it
// (the first's when both do), the rest of the bill paid as the bill screen
// offers it; after each, Till A's work at the hub and its copies read
// again. What did not go as it should, in words.
std::vector<std::string> arrange(SampleOutlet& outlet, Devices devices, const Command& a, const Command& b) {
  SampleTill& main = outlet.main();
  main.sample_order();
  std::vector<std::string> out = outlet.sync();
  for (Need n : needs_of(a, b)) {
    const bool of_first = std::find(a.needs.begin(), a.needs.end(), n) != a.needs.end();
    SampleTill& till = n == Need::OtherTable || n == Need::SaladSent || n == Need::RestPaid
                           ? main
                           : device_of(outlet, devices, of_first ? 1 : 2);
    Outcome done{true, ""};
    switch (n) {
      case Need::OtherTable: done = main.other_order(); break;
      case Need::SaladSent: done = main.fire(R"(,"line_ids":["L2"])"); break;
      case Need::Bill1OnAccount: {
        const auto amount = asked(till, kByItem, "bill-1").value_or("?");
        done = till.settle(kByItem, "bill-1", "[]",
                           fmt::format(R"(,"credit":{{"customerKey":"{}","amount":"{}"}})", kNoura, amount));
        break;
      }
      case Need::Share1Taken: {
        const auto amount = asked(till, kEqual, "part-1").value_or("?");
        done = till.settle(kEqual, "part-1", card(amount, 0));
        if (done.ok) Took::get().add({till.name(), "Card", amount, "slip 0"});
        break;
      }
      case Need::RestPaid: {
        std::vector<Tender> took;
        const auto unpaid = pay_due(outlet, std::string(kOrder), nullptr, &took);
        for (Tender& t : took) Took::get().add(std::move(t));
        if (!unpaid.empty()) done = Outcome{false, unpaid.front()};
        break;
      }
    }
    if (!done.ok) out.push_back(need_name(n) + " on " + till.name() + ": " + done.text);
    const auto synced = outlet.sync();
    out.insert(out.end(), synced.begin(), synced.end());
  }
  return out;
}

Outcome guarded(const Call& call) {
  try {
    return call();
  } catch (const std::exception& e) {
    return {false, std::string("exception: ") + e.what()};
  }
}

struct PairRun {
  Outcome first, second;
  std::string digest;
  // After the first alone, in a serial run.
  std::string mid;
  std::vector<std::string> broken;  // money rules, and the run's own troubles
  std::vector<std::string> first_points;
  // Whether the first, alone, left Till A work to push to the hub.
  bool left_work = false;
  std::string how;  // how the second met the first
};

constexpr std::string_view kQueuedAtTillA = "SELECT COUNT(*) FROM sync_outbox WHERE state IN ('pending', 'retry')";

// A run of the pair: serially (`second_first` picks the order) when
// `window` is none, else crossed at the window. A serial run brings Till
// A's work to the hub after each command.
PairRun run(const Command& first, const Command& second, Devices devices, const std::optional<Window>& window,
            bool second_first = false) {
  SampleOutlet outlet(devices == Devices::OneTill ? SampleOutlet::Kind::StandAlone : SampleOutlet::Kind::HubAndTill);
  PairRun out;
  Took::get().clear();
  SaidUnsent::get().clear();
  AfterBoth::get().clear();
  out.broken = arrange(outlet, devices, first, second);
  SampleTill& d1 = device_of(outlet, devices, 1);
  SampleTill& d2 = device_of(outlet, devices, 2);
  const Call c1 = first.screen(d1, 1);
  const Call c2 = second.screen(d2, 2);
  Pauses& pauses = Pauses::get();
  pauses.arm(window && !window->before_sync ? window : std::nullopt);
  const auto synced = [&] {
    const auto problems = outlet.sync();
    out.broken.insert(out.broken.end(), problems.begin(), problems.end());
  };
  // A refused command writes nothing: the rows before it and after it.
  const auto wrote_nothing = [&](const Command& c, const Outcome& o, const std::string& before,
                                 const std::string& after) {
    if (!o.ok && before != after)
      out.broken.push_back(fmt::format("{} was refused ({}) but wrote:\n    before {}\n    after  {}", c.name, o.text,
                                       before, after));
  };
  if (!window || window->before_sync) {
    const std::string before = digest(outlet);
    if (second_first) {
      out.second = guarded(c2);
      synced();
      out.mid = digest(outlet);
      pauses.i_am_first();
      out.first = guarded(c1);
      pauses.arm(std::nullopt);
      synced();
      const std::string after = digest(outlet);
      wrote_nothing(second, out.second, before, out.mid);
      wrote_nothing(first, out.first, out.mid, after);
    } else {
      pauses.i_am_first();
      out.first = guarded(c1);
      out.first_points = pauses.first_points();
      pauses.arm(std::nullopt);
      if (outlet.paired()) out.left_work = outlet.paired()->count(kQueuedAtTillA) > 0;
      if (window) {
        out.second = guarded(c2);
        out.how = "started once the first had answered";
        synced();
      } else {
        synced();
        out.mid = digest(outlet);
        out.second = guarded(c2);
        synced();
        const std::string after = digest(outlet);
        wrote_nothing(first, out.first, before, out.mid);
        wrote_nothing(second, out.second, out.mid, after);
      }
    }
    pauses.arm(std::nullopt);
  } else {
    std::thread t1([&] {
      pauses.i_am_first();
      out.first = guarded(c1);
      pauses.done(true);
    });
    const bool held = pauses.first_held();
    // While the first is held it writes nothing: what the second writes
    // alone is seen.
    const std::string before = digest(outlet);
    std::thread t2([&] {
      pauses.i_am_second();
      out.second = guarded(c2);
      pauses.done(false);
    });
    if (!held) out.broken.push_back("the first did not reach " + window->name());
    const auto met = pauses.second_settled();
    out.how = met ? *met : "the second neither finished nor queued within the bound";
    if (!met) out.broken.push_back(out.how);
    if (held && met && met->starts_with("finished")) wrote_nothing(second, out.second, before, digest(outlet));
    pauses.release();
    t1.join();
    t2.join();
    pauses.arm(std::nullopt);
    synced();
  }
  AfterBoth::get().run();
  synced();
  out.digest = digest(outlet);
  std::vector<Tender> took = Took::get().list();
  const auto rules = money_rules(outlet, &took);
  out.broken.insert(out.broken.end(), rules.begin(), rules.end());
  const auto once = tenders_stand_once(outlet, took);
  out.broken.insert(out.broken.end(), once.begin(), once.end());
  const auto unsent = closed_unsent(outlet);
  out.broken.insert(out.broken.end(), unsent.begin(), unsent.end());
  return out;
}

// The windows of the first: each test pause it passed on its own, but the
// pauses of waiting; and on the pair, when the first on Till A left work
// there to push, the time before it reaches the hub.
std::vector<Window> windows_of(const PairRun& alone) {
  std::vector<Window> out;
  std::map<std::string, int> seen;
  for (const std::string& p : alone.first_points)
    if (!waits_point(p)) out.push_back({p, ++seen[p], false});
  if (alone.left_work) out.push_back({"", 1, true});
  return out;
}

// Refusals that say the other command went first.
bool says_the_other_went_first(std::string_view text) {
  static const std::vector<std::string_view> marks = {
      "do not match the amount due", "Part of this order was paid since", "already paid", "is void", "is paid",
      "is closed", "not found", "was removed", "changed while it was being paid", "is on a bill paid in equal parts",
      "taken on its bill", "has invoices", "has a paid bill part", "unpaid item", "already cancelled", "already void",
      // Between devices: the other holds the part it is paying.
      "is being paid on", "paid on another till"};
  for (std::string_view m : marks)
    if (text.find(m) != std::string_view::npos) return true;
  return false;
}

std::string outcomes(const PairRun& r) { return describe(r.first) + " / " + describe(r.second); }

// Whether two runs' commands went the same way. Between devices a command
// taken answers the order as it stood on its device as it answered (Till
// A's copy before its sale reached the hub, or the hub's order read after
// its turn, with the other command's change in it): taken is compared, and
// a refusal's words; what the order became is the digests'.
bool same(const Outcome& a, const Outcome& b, bool between_devices) {
  if (!between_devices) return a == b;
  return a.ok == b.ok && (a.ok || a.text == b.text);
}

void install_pauses() { restaurant_core::hooks::install_pause_handler(&on_pause); }

// Every pair with `first` first on `devices`, at every window: what the
// test prints and checks. On one till a crossing must end as one of the two
// serial orders; between devices also as the first alone with the second
// refused saying the first went first (a hold, say, where one till's
// second command would wait), or the other way round.
void every_pair(const Command& first, Devices devices) {
  const bool between_devices = devices != Devices::OneTill;
  for (const Command& second : commands()) {
    const std::string pair = fmt::format("{} x {}", first.name, second.name);
    SCOPED_TRACE(pair + " (" + devices_name(devices) + ")");
    if (!can_be_arranged(first, second)) {
      std::cout << pair << "\n  not run: " << need_name(Need::Bill1OnAccount) << " and "
                << need_name(Need::Share1Taken) << " are of two splits\n";
      continue;
    }
    const PairRun xy = run(first, second, devices, std::nullopt);
    const PairRun yx = run(first, second, devices, std::nullopt, true);
    std::cout << pair << "\n  after the first: " << outcomes(xy) << "\n  second first:   " << outcomes(yx) << "\n";
    EXPECT_TRUE(xy.broken.empty()) << "the first, then the second: " << outcomes(xy) << "\n  "
                                   << fmt::format("{}", fmt::join(xy.broken, "\n  "));
    EXPECT_TRUE(yx.broken.empty()) << "the second, then the first: " << outcomes(yx) << "\n  "
                                   << fmt::format("{}", fmt::join(yx.broken, "\n  "));
    // Alone, each command goes as it goes first.
    if (yx.second.ok && !xy.second.ok) {
      EXPECT_TRUE(says_the_other_went_first(xy.second.text)) << "after the first: " << xy.second.text;
    }
    if (xy.first.ok && !yx.first.ok) {
      EXPECT_TRUE(says_the_other_went_first(yx.first.text)) << "after the second: " << yx.first.text;
    }
    for (const Window& w : windows_of(xy)) {
      SCOPED_TRACE("at " + w.name());
      const PairRun crossed = run(first, second, devices, w);
      const auto as = [&](const PairRun& r) {
        return same(crossed.first, r.first, between_devices) && same(crossed.second, r.second, between_devices) &&
               crossed.digest == r.digest;
      };
      const bool as_xy = as(xy), as_yx = as(yx);
      const bool first_alone = between_devices && !crossed.second.ok &&
                               says_the_other_went_first(crossed.second.text) &&
                               same(crossed.first, xy.first, true) && crossed.digest == xy.mid;
      const bool second_alone = between_devices && !crossed.first.ok &&
                                says_the_other_went_first(crossed.first.text) &&
                                same(crossed.second, yx.second, true) && crossed.digest == yx.mid;
      std::cout << "  at " << w.name() << ": " << outcomes(crossed) << " (" << crossed.how << "; "
                << (as_xy          ? "as the first, then the second"
                    : as_yx        ? "as the second, then the first"
                    : first_alone  ? "as the first alone, the second refused"
                    : second_alone ? "as the second alone, the first refused"
                                   : "NEITHER")
                << ")\n";
      EXPECT_TRUE(crossed.broken.empty()) << outcomes(crossed) << "\n  "
                                          << fmt::format("{}", fmt::join(crossed.broken, "\n  "));
      EXPECT_TRUE(as_xy || as_yx || first_alone || second_alone)
          << "neither order explains " << outcomes(crossed) << "\n  crossed: " << crossed.digest
          << "\n  first, then second: " << xy.digest << "\n  second, then first: " << yx.digest
          << (between_devices ? "\n  first alone: " + xy.mid + "\n  second alone: " + yx.mid : std::string());
    }
  }
}

std::string camel(std::string_view name) {
  std::string out;
  bool up = true;
  for (char c : name) {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      out += up ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
      up = false;
    } else {
      up = true;
    }
  }
  return out;
}

// Two screens of one stand-alone till.
class Crossing : public ::testing::TestWithParam<std::size_t> {
 protected:
  static void SetUpTestSuite() { install_pauses(); }
};

TEST_P(Crossing, EveryPairAtEveryWindowIsExplainedByOneOrderAndLeavesTheMoneySound) {
  every_pair(commands().at(GetParam()), Devices::OneTill);
}

std::string case_name(const ::testing::TestParamInfo<std::size_t>& info) {
  return camel(commands().at(info.param).name);
}

INSTANTIATE_TEST_SUITE_P(FirstCommand, Crossing, ::testing::Range<std::size_t>(0, commands().size()), case_name);

// The outlet hub and its paired Till A, the first command on either.
class HubCrossing : public ::testing::TestWithParam<std::tuple<std::size_t, Devices>> {
 protected:
  static void SetUpTestSuite() { install_pauses(); }
};

TEST_P(HubCrossing, EveryPairAtEveryWindowIsExplainedByOneOrderAndLeavesTheMoneySoundOnBothDevices) {
  every_pair(commands().at(std::get<0>(GetParam())), std::get<1>(GetParam()));
}

std::string hub_case_name(const ::testing::TestParamInfo<std::tuple<std::size_t, Devices>>& info) {
  return (std::get<1>(info.param) == Devices::TillAThenHub ? "OnTillA_" : "OnTheHub_") +
         camel(commands().at(std::get<0>(info.param)).name);
}

INSTANTIATE_TEST_SUITE_P(FirstCommand, HubCrossing,
                         ::testing::Combine(::testing::Range<std::size_t>(0, commands().size()),
                                            ::testing::Values(Devices::TillAThenHub, Devices::HubThenTillA)),
                         hub_case_name);

}  // namespace
}  // namespace crossing
