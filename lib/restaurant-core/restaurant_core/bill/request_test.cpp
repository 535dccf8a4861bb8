/*
 * Checks how bill requests are read from JSON text and written back. A table of inputs covers
 * acceptance and refusal, a second test covers the values of omitted keys, and a third compares
 * the written text exactly and reads the result back.
 */
#include "restaurant_core/bill/request.hpp"

#include <gtest/gtest.h>

#include "tavelo_testing/parsed_json.hpp"

namespace restaurant_core::bill {
namespace {

namespace json = pos_core::json;

json::ReadResult<BillRequest> read(std::string_view text) { return json::read<BillRequest>(tavelo_testing::parsed(text)); }

TEST(BillRequest, ReaderCases) {
  struct Case {
    const char* what;
    const char* json;
    // Has three meanings: no value expects acceptance, an empty text expects a refusal with
    // whatever message, and other text must equal the message exactly. The empty form suits cases
    // such as a `bills` of -1, where just the refusal is checked.
    std::optional<std::string> error;  // none: accepted
  };
  const std::vector<Case> cases = {
      {"only the order and mode none", R"({"orderLocalId":"o1","split":{"mode":"none"}})", std::nullopt},
      {"equal without parts", R"({"orderLocalId":"o1","split":{"mode":"equal"}})", "missing field `parts`"},
      {"equal with parts 0", R"({"orderLocalId":"o1","split":{"mode":"equal","parts":0}})", std::nullopt},
      {"item with only bills", R"({"orderLocalId":"o1","split":{"mode":"item","bills":3}})", std::nullopt},
      {"seat alone", R"({"orderLocalId":"o1","split":{"mode":"seat"}})", std::nullopt},
      {"none ignores parts", R"({"orderLocalId":"o1","split":{"mode":"none","parts":4}})", std::nullopt},
      {"a table mode", R"({"orderLocalId":"o1","split":{"mode":"table"}})",
       "unknown variant `table`, expected one of `none`, `equal`, `item`, `seat`"},
      {"no mode", R"({"orderLocalId":"o1","split":{"parts":2}})", "missing field `mode`"},
      {"bills -1", R"({"orderLocalId":"o1","split":{"mode":"item","bills":-1}})", ""},
      {"bills 1.5", R"({"orderLocalId":"o1","split":{"mode":"item","bills":1.5}})", ""},
      {"assign -7", R"({"orderLocalId":"o1","split":{"mode":"item","bills":2,"assign":{"l1":-7}}})", std::nullopt},
      {"extra keys", R"({"orderLocalId":"o1","x":1,"split":{"mode":"seat","y":[1]}})", std::nullopt},
      {"a tip as a number", R"({"orderLocalId":"o1","split":{"mode":"none"},"tips":{"all":2}})", ""},
      {"a tip as text", R"({"orderLocalId":"o1","split":{"mode":"none"},"tips":{"all":"2"}})", std::nullopt},
      {"serviceCharge as text", R"({"orderLocalId":"o1","split":{"mode":"none"},"serviceCharge":"yes"})", ""},
      {"missing order", R"({"split":{"mode":"none"}})", "missing field `orderLocalId`"},
      {"missing split", R"({"orderLocalId":"o1"})", "missing field `split`"},
      {"as an array", R"(["o1",{"mode":"none"},true])", std::nullopt},
  };
  for (const Case& c : cases) {
    auto r = read(c.json);
    if (!c.error) {
      // The streamed message is evaluated only when the expectation fails, so `error()` is not
      // called on an accepted result.
      EXPECT_TRUE(r) << c.what << ": " << r.error();
    } else {
      // Has to be an ASSERT, since the comparison below calls `error()`, which needs a failed
      // result. It also means that a wrongly accepted case ends the test, while a wrongly refused
      // one lets the remaining cases run.
      ASSERT_FALSE(r) << c.what;
      if (!c.error->empty()) {
        EXPECT_EQ(r.error(), *c.error) << c.what;
      }
    }
  }
}

TEST(BillRequest, DefaultsAndClampedValuesLaterOn) {
  auto r = read(R"({"orderLocalId":"o1","split":{"mode":"none"}})");
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->service_charge);
  EXPECT_TRUE(r->tips.empty());
  auto item = read(R"({"orderLocalId":"o1","split":{"mode":"item","bills":3}})");
  ASSERT_TRUE(item);
  EXPECT_EQ(item->split.bills, 3u);
  EXPECT_TRUE(item->split.assign.empty());
  EXPECT_TRUE(item->split.shares.empty());
}

TEST(BillRequest, WrittenInKeyOrder) {
  // The input has its keys out of order at each level, so the expected text shows that the writer
  // sets the order. The index list [1,0] keeps its own order; only map keys are sorted.
  auto r = read(R"({"tips":{"b":"1","a":"2"},"split":{"shares":{"z":[1,0],"a":[0,1]},"assign":{"l":1},"bills":2,)"
                R"("mode":"item"},"orderLocalId":"o1"})");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(json::to_text(*r),
            R"({"orderLocalId":"o1","split":{"mode":"item","bills":2,"assign":{"l":1},"shares":{"a":[0,1],"z":[1,0]}},)"
            R"("serviceCharge":false,"tips":{"a":"2","b":"1"}})");
  SplitRequest equal;
  equal.mode = SplitMode::Equal;
  equal.parts = 3;
  EXPECT_EQ(json::to_string(json::Codec<SplitRequest>::write(equal)), R"({"mode":"equal","parts":3})");
  // A seat split without shares still writes the empty map.
  SplitRequest seat;
  seat.mode = SplitMode::Seat;
  EXPECT_EQ(json::to_string(json::Codec<SplitRequest>::write(seat)), R"({"mode":"seat","shares":{}})");
  // Reading back what was written must give an equal request.
  EXPECT_EQ(json::read<BillRequest>(json::to_value(*r)), *r);
}

}  // namespace
}  // namespace restaurant_core::bill
