/*
 * Checks the sales_report command from the reading of its input to the finished report. The
 * fixture adds a cashier and a manager and sets the clock to a fixed hour, and a test signs one of
 * them in before it calls the command. Refusals come in different forms: input that cannot be
 * decoded gives a plain text, while a cashier's attempt and a bad date give an object with a code.
 */
#include <gtest/gtest.h>

#include "tavelo_restaurant_lib/commands/service_fixture.hpp"
#include "tavelo_testing/cashiers.hpp"
#include "tavelo_testing/fake_clock.hpp"

namespace tavelo_restaurant_lib::commands {
namespace {

using testing::ServiceCommands;

class SalesReportCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(c_.restaurant().app().with_db([](pos_core::db::Connection& conn) -> pos_core::Result<void> {
      tavelo_testing::add_cashier(conn, {"sara", "Sara", "2468", {"Cashier"}});
      tavelo_testing::add_cashier(conn, {"mgr", "Maha", "1357", {"Restaurant Manager"}});
      return {};
    }));
    // The accounts were written directly to the database, behind the session's back, so the
    // session is refreshed before a test unlocks with one of them.
    c_.restaurant().app().refresh_session();
    // One hour after the 06:00 start of the business day set below, so the current business date
    // is 8 March and not still 7 March.
    c_.service().clock().set(tavelo_testing::at("2025-03-08T04:00:00.000Z"));  // 07:00 in Riyadh
  }
  ServiceCommands c_{R"({"enabled":1,"business_day_start":"06:00"})"};
};

TEST_F(SalesReportCommands, TheInputIsReadBeforeTheServiceRuns) {
  // With the manager signed in, a refusal in this test can come only from the input, not from a
  // missing permission.
  ASSERT_TRUE(c_.restaurant().app().unlock("mgr", "1357"));
  // The rows cover a missing key, a value outside the known names and a list that is too long. In
  // the last one the nulls are not what is refused; the text complains of the length 4.
  const struct {
    std::string_view args;
    std::string_view text;
  } cases[] = {
      {"{}", "invalid args `input` for command `sales_report`: command sales_report missing required key input"},
      {R"({"input":{"print":"monthly"}})",
       "invalid args `input` for command `sales_report`: unknown variant `monthly`, expected one of `daily`, "
       "`items`, `categories`, `providers`, `payments`, `cashiers`"},
      {R"({"input":[null,null,null,null]})",
       "invalid args `input` for command `sales_report`: invalid length 4, expected fewer elements in array"},
  };
  // The whole reply is compared: a bare JSON string, without the code and message that a service
  // error carries.
  for (const auto& k : cases) EXPECT_EQ(c_.call("sales_report", k.args).json, ServiceCommands::text_of(k.text).json);
}

TEST_F(SalesReportCommands, AManagerGetsTheReportAndACashierIsRefused) {
  ASSERT_TRUE(c_.restaurant().app().unlock("sara", "2468"));
  const auto refused = c_.call("sales_report", R"({"input":{"dateFrom":"2025-03-01"}})");
  EXPECT_FALSE(refused.ok);
  // Only the code is pinned, so the wording of the message may change without failing this test.
  EXPECT_NE(refused.json.find(R"("code":"permission")"), std::string::npos) << refused.json;

  c_.restaurant().lock();
  ASSERT_TRUE(c_.restaurant().app().unlock("mgr", "1357"));
  // The manager may see the report, so the day-first date is what gets refused here.
  EXPECT_EQ(c_.call("sales_report", R"({"input":{"dateFrom":"01-03-2025"}})"),
            ServiceCommands::error_of("validation", "01-03-2025: not a date (YYYY-MM-DD)"));
  // The input may also be an array read by position: the first element is the start date, the
  // second the end date. The print choice is left out, which is why the reply ends with a null
  // print.
  const auto report = c_.call("sales_report", R"({"input":["2025-03-01","2025-03-02"]})");
  ASSERT_TRUE(report.ok) << report.json;
  EXPECT_TRUE(report.json.starts_with(R"({"report":{"businessDateFrom":"2025-03-01","businessDateTo":"2025-03-02",)"))
      << report.json;
  EXPECT_TRUE(report.json.ends_with(R"("providerSales":[]},"print":null})")) << report.json;
}

// A date that is not a day of the calendar is refused, never read as no
// date (which would answer for today); real dates, a leap day among them,
// give the report of those dates.
TEST_F(SalesReportCommands, OnlyRealDatesAreTaken) {
  ASSERT_TRUE(c_.restaurant().app().unlock("mgr", "1357"));
  // The rows go from dates with the right shape but no such day, through missing padding and a
  // leading sign, to real dates. 2025-02-29 is refused because 2025 is no leap year, while
  // 2024-02-29 is taken. In the first row both dates are bad and the start date is the one named,
  // so it is judged first.
  const struct {
    std::string from, to;
    std::string refused;  // the refused text; empty: a report from..to
  } cases[] = {
      {"0000-00-00", "9999-99-99", "0000-00-00"},
      {"2025-03-01", "9999-99-99", "9999-99-99"},
      {"2025-02-30", "2025-03-01", "2025-02-30"},
      {"2025-02-29", "2025-03-01", "2025-02-29"},
      {"2025-00-10", "2025-03-01", "2025-00-10"},
      {"2025-13-01", "2025-03-01", "2025-13-01"},
      {"2025-03-00", "2025-03-01", "2025-03-00"},
      {"2025-3-1", "2025-03-01", "2025-3-1"},
      {"+2025-03-01", "2025-03-01", "+2025-03-01"},
      {"2024-02-29", "2024-03-01", ""},
      {"2025-03-01", "2025-03-08", ""},
  };
  for (const auto& c : cases) {
    const auto reply = c_.call("sales_report", R"({"input":{"dateFrom":")" + c.from + R"(","dateTo":")" + c.to + R"("}})");
    if (!c.refused.empty()) {
      EXPECT_EQ(reply, ServiceCommands::error_of("validation", c.refused + ": not a date (YYYY-MM-DD)"))
          << c.from << ".." << c.to << ": " << reply.json;
      continue;
    }
    ASSERT_TRUE(reply.ok) << reply.json;
    // The report must repeat both dates exactly as sent; a date silently replaced by today's would
    // show up here.
    EXPECT_TRUE(reply.json.starts_with(R"({"report":{"businessDateFrom":")" + c.from + R"(","businessDateTo":")" +
                                       c.to + R"(",)"))
        << reply.json.substr(0, 120);
  }
}

}  // namespace
}  // namespace tavelo_restaurant_lib::commands
