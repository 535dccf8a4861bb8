/*
 * Checks the two halves of opening a cash drawer: cash_kick_target turns payments and the till's
 * settings into an optional target, and kick_drawer sends the pulse to a given target and records
 * the outcome. The first half reads the settings through a SaleApp's connection. The second goes
 * through a DrawerPort, here a network send to a FakePrinter or a port that throws, and its
 * outcome is read back from the audit_event table.
 */
#include "pos_core/drawer/kick.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "pos_core/json/value.hpp"
#include "tavelo_testing/fake_printer.hpp"
#include "tavelo_testing/sale_app.hpp"

namespace pos_core::drawer {
namespace {

using types::PaymentInput;

types::Settings drawer_settings(bool enabled, bool open_on_cash, std::string host = "10.0.0.7") {
  types::Settings s;
  s.cash_drawer.enabled = enabled;
  s.cash_drawer.open_on_cash = open_on_cash;
  s.cash_drawer.connection = types::DrawerConnection::Network;
  s.cash_drawer.host = std::move(host);
  s.cash_drawer.port = 9100;
  return s;
}

// Amounts stay text, so a case can hold one that is not a number, such as "lots".
std::vector<PaymentInput> rows(std::initializer_list<std::pair<const char*, const char*>> list) {
  std::vector<PaymentInput> out;
  for (auto [mode, amount] : list) out.push_back({mode, amount, std::nullopt, std::nullopt});
  return out;
}

tavelo_testing::SaleAppOptions with(types::Settings settings, std::shared_ptr<const DrawerPort> port = nullptr) {
  tavelo_testing::SaleAppOptions o;
  o.settings = std::move(settings);
  o.drawer = std::move(port);
  return o;
}

TEST(CashKickTarget, OnlyCashThatMovesOpensTheDrawer) {
  tavelo_testing::SaleApp till(with(drawer_settings(true, true)));
  struct Case {
    std::vector<PaymentInput> payments;
    bool opens;
  };
  // One nonzero cash row is enough: in case 2 Cash A adds nothing but Cash B's 5 opens the drawer.
  // The sign does not matter, an unreadable amount counts as no cash, and mode names match after
  // trimming but with their case kept.
  const Case cases[] = {
      {rows({{"Card", "50.00"}, {"Cash B", "50.00"}}), true},
      {rows({{"Card", "100.00"}}), false},
      {rows({{"Cash A", "0"}, {"Cash B", "5"}}), true},
      {rows({{"Cash A", "0.00"}}), false},
      {rows({{"Cash B", "-12.50"}}), true},  // a cash refund
      {rows({{"Cash B", "lots"}, {"Card", "5"}}), false},
      {rows({{" Cash A ", "3"}}), true},
      {rows({{"cash a", "3"}}), false},
      {{}, false},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    auto t = cash_kick_target(till.conn(), cases[i].payments);
    EXPECT_EQ(t.has_value(), cases[i].opens) << i;
    if (t) {
      EXPECT_EQ(t->text(), "10.0.0.7:9100");
    }
  }
}

TEST(CashKickTarget, SettingsThatGiveNoTarget) {
  // One setting differs each time: drawer disabled, not opened on cash, and a host of blanks only.
  // The cash row would open the drawer otherwise.
  for (const auto& s : {drawer_settings(false, true), drawer_settings(true, false), drawer_settings(true, true, "  ")}) {
    tavelo_testing::SaleApp till(with(s));
    EXPECT_FALSE(cash_kick_target(till.conn(), rows({{"Cash B", "5"}})));
  }
}

struct Audit {
  std::string event;
  std::string detail;
  std::optional<std::string> actor;
};

// Rows come back in id order, so index 0 is the first attempt made on that till.
std::vector<Audit> drawer_audits(tavelo_testing::SaleApp& till) {
  std::vector<Audit> out;
  auto st = till.conn().prepare(
      "SELECT event_type, detail_json, actor FROM audit_event WHERE entity_type = 'Cash Drawer' ORDER BY id");
  while (st && *st->step()) out.push_back({st->text(0), st->text(1), st->opt_text(2)});
  return out;
}

class FailingPort final : public DrawerPort {
 public:
  Result<std::vector<std::string>> list_printers() const override { return std::vector<std::string>{}; }
  // Throws instead of returning an error Result, so the kick has to turn an exception into an
  // ordinary failure.
  Result<void> send(const DrawerTarget&, std::span<const std::uint8_t>) const override {
    throw std::runtime_error("port broke");
  }
};

TEST(KickDrawer, AuditsEveryAttempt) {
  class NetworkPort final : public DrawerPort {
   public:
    Result<std::vector<std::string>> list_printers() const override { return std::vector<std::string>{}; }
    Result<void> send(const DrawerTarget& t, std::span<const std::uint8_t> bytes) const override {
      return send_network(t, bytes);
    }
  };
  // The settings stay at their defaults because the target is passed in directly.
  tavelo_testing::SaleApp till(with({}, std::make_shared<NetworkPort>()));
  auto fake = tavelo_testing::FakePrinter::start();
  const auto open = DrawerTarget::network(fake->host(), fake->port());
  ASSERT_TRUE(till.app().kick_drawer(open, "u1", "sale", "inv-1"));
  // The bytes are compared only after the printer has seen the connection close, otherwise the
  // pulse might still be arriving.
  ASSERT_TRUE(fake->wait_closed(1, std::chrono::seconds(5)));
  EXPECT_EQ(fake->connections().at(0).bytes, std::vector<std::uint8_t>(kKickPulse.begin(), kKickPulse.end()));

  std::uint16_t closed = 0;
  {
    // The printer lives only inside this block; afterwards its port number is known but nothing of
    // this test listens there.
    auto gone = tavelo_testing::FakePrinter::start();
    closed = gone->port();
  }
  const auto shut = DrawerTarget::network("127.0.0.1", closed);
  auto failed = till.app().kick_drawer(shut, std::nullopt, "return", "inv-2");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, ErrorKind::Validation);
  // Must be an ASSERT: the substr below cuts off this prefix by length.
  ASSERT_TRUE(failed.error().message.starts_with("The cash drawer did not open: Printer 127.0.0.1:"))
      << failed.error().message;

