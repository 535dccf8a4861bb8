// A void's dry run asks only: on every road of the void that would write
// (a dish, the whole order on the hub or on Till A, a share Till A took of
// the open bill, a receipt returned with the order, a share Till A kept of
// a bill the hub paid without it, a sale of Till A's the hub refused, a
// removed till's share and its sale the hub never received) it answers as
// the void would, with or without a manager named and with no PIN or a
// wrong one, and leaves every row of both devices as it was; the void with
// the manager's PIN then goes as before. A void refused after its manager's
// PIN was checked leaves no approval behind for the next one. So too the
// dry runs of a manager's release of a device's hold and of the override of
// a held bill, asked before the PIN: the release's refusals in its words,
// nothing written on either device.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "crossing/at_acceptance.hpp"
#include "crossing/sample_outlet.hpp"
#include "crossing/sample_till.hpp"
#include "pos_core/hub/presence.hpp"
#include "restaurant_core/hooks/pause.hpp"

namespace crossing {
namespace {

namespace hooks = restaurant_core::hooks;

constexpr std::string_view kByItem = R"({"mode":"item","bills":2,"assign":{"L1":1,"L2":1,"L3":1,"L4":0}})";
constexpr std::string_view kEqual = R"({"mode":"equal","parts":2})";
constexpr std::string_view kCash = R"([{"modeOfPayment":"Cash","amount":"64.40"}])";
constexpr auto kGone = std::chrono::seconds(pos_core::hub::presence::kConnectedSeconds + 1);

std::string card(std::string_view amount) {
  return fmt::format(R"([{{"modeOfPayment":"Card","amount":"{}","reference":"slip"}}])", amount);
}
std::string with_manager() { return fmt::format(R"(,"approved_by":"{}","approver_pin":"{}")", kManager, kManagerPin); }

// The outlet at rest before its rows are read: Till A's first poll of the
// hub's feed, which its answering thread makes on its own time, has been
// answered (the hub keeps the feed's id and where it last heard Till A),
// and every device's background tasks are done. (Bounded.)
void at_rest(SampleOutlet& outlet) {
  SampleTill& hub = outlet.main();
  for (int i = 0; i < 3000; ++i) {
    if (hub.count("SELECT COUNT(*) FROM hub_push_meta WHERE key = 'stream_id'") > 0 &&
        hub.count("SELECT COUNT(*) FROM hub_terminal WHERE device_id = 'dev-a' AND last_address IS NOT NULL") > 0)
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  outlet.drain();
}

// Every row of every table of the till's database, table by table in name
// order, each table's rows sorted, one line a row (its values quoted, a line
// break in one written as \n): what a command that writes nothing leaves as
// it found it.
std::string every_row(SampleTill& till) {
  std::string out;
  const std::string tables = till.text(
      "SELECT group_concat(name, char(10)) FROM (SELECT name FROM sqlite_schema WHERE type = 'table' ORDER BY name)");
  std::string_view rest = tables;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string table(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    const std::string columns = till.text(fmt::format(
        "SELECT group_concat('replace(quote(\"' || name || '\"), char(10), ''\\n'')', ' || char(31) || ') "
        "FROM pragma_table_info('{}')",
        table));
    out += "## " + table + "\n" +
           till.text(fmt::format("SELECT group_concat(r, char(10)) FROM (SELECT {} AS r FROM \"{}\" ORDER BY r)",
                                 columns, table)) +
           "\n";
  }
  return out;
}

// The rows that differ between two readings of `every_row`, each cut to a
// readable length: "-" for a row gone, "+" for a row new; empty when the
// readings agree.
std::string changes(const std::string& before, const std::string& after) {
  const auto lines = [](const std::string& text) {
    std::multiset<std::string> out;
    std::string table;
    std::size_t at = 0;
    while (at < text.size()) {
      const std::size_t end = std::min(text.find('\n', at), text.size());
      std::string line = text.substr(at, end - at);
      at = end + 1;
      if (line.starts_with("## "))
        table = line.substr(3);
      else
        out.insert(table + ": " + line);
    }
    return out;
  };
  const auto was = lines(before);
  const auto now = lines(after);
  std::string out;
  const auto cut = [](const std::string& line) { return line.size() > 400 ? line.substr(0, 400) + "…" : line; };
  for (const std::string& line : was)
    if (was.count(line) > now.count(line)) out += "- " + cut(line) + "\n";
  for (const std::string& line : now)
    if (now.count(line) > was.count(line)) out += "+ " + cut(line) + "\n";
  return out;
}

// Till A's day opened with 200.00 in its drawer, then `arrange` done on the
// outlet.
template <class Arrange>
void with_till_a_day_open(SampleOutlet& outlet, const Arrange& arrange) {
  auto shift = outlet.paired()->r().app().open_shift("200");
  ASSERT_TRUE(shift) << shift.error().message;
  arrange(outlet);
}

// Every row of both devices, read when made; `check` lets the outlet's
// background work finish and expects that neither device wrote since.
class BothUnwritten {
 public:
  explicit BothUnwritten(SampleOutlet& outlet)
      : outlet_(outlet), hub_(every_row(outlet.main())), till_(every_row(*outlet.paired())) {}
  void check() const {
    outlet_.drain();
    EXPECT_EQ(changes(hub_, every_row(outlet_.main())), "") << "the hub wrote";
    EXPECT_EQ(changes(till_, every_row(*outlet_.paired())), "") << "Till A wrote";
  }

 private:
  SampleOutlet& outlet_;
  std::string hub_, till_;
};

// Till A pays `part` of `split` on the hub's order, its link cut once the
// hub accepted it; then it stays away until the hub counts it gone, and the
// hub's manager ends the sale never received, which frees the part there.
void paid_cut_off(SampleOutlet& outlet, std::string_view split, std::string_view part, std::string_view payments) {
  SampleTill& hub = outlet.main();
  SampleTill& till = *outlet.paired();
  hub.sample_order();
  ASSERT_EQ(outlet.sync(), std::vector<std::string>{});
  ASSERT_TRUE(till.reserve(split, part).ok);
  at_acceptance::once_accepted([&outlet] { outlet.cut(true); });
  const Outcome paid = till.settle(split, part, payments);
  ASSERT_TRUE(paid.ok) << paid.text;
  outlet.clock().advance(kGone);
  ASSERT_EQ(at_acceptance::end_unreceived(hub, "Till A is off the network"), "");
}

void sample_order_on_both(SampleOutlet& outlet) {
  outlet.main().sample_order();
  ASSERT_EQ(outlet.sync(), std::vector<std::string>{});
}

// Till A holds equal share 1 (64.40 by cash) of the hub's open order.
void share_on_till_a(SampleOutlet& outlet) {
  sample_order_on_both(outlet);
  if (::testing::Test::HasFatalFailure()) return;
  SampleTill& till = *outlet.paired();
  ASSERT_TRUE(till.reserve(kEqual, "part-1").ok);
  const Outcome paid = till.settle(kEqual, "part-1", kCash);
  ASSERT_TRUE(paid.ok) << paid.text;
  ASSERT_EQ(outlet.sync(), std::vector<std::string>{});
}

// The hub took Bill 2 of the sample order by card: its receipt is returned
// with the order's void.
void receipt_on_the_hub(SampleOutlet& outlet) {
  SampleTill& hub = outlet.main();
  hub.sample_order();
  ASSERT_TRUE(hub.reserve(kByItem, "bill-2").ok);
  const Outcome paid = hub.settle(kByItem, "bill-2", card("125.35"));
  ASSERT_TRUE(paid.ok) << paid.text;
}

// Till A kept share 1 (64.40 by cash) of a bill the hub then took whole
// without it: the order reads paid on both, the share still in Till A's
// drawer, named on both devices until Till A gives it back.
void share_kept_on_till_a(SampleOutlet& outlet) {
  paid_cut_off(outlet, kEqual, "part-1", kCash);
  if (::testing::Test::HasFatalFailure()) return;
  SampleTill& hub = outlet.main();
  for (std::string_view part : {"part-1", "part-2"}) {
    ASSERT_TRUE(hub.reserve(kEqual, part).ok) << part;
    const Outcome paid = hub.settle(kEqual, part, card("64.40"));
    ASSERT_TRUE(paid.ok) << part << ": " << paid.text;
  }
  outlet.cut(false);
  ASSERT_EQ(outlet.sync(), std::vector<std::string>{});
  SampleTill& till = *outlet.paired();
  ASSERT_EQ(till.text("SELECT json_extract(state_json, '$.status') FROM rest_order WHERE local_id = 'O-1'"), "paid");
  ASSERT_EQ(till.count("SELECT COUNT(*) FROM rest_bill WHERE payments_json LIKE '%Cash%'"), 1);
}

// Till A's sale of Bill 2 reached the hub after the hub had taken Bill 2
// itself: the hub's relay refused it.
void sale_refused_by_the_hub(SampleOutlet& outlet) {
  paid_cut_off(outlet, kByItem, "bill-2", card("125.35"));
  if (::testing::Test::HasFatalFailure()) return;
  SampleTill& hub = outlet.main();
  const Outcome taken = hub.settle(kByItem, "bill-2", card("125.35"));
  ASSERT_TRUE(taken.ok) << taken.text;
  outlet.cut(false);
  ASSERT_EQ(outlet.sync(), std::vector<std::string>{});
  ASSERT_EQ(outlet.paired()->r().relay_refusals_here()->size(), 1u);
}

// Till A removed by the hub's manager while it holds share 1 of the open
// order; the hub's manager released its hold and voided the order there.
void share_on_a_removed_till(SampleOutlet& outlet) {
  share_on_till_a(outlet);
  if (::testing::Test::HasFatalFailure()) return;
  SampleTill& hub = outlet.main();
  ASSERT_TRUE(hub.r().settings_unlock(kManager, kManagerPin));
  auto removed = hub.r().revoke_device(hub.paired().terminal_id, true);
  ASSERT_TRUE(removed) << removed.error().message;
  auto released = hub.r().override_bill_hold(kOrder, "equal", kManager, kManagerPin);
  ASSERT_TRUE(released) << released.error().message;
  const Outcome voided = hub.void_order(R"(,"reason":"Guest left")" + with_manager() + hub.refunds_shown());
  ASSERT_TRUE(voided.ok) << voided.text;
  (void)outlet.paired()->other_order();  // Till A learns it was removed
  ASSERT_TRUE(outlet.paired()->r().removed_from_hub());
}

// Till A removed while its sale of Bill 2, which the hub accepted, was on
// its way; the hub's manager ended the sale never received and took Bill 2.
void sale_of_a_removed_till_never_received(SampleOutlet& outlet) {
  SampleTill& hub = outlet.main();
  SampleTill& till = *outlet.paired();
  hub.sample_order();
  ASSERT_EQ(outlet.sync(), std::vector<std::string>{});
  ASSERT_TRUE(till.reserve(kByItem, "bill-2").ok);
  at_acceptance::once_accepted([&outlet] { outlet.cut(true); });
  ASSERT_TRUE(till.settle(kByItem, "bill-2", card("125.35")).ok);
  outlet.clock().advance(kGone);
  ASSERT_TRUE(hub.r().settings_unlock(kManager, kManagerPin));
  auto removed = hub.r().revoke_device(hub.paired().terminal_id, true);
  ASSERT_TRUE(removed) << removed.error().message;
  outlet.cut(false);
  (void)till.other_order();
  ASSERT_TRUE(till.r().removed_from_hub());
  ASSERT_EQ(at_acceptance::end_unreceived(hub, "Till A was removed"), "");
  ASSERT_TRUE(hub.reserve(kByItem, "bill-2").ok);
  ASSERT_TRUE(hub.settle(kByItem, "bill-2", card("125.35")).ok);
}

// Cut off, Till A doubles the Water of its own open order while the hub
// takes the Water off it; once the link is back the hub refuses Till A's
// change for good, and it waits in Till A's outbox for a manager.
void refused_change_on_till_a(SampleOutlet& outlet) {
  outlet.paired()->sample_order();
  ASSERT_EQ(outlet.sync(), std::vector<std::string>{});
  outlet.cut(true);
  const Outcome doubled = outlet.paired()->update(R"([{"op":"qty","line_id":"L4","qty":"2"}])");
  ASSERT_TRUE(doubled.ok) << doubled.text;
  const Outcome off = outlet.main().void_order(R"(,"line_ids":["L4"],"reason":"Guest left")");
  ASSERT_TRUE(off.ok) << off.text;
  outlet.cut(false);
  const std::vector<std::string> problems = outlet.sync();
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems.front().find("the hub refused documents of Till A"), std::string::npos) << problems.front();
  ASSERT_EQ(outlet.paired()->count("SELECT COUNT(*) FROM sync_outbox WHERE aggregate_type = 'Tavelo Order' AND "
                                   "state = 'blocked'"),
            1);
}

class DryRun : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { at_acceptance::install(); }
  static void TearDownTestSuite() { at_acceptance::uninstall(); }
  void TearDown() override { at_acceptance::disarm(); }
};

enum class On { Hub, TillA };

struct Case {
  std::string_view name;
  std::function<void(SampleOutlet&)> arrange;
  On on;
  std::string_view lines;  // the void's "line_ids" member, for a dish
  // What the order reads after the real void.
  std::string_view after;
  // A row of the voiding device that the real void writes.
  std::string_view written;
};

TEST_F(DryRun, EveryRoadOfAVoidAnswersAndWritesNothingUntilTheVoidWithThePin) {
  const std::vector<Case> cases = {
      {"a dish, on the hub", [](SampleOutlet& o) { o.main().sample_order(); }, On::Hub, R"(,"line_ids":["L4"])",
       "order open", "SELECT COUNT(*) FROM rest_order WHERE json_extract(state_json, '$.lines[3].status') = 'cancelled' OR "
       "json_array_length(state_json, '$.lines') = 3"},
      {"the whole order, on Till A", sample_order_on_both, On::TillA, "", "order void",
       "SELECT COUNT(*) FROM sync_outbox WHERE operation = 'void'"},
      {"Till A's share of the open bill given back with the order", share_on_till_a, On::TillA, "", "order void",
       "SELECT COUNT(*) FROM audit_event WHERE event_type = 'bill_payments_refunded'"},
      {"the hub's receipt returned with the order", receipt_on_the_hub, On::Hub, "", "order void",
       "SELECT COUNT(*) FROM sales_invoice WHERE is_return = 1"},
      {"a share Till A kept of a bill the hub paid without it", share_kept_on_till_a, On::TillA, "", "order paid",
       "SELECT COUNT(*) FROM audit_event WHERE event_type = 'bill_payments_refunded'"},
      {"a sale of Till A's the hub refused", sale_refused_by_the_hub, On::TillA, "", "order open",
       "SELECT COUNT(*) FROM sales_invoice WHERE is_return = 1"},
      {"a removed till's share", share_on_a_removed_till, On::TillA, "", "order void",
       "SELECT COUNT(*) FROM audit_event WHERE event_type = 'bill_payments_refunded'"},
      {"a removed till's sale the hub never received", sale_of_a_removed_till_never_received, On::TillA, "",
       "order open", "SELECT COUNT(*) FROM sales_invoice WHERE is_return = 1"},
  };
  const std::vector<std::string> asked = {
      "",
      fmt::format(R"(,"approved_by":"{}")", kManager),
      fmt::format(R"(,"approved_by":"{}","approver_pin":"9999")", kManager),
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SampleOutlet outlet(SampleOutlet::Kind::HubAndTill);
    with_till_a_day_open(outlet, c.arrange);
    if (HasFatalFailure()) return;
    SampleTill& device = c.on == On::Hub ? outlet.main() : *outlet.paired();
    // What the void's dialog shows going back, read before anything is
    // compared (the bill screen keeps what it reads from the hub).
    const std::string shown = c.lines.empty() ? device.refunds_shown() : std::string();
    at_rest(outlet);
    const BothUnwritten unwritten(outlet);
    ASSERT_EQ(device.count(c.written), 0);
    // Asked as the dialog asks it (no rows), and with the rows it shows.
    for (const std::string& who : asked)
      for (const std::string& rows : {std::string(), shown}) {
        SCOPED_TRACE((who.empty() ? std::string("no manager named") : who) + (rows.empty() ? "" : ", with the rows"));
        const Outcome dry = device.void_order(std::string(c.lines) + R"(,"reason":"Guest left")" + who + rows +
                                              R"(,"dry_run":true)");
        EXPECT_TRUE(dry.ok) << dry.text;
        unwritten.check();
      }
    const Outcome voided = device.void_order(std::string(c.lines) + R"(,"reason":"Guest left")" + with_manager() + shown);
    ASSERT_TRUE(voided.ok) << voided.text;
    EXPECT_EQ(voided.text, c.after);
    EXPECT_GE(device.count(c.written), 1);
  }
}

// Where the void is refused, its dry run is refused in the same words,
// before any PIN, and writes nothing.
TEST_F(DryRun, WhereTheVoidIsRefusedItsDryRunSaysSoInTheSameWords) {
  struct Refusal {
    std::string_view name;
    std::function<void(SampleOutlet&)> arrange;
    On on;
    std::string_view words;
    std::string_view lines = "";  // the void's "line_ids" member, for a dish
  };
  const std::vector<Refusal> cases = {
      {"Till A is paying Bill 2",
       [](SampleOutlet& o) {
         sample_order_on_both(o);
         ASSERT_TRUE(o.paired()->reserve(kByItem, "bill-2").ok);
       },
       On::Hub, "bill-2 is being paid on Till A"},
      {"the order is paid on the hub",
       [](SampleOutlet& o) {
         o.main().sample_order();
         ASSERT_TRUE(o.main().settle(R"({"mode":"none"})", "all", card("128.80")).ok);
       },
       On::Hub, "order O-1 is paid; refund it with a return invoice"},
      {"Till A's order has its invoice",
       [](SampleOutlet& o) {
         sample_order_on_both(o);
         ASSERT_TRUE(o.paired()->reserve(kByItem, "bill-2").ok);
         ASSERT_TRUE(o.paired()->settle(kByItem, "bill-2", card("125.35")).ok);
         ASSERT_EQ(o.sync(), std::vector<std::string>{});
       },
       On::TillA, "order O-1 has invoices; refund them with return invoices instead"},
      {"a change of Till A's the hub refused waits in its outbox", refused_change_on_till_a, On::TillA,
       "The outlet hub refused an earlier change to this order"},
      {"a change of Till A's the hub refused waits in its outbox, for a dish", refused_change_on_till_a, On::TillA,
       "The outlet hub refused an earlier change to this order", R"(,"line_ids":["L1"])"},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.name);
    SampleOutlet outlet(SampleOutlet::Kind::HubAndTill);
    c.arrange(outlet);
    if (HasFatalFailure()) return;
    SampleTill& device = c.on == On::Hub ? outlet.main() : *outlet.paired();
    const std::string shown = device.refunds_shown();
    at_rest(outlet);
    const BothUnwritten unwritten(outlet);
    const Outcome dry = device.void_order(std::string(c.lines) +
                                          fmt::format(R"(,"reason":"Guest left","approved_by":"{}")", kManager) +
                                          R"(,"dry_run":true)");
    EXPECT_FALSE(dry.ok);
    EXPECT_NE(dry.text.find(c.words), std::string::npos) << dry.text;
    unwritten.check();
    const Outcome voided =
        device.void_order(std::string(c.lines) + R"(,"reason":"Guest left")" + with_manager() + (c.lines.empty() ? shown : ""));
    EXPECT_FALSE(voided.ok);
    EXPECT_NE(voided.text.find(c.words), std::string::npos) << voided.text;
    EXPECT_NE(device.text("SELECT json_extract(state_json, '$.status') FROM rest_order WHERE local_id = 'O-1'"), "void");
  }
}

