/*
 * Checks the spooler's parsers on literal tool output, and its delivery and follow loop against
 * ScriptedTools, which replays prepared answers and records the calls. A test loads answers under
 * a key made of the program and its first option, runs one spooler function, then compares the
 * result text and often the recorded command lines. Because the last answer under a key repeats, a
 * polling loop can run as long as it needs on a short script. A program without a script behaves
 * as if it were not installed.
 */
#include "restaurant_core/printing/spooler.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <mutex>

#include "tavelo_testing/log_capture.hpp"

namespace restaurant_core::printing::spooler {
namespace {

using Kind = Fault::Kind;

// Print tools answering from a script, one answer queue per program and
// first argument; the last answer of a queue repeats.
class ScriptedTools final : public PrintTools {
 public:
  using Answer = std::expected<ToolRun, ToolError>;
  // Answers under one key are given out in the order they were added, so the order of these calls
  // is the order of events in the test.
  void answer(std::string key, Answer a) { script_[std::move(key)].push_back(std::move(a)); }
  std::expected<ToolRun, ToolError> run(std::string_view program, const std::vector<std::string>& args,
                                        std::span<const std::uint8_t> input,
                                        std::chrono::milliseconds) const override {
    std::lock_guard lock(mu_);
    std::string key(program);
    // The option is part of the key because lpstat serves two purposes in one delivery: "lpstat
    // -l" reads the state and "lpstat -o" lists the jobs. For "cancel K-1" the key is plain
    // "cancel", as its first argument is no option.
    if (!args.empty() && args[0].starts_with("-")) key += " " + args[0];
    std::string call = std::string(program);
    for (const auto& a : args) call += " " + a;
    calls_.push_back(call);
    // Runs without input leave the stored text alone, so the bytes given to lp can still be read
    // after follow has made its own calls.
    if (!input.empty()) stdin_ = std::string(input.begin(), input.end());
    auto it = script_.find(key);
    if (it == script_.end() || it->second.empty()) return std::unexpected(ToolError{ToolFailure::NotFound, "missing"});
    Answer a = it->second.front();
    // The last answer stays in place. With answers A and B, the first call gets A and later ones
    // get B.
    if (it->second.size() > 1) it->second.pop_front();
    return a;
  }
  std::vector<std::string> calls() const {
    std::lock_guard lock(mu_);
    return calls_;
  }
  std::string stdin_text() const { return stdin_; }

