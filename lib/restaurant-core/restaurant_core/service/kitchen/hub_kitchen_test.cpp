// The outlet hub printing for its paired tills: a hub service over its own
// database answering the tills' requests directly, and a paired till whose
// scripted hub answers (or does not) its whole-ticket rows. Station printers
// are fake printers on loopback.
#include "restaurant_core/service/kitchen/hub_kitchen.hpp"

#include <gtest/gtest.h>

#include "pos_core/json/record.hpp"
#include "restaurant_core/service/restaurant.hpp"
#include "restaurant_testing/fake_hub.hpp"
#include "restaurant_testing/kitchen.hpp"
#include "tavelo_testing/fake_printer.hpp"

namespace restaurant_core::service {
namespace {

namespace json = pos_core::json;
using printing::PrintedKot;
using restaurant_testing::KitchenTill;

// Checks the kitchen printing of one `Station`, a till whose order is fired without printing, so
// that its tickets start unprinted. Most tests look at the answer, the jobs that reached the
// connector and `print_count` in the stored order together, because a ticket can be answered as ok
// with no paper made. The hub tests call the `Restaurant` operations directly; the paired ones
// turn the same fixture into a terminal with `paired` and script the hub before
// `retry_kot_prints`. Queue rows are put in by SQL through `keep_row`, so no printer has to fail
// first. `value` parses the requests, and a text that does not parse is a test failure.
json::Value value(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v) << text;
  return v ? std::move(*v) : json::Value();
}

// The name goes into the JSON as it stands, so it must need no escaping. The profile is written as
// nested JSON, not as a string.
std::string printer_json(std::string_view name, std::uint16_t port) {
  return fmt::format(R"({{"name":"{}","connection":"network","host":"127.0.0.1","port":{},"profile":{}}})", name, port,
                     json::to_string(json::to_value(pos_core::escpos::preset_80())));
}

// An order O-1 with two tickets: Grill (8 lines) and Bar (the two colas).
std::string two_station_order() {
  std::string order = restaurant_testing::ten_lines_order();
  // Each search text carries code, quantity, rate and station, so the two cola lines are told
  // apart by their quantity.
  for (std::string_view cola : {R"("item_code":"COLA","qty":"2","rate":"5","station":"Grill")",
                                R"("item_code":"COLA","qty":"1","rate":"5","station":"Grill")"}) {
    const auto at = order.find(cola);
    // Cuts the last six characters, `Grill"`, and puts `Bar"` in their place. The text has to be
    // in `ten_lines_order`: if `find` misses, `replace` throws `std::out_of_range`.
    order.replace(at, cola.size(), std::string(cola.substr(0, cola.size() - 6)) + "Bar\"");
  }
  return order;
}

// A till whose stations print whole tickets on one fake printer; an order
// fired without printing (kotMode "manual") is a paired till's order as the
// hub holds it.
struct Station {
  // Both stations' printers point at this one port, so its connections count the paper of the two
  // stations together.
  std::unique_ptr<tavelo_testing::FakePrinter> paper = tavelo_testing::FakePrinter::start();
  // Declared before `till`, whose setup callback reads it; members are initialised in this order.
  // The test keeps its share of the pointer to script the hub later.
  std::shared_ptr<restaurant_testing::FakeHub> hub = std::make_shared<restaurant_testing::FakeHub>();
  KitchenTill till{std::make_shared<printing::TcpConnector>(), R"({"enabled":1})", [this](Setup& s) { s.hub = hub; }};

