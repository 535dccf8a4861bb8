// A dish rung up on one screen while another pays the last part of the
// bill: the sample order's dishes all sent to the kitchen, Bill 1 of the
// item split paid, the payment dialog of Bill 2 open, the other screen adds
// Laban x2 and leaves it unsent; the dialog follows the amount and Complete
// pays it. The close that follows names the dishes the payer's screen
// showed unsent: as the dialog first read the order (none), it is refused
// naming the Laban, and the order stays paid; once the Laban was sent, or
// the screen named it as left unsent, the order closes. On one till (two
// screens), Till A paying while the hub adds, and the hub paying while Till
// A adds.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <string_view>
#include <vector>

#include "crossing/sample_outlet.hpp"
#include "crossing/sample_till.hpp"
#include "pos_core/base/money.hpp"

namespace crossing {
namespace {

constexpr std::string_view kByItem = R"({"mode":"item","bills":2,"assign":{"L1":1,"L2":1,"L3":1,"L4":0}})";
constexpr std::string_view kLaban = R"([{"op":"add","line":{"line_id":"L9","item_code":"LABAN","qty":"2"}}])";

enum class Road { OneTill, TillAPays, HubPays };
enum class Then { CloseAsFirstRead, SendTheLaban, NameTheLaban };

std::string road_name(Road r) {
  switch (r) {
    case Road::OneTill: return "one till";
    case Road::TillAPays: return "Till A pays, the hub adds";
    case Road::HubPays: return "the hub pays, Till A adds";
  }
  return "?";
}

std::string amount_of(SampleTill& till, std::string_view part) {
  auto view = till.bill(kByItem);
  if (!view) return "?";
  const auto amount = restaurant_core::bill::part_amount(*view, part);
  return amount ? pos_core::money::fmt(*amount, 2) : "?";
}

Outcome pay(SampleTill& till, std::string_view part, std::string_view amount) {
  const Outcome reserved = till.reserve(kByItem, part);
  if (!reserved.ok) return reserved;
  return till.settle(kByItem, part,
                     fmt::format(R"([{{"modeOfPayment":"Card","amount":"{}","reference":"slip {}"}}])", amount, part));
}

TEST(UnsentClose, ADishAddedWhileTheLastPartIsPaidClosesOnlySentOrNamed) {
  struct Case {
    Road road;
    Then then;
    std::string closes;  // the close's outcome
  };
  const std::string refused =
      "Conflict: Not sent to the kitchen: Laban x2. Send it, or close the order leaving it unsent";
  const std::vector<Case> cases = {
      {Road::OneTill, Then::CloseAsFirstRead, "refused " + refused},
      {Road::OneTill, Then::SendTheLaban, "done (order closed)"},
      {Road::OneTill, Then::NameTheLaban, "done (order closed)"},
      {Road::TillAPays, Then::CloseAsFirstRead, "refused " + refused},
      {Road::TillAPays, Then::SendTheLaban, "done (order closed)"},
      {Road::TillAPays, Then::NameTheLaban, "done (order closed)"},
      {Road::HubPays, Then::CloseAsFirstRead, "refused " + refused},
      {Road::HubPays, Then::SendTheLaban, "done (order closed)"},
      {Road::HubPays, Then::NameTheLaban, "done (order closed)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(road_name(c.road) + ", then " + std::to_string(static_cast<int>(c.then)));
    SampleOutlet outlet(c.road == Road::OneTill ? SampleOutlet::Kind::StandAlone : SampleOutlet::Kind::HubAndTill);
    SampleTill& payer = c.road == Road::TillAPays ? *outlet.paired() : outlet.main();
    SampleTill& other = c.road == Road::HubPays ? *outlet.paired() : outlet.main();
    outlet.main().sample_order();
    ASSERT_TRUE(outlet.main().fire("").ok);
    ASSERT_EQ(outlet.sync(), std::vector<std::string>{});
    const Outcome bill1 = pay(payer, "bill-1", amount_of(payer, "bill-1"));
    ASSERT_TRUE(bill1.ok) << bill1.text;
    ASSERT_EQ(outlet.sync(), std::vector<std::string>{});

    // The payment dialog of Bill 2 opens on an order with every dish sent.
    const std::string first_read = payer.unsent_shown();
    EXPECT_EQ(first_read, "[]");
    const std::string asked = amount_of(payer, "bill-2");
    const Outcome added = other.update(kLaban);
    ASSERT_TRUE(added.ok) << added.text;
    ASSERT_EQ(outlet.sync(), std::vector<std::string>{});
    // The dialog follows: Bill 2 asks for the Laban too, which is not sent.
    const std::string now = amount_of(payer, "bill-2");
    EXPECT_NE(now, asked);
    EXPECT_EQ(payer.unsent_shown(), R"(["L9"])");
    const Outcome paid = pay(payer, "bill-2", now);
    ASSERT_TRUE(paid.ok) << paid.text;
    EXPECT_EQ(paid.text, "sale, order paid");
    ASSERT_EQ(outlet.sync(), std::vector<std::string>{});

    std::string said = first_read;
    if (c.then == Then::SendTheLaban) {
      const Outcome sent = payer.fire(R"(,"line_ids":["L9"])");
      ASSERT_TRUE(sent.ok) << sent.text;
      ASSERT_EQ(outlet.sync(), std::vector<std::string>{});
    } else if (c.then == Then::NameTheLaban) {
      said = payer.unsent_shown();
    }
    const Outcome closed = payer.close(fmt::format(R"(,"unsent":{})", said));
    EXPECT_EQ(describe(closed), c.closes);
    ASSERT_EQ(outlet.sync(), std::vector<std::string>{});
    const std::string status = closed.ok ? "closed" : "paid";
    for (SampleTill* d : {&outlet.main(), outlet.paired()}) {
      if (!d) continue;
      EXPECT_EQ(d->text("SELECT status FROM rest_order WHERE local_id = 'O-1'"), status) << d->name();
      // What is closed unsent is what a screen named.
      EXPECT_EQ(d->unsent_shown(), c.then == Then::SendTheLaban ? "[]" : R"(["L9"])") << d->name();
    }
  }
}

}  // namespace
}  // namespace crossing
