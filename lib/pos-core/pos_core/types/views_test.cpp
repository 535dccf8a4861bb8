/*
 * Pins the JSON text of the view records and the reading of loosely typed input. The writing tests
 * compare whole strings, so a changed key order, or a switch between null and a left-out key,
 * fails them. The shift tests start from one shared open shift and change only the parts they
 * examine. The reading tests run tables of small inputs, covering exact error messages and the
 * profile mark's yes, no and absent answers.
 */
#include "pos_core/types/views.hpp"

#include <gtest/gtest.h>

namespace pos_core::types {
namespace {

ShiftView open_shift() {
  ShiftView s;
  s.local_id = "019a-shift";
  s.shift_number = "S-0001";
  s.cashier = "cashier@example.com";
  s.opened_at = "2026-12-21T08:00:00.000Z";
  s.opening_float = "100.00";
  s.sales_total = "13.00";
  s.returns_total = "-2.00";
  s.net_total = "11.00";
  s.tax_total = "1.43";
  s.expected = {{"Cash", "104.00"}, {"Card", "7.00"}};
  s.sync_state = DocSyncState::Queued;
  return s;
}

// An empty `paid_out` is written as [], an unset `counted` as null, and an empty `received` or
// unset `on_account` has no key at all.
TEST(ShiftViewJson, OpenShiftWritesNullsAndLeavesOutEmptyParts) {
  EXPECT_EQ(json::to_text(open_shift()),
            R"({"localId":"019a-shift","shiftNumber":"S-0001","cashier":"cashier@example.com","status":"open",)"
            R"("openedAt":"2026-12-21T08:00:00.000Z","closedAt":null,"openingFloat":"100.00","salesCount":0,)"
            R"("returnsCount":0,"salesTotal":"13.00","returnsTotal":"-2.00","netTotal":"11.00","taxTotal":"1.43",)"
            R"("expected":[{"modeOfPayment":"Cash","amount":"104.00"},{"modeOfPayment":"Card","amount":"7.00"}],)"
            R"("counted":null,"difference":null,"paidOut":[],"expenseCount":0,"notes":null,"syncState":"queued",)"
            R"("erpName":null,"tillName":null})");
}

TEST(ShiftViewJson, ReceivedFollowsExpenseCount) {
  ShiftView s = open_shift();
  s.received = {{"Cash", "5.00"}};
  s.on_account = OnAccountSummary{1, "20.00", "0.00", 1, "5.00"};
  std::string text = json::to_text(s);
  EXPECT_NE(text.find(R"("expenseCount":0,"received":[{"modeOfPayment":"Cash","amount":"5.00"}],)"
                      R"("onAccount":{"salesCount":1,"salesAmount":"20.00","returnedAmount":"0.00",)"
                      R"("receivedCount":1,"receivedAmount":"5.00"},"notes":null)"),
            std::string::npos)
      << text;
  // Reading the text back must give an equal record, so no member may be lost or altered on the
  // way.
  auto back = json::read_text<ShiftView>(text);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, s);
}

TEST(ShiftAmountList, Reading) {
  using List = std::vector<ShiftAmount>;
  // Unknown members such as "x" are ignored, and a record may also come as an array holding its
  // fields in declared order.
  auto ok = json::read_text_as<List>(R"([{"modeOfPayment":"Cash","amount":"1.00","x":1},["Card","2.00"]])");
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(ok->size(), 2u);
  struct Case {
    const char* text;
    const char* message;
  };
  // The messages are compared in full. With several fields missing, the first declared one is
  // named, as [{}] shows.
  const Case cases[] = {
      {R"([{"modeOfPayment":"Cash"}])", "missing field `amount`"},
      {R"([{}])", "missing field `modeOfPayment`"},
      {R"([{"modeOfPayment":"Cash","amount":1}])", "invalid type: integer `1`, expected a string"},
      {R"([["Cash"]])", "invalid length 1, expected struct ShiftAmount with 2 elements"},
      {R"(["Cash"])", R"(invalid type: string "Cash", expected struct ShiftAmount)"},
      {R"({"a":1})", "invalid type: map, expected a sequence"},
  };
  for (const auto& c : cases) EXPECT_EQ(json::read_text_as<List>(c.text).error(), c.message);
}

TEST(CustomerViewJson, MembersWrittenOrLeftOut) {
  CustomerView c;
  c.local_id = "c1";
  c.customer_name = "Walk-in";
  EXPECT_EQ(json::to_text(c),
            R"({"localId":"c1","erpName":null,"customerName":"Walk-in","mobileNo":null,"taxId":null,"syncState":"local"})");
  // False is a value and not an absence, so `creditEnabled` appears, while the unset `location`
  // and `oldestUnpaid` remain left out.
  c.credit_enabled = false;
  c.overdue = "12.50";
  EXPECT_EQ(json::to_text(c),
            R"({"localId":"c1","erpName":null,"customerName":"Walk-in","mobileNo":null,"taxId":null,"syncState":"local",)"
            R"("creditEnabled":false,"overdue":"12.50"})");
}

TEST(OutletLists, DenominationAndPhoneCode) {
  EXPECT_EQ(json::to_text(CashDenomination{"0.5", "50 fils", DenominationKind::Coin}),
            R"({"value":"0.5","label":"50 fils","kind":"coin"})");
  EXPECT_EQ(json::to_text(PhoneCountryCode{"OM", "Oman", "+968"}),
            R"({"iso":"OM","name":"Oman","code":"+968"})");
}

TEST(PosProfileSummary, RestaurantModeFlag) {
  struct Case {
    const char* json;
    std::optional<bool> want;
  };
  // The last row starts with a no-break space, so trimming has to cover more than ASCII blanks.
  const Case cases[] = {
      {R"(" true ")", true}, {R"("TRUE")", std::nullopt}, {"0.0", false}, {"2", true},
      {"null", std::nullopt}, {R"("0")", false},         {"true", true},  {"[1]", std::nullopt},
      {R"("\u00a0false")", false},
  };
  for (const auto& c : cases) {
    // The parse result is dereferenced unchecked, so every row must hold valid JSON.
    std::map<std::string, json::Value> extra{{"restaurant_mode", *json::parse(c.json)}};
    EXPECT_EQ(pos_profile_summary::flag(extra), c.want) << c.json;
  }
  EXPECT_EQ(pos_profile_summary::flag({}), std::nullopt);
}

}  // namespace
}  // namespace pos_core::types
