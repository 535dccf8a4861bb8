// The outlet hub's side of the equal shares its paired tills take: a share
// the hub refuses because the bill was paid without it stays named among
// the hub's sync problems until that till gives it back.
#include <gtest/gtest.h>

#include "restaurant_core/service/commands.hpp"
#include "restaurant_core/service/restaurant.hpp"
#include "restaurant_core/store/bill.hpp"
#include "restaurant_core/store/orders.hpp"
#include "restaurant_testing/service.hpp"
#include "tavelo_testing/parsed_json.hpp"

namespace restaurant_core::service {
namespace {

namespace json = pos_core::json;
using pos_core::db::Connection;
using pos_core::types::TillRole;
using restaurant_testing::Service;
using tavelo_testing::parsed;

// The hub stamps each share with the caller's device id and name, so the JSON below names no
// device. These two values come back in the held problem's event id and message.
const payments::Caller kTillA{"dev-a", "Till A"};

// Till A's share 1 of O-1 in two equal parts, by card.
json::Value share_of_till_a(std::string_view amount = "4.50") {
  // The amount is spliced in twice, for the share and for its single payment, so the two agree
  // whatever value is passed.
  return parsed(R"({"local_id":"O-1","request":{"orderLocalId":"O-1","split":{"mode":"equal","parts":2}},)"
                R"("part_id":"part-1","amount":")" +
                std::string(amount) +
                R"(","payments":[{"mode_of_payment":"Card","amount":")" + std::string(amount) +
                R"(","reference":null,"part_id":"part-1"}],"lines":[]})");
}

class SharesOnTheHub : public ::testing::Test {
 protected:
  void SetUp() override {
    // The lines come to 1 x 5 + 2 x 2 = 9.00, so each of two equal parts is the 4.50 that the
    // share carries by default.
    ASSERT_TRUE(order_create(r(), parsed(R"({"local_id":"O-1","order_type":"takeaway","items":[)"
                                         R"({"line_id":"L1","item_code":"BURGER","qty":"1","rate":"5"},)"
                                         R"({"line_id":"L2","item_code":"COLA","qty":"2","rate":"2"}]})")));
    pos_core::types::BranchStatus branch;
    branch.role = TillRole::Hub;
    r().observer().set_branch(branch);
  }
  Restaurant& r() { return s_.restaurant(); }
  // The bill's one invoice made on the hub, carrying both parts.
  void paid_on_the_hub(std::string_view status) {
    // Writes the stored bill and the order status directly, without going through the service's
    // payment calls. Both parts point at one invoice, so part-1 is already taken when Till A's
    // share arrives.
    store::BillProgress p;
    p.request = parsed(R"({"orderLocalId":"O-1","split":{"mode":"equal","parts":2}})");
    p.paid = {{"part-1", "INV-H"}, {"part-2", "INV-H"}};
    p.paid_amount = "9.00";
    ASSERT_TRUE(r().db([&](Connection& conn) -> RestResult<void> {
      TRY(store::save_bill(conn, "O-1", p, s_.clock().now()));
      auto row = TRY(store::load_order(conn, "O-1"));
      row->state.status = std::string(status);
      TRY(store::save_order(conn, row->state, s_.clock().now()));
      return {};
    }));
  }
  std::vector<views::SyncProblem> held() {
    // A failed read is reported by the expectation and then yields an empty list, so a test that
    // expects nothing held still fails.
    auto problems = r().sync_problems();
    EXPECT_TRUE(problems) << problems.error().message;
    std::vector<views::SyncProblem> out;
    if (problems)
      for (auto& p : *problems)
        if (p.kind == "held") out.push_back(std::move(p));
    return out;
  }

  Service s_{R"({"enabled":1})"};
};

