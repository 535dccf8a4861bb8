// Between the outlet hub and its paired Till A: Till A's money commands (a
// part of an item split, an equal share with the split not started, the
// last equal share) crossed, at every window of the command, with what only
// the hub does to them, and struck there by a fault; and the hub-down road's
// own-order sale crossed with the hub's own sales of that order (and taken
// with the hub's answer to its acceptance lost).
//
// A window is a test pause Till A's command passes (its read of the bill
// with its part held on the hub, the moment before its sale or share is
// stored, the hub's acceptance answered), or the time after it answered and
// before its work reached the hub. At a window, one of:
// - the hub's manager releases Till A's hold (the part, or the equal split)
//   and the hub takes what its bill screen then leaves due;
// - the hub's manager removes Till A, confirming what it holds, releases its
//   hold and the hub takes the rest; Till A's manager then gives back what
//   it holds on its own screen;
// - the link is cut (given back once the command answered, or later, after
//   a push failed, for the last window);
// - the hub's answer to the acceptance is lost on its way back;
// - Till A is killed: its command never goes on past the window. In this
//   process that is the pause throwing on the command's thread (nothing the
//   command does after the window runs; what it committed before stays in
//   its file), then Till A dropped and started again on its database file,
//   its queue reported to the hub once it is up.
// Each run ends with Till A's work at the hub, then the money rules of the
// sample outlet (money_rules.hpp) and one more: every tender any device
// answered ok stands exactly once, and each device's X counts what its own
// drawer took (`tenders_stand_once`).
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <functional>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "crossing/money_rules.hpp"
#include "crossing/sample_outlet.hpp"
#include "crossing/sample_till.hpp"
#include "pos_core/base/money.hpp"
#include "pos_core/json/value.hpp"
#include "restaurant_core/bill/holds.hpp"
#include "restaurant_core/bill/quote.hpp"
#include "restaurant_core/hooks/pause.hpp"