  // An empty `order` means the two-station one. The mode "manual" has to be set before the fire,
  // so that the tickets are stored and every test starts with no jobs and a `print_count` of 0.
  explicit Station(std::string_view order = {}) {
    till.patch_station("Grill", R"({"printer_name":"Grill printer"})");
    till.patch_station("Bar", R"({"printer_name":"Bar printer"})");
    till.set_printers("[" + printer_json("Grill printer", paper->port()) + "," +
                      printer_json("Bar printer", paper->port()) + "]");
    till.set_print_options(R"({"kotMode":"manual"})");
    auto fired = till.fire(order.empty() ? two_station_order() : std::string(order));
    EXPECT_TRUE(fired) << fired.error().message;
  }
  Restaurant& r() { return till.restaurant(); }
  // Read anew on each call, so changes made by a print or by SQL show. O-1 must exist: the result
  // is used unchecked.
  record::OrderRecord order() { return *r().get_order_local("O-1"); }
  std::string kot(std::string_view station) {
    // Binding the loop to a member of the returned order keeps the whole temporary alive until the
    // loop ends.
    for (const auto& k : order().kots)
      if (k.station == station) return k.local_id;
    return "";
  }
  std::int64_t print_count(std::string_view station) {
    for (const auto& k : order().kots)
      if (k.station == station) return k.print_count;
    // -1 tells "no such ticket" from 0, a ticket not printed yet.
    return -1;
  }
  // The position is also the index in the stored JSON, as in `$.kots[1]`. A station without a
  // ticket gives the number of tickets, one past the end.
  std::size_t index_of(std::string_view station) {
    const auto kots = order().kots;
    for (std::size_t i = 0; i < kots.size(); ++i)
      if (kots[i].station == station) return i;
    return kots.size();
  }
  // Counts jobs handed to the connector, so it stays at 0 when a ticket is merely answered.
  std::size_t printed() { return till.recorder()->jobs().size(); }
  // An empty `key` makes a whole-ticket row, any other key a slip row for that printer. Kind,
  // order, station and lines are the same for every row, whatever `kot` is. The values are pasted
  // into the SQL, so they must hold no quote.
  void keep_row(std::string_view kot, std::string_view key, std::string_view error = "Printer P is offline") {
    till.service().exec(fmt::format(
        "INSERT INTO rest_kot_print (kot_local_id, kind, printer_key, order_local_id, station, printer, lines_json, "
        "attempts, last_error, created_at, updated_at) VALUES ('{}', 'ticket', '{}', 'O-1', 'Grill', 'P', '[\"L1\"]', "
        "1, '{}', '2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z')",
        kot, key, error));
  }
  json::Value ask(std::vector<std::string> kots) {
    json::Value ids = json::Value::array();
    for (auto& k : kots) ids.push(std::move(k));
    json::Value req = json::Value::object();
    req.push_member("local_id", "O-1");
    req.push_member("kot_ids", std::move(ids));
    return req;
  }
  // Each answer as "<station>:<ok>:<slips>".
  std::vector<std::string> answer(const json::Value& request) {
    auto got = r().hub_print_kots(request);
    // A refusal becomes a single element, so one comparison of lists covers both outcomes.
    // "Grill:failed:1" is a ticket with one kept slip; "Grill:ok:0" has none, which does not say
    // that it was printed just now.
    if (!got) return {"error: " + got.error().message};
    std::vector<std::string> out;
    for (const PrintedKot& p : *got)
      out.push_back(p.station + ":" + (p.ok ? "ok" : "failed") + ":" + std::to_string(p.slips.size()));
    return out;
  }
  // Comes after the constructor, whose fire has already put the order in this till's own database.
  // From here on the till has the role of a terminal and asks the hub for its whole tickets.
  void paired() {
    pos_core::types::BranchStatus branch;
    branch.role = pos_core::types::TillRole::Terminal;
    r().observer().set_branch(branch);
  }
};

TEST(HubPrintKots, TheRequestAsRead) {
  Station s;
  const std::string grill = s.kot("Grill");
  std::string many = R"({"local_id":"O-1","kot_ids":[)";
  // A thousand unknown ids use up `kMaxKotIds`, which leaves the real Grill ticket as element
  // 1001. If the limit were not kept, that ticket would be printed and the answer would not be
  // empty.
  for (int i = 0; i < 1000; ++i) many += R"("x",)";
  many += "\"" + grill + "\"]}";
  struct Case {
    std::string request;
    std::vector<std::string> want;
  };
  // Only `local_id` can make a request invalid. A `kot_ids` that is missing, no list or full of
  // unknown elements asks for nothing and gets an empty answer, while an unknown order is an
  // error.
  const std::vector<Case> cases = {
      {"{}", {"error: local_id is required"}},
      {R"({"local_id":5,"kot_ids":[]})", {"error: local_id is required"}},
      {"[]", {"error: local_id is required"}},
      {R"({"local_id":"O-1"})", {}},
      {R"({"local_id":"O-1","kot_ids":"all"})", {}},
      {R"({"local_id":"O-1","kot_ids":[7,null,"not-a-ticket"]})", {}},
      {many, {}},
      {R"({"local_id":"O-2","kot_ids":["x"]})", {"error: Order O-2 not found"}},
  };
  for (const Case& c : cases) EXPECT_EQ(s.answer(value(c.request)), c.want) << c.request;
  // Counted over all the cases, since they share one station.
  EXPECT_EQ(s.printed(), 0u);
}

TEST(HubPrintKots, AnswersFromWhatItHasAndPrintsTheRest) {
  Station s;
  const std::string grill = s.kot("Grill"), bar = s.kot("Bar");
  ASSERT_FALSE(grill.empty());
  ASSERT_FALSE(bar.empty());
  // The key "P" makes this a slip row, so the Grill ticket is answered from the queue although its
  // `print_count` is still 0.
  s.keep_row(grill, "P");
  // Answered first (the kept slip of P, not printed), printed after, each
  // part in ticket order, whatever the order of the request.
  ASSERT_EQ(s.index_of("Grill"), 0u);
  EXPECT_EQ(s.answer(s.ask({bar, grill})), (std::vector<std::string>{"Grill:failed:1", "Bar:ok:0"}));
  EXPECT_EQ(s.printed(), 1u);
  auto answered = s.r().hub_print_kots(s.ask({grill}));
  ASSERT_TRUE(answered);
  // Printer and problem of the ticket are those of its first slip. The row has no reason, and none
  // is written.
  EXPECT_EQ(json::to_string(*hub::to_value(*answered)),
            R"([{"kot":")" + grill +
                R"(","station":"Grill","printer":"P","ok":false,"problem":"Printer P is offline",)"
                R"("slips":[{"printer":"P","printerKey":"P","lines":["L1"],"ok":false,"problem":"Printer P is offline"}]}])");
  // Asked again: the Bar ticket printed once (print_count 1), so it is only
  // answered.
  EXPECT_EQ(s.answer(s.ask({grill, bar})), (std::vector<std::string>{"Grill:failed:1", "Bar:ok:0"}));
  EXPECT_EQ(s.printed(), 1u);
  EXPECT_EQ(s.print_count("Bar"), 1);

  // A cancelled ticket is answered; one whose only kept row is a whole-ticket
  // row is printed again.
  s.till.service().exec("DELETE FROM rest_kot_print");
  s.keep_row(grill, "");
  // Changes the stored order directly, so no cancel slip is printed and the job count stays
  // comparable.
  s.till.service().exec(fmt::format("UPDATE rest_order SET state_json = json_set(state_json, '$.kots[{}].status', "
                                    "'cancelled')", s.index_of("Bar")));
  // Bar now comes first although Grill is ticket 0: answered tickets go before printed ones. The
  // Grill row has an empty key, which does not hold the ticket back.
  EXPECT_EQ(s.answer(s.ask({grill, bar})), (std::vector<std::string>{"Bar:ok:0", "Grill:ok:0"}));
  EXPECT_EQ(s.printed(), 2u);
  // Two connections, one for each station's ticket, show that the jobs reached the printer and not
  // just the recorder.
  ASSERT_TRUE(s.paper->wait_closed(2, std::chrono::seconds(5)));
}

