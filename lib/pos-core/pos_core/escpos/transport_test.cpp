/*
 * Drives TcpPrinter against FakePrinter servers on the loopback address and checks exact error
 * texts, delivered bytes and elapsed time. Each network test starts its own fake, makes a printer
 * for the port that fake reports, and calls `send` or `paper_status`. Tests that compare received
 * bytes first wait for the fake's connection to close, so the record they read is complete. The
 * TcpPrinterSlow tests wait out the real connect and I/O budgets.
 */
#include "pos_core/escpos/transport.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tavelo_testing/fake_printer.hpp"

namespace pos_core::escpos {
namespace {

using tavelo_testing::FakePrinter;
using tavelo_testing::FakePrinterOptions;
using Clock = std::chrono::steady_clock;

// Success becomes "ok", so one expected string per row covers both accepted and refused addresses.
std::string message_of(const Result<TcpPrinter>& r) { return r ? std::string("ok") : r.error().message; }

TEST(TcpPrinter, AddressChecks) {
  struct Case {
    std::string host;
    std::uint32_t port;
    std::string want;
  };
  // 253 and 254 bytes sit on either side of the length limit. "bad host" with port 0 breaks both
  // rules and must give the host's message, which fixes the order of the checks.
  const std::vector<Case> cases = {
      {" 192.168.1.50 ", 9100, "ok"},
      {"printer-1.local_x", 9100, "ok"},
      {std::string(253, 'a'), 9100, "ok"},
      {std::string(254, 'a'), 9100, "Printer address contains invalid characters"},
      {"", 9100, "Printer address contains invalid characters"},
      {"10.0.0 .9", 9100, "Printer address contains invalid characters"},
      {"bad host", 0, "Printer address contains invalid characters"},
      {"10.0.0.9", 0, "Printer port must be between 1 and 65535"},
      {"10.0.0.9", 65535, "ok"},
  };
  for (const auto& c : cases) EXPECT_EQ(message_of(TcpPrinter::make(c.host, c.port)), c.want) << c.host;
}

TEST(TcpPrinter, LabelsAndAddresses) {
  auto v4 = TcpPrinter::make(" 192.168.1.50 ", 9100);
  ASSERT_TRUE(v4);
  EXPECT_EQ(v4->address(), "192.168.1.50:9100");
  EXPECT_EQ(v4->label(), "192.168.1.50:9100");
  auto v6 = TcpPrinter::make("fe80::1", 9100);
  ASSERT_TRUE(v6);
  EXPECT_EQ(v6->address(), "[fe80::1]:9100");
  // The label has no brackets, so the text reads "fe80::1:9100" while the address to connect to is
  // "[fe80::1]:9100".
  EXPECT_EQ(v6->offline("no answer").message, "Printer fe80::1:9100 is not reachable: no answer");
}

TEST(TcpPrinter, SendsTheWholeJobOverIpv6) {
  auto fake = FakePrinter::start({.ipv6 = true});
  auto printer = TcpPrinter::make(" ::1 ", fake->port());
  ASSERT_TRUE(printer);
  EXPECT_EQ(printer->address(), "[::1]:" + std::to_string(fake->port()));
  EXPECT_EQ(printer->label(), "::1:" + std::to_string(fake->port()));
  std::vector<std::uint8_t> job(200000);
  // Because 7 is odd, the pattern runs through all 256 byte values before it repeats (0, 7, 14 and
  // so on), so swapped or altered pieces show up in the comparison.
  for (std::size_t i = 0; i < job.size(); ++i) job[i] = static_cast<std::uint8_t>(i * 7);
  ASSERT_TRUE(printer->send(job));
  ASSERT_TRUE(fake->wait_closed(1, std::chrono::seconds(5)));
  EXPECT_EQ(fake->connections()[0].bytes, job);
}

TEST(TcpPrinter, ClosedPortIsNotReachable) {
  // The inner scope ends the fake before the connection is tried. Its port number is then one that
  // was just in use but has no listener, which gives a prompt refusal and not a timeout.
  std::uint16_t port;
  {
    auto fake = FakePrinter::start();
    port = fake->port();
  }
  auto printer = TcpPrinter::make("127.0.0.1", port);
  auto r = printer->send(std::vector<std::uint8_t>{1, 2, 3});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ErrorKind::Offline);
  EXPECT_EQ(r.error().message,
            "Printer 127.0.0.1:" + std::to_string(port) + " is not reachable: Connection refused");
}

TEST(TcpPrinter, PaperStatusAnswers) {
  struct Case {
    std::optional<std::uint8_t> byte;
    bool close;
    PaperStatus want;
  };
  // 0x12 has just the fixed bits 1 and 4, so the paper is fine. 0x1E adds bits 2 and 3 (near end),
  // 0x72 adds bits 5 and 6 (out), and 0x7E has both pairs, where out wins. 0x13 sets bit 0 and
  // 0x80 sets bit 7, so neither is a valid answer.
  const std::vector<Case> cases = {
      {0x12, false, PaperStatus::Ok},      {0x1E, false, PaperStatus::NearEnd},
      {0x72, false, PaperStatus::Out},     {0x7E, false, PaperStatus::Out},
      {0x13, false, PaperStatus::Unknown}, {0x80, false, PaperStatus::Unknown},
      {std::nullopt, true, PaperStatus::Unknown},
  };
  for (const auto& c : cases) {
    auto fake = FakePrinter::start({.status_byte = c.byte, .close_on_status = c.close});
    auto printer = TcpPrinter::make("127.0.0.1", fake->port());
    auto status = printer->paper_status(kPaperStatusWait);
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, c.want) << int(c.byte.value_or(0));
  }
}