namespace crossing {
namespace {

namespace hooks = restaurant_core::hooks;
namespace json = pos_core::json;
using namespace std::chrono_literals;

constexpr auto kBound = 60s;
constexpr std::string_view kByItem = R"({"mode":"item","bills":2,"assign":{"L1":1,"L2":1,"L3":1,"L4":0}})";
constexpr std::string_view kEqual = R"({"mode":"equal","parts":2})";
constexpr std::string_view kOneBill = R"({"mode":"none"})";

// ---- the test pause of Till A's command ---------------------------------------------

// Thrown on Till A's command's thread at the window where it is killed.
struct Killed {};

// Holds (or kills) the thread that armed it the first time it passes `point`.
class Window {
 public:
  static Window& get() {
    static Window w;
    return w;
  }
  void arm(std::string_view point, bool kill) {
    std::lock_guard lock(mu_);
    point_ = point;
    kill_ = kill;
    owner_ = std::thread::id();
    held_ = released_ = false;
  }
  void mine() {
    std::lock_guard lock(mu_);
    owner_ = std::this_thread::get_id();
  }
  void passed(std::string_view point) {
    std::unique_lock lock(mu_);
    if (std::this_thread::get_id() != owner_ || point != point_ || held_) return;
    held_ = true;
    cv_.notify_all();
    cv_.wait(lock, [&] { return released_; });
    if (kill_) throw Killed{};
  }
  bool wait_held() {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, kBound, [&] { return held_; });
  }
  void release() {
    {
      std::lock_guard lock(mu_);
      released_ = true;
      owner_ = std::thread::id();
    }
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::string point_;
  bool kill_ = false;
  std::thread::id owner_;
  bool held_ = false, released_ = false;
};

void on_pause(std::string_view point) { Window::get().passed(point); }

// ---- the table ----------------------------------------------------------------------

// Till A's money command: the part of `split` it pays by card, as its bill
// screen asks it (reserved first); `share_first`: equal share 1 taken on
// Till A before.
struct TillCommand {
  std::string_view name;
  std::string_view split;
  std::string_view part;
  bool share_first = false;
  // The pause just before it stores its sale or share.
  std::string_view before_store;
};

const std::vector<TillCommand>& till_commands() {
  static const std::vector<TillCommand> table = {
      {"Till A pays Bill 2", kByItem, "bill-2", false, hooks::kSettleBeforeSale},
      {"Till A pays equal share 1", kEqual, "part-1", false, hooks::kSettleBeforeShare},
      {"Till A pays the last equal share", kEqual, "part-2", true, hooks::kSettleBeforeSale},
  };
  return table;
}

enum class At { AfterRead, BeforeStore, Accepted, Answered };

std::string at_name(At at) {
  switch (at) {
    case At::AfterRead: return "its part held and read";
    case At::BeforeStore: return "before the hub's acceptance";
    case At::Accepted: return "the acceptance answered";
    case At::Answered: return "after its answer, before its work reached the hub";
  }
  return "?";
}

std::string_view point_of(const TillCommand& c, At at) {
  switch (at) {
    case At::AfterRead: return hooks::kSettleAfterRead;
    case At::BeforeStore: return c.before_store;
    case At::Accepted: return hooks::kSettleAccepted;
    case At::Answered: return "";
  }
  return "";
}

enum class Act { ReleaseAndPay, RemoveReleaseAndPay, Cut, LoseAnswer, Kill };

std::string act_name(Act a) {
  switch (a) {
    case Act::ReleaseAndPay: return "the hub's manager releases Till A's hold and the hub takes what is due";
    case Act::RemoveReleaseAndPay: return "the hub's manager removes Till A, releases its hold, the hub takes the rest";
    case Act::Cut: return "the link is cut";
    case Act::LoseAnswer: return "the hub's answer to the acceptance is lost";
    case Act::Kill: return "Till A is killed";
  }
  return "?";
}

// The hub-down road: Till A opened the order and is cut off; it takes Bill
// 2 from its copy, and the hub takes the bill's money itself, before or
// after it.
enum class HubDown { HubTakesBill2After, HubTakesBill2Before, HubTakesAllAfter, ManagerOverridesAfterAMinute, AnswerLost };

std::string hub_down_name(HubDown h) {
  switch (h) {
    case HubDown::HubTakesBill2After: return "cut off, Till A takes Bill 2 from its copy, then the hub takes Bill 2";
    case HubDown::HubTakesBill2Before: return "the hub takes Bill 2, then Till A cut off takes Bill 2 from its copy";
    case HubDown::HubTakesAllAfter: return "cut off, Till A takes Bill 2 from its copy, then the hub takes the whole bill";
    case HubDown::ManagerOverridesAfterAMinute:
      return "cut off, Till A takes Bill 2 from its copy; a minute on the hub's manager overrides its hold and the "
             "hub takes Bill 2";
    case HubDown::AnswerLost: return "Till A takes Bill 2, the hub's answer to the acceptance lost";
  }
  return "?";
}

struct Case {
  std::string name;     // the gtest name
  std::string words;    // what it does, for the report
  std::size_t command = 0;
  At at = At::AfterRead;
  Act act = Act::ReleaseAndPay;
  std::optional<HubDown> hub_down;
};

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

const std::vector<Case>& cases() {
  static const std::vector<Case> table = [] {
    std::vector<Case> out;
    for (std::size_t i = 0; i < till_commands().size(); ++i) {
      const TillCommand& command = till_commands()[i];
      for (At at : {At::AfterRead, At::BeforeStore, At::Accepted, At::Answered})
        for (Act act : {Act::ReleaseAndPay, Act::RemoveReleaseAndPay, Act::Cut, Act::Kill}) {
          Case c;
          c.command = i;
          c.at = at;
          c.act = act;
          c.words = fmt::format("{}; at {}: {}", command.name, at_name(at), act_name(act));
          c.name = camel(fmt::format("{} at {} {}", command.name, at_name(at), act_name(act)));
          out.push_back(std::move(c));
        }
      Case lost;
      lost.command = i;
      lost.at = At::Accepted;
      lost.act = Act::LoseAnswer;
      lost.words = fmt::format("{}; {}", command.name, act_name(Act::LoseAnswer));
      lost.name = camel(lost.words);
      out.push_back(std::move(lost));
    }
    for (HubDown h : {HubDown::HubTakesBill2After, HubDown::HubTakesBill2Before, HubDown::HubTakesAllAfter,
                      HubDown::ManagerOverridesAfterAMinute, HubDown::AnswerLost}) {
      Case c;
      c.hub_down = h;
      c.words = "Till A's own order: " + hub_down_name(h);
      c.name = camel(c.words);
      out.push_back(std::move(c));
    }
    return out;
  }();
  return table;
}

// ---- one run ------------------------------------------------------------------------

std::string card(std::string_view amount, std::string_view reference) {
  return fmt::format(R"([{{"modeOfPayment":"Card","amount":"{}","reference":"{}"}}])", amount, reference);
}

std::optional<std::string> asked(SampleTill& till, std::string_view split, std::string_view part) {
  auto view = till.bill(split);
  if (!view) return std::nullopt;
  const auto amount = restaurant_core::bill::part_amount(*view, part);
  if (!amount) return std::nullopt;
  return pos_core::money::fmt(*amount, 2);
}

Outcome guarded(const std::function<Outcome()>& call) {
  try {
    return call();
  } catch (const Killed&) {
    return {false, "killed"};
  } catch (const std::exception& e) {
    return {false, std::string("exception: ") + e.what()};
  }
}

struct DeviceRun {
  explicit DeviceRun(SampleOutlet::Kind kind = SampleOutlet::Kind::HubAndTill) : outlet(kind) {}
  std::vector<Tender> took;
  std::vector<std::string> broken;
  std::vector<std::string> said;  // what each command answered, for the report
  SampleOutlet outlet;
  SampleTill& hub = outlet.main();