TEST(HubPrintKots, ATicketAnotherPathIsPrintingIsAnsweredNotPrinted) {
  Station s;
  const std::string grill = s.kot("Grill");
  {
    // Stands for a retry pass at work on the whole-ticket row. The claim is let go at the end of
    // this block, and the next request can print.
    auto retry = kitchen_print::Claim::of(grill, "ticket", "");
    ASSERT_TRUE(retry);
    // The answer says ok because no slip is kept; the unchanged `print_count` below shows that
    // nothing was marked printed.
    EXPECT_EQ(s.answer(s.ask({grill})), (std::vector<std::string>{"Grill:ok:0"}));
    EXPECT_EQ(s.printed(), 0u);
    EXPECT_EQ(s.order().kots.at(0).print_count, 0);
  }
  // A ticket named twice is printed once.
  EXPECT_EQ(s.answer(s.ask({grill, grill})), (std::vector<std::string>{"Grill:ok:0"}));
  EXPECT_EQ(s.printed(), 1u);
  EXPECT_EQ(s.order().kots.at(0).print_count, 1);
  // The hub let its claim go after printing.
  EXPECT_TRUE(kitchen_print::Claim::of(grill, "ticket", ""));
}

TEST(PrintTillKots, AFireOfAPairedTillPrintsOnlyInAutoMode) {
  struct Case {
    std::string options;
    std::size_t printed;
  };
  for (const Case& c : std::vector<Case>{{R"({"kotMode":"auto"})", 1}, {R"({"kotMode":"manual"})", 0},
                                         {R"({"kotMode":"off"})", 0}}) {
    Station s(restaurant_testing::ten_lines_order());
    // Replaces the "manual" that the constructor set, so the mode under test applies to the
    // printing and not to the earlier fire.
    s.till.set_print_options(c.options);
    const auto order = s.order();
    auto done = s.r().print_till_kots(order, order.kots, true);
    ASSERT_TRUE(done) << done.error().message;
    EXPECT_EQ(done->printed.size(), c.printed) << c.options;
    // The returned order already carries the mark: 1 after "auto", and 0 in the modes that print
    // nothing.
    EXPECT_EQ(done->order.kots.at(0).print_count, static_cast<std::int64_t>(c.printed)) << c.options;
    EXPECT_EQ(s.printed(), c.printed) << c.options;
  }
  // Asked for explicitly, the tickets print in "manual".
  Station s(restaurant_testing::ten_lines_order());
  EXPECT_EQ(s.answer(s.ask({s.kot("Grill")})), (std::vector<std::string>{"Grill:ok:0"}));
  EXPECT_EQ(s.printed(), 1u);
}

