/*
 * Pins the tender rules with exact amounts and the exact texts users see. A fixed modes function
 * stands for the outlet's profile, and JSON literals stand for the rows stored from earlier
 * shares. The invoice tests compare merged rows in order, the table test runs check_tender case by
 * case, and the last tests cover the House Account sum and the provider rules.
 */
#include "restaurant_core/service/bill/tender.hpp"

#include <gtest/gtest.h>

#include "tavelo_testing/parsed_json.hpp"

namespace restaurant_core::service::tender {
namespace {

using pos_core::Decimal;
using tavelo_testing::parsed;

// Dereferenced without a check, so pass only text that is a valid decimal.
Decimal d(std::string_view t) { return *Decimal::from_text(t); }

// Cash is the one cash mode; Card and Talabat exist but are not cash, and other names are unknown
// to the outlet.
std::optional<bool> modes(std::string_view mode) {
  if (mode == "Cash") return true;
  if (mode == "Card" || mode == "Talabat") return false;
  return std::nullopt;
}

TEST(InvoiceRows, MergeByModeAndReferenceInFirstSeenOrder) {
  // The A1 rows add up to 4 + 1 = 5 and the cash rows to 10 + 5 = 15. B2 keeps its own row, and
  // the results stand where each pair was first seen.
  const std::vector<CheckedRow> rows = {{"Card", d("4"), "A1"}, {"Cash", d("10"), std::nullopt},
                                        {"Card", d("2"), "B2"}, {"Cash", d("5"), std::nullopt},
                                        {"Card", d("1"), "A1"}};
  auto merged = invoice_rows({}, rows, Decimal(), modes);
  ASSERT_TRUE(merged);
  EXPECT_EQ(*merged, (std::vector<CheckedRow>{{"Card", d("5"), "A1"}, {"Cash", d("15"), std::nullopt},
                                              {"Card", d("2"), "B2"}}));
}

TEST(InvoiceRows, EarlierSharesComeFirstAndTheOverTenderGoesOnTheFirstCashRow) {
  // The on_account row has no mode and is left out. The Cash row has no amount, so it counts as 0
  // but still fixes the place of the cash row.
  const std::vector<pos_core::json::Value> earlier = {
      parsed(R"({"mode_of_payment":"Card","amount":"5.50","reference":"R"})"),
      parsed(R"({"on_account":"3","customer_local_id":"c1"})"),
      parsed(R"({"mode_of_payment":"Cash"})")};
  // Cash becomes 0 + 35 from the rows plus 65 over-tender, 100 in total.
  auto merged = invoice_rows(earlier, {{"Cash", d("35"), std::nullopt}}, d("65"), modes);
  ASSERT_TRUE(merged);
  EXPECT_EQ(*merged, (std::vector<CheckedRow>{{"Card", d("5.50"), "R"}, {"Cash", d("100"), std::nullopt}}));
  // One unreadable stored amount fails the call instead of being skipped, and the mode labels the
  // message.
  auto bad = invoice_rows({parsed(R"({"mode_of_payment":"Card","amount":"x"})")}, {}, Decimal(), modes);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, R"(Card is not a valid amount: "x")");
}

TEST(Tender, ChangeCashAndTheProviderRow) {
  // A case sets either change or error: change is dereferenced when error is empty, so a success
  // case without it would be undefined behaviour.
  struct Case {
    const char* what;
    std::vector<PaymentLine> payments;
    std::optional<std::string> tendered;
    std::string due;
    std::optional<std::string> change;
    std::optional<std::string> error = std::nullopt;
    std::optional<ProviderCompletion> provider = std::nullopt;
  };
  // Some cases sit on an edge: a tender of "0" without cash is accepted because it asks for no
  // change, and a due of 10.005 fails against 10 although both print as 10.00. The provider case
  // with a typed row of 1 and a tender of 50 still gives 0.00, since both are ignored.
  const std::vector<Case> cases = {
      {"change", {{"Cash", "35", {}}}, "100", "35", "65.00"},
      {"no change at precision 2", {{"Cash", "35", {}}}, std::nullopt, "35", "0.00"},
      {"blank tendered is the cash", {{"Cash", "35", {}}}, "  ", "35", "0.00"},
      {"spaces around amounts", {{"Cash", " 12.5 ", {}}}, std::nullopt, "12.50", "0.00"},
      {"card and cash", {{"Card", "5", "X"}, {"Cash", "5", {}}}, "7", "10", "2.00"},
      {"tender without cash", {{"Card", "10", {}}}, "20", "10", std::nullopt,
       "Change can only be given when paying with cash"},
      {"tender zero without cash", {{"Card", "10", {}}}, "0", "10", "0.00"},
      {"short cash", {{"Cash", "10", {}}}, "9.99", "10", std::nullopt, "Cash handed over is less than the cash payment"},
      {"bad tender", {{"Cash", "10", {}}}, "ten", "10", std::nullopt, R"(Cash handed over is not a valid amount: "ten")"},
      {"provider mode on a paid order", {{"Talabat", "10", {}}}, std::nullopt, "10", std::nullopt,
       "Talabat is for orders a service provider completes"},
      {"mismatch", {{"Cash", "10", {}}}, std::nullopt, "10.005", std::nullopt,
       "Payments 10.00 do not match the amount due 10.00"},
      {"reference of 140", {{"Card", "10", std::string(140, 'r')}}, std::nullopt, "10", "0.00"},
      {"reference with a tab", {{"Card", "10", "a\tb"}}, std::nullopt, "10", std::nullopt,
       "A payment reference is at most 140 characters of text"},
      {"provider ignores rows and tender", {{"Cash", "1", {}}}, "50", "10", "0.00", std::nullopt,
       ProviderCompletion{"Talabat", "Talabat"}},
      {"provider with nothing due", {}, std::nullopt, "0", std::nullopt, "A payment must be more than zero",
       ProviderCompletion{"Talabat", "Talabat"}},
  };
  for (const Case& c : cases) {
    TenderInput in;
    in.payments = c.payments;
    in.tendered = c.tendered;
    in.provider = c.provider;
    // Set for the paid cases as well, which is what makes a typed Talabat row refusable.
    in.provider_mode = "Talabat";
    in.amount_due = d(c.due);
    auto r = check_tender(in, modes);
    if (c.error) {
      ASSERT_FALSE(r) << c.what;
      EXPECT_EQ(r.error(), RestError(ErrorCode::Validation, *c.error)) << c.what;
      // A refused result holds no Tender, so the change check below must not be reached.
      continue;
    }
    ASSERT_TRUE(r) << c.what << ": " << r.error().message;
    EXPECT_EQ(r->change, *c.change) << c.what;
  }
}

TEST(Tender, TheHouseAccountCountsTowardsTheAmountDue) {
  TenderInput in;
  in.payments = {{"Cash", "4", {}}};
  // 4 in cash and 5 on the account make 9, one short of 10. A credit above zero also switches the
  // message to the form that names the House Account.
  in.credit = d("5");
  in.amount_due = d("10");
  auto r = check_tender(in, modes);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "Payments 4.00 and House Account 5.00 do not match the amount due 10.00");
}