// A price change's dry run, asked before the manager's PIN, is refused as
// the change would be where no PIN changes it, and writes nothing on either
// device; where it goes (a printed bill waits only for the PIN) the change
// with the manager's PIN then goes.
TEST_F(DryRun, APriceChangesDryRunSaysWhatNoPinChangesAndWritesNothing) {
  struct Price {
    std::string_view name;
    std::function<void(SampleOutlet&)> arrange;
    bool printed;
    std::string_view words;  // empty: the change goes
  };
  const auto on_till_a = [](SampleOutlet& o) {
    o.paired()->sample_order();
    ASSERT_EQ(o.sync(), std::vector<std::string>{});
  };
  const std::vector<Price> cases = {
      {"Till A's open order", on_till_a, false, ""},
      {"Till A's order with its bill printed",
       [&](SampleOutlet& o) {
         on_till_a(o);
         const Outcome billed = o.paired()->update(R"([{"op":"bill"}])");
         ASSERT_TRUE(billed.ok) << billed.text;
       },
       true, ""},
      {"a change of Till A's the hub refused waits in its outbox", refused_change_on_till_a, false,
       "The outlet hub refused an earlier change to this order"},
  };
  const auto said = [](const restaurant_core::RestResult<restaurant_core::record::OrderRecord>& r) {
    return r ? "order " + r->status + " " + r->order_type : r.error().message;
  };
  for (const Price& c : cases) {
    SCOPED_TRACE(c.name);
    SampleOutlet outlet(SampleOutlet::Kind::HubAndTill);
    c.arrange(outlet);
    if (HasFatalFailure()) return;
    SampleTill& till = *outlet.paired();
    at_rest(outlet);
    const BothUnwritten unwritten(outlet);
    const auto dry = till.r().order_set_pricing(kOrder, "takeaway", {}, std::nullopt, std::nullopt, true);
    if (c.words.empty()) {
      ASSERT_TRUE(dry) << said(dry);
      EXPECT_EQ(dry->order_type, "dine_in");
    } else {
      EXPECT_FALSE(dry);
      EXPECT_NE(said(dry).find(c.words), std::string::npos) << said(dry);
    }
    unwritten.check();
    const std::optional<std::string> manager = c.printed ? std::optional<std::string>(kManager) : std::nullopt;
    const std::optional<std::string> pin = c.printed ? std::optional<std::string>(kManagerPin) : std::nullopt;
    const auto changed = till.r().order_set_pricing(kOrder, "takeaway", {}, manager, pin);
    if (c.words.empty()) {
      ASSERT_TRUE(changed) << said(changed);
      EXPECT_EQ(changed->order_type, "takeaway");
    } else {
      EXPECT_FALSE(changed);
      EXPECT_NE(said(changed).find(c.words), std::string::npos) << said(changed);
    }
  }
}

