/*
 * Fixes the exact JSON text of cart records and the messages given when reading fails. Reading
 * tolerates unknown keys and several spellings of the same record, while writing has a single form
 * with a set key order. Most tests go from text to record; the round trip starts from a record,
 * writes it and reads it back.
 */
#include "pos_core/types/cart.hpp"

#include <gtest/gtest.h>

namespace pos_core::types {
namespace {

TEST(CartRecords, LineWithRequiredKeysOnly) {
  // The unknown key holds a nested array, which has to be skipped as a whole. Missing optional
  // keys read as empty, but writing treats them differently: `batchNo` and `rate` come back as
  // null, whereas `notes` and `parentLineNo` are left out.
  auto l = json::read_text<CartLineInput>(
      R"({"itemCode":"A1","qty":"2","uom":"Nos","discountPercentage":"","other":[1,{"x":null}]})");
  ASSERT_TRUE(l) << l.error();
  EXPECT_FALSE(l->batch_no);
  EXPECT_FALSE(l->rate);
  EXPECT_FALSE(l->notes);
  EXPECT_FALSE(l->parent_line_no);
  EXPECT_FALSE(l->fixed_rate);
  EXPECT_EQ(json::to_text(*l),
            R"({"batchNo":null,"itemCode":"A1","qty":"2","uom":"Nos","rate":null,"discountPercentage":""})");
}

TEST(CartRecords, Refusals) {
  struct Case {
    const char* text;
    const char* message;
  };
  // Quantities must be text, so a bare number is refused. A record may also come as an array, but
  // then it needs all 8 elements.
  const Case lines[] = {
      {R"({"itemCode":"A1","qty":"2","uom":"Nos"})", "missing field `discountPercentage`"},
      {R"({"itemCode":"A1","qty":2,"uom":"Nos","discountPercentage":"0"})",
       "invalid type: integer `2`, expected a string"},
      {R"({"itemCode":"A1","qty":"2","uom":"Nos","discountPercentage":"0","parentLineNo":-1})",
       "invalid value: integer `-1`, expected u32"},
      {R"({"itemCode":"A1","itemCode":"A2","qty":"2","uom":"Nos","discountPercentage":"0"})",
       "duplicate field `itemCode`"},
      {R"([null,"A1","1","Nos",null])", "invalid length 5, expected struct CartLineInput with 8 elements"},
      {"7", "invalid type: integer `7`, expected struct CartLineInput"},
  };
  for (const auto& c : lines) {
    auto r = json::read_text<CartLineInput>(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error(), c.message);
  }
  EXPECT_EQ(json::read_text<BillDiscount>(R"({"kind":"amount"})").error(), "missing field `value`");
  EXPECT_EQ(json::read_text<BillDiscount>(R"({"kind":"Amount","value":"1"})").error(),
            "unknown variant `Amount`, expected `percentage` or `amount`");
  EXPECT_EQ(json::read_text<BillDiscount>(R"(["amount"])").error(),
            "invalid length 1, expected struct BillDiscount with 2 elements");
  EXPECT_EQ(json::read_text<HeldBill>(
                R"({"localId":"h","label":"T1","cart":{"lines":[]},"lineCount":0,"total":"0","heldAt":"x"})")
                .error(),
            "missing field `customerName`");
  // 4294967296 is 2^32, one more than a 32-bit line count can hold, and must be refused instead of
  // wrapping to 0.
  EXPECT_FALSE(json::read_text<HeldBill>(
      R"({"localId":"h","label":"T1","customerName":"","cart":{"lines":[]},"lineCount":4294967296,"total":"0","heldAt":"x"})"));
}

TEST(CartRecords, DiscountFormsReadAlike) {
  // The kind may be a plain string or an object whose single key is the variant with a null value.
  // The array form gives the fields in their declared order.
  const char* forms[] = {
      R"({"kind":"amount","value":"5"})",
      R"({"kind":{"amount":null},"value":"5"})",
      R"(["amount","5"])",
  };
  for (const char* f : forms) {
    auto d = json::read_text<BillDiscount>(f);
    ASSERT_TRUE(d) << f << ": " << d.error();
    EXPECT_EQ(*d, (BillDiscount{BillDiscountKind::Amount, "5"}));
  }
}

TEST(CartRecords, CartRoundTripDropsFixedRate) {
  CartInput cart;
  // Values follow the member order of the struct; the final `true` is `fixed_rate`, which has no
  // key in the expected text.
  cart.lines.push_back({std::nullopt, "A", "1", "Nos", "10.00", "0", "no onion", std::nullopt, true});
  cart.lines.push_back({"B-1", "B", "0.5", "Kg", std::nullopt, "", std::nullopt, 1u, false});
  cart.discount = BillDiscount{BillDiscountKind::Percentage, "10"};
  std::string text = json::to_text(cart);
  EXPECT_EQ(text,
            R"({"lines":[{"batchNo":null,"itemCode":"A","qty":"1","uom":"Nos","rate":"10.00","discountPercentage":"0","notes":"no onion"},)"
            R"({"batchNo":"B-1","itemCode":"B","qty":"0.5","uom":"Kg","rate":null,"discountPercentage":"","parentLineNo":1}],)"
            R"("discount":{"kind":"percentage","value":"10"},"taxTemplate":null})");
  auto back = json::read_text<CartInput>(text);
  ASSERT_TRUE(back) << back.error();
  CartInput want = cart;
  // The flag is the one difference allowed after the round trip, since reading leaves it at its
  // default.
  want.lines[0].fixed_rate = false;
  EXPECT_EQ(*back, want);
  auto empty = json::read_text<CartInput>(R"({"lines":[]})");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->lines.empty());
  EXPECT_FALSE(empty->discount);
}

TEST(CartRecords, HeldBillWritesAllNineKeys) {
  auto h = json::read_text<HeldBill>(
      R"({"localId":"h","label":"T1","customerName":"","cart":{"lines":[]},"lineCount":0,"total":"0.00","heldAt":"2026-01-01T00:00:00.000Z"})");
  ASSERT_TRUE(h) << h.error();
  EXPECT_FALSE(h->till_name);
  EXPECT_FALSE(h->customer_local_id);
  // Absent `tillName`, `discount` and `taxTemplate` are accepted on input, yet written as null.
  EXPECT_EQ(json::to_text(*h),
            R"({"localId":"h","label":"T1","customerLocalId":null,"customerName":"","cart":{"lines":[],"discount":null,"taxTemplate":null},)"
            R"("lineCount":0,"total":"0.00","heldAt":"2026-01-01T00:00:00.000Z","tillName":null})");
}

}  // namespace
}  // namespace pos_core::types
