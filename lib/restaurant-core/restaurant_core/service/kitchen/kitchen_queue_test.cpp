// The kitchen print queue at work through the real service, with whole
// tickets on this till's own station printer on loopback: the retry loop on
// the fake clock, what a pass does with each kind of row (a failing store
// included), reprints, the queue views with a scripted hub, paired tills,
// cancel slips of refused fires and void slips. Routed slips are tested
// inside a network namespace (lib/restaurant-core/netns).
#include "restaurant_core/service/kitchen/kitchen_queue.hpp"

#include <gtest/gtest.h>

#include <condition_variable>

#include "pos_core/json/record.hpp"
#include "restaurant_core/service/commands.hpp"
#include "restaurant_core/service/restaurant.hpp"
#include "restaurant_testing/fake_hub.hpp"
#include "restaurant_testing/kitchen.hpp"
#include "tavelo_testing/fake_printer.hpp"
#include "tavelo_testing/log_capture.hpp"

namespace restaurant_core::service {
namespace {

namespace json = pos_core::json;
using namespace std::chrono_literals;
using kitchen_print::KotLoopRound;
using pos_core::types::TillRole;
using restaurant_testing::FakeHub;
using restaurant_testing::KitchenTill;
using tavelo_testing::FakePrinter;

// Gives one printer object; the callers put the brackets of the list around it. The name is not
// escaped, so keep quotes and backslashes out of it.
std::string printer_json(std::string_view name, std::uint16_t port) {
  return fmt::format(R"({{"name":"{}","connection":"network","host":"127.0.0.1","port":{},"profile":{}}})", name,
                     port, json::to_string(json::to_value(pos_core::escpos::preset_80())));
}

// The port is read before `gone` is destroyed on return, so the caller gets the number of a
// listener that has just closed: a connection to it finds no printer.
std::uint16_t closed_port() {
  auto gone = FakePrinter::start();
  return gone->port();
}

// Built from a range, not from a C string, so a zero byte among the printer's control codes does
// not cut the text short.
std::string text_of(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A till whose Grill prints whole tickets on "Grill printer", with a
// scripted hub behind it; the printer starts switched off.
struct Till {
  // Must be declared before `till`: the setup lambda below reads it while `till` is being
  // constructed.
  std::shared_ptr<FakeHub> hub = std::make_shared<FakeHub>();
  std::unique_ptr<FakePrinter> paper;
  KitchenTill till{std::make_shared<printing::TcpConnector>(), R"({"enabled":1,"void_requires_manager_pin":0})",
                   [this](Setup& setup) { setup.hub = hub; }};
  // A station does not name a printer by itself, so it is given one here. Switching that printer
  // off then gives "no answer" rather than "not set up".
  Till() {
    till.patch_station("Grill", R"({"printer_name":"Grill printer"})");
    printer_off();
  }
  Restaurant& r() { return till.restaurant(); }
  restaurant_testing::Service& s() { return till.service(); }
  // Each call starts a new fake on its own port and tells the till about it. Connection indexes
  // therefore start from zero again after every switch-on, whatever the earlier printer received.
  void printer_on() {
    paper = FakePrinter::start();
    till.set_printers("[" + printer_json("Grill printer", paper->port()) + "]");
  }
  // A printer that accepts the connection and then behaves as `kind` says.
  void printer_as(tavelo_testing::FakePrinterOptions kind) {
    paper = FakePrinter::start(kind);
    till.set_printers("[" + printer_json("Grill printer", paper->port()) + "]");
  }
  void printer_off() {
    // Leaves `paper` null, so a test may look at its connections only after printer_on or
    // printer_as.
    paper.reset();
    till.set_printers("[" + printer_json("Grill printer", closed_port()) + "]");
  }
  void paired() {
    // Only the role changes, and it may change in mid-test: several tests fire stand-alone and
    // pair afterwards, so that the row they need exists first.
    pos_core::types::BranchStatus branch;
    branch.role = TillRole::Terminal;
    r().observer().set_branch(branch);
  }
  // O-1 fired; its one ticket failed and waits as a whole-ticket row.
  std::string fire_failing() {
    // A failed print does not fail the fire, so success is expected even with the printer off. The
    // helper does not switch the printer off itself; the constructor has done that unless the test
    // turned it on.
    auto fired = till.fire(restaurant_testing::ten_lines_order());
    EXPECT_TRUE(fired) << fired.error().message;
    return r().get_order_local("O-1")->kots.at(0).local_id;
  }
  std::string row() {
    // One row as a single string, such as "ticket//1/Printer Grill printer: no answer/-". The
    // double slash is the empty printer key of a whole ticket. COALESCE is needed because in
    // SQLite joining a NULL makes the whole text NULL.
    return s().text("SELECT kind || '/' || printer_key || '/' || attempts || '/' || COALESCE(last_error, '-') || "
                    "'/' || "
                    "COALESCE(reason, '-') FROM rest_kot_print");
  }
  std::string view() {
    auto v = r().kitchen_queue();
    EXPECT_TRUE(v) << v.error().message;
    return v ? json::to_string(json::to_value(*v)) : "";
  }
};

// The loop on its own thread; each round is kept for the test to wait on.
struct Loop {
  explicit Loop(Restaurant& r) : r_(r) {
    thread_ = std::jthread([this](std::stop_token stop) {
      // The callback runs on the loop's thread while the test reads from its own, so both sides
      // take mu_ for start_ and rounds_.
      r_.run_kot_print_loop(stop, [this](const KotLoopRound& round) {
        std::lock_guard lock(mu_);
        // The loop's report that it has started is kept apart and not counted as a round, so
        // rounds() gives the real ones only.
        if (round.started) start_ = round.at;
        else rounds_.push_back(round);
        cv_.notify_all();
      });
    });
    // The constructor returns only once the loop has read its start time. If a test moved the
    // clock before that, the 20 seconds would count from the wrong moment.
    std::unique_lock lock(mu_);
    EXPECT_TRUE(cv_.wait_for(lock, 5s, [&] { return start_.has_value(); })) << "the loop did not start";
  }
  pos_core::clock::Instant start() {
    std::lock_guard lock(mu_);
    return start_.value_or(pos_core::clock::Instant{});
  }
  // Moves the clock on and waits for the next round (5 s at most).
  KotLoopRound after(tavelo_testing::FakeClock& clock, std::chrono::seconds by) {
    // The lock is taken before the clock moves and is let go only inside the wait. The loop
    // therefore cannot store its round before `seen` is read; otherwise that round would count as
    // an old one and the wait would run out.
    std::unique_lock lock(mu_);
    const std::size_t seen = rounds_.size();
    clock.advance(by);
    r_.kot_print_wakeup().notify();
    EXPECT_TRUE(cv_.wait_for(lock, 5s, [&] { return rounds_.size() > seen; })) << "no round";
    // After a timeout this gives an empty round, since back() on an empty vector is undefined. The
    // test has already been marked failed by then.
    return rounds_.size() > seen ? rounds_.back() : KotLoopRound{};
  }
  // For a step that should bring no round: it does not wait, so a round that comes all the same
  // shows up later in rounds().
  void nudge(tavelo_testing::FakeClock& clock, std::chrono::seconds by) {
    clock.advance(by);
    r_.kot_print_wakeup().notify();
  }
  std::size_t rounds() {
    std::lock_guard lock(mu_);
    return rounds_.size();
  }

 private:
  Restaurant& r_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<KotLoopRound> rounds_;
  std::optional<pos_core::clock::Instant> start_;
  // Must stay the last member. It is destroyed first, which asks the loop to stop and joins it
  // while the mutex, the condition variable and the vector its callback uses still exist.
  std::jthread thread_;
};

TEST(KotPrintLoop, EveryTwentySecondsAPassOnlyWhileRowsWait) {
  Till t;
  tavelo_testing::LogCapture log(pos_core::logging::Level::Info);
  auto& clock = t.s().clock();
  // Declared after `t`, so the thread has ended before the till it works on is destroyed.
  Loop loop(t.r());
  const auto start = loop.start();
  EXPECT_EQ(start, clock.now());
  // Woken before its time, the loop only looks at the clock again: the
  // first round comes 20 s after start.
  loop.nudge(clock, 19s);
  // 19 s and 1 s make the 20 s of one interval. Had the early wake-up made a round of its own,
  // rounds() would be 2 below.
  auto first = loop.after(clock, 1s);
  EXPECT_EQ(first.at, start + 20s);
  EXPECT_EQ(loop.rounds(), 1u);
  EXPECT_FALSE(first.had_rows);
  auto round = loop.after(clock, 20s);
  EXPECT_EQ(round.at, start + 40s);
  EXPECT_FALSE(round.had_rows);
  // With no rows the round comes on time but makes no pass over the queue.
  EXPECT_FALSE(round.passed);

  const std::string kot = t.fire_failing();
  ASSERT_EQ(t.row(), "ticket//1/Printer Grill printer: no answer/-");
  // Drops the events of the fire, so that the two counted below come from the two passes alone.
  t.s().sink().clear();
  // `pass` is also the attempts count expected in the row: the fire was attempt 1, so the two
  // rounds make 2 and 3.
  for (int pass = 2; pass <= 3; ++pass) {
    round = loop.after(clock, 20s);
    EXPECT_TRUE(round.passed);
    EXPECT_EQ(round.pass_error, std::nullopt);
    EXPECT_EQ(t.row(), fmt::format("ticket//{}/Printer Grill printer: no answer/-", pass));
  }
  // A pass that prints nothing still announces the order, for the row's attempts have changed.
  EXPECT_EQ(t.s().sink().events_of("orders://changed").size(), 2u);
  EXPECT_NE(t.s().sink().events_of("orders://changed").at(0).find("O-1"), std::string::npos);
  // A printer that does not answer is no failure of the pass: it is written in the row, not in the
  // log.
  EXPECT_TRUE(log.matching("kitchen_queue").empty()) << "the loop logged while its passes worked";

  t.printer_on();
  round = loop.after(clock, 20s);
  EXPECT_TRUE(round.passed);
  EXPECT_EQ(t.s().count("SELECT COUNT(*) FROM rest_kot_print"), 0);
  EXPECT_EQ(t.r().get_order_local("O-1")->kots.at(0).print_count, 1);
  ASSERT_TRUE(t.paper->wait_closed(1, 5s));
}

TEST(KotPrintLoop, AFailingQueueReadIsLoggedOnceUntilItChanges) {
  Till t;
  tavelo_testing::LogCapture log(pos_core::logging::Level::Info);
  auto& clock = t.s().clock();
  Loop loop(t.r());
  // With the table renamed, reading the queue fails in SQLite itself, with the same text in every
  // round.
  t.s().exec("ALTER TABLE rest_kot_print RENAME TO rest_kot_print_away");
  for (int i = 0; i < 3; ++i) {
    auto round = loop.after(clock, 20s);
    ASSERT_TRUE(round.read_error);
    EXPECT_NE(round.read_error->find("no such table: rest_kot_print"), std::string::npos) << *round.read_error;
  }
  t.s().exec("ALTER TABLE rest_kot_print_away RENAME TO rest_kot_print");
  auto round = loop.after(clock, 20s);
  EXPECT_EQ(round.read_error, std::nullopt);
  // Three failed rounds and a good one leave a single log line. Without that limit a lasting fault
  // would add one every 20 seconds.
  EXPECT_EQ(log.matching("kitchen print queue not read: database error: no such table: rest_kot_print").size(), 1u);
}

TEST(RetryPass, AFailingStoreKeepsTheTicketUntilItReadsAgain) {
  Till t;
  const std::string kot = t.fire_failing();
  // The printer works from here on, so the store is the one thing that can hold the ticket back.
  t.printer_on();
  t.s().exec("ALTER TABLE rest_order RENAME TO rest_order_away");
  // The pass as a whole succeeds although its row could not be printed: the error goes into the
  // row and counts as an attempt.
  ASSERT_TRUE(t.r().retry_kot_prints());
  // LIKE gives 1 for a match, so "2/1" reads as two attempts and an error that names the
  // unreadable table.
  EXPECT_EQ(t.s().text("SELECT attempts || '/' || (last_error LIKE 'database error: %no such table: rest_order%') "
                       "FROM rest_kot_print"),
            "2/1");
  EXPECT_TRUE(t.paper->connections().empty());
  t.s().exec("ALTER TABLE rest_order_away RENAME TO rest_order");
  auto after = t.r().retry_kot_prints();
  ASSERT_TRUE(after) << after.error().message;
  EXPECT_TRUE(after->empty());
  EXPECT_EQ(t.r().get_order_local("O-1")->kots.at(0).print_count, 1);
  ASSERT_TRUE(t.paper->wait_closed(1, 5s));
}

TEST(RetryPass, RowsWithNothingLeftToPrintLeaveUnprinted) {
  Till t;
  t.printer_on();
  ASSERT_TRUE(t.till.fire(restaurant_testing::ten_lines_order()));
  ASSERT_TRUE(t.paper->wait_closed(1, 5s));
  const std::string printed = t.r().get_order_local("O-1")->kots.at(0).local_id;
  // Five rows that owe no paper: a ticket already printed, one whose order does not exist, one
  // whose id is not on its order, and a cancel and a void that carry no ticket_json to print from.
  // Each must go, or the pass would try it again every 20 seconds.
  t.s().exec("INSERT INTO rest_kot_print (kot_local_id, kind, printer_key, order_local_id, attempts, created_at, "
             "updated_at) VALUES ('" + printed + "', 'ticket', '', 'O-1', 1, 't', 't'), "
             "('K-gone', 'ticket', '', 'O-404', 1, 't', 't'), ('K-x', 'ticket', '', 'O-1', 1, 't', 't'), "
             "('K-c', 'cancel', '', 'O-1', 0, 't', 't'), ('K-v', 'void', '', 'O-1', 1, 't', 't')");
  auto after = t.r().retry_kot_prints();
  ASSERT_TRUE(after) << after.error().message;
  EXPECT_TRUE(after->empty());
  EXPECT_EQ(t.s().count("SELECT COUNT(*) FROM rest_kot_print"), 0);
  // The one connection is the ticket of the fire; the rows were dropped, not printed.
  EXPECT_EQ(t.paper->connections().size(), 1u) << "a row printed again";
}

TEST(ReprintSlip, RefusalsComeBeforeAnyRead) {
  Till t;
  // With the table out of the way a read would end in a database error, so a Validation error
  // shows that the arguments were checked first.
  t.s().exec("ALTER TABLE rest_kot_print RENAME TO rest_kot_print_away");
  struct Case {
    std::string kind, key;
    std::optional<std::string> to;
    std::string_view message;
  };
  // The kind is matched by case, so "Ticket" is refused. An empty key means a whole ticket on the
  // station's own printer: naming any target for it is refused, even an empty string, since what
  // counts is that one was given.
  for (const Case& c : {Case{"refire", "p1", std::nullopt, kitchen_print::kBadKind},
                        Case{"Ticket", "", std::nullopt, kitchen_print::kBadKind},
                        Case{"ticket", "", "", kitchen_print::kStationOnly},
                        Case{"void", "", "Bar", kitchen_print::kStationOnly}}) {
    SCOPED_TRACE(c.kind + "/" + c.to.value_or("none"));
    auto r = t.r().reprint_slip("K1", c.kind, c.key, c.to);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ErrorCode::Validation);
    EXPECT_EQ(r.error().message, c.message);
  }
}

TEST(ReprintSlip, AKeptSlipToAPrinterThatIsNotThereAndOneBeingPrinted) {
  Till t;
  t.printer_on();
  const std::string kot = t.fire_failing();
  // The printer is on, so the whole ticket needs no row. The test works on a routed one put in by
  // hand, with the key p1.
  t.s().exec("DELETE FROM rest_kot_print");
  t.s().exec("INSERT INTO rest_kot_print (kot_local_id, kind, printer_key, order_local_id, printer, attempts, "
             "last_error, reason, created_at, updated_at) VALUES ('" + kot + "', 'ticket', 'p1', 'O-1', 'Grill', 1, "
             "'Printer Grill: no answer', 'no_answer', 't', 't')");
  {
    // Holds the claim on this very ticket, kind and key, as a print under way would. The claim
    // ends with the block, so the same call after it goes through.
    auto busy = kitchen_print::Claim::of(kot, "ticket", "p1");
    auto answered = t.r().reprint_slip(kot, "ticket", "p1", "Bar");
    ASSERT_TRUE(answered) << answered.error().message;
    // The request answers without an error but leaves the row alone: attempts stay at 1. Two
    // prints of one slip at a time would put it on paper twice.
    EXPECT_EQ(t.row(), "ticket/p1/1/Printer Grill: no answer/no_answer") << "a row being printed was printed again";
  }
  auto answered = t.r().reprint_slip(kot, "ticket", "p1", "Bar");
  ASSERT_TRUE(answered) << answered.error().message;
  ASSERT_EQ(answered->size(), 1u);
  // The try at an unknown printer counts like any other, 1 + 1 = 2, and its error and class
  // replace the "no answer" the row had.
  EXPECT_EQ(answered->at(0).attempts, 2);
  EXPECT_EQ(answered->at(0).last_error, "Printer Bar is not an active printer");
  EXPECT_EQ(answered->at(0).reason, "other");
}

TEST(ReprintSlip, AKeyThisTillDoesNotHoldGoesToTheHubOnlyWhenPaired) {
  Till t;
  // Stand-alone, a key without a row is no error: a screen may ask for a slip that has been
  // printed in the meantime.
  ASSERT_TRUE(t.r().reprint_slip("K-hub", "void", "p1", std::nullopt));
  EXPECT_TRUE(t.hub->calls().empty());
  t.paired();
  // Paired, the same unknown key may be a row of the hub, so the request is passed on with its
  // target.
  ASSERT_TRUE(t.r().reprint_slip("K-hub", "void", "p1", "Bar"));
  const auto sent = t.hub->calls_of("reprint_slip");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(json::to_string(sent[0].args), R"({"kot":"K-hub","kind":"void","printer_key":"p1","to":"Bar"})");
}

TEST(KotReason, AKeptRowsClassIsReadFromItsLastError) {
  // The class is taken from the wording alone, so a changed error text can move a row to another
  // class. A job not taken in time and an unreachable hub both count as no_answer; text that
  // matches nothing, the empty one included, is "other".
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"No printer is set up for Hot Kitchen", "not_set_up"},
      {"Printer Grill printer is not set up on this device", "not_set_up"},
      {"Printer Grill printer: no answer", "no_answer"},
      {"Printer Hot Kitchen printer: the job was not accepted in time", "no_answer"},
      {"connection refused", "no_answer"},
      {"Printer Grill printer: out of paper", "paper_out"},
      {"Printer the kitchen printer: not a local network address", "unsafe_address"},
      {"The outlet hub is not reachable", "no_answer"},
      {"Printer Grill printer: could not print", "other"},
      {"", "other"},
  };
  for (const auto& [error, reason] : cases) EXPECT_EQ(kitchen_print::reason_of(error), reason) << error;
}