 private:
  mutable std::mutex mu_;
  mutable std::map<std::string, std::deque<Answer>> script_;
  mutable std::vector<std::string> calls_;
  mutable std::string stdin_;
};

ToolRun ok(std::string out, int status = 0, std::string err = "") { return ToolRun{status, std::move(out), std::move(err)}; }

// A healthy queue: the header is not disabled and "none" adds no fault.
const std::string kIdle = "printer Kitchen is idle.  enabled since Sun 27 Dec 2026\n\tAlerts: none\n";

TEST(Spooler, QueueNames) {
  struct Case {
    std::string name;
    std::string want;
  };
  const std::string bad = "The printer's name contains characters that cannot be used";
  // The first "Kitchen;$(touch" case fails on its white space, not on its shell characters; the
  // one without a space is accepted unchanged, because the name travels as a single argument and
  // no shell reads it. The pair of 256 and 257 characters fixes the length limit from both sides.
  const std::vector<Case> cases = {
      {" Kitchen ", "Kitchen"},
      {"", "Choose the installed printer"},
      {" \t ", "Choose the installed printer"},
      {"-Kitchen", bad},
      {"Kit\tchen", bad},
      {"Kit chen", bad},
      {"Kitchen;$(touch hacked)", bad},
      {"Kitchen;$(touch${IFS}hacked)", "Kitchen;$(touch${IFS}hacked)"},
      {"a/b", bad}, {"a\\b", bad}, {"a?b", bad}, {"a'b", bad}, {"a\"b", bad}, {"a#b", bad},
      {std::string(256, 'k'), std::string(256, 'k')},
      {std::string(257, 'k'), bad},
  };
  for (const auto& c : cases) {
    auto r = clean_queue_name(c.name);
    // One column serves both outcomes: the cleaned name on success, the failure text otherwise.
    EXPECT_EQ(r ? *r : r.error(), c.want) << c.name;
  }
}

TEST(Spooler, LpAnswers) {
  struct Case {
    std::string out;
    std::optional<std::string> want;
  };
  // In the third case trimming removes the space after "is", so that line no longer matches the
  // prefix and the search goes on to K-1. The cases with "-a", a control byte and a non-ASCII
  // letter do find an id, and it is refused.
  const std::vector<Case> cases = {
      {"request id is Kitchen-42 (1 file(s))\n", "Kitchen-42"},
      {"noise\n  request id is Bar-7 (1 file(s))\n", "Bar-7"},
      {"request id is \nrequest id is K-1\n", "K-1"},
      {"request id is -a (1 file(s))\n", std::nullopt},
      {"request id is K\x01x (1 file(s))\n", std::nullopt},
      {"request id is K\xc3\xa9-1\n", std::nullopt},
      {"nothing here\n", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_lp_job(c.out), c.want) << c.out;
}

TEST(Spooler, QueueListing) {
  // "bar" stays before "Bar" because they are equal in lower case and came in that order; the
  // blank line and the second "Kitchen" vanish.
  EXPECT_EQ(parse_lpstat("Kitchen\nbar\n\n  Bar \nKitchen\n"), (std::vector<std::string>{"bar", "Bar", "Kitchen"}));
}

TEST(Spooler, PrinterStates) {
  struct Case {
    std::string listing;
    PrinterState want;
  };
  // The two marker-supply-low cases differ only in severity: an unknown alert is ignored as a
  // warning but becomes an Other fault as an error. "Description: not connected" shows that
  // labelled lines are not searched for phrases, and the last case that an alert and a message
  // with the same meaning give a single fault.
  const std::vector<Case> cases = {
      {kIdle, {}},
      {"printer K disabled since Sun\n\tAlerts: none\n", {{{Kind::Paused, ""}}, false}},
      {"printer K is idle.\n\tAlerts: media-empty-warning cover-open-report\n",
       {{{Kind::MediaEmpty, ""}, {Kind::CoverOpen, ""}}, false}},
      {"printer K is idle.\n\tAlerts: media-low-warning\n", {{}, true}},
      {"printer K is idle.\n\tAlerts: marker-supply-low-warning\n", {}},
      {"printer K is idle.\n\tAlerts: marker-supply-low-error\n", {{{Kind::Other, "marker-supply-low"}}, false}},
      {"printer K is idle.\n\tWaiting for printer to become available.\n", {{{Kind::Offline, ""}}, false}},
      {"printer K is idle.\n\tThe printer is not connected.\n", {{{Kind::Offline, ""}}, false}},
      {"printer K is idle.\n\tDescription: not connected\n", {}},
      {"printer K is idle.\n\tAlerts: offline-report\n\tprinter is offline\n", {{{Kind::Offline, ""}}, false}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_printer_state(c.listing), c.want) << c.listing;
  EXPECT_EQ((Fault{Kind::Other, "marker-supply-low"}).text(), "the printer reports an error (marker-supply-low)");
}

// cupsenable has no script and so fails as missing, yet the job goes out, because the second state
// reading decides. The title loses its control character and the queue name its outer spaces on
// the way to lp.
TEST(Spooler, PausedQueueIsResumedAndPrints) {
  ScriptedTools tools;
  tools.answer("lpstat -l", ok("printer Kitchen disabled since Sun\n\tAlerts: none\n"));
  tools.answer("lpstat -l", ok(kIdle));
  tools.answer("lp -d", ok("request id is Kitchen-42 (1 file(s))\n"));
  tools.answer("lpstat -o", ok(""));
  const std::vector<std::uint8_t> job = {0x1B, 0x40, 'h', 'i'};
  ASSERT_TRUE(deliver(tools, " Kitchen ", "Tavelo\x01 Restaurant - K", job));
  const auto calls = tools.calls();
  // The five calls are the state, cupsenable, the state again, lp and one listing. That listing is
  // empty, so follow returns without reading the state a third time.
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_EQ(calls[1], "cupsenable Kitchen");
  EXPECT_EQ(calls[3], "lp -d Kitchen -o raw -t Tavelo Restaurant - K");
  EXPECT_EQ(tools.stdin_text(), "\x1B@hi");
}

TEST(Spooler, PausedAndOutOfPaperIsNotResumed) {
  ScriptedTools tools;
  tools.answer("lpstat -l", ok("printer K disabled since Sun\n\tAlerts: media-empty-error\n"));
  auto r = deliver(tools, "K", "t", std::vector<std::uint8_t>{1});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "the printer is paused in the computer's print queue");
  // The single call is the state reading: neither cupsenable nor lp was run. The reported fault is
  // the pause because the header line is parsed before the alerts.
  EXPECT_EQ(tools.calls().size(), 1u);
}

TEST(Spooler, AJobNothingSendsAgainPromisesNothing) {
  // The first two failures carry a connector's prefix and one of the two promises each; the last
  // two have no promise and must come back unchanged.
  const struct {
    std::string failure, want;
  } cases[] = {
      {"Printer installed printer K did not take the job: the printer is out of paper: the job was taken off the "
       "computer's print queue and is sent again once the printer is back",
       "Printer installed printer K did not take the job: the printer is out of paper: the job was taken off the "
       "computer's print queue; print it again from the bill"},
      {"Printer installed printer K did not take the job: the print queue could not be read (gone): the job was "
       "taken off it and is sent again",
       "Printer installed printer K did not take the job: the print queue could not be read (gone): the job was "
       "taken off it; print it again from the bill"},
      {"Printer 10.0.0.9:9100 is not reachable: Connection reset by peer",
       "Printer 10.0.0.9:9100 is not reachable: Connection reset by peer"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(not_resent(c.failure, "print it again from the bill"), c.want);
}

TEST(Spooler, FollowOutcomes) {
  // Short looks keep the test quick. The limit is in whole seconds, so the case that waits for it
  // takes about one second.
  const FollowTiming fast{std::chrono::milliseconds(5), std::chrono::seconds(1)};
  const std::string taken = ": the job was taken off the computer's print queue and is sent again once the printer is back";
  {
    SCOPED_TRACE("fault on the third look");
    ScriptedTools tools;
    // One listing is enough, as it repeats and keeps the job in the queue, while the three state
    // answers put the fault on the third look.
    tools.answer("lpstat -o", ok("K-1 root 100 Sun\n"));
    tools.answer("lpstat -l", ok(kIdle));
    tools.answer("lpstat -l", ok(kIdle));
    tools.answer("lpstat -l", ok("printer K is idle.\n\tAlerts: media-empty-error\n"));
    tools.answer("cancel", ok(""));
    auto r = follow(tools, "K", "K-1", fast);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "the printer is out of paper" + taken);
    EXPECT_EQ(tools.calls().back(), "cancel K-1");
  }
  {
    SCOPED_TRACE("never leaves the queue");
    ScriptedTools tools;
    tools.answer("lpstat -o", ok("K-1 root 100 Sun\n"));
    tools.answer("lpstat -l", ok(kIdle));
    tools.answer("cancel", ok(""));
    auto r = follow(tools, "K", "K-1", fast);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "the printer did not confirm the job within 1 seconds" + taken);
  }
  // The second listing still names the job, yet its status alone makes it unreadable. The first
  // has no error output, so the reason falls back to the status number.
  for (const auto& listing : {ok("", 1), ok("K-1 root 100 Sun\n", 1, "lpstat: scheduler gone")}) {
    SCOPED_TRACE("listing ends with a non-zero status: " + listing.out);
    ScriptedTools tools;
    tools.answer("lpstat -o", listing);
    tools.answer("cancel", ok(""));
    auto r = follow(tools, "K", "K-1", fast);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("the print queue could not be read (")) << r.error();
    EXPECT_EQ(tools.calls().back(), "cancel K-1");
  }
}

TEST(Spooler, ToolTimeLimits) {
  ScriptedTools tools;
  tools.answer("lpstat -l", std::unexpected(ToolError{ToolFailure::TimedOut, "timed out"}));
  // The state reading inside deliver times out as well, but that is only logged, so lp still runs
  // and its own limit of 30 seconds appears in the text.
  tools.answer("lp -d", std::unexpected(ToolError{ToolFailure::TimedOut, "timed out"}));
  auto state = printer_state(tools, "K");
  ASSERT_FALSE(state);
  EXPECT_EQ(state.error(), "the print system did not answer within 10 seconds");
  auto r = deliver(tools, "K", "t", std::vector<std::uint8_t>{1});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "the print system did not answer within 30 seconds: the printing is not confirmed");
}

TEST(Spooler, LpWithoutJobIdIsNotConfirmed) {
  ScriptedTools tools;
  tools.answer("lpstat -l", ok(kIdle));
  // An id that looks like an option is no id, so deliver stops before follow; no "lpstat -o"
  // answer is scripted for that reason.
  tools.answer("lp -d", ok("request id is -a (1 file(s))\n"));
  auto r = deliver(tools, "K", "t", std::vector<std::uint8_t>{1});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "the print system did not say which job it queued: the printing is not confirmed");
}

// One missing print system gives three outcomes: an empty list, a failure naming CUPS for the
// state, and a failure naming lp for the delivery, where the unreadable state ends up in the log.
TEST(Spooler, WithoutAPrintSystem) {
  ScriptedTools tools;  // every program is missing
  tavelo_testing::LogCapture log;
  auto list = installed(tools);
  ASSERT_TRUE(list);
  EXPECT_TRUE(list->empty());
  auto state = printer_state(tools, "K");
  ASSERT_FALSE(state);
  EXPECT_EQ(state.error(), "this computer has no print system (CUPS) for installed printers");
  auto r = deliver(tools, "K", "t", std::vector<std::uint8_t>{1});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "this computer has no print system (lp) for installed printers");
  EXPECT_TRUE(log.contains("printer state not read before printing, the job is sent anyway: this computer has no "
                           "print system (CUPS) for installed printers"));
}

}  // namespace
}  // namespace restaurant_core::printing::spooler
