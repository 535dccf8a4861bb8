/*
 * Tests the path from settings to target without any I/O, then the network send against a fake
 * printer on a real socket. The send tests build their targets directly, so hosts that the
 * settings check would let through still meet the printer's own host rule.
 */
#include "pos_core/drawer/drawer.hpp"

#include <gtest/gtest.h>

#include "tavelo_testing/fake_printer.hpp"

namespace pos_core::drawer {
namespace {

using types::CashDrawerSettings;
using types::DrawerConnection;

CashDrawerSettings network(std::optional<std::string> host, std::uint32_t port) {
  CashDrawerSettings s;
  s.connection = DrawerConnection::Network;
  s.host = std::move(host);
  s.port = port;
  return s;
}

// Fills in a host and port 0 as well: the network branch would refuse that port, so a passing case
// shows that a printer drawer ignores both fields.
CashDrawerSettings printer(std::optional<std::string> name) {
  CashDrawerSettings s;
  s.connection = DrawerConnection::Printer;
  s.printer_name = std::move(name);
  s.host = "10.0.0.9";
  s.port = 0;
  return s;
}

TEST(DrawerTarget, FromSettings) {
  struct Case {
    CashDrawerSettings settings;
    std::string want;  // the target's text, or the refusal
  };
  // The case with neither host nor port expects kNoHost, which fixes the order of the two checks.
  const Case cases[] = {
      {network(" 10.0.0.7 ", 9100), "10.0.0.7:9100"},
      {network("192.168.1.50", 9100), "192.168.1.50:9100"},
      {network("10.0.0.7", 0), std::string(kBadPort)},
      {network("10.0.0.7", 70000), std::string(kBadPort)},
      {network(std::nullopt, 0), std::string(kNoHost)},
      {network("   ", 9100), std::string(kNoHost)},
      {printer(" Receipt "), "printer Receipt"},
      {printer("Front_Printer"), "printer Front_Printer"},
      {printer(std::nullopt), std::string(kNoPrinter)},
      {printer("  "), std::string(kNoPrinter)},
  };
  for (const auto& c : cases) {
    auto t = target(c.settings);
    EXPECT_EQ(t ? t->text() : t.error().message, c.want);
    if (!t) {
      EXPECT_EQ(t.error().kind, ErrorKind::Validation);
    }
  }
}

TEST(DrawerNetwork, PrinterGetsExactlyThePulse) {
  auto fake = tavelo_testing::FakePrinter::start();
  ASSERT_TRUE(send_network(DrawerTarget::network(fake->host(), fake->port()), kKickPulse));
  // The bytes are compared only after the connection has closed, so the recording is complete and
  // extra bytes after the pulse would show.
  ASSERT_TRUE(fake->wait_closed(1, std::chrono::seconds(5)));
  EXPECT_EQ(fake->connections().at(0).bytes, std::vector<std::uint8_t>({0x1B, 0x70, 0x00, 0x19, 0xFA}));
}

TEST(DrawerNetwork, RefusedHostsAndClosedPort) {
  // Hosts outside the printers' host rule never reach the resolver.
  for (std::string host : {std::string("a b"), std::string("a/b"), std::string(254, 'a'), std::string("h\xC3\xA9")}) {
    auto r = send_network(DrawerTarget::network(host, 9100), kKickPulse);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "Printer address contains invalid characters") << host;
  }
  // The fake is destroyed at the end of the inner block, which leaves a port number that was just
  // in use and now has no listener.
  std::uint16_t closed = 0;
  {
    auto fake = tavelo_testing::FakePrinter::start();
    closed = fake->port();
  }
  auto r = send_network(DrawerTarget::network("127.0.0.1", closed), kKickPulse);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ErrorKind::Offline);
  // Matches the host and colon only, since the port differs between runs.
  EXPECT_NE(r.error().message.find("127.0.0.1:"), std::string::npos) << r.error().message;
}

}  // namespace
}  // namespace pos_core::drawer
