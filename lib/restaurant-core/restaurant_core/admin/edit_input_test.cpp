/*
 * Tests the editor inputs in two stages, as a command uses them: JSON text is parsed and read into
 * a record, then the record is checked or written out. Reading tests cover key names, array order
 * and the exact fault messages; the check tests run tables of cases through one loop. A row's
 * `result` holds either the expected output or the refusal text, so the same comparison serves
 * both outcomes. Expected JSON is compared as text, which also fixes the order of the keys.
 */
#include "restaurant_core/admin/edit_input.hpp"

#include <gtest/gtest.h>

#include "tavelo_testing/parsed_json.hpp"

namespace restaurant_core::admin {
namespace {

namespace json = pos_core::json;
using tavelo_testing::parsed;

// Folds success and refusal into one string, so a case table needs a single column for either.
std::string input_refusal_of(const RestResult<json::Value>& r) { return r ? json::to_string(*r) : r.error().message; }

TEST(EditInputReading, RecordsFromObjectsAndArrays) {
  // The unknown key "x" must not disturb the read. No name and no `active` are given, so both keys
  // are missing from the edit, while the absent number and section appear as null.
  auto table = json::read<AdminTableInput>(parsed(R"({"tableLabel":"Patio 1","floor":"Roof","seats":4,"x":1})"));
  ASSERT_TRUE(table) << table.error();
  EXPECT_EQ(table->seats, 4);
  EXPECT_EQ(json::to_string(table_edit(*table)),
            R"({"table_label":"Patio 1","table_number":null,"floor":"Roof","section":null,"seats":4})");
  // The opposite case, with the optional fields given: the name loses its spaces, the blank
  // section turns into null, and false becomes 0 instead of vanishing.
  auto changed = json::read<AdminTableInput>(
      parsed(R"({"name":" G3 ","tableLabel":"G3","tableNumber":3,"floor":"Ground","section":" ","seats":6,)"
             R"("active":false})"));
  ASSERT_TRUE(changed) << changed.error();
  EXPECT_EQ(json::to_string(table_edit(*changed)),
            R"({"name":"G3","table_label":"G3","table_number":3,"floor":"Ground","section":null,"seats":6,"active":0})");

  // In array form the position decides the field: 12.5 is fourth, the commission percentage, and "
  // 3 " is sixth, the amount. The number becomes text and the string is trimmed.
  auto provider = json::read<AdminProviderInput>(parsed(R"(["", "Swift", null, 12.5, null, " 3 ", true])"));
  ASSERT_TRUE(provider) << provider.error();
  EXPECT_EQ(provider->commission_percent, "12.5");
  EXPECT_EQ(provider->commission_amount, "3");
  EXPECT_EQ(provider->enabled, true);
  // A boolean is no decimal, yet the read succeeds and the amount is simply none.
  auto lenient = json::read<AdminProviderInput>(
      parsed(R"({"providerName":"Swift","commissionPercent":" 12.5 ","commissionAmount":true})"));
  ASSERT_TRUE(lenient) << lenient.error();
  EXPECT_EQ(lenient->commission_percent, "12.5");
  EXPECT_EQ(lenient->commission_amount, std::nullopt);

  // Uses the snake_case "dine_in" on its own, which is accepted, and a bare number that ends up as
  // the text "4".
  auto item = json::read<AdminItemInput>(
      parsed(R"({"itemName":"Tea","itemGroup":"Drinks","uom":"Nos","prices":{"default":" 12.5 ","dine_in":4,)"
             R"("providers":{"Swift":null,"Go":"x"}},"sizes":[{"name":"S","price":"1","isDefault":true}]})"));
  ASSERT_TRUE(item) << item.error();
  EXPECT_EQ(item->prices.default_price, "12.5");
  EXPECT_EQ(item->prices.dine_in, "4");
  // Both providers count, the one with null and the one with "x": reading keeps the entries, and
  // judging their prices is left to `check`.
  EXPECT_EQ(item->prices.providers.size(), 2u);
  ASSERT_TRUE(item->sizes);
  EXPECT_EQ(item->sizes->size(), 1u);
  // Eight values for nine fields: the last one, `sizes`, may be missing from the end of the array.
  // The empty object is enough for the required prices, since the read does not ask for a default
  // price.
  auto short_array = json::read<AdminItemInput>(parsed(R"([null, "Tea", null, "Drinks", "Nos", null, null, {}])"));
  ASSERT_TRUE(short_array) << short_array.error();
  EXPECT_FALSE(short_array->sizes);
}

TEST(EditInputReading, StructuralFaultsAreTheReadersMessages) {
  struct Case {
    std::string text;
    std::string message;
  };
  // The last row passes a string where prices belong. It gets past neither the array nor the
  // object branch of `read_prices`, so its type message is the one expected.
  const Case item_cases[] = {
      {R"({"itemGroup":"D","uom":"N","prices":{}})", "missing field `itemName`"},
      {R"({"itemName":"T","itemGroup":"D","uom":"N"})", "missing field `prices`"},
      {R"({"itemName":"T","itemGroup":"D","uom":"N","prices":{"dineIn":"1","dine_in":"2"}})",
       "duplicate field `dineIn`"},
      {R"({"itemName":5,"itemGroup":"D","uom":"N","prices":{}})", "invalid type: integer `5`, expected a string"},
      {R"({"itemName":"T","itemGroup":"D","uom":"N","prices":"12"})",
       R"(invalid type: string "12", expected struct AdminItemPrices)"},
  };
  for (const Case& c : item_cases) {
    SCOPED_TRACE(c.text);
    auto read = json::read<AdminItemInput>(parsed(c.text));
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), c.message);
  }
  auto no_name = json::read<AdminProviderInput>(parsed(R"({"commissionPercent":1})"));
  ASSERT_FALSE(no_name);
  EXPECT_EQ(no_name.error(), "missing field `providerName`");
  // Seats are not lenient like the decimals: the text "4" is refused rather than converted.
  auto seats_text = json::read<AdminTableInput>(parsed(R"({"tableLabel":"A","floor":"F","seats":"4"})"));
  ASSERT_FALSE(seats_text);
  EXPECT_EQ(seats_text.error(), R"(invalid type: string "4", expected i64)");
}