TEST(ProviderRules, CompletionAndOneWayForAllParts) {
  // A provider of spaces is trimmed to nothing and refused before the mode is looked at.
  EXPECT_EQ(provider_completion(std::string(" "), std::string("Talabat"), modes).error().message,
            std::string(kNoProvider));
  EXPECT_EQ(provider_completion(std::string("Jahez"), std::nullopt, modes).error().message,
            std::string(kNoProviderMode));
  EXPECT_EQ(provider_completion(std::string("Jahez"), std::string("Other"), modes).error().message,
            std::string(kNoProviderMode));
  EXPECT_EQ(*provider_completion(std::string(" Jahez "), std::string("Talabat"), modes),
            (ProviderCompletion{"Jahez", "Talabat"}));

  const std::vector<pos_core::json::Value> to_provider = {parsed(R"({"mode_of_payment":"Talabat","amount":"3"})")};
  // The second row's mode is a number, so it is skipped and the Cash row alone decides.
  const std::vector<pos_core::json::Value> paid = {parsed(R"({"mode_of_payment":"Cash","amount":"3"})"),
                                                   parsed(R"({"mode_of_payment":7})")};
  EXPECT_TRUE(same_way(to_provider, std::string("Talabat"), true));
  EXPECT_EQ(same_way(to_provider, std::string("Talabat"), false).error().message, std::string(kOneWay));
  EXPECT_EQ(same_way(paid, std::string("Talabat"), true).error().message, std::string(kOneWay));
  // With no provider mode set, no earlier row can count as sent to the provider, so paying on
  // stays allowed.
  EXPECT_TRUE(same_way(paid, std::nullopt, false));
  // No earlier rows: the first part is free to choose.
  EXPECT_TRUE(same_way({}, std::string("Talabat"), true));
}

}  // namespace
}  // namespace restaurant_core::service::tender