TEST_F(SharesOnTheHub, AShareRefusedAsTheBillWasPaidWithoutItIsNamedUntilThatTillGivesItBack) {
  struct Case {
    std::string name;
    std::string status;
    std::string refusal;
  };
  // Both cases store the same paid parts and differ only in order status. The second expects the
  // order's refusal and not the part's, which pins that a paid order is reported ahead of a paid
  // part.
  const Case cases[] = {
      {"the part paid by the hub's invoice, the order still open", "open", "Conflict: part-1 is already paid"},
      {"the order paid by it", "paid", "Conflict: order O-1 is paid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one database and one order. Without this the first case's refusal and
    // give-back events would remain, and the counts of 1 below would see 2 in the second case.
    s_.exec("DELETE FROM audit_event");
    paid_on_the_hub(c.status);
    // Joins the three JSON columns into one string, so a single comparison after the refusal shows
    // a change in any of them.
    const std::string before = s_.text("SELECT paid_json || payments_json || elsewhere_json FROM rest_bill");
    auto refused = r().hub_bill_share(kTillA, share_of_till_a());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, ErrorCode::Conflict);
    EXPECT_EQ(refused.error().message, c.refusal);
    EXPECT_EQ(s_.text("SELECT paid_json || payments_json || elsewhere_json FROM rest_bill"), before)
        << "the bill is as it was";

    auto problems = held();
    ASSERT_EQ(problems.size(), 1u);
    // The id is built from order, device and part, so it tells apart shares of the same order held
    // by different tills.
    EXPECT_EQ(problems[0].event_id, "held:O-1:dev-a:part-1");
    EXPECT_EQ(problems[0].local_id, "O-1");
    EXPECT_EQ(problems[0].error,
              "Till A took 4.50 by Card of this order's bill (part-1), which was paid without it: it is given back on "
              "Till A");
    EXPECT_FALSE(problems[0].dismissible);
    EXPECT_EQ(json::to_string(*problems[0].held),
              R"({"deviceName":"Till A","amount":"4.50","modes":["Card"],"here":false,"paidElsewhere":true})");

    // The till sends it again at its next read: still one.
    ASSERT_FALSE(r().hub_bill_share(kTillA, share_of_till_a()));
    // The resend is refused like the first and goes through the same keeping step, but must not
    // add a second event.
    EXPECT_EQ(s_.count("SELECT COUNT(*) FROM audit_event WHERE event_type = 'bill_share_refused'"), 1);
    EXPECT_EQ(held().size(), 1u);

    // Another till's word ends nothing; Till A's give-back ends it.
    ASSERT_TRUE(r().hub_bill_share_returned(payments::Caller{"dev-b", "Till B"}, parsed(R"({"local_id":"O-1"})")));
    // The request names only the order; whose share is given back comes from the caller. The call
    // from dev-b therefore succeeds and still leaves Till A's problem standing.
    EXPECT_EQ(held().size(), 1u);
    ASSERT_TRUE(r().hub_bill_share_returned(kTillA, parsed(R"({"local_id":"O-1"})")));
    EXPECT_TRUE(held().empty());
    EXPECT_EQ(s_.count("SELECT COUNT(*) FROM audit_event WHERE event_type = 'bill_share_refused_given_back'"), 1);
  }
}

TEST_F(SharesOnTheHub, ASharePutOnTheBillLeavesNoProblemAndTheBillsInvoiceCarriesIt) {
  // No bill was paid beforehand here, so the same share that conflicts in the test above is
  // recorded.
  auto taken = r().hub_bill_share(kTillA, share_of_till_a());
  ASSERT_TRUE(taken) << taken.error().message;
  EXPECT_EQ(json::to_string(*taken), R"({"recorded":true})");
  EXPECT_TRUE(held().empty());
  EXPECT_EQ(s_.count("SELECT COUNT(*) FROM audit_event WHERE event_type = 'bill_share_refused'"), 0);

  // As Till A reads the bill: its share, as it took it.
  auto seen = r().hub_bill_for("O-1", "dev-a");
  // The call's result and the progress inside it can each be empty, so both are checked before the
  // payments are read.
  ASSERT_TRUE(seen && seen->progress);
  EXPECT_EQ(seen->progress->payments,
            parsed(R"([{"mode_of_payment":"Card","amount":"4.50","reference":null,"part_id":"part-1"}])").as_array());
}

}  // namespace
}  // namespace restaurant_core::service
