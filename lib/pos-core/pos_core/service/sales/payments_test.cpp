/*
 * Runs payment rows through tenders and the calls that follow it, against a till database with
 * three payment methods. Recorded terminal charges are inserted directly with SQL, so each test
 * picks the state, amount and mode it needs. One test lists single rows with the message each must
 * give; the other follows an accepted sale from tenders to the marked charge.
 */
#include "pos_core/service/sales/payments.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "tavelo_testing/sales_till.hpp"
#include "tavelo_testing/sale_app.hpp"

namespace pos_core::service::sales {
namespace {

using types::PaymentInput;

// Holds the till and the terminal map that tenders fills, so a test can pass that same map to the
// later calls.
class SalePaymentRows : public ::testing::Test {
 protected:
  SalePaymentRows() : till_(tavelo_testing::SalesTillOptions(tavelo_testing::three_payment_methods)) {}
  // A terminal charge of `minor` halalas collected as `mode`.
  void charge(std::string_view id, std::string_view state, std::int64_t minor, std::string_view mode = "Card",
              std::string_view used = "") {
    // Amounts are in minor units at precision 2: 5000 is 50.00. An empty `used` becomes SQL NULL,
    // which leaves the charge free for a sale.
    till_.exec(fmt::format(
        "INSERT INTO terminal_payment (id, terminal, provider, mode_of_payment, currency, precision, amount_minor, "
        "bill_reference, state, reference, card_last4, used_by_invoice, started_at, updated_at) VALUES "
        "('{}', 'T1', 'geidea', '{}', 'SAR', 2, {}, 'B1', '{}', 'RRN-9', '4242', {}, 't', 't')",
        id, mode, minor, state, used.empty() ? "NULL" : fmt::format("'{}'", used)));
  }
  Result<std::vector<domain::Tender>> run(std::vector<PaymentInput> rows) {
    // Cleared on every run; otherwise a charge accepted in one case would still be in the map and
    // refuse a typed reference in the next.
    maps_ = {};
    return tenders(till_.conn(), rows, till_.profile(), 2, maps_);
  }
  static PaymentInput row(std::string mode, std::string amount, std::optional<std::string> terminal = std::nullopt,
                          std::optional<std::string> reference = std::nullopt) {
    return {std::move(mode), std::move(amount), std::move(terminal), std::move(reference)};
  }
  tavelo_testing::SalesTill till_;
  SalePayments maps_;
};

TEST_F(SalePaymentRows, Refusals) {
  charge("tp-ok", "approved", 5000);
  charge("tp-declined", "declined", 5000);
  charge("tp-used", "approved", 5000, "Card", "inv-0");
  charge("tp-cash", "approved", 5000, "Cash A");
  charge("tp-odd", "approved", 5000, "Card");
  // The state 'lost' is not one tenders knows, so this charge must end in the internal error and
  // not in the "not approved" refusal.
  till_.exec("UPDATE terminal_payment SET state = 'lost' WHERE id = 'tp-odd'");
  struct Case {
    PaymentInput row;
    std::string want;  // empty: accepted
  };
  // Each case runs alone and changes nothing in the database, so tp-ok can be used by several of
  // them. The pair of 140 and 141 characters pins the reference limit from both sides, and the
  // blank reference shows that spaces count as none.
  const Case cases[] = {
      {row("Voucher", "5"), "Mode of payment \"Voucher\" is not allowed on this POS Profile"},
      {row("card", "5"), "Mode of payment \"card\" is not allowed on this POS Profile"},
      {row(" Card ", "5"), ""},
      {row("Card", "5.001"), "Card: more than 2 decimals"},
      {row("Card", "50", "bad id!"), "Invalid terminal payment id"},
      {row("Card", "50", "tp-none"), "The terminal payment of this sale was not found"},
      {row("Card", "50", "tp-declined"), "The terminal payment is declined, not approved"},
      {row("Card", "50", "tp-used"), "This terminal payment was already used on another sale"},
      {row("Card", "50", "tp-cash"), "The terminal payment was collected as Cash A, not Card"},
      {row("Card", "40.00", "tp-ok"), "The terminal collected 50.00 SR, not 40.00 SR"},
      {row("Card", "50", "tp-odd"), "unknown terminal payment state lost"},
      {row("Card", "50", "tp-ok"), ""},
      {row("Card", "50", "tp-ok", "R-1"), "Card: a terminal payment carries its own reference"},
      {row("Card", "5", std::nullopt, std::string(140, 'r')), ""},
      {row("Card", "5", std::nullopt, std::string(141, 'r')), "Card: the reference is longer than 140 characters"},
      {row("Card", "5", std::nullopt, "a\tb"), "Card: the reference contains invalid characters"},
      {row("Card", "5", std::nullopt, "a\nb"), "Card: the reference contains invalid characters"},
      {row("Card", "5", std::nullopt, "   "), ""},
  };
  for (const auto& c : cases) {
    auto r = run({c.row});
    // An accepted row compares as an empty message, so one comparison covers both outcomes.
    EXPECT_EQ(r ? std::string() : r.error().message, c.want) << c.row.mode << " " << c.row.amount;
  }
}

TEST_F(SalePaymentRows, TerminalPaysExactlyWhatIsDue) {
  charge("tp-1", "approved", 5000);
  // The spaces around the slip number are there to be trimmed; the stored reference is checked
  // further down.
  auto rows = run({row("Card", "50", "tp-1"), row("Cash B", "10", std::nullopt, " slip 7 ")});
  ASSERT_TRUE(rows) << rows.error().message;
  EXPECT_EQ((*rows)[0], (domain::Tender{"Card", Decimal(50), false}));
  EXPECT_TRUE((*rows)[1].cash);

  const types::CurrencyView sar = till_.profile().currency_view();
  // A charge larger than what is due in its mode is refused, with cash
  // beside it or alone.
  for (const Decimal& due : {Decimal(40), Decimal(0)}) {
    // With 40 due only 40 of the 50 charge can be applied, and with 0 due nothing can. Neither
    // equals the charge, so both are refused.
    auto refused = check_terminal_amounts(due, *rows, maps_);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "Card is more than the amount due; start a new terminal payment");
  }
  // At 50 due the charge fits exactly and cash gets nothing, which is fine because only terminal
  // modes are compared. At 60 the cash row covers the remaining 10.
  EXPECT_TRUE(check_terminal_amounts(Decimal(50), *rows, maps_));
  EXPECT_TRUE(check_terminal_amounts(Decimal(60), *rows, maps_));

  auto exact = domain::apply_payments(Decimal(60), *rows, sar);
  ASSERT_TRUE(exact);
  auto stored = payment_rows(exact->payments, till_.profile(), maps_);
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0].payment_type, "Bank");
  EXPECT_EQ(stored[0].reference, "RRN-9");
  EXPECT_EQ(stored[0].card_last4, "4242");
  EXPECT_EQ(stored[0].terminal_payment_id, "tp-1");
  EXPECT_EQ(stored[1].payment_type, "Cash");
  EXPECT_EQ(stored[1].reference, "slip 7");
  EXPECT_EQ(stored[1].terminal_payment_id, std::nullopt);

  // The first call ties tp-1 to inv-1 in the database. The second uses the same unchanged map, so
  // its refusal can only come from the stored row.
  ASSERT_TRUE(mark_terminal_payments(till_.conn(), maps_, "inv-1", till_.clock().now()));
  auto again = mark_terminal_payments(till_.conn(), maps_, "inv-2", till_.clock().now());
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message, "This terminal payment was already used on another sale");
}

}  // namespace
}  // namespace pos_core::service::sales