// A station that prints tickets but names no printer: the ticket is said as such, kept where a
// person sees it (with what the screens read of it) and tried again, never passed over as if
// nothing were owed; its reprint with the empty key it was given keeps it waiting.
TEST(StationWithoutAPrinter, TheTicketIsSaidKeptAndReprintable) {
  tavelo_testing::LogCapture log;
  // Uses KitchenTill directly, because the Till helper gives the Grill station a printer name.
  KitchenTill till{std::make_shared<printing::TcpConnector>(), R"({"enabled":1,"void_requires_manager_pin":0})"};
  auto fired = till.fire(restaurant_testing::ten_lines_order());
  ASSERT_TRUE(fired) << fired.error().message;
  ASSERT_EQ(fired->printed.size(), 1u);
  const printing::PrintedKot& p = fired->printed[0];
  EXPECT_FALSE(p.ok);
  // No printer is named, so the problem has to name the station. It spells it GRILL, while the
  // queue job below has "Grill".
  EXPECT_EQ(p.printer, std::nullopt);
  EXPECT_EQ(p.problem, "No printer is set up for GRILL");
  EXPECT_EQ(p.reason, "not_set_up");
  EXPECT_NE(json::to_string(json::to_value(p)).find(R"("problem":"No printer is set up for GRILL","reason":"not_set_up")"),
            std::string::npos);
  EXPECT_TRUE(log.contains("not printed: No printer is set up for GRILL"));

  auto view = till.restaurant().kitchen_queue();
  ASSERT_TRUE(view) << view.error().message;
  ASSERT_EQ(view->jobs.size(), 1u);
  const kot_queue::KotPrintJob& job = view->jobs[0];
  EXPECT_EQ(job.kot_local_id, p.kot);
  EXPECT_EQ(job.printer_key, "");
  EXPECT_EQ(job.printer, std::nullopt);
  EXPECT_EQ(job.station, "Grill");
  EXPECT_EQ(job.reason, "not_set_up");
  EXPECT_EQ(job.lines.size(), 10u);
  // The fake clock has not moved since the failed try, so the full 20 seconds remain.
  EXPECT_EQ(job.next_try_seconds, 20);
  // The key is written out even when empty, because a reprint has to hand it back to name this
  // row.
  EXPECT_NE(json::to_string(json::to_value(job)).find(R"("printerKey":"")"), std::string::npos);

  // The retry pass keeps it; so does a reprint with the key it was given.
  auto after = till.restaurant().retry_kot_prints();
  ASSERT_TRUE(after) << after.error().message;
  ASSERT_EQ(after->size(), 1u);
  // Every try counts, whoever starts it: the fire was 1, this pass is 2 and the reprint below is
  // 3.
  EXPECT_EQ((*after)[0].attempts, 2);
  auto reprinted = till.restaurant().reprint_slip(p.kot, "ticket", "", std::nullopt);
  ASSERT_TRUE(reprinted) << reprinted.error().message;
  ASSERT_EQ(reprinted->size(), 1u);
  EXPECT_EQ((*reprinted)[0].attempts, 3);
  EXPECT_EQ((*reprinted)[0].last_error, "No printer is set up for GRILL");
  // A station that prints no paper owes nothing.
  till.patch_station("Grill", R"({"print_kot":0})");
  auto off = till.fire(restaurant_testing::ten_lines_order("O-2", false));
  ASSERT_TRUE(off) << off.error().message;
  EXPECT_EQ(off->printed.at(0).problem, std::nullopt);
  // The one job is still that of O-1; the second order added none.
  EXPECT_EQ(till.restaurant().kitchen_queue()->jobs.size(), 1u);
}