  const auto audits = drawer_audits(till);
  ASSERT_EQ(audits.size(), 2u);
  EXPECT_EQ(audits[0].event, "drawer_opened");
  // Doubled braces are fmt's escape for literal ones. The text is compared exactly, so key order
  // and spacing count.
  EXPECT_EQ(audits[0].detail, fmt::format(R"({{"reason":"sale","target":"127.0.0.1:{}"}})", fake->port()));
  EXPECT_EQ(audits[0].actor, "u1");
  EXPECT_EQ(audits[1].event, "drawer_failed");
  const std::string error = failed.error().message.substr(std::string_view("The cash drawer did not open: ").size());
  // The audit row keeps the bare printer error, while the caller's message has the prefix in
  // front.
  EXPECT_EQ(audits[1].detail,
            fmt::format(R"({{"error":"{}","reason":"return","target":"127.0.0.1:{}"}})", error, closed));
  EXPECT_EQ(audits[1].actor, std::nullopt);
}

TEST(KickDrawer, APortThatThrowsOrIsMissingFailsTheKickOnly) {
  tavelo_testing::SaleApp broken(with({}, std::make_shared<FailingPort>()));
  auto r = broken.app().kick_drawer(DrawerTarget::printer("Receipt"), "u1", "sale", "inv-1");
  ASSERT_FALSE(r);
  // The exception's own text, "port broke", ends the message after both prefixes.
  EXPECT_EQ(r.error().message, "The cash drawer did not open: drawer task failed: port broke");
  EXPECT_EQ(drawer_audits(broken).at(0).event, "drawer_failed");

  // No port is given here. The kick still fails as a value and still leaves one audit row.
  tavelo_testing::SaleApp none;
  EXPECT_FALSE(none.app().kick_drawer(DrawerTarget::printer("Receipt"), "u1", "sale", "inv-1"));
  EXPECT_EQ(drawer_audits(none).size(), 1u);
}

}  // namespace
}  // namespace pos_core::drawer