  SampleTill& till() { return *outlet.paired(); }

  // A payment by card of `part` on `device` as its bill screen asks it,
  // reserved first; the reservation given back when refused.
  Outcome pay(SampleTill& device, std::string_view split, std::string_view part, std::string_view reference,
              bool reserving = true) {
    const auto amount = asked(device, split, part);
    if (!amount) return {false, "screen: no " + std::string(part) + " to pay"};
    if (reserving) {
      const Outcome held = device.reserve(split, part);
      if (!held.ok) return {false, "screen: " + held.text};
    }
    const Outcome paid = device.settle(split, part, card(*amount, reference));
    if (paid.ok)
      took.push_back({device.name(), "Card", *amount, std::string(reference)});
    else if (reserving)
      (void)device.release(split, part);
    return paid;
  }

  void note(std::string_view what, const Outcome& o) { said.push_back(std::string(what) + ": " + describe(o)); }

  // The hub pays each part its bill screen leaves due in `split` (else the
  // whole bill).
  void hub_pays_due(std::string_view split) {
    auto view = hub.bill(split);
    if (!view) {
      note("the hub's bill", Outcome{false, view.error().message});
      return;
    }
    std::vector<std::string> due;
    if (view->equal_amounts) {
      for (std::size_t i = 0; i < view->equal_amounts->size(); ++i) {
        const std::string id = fmt::format("part-{}", i + 1);
        if (std::find(view->paid_parts.begin(), view->paid_parts.end(), id) == view->paid_parts.end())
          due.push_back(id);
      }
    } else {
      for (const auto& part : view->parts)
        if (!part.paid) due.push_back(part.id);
    }
    for (const std::string& part : due) note("the hub pays " + part, pay(hub, split, part, "slip hub " + part));
  }

  void remove_till() {
    auto unlocked = hub.r().settings_unlock(kManager, kManagerPin);
    if (!unlocked) {
      note("the hub's settings", Outcome{false, unlocked.error().message});
      return;
    }
    auto removed = hub.r().revoke_device(hub.paired().terminal_id, true);
    note("the hub removes Till A", removed ? Outcome{true, "removed"} : Outcome{false, removed.error().message});
  }

  // The hub's manager ends each sale it accepted from Till A and never
  // received.
  void end_accepted() {
    auto problems = hub.r().sync_problems();
    if (!problems) return note("the hub's sync problems", Outcome{false, problems.error().message});
    for (const auto& p : *problems) {
      if (p.kind != "accepted") continue;
      auto ended = hub.r().dismiss_sync_event(p.event_id, kManager, kManagerPin, "Till A was removed");
      note("the hub's manager ends " + p.event_id,
           ended ? Outcome{true, "ended"} : Outcome{false, ended.error().message});
    }
  }

  // What the hub does at the window.
  void hub_acts(const TillCommand& command, Act act) {
    const std::string hold = command.split == kEqual ? "equal" : std::string(command.part);
    switch (act) {
      case Act::ReleaseAndPay:
        note("the hub's manager releases " + hold, hub.override_hold(hold));
        hub_pays_due(command.split);
        break;
      case Act::RemoveReleaseAndPay: {
        remove_till();
        const Outcome released = hub.override_hold(hold);
        note("the hub's manager releases " + hold, released);
        // A sale the hub accepted from Till A is not released: the manager
        // ends it among the sync problems, in words saying what Till A may
        // have taken.
        if (!released.ok && released.text.find("accepted that sale and it has not arrived") != std::string::npos)
          end_accepted();
        hub_pays_due(command.split);
        break;
      }
      default: break;
    }
  }