TEST(KitchenQueueView, TheRowsAndWhatTheHubGave) {
  Till t;
  const std::string kot = t.fire_failing();
  const auto now = t.s().clock().now();
  const auto at = [&](std::chrono::seconds ago) { return pos_core::clock::iso(now - ago); };
  // Three more rows for the same ticket, told apart by their key. They were last tried 5 s ago, 25
  // s ago and at "soon", which is no time at all.
  t.s().exec("INSERT INTO rest_kot_print (kot_local_id, kind, printer_key, order_local_id, printer, attempts, "
             "created_at, updated_at) VALUES ('" + kot + "', 'ticket', 'p5', 'O-1', 'Grill', 1, 'u1', '" + at(5s) +
             "'), ('" + kot + "', 'ticket', 'p25', 'O-1', 'Grill', 1, 'u2', '" + at(25s) + "'), ('" + kot +
             "', 'ticket', 'px', 'O-1', NULL, 0, 'u3', 'soon')");
  auto jobs = t.r().kot_queue_local();
  ASSERT_TRUE(jobs) << jobs.error().message;
  ASSERT_EQ(jobs->size(), 4u);
  // The next try is 20 s less the time since updated_at, never below zero: 20 - 5 = 15, and 25 s
  // ago gives 0, which is due now. Where the time cannot be read no countdown is given, rather
  // than a wrong one.
  EXPECT_EQ((*jobs)[1].next_try_seconds, 15);
  EXPECT_EQ((*jobs)[2].next_try_seconds, 0);
  EXPECT_EQ((*jobs)[3].next_try_seconds, std::nullopt);
  const std::string created = t.s().text("SELECT created_at FROM rest_kot_print WHERE printer_key = ''");
  const auto order = *t.r().get_order_local("O-1");
  // Writes a quoted string or null, so the expected JSON holds whether or not the order has a
  // number.
  const auto opt = [](const std::optional<std::string>& v) {
    return json::to_string(v ? json::Value(*v) : json::Value());
  };
  ASSERT_TRUE(order.kots.at(0).printed_no);
  // A whole ticket too carries its (empty) key, its lines, its class and its next try, as a
  // kept slip does: the screens reprint it and count down with them.
  std::string lines;
  // Collects the ids of this ticket's lines as "L1","L2" and so on; the first gets no comma before
  // it.
  for (const auto& l : order.lines)
    if (l.kot == kot) lines += (lines.empty() ? "\"" : ",\"") + l.line_id + "\"";
  const std::string whole = R"({"kotLocalId":")" + kot + R"(","kind":"ticket","orderLocalId":"O-1","orderNumber":)" +
                            opt(order.order_number) + R"(,"table":"T1","station":"Grill","printer":"Grill printer",)" +
                            R"("printedNo":)" + opt(order.kots.at(0).printed_no) +
                            R"(,"attempts":1,"lastError":"Printer Grill printer: no answer","createdAt":")" + created +
                            R"(","printerKey":"","reason":"no_answer","lines":[)" + lines + R"(],"nextTrySeconds":20})";
  // Compared as whole text, so a renamed, moved or dropped field fails here.
  EXPECT_EQ(json::to_string(json::to_value((*jobs)[0])), whole);
  EXPECT_NE(json::to_string(json::to_value((*jobs)[3])).find(R"("attempts":0,"lastError":null,)"), std::string::npos);
  // A row that was never tried has lastError as null but no reason field at all, so a reader must
  // allow for its absence.
  EXPECT_EQ(json::to_string(json::to_value((*jobs)[3])).find("reason"), std::string::npos);

  // Stand-alone: the hub is not asked.
  EXPECT_TRUE(t.view().ends_with(R"(],"hub":"none"})"));
  EXPECT_TRUE(t.hub->calls().empty());

  t.paired();
  t.hub->answer("kot_queue", *json::parse(R"([{"kotLocalId":"K-h","kind":"void","orderLocalId":"O-9",)"
                                          R"("attempts":2,"createdAt":"h1"}])"));
  auto view = t.r().kitchen_queue();
  ASSERT_TRUE(view) << view.error().message;
  EXPECT_EQ(view->hub, "answered");
  // The hub's row comes after this till's four, 4 + 1 = 5, and is marked so that a screen can tell
  // whose it is.
  ASSERT_EQ(view->jobs.size(), 5u);
  EXPECT_FALSE(view->jobs[3].on_hub);
  EXPECT_TRUE(view->jobs[4].on_hub);
  EXPECT_TRUE(json::to_string(json::to_value(view->jobs[4])).ends_with(R"("onHub":true})"));
  EXPECT_EQ(json::to_string(t.hub->calls_of("kot_queue").at(0).args), "{}");

  struct Case {
    std::function<void()> script;
    std::string_view hub;
  };
  // A hub that does not know the command, or whose answer is not a list, is "older"; one that
  // fails or cannot be reached is "unreachable". Each script replaces the one before it on the
  // same hub.
  for (const Case& c : {Case{[&] { t.hub->unknown("kot_queue"); }, "older"},
                        Case{[&] { t.hub->answer("kot_queue", *json::parse(R"({"jobs":[]})")); }, "older"},
                        Case{[&] { t.hub->fail("kot_queue", ErrorCode::Internal, "boom"); }, "unreachable"},
                        Case{[&] { t.hub->unreachable("kot_queue"); }, "unreachable"}}) {
    c.script();
    view = t.r().kitchen_queue();
    ASSERT_TRUE(view);
    EXPECT_EQ(view->hub, c.hub);
    // Whatever the hub does, the view succeeds and still shows the four rows of this till.
    EXPECT_EQ(view->jobs.size(), 4u);
  }
}