TEST(HubReprintSlip, TheRequestAsReadAndTheQueueAnswered) {
  Station s(restaurant_testing::ten_lines_order());
  const std::string grill = s.kot("Grill");
  struct Case {
    std::string request;
    std::string error;
  };
  // No row exists for "k", and yet the errors are about `kind` and `to`: both are checked before
  // the row is looked for. With `printer_key` left out the request means the whole-ticket row,
  // which cannot be sent to another printer.
  for (const Case& c : std::vector<Case>{{"{}", "kot is required"},
                                         {R"({"kot":1})", "kot is required"},
                                         {R"({"kot":"k","kind":"refire"})", "kind must be ticket, cancel or void"},
                                         {R"({"kot":"k","to":"Bar"})", std::string(kitchen_print::kStationOnly)}}) {
    auto refused = s.r().hub_reprint_slip(value(c.request));
    ASSERT_FALSE(refused) << c.request;
    EXPECT_EQ(refused.error().message, c.error) << c.request;
  }
  // A blank "to" is none: the whole-ticket row prints on its station's
  // printer and leaves the queue that answers.
  s.keep_row(grill, "");
  // A second row that must survive, so that the answer is seen to be the rest of the queue and not
  // just empty.
  s.keep_row("other", "P2");
  // The number 7 is no string, so `kind` stays "ticket" and the request is not refused.
  auto queue = s.r().hub_reprint_slip(value(R"({"kot":")" + grill + R"(","to":"   ","kind":7})"));
  ASSERT_TRUE(queue) << queue.error().message;
  ASSERT_EQ(queue->size(), 1u);
  EXPECT_EQ(queue->at(0).printer_key, "P2");
  EXPECT_EQ(s.printed(), 1u);
  EXPECT_EQ(s.order().kots.at(0).print_count, 1);
  const std::string written = json::to_string(*hub::to_value(*queue));
  EXPECT_TRUE(written.starts_with(R"([{"kotLocalId":"other","kind":"ticket","orderLocalId":"O-1",)")) << written;
}