// The fault this guards: Till A, unlocked as a cashier, asked the void's
// dry run of an order whose share it kept with the manager named and no
// PIN; the share was given back (the refund stored, the hub told). Now the
// dry run writes nothing, the void without the PIN is refused as before,
// and with the PIN the share goes back.
TEST_F(DryRun, AKeptSharesDryRunWithTheManagerNamedAndNoPinGivesNothingBack) {
  SampleOutlet outlet(SampleOutlet::Kind::HubAndTill);
  SampleTill& hub = outlet.main();
  SampleTill& till = *outlet.paired();
  auto shift = till.r().app().open_shift("200");
  ASSERT_TRUE(shift) << shift.error().message;
  share_kept_on_till_a(outlet);
  if (HasFatalFailure()) return;
  const std::string shown = till.refunds_shown();
  const auto held = [](SampleTill& device) {
    auto problems = device.r().sync_problems();
    std::size_t n = 0;
    if (problems)
      for (const auto& p : *problems) n += p.kind == "held" ? 1 : 0;
    return n;
  };
  // Both devices name the share Till A kept (their lists read first, as
  // reading them keeps what the hub answered).
  ASSERT_EQ(held(till), 1u);
  ASSERT_EQ(held(hub), 1u);
  at_rest(outlet);
  const BothUnwritten unwritten(outlet);
  const std::string named = fmt::format(R"(,"reason":"Paid twice","approved_by":"{}")", kManager);

  const Outcome dry = till.void_order(named + shown + R"(,"dry_run":true)");
  ASSERT_TRUE(dry.ok) << dry.text;
  EXPECT_EQ(dry.text, "order paid");
  unwritten.check();
  EXPECT_EQ(till.count("SELECT COUNT(*) FROM audit_event WHERE event_type = 'bill_payments_refunded'"), 0);
  EXPECT_EQ(held(till), 1u);
  EXPECT_EQ(held(hub), 1u);

  // Asked as its schema also reads it, a dry run is one; a value it
  // refuses is refused before anything.
  EXPECT_TRUE(till.void_order(named + R"(,"dry_run":1)").ok);
  const Outcome odd = till.void_order(named + R"(,"dry_run":"yes")" + shown);
  EXPECT_FALSE(odd.ok);
  EXPECT_NE(odd.text.find("dry_run must be true or false"), std::string::npos) << odd.text;
  unwritten.check();

  // The void itself still needs the manager's PIN, then gives the share back.
  const Outcome unpinned = till.void_order(named + shown);
  EXPECT_FALSE(unpinned.ok);
  EXPECT_NE(unpinned.text.find("manager"), std::string::npos) << unpinned.text;
  unwritten.check();
  const Outcome given = till.void_order(R"(,"reason":"Paid twice")" + with_manager() + shown);
  ASSERT_TRUE(given.ok) << given.text;
  EXPECT_EQ(till.text("SELECT json_extract(detail_json, '$.approved_by') || ' ' || json_extract(detail_json, "
                      "'$.amount') FROM audit_event WHERE event_type = 'bill_payments_refunded'"),
            std::string(kManager) + " 64.40");
  EXPECT_EQ(held(till), 0u);
  EXPECT_EQ(held(hub), 0u);
}

