/*
 * Writes audit rows for made-up shifts into a test database, then compares the totals read back
 * and the payload's JSON text. The rows mix amounts that parse, are missing or do not parse with
 * other events, another shift, no shift and another entity type, so one expected total shows which
 * rows count.
 */
#include "pos_core/service/store_controls.hpp"

#include <gtest/gtest.h>

#include "pos_core/repo/audit.hpp"
#include "pos_core/service/approvals.hpp"
#include "tavelo_testing/parsed_json.hpp"
#include "tavelo_testing/test_db.hpp"

namespace pos_core::service::approvals {
namespace {

class StoreControlsTest : public ::testing::Test {
 protected:
  // ASSERT_TRUE in a void helper only leaves the helper, so a failed write marks the test failed
  // but lets it run on.
  void row(std::string_view event, std::string_view detail) {
    ASSERT_TRUE(repo::audit::record(db_.conn(), event, kControlEntity, event, tavelo_testing::parsed(detail), "omar",
                                    db_.clock().now()));
  }
  // A failed read reports its message and gives empty controls, so the comparison that follows
  // fails too.
  StoreControls of(std::string_view shift, std::uint32_t p) {
    auto c = store_controls(db_.conn(), shift, p);
    EXPECT_TRUE(c) << c.error().message;
    return c ? *c : StoreControls{};
  }
  tavelo_testing::TestDb db_;
};

TEST_F(StoreControlsTest, TotalOneShift) {
  // With no rows the amounts are still money text at the precision, "0.00" or "0", not empty
  // strings.
  EXPECT_EQ(of("S1", 2), (StoreControls{0, "0.00", 0, "0.00", 0, 0}));
  EXPECT_EQ(of("S1", 0), (StoreControls{0, "0", 0, "0", 0, 0}));

  // Three voids are counted: 1.005, 2 and a missing amount taken as 0 come out as "3.00".
  row("line_voided", R"({"shift":"S1","amount":"1.005"})");
  row("line_voided", R"({"shift":"S1","amount":"2"})");
  row("line_voided", R"({"shift":"S1"})");
  // The unreadable "x" raises the count but adds 0, so two clears total "12.50".
  row("bill_cleared", R"({"shift":"S1","amount":"x"})");
  row("bill_cleared", R"({"shift":"S1","amount":"12.5"})");
  row("no_sale", R"({"shift":"S1"})");
  row("approval_used", R"({"shift":"S1"})");
  row("approval_granted", R"({"shift":"S1"})");
  row("approval_refused", R"({"shift":"S1"})");
  row("line_voided", R"({"shift":"S2","amount":"100"})");
  // Written with no shift open: never counted.
  ASSERT_TRUE(record_control(db_.conn(), "no_sale", json::Value::object(), std::nullopt, db_.clock().now()));
  // Another entity type is not a store control.
  ASSERT_TRUE(repo::audit::record(db_.conn(), "no_sale", "Sales Invoice", "x",
                                  tavelo_testing::parsed(R"({"shift":"S1"})"), std::nullopt, db_.clock().now()));

  const StoreControls s1 = of("S1", 2);
  EXPECT_EQ(s1, (StoreControls{3, "3.00", 2, "12.50", 1, 1}));
  EXPECT_EQ(json::to_string(store_controls_payload(s1)),
            R"({"approvals":1,"bill_clears":{"amount":"12.50","count":2},"line_voids":{"amount":"3.00","count":3},"no_sales":1})");
}

}  // namespace
}  // namespace pos_core::service::approvals
