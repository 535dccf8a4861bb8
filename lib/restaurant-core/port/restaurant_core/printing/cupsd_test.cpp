// Installed printers through a private CUPS scheduler: cupsd started by the
// test as its own child on a loopback port and a socket in a temporary
// folder, raw queues on three test backends (capture, stall, fault), and
// the till's tools pointed at it with CUPS_SERVER.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "restaurant_core/printing/connector.hpp"
#include "restaurant_core/printing/cups_tools.hpp"
#include "restaurant_core/printing/system_drawer.hpp"
#include "restaurant_testing/private_cupsd.hpp"
#include "pos_core/json/record.hpp"
#include "restaurant_core/printing/printers.hpp"
#include "restaurant_core/service/commands.hpp"
#include "restaurant_core/service/restaurant.hpp"
#include "restaurant_testing/outlet.hpp"
#include "restaurant_testing/service.hpp"
#include "tavelo_testing/cashiers.hpp"
#include "tavelo_testing/parsed_json.hpp"

extern char** environ;

namespace restaurant_core::printing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using restaurant_testing::slurp;

// The till's name for the printer and the CUPS queue are separate, and tests give them different
// values ("Kitchen" on queue "Empty") to show that the error texts name the queue.
PrinterConfig queue_printer(std::string name, std::string queue) {
  PrinterConfig p;
  p.name = std::move(name);
  p.connection = PrinterConnection::Installed;
  p.queue = std::move(queue);
  p.profile = pos_core::escpos::preset_80();
  return p;
}

// Within each run of 256 bytes every value occurs once, as 31 is odd, and the xor with the block
// number makes neighbouring blocks differ: byte 0 is 0, byte 256 is 1. A block that is lost,
// doubled or swapped therefore shows in a comparison, which a plainly repeating pattern would
// hide.
std::vector<std::uint8_t> sample_job(std::size_t n) {
  std::vector<std::uint8_t> job(n);
  for (std::size_t i = 0; i < n; ++i) job[i] = static_cast<std::uint8_t>((i * 31) ^ (i >> 8));
  return job;
}

// Each test gets a scheduler of its own, so queues and jobs do not carry over. `cupsd_` is
// declared before `system_` and is therefore built first and destroyed last, which keeps the
// scheduler there for as long as the fixture's connector.
class Cupsd : public ::testing::Test {
 protected:
  // A fatal failure in SetUp makes gtest skip the test body, so a scheduler that did not start is
  // reported once with its log and not as a string of failed sends.
  void SetUp() override { ASSERT_TRUE(cupsd_.up()) << cupsd_.log(); }
  restaurant_testing::PrivateCupsd cupsd_;
  std::shared_ptr<SystemConnector> system_ = std::make_shared<SystemConnector>(std::make_shared<CupsTools>());
};

using CupsdSlow = Cupsd;

