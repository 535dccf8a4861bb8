/*
 * Takes one guest order through the QR commands on a real service, from a stored pending request
 * to its rejection. The fixture seeds the request, and the single test then sends malformed
 * arguments, a quote, a list, a refused closing and the rejection. These steps share one database,
 * so their order counts: the list expects the request still pending, and the rejection that ends
 * this state has to come after it.
 */
#include "tavelo_restaurant_lib/commands/qr_commands.hpp"

#include <gtest/gtest.h>

#include "restaurant_core/qr/record.hpp"
#include "restaurant_testing/outlet.hpp"
#include "tavelo_restaurant_lib/commands/service_fixture.hpp"
#include "tavelo_testing/parsed_json.hpp"

namespace tavelo_restaurant_lib::commands {
namespace {

using testing::ServiceCommands;

// Given in place of the fixture's default settings, so restaurant mode has to be switched on here
// again beside the QR part.
constexpr std::string_view kQrOutlet = R"({"enabled":1,"qr":{"enabled":true}})";

class QrCommands : public ::testing::Test {
 protected:
  QrCommands() : c_(kQrOutlet) {}
  void SetUp() override {
    auto& r = c_.restaurant();
    ASSERT_TRUE(r.db([&](pos_core::db::Connection& conn) {
      // The request goes straight into the database, with no guest page or server involved. Its
      // figures agree with each other: 2 at 1.5 make the amount 3, which is also the total.
      return restaurant_core::qr::upsert(
          conn,
          tavelo_testing::parsed(
              R"({"name":"QR-3","kind":"order","status":"pending","request_no":3,"table":"T1","lines":[)"
              R"({"line_no":1,"item_code":"TEA","qty":"2","rate":"1.5","amount":"3"}],"total":"3"})"),
          r.clock().now());
    }));
  }
  ServiceCommands c_;
};

TEST_F(QrCommands, ArgumentsAreReadFirstThenTheServiceAnswers) {
  struct Case {
    const char* command;
    const char* args;
    const char* key;
  };
  // A missing key and a value of the wrong type are refused alike. In the rows with lines, the
  // number 2 stands where a text such as "1" is taken, and the refusal still names the outer
  // argument "input", not the nested "qty".
  const Case cases[] = {
      {"qr_approve", "{}", "input"},
      {"qr_approve", R"({"input":{"request":"QR-3","lines":[{"lineNo":1,"qty":2}]}})", "input"},
      {"qr_quote", "{}", "input"},
      {"qr_quote", R"({"input":{"request":"QR-3","lines":[{"lineNo":1,"qty":2}]}})", "input"},
      {"qr_reject", R"({"request":"QR-3"})", "reason"},
      {"qr_reject", R"({"reason":"sold out"})", "request"},
      {"qr_done", R"({"request":5})", "request"},
  };
  for (const auto& c : cases) {
    const Reply reply = c_.call(c.command, c.args);
    EXPECT_FALSE(reply.ok) << c.args;
    EXPECT_NE(reply.json.find(std::string("invalid args `") + c.key + "` for command `" + c.command + "`"),
              std::string::npos)
        << reply.json;
  }
  // What the approval would charge, as the bill prices it: the test outlet's bill refuses a dish
  // its menu lacks, as the approval's bill would; once on the menu, the quote's record.
  EXPECT_EQ(c_.call("qr_quote", R"({"input":{"request":"QR-3","lines":[{"lineNo":1,"qty":"1"}]}})"),
            ServiceCommands::error_of("validation", "TEA: Unknown item"));
  ASSERT_TRUE(c_.restaurant().db([](pos_core::db::Connection& conn) {
    return conn.execute(restaurant_testing::catalogue_item_sql("TEA", "150"));
  }));
  const Reply quote = c_.call("qr_quote", R"({"input":{"request":"QR-3","lines":[{"lineNo":1,"qty":"1"}]}})");
  ASSERT_TRUE(quote.ok) << quote.json;
  const auto q = tavelo_testing::parsed(quote.json);
  // The quote follows the quantity in the input, not the one the guest asked for: 1 at 1.50 gives
  // 1.50, where the stored request for 2 came to 3.
  EXPECT_EQ(q.find("itemsTotal")->as_string(), "1.50") << quote.json;
  EXPECT_TRUE(q.find("taxes")->is_string() && q.find("total")->is_string()) << quote.json;
  const Reply list = c_.call("qr_list");
  ASSERT_TRUE(list.ok) << list.json;
  // rfind with position 0 matches at the start only, so this pins the first members of the first
  // view and their order.
  EXPECT_EQ(list.json.rfind(R"([{"name":"QR-3","kind":"order","status":"pending","requestNo":3,)", 0), 0u) << list.json;
  EXPECT_EQ(c_.call("qr_done", R"({"request":"QR-3"})"),
            ServiceCommands::error_of("conflict", "Conflict: QR-3 is an order: approve or reject it"));
  // "no" has two characters, one short of the minimum. The request stays open for the next call.
  EXPECT_EQ(c_.call("qr_reject", R"({"request":"QR-3","reason":"no"})"),
            ServiceCommands::error_of("validation", "Give the guest a reason of 3 to 140 characters"));
  // Outer blanks are dropped and inner runs become one, so this reason is kept as "sold out".
  const Reply rejected = c_.call("qr_reject", R"({"request":"QR-3","reason":"  sold   out "})");
  ASSERT_TRUE(rejected.ok) << rejected.json;
  const auto view = tavelo_testing::parsed(rejected.json);
  EXPECT_EQ(view.find("status")->as_string(), "rejected");
  EXPECT_EQ(view.find("rejectReason")->as_string(), "sold out");
  EXPECT_FALSE(c_.outlet().seen_of("qr://changed").empty());
}

}  // namespace
}  // namespace tavelo_restaurant_lib::commands