// Till A's void of the order whose share it holds, with the manager's PIN,
// is refused after the hub checked the PIN (the dialog's rows were of
// before); the next void, with the manager named and no PIN, is not let
// through on that approval: the manager enters the PIN again.
TEST_F(DryRun, AVoidRefusedAfterItsPinLeavesNoApprovalForTheNext) {
  SampleOutlet outlet(SampleOutlet::Kind::HubAndTill);
  SampleTill& till = *outlet.paired();
  auto shift = till.r().app().open_shift("200");
  ASSERT_TRUE(shift) << shift.error().message;
  share_on_till_a(outlet);
  if (HasFatalFailure()) return;
  const std::string shown = till.refunds_shown();
  const Outcome stale = till.void_order(R"(,"reason":"Guest left")" + with_manager() + R"(,"refunds":[])");
  ASSERT_FALSE(stale.ok);
  EXPECT_NE(stale.text.find("paid since"), std::string::npos) << stale.text;
  at_rest(outlet);
  const std::string till_before = every_row(till);
  const Outcome unpinned =
      till.void_order(fmt::format(R"(,"reason":"Guest left","approved_by":"{}")", kManager) + shown);
  EXPECT_FALSE(unpinned.ok) << unpinned.text;
  EXPECT_NE(unpinned.text.find("manager"), std::string::npos) << unpinned.text;
  outlet.drain();
  EXPECT_EQ(changes(till_before, every_row(till)), "");
  EXPECT_EQ(till.count("SELECT COUNT(*) FROM audit_event WHERE event_type = 'bill_payments_refunded'"), 0);
  const Outcome voided = till.void_order(R"(,"reason":"Guest left")" + with_manager() + shown);
  ASSERT_TRUE(voided.ok) << voided.text;
  EXPECT_EQ(voided.text, "order void");
}