TEST(TcpPrinter, PaperQuerySendsOnlyTheStatusRequest) {
  auto fake = FakePrinter::start({.close_on_status = true});
  auto printer = TcpPrinter::make("127.0.0.1", fake->port());
  // Closing on the request ends the query early. An unknown paper state is still a successful
  // result, hence the plain truth check.
  ASSERT_TRUE(printer->paper_status(kPaperStatusWait));
  ASSERT_TRUE(fake->wait_closed(1, std::chrono::seconds(5)));
  EXPECT_EQ(fake->connections()[0].bytes, (std::vector<std::uint8_t>{0x10, 0x04, 0x04}));
}

TEST(TcpPrinter, SilentPrinterGivesUnknownAfterTheWait) {
  auto fake = FakePrinter::start();
  auto printer = TcpPrinter::make("127.0.0.1", fake->port());
  const auto t0 = Clock::now();
  auto status = printer->paper_status(std::chrono::milliseconds(300));
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, PaperStatus::Unknown);
  // 10 ms of slack under the 300 ms wait allows for clock and timer granularity.
  EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(290));
}

// Slow: waits for the 3-second connect budget.
TEST(TcpPrinterSlow, FullBacklogIsNoAnswer) {
  auto fake = FakePrinter::unanswering();
  auto printer = TcpPrinter::make("127.0.0.1", fake->port());
  const auto t0 = Clock::now();
  auto r = printer->send(std::vector<std::uint8_t>{1});
  const auto took = Clock::now() - t0;
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "Printer 127.0.0.1:" + std::to_string(fake->port()) + " is not reachable: no answer");
  // The lower bound shows that the 3-second budget was really used; the upper one leaves 1.5
  // seconds for a loaded machine.
  EXPECT_GE(took, std::chrono::milliseconds(2900));
  EXPECT_LT(took, std::chrono::milliseconds(4500));
}