// A paired till's whole-ticket row: the hub prints it, or the till waits,
// or (hub down) prints its own orders itself.
TEST(PairedTillTicketRow, WhatTheHubAnswerLeavesInTheQueue) {
  struct Case {
    std::string name;
    std::function<void(restaurant_testing::FakeHub&, const std::string& kot)> hub;
    bool own_order;
    // The error text the row must hold after the retry; none means that the row has to be gone.
    std::optional<std::string> stays_with;
    std::size_t printed_here;
  };
  const std::vector<Case> cases = {
      {"the hub printed it",
       [](restaurant_testing::FakeHub& h, const std::string& kot) {
         // The row goes, but nothing is printed or counted here: `print_count` on this till stays
         // 0.
         h.answer("print_kots", value(R"([{"kot":")" + kot + R"(","station":"Grill","ok":true}])"));
       },
       true, std::nullopt, 0},
      {"the hub lacks it", [](restaurant_testing::FakeHub& h, const std::string&) { h.answer("print_kots", value("[]")); },
       true, std::string(kitchen_print::kHubLacksTicket), 0},
      {"not a list counts as empty",
       [](restaurant_testing::FakeHub& h, const std::string&) { h.answer("print_kots", value("{}")); }, true,
       std::string(kitchen_print::kHubLacksTicket), 0},
      {"the hub refused",
       [](restaurant_testing::FakeHub& h, const std::string&) {
         // A hub that answers with a refusal is not a hub that is down. The text is kept in the
         // row, and the till does not print the ticket itself, even for its own order.
         h.fail("print_kots", ErrorCode::Permission, "Only a paired till may do this");
       },
       true, std::string("Only a paired till may do this"), 0},
      {"hub down, own order", [](restaurant_testing::FakeHub& h, const std::string&) { h.unreachable("print_kots"); },
       true, std::nullopt, 1},
      {"hub down, another device's order",
       [](restaurant_testing::FakeHub& h, const std::string&) { h.unreachable("print_kots"); }, false,
       std::string(kitchen_print::kNotOwnOrder), 0},
  };
  for (const Case& c : cases) {
    Station s(restaurant_testing::ten_lines_order());
    const std::string grill = s.kot("Grill");
    s.keep_row(grill, "");
    // `keep_row` writes one attempt. Starting from 0 makes the "|1" below mean exactly one attempt
    // by this retry.
    s.till.service().exec("UPDATE rest_kot_print SET attempts = 0, last_error = NULL");
    // Another device's name in the order makes it one that this till must not print when the hub
    // is down.
    if (!c.own_order) s.till.service().exec("UPDATE rest_order SET state_json = json_set(state_json, '$.device', 'T9')");
    s.paired();
    c.hub(*s.hub, grill);
    ASSERT_TRUE(s.r().retry_kot_prints()) << c.name;
    // One call in every case, also when the hub cannot be reached: the till asks first and decides
    // afterwards.
    const auto calls = s.hub->calls_of("print_kots");
    ASSERT_EQ(calls.size(), 1u) << c.name;
    EXPECT_EQ(json::to_string(calls[0].args), R"({"local_id":"O-1","kot_ids":[")" + grill + R"("]})") << c.name;
    if (c.stays_with) {
      EXPECT_EQ(s.till.service().text("SELECT last_error || '|' || attempts FROM rest_kot_print"), *c.stays_with + "|1")
          << c.name;
    } else {
      EXPECT_EQ(s.till.service().count("SELECT COUNT(*) FROM rest_kot_print"), 0) << c.name;
    }
    EXPECT_EQ(s.printed(), c.printed_here) << c.name;
    EXPECT_EQ(s.order().kots.at(0).print_count, static_cast<std::int64_t>(c.printed_here)) << c.name;
  }
}

}  // namespace
}  // namespace restaurant_core::service