TEST(PairedTill, AWholeTicketRowGoesThroughTheHub) {
  Till t;
  const std::string kot = t.fire_failing();
  t.printer_on();
  t.paired();
  // The hub answers that it printed, but for another ticket. That must not clear the row: only an
  // entry with this ticket's own id counts.
  t.hub->answer("print_kots", *json::parse(R"([{"kot":"another","station":"Grill","ok":true}])"));
  ASSERT_TRUE(t.r().retry_kot_prints());
  EXPECT_EQ(t.row(), std::string("ticket//2/") + std::string(kitchen_print::kHubLacksTicket) + "/-");
  EXPECT_EQ(json::to_string(t.hub->calls_of("print_kots").at(0).args),
            R"({"local_id":"O-1","kot_ids":[")" + kot + R"("]})");

  // Now the answer names this ticket as printed, so the row goes, with no print here although the
  // printer is on.
  t.hub->answer("print_kots", *json::parse(R"([{"kot":")" + kot + R"(","station":"Grill","ok":true}])"));
  ASSERT_TRUE(t.r().retry_kot_prints());
  EXPECT_EQ(t.s().count("SELECT COUNT(*) FROM rest_kot_print"), 0);
  EXPECT_TRUE(t.paper->connections().empty()) << "the hub prints, not this till";
}