// A job of receipt size (60 KB, far less than this machine's socket buffers
// hold) to printers of each kind: only the one that takes every byte, even
// slowly, has printed. A job is done when the printer's TCP stack has it,
// not when this machine's kernel has queued it.
TEST(TcpPrinter, AJobCountsOnlyWhenThePrinterTookEveryByte) {
  struct Case {
    std::string name;
    FakePrinterOptions printer;
    std::optional<std::string> reason;  // none: the job printed
    std::chrono::milliseconds budget = kPrinterIoTimeout;
  };
  FakePrinterOptions never_reads, resets, slow;
  never_reads.stop_reading = true;
  resets.reset_after = 100;
  // At 256 bytes every 2 ms, 60,000 bytes need about 235 reads, or roughly half a second, well
  // inside the 10-second default budget.
  slow.pace = tavelo_testing::ReadPace{256, std::chrono::milliseconds(2)};
  const std::vector<Case> cases = {
      {"never reads", never_reads, "the job was not accepted in time", std::chrono::milliseconds(500)},
      {"reads 100 bytes, then resets", resets, "reset"},
      {"reads slowly but completely", slow, std::nullopt},
  };
  const std::vector<std::uint8_t> job(60'000, 0x41);
  for (const Case& c : cases) {
    auto fake = FakePrinter::start(c.printer);
    auto printer = TcpPrinter::make("127.0.0.1", fake->port());
    printer->set_io_timeout(c.budget);
    const auto t0 = Clock::now();
    auto r = printer->send(job);
    const auto took = Clock::now() - t0;
    const std::string label = "Printer 127.0.0.1:" + std::to_string(fake->port()) + " is not reachable: ";
    if (!c.reason) {
      EXPECT_TRUE(r) << c.name << ": " << (r ? "" : r.error().message);
      // Returned only once the printer's side had the whole job.
      EXPECT_EQ(fake->taken(0), job.size()) << c.name;
      ASSERT_TRUE(fake->wait_closed(1, std::chrono::seconds(5))) << c.name;
      EXPECT_EQ(fake->connections()[0].bytes, job) << c.name;
      continue;
    }
    // A wrong success is recorded without ending the test, so the remaining cases still run, and
    // `continue` keeps the code below from reading an error that does not exist.
    if (r) {
      ADD_FAILURE() << c.name << ": printed";
      continue;
    }
    EXPECT_EQ(r.error().kind, ErrorKind::Offline) << c.name;
    // "reset" is a marker for this branch, not a text to compare with.
    if (*c.reason == "reset") {
      // Told at once, by the system's own text for the reset: which one
      // depends on the step the reset lands on (a write, or the end of the
      // job once the connection is gone).
      const std::string& m = r.error().message;
      EXPECT_TRUE(m == label + "Connection reset by peer" || m == label + "Broken pipe" ||
                  m == label + "Transport endpoint is not connected")
          << c.name << ": " << m;
      // Two seconds is far below the 10-second budget, so passing means the reset itself ended the
      // send.
      EXPECT_LT(took, std::chrono::seconds(2)) << c.name;
      EXPECT_LT(fake->taken(0), job.size()) << c.name;
    } else {
      EXPECT_EQ(r.error().message, label + *c.reason) << c.name;
      EXPECT_GE(took, c.budget) << c.name;
    }
  }
}

// A printer that talks by itself while a job goes out (an automatic status)
// does not stop the job from being handed over.
TEST(TcpPrinter, WhatThePrinterSaysMeanwhileIsDropped) {
  auto fake = FakePrinter::start({.status_byte = 0x12});
  auto printer = TcpPrinter::make("127.0.0.1", fake->port());
  std::vector<std::uint8_t> job;
  // The job is 2000 status requests, 6000 bytes in all, so the fake has cause to answer while the
  // job is still going out. Closing a socket with unread input can reset the connection, which is
  // why the answers must be read and dropped.
  for (int i = 0; i < 2000; ++i) job.insert(job.end(), {0x10, 0x04, 0x04});
  ASSERT_TRUE(printer->send(job));
  ASSERT_TRUE(fake->wait_closed(1, std::chrono::seconds(5)));
  EXPECT_EQ(fake->connections()[0].bytes, job);
}

// Slow: waits for the 10-second hand-over budget, for a job far larger than
// the socket buffers and for one that fits in them.
TEST(TcpPrinterSlow, PrinterThatStopsReadingTimesOut) {
  // 64 MiB cannot all be queued, so the writing itself stalls; 60,000 bytes are queued at once and
  // the wait for the acknowledgement stalls. Both must end with the same text.
  for (const std::size_t size : {std::size_t{64u << 20}, std::size_t{60'000}}) {
    auto fake = FakePrinter::start({.stop_reading = true});
    auto printer = TcpPrinter::make("127.0.0.1", fake->port());
    const std::vector<std::uint8_t> job(size, 0x41);
    const auto t0 = Clock::now();
    auto r = printer->send(job);
    const auto took = Clock::now() - t0;
    ASSERT_FALSE(r) << size;
    EXPECT_EQ(r.error().message, "Printer 127.0.0.1:" + std::to_string(fake->port()) +
                                     " is not reachable: the job was not accepted in time");
    EXPECT_GE(took, std::chrono::milliseconds(9900)) << size;
    EXPECT_LT(took, std::chrono::milliseconds(12000)) << size;
  }
}

}  // namespace
}  // namespace pos_core::escpos