// Till A's sale of Bill 2 of the hub's order accepted by the hub and stored
// on Till A, whose link was cut once the hub accepted it: the sale has not
// reached the hub, which still counts Till A connected.
void sale_accepted_on_the_way(SampleOutlet& outlet) {
  sample_order_on_both(outlet);
  if (::testing::Test::HasFatalFailure()) return;
  ASSERT_TRUE(outlet.paired()->reserve(kByItem, "bill-2").ok);
  at_acceptance::once_accepted([&outlet] { outlet.cut(true); });
  const Outcome paid = outlet.paired()->settle(kByItem, "bill-2", card("125.35"));
  ASSERT_TRUE(paid.ok) << paid.text;
}

// A manager's release of a device's hold, asked as a dry run before the
// PIN (with no manager named, a manager named, a wrong PIN): on the hub it
// is refused in the release's own words where the release is, and goes
// where it goes; on Till A, whose release the hub decides, it goes. Either
// way no row of either device changes; then the release with the PIN
// answers as before.
TEST_F(DryRun, AReleasesDryRunSaysTheReleasesRefusalAndWritesNothing) {
  struct Release {
    std::string_view name;
    std::function<void(SampleOutlet&)> arrange;
    On on;
    std::string_view part;
    std::string_view dry;   // the dry run's refusal; empty: it goes
    std::string_view real;  // the release's refusal with the PIN; empty: released
  };
  const std::vector<Release> cases = {
      {"Till A pays Bill 2, its hold lapsing",
       [](SampleOutlet& o) {
         sample_order_on_both(o);
         ASSERT_TRUE(o.paired()->reserve(kByItem, "bill-2").ok);
       },
       On::Hub, "bill-2", "", ""},
      {"Till A took share 1 and is connected", share_on_till_a, On::Hub, "equal",
       "Till A took 64.40 by Cash on this bill and is still connected: take the rest of the bill on Till A; the "
       "outlet hub counts Till A gone in",
       "Till A took 64.40 by Cash on this bill and is still connected"},
      {"the hub took share 1 itself",
       [](SampleOutlet& o) {
         o.main().sample_order();
         ASSERT_TRUE(o.main().reserve(kEqual, "part-1").ok);
         const Outcome paid = o.main().settle(kEqual, "part-1", card("64.40"));
         ASSERT_TRUE(paid.ok) << paid.text;
       },
       On::Hub, "equal", "took 64.40 by Card on this bill and is still connected: take the rest of the bill on",
       "took 64.40 by Card on this bill and is still connected"},
      {"the hub accepted Till A's sale of Bill 2, Till A connected", sale_accepted_on_the_way, On::Hub, "bill-2",
       "Till A is taking 125.35 by Card for bill-2 and is still connected", "Till A is taking 125.35 by Card"},
      {"the hub accepted Till A's sale of Bill 2, Till A gone",
       [](SampleOutlet& o) {
         sale_accepted_on_the_way(o);
         o.clock().advance(kGone);
       },
       On::Hub, "bill-2", "Till A may have taken 125.35 by Card for bill-2: the outlet hub accepted that sale",
       "Till A may have taken 125.35 by Card"},
      {"on Till A, the hub's share hold", [](SampleOutlet& o) {
         sample_order_on_both(o);
         ASSERT_TRUE(o.main().reserve(kEqual, "part-1").ok);
       },
       On::TillA, "equal", "", ""},
      {"on Till A, its own share taken: the hub decides", share_on_till_a, On::TillA, "equal", "",
       "Till A took 64.40 by Cash on this bill and is still connected"},
  };
  const std::vector<std::pair<std::string, std::string>> asked = {
      {"", ""}, {std::string(kManager), ""}, {std::string(kManager), "9999"}};
  constexpr std::string_view kAudited = "SELECT COUNT(*) FROM audit_event WHERE event_type = 'bill_hold_released'";
  for (const Release& c : cases) {
    SCOPED_TRACE(c.name);
    SampleOutlet outlet(SampleOutlet::Kind::HubAndTill);
    with_till_a_day_open(outlet, c.arrange);
    if (HasFatalFailure()) return;
    SampleTill& device = c.on == On::Hub ? outlet.main() : *outlet.paired();
    if (c.on == On::Hub) at_rest(outlet);
    outlet.drain();
    const BothUnwritten unwritten(outlet);
    std::string refused;
    for (const auto& [who, pin] : asked) {
      SCOPED_TRACE(who.empty() ? std::string("no manager named") : who + " " + pin);
      auto dry = device.r().override_bill_hold(kOrder, c.part, who, pin, true);
      if (c.dry.empty()) {
        EXPECT_TRUE(dry) << dry.error().message;
      } else {
        ASSERT_FALSE(dry);
        EXPECT_EQ(dry.error().kind, restaurant_core::ErrorCode::Conflict);
        EXPECT_NE(dry.error().message.find(c.dry), std::string::npos) << dry.error().message;
        refused = dry.error().message;
      }
      unwritten.check();
    }
    const Outcome released = device.override_hold(c.part);
    if (c.real.empty()) {
      EXPECT_TRUE(released.ok) << released.text;
      EXPECT_EQ(outlet.main().count(kAudited), 1);
    } else {
      EXPECT_FALSE(released.ok);
      EXPECT_NE(released.text.find(c.real), std::string::npos) << released.text;
      // Where the dry run refused, the release is refused in its very words.
      if (!refused.empty()) {
        EXPECT_EQ(released.text, refused);
      }
      EXPECT_EQ(outlet.main().count(kAudited), 0);
    }
  }
}