TEST(PairedTill, WithTheHubDownOnlyItsOwnOrdersPrintHere) {
  Till t;
  const std::string kot = t.fire_failing();
  t.printer_on();
  t.paired();
  // Makes the order look like one taken on another till. With no answer from the hub this till
  // must not print it, even with its own printer ready; it only counts the attempt.
  t.s().exec("UPDATE rest_order SET state_json = json_set(state_json, '$.device', 'another-till')");
  ASSERT_TRUE(t.r().retry_kot_prints());
  EXPECT_EQ(t.row(), std::string("ticket//2/") + std::string(kitchen_print::kNotOwnOrder) + "/-");
  EXPECT_TRUE(t.paper->connections().empty());

  // Puts this till's own id back in the order. The hub's state is as before, so the owner alone
  // makes the difference.
  const std::string own = t.s().text("SELECT device_id FROM device_profile");
  t.s().exec("UPDATE rest_order SET state_json = json_set(state_json, '$.device', '" + own + "')");
  ASSERT_TRUE(t.r().retry_kot_prints());
  EXPECT_EQ(t.s().count("SELECT COUNT(*) FROM rest_kot_print"), 0);
  ASSERT_TRUE(t.paper->wait_closed(1, 5s));
}

TEST(CancelSlips, ARefusedFireOfAPrintedTicketPrintsACancellation) {
  Till t;
  t.printer_on();
  tavelo_testing::LogCapture log(pos_core::logging::Level::Info);
  ASSERT_TRUE(t.till.fire(restaurant_testing::ten_lines_order()));
  ASSERT_TRUE(t.paper->wait_closed(1, 5s));
  const std::string kot = t.r().get_order_local("O-1")->kots.at(0).local_id;
  t.s().exec("UPDATE sync_outbox SET state = 'blocked' WHERE operation = 'fire'");
  auto set = t.r().db([&](pos_core::db::Connection& conn) {
    return t.r().app().registry().set_state(conn, "Tavelo Order", "O-1", pos_core::types::DocSyncState::Blocked,
                                            "refused", t.s().clock().now());
  });
  ASSERT_TRUE(set) << set.error().message;
  // Changing the order's state has queued the slip by itself, before any pass: attempts are 0, and
  // the key is empty because the whole ticket went to the station's own printer.
  EXPECT_EQ(t.s().text("SELECT kot_local_id || '/' || kind || '/' || printer_key || '/' || attempts "
                       "FROM rest_kot_print"),
            kot + "/cancel//0");
  EXPECT_EQ(log.matching("the outlet hub refused tickets printed while it was down: cancellation slips queued").size(),
            1u);

  // The slip prints from the ticket kept with it, even with the order gone.
  t.s().exec("DELETE FROM rest_order");
  ASSERT_TRUE(t.r().retry_kot_prints());
  EXPECT_EQ(t.s().count("SELECT COUNT(*) FROM rest_kot_print"), 0);
  ASSERT_TRUE(t.paper->wait_closed(2, 5s));
  // Connection 0 is the ticket itself and connection 1 its cancellation.
  const std::string slip = text_of(t.paper->connections().at(1).bytes);
  EXPECT_NE(slip.find("CANCELLED - DO NOT PREPARE"), std::string::npos);
  EXPECT_NE(slip.find("Not on the order:"), std::string::npos);
}

