// Quotes reuse the rules and catalogue rows an earlier quote read on the same
// connection only while the database's content is unchanged.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pos_core/db/read_memo.hpp"
#include "pos_core/service/sales/price_cart.hpp"
#include "tavelo_testing/sales_till.hpp"

namespace pos_core::service::sales {
namespace {

using tavelo_testing::cart_line;
using tavelo_testing::SalesTill;
using tavelo_testing::TestItem;
using types::CartInput;

// The tests find a line by the position of its code in this list.
CartInput cart_of(std::vector<std::string> codes) {
  CartInput cart;
  for (const std::string& code : codes) cart.lines.push_back(cart_line(code, "2"));
  return cart;
}

// ADD_FAILURE records the error but lets the test run on, so a failed quote yields empty totals
// and the checks after it fail on their own values.
CartTotals quote(SalesTill& till, const CartInput& cart) {
  auto out = quote_cart_with(till.conn(), till.clock(), cart, std::nullopt, {});
  if (!out) ADD_FAILURE() << out.error().debug();
  return out ? *out : CartTotals{};
}

// The "?" keeps a short quote from being read out of range and matches none of the expected rates.
std::string line_rate(const CartTotals& t, std::size_t i) { return i < t.lines.size() ? t.lines[i].rate : "?"; }

// GoogleTest builds a new till for each test, so changes do not carry over. A costs 10.00 less 10
// percent, giving 9.00, and B costs 4.00 with no rule. A changed rule therefore shows in A's rate
// and a changed item price in B's.
class QuoteMemo : public ::testing::Test {
 protected:
  QuoteMemo() {
    till_.item(TestItem("A", "10.00"));
    till_.item(TestItem("B", "4.00"));
    till_.rule("TENPC", "items_json, rate_or_discount, discount_percentage",
               R"('[{"item_code":"A"}]', 'Discount Percentage', '10')");
  }
  SalesTill till_;
};

TEST_F(QuoteMemo, AQuoteAgainGivesTheSameFiguresFromTheMemo) {
  const CartTotals first = quote(till_, cart_of({"A", "B"}));
  EXPECT_EQ(line_rate(first, 0), "9.00");
  EXPECT_EQ(line_rate(first, 1), "4.00");
  ASSERT_NE(db::read_memo(till_.conn()), nullptr);
  // Equal figures alone would also come from reading everything again, so this checks that
  // something was really kept.
  EXPECT_GT(db::read_memo(till_.conn())->size(), 0u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(quote(till_, cart_of({"A", "B"})), first);
}

TEST_F(QuoteMemo, ACartWithNewCodesReadsThemAndKeepsTheOthers) {
  (void)quote(till_, cart_of({"A"}));
  // Mixes a code the memo has seen with two it has not. The unknown one stays in the quote as a
  // line with an error, and that makes the cart unsellable.
  const CartTotals grown = quote(till_, cart_of({"A", "B", "NOPE"}));
  EXPECT_EQ(line_rate(grown, 0), "9.00");
  EXPECT_EQ(line_rate(grown, 1), "4.00");
  ASSERT_EQ(grown.lines.size(), 3u);
  EXPECT_EQ(grown.lines[2].error, "Unknown item");
  EXPECT_FALSE(grown.sellable);
  // An item added later under a code quoted before as unknown is found.
  till_.item(TestItem("NOPE", "1.00"));
  const CartTotals after = quote(till_, cart_of({"A", "B", "NOPE"}));
  ASSERT_EQ(after.lines.size(), 3u);
  EXPECT_EQ(after.lines[2].error, std::nullopt);
  EXPECT_EQ(line_rate(after, 2), "1.00");
}

TEST_F(QuoteMemo, ChangesOnThisConnectionAreSeenAtOnce) {
  (void)quote(till_, cart_of({"A", "B"}));
  // Prices are stored in minor units, so 500 is quoted as 5.00.
  till_.exec("UPDATE item_price SET price_list_rate_minor = 500 WHERE item_code = 'B'");
  EXPECT_EQ(line_rate(quote(till_, cart_of({"A", "B"})), 1), "5.00");
  till_.exec("UPDATE pricing_rule SET discount_percentage = '50' WHERE name = 'TENPC'");
  EXPECT_EQ(line_rate(quote(till_, cart_of({"A", "B"})), 0), "5.00");
  // With its only rule disabled the cart falls back to the list price, which shows that the rules
  // held from the last quote were not used again.
  till_.exec("UPDATE pricing_rule SET disabled = 1");
  EXPECT_EQ(line_rate(quote(till_, cart_of({"A", "B"})), 0), "10.00");
}

TEST_F(QuoteMemo, ChangesCommittedByAnotherConnectionAreSeenByTheNextQuote) {
  (void)quote(till_, cart_of({"A", "B"}));
  // The second connection opens the same file and commits there, while the till's own connection
  // writes nothing between the two quotes.
  auto other = db::Connection::open(till_.conn().file_path());
  ASSERT_TRUE(other) << other.error().debug();
  ASSERT_TRUE(other->set_busy_timeout(5000));
  ASSERT_TRUE(other->exec("UPDATE item_price SET price_list_rate_minor = 700 WHERE item_code = 'B'"));
  ASSERT_TRUE(other->exec("UPDATE pricing_rule SET discount_percentage = '20' WHERE name = 'TENPC'"));
  const CartTotals after = quote(till_, cart_of({"A", "B"}));
  EXPECT_EQ(line_rate(after, 0), "8.00");
  EXPECT_EQ(line_rate(after, 1), "7.00");
}

TEST_F(QuoteMemo, InsideACallersTransactionItsOwnWritesAreSeen) {
  (void)quote(till_, cart_of({"A", "B"}));
  till_.exec("BEGIN IMMEDIATE");
  till_.exec("UPDATE item_price SET price_list_rate_minor = 300 WHERE item_code = 'B'");
  EXPECT_EQ(line_rate(quote(till_, cart_of({"A", "B"})), 1), "3.00");
  // The quote inside the transaction saw 3.00, and nothing read there may outlive the rollback.
  till_.exec("ROLLBACK");
  EXPECT_EQ(line_rate(quote(till_, cart_of({"A", "B"})), 1), "4.00");
}

TEST(ReadMemo, KeepsEntriesOfOneVersionAndType) {
  db::ReadMemo memo;
  memo.keep(7, "k", std::make_shared<int>(3));
  ASSERT_NE(memo.find<int>(7, "k"), nullptr);
  EXPECT_EQ(*memo.find<int>(7, "k"), 3);
  EXPECT_EQ(memo.find<std::string>(7, "k"), nullptr);  // another type under the key
  EXPECT_EQ(memo.find<int>(7, "other"), nullptr);
  EXPECT_EQ(memo.find<int>(8, "k"), nullptr);  // a new version drops it
  // The look-up at version 8 has already discarded the entry, so going back to 7 does not revive
  // it. The checks that expect a hit must therefore come before that look-up.
  EXPECT_EQ(memo.find<int>(7, "k"), nullptr);
  // The loop runs through `kMaxEntries` itself and so adds one entry more than the limit. The
  // check below sets only an upper bound and leaves open how the memo makes room.
  for (std::size_t i = 0; i <= db::ReadMemo::kMaxEntries; ++i) memo.keep(9, std::to_string(i), std::make_shared<int>(1));
  EXPECT_LE(memo.size(), db::ReadMemo::kMaxEntries);
}

}  // namespace
}  // namespace pos_core::service::sales