TEST(EditInputChecks, Tables) {
  struct Case {
    std::string label;
    std::string floor;
    std::int64_t seats;
    std::optional<std::int64_t> number;
    std::string result;
  };
  // The rows sit on both sides of the limits: 1 and 99 seats pass, 0 and 100 do not, and table
  // number 1 passes where 0 fails. An empty result means the input is accepted.
  const Case cases[] = {
      {"A", "F", 1, std::nullopt, ""},       {"A", "F", 99, 1, ""},
      {" ", "F", 4, std::nullopt, "Enter the table's name"},
      {"A", "", 4, std::nullopt, "Choose the floor"},
      {"A", "F", 0, std::nullopt, "Seats must be 1 to 99"},
      {"A", "F", 100, std::nullopt, "Seats must be 1 to 99"},
      {"A", "F", 4, 0, "The table number must be 1 or more"},
  };
  for (const Case& c : cases) {
    AdminTableInput in;
    in.table_label = c.label;
    in.floor = c.floor;
    in.seats = c.seats;
    in.table_number = c.number;
    auto checked = in.check();
    EXPECT_EQ(checked ? std::string() : checked.error().message, c.result) << c.label << c.seats;
  }
}

TEST(EditInputChecks, ProviderNamesAndPercentages) {
  struct Case {
    std::string name;
    std::optional<std::string> name_ar;
    std::optional<std::string> percent;
    std::string result;  // the valid percentage, or the refusal
  };
  // One character over the limit of 133, in one-byte letters.
  const std::string long_name(134, 'a');
  // 133 letters of two bytes each, 266 bytes in all. It passes only while the limit counts
  // characters; one more letter, as in a later row, tips it over.
  const std::string arabic_133 = [] {
    std::string s;
    for (int i = 0; i < 133; ++i) s += "\xd8\xb3";
    return s;
  }();
  // "12.50" is accepted and shortened to "12.5", but "12.500" is refused, since the decimals are
  // counted before the trailing zeros go. "100.01" has two decimals and so fails on range alone.
  // "1e1" would be 10 as a number, yet exponents are not plain decimal text.
  const Case cases[] = {
      {" Swift ", std::nullopt, std::nullopt, "0"},
      {"Swift", std::nullopt, "12.50", "12.5"},
      {"Swift", std::nullopt, "100", "100"},
      {"Swift", std::nullopt, "0.00", "0"},
      {"Swift", std::nullopt, "12.505", "The commission has at most 2 decimals"},
      {"Swift", std::nullopt, "12.500", "The commission has at most 2 decimals"},
      {"Swift", std::nullopt, "100.01", "The commission must be 0 to 100%"},
      {"Swift", std::nullopt, "-1", "The commission must be 0 to 100%"},
      {"Swift", std::nullopt, "1e1", "The commission is not a number"},
      {"Swift", std::nullopt, "ten", "The commission is not a number"},
      {"  ", std::nullopt, std::nullopt, "Enter the provider's name"},
      {long_name, std::nullopt, std::nullopt, "A provider's name has at most 133 characters"},
      {"Swift", arabic_133, std::nullopt, "0"},
      {"Swift", arabic_133 + "x", std::nullopt, "A provider's name has at most 133 characters"},
      {"<b>Swift", std::nullopt, std::nullopt, "A provider's name cannot have < or >"},
      {"Swift", "<b>", std::nullopt, "0"},
  };
  for (const Case& c : cases) {
    AdminProviderInput in;
    in.provider_name = c.name;
    in.provider_name_ar = c.name_ar;
    in.commission_percent = c.percent;
    auto checked = in.check();
    // Cuts the name to 20 characters to keep the trace short for the overlong one.
    SCOPED_TRACE(c.name.substr(0, 20) + " " + c.percent.value_or("-"));
    EXPECT_EQ(checked ? checked->commission_percent : checked.error().message, c.result);
    if (checked) {
      // The accepted rows all use this name, one of them with spaces around it, so this also
      // proves the trimming.
      EXPECT_EQ(checked->provider_name, "Swift");
    }
  }
}

