/*
 * Runs the secret handling on small bootstraps held in both forms, raw JSON and decoded terminals,
 * and checks that the two stay in step. The sample helper builds both from one list text, so each
 * test writes its terminals once. The cases cover odd names, configs that are not objects, and
 * tokens that are blank or not text.
 */
#include "pos_core/device/payment_terminal.hpp"

#include <gtest/gtest.h>

#include "pos_core/erp/decode.hpp"

namespace pos_core::device::payment_terminal {
namespace {

json::Value parse(std::string_view text) {
  auto v = json::parse(text, json::ParseMode::Raw);
  EXPECT_TRUE(v) << text;
  // A parse failure is recorded by the expectation above, and the default value lets the test
  // carry on without dereferencing an empty result.
  return v ? *v : json::Value();
}

// The raw bootstrap and its typed terminals.
struct Sample {
  json::Value raw;
  Terminals typed;
};

Sample sample(std::string_view terminals) {
  Sample s;
  s.raw = parse(std::string(R"({"payment_terminals":)") + std::string(terminals) + "}");
  // As the bootstrap reads them: an unreadable terminal is dropped.
  for (const json::Value& element : s.raw.find("payment_terminals")->as_array())
    if (auto t = erp::decode<erp::wire::BootstrapPaymentTerminal>(element)) s.typed.push_back(std::move(*t));
  return s;
}

TEST(PaymentTerminal, TakingSecretsEmptiesEveryConfigAndKeepsTheCloudTerminalsTokens) {
  auto s = sample(R"([
    {"name":" Card 1 ","provider":"Pine Labs Cloud","config":{"security_token":" tok 1 ","port":1,
                                                               "security_token_stored":true}},
    {"name":"Card 2","provider":"pinelabscloud","config":{"security_token":"   "}},
    {"name":"Geidea","provider":"geidea","config":{"security_token":"other","security_token_stored":true}},
    {"name":7,"provider":"PINE-LABS cloud","config":{"security_token":"t7"}},
    {"name":"  ","provider":"pinelabscloud","config":{"security_token":"blank name"}},
    {"name":"Card 3","provider":"pinelabscloud","config":"not an object"},
    {"name":"Card 4","provider":"pinelabscloud","config":{"security_token":42}},
    "not an object"
  ])");
  const auto taken = take_secrets(s.typed, s.raw);
  // Four of the eight entries are reported. Card 1 keeps the spaces in its token but not in its
  // name; the blank token of Card 2 and the number 42 of Card 4 give no token, yet both terminals
  // are listed. The other provider, the blank name, the text config and the bare string are left
  // out.
  EXPECT_EQ(taken, (std::vector<TerminalSecret>{{"Card 1", " tok 1 "}, {"Card 2", std::nullopt},
                                                {"7", "t7"}, {"Card 4", std::nullopt}}));
  const std::string text = json::to_string(s.raw);
  // Searching for the shorter key covers both members, since security_token is also the start of
  // security_token_stored.
  EXPECT_EQ(text.find("security_token"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("port":1)"), std::string::npos);
  EXPECT_NE(text.find(R"("config":"not an object")"), std::string::npos);
  for (const auto& t : s.typed) EXPECT_EQ(json::to_string(t.config).find("security_token"), std::string::npos);
}

TEST(PaymentTerminal, MarkingSetsTheFlagOnBothFormsByName) {
  // The fourth entry shares its name with the first but has an array as config, so only the name
  // matches and no flag can be written.
  auto s = sample(R"([{"name":" Card 1 ","config":{}},{"name":7,"config":{}},{"name":"Card 2","config":{}},
                      {"name":"Card 1","config":[]}])");
  // The set holds trimmed text: " Card 1 " is found as Card 1, and the number 7 as the string 7.
  mark_stored(s.typed, s.raw, {"Card 1", "7"});
  const auto& raw = s.raw.find("payment_terminals")->as_array();
  EXPECT_EQ(json::to_string(raw[0]), R"({"name":" Card 1 ","config":{"security_token_stored":true}})");
  EXPECT_EQ(json::to_string(raw[1]), R"({"name":7,"config":{"security_token_stored":true}})");
  EXPECT_EQ(json::to_string(raw[2]), R"({"name":"Card 2","config":{}})");
  EXPECT_EQ(json::to_string(raw[3]), R"({"name":"Card 1","config":[]})");
  EXPECT_EQ(s.typed[0].config.find("security_token_stored")->as_bool(), true);
  EXPECT_EQ(s.typed[1].config.find("security_token_stored")->as_bool(), true);
  EXPECT_EQ(s.typed[2].config.find("security_token_stored"), nullptr);
}

TEST(PaymentTerminal, NamesAndConfigTexts) {
  EXPECT_EQ(entry_name(parse(R"({"name":" a "})")), "a");
  EXPECT_EQ(entry_name(parse(R"({"name":12})")), "12");
  // A blank name is present but empty, which differs from the missing result for null, a list or
  // no name at all.
  EXPECT_EQ(entry_name(parse(R"({"name":"  "})")), "");
  EXPECT_EQ(entry_name(parse(R"({"name":null})")), std::nullopt);
  EXPECT_EQ(entry_name(parse(R"({"name":["a"]})")), std::nullopt);
  EXPECT_EQ(entry_name(parse(R"({})")), std::nullopt);
  // Looking up a member on a value that is not an object finds nothing, so no type check is needed
  // before the call.
  EXPECT_EQ(entry_name(parse(R"("a")")), std::nullopt);

  auto s = sample(R"([{"name":" b "},{"name":" "},{"name":"a"}])");
  // The blank name is dropped, and b stays ahead of a because the list order is kept, not sorted.
  EXPECT_EQ(terminal_names(s.typed), (std::vector<std::string>{"b", "a"}));

  const json::Value config = parse(R"({"tid":" 77 ","port":6000,"blank":"  ","flag":true,"list":[1]})");
  EXPECT_EQ(config_text(config, "tid"), "77");
  EXPECT_EQ(config_text(config, "port"), "6000");
  EXPECT_EQ(config_text(config, "blank"), std::nullopt);
  EXPECT_EQ(config_text(config, "flag"), std::nullopt);
  EXPECT_EQ(config_text(config, "list"), std::nullopt);
  EXPECT_EQ(config_text(config, "missing"), std::nullopt);
  EXPECT_EQ(config_text(parse("[]"), "tid"), std::nullopt);
  EXPECT_EQ(account("Card 1"), "payment-terminal:Card 1");
}

}  // namespace
}  // namespace pos_core::device::payment_terminal
