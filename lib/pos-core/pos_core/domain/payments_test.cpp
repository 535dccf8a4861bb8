/*
 * Pins apply_payments down by exact results: accepted sales compare the whole payment list and the
 * change, refused ones the full error. Small builders make the tenders, and two tables run many
 * cases through the same checks. The refusal table also fixes the order of the checks, because
 * some of its rows break more than one rule.
 */
#include "pos_core/domain/payments.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pos_core/base/money.hpp"

namespace pos_core::domain {
namespace {

Decimal D(std::string_view text) { return Decimal::from_text(text).value(); }

// The mode can be changed because two tenders of one mode without a reference are refused as
// duplicates; "Voucher" serves as a second non-cash mode.
Tender card(std::string_view amount, std::string mode = "Card") { return Tender{std::move(mode), D(amount), false}; }
Tender cash(std::string_view amount, std::string mode = "Cash") { return Tender{std::move(mode), D(amount), true}; }
// The reference is what lets two "Card" tenders stand side by side in one sale.
Tender slip(std::string_view amount, std::string reference) { return Tender{"Card", D(amount), false, std::move(reference)}; }

// Amounts in this currency read "SAR 10.00", the form the shortfall rows expect.
const types::CurrencyView kSar = types::CurrencyView::code_only("SAR", 2);

// The card covers 30 of the 50 and cash the other 20, so the change is 130 - 50 = 80.
TEST(DomainPayments, CardFirstThenCashWithChange) {
  const std::vector<Tender> tenders = {card("30.00"), cash("100.00")};
  const auto r = apply_payments(D("50.00"), tenders, kSar);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->payments, (std::vector<AppliedPayment>{{"Card", D("30.00"), D("30.00")},
                                                      {"Cash", D("20.00"), D("100.00")}}));
  EXPECT_EQ(r->change, D("80.00"));
}

// Cash is entered first but filled last: card 30 and voucher 5 leave 15 of the 50 for it, and the
// change is 135 - 50 = 85.
TEST(DomainPayments, NonCashIsUsedFirstButResultKeepsTheOrderEntered) {
  const std::vector<Tender> tenders = {cash("100.00"), card("30.00"), card("5.00", "Voucher")};
  const auto r = apply_payments(D("50.00"), tenders, kSar);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->payments, (std::vector<AppliedPayment>{{"Cash", D("15.00"), D("100.00")},
                                                      {"Card", D("30.00"), D("30.00")},
                                                      {"Voucher", D("5.00"), D("5.00")}}));
  EXPECT_EQ(r->change, D("85.00"));
}