TEST(EditInputChecks, ItemPrices) {
  struct Case {
    std::string prices;
    std::uint32_t precision;
    std::string result;
  };
  // Unlike the provider's percentage, trailing zeros do not count against the precision here:
  // "1.000" passes at 2 and "10.0" at 0, and both keep their text. The rows with several bad
  // prices fix the order of the tests: providers come before dine-in, and "Alpha" before "Zed"
  // although "Zed" is written first.
  const Case cases[] = {
      {R"({"default":" 12.5 "})", 2,
       R"({"default":"12.5","dine_in":null,"takeaway":null,"delivery":null,"providers":{}})"},
      {R"({"default":12,"takeaway":"1.000","providers":{"Go":null}})", 2,
       R"({"default":"12","dine_in":null,"takeaway":"1.000","delivery":null,"providers":{"Go":null}})"},
      {R"({"default":true})", 2, "Enter the default price"},
      {R"({"default":""})", 2, "Enter the default price"},
      {R"({"default":"-1"})", 2, "Default price: a price is 0 or more"},
      {R"({"default":"1e3"})", 2, "Default price: 1e3 is not a price"},
      {R"({"default":"1","takeaway":"1.005"})", 2, "Takeaway price: a price has at most 2 decimals"},
      {R"({"default":"10.0"})", 0,
       R"({"default":"10.0","dine_in":null,"takeaway":null,"delivery":null,"providers":{}})"},
      {R"({"default":"10.5"})", 0, "Default price: a price has at most 0 decimals"},
      {R"({"default":"1","dineIn":"x","providers":{"Zed":"y","Alpha":"z"}})", 2, "Alpha: z is not a price"},
      {R"({"default":"1","dineIn":"x","providers":{"Zed":"2"}})", 2, "Dine-in price: x is not a price"},
      {R"({"default":"1","delivery":"-0.5"})", 2, "Delivery price: a price is 0 or more"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prices);
    // The read has to succeed for all the rows, even with true as the default price; the refusals
    // come from `check` afterwards.
    auto prices = read_prices(parsed(c.prices));
    ASSERT_TRUE(prices) << prices.error();
    EXPECT_EQ(input_refusal_of(prices->check(c.precision)), c.result);
  }
  // `at_precision` pads "7" to "7.00" and leaves text that is not a number as it is instead of
  // failing.
  AdminItemPrices shown;
  shown.default_price = "7";
  shown.providers["P"] = "abc";
  const auto rounded = shown.at_precision(2);
  EXPECT_EQ(rounded.default_price, "7.00");
  EXPECT_EQ(rounded.providers.at("P"), "abc");
}

TEST(EditInputReaders, LenientDecimals) {
  // The parsed value lives in a local because `opt_dec` takes a pointer; the result owns its text,
  // so it outlives that local.
  auto dec = [](const char* text) {
    const json::Value v = parsed(text);
    return opt_dec(&v);
  };
  auto map_of = [](const char* text) {
    const json::Value v = parsed(text);
    return dec_map(&v);
  };
  // A null pointer stands for a member that is not there.
  EXPECT_EQ(opt_dec(nullptr), std::nullopt);
  EXPECT_EQ(dec("12.5"), "12.5");
  EXPECT_EQ(dec(R"(" 7 ")"), "7");
  for (const char* none : {"null", "true", R"("  ")", "[1]", "{}"}) EXPECT_EQ(dec(none), std::nullopt) << none;
  EXPECT_TRUE(map_of("[1]").empty());
  EXPECT_TRUE(map_of("null").empty());
  // Keys keep their spaces while values are trimmed, and false leaves "B" in the map with none.
  EXPECT_EQ(map_of(R"({" A ":"1","B":false})"),
            (std::map<std::string, std::optional<std::string>>{{" A ", "1"}, {"B", std::nullopt}}));
  EXPECT_EQ(blank(std::string(" x ")), "x");
  EXPECT_EQ(blank(std::string(" ")), std::nullopt);
  // The literal is split because a hex escape takes all the hex digits that follow: joined, the
  // "a" would become part of the escape. Three bytes make two characters.
  EXPECT_EQ(char_count("\xd8\xb3" "a"), 2u);
}

}  // namespace
}  // namespace restaurant_core::admin