TEST(CancelSlips, ARefusedFireOfATicketThatNeverPrintedOnlyDropsItsRow) {
  Till t;
  t.fire_failing();
  ASSERT_EQ(t.s().count("SELECT COUNT(*) FROM rest_kot_print WHERE kind = 'ticket'"), 1);
  t.s().exec("UPDATE sync_outbox SET state = 'blocked' WHERE operation = 'fire'");
  ASSERT_TRUE(t.r().db([&](pos_core::db::Connection& conn) {
    return t.r().app().registry().set_state(conn, "Tavelo Order", "O-1", pos_core::types::DocSyncState::Blocked,
                                            "refused", t.s().clock().now());
  }));
  // No pass has run: the state change itself removed the row. Left there, the ticket would print
  // later and the kitchen would cook a refused order.
  EXPECT_EQ(t.s().count("SELECT COUNT(*) FROM rest_kot_print"), 0);
}

TEST(ReprintAll, APairedTillHasTheHubReprintItsRows) {
  Till t;
  t.paired();
  // This till has no rows of its own, so whatever is reprinted comes from the hub's list.
  t.hub->answer("kot_queue", *json::parse(R"([{"kotLocalId":"K-h","kind":"ticket","orderLocalId":"O-9",)"
                                          R"("printerKey":"p7","attempts":2,"createdAt":"h1"}])"));
  auto view = t.r().reprint_all_kot_slips();
  ASSERT_TRUE(view) << view.error().message;
  EXPECT_EQ(view->hub, "answered");
  const auto sent = t.hub->calls_of("reprint_slip");
  ASSERT_EQ(sent.size(), 1u);
  // A null target leaves the slip on the printer of its own key.
  EXPECT_EQ(json::to_string(sent[0].args), R"({"kot":"K-h","kind":"ticket","printer_key":"p7","to":null})");
}

