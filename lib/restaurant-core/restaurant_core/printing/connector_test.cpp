/*
 * Checks the connectors against fake printers on the local machine: how lock keys are formed, that
 * installed printers are refused over TCP, that jobs for one printer do not overlap, and what a
 * paper query shows. The overlap test wraps a recording connector in OneJobAtATime, so its times
 * are taken while the printer's lock is held. The fakes supply the second view, with the bytes and
 * accept times seen at the printer's end.
 */
#include "restaurant_core/printing/connector.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "tavelo_testing/fake_printer.hpp"

namespace restaurant_core::printing {
namespace {

using tavelo_testing::FakePrinter;

// Leaves the connection kind at its default, which must not be Installed for the tests that send
// through TcpConnector.
PrinterConfig network(std::string name, std::string host, std::uint16_t port) {
  PrinterConfig p;
  p.name = std::move(name);
  p.host = std::move(host);
  p.port = port;
  p.profile = pos_core::escpos::preset_80();
  return p;
}

PrinterConfig installed(std::string name, std::optional<std::string> queue) {
  PrinterConfig p;
  p.name = std::move(name);
  p.connection = PrinterConnection::Installed;
  p.queue = std::move(queue);
  p.profile = pos_core::escpos::preset_80();
  return p;
}

TEST(Connector, LockKeys) {
  EXPECT_EQ(lock_key(network("a", " 10.0.0.9", 9100)), lock_key(network("b", "10.0.0.9", 9100)));
  EXPECT_EQ(lock_key(network("a", "Printer.LAN", 9100)), "printer.lan:9100");
  // The host is lowercased and its zero groups shortened before the port is joined on with a
  // colon.
  EXPECT_EQ(lock_key(network("a", "FE80:0:0::1", 9100)), "fe80::1:9100");
  EXPECT_NE(lock_key(network("a", "10.0.0.9", 9100)), lock_key(network("a", "10.0.0.9", 9101)));
  EXPECT_EQ(lock_key(installed("a", " Kitchen ")), "installed printer Kitchen");
  EXPECT_EQ(lock_key(installed("a", std::nullopt)), "installed printer ");
  OneJobAtATime one(std::make_shared<TcpConnector>());
  // Compares pointers, so both names must reach the very same lock object, not just equal keys.
  EXPECT_EQ(one.lock_of(network("bill", " 10.0.0.9", 9100)), one.lock_of(network("kitchen", "10.0.0.9", 9100)));
}

TEST(Connector, TcpConnectorRefusesInstalledPrinters) {
  auto r = TcpConnector().send(installed("K", "Kitchen"), std::vector<std::uint8_t>{1});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), RestError(ErrorCode::Validation,
                                 "This device prints to network printers only: choose the printer's IP address"));
}

// The TCP connector, noting when each send to a port began and ended.
class TimedConnector final : public PrinterConnector {
 public:
  using Clock = std::chrono::steady_clock;
  struct Span {
    std::uint16_t port;
    Clock::time_point begin, end;
  };
  RestResult<Delivery> send(const PrinterConfig& printer, std::span<const std::uint8_t> job) const override {
    const auto begin = Clock::now();
    auto r = tcp_.send(printer, job);
    std::lock_guard lock(mu_);
    // The end time is read after the inner send has returned but still inside the printer's lock.
    // mu_ is needed because sends to different printers finish on different threads.
    spans_.push_back({printer.port, begin, Clock::now()});
    return r;
  }
  RestResult<PaperStatus> paper_status(const PrinterConfig& printer) const override { return tcp_.paper_status(printer); }
  RestResult<std::vector<std::string>> installed_printers() const override { return tcp_.installed_printers(); }
  std::vector<Span> spans() const {
    std::lock_guard lock(mu_);
    return spans_;
  }

 private:
  TcpConnector tcp_;
  mutable std::mutex mu_;
  mutable std::vector<Span> spans_;
};

TEST(Connector, SecondJobForOnePrinterWaitsForTheFirst) {
  auto fake = FakePrinter::start();
  auto other = FakePrinter::start();
  auto timed = std::make_shared<TimedConnector>();
  OneJobAtATime one(timed);
  // 4,194,304 bytes keep each send busy long enough for an overlap to show. Both Bar threads send
  // the same bytes, because either may get the lock first.
  const std::vector<std::uint8_t> job(4u << 20, 0x41);
  std::vector<std::thread> threads;
  for (int i = 0; i < 2; ++i)
    threads.emplace_back([&] { EXPECT_TRUE(one.send(network("Bar", "127.0.0.1", fake->port()), job)); });
  threads.emplace_back([&] { EXPECT_TRUE(one.send(network("Grill", "127.0.0.1", other->port()), job)); });
  // All sends must be over before the spans are read, and the threads use locals of this test by
  // reference.
  for (auto& t : threads) t.join();
  ASSERT_TRUE(fake->wait_closed(2, std::chrono::seconds(10)));
  const auto conns = fake->connections();
  ASSERT_EQ(conns.size(), 2u);
  // Spans of one printer are stored in the order of their sends, as each is added before the lock
  // passes on; the index comparisons below depend on that.
  std::vector<TimedConnector::Span> same;
  for (const auto& s : timed->spans())
    if (s.port == fake->port()) same.push_back(s);
  ASSERT_EQ(same.size(), 2u);
  // The second connection was opened only after the first send had closed its own.
  EXPECT_GE(same[1].begin, same[0].end);
  EXPECT_GE(conns[1].accepted, same[0].end);
  EXPECT_EQ(conns[0].bytes, job);
  EXPECT_EQ(conns[1].bytes, job);
}

TEST(Connector, PaperViews) {
  auto answering = FakePrinter::start({.status_byte = 0x1E});
  auto silent = FakePrinter::start();
  // The fake is destroyed at the end of the block, which leaves a port number where nobody
  // listens.
  std::uint16_t closed;
  {
    auto gone = FakePrinter::start();
    closed = gone->port();
  }
  OneJobAtATime one(std::make_shared<TcpConnector>());
  auto view = [&](std::uint16_t port) {
    const auto printer = network("Bar", "127.0.0.1", port);
    return pos_core::json::to_string(pos_core::json::to_value(paper_view(printer, one.paper_status(printer))));
  };
  EXPECT_EQ(view(answering->port()),
            R"({"printer":"Bar","reachable":true,"paper":"near_end","problem":"Paper is running out"})");
  // A printer that accepts the connection but sends no status counts as reachable with unknown
  // paper, not as an error.
  EXPECT_EQ(view(silent->port()), R"({"printer":"Bar","reachable":true,"paper":"unknown","problem":null})");
  EXPECT_EQ(view(closed), R"({"printer":"Bar","reachable":false,"paper":"unknown","problem":"Printer 127.0.0.1:)" +
                              std::to_string(closed) + R"( is not reachable: Connection refused"})");
}

}  // namespace
}  // namespace restaurant_core::printing