  // Whether removed Till A holds money of the order: a share on its bill or
  // a sale the hub has not.
  bool holds_money_of_removed() {
    return till().count("SELECT COUNT(*) FROM rest_bill WHERE payments_json <> '[]'") > 0 ||
           till().count("SELECT COUNT(*) FROM sync_outbox WHERE aggregate_type = 'Sales Invoice' AND state <> "
                        "'done'") > 0;
  }

  Outcome give_back() {
    json::Value rows = json::Value::array();
    auto view = till().bill(kOneBill);
    if (view)
      for (const json::Value& t : view->taken.as_array()) {
        json::Value row = json::Value::object();
        if (const json::Value* mode = t.find("mode"); mode && mode->is_string()) row.push_member("mode", *mode);
        row.push_member("amount", *t.find("amount"));
        if (const json::Value* no = t.find("receiptNo"); no && no->is_string()) row.push_member("receipt_no", *no);
        rows.push(std::move(row));
      }
    return till().void_order(fmt::format(R"(,"reason":"Till removed","approved_by":"{}","approver_pin":"{}")",
                                         kManager, kManagerPin) +
                             R"(,"refunds":)" + json::to_string(rows));
  }

  // The hub's sample order, read on Till A (equal share 1 taken there first
  // when the command says so), and Till A's part of it held as its bill
  // screen holds it before the payment dialog: what the screen asks for it;
  // none, with the reason in `broken`, when that fails.
  std::optional<std::string> till_holds_its_part(const TillCommand& command) {
    hub.sample_order();
    if (const auto synced = outlet.sync(); !synced.empty()) broken.insert(broken.end(), synced.begin(), synced.end());
    if (command.share_first) {
      note("Till A pays equal share 1 first", pay(till(), kEqual, "part-1", "slip A share 1"));
      const auto synced = outlet.sync();
      broken.insert(broken.end(), synced.begin(), synced.end());
    }
    const auto amount = asked(till(), command.split, command.part);
    if (!amount) {
      broken.push_back("Till A's bill screen has no " + std::string(command.part));
      return std::nullopt;
    }
    if (const Outcome held = till().reserve(command.split, command.part); !held.ok) {
      broken.push_back("Till A's reservation refused: " + held.text);
      return std::nullopt;
    }
    return amount;
  }

  // The money rules of the outlet once the run is done, and every tender
  // answered ok standing once; the run's story printed and judged.
  void judge(const std::string& words) {
    const auto rules = money_rules(outlet, &took);
    broken.insert(broken.end(), rules.begin(), rules.end());
    const auto once = tenders_stand_once(outlet, took);
    broken.insert(broken.end(), once.begin(), once.end());
    std::cout << words << "\n  " << fmt::format("{}", fmt::join(said, "\n  ")) << "\n  "
              << (broken.empty() ? std::string("sound") : fmt::format("BROKEN: {}", fmt::join(broken, "\n    ")))
              << "\n";
    EXPECT_TRUE(broken.empty()) << fmt::format("{}", fmt::join(said, "\n  ")) << "\n  "
                                << fmt::format("{}", fmt::join(broken, "\n  "));
  }

  // Till A's `settle` run on a thread of its own, held (or killed, `kill`)
  // at `point` while `act` runs on the test's thread; its answer.
  Outcome at_window(std::string_view point, bool kill, const std::function<Outcome()>& settle,
                    const std::function<void()>& act) {
    Outcome paid;
    Window::get().arm(point, kill);
    std::thread t([&] {
      Window::get().mine();
      paid = guarded(settle);
      Window::get().release();
    });
    const bool reached = Window::get().wait_held();
    if (reached) act();
    Window::get().release();
    t.join();
    Window::get().arm("", false);
    if (!reached) broken.push_back("Till A's command never reached " + std::string(point));
    return paid;
  }