TEST(VoidSlips, OnlyLinesOfTicketsTheKitchenHad) {
  Till t;
  t.printer_on();
  // In manual mode the fire puts nothing on paper, so the kitchen has not seen the ticket.
  t.till.set_print_options(R"({"kotMode":"manual"})");
  ASSERT_TRUE(t.till.fire(restaurant_testing::ten_lines_order()));
  const auto order = *t.r().get_order_local("O-1");
  // Never printed: no slip.
  ASSERT_TRUE(order_void(t.r(), *json::parse(R"({"local_id":"O-1","line_ids":["L1"],"reason":"cold"})")));
  EXPECT_TRUE(t.paper->connections().empty());
  // Sent to the kitchen (printed_at) though never counted: a slip of that line.
  auto marked = t.r().db([&](pos_core::db::Connection& conn) -> RestResult<void> {
    // Sets the time of printing but leaves the print count at zero, to show that the time alone is
    // enough for the kitchen to count as told.
    TRY(conn.execute("UPDATE rest_order SET state_json = json_set(state_json, '$.kots[0].printed_at', ?1)",
                     "2026-12-27T10:00:00Z"));
    return {};
  });
  ASSERT_TRUE(marked);
  ASSERT_TRUE(order_void(t.r(), *json::parse(R"({"local_id":"O-1","line_ids":["L2"],"reason":"cold"})")));
  // The first connection of the whole test: neither the fire nor the void of L1 made one.
  ASSERT_TRUE(t.paper->wait_closed(1, 5s));
  const std::string slip = text_of(t.paper->connections().at(0).bytes);
  EXPECT_NE(slip.find("VOID - STOP, DO NOT PREPARE"), std::string::npos);
  EXPECT_EQ(t.s().count("SELECT COUNT(*) FROM rest_kot_print"), 0);
}

// Voiding the whole order tells the kitchen of every line it had, as a
// void of those lines would.
TEST(VoidSlips, AWholeOrderVoidSendsTheSlipOfEveryLineTheKitchenHad) {
  Till t;
  t.printer_on();
  ASSERT_TRUE(t.till.fire(restaurant_testing::ten_lines_order()));
  ASSERT_TRUE(t.paper->wait_closed(1, 5s));
  // One line voided on its own first: it is not told twice.
  ASSERT_TRUE(order_void(t.r(), *json::parse(R"({"local_id":"O-1","line_ids":["L1"],"reason":"cold"})")));
  ASSERT_TRUE(t.paper->wait_closed(2, 5s));
  // Without line_ids the whole order is voided.
  auto voided = order_void(t.r(), *json::parse(R"({"local_id":"O-1","reason":"guests left"})"));
  ASSERT_TRUE(voided) << voided.error().message;
  EXPECT_EQ(voided->status, "void");
  ASSERT_TRUE(t.paper->wait_closed(3, 5s));
  const std::string one = text_of(t.paper->connections().at(1).bytes);
  const std::string whole = text_of(t.paper->connections().at(2).bytes);
  EXPECT_NE(whole.find("VOID - STOP, DO NOT PREPARE"), std::string::npos);
  // Nine lines on the slip of the whole order, against one on the first.
  EXPECT_GT(whole.size(), one.size() + 500) << whole;
  EXPECT_EQ(t.s().count("SELECT COUNT(*) FROM rest_kot_print"), 0);
  // The ticket, the slip of L1 and the slip of the other nine lines.
  EXPECT_EQ(t.paper->connections().size(), 3u);
}

