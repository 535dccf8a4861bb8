/*
 * Pins down how untidy server data is read: switches, limits and tax rows that are missing,
 * mistyped or out of range, and which of them fall back to a default. Settings go through `of`,
 * which wraps a JSON fragment as the expenses block of a whole server answer. Cash detection and
 * local ids are tested directly, without settings.
 */
#include "pos_core/expenses/settings.hpp"

#include <gtest/gtest.h>

#include "pos_core/expenses/cash.hpp"
#include "pos_core/expenses/host.hpp"
#include "pos_core/expenses/record.hpp"
#include "tavelo_testing/parsed_json.hpp"

namespace pos_core::expenses {
namespace {

using tavelo_testing::parsed;

ExpenseSettings of(std::string_view block) {
  return settings_of(parsed(std::string(R"({"expenses":)") + std::string(block) + "}"));
}

TEST(ExpenseSettings, TheSwitchReadsLikeTheServerMeansIt) {
  struct Case {
    const char* enabled;
    bool on;
  };
  // Non-zero whole numbers switch it on, even negative ones, as do the strings 1 and true after
  // trimming. Case matters, 1.0 does not count as whole, and 18446744073709551615 exceeds a signed
  // 64-bit integer.
  const Case cases[] = {{"true", true}, {"1", true},     {"\"1\"", true},  {"\" true \"", true}, {"-3", true},
                        {"\"True\"", false}, {"\"yes\"", false}, {"0", false}, {"0.5", false}, {"1.0", false},
                        {"null", false}, {"18446744073709551615", false}};
  for (const auto& c : cases) EXPECT_EQ(of(std::string(R"({"enabled":)") + c.enabled + "}").enabled, c.on) << c.enabled;
}

TEST(ExpenseSettings, DefaultsAndLimits) {
  EXPECT_EQ(settings_of(parsed("[]")), ExpenseSettings{});
  EXPECT_EQ(settings_of(parsed("{}")), ExpenseSettings{});
  // An empty block still shows that the server knows expenses; a missing block gives plain
  // defaults.
  const auto empty = of("{}");
  EXPECT_TRUE(empty.on_server);
  EXPECT_FALSE(empty.enabled);
  struct Limit {
    const char* photo;
    std::uint32_t side;
    std::uint64_t bytes;
  };
  // Zero, negative and non-fitting values take the defaults (4294967296 is one more than 32 bits
  // hold). A byte limit that is too high is capped instead: 104857600 becomes 8388608.
  const Limit limits[] = {{R"({"max_side":0,"max_bytes":-5})", 1600, 1048576},
                          {R"({"max_side":800,"max_bytes":2000000})", 800, 2000000},
                          {R"({"max_side":4294967296,"max_bytes":0})", 1600, 1048576},
                          {R"({"max_bytes":104857600})", 1600, 8u * 1024u * 1024u},
                          {R"("big")", 1600, 1048576}};
  for (const auto& l : limits) {
    const auto s = of(std::string(R"({"photo":)") + l.photo + "}");
    EXPECT_EQ(s.max_side, l.side) << l.photo;
    EXPECT_EQ(s.max_bytes, l.bytes) << l.photo;
  }
  EXPECT_FALSE(of(R"({"cash_supplier":"   "})").cash_supplier);
  EXPECT_EQ(of(R"({"cash_supplier":42})").cash_supplier, "42");
}

TEST(ExpenseSettings, TaxRowsNeedATemplateAHeadAndARate) {
  EXPECT_FALSE(of(R"({"tax":{"rows":[{"account_head":"A","rate":"15"}]}})").tax);
  EXPECT_EQ(of(R"({"tax":{"template":"T","rows":[]}})").tax, (ExpenseTaxSetting{"T", {}}));
  // B has a blank rate, "x" is no object and the third entry has no head, so two of five rows
  // remain. The numeric rate 15 becomes text.
  EXPECT_EQ(of(R"({"tax":{"template":" T ","rows":[{"account_head":"A","rate":15},{"account_head":"B","rate":""},
                 "x",{"rate":"5"},{"account_head":"C","rate":"5","description":"Five"}]}})")
                .tax,
            (ExpenseTaxSetting{"T", {{"A", "", "15"}, {"C", "Five", "5"}}}));
}

TEST(ExpenseSettings, TheRefusalNamesWhatIsMissing) {
  const RetailExpenseHost host;
  EXPECT_EQ(require_enabled(ExpenseSettings{}, host).error(),
            error::not_configured(
                "Expenses need tavelo pos api 0.13 on the server: update it to record expenses on the till"));
  EXPECT_EQ(require_enabled(of("{}"), host).error().message.rfind("Expenses are off for this outlet: ", 0), 0u);
  EXPECT_TRUE(require_enabled(of(R"({"enabled":1})"), host));
}

TEST(ExpenseCash, TypedCashOrTheShiftsCashMode) {
  using erp::wire::BootstrapPayment;
  // With no method of type Cash, the name Cash decides. Once one is typed, the type decides and
  // the name alone counts for nothing.
  const std::vector<BootstrapPayment> none_cash = {{"Card", "Bank", false, std::nullopt}, {"Cash", "Bank", false, std::nullopt}};
  EXPECT_TRUE(is_cash(none_cash, "Cash"));
  EXPECT_FALSE(is_cash(none_cash, "Card"));
  const std::vector<BootstrapPayment> typed = {{"Till", "Cash", false, std::nullopt}, {"Drawer", "Cash", true, std::nullopt}, {"Card", "Bank", false, std::nullopt}};
  EXPECT_TRUE(is_cash(typed, "Till"));
  EXPECT_TRUE(is_cash(typed, "Drawer"));
  EXPECT_FALSE(is_cash(typed, "Cash"));
  EXPECT_FALSE(is_cash(typed, "drawer"));
}

TEST(ExpenseLocalId, DevicesLettersAndDigitsThenSixteenHexDigits) {
  struct Case {
    const char* tag;
    const char* prefix;
  };
  // The tag keeps its letters and digits, at most twelve of them, so twenty letters end at L and a
  // tag of pure punctuation leaves an empty middle.
  const Case cases[] = {{"T-01/main", "EXP-T01main-"}, {"--//", "EXP--"}, {"ABCDEFGHIJKLMNOPQRST", "EXP-ABCDEFGHIJKL-"}};
  for (const auto& c : cases) {
    const std::string id = new_local_id(c.tag);
    const std::string prefix = c.prefix;
    ASSERT_EQ(id.substr(0, prefix.size()), prefix) << c.tag;
    const std::string hex = id.substr(prefix.size());
    ASSERT_EQ(hex.size(), 16u) << id;
    EXPECT_EQ(hex[12], '4') << id;
    EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
  }
  EXPECT_NE(new_local_id("T1"), new_local_id("T1"));
}

}  // namespace
}  // namespace pos_core::expenses