// A manager's override of a held bill, asked as a dry run before the reason
// and the PIN, on the hub and on Till A: nothing granted, audited or sent;
// the override with the PIN then grants the hub's cashier the order Till A
// opened.
TEST_F(DryRun, AHoldOverridesDryRunGrantsAndWritesNothing) {
  SampleOutlet outlet(SampleOutlet::Kind::HubAndTill);
  SampleTill& hub = outlet.main();
  SampleTill& till = *outlet.paired();
  till.sample_order();
  ASSERT_EQ(outlet.sync(), std::vector<std::string>{});
  at_rest(outlet);
  const BothUnwritten unwritten(outlet);
  for (SampleTill* device : {&hub, &till}) {
    SCOPED_TRACE(device->name());
    auto dry = device->r().override_order_hold(kOrder, "", "", "", true);
    ASSERT_TRUE(dry) << dry.error().message;
    EXPECT_FALSE(*dry) << "a dry run granted";
    EXPECT_FALSE(device->r().hold_marker(kOrder));
    unwritten.check();
  }
  auto granted = hub.r().override_order_hold(kOrder, kManager, kManagerPin, "The guest at G1 is leaving");
  ASSERT_TRUE(granted) << granted.error().message;
  ASSERT_TRUE(*granted);
  EXPECT_EQ(hub.count("SELECT COUNT(*) FROM audit_event WHERE event_type = 'bill_hold_overridden'"), 1);
}

}  // namespace
}  // namespace crossing
