/*
 * Tests the letter arithmetic on plain numbers, and the seat and letter checks against a fake
 * environment. The fixture shares tables by default; a test sets the other orders, the late flag
 * or the one-order mode and calls the same check again, so one situation is seen refused, noted
 * and allowed. Conflicts and notes are compared as whole texts, which ties the tests to the
 * wording.
 */
#include "restaurant_core/engine/tables.hpp"

#include <gtest/gtest.h>

#include <numeric>

#include "restaurant_testing/fake_env.hpp"

namespace restaurant_core::engine {
namespace {

using restaurant_testing::FakeOrderEnv;

TEST(SeqLetters, BijectiveBase26) {
  // The cases sit on both sides of each change in length. 703 lies past the range used for tables
  // but still has letters, while 0 and below have none.
  const std::pair<std::int64_t, std::string> cases[] = {{1, "A"},   {26, "Z"},  {27, "AA"}, {28, "AB"}, {52, "AZ"},
                                                        {53, "BA"}, {702, "ZZ"}, {703, "AAA"}, {0, ""},  {-5, ""}};
  for (const auto& [n, letters] : cases) EXPECT_EQ(seq_letters(n), letters) << n;
}

TEST(DeviceBlock, TrailingDigitsElseBytes) {
  EXPECT_EQ(device_block("K1"), 1);
  EXPECT_EQ(device_block("T12"), 12);
  EXPECT_EQ(device_block("T27"), 1);
  EXPECT_EQ(device_block("POS"), 9);  // 80 + 79 + 83 = 242, 242 mod 26 = 8
  // Zero is no usable number, so the bytes decide: 132 mod 26 = 2 gives block 3.
  EXPECT_EQ(device_block("T0"), (84 + 48) % 26 + 1);
  EXPECT_EQ(device_block("T99999999999999999999"), (84 + 20 * 57) % 26 + 1);  // digits too long: the bytes
  EXPECT_EQ(device_block(""), 1);
}

// Both ends are included: range(677, 702) holds 26 numbers, one whole block.
std::vector<std::int64_t> range(std::int64_t from, std::int64_t to) {
  std::vector<std::int64_t> out(static_cast<std::size_t>(to - from + 1));
  std::iota(out.begin(), out.end(), from);
  return out;
}

TEST(FreeLetter, BlocksAndFallbacks) {
  EXPECT_EQ(free_letter({}, 0), 1);
  EXPECT_EQ(free_letter({}, 1), 27);
  // The gap at 2 stays open as long as the block has room after its highest number.
  EXPECT_EQ(free_letter(std::vector<std::int64_t>{1, 3}, 0), 4);
  EXPECT_EQ(free_letter(std::vector<std::int64_t>{26}, 0), 1);
  // The block's last number is taken, so the lowest gap is used; the order of the list does not
  // matter.
  EXPECT_EQ(free_letter(std::vector<std::int64_t>{26, 1, 2}, 0), 3);
  EXPECT_EQ(free_letter(range(1, 26), 0), 27);                  // a full block: the lowest free overall
  EXPECT_EQ(free_letter(std::vector<std::int64_t>{702}, 26), 677);  // block 26 is 677 to 702
  auto block26 = range(677, 702);
  EXPECT_EQ(free_letter(block26, 26), 1);
  // 702 is still free inside block 26 here. In the next case it is taken too and comes back all
  // the same, as the last resort.
  EXPECT_EQ(free_letter(range(1, 701), 26), 702);
  EXPECT_EQ(free_letter(range(1, 702), 0), 702);
  // 650 belongs to block 24 and is ignored; 676 is the last of block 25, so the search starts
  // again at 651.
  EXPECT_EQ(free_letter(std::vector<std::int64_t>{650, 676}, 25), 651);  // block 25 ends at 676
}

// GoogleTest builds a new fixture for each test, so flags and notes do not carry over from one to
// the next, only between the steps of one test.
struct TablesTest : ::testing::Test {
  FakeOrderEnv env;
  Notes notes;
  void SetUp() override {
    env.context.multi_order_tables = true;
    env.context.table_seats["T4"] = 4;
  }
};

TEST_F(TablesTest, SharedTableSeats) {
  // The values are id, covers and letter number: O1 has 3 guests and letter A.
  env.others["T4"] = {{"O1", 3, 1}};
  EXPECT_TRUE(check_table_free(env, "T4", "NEW", 1, "add the items to that order", notes));
  // No covers count as one guest, so this is 3 + 1 = 4 on 4 seats again, which just fits.
  EXPECT_TRUE(check_table_free(env, "T4", "NEW", 0, "add the items to that order", notes));
  auto full = check_table_free(env, "T4", "NEW", 2, "add the items to that order", notes);
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error(), conflict("table T4 has no free seats: 5 guests on 4 seats with order(s) O1; "
                                   "add the items to that order"));
  EXPECT_EQ(full.error().message.substr(0, 10), "Conflict: ");
  env.is_late = true;
  EXPECT_TRUE(check_table_free(env, "T4", "NEW", 2, "hint", notes));
  // Comparing the whole list also shows that the refusal before it left no note.
  EXPECT_EQ(notes, (Notes{"Table T4 has 5 guests on 4 seats with order(s) O1"}));
  // A table without a seat count takes no second order; the first always fits.
  env.is_late = false;
  env.others["T9"] = {{"O1", 1, 1}, {"O2", 1, 2}};
  // Every order counts, the new one too: 1 + 1 + 1 = 3 guests, and a missing seat count is 0.
  EXPECT_EQ(check_table_free(env, "T9", "NEW", 1, "h", notes).error(),
            conflict("table T9 has no free seats: 3 guests on 0 seats with order(s) O1, O2; h"));
  EXPECT_TRUE(check_table_free(env, "T8", "NEW", 40, "h", notes));
}

TEST_F(TablesTest, OneOrderPerTable) {
  env.context.multi_order_tables = false;
  env.others["T4"] = {{"O2", 1, std::nullopt}, {"O1", 1, std::nullopt}};
  // Only one order is named, the one table_busy answers with: O2 is listed first, yet the text
  // says O1.
  EXPECT_EQ(check_table_free(env, "T4", "NEW", 1, "merge the orders instead", notes).error(),
            conflict("table T4 already has order O1; merge the orders instead"));
  env.is_late = true;
  EXPECT_TRUE(check_table_free(env, "T4", "NEW", 1, "h", notes));
  EXPECT_EQ(notes, (Notes{"Table T4 also has order O1; both stay at the table"}));
  EXPECT_TRUE(check_table_free(env, "T5", "NEW", 1, "h", notes));
}

TEST_F(TablesTest, CoversFit) {
  // 6 guests on 4 seats pass, since seats are only counted once a second order is there.
  EXPECT_TRUE(check_covers_fit(env, "T4", "O1", 6));  // alone at the table
  env.others["T4"] = {{"O2", 2, 1}};
  EXPECT_EQ(check_covers_fit(env, "T4", "O1", 6).error(),
            conflict("table T4 has no free seats: 8 guests on 4 seats with order(s) O2"));
  env.is_late = true;
  EXPECT_TRUE(check_covers_fit(env, "T4", "O1", 6));
  env.is_late = false;
  // With one order per table the seats are not checked, although the same 8 guests were refused
  // above.
  env.context.multi_order_tables = false;
  EXPECT_TRUE(check_covers_fit(env, "T4", "O1", 6));
}

TEST_F(TablesTest, AssignTableSeq) {
  model::OrderState s;
  s.local_id = "O1";
  s.table = "T4";
  // Letters A and C are taken, B is free.
  env.others["T4"] = {{"O2", 1, 1}, {"O3", 1, 3}};
  EXPECT_EQ(*assign_table_seq(s, env, std::nullopt, notes), std::nullopt);
  // Without a proposal the number after the highest is used, 4, and not the gap at 2.
  EXPECT_EQ(s.table_seq, 4);
  // A free proposal is kept even if it fills a gap, and replaces the letter from the call before.
  EXPECT_EQ(*assign_table_seq(s, env, 2, notes), std::nullopt);
  EXPECT_EQ(s.table_seq, 2);
  EXPECT_EQ(assign_table_seq(s, env, 3, notes).error(),
            conflict("table T4 already has order O3 with letter C; the outlet hub gives the next letter"));
  env.is_late = true;
  // The late order gives way: 3, the letter its device printed, is returned, and the state takes
  // 4.
  EXPECT_EQ(*assign_table_seq(s, env, 3, notes), 3);
  EXPECT_EQ(s.table_seq, 4);
  EXPECT_EQ(notes, (Notes{"Table T4 also has order O3 with letter C: this order is now D here (its device printed C)"}));
  env.context.multi_order_tables = false;
  // The proposal is ignored and the letter cleared once tables are not shared.
  EXPECT_EQ(*assign_table_seq(s, env, 5, notes), std::nullopt);
  EXPECT_EQ(s.table_seq, std::nullopt);
  env.context.multi_order_tables = true;
  s.table.reset();
  // A letter is put in first so that the clearing can be seen when the order has no table.
  s.table_seq = 7;
  EXPECT_TRUE(assign_table_seq(s, env, 5, notes));
  EXPECT_EQ(s.table_seq, std::nullopt);
}

}  // namespace
}  // namespace restaurant_core::engine
