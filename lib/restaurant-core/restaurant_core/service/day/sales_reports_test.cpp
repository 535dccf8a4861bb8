// The sales report command on a started restaurant service: a real database
// in a temporary folder, the fake clock and the outlet "Riyadh Main".
#include <gtest/gtest.h>

#include "pos_core/json/record.hpp"
#include "restaurant_core/service/restaurant.hpp"
#include "restaurant_testing/service.hpp"
#include "tavelo_testing/cashiers.hpp"
#include "tavelo_testing/fake_clock.hpp"

namespace restaurant_core::service {
namespace {

namespace json = pos_core::json;
using restaurant_testing::Service;
using sales_report::SalesReportKind;
using sales_reports::SalesReportInput;

// Starts the service with a business day that begins at 06:00 and sets the clock to 05:30 local
// time on 9 March, half an hour before the change of day, so today's business date is still
// 2025-03-08. A test signs in as sara or mgr to choose the role it runs under, and adds its sales
// directly to the database.
class SalesReportCommand : public ::testing::Test {
 protected:
  SalesReportCommand() : s_(R"({"enabled":1,"business_day_start":"06:00"})") {
    auto& app = s_.restaurant().app();
    auto added = app.with_db([](pos_core::db::Connection& c) -> pos_core::Result<void> {
      tavelo_testing::add_cashier(c, {"sara", "Sara", "2468", {"Cashier"}});
      tavelo_testing::add_cashier(c, {"mgr", "Maha", "1357", {"Restaurant Manager"}});
      return {};
    });
    EXPECT_TRUE(added);
    // The cashiers were written straight to the database, so the session is refreshed before a
    // test unlocks one of them.
    app.refresh_session();
    s_.clock().set(tavelo_testing::at("2025-03-09T02:30:00.000Z"));  // 05:30 in Riyadh
    s_.drain();
  }
  // A failed ASSERT here leaves this helper but not the test that called it.
  void sign_in(std::string_view user, std::string_view pin) { ASSERT_TRUE(s_.restaurant().app().unlock(user, pin)); }
  // Inserts a synced invoice of sara's, without tax or rounding, and one Cash payment that covers
  // it in full. `total` is in minor units with a precision of 2, so 1200 is 12.00. The id also
  // serves as the offline number and links the payment to the invoice, so a test gives each sale
  // its own.
  void sale(std::string_view id, std::string_view date, std::string_view time, std::int64_t total) {
    s_.exec("INSERT INTO sales_invoice (local_id, offline_number, pos_profile, company, customer_name, posting_date, "
            "posting_time, currency, currency_precision, total_qty, total_minor, net_total_minor, total_taxes_minor, "
            "grand_total_minor, rounding_adjustment_minor, rounded_total_minor, paid_amount_minor, change_amount_minor, "
            "tax_breakdown_json, cashier, sync_state, created_at, updated_at) VALUES ('" +
            std::string(id) + "', '" + std::string(id) + "', 'Riyadh Main', 'Acme Foods', 'Walk-in', '" +
            std::string(date) + "', '" + std::string(time) + "', 'SAR', 2, '1', " + std::to_string(total) + ", " +
            std::to_string(total) + ", 0, " + std::to_string(total) + ", 0, " + std::to_string(total) + ", " +
            std::to_string(total) + ", 0, '[]', 'sara', 'synced', 'x', 'x')");
    s_.exec("INSERT INTO sales_invoice_payment (invoice_local_id, idx, mode_of_payment, payment_type, amount_minor, "
            "tendered_minor) VALUES ('" + std::string(id) + "', 1, 'Cash', 'Cash', " + std::to_string(total) + ", " +
            std::to_string(total) + ")");
  }
  Restaurant& r() { return s_.restaurant(); }