TEST_F(Cupsd, JobLandsByteForByte) {
  const fs::path capture = cupsd_.dir() / "capture.bin";
  ASSERT_TRUE(cupsd_.queue("Kitchen", "capture:" + capture.string())) << cupsd_.log();
  const auto job = sample_job(20000);
  auto r = system_->send(queue_printer("Kitchen", "Kitchen"), job);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(*r, Delivery::Confirmed);
  // The capture file may still be growing when the send returns, so the loop waits for the full
  // size, at most 50 times 100 ms. The comparison after it covers the whole content and so also
  // catches surplus bytes.
  for (int i = 0; i < 50 && slurp(capture).size() < job.size(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(slurp(capture), std::string(job.begin(), job.end()));
  auto names = system_->installed_printers();
  ASSERT_TRUE(names);
  // The scheduler is private, so the list holds this one queue whatever printers the machine has.
  EXPECT_EQ(*names, std::vector<std::string>{"Kitchen"});
}

TEST_F(Cupsd, DrawerPulseReachesTheReceiptQueue) {
  const fs::path capture = cupsd_.dir() / "drawer.bin";
  ASSERT_TRUE(cupsd_.queue("Receipt", "capture:" + capture.string())) << cupsd_.log();
  SystemDrawer drawer(std::make_shared<CupsTools>());
  auto r = drawer.send(pos_core::drawer::DrawerTarget::printer("Receipt"), pos_core::drawer::kKickPulse);
  ASSERT_TRUE(r) << r.error().message;
  for (int i = 0; i < 50 && slurp(capture).size() < 5; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // The length is given because the third byte is NUL; without it the string would end after two
  // bytes.
  EXPECT_EQ(slurp(capture), std::string("\x1B\x70\x00\x19\xFA", 5));
  auto names = drawer.list_printers();
  ASSERT_TRUE(names);
  EXPECT_EQ(*names, std::vector<std::string>{"Receipt"});
  // "Nowhere" is a well-formed name, so it passes the drawer's own check and is refused by lp.
  // Only the prefix is compared, since the rest is the wording of CUPS.
  auto unknown = drawer.send(pos_core::drawer::DrawerTarget::printer("Nowhere"), pos_core::drawer::kKickPulse);
  ASSERT_FALSE(unknown);
  EXPECT_TRUE(unknown.error().message.starts_with("lp failed: ")) << unknown.error().message;
}

TEST_F(Cupsd, PausedQueueIsResumedAndPrints) {
  const fs::path capture = cupsd_.dir() / "paused.bin";
  ASSERT_TRUE(cupsd_.queue("K", "capture:" + capture.string())) << cupsd_.log();
  // A disabled queue still accepts jobs but holds them, so a send that merely handed the job over
  // would not get it printed.
  ASSERT_EQ(cupsd_.run({"cupsdisable", "K"}), 0);
  std::string listing;
  cupsd_.run({"lpstat", "-l", "-p", "K"}, &listing);
  // Makes sure that the queue really is paused before the send; otherwise the test would pass
  // without a resume.
  ASSERT_TRUE(listing.starts_with("printer K disabled since")) << listing;
  auto r = system_->send(queue_printer("Kitchen", "K"), sample_job(100));
  ASSERT_TRUE(r) << r.error().message;
}

TEST_F(Cupsd, OutOfPaperTakesTheJobOffTheQueue) {
  // The backend reports the state named after the colon, which the connector has to turn into the
  // "out of paper" of the message below.
  ASSERT_TRUE(cupsd_.queue("Empty", "fault:media-empty-error")) << cupsd_.log();
  auto r = system_->send(queue_printer("Kitchen", "Empty"), sample_job(100));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message,
            "Printer installed printer Empty did not take the job: the printer is out of paper: the job was taken off "
            "the computer's print queue and is sent again once the printer is back");
  // The message alone does not prove the cancel. `lpstat -o` lists the jobs still waiting, and one
  // left there could print later, in addition to the job sent again.
  std::string jobs;
  cupsd_.run({"lpstat", "-o", "Empty"}, &jobs);
  EXPECT_EQ(jobs, "");
}

// The alias gives these tests a suite name of their own, so a gtest filter can leave out the ones
// that wait for seconds.
TEST_F(CupsdSlow, JobStillQueuedAfterTwentySeconds) {
  // A stall of 60 seconds is well past the connector's wait of 20, so the job cannot finish in
  // time.
  ASSERT_TRUE(cupsd_.queue("Slow", "stall:60")) << cupsd_.log();
  const auto t0 = Clock::now();
  auto r = system_->send(queue_printer("Kitchen", "Slow"), sample_job(100));
  const auto took = Clock::now() - t0;
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message,
            "Printer installed printer Slow did not take the job: the printer did not confirm the job within 20 "
            "seconds: the job was taken off the computer's print queue and is sent again once the printer is back");
  // The lower bound shows that the connector does not give up early; the upper one leaves five
  // seconds for handing the job over, polling and taking it off the queue.
  EXPECT_GE(took, std::chrono::seconds(20));
  EXPECT_LT(took, std::chrono::seconds(25));
}

TEST_F(CupsdSlow, OneJobAtATimePerQueue) {
  ASSERT_TRUE(cupsd_.queue("A", "stall:2")) << cupsd_.log();
  ASSERT_TRUE(cupsd_.queue("B", "stall:2")) << cupsd_.log();
  // The three threads share this one wrapper; it has to hold back a second job for the same queue
  // without delaying other queues.
  OneJobAtATime one(system_);
  struct Span {
    std::string queue;
    Clock::time_point begin, end;
  };
  // Guards `spans` only and is taken after the send has returned. Held during the send, it would
  // put the jobs in a row itself and the test would prove nothing.
  std::mutex mu;
  std::vector<Span> spans;
  auto send = [&](std::string queue) {
    const auto begin = Clock::now();
    auto r = one.send(queue_printer(queue, queue), sample_job(100));
    EXPECT_TRUE(r) << r.error().message;
    std::lock_guard lock(mu);
    spans.push_back({queue, begin, Clock::now()});
  };
  const auto t0 = Clock::now();
  std::vector<std::thread> threads;
  threads.emplace_back(send, "A");
  threads.emplace_back(send, "A");
  threads.emplace_back(send, "B");
  // After the joins no thread writes to `spans` any more, so it is read below without the lock.
  for (auto& t : threads) t.join();
  std::vector<Clock::duration> a_ends, b_ends;
  // The ends are measured from the common start `t0`, which makes them comparable across the
  // threads.
  for (const auto& s : spans) (s.queue == "A" ? a_ends : b_ends).push_back(s.end - t0);
  ASSERT_EQ(a_ends.size(), 2u);
  // The threads finish in no fixed order, so the ends are sorted before their gap is taken. With
  // stalls of 2 s, A's jobs end near 2 s and 4 s, a gap above the 1.5 s asked for; side by side,
  // the gap would be close to zero. B ends near 2 s, before A's second.
  std::sort(a_ends.begin(), a_ends.end());
  // Queue A's second job was handed over only when the first had left the
  // queue (about 2 s each); queue B's ran beside them.
  EXPECT_GE(a_ends[1] - a_ends[0], std::chrono::milliseconds(1500));
  EXPECT_LT(b_ends[0], a_ends[1]);
}

// A bill of 10.00 settled in cash with its receipt, on a till whose bill
// printer is the installed queue `queue`.
struct SettledOnQueue {
  restaurant_testing::Service s;
  RestResult<service::SettleResult> paid;

  SettledOnQueue(std::shared_ptr<const PrinterConnector> connector, const std::string& queue)
      : s(R"({"enabled":1})", [&](service::Setup& setup) { setup.connector = std::move(connector); }) {
    auto& r = s.restaurant();
    s.exec(restaurant_testing::catalogue_item_sql("BURGER", "500"));
    EXPECT_TRUE(r.app().with_db([](pos_core::db::Connection& c) -> pos_core::Result<void> {
      tavelo_testing::add_cashier(c, {"sara", "Sara", "2468", {"Cashier"}});
      return {};
    }));
    // The cashier was written straight to the database, so the session is refreshed before the
    // unlock that needs him.
    r.app().refresh_session();
    EXPECT_TRUE(r.app().unlock("sara", "2468"));
    // The receipt flag makes this printer the one for bills; it has to be saved before the
    // settlement that prints.
    PrinterConfig counter = queue_printer("Counter", queue);
    counter.receipt = true;
    EXPECT_TRUE(r.db([&](pos_core::db::Connection& c) { return save_printers(c, {counter}); }));
    // Two at 5.00 make the 10.00 that the payment below covers; with 50 tendered, the change is
    // 40.00.
    EXPECT_TRUE(service::order_create(r, tavelo_testing::parsed(
        R"({"local_id":"O-1","order_type":"takeaway","items":[{"line_id":"L1","item_code":"BURGER","qty":"2","rate":"5.00"}]})")));
    auto input = pos_core::json::read<service::SettleInput>(tavelo_testing::parsed(
        R"({"request":{"orderLocalId":"O-1","split":{"mode":"none"}},"partId":"all",)"
        R"("payments":[{"modeOfPayment":"Mode 0","amount":"10.00"}],"tendered":"50","printReceipt":true})"));
    EXPECT_TRUE(input) << input.error();
    // Input that could not be read becomes an error in `paid`, so the expected is not dereferenced
    // while it holds no value.
    paid = input ? r.settle_bill(*input) : error::fail(RestError(ErrorCode::Validation, input.error()));
  }
};

// A settled bill's receipt on the till's installed bill printer: one job,
// the drawer pulse first, then the receipt.
TEST_F(Cupsd, ASettledBillsReceiptReachesTheBillPrintersQueue) {
  const fs::path capture = cupsd_.dir() / "receipt.bin";
  ASSERT_TRUE(cupsd_.queue("Counter", "capture:" + capture.string())) << cupsd_.log();
  SettledOnQueue t(system_, "Counter");
  const auto& paid = t.paid;
  ASSERT_TRUE(paid) << paid.error().message;
  ASSERT_TRUE(paid->receipt);
  EXPECT_TRUE(paid->receipt->ok) << paid->receipt->problem.value_or("");
  EXPECT_EQ(paid->receipt->printer, "Counter");
  EXPECT_EQ(paid->change, "40.00");
  std::string got;
  // The length of the receipt is not known beforehand, so the loop waits for a word printed on it,
  // for up to five seconds. `got` keeps the last content read, also when the wait runs out.
  for (int i = 0; i < 50 && (got = slurp(capture)).find("Change") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_GE(got.size(), 7u);
  // The first five bytes are the same pulse as in the drawer test and the next two begin the
  // receipt, so this fixes their order within one job.
  EXPECT_EQ(got.substr(0, 7), std::string("\x1B\x70\x00\x19\xFA\x1B\x40", 7));
  EXPECT_NE(got.find("T1-000001"), std::string::npos);
  // The first print of a bill must not carry the mark of a repeated one.
  EXPECT_EQ(got.find("REPRINT"), std::string::npos);
}

// A receipt the queue gave up on is not sent again by anything: its problem
// says to print it again from the bill (a kitchen ticket's says it is sent
// again, as its queue does). The sale stands.
TEST_F(Cupsd, AReceiptTakenOffTheQueueIsToBePrintedAgainFromTheBill) {
  ASSERT_TRUE(cupsd_.queue("Counter", "fault:media-empty-error")) << cupsd_.log();
  SettledOnQueue t(system_, "Counter");
  ASSERT_TRUE(t.paid) << t.paid.error().message;
  // The payment and the print are reported apart: `paid` holds a value and `settled` is true
  // although the receipt failed, so a printer fault does not undo the sale.
  EXPECT_TRUE(t.paid->settled);
  ASSERT_TRUE(t.paid->receipt);
  EXPECT_FALSE(t.paid->receipt->ok);
  EXPECT_EQ(t.paid->receipt->problem,
            "Printer installed printer Counter did not take the job: the printer is out of paper: the job was taken "
            "off the computer's print queue; print it again from the bill");
}

}  // namespace
}  // namespace restaurant_core::printing