  // Till A's work at the hub once it is up and linked again: its queue
  // reported, its documents pushed, its copies read again.
  void back_together() {
    outlet.cut(false);
    (void)till().r().report_queue();
    auto problems = outlet.sync();
    // A removed till's pushes are refused: what it holds is checked by
    // the money rules.
    if (hub.count("SELECT COUNT(*) FROM hub_terminal WHERE revoked = 1") > 0)
      std::erase_if(problems, [](const std::string& l) {
        return l.starts_with("Till A still has") || l.starts_with("the hub refused documents of Till A");
      });
    broken.insert(broken.end(), problems.begin(), problems.end());
  }
};

void run_command_case(DeviceRun& r, const Case& c) {
  const TillCommand& command = till_commands().at(c.command);
  SampleTill& till = r.till();
  const auto amount = r.till_holds_its_part(command);
  if (!amount) return;
  const std::string reference = "slip A";
  const auto settle = [&] { return till.settle(command.split, command.part, card(*amount, reference)); };
  Outcome paid;
  if (c.act == Act::LoseAnswer) r.outlet.lose_answer("bill_check");
  if (c.at == At::Answered || c.act == Act::LoseAnswer) {
    paid = guarded(settle);
    if (c.at == At::Answered) switch (c.act) {
        case Act::Cut: r.outlet.cut(true); break;
        case Act::Kill: break;
        default: r.hub_acts(command, c.act); break;
      }
  } else {
    paid = r.at_window(point_of(command, c.at), c.act == Act::Kill, settle, [&] {
      if (c.act == Act::Cut)
        r.outlet.cut(true);
      else if (c.act != Act::Kill)
        r.hub_acts(command, c.act);
    });
  }
  r.note(command.name, paid);
  if (paid.ok) r.took.push_back({till.name(), "Card", *amount, reference});
  if (c.act == Act::Kill) {
    r.outlet.reopen_till();
  } else if (c.act == Act::Cut && c.at == At::Answered) {
    // Its push fails while the link is down.
    (void)r.outlet.sync();
  }
  r.outlet.cut(false);
  // A refused payment's dialog is closed: its reservation given back.
  if (!paid.ok && paid.text != "killed") (void)till.release(command.split, command.part);
  r.back_together();
  // A reservation no screen gives back (the till was killed) lapses: the hub's cashier takes the bill once it has.
  if (c.act == Act::Kill) {
    r.outlet.clock().advance(restaurant_core::holds::kHoldLife + 1s);
    r.back_together();
  }
  // A removed till gives back what it holds on its own screen: the void's
  // road, its refunds as its dialog shows them.
  if (c.act == Act::RemoveReleaseAndPay && r.holds_money_of_removed())
    r.note("Till A's manager gives back what it holds", r.give_back());
}

void run_hub_down_case(DeviceRun& r, HubDown h) {
  SampleTill& till = r.till();
  till.sample_order();
  if (const auto synced = r.outlet.sync(); !synced.empty()) r.broken.insert(r.broken.end(), synced.begin(), synced.end());
  const auto till_pays = [&] {
    r.outlet.cut(true);
    r.note("Till A cut off takes Bill 2 from its copy", r.pay(till, kByItem, "bill-2", "slip A", false));
  };
  switch (h) {
    case HubDown::HubTakesBill2Before:
      r.note("the hub takes Bill 2", r.pay(r.hub, kByItem, "bill-2", "slip hub"));
      till_pays();
      break;
    case HubDown::HubTakesBill2After:
      till_pays();
      r.note("the hub takes Bill 2", r.pay(r.hub, kByItem, "bill-2", "slip hub"));
      break;
    case HubDown::HubTakesAllAfter:
      till_pays();
      r.note("the hub takes the whole bill", r.pay(r.hub, kOneBill, "all", "slip hub"));
      break;
    case HubDown::AnswerLost:
      // Its own order: billed from its copy; the hub's acceptance is
      // settled by the invoice when it arrives.
      r.outlet.lose_answer("bill_check");
      r.note("Till A takes Bill 2", r.pay(till, kByItem, "bill-2", "slip A"));
      break;
    case HubDown::ManagerOverridesAfterAMinute: {
      till_pays();
      r.outlet.clock().advance(60s);
      auto granted = r.hub.r().override_order_hold(kOrder, kManager, kManagerPin, "Till A does not answer");
      r.note("the hub's manager overrides Till A's hold of its order",
             granted ? Outcome{true, "granted"} : Outcome{false, granted.error().message});
      r.note("the hub takes Bill 2", r.pay(r.hub, kByItem, "bill-2", "slip hub"));
      break;
    }
  }
  r.back_together();
}

class DevicesCrossing : public ::testing::TestWithParam<std::size_t> {
 protected:
  static void SetUpTestSuite() { hooks::install_pause_handler(&on_pause); }
  static void TearDownTestSuite() { hooks::install_pause_handler(nullptr); }
};

TEST_P(DevicesCrossing, EveryTenderAnsweredOkStandsOnceAndEachDrawerCountsItsOwn) {
  const Case& c = cases().at(GetParam());
  SCOPED_TRACE(c.words);
  DeviceRun r;
  if (c.hub_down)
    run_hub_down_case(r, *c.hub_down);
  else
    run_command_case(r, c);
  r.judge(c.words);
}

std::string case_name(const ::testing::TestParamInfo<std::size_t>& info) { return cases().at(info.param).name; }

INSTANTIATE_TEST_SUITE_P(TillAAndTheHub, DevicesCrossing, ::testing::Range<std::size_t>(0, cases().size()),
                         case_name);

// ---- three devices: another split while Till A pays ----------------------------------

// Another device's payment of a part of another split of the same bill:
// its own bill screen split otherwise, the part reserved and paid by card.
struct ReSplit {
  std::string_view name;
  std::string_view split;
  std::string_view part;
};

// The Hammour with the Water, the salad with the Umm Ali: its Bill 2 has
// the name of Till A's Bill 2 and other dishes.
constexpr std::string_view kOtherByItem = R"({"mode":"item","bills":2,"assign":{"L1":0,"L2":1,"L3":1,"L4":0}})";
constexpr std::string_view kThreeEqual = R"({"mode":"equal","parts":3})";

const std::vector<ReSplit>& re_splits() {
  static const std::vector<ReSplit> table = {
      {"Bill 1 of Hammour and Water", kOtherByItem, "bill-1"},
      {"Bill 2 of Greek Salad and Umm Ali", kOtherByItem, "bill-2"},
      {"equal share 1 of 3", kThreeEqual, "part-1"},
  };
  return table;
}

enum class Other { Hub, TillB };

struct ReSplitCase {
  std::string name;
  std::string words;
  std::size_t command = 0;
  At at = At::AfterRead;
  Other other = Other::Hub;
  std::size_t re_split = 0;
};

const std::vector<ReSplitCase>& re_split_cases() {
  static const std::vector<ReSplitCase> table = [] {
    std::vector<ReSplitCase> out;
    for (std::size_t i = 0; i < till_commands().size(); ++i)
      for (At at : {At::AfterRead, At::BeforeStore, At::Accepted, At::Answered})
        for (Other other : {Other::Hub, Other::TillB})
          for (std::size_t j = 0; j < re_splits().size(); ++j) {
            ReSplitCase c;
            c.command = i;
            c.at = at;
            c.other = other;
            c.re_split = j;
            c.words = fmt::format("{}; at {}: {} splits otherwise and pays {}", till_commands()[i].name, at_name(at),
                                  other == Other::Hub ? "the hub" : "Till B", re_splits()[j].name);
            c.name = camel(c.words);
            out.push_back(std::move(c));
          }
    return out;
  }();
  return table;
}

void run_re_split_case(DeviceRun& r, const ReSplitCase& c) {
  const TillCommand& command = till_commands().at(c.command);
  const ReSplit& other = re_splits().at(c.re_split);
  SampleTill& till = r.till();
  SampleTill& device = c.other == Other::Hub ? r.hub : *r.outlet.till_b();
  const auto amount = r.till_holds_its_part(command);
  if (!amount) return;
  const std::string reference = "slip A";
  const auto settle = [&] { return till.settle(command.split, command.part, card(*amount, reference)); };
  const auto other_pays = [&] {
    r.note(device.name() + " pays " + std::string(other.name),
           r.pay(device, other.split, other.part, "slip " + device.name() + " " + std::string(other.part)));
  };
  Outcome paid;
  if (c.at == At::Answered) {
    paid = guarded(settle);
    other_pays();
  } else {
    paid = r.at_window(point_of(command, c.at), false, settle, other_pays);
  }
  r.note(command.name, paid);
  if (paid.ok) r.took.push_back({till.name(), "Card", *amount, reference});
  // A refused payment's dialog is closed: its reservation given back.
  if (!paid.ok) (void)till.release(command.split, command.part);
  r.back_together();
}

class ThreeDevicesCrossing : public DevicesCrossing {};

TEST_P(ThreeDevicesCrossing, AnotherSplitWaitsAndNoDishIsPaidTwice) {
  const ReSplitCase& c = re_split_cases().at(GetParam());
  SCOPED_TRACE(c.words);
  DeviceRun r(SampleOutlet::Kind::HubAndTwoTills);
  run_re_split_case(r, c);
  r.judge(c.words);
}

std::string re_split_case_name(const ::testing::TestParamInfo<std::size_t>& info) {
  return re_split_cases().at(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(TillATillBAndTheHub, ThreeDevicesCrossing,
                         ::testing::Range<std::size_t>(0, re_split_cases().size()), re_split_case_name);

}  // namespace
}  // namespace crossing