TEST(VoidSlips, AFailingWholeTicketSlipCollectsItsLinesOnce) {
  Till t;
  t.printer_on();
  ASSERT_TRUE(t.till.fire(restaurant_testing::ten_lines_order()));
  ASSERT_TRUE(t.paper->wait_closed(1, 5s));
  // Switched off only after the ticket printed, so that the kitchen had the lines and their void
  // is owed.
  t.printer_off();
  ASSERT_TRUE(order_void(t.r(), *json::parse(R"({"local_id":"O-1","line_ids":["L1","L2"],"reason":"x"})")));
  // The same ticket, kind and key as the void before, so its line joins that row instead of making
  // a second one, and the failed try raises attempts to 2.
  ASSERT_TRUE(order_void(t.r(), *json::parse(R"({"local_id":"O-1","line_ids":["L3"],"reason":"x"})")));
  EXPECT_EQ(t.s().text("SELECT kind || '/' || printer_key || '/' || attempts || '/' || "
                       "json_extract(ticket_json, '$.void_lines') FROM rest_kot_print"),
            R"(void//2/["L1","L2","L3"])");
  // The row is printed while another void adds a line: only that line
  // stays owed.
  auto rows = t.r().db([](pos_core::db::Connection& conn) { return kot_queue::list(conn); });
  // `rows` is a copy of the row with L1 to L3, as a pass holds it while it prints.
  ASSERT_TRUE(rows && rows->size() == 1u);
  ASSERT_TRUE(order_void(t.r(), *json::parse(R"({"local_id":"O-1","line_ids":["L4"],"reason":"x"})")));
  // Reports the older copy as printed. L1 to L3 are taken off and L4, added since, stays with its
  // 3 attempts. Deleting the row by its key would lose the stop for L4.
  t.r().settle(rows->at(0), kitchen_print::Printed{});
  EXPECT_EQ(t.s().text("SELECT attempts || '/' || json_extract(ticket_json, '$.void_lines') FROM rest_kot_print"),
            R"(3/["L4"])");
  t.printer_on();
  ASSERT_TRUE(t.r().retry_kot_prints());
  EXPECT_EQ(t.s().count("SELECT COUNT(*) FROM rest_kot_print"), 0);
  ASSERT_TRUE(t.paper->wait_closed(1, 5s));
  EXPECT_NE(text_of(t.paper->connections().at(0).bytes).find("VOID - STOP, DO NOT PREPARE"), std::string::npos);
}

// A printer that takes the connection but not the whole ticket has not
// printed it: the ticket waits in the queue, its cause worded as a receipt's
// on that printer would be, and prints once the printer is back, the job on
// paper whole.
void expect_ticket_waits_for(tavelo_testing::FakePrinterOptions kind, const std::string& problem) {
  Till t;
  // The broken printer must be in place before the fire, whose own print is the try under test.
  t.printer_as(kind);
  auto fired = t.till.fire(restaurant_testing::ten_lines_order());
  ASSERT_TRUE(fired) << fired.error().message;
  ASSERT_EQ(fired->printed.size(), 1u);
  EXPECT_FALSE(fired->printed[0].ok);
  EXPECT_EQ(fired->printed[0].problem, problem);
  EXPECT_EQ(fired->printed[0].reason, "no_answer");
  EXPECT_EQ(t.row(), "ticket//1/" + problem + "/-");
  // A ticket taken only in part does not count as printed; otherwise the retry would drop its row
  // unprinted.
  EXPECT_EQ(t.r().get_order_local("O-1")->kots.at(0).print_count, 0);
  ASSERT_EQ(t.paper->connections().size(), 1u);
  // Remembers how much of the job the broken printer took, before printer_on replaces it.
  const std::size_t tried = t.paper->taken(0);

  t.printer_on();
  ASSERT_TRUE(t.r().retry_kot_prints());
  EXPECT_EQ(t.s().count("SELECT COUNT(*) FROM rest_kot_print"), 0);
  EXPECT_EQ(t.r().get_order_local("O-1")->kots.at(0).print_count, 1);
  ASSERT_TRUE(t.paper->wait_closed(1, 5s));
  // The whole ticket must be longer than what the broken printer took. If it were not, that
  // printer had the full job and the case would prove nothing.
  EXPECT_GT(t.paper->connections().at(0).bytes.size(), tried) << "the ticket fitted in the broken printer";
}

TEST(BrokenPrinter, OneThatResetsMidTicket) {
  // A connection reset in mid-job is worded like a printer that never answered.
  expect_ticket_waits_for({.reset_after = 100}, "Printer Grill printer: no answer");
}

// Slow: the 10 seconds a printer has to take a job.
TEST(BrokenPrinterSlow, OneThatStopsReading) {
  // A printer that stalls gets a wording of its own, but the class is no_answer as for the reset.
  expect_ticket_waits_for({.stop_reading = true}, "Printer Grill printer: the job was not accepted in time");
}

}  // namespace
}  // namespace restaurant_core::service