TEST(DomainPayments, Accepted) {
  struct Case {
    const char* name;
    const char* payable;
    std::vector<Tender> tenders;
    std::vector<AppliedPayment> payments;
    const char* change;
  };
  // Tenders of one kind fill in the order entered: two cash tenders of 10 on 15 apply 10 and then
  // 5. Modes compare letter for letter, so "Cash" and "cash" are two modes and not a duplicate.
  const Case cases[] = {
      {"nothing due, nothing paid", "0", {}, {}, "0"},
      {"exact card", "50.00", {card("50.00")}, {{"Card", D("50.00"), D("50.00")}}, "0"},
      {"zero tender dropped", "50.00", {card("0"), cash("50.00")}, {{"Cash", D("50.00"), D("50.00")}}, "0"},
      {"cash change on nothing due", "0", {cash("10.00")}, {{"Cash", Decimal(0), D("10.00")}}, "10.00"},
      {"modes match exactly", "20.00", {cash("10.00", "Cash"), cash("10.00", "cash")},
       {{"Cash", D("10.00"), D("10.00")}, {"cash", D("10.00"), D("10.00")}}, "0"},
      {"two cash tenders", "15.00", {cash("10.00"), cash("10.00", "Cash USD")},
       {{"Cash", D("10.00"), D("10.00")}, {"Cash USD", D("5.00"), D("10.00")}}, "5.00"},
      {"two card slips", "55.20", {slip("22.08", "slip-1"), slip("33.12", "slip-2")},
       {{"Card", D("22.08"), D("22.08"), "slip-1"}, {"Card", D("33.12"), D("33.12"), "slip-2"}}, "0"},
      {"a slip beside a card without one", "30.00", {card("10.00"), slip("20.00", "slip-1")},
       {{"Card", D("10.00"), D("10.00")}, {"Card", D("20.00"), D("20.00"), "slip-1"}}, "0"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const auto r = apply_payments(D(k.payable), k.tenders, kSar);
    // ASSERT leaves the test at once, so the lines below never read a result that is not there.
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(r->payments, k.payments);
    EXPECT_EQ(r->change, D(k.change));
    EXPECT_FALSE(r->change.is_negative());
  }
}

TEST(DomainPayments, Refused) {
  // The largest decimal is valid as a single amount; only adding a second one to it goes out of
  // range.
  const Decimal huge = Decimal::max_value();
  struct Case {
    const char* payable;
    std::vector<Tender> tenders;
    std::string message;
  };
  // Cash 60 followed by cash -1 is both negative and a duplicate, and the sign is tested first.
  // Card 60 with cash 0 counts as paying without cash, while cash 5 moves on to the next check and
  // fails there, as 15 change exceeds 5.
  const Case cases[] = {
      {"-0.01", {card("-1")}, "payable must not be negative for a sale"},
      {"50.00", {card("-1.00")}, "Card: amount must not be negative"},
      {"50.00", {cash("10.00"), cash("20.00")}, "Cash entered twice"},
      {"50.00", {cash("0"), cash("50.00")}, "Cash entered twice"},  // a zero still counts
      {"50.00", {cash("60.00"), cash("-1")}, "Cash: amount must not be negative"},
      {"50.00", {cash("10.00"), cash("10.00"), card("-1")}, "Cash entered twice"},  // first offender
      {"50.00", {slip("20.00", "slip-1"), slip("30.00", "slip-1")}, "Card entered twice"},  // the same slip
      {"50.00", {Tender{"Cash", huge, true}, Tender{"Card", huge, false}}, "amount out of range"},
      {"50.00", {cash("40.00")}, "Payment is short by SAR 10.00"},
      {"50.00", {card("20.00"), cash("20.00")}, "Payment is short by SAR 10.00"},
      {"50.00", {card("60.00")}, "Change can only be given when paying with cash"},
      {"50.00", {card("40.00"), card("20.00", "Voucher")}, "Change can only be given when paying with cash"},
      {"50.00", {card("60.00"), cash("0")}, "Change can only be given when paying with cash"},
      {"50.00", {card("60.00"), cash("5.00")}, "Non-cash payments cannot exceed the amount due"},
      {"50.00", {card("40.00"), card("20.00", "Voucher"), cash("10.00")},
       "Non-cash payments cannot exceed the amount due"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.message);
    const auto r = apply_payments(D(k.payable), k.tenders, kSar);
    ASSERT_FALSE(r.has_value());
    // Compares the whole error, so the right text under another kind of error would fail too.
    EXPECT_EQ(r.error(), error::validation(k.message));
  }
}

TEST(DomainPayments, ShortfallIsShownInTheCurrency) {
  types::CurrencyView dollars = types::CurrencyView::code_only("USD", 2);
  dollars.symbol = "$";
  dollars.number_format = "#,###.##";
  const std::vector<Tender> tenders = {cash("200")};
  const auto r = apply_payments(D("1500"), tenders, dollars);
  ASSERT_FALSE(r.has_value());
  // The first check ties the text to format_money; the second fixes the literal result, so a
  // change in the formatter itself shows up here as well. The shortfall is 1500 - 200 = 1300.
  EXPECT_EQ(r.error().message, "Payment is short by " + money::format_money(D("1300"), dollars));
  EXPECT_EQ(r.error().message, "Payment is short by $ 1,300.00");
}

}  // namespace
}  // namespace pos_core::domain