  Service s_;
};

// The date is malformed on purpose: if the dates were read before the role check, the error would
// be Validation instead of Permission.
TEST_F(SalesReportCommand, ACashierIsRefusedBeforeTheDatesAreRead) {
  sign_in("sara", "2468");
  auto refused = r().sales_report({std::string("not a date"), std::nullopt, std::nullopt});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, ErrorCode::Permission);
}

TEST_F(SalesReportCommand, DatesDefaultToTodayAndBadDatesAreRefused) {
  sign_in("mgr", "1357");
  // Sold at 05:00 on the 9th, before the 06:00 start, so it belongs to business date 8 March. Sale
  // B lies on the 7th, which is why the default report below totals 12.00 and not 17.00.
  sale("A", "2025-03-09", "05:00:00", 1200);
  sale("B", "2025-03-07", "12:00:00", 500);
  struct Case {
    SalesReportInput input;
    // A non-empty refusal marks a case that must fail with exactly that message; `from` and `to`
    // are then not looked at.
    std::string from, to, refusal;
  };
  // Absent and blank dates both mean today, and spaces around a date are ignored. One date alone,
  // first or last, gives a report of that single day: 2025-03-07 as the first date does not run on
  // to the 8th. A reversed range is refused, not swapped.
  const Case cases[] = {
      {{std::nullopt, std::nullopt, std::nullopt}, "2025-03-08", "2025-03-08", ""},
      {{std::string(" "), std::string(""), std::nullopt}, "2025-03-08", "2025-03-08", ""},
      {{std::string(" 2025-03-07 "), std::nullopt, std::nullopt}, "2025-03-07", "2025-03-07", ""},
      {{std::nullopt, std::string("2025-03-07"), std::nullopt}, "2025-03-07", "2025-03-07", ""},
      {{std::string("01-03-2025"), std::nullopt, std::nullopt}, "", "", "01-03-2025: not a date (YYYY-MM-DD)"},
      {{std::string("2025-03-08"), std::string("2025-03-07"), std::nullopt}, "", "",
       "The first business date is after the last"},
  };
  for (const auto& c : cases) {
    auto got = r().sales_report(c.input);
    if (!c.refusal.empty()) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), RestError(ErrorCode::Validation, c.refusal));
      continue;
    }
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(got->report.business_date_from, c.from);
    EXPECT_EQ(got->report.business_date_to, c.to);
    EXPECT_EQ(got->print, std::nullopt);
  }
  auto today = r().sales_report({});
  ASSERT_TRUE(today);
  EXPECT_EQ(today->report.total.sales_total, "12.00");
  EXPECT_EQ(today->report.device_short, "T1");
  // The start and end of the text pin the key order and show that an absent print outcome is
  // written as null instead of being left out.
  const auto text = json::to_text(*today);
  EXPECT_TRUE(text.starts_with(R"({"report":{"businessDateFrom":"2025-03-08",)")) << text;
  EXPECT_TRUE(text.ends_with(R"(,"print":null})")) << text;
}

// The fixture sets up no bill printer, so the command succeeds and the problem is told in `print`,
// with `ok` false and the report still filled in.
TEST_F(SalesReportCommand, PrintingWithoutABillPrinterStillAnswersTheReport) {
  sign_in("mgr", "1357");
  sale("A", "2025-03-08", "12:00:00", 1200);
  auto got = r().sales_report({std::string("2025-03-08"), std::nullopt, SalesReportKind::Payments});
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(got->report.payments.size(), 1u);
  ASSERT_TRUE(got->print);
  EXPECT_FALSE(got->print->ok);
  EXPECT_EQ(got->print->problem, "No bill printer is set up on this device");
}

// An unknown key is ignored in the object form. In the array form the values go by position,
// dateFrom, dateTo, print, and a shorter array leaves the rest absent, while four values are one
// too many for the three fields. An unknown section name and a number in place of a date are
// refused.
TEST(SalesReportInputJson, ObjectArrayAndKinds) {
  auto obj = json::read_text<SalesReportInput>(R"({"dateFrom":"2025-03-01","print":"cashiers","other":1})");
  ASSERT_TRUE(obj);
  EXPECT_EQ(*obj, (SalesReportInput{std::string("2025-03-01"), std::nullopt, SalesReportKind::Cashiers}));
  auto arr = json::read_text<SalesReportInput>(R"(["2025-03-01",null])");
  ASSERT_TRUE(arr);
  EXPECT_EQ(*arr, (SalesReportInput{std::string("2025-03-01"), std::nullopt, std::nullopt}));
  EXPECT_FALSE(json::read_text<SalesReportInput>(R"({"print":"monthly"})"));
  EXPECT_FALSE(json::read_text<SalesReportInput>(R"([null,null,null,null])"));
  EXPECT_FALSE(json::read_text<SalesReportInput>(R"({"dateTo":5})"));
}

}  // namespace
}  // namespace restaurant_core::service
