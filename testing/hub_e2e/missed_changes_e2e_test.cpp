// A paired till that misses part of its outlet hub's change stream reads
// what it missed and shows what the hub shows: the sample outlet's hub
// (Counter 1) with Till A and Till B paired, each the real program through a
// byte relay of its own. Till B holds the sample order as Till A made it;
// then Till B's link is cut in the TCP path (its relay refusing every
// connection, or holding the bytes of the page under way and then resetting
// the connections, so that the page the hub sent never arrives) while Till
// A takes Bill 1 by card and writes a note in Arabic on the order. Once the
// link is back, Till B's own copy of the order and of its bill (what its
// screens show, read from its database, so that no command of Till B reads
// the hub meanwhile) becomes the hub's, within a bound a busy machine meets.
//
// Run under scripts/with-keyring: the tills keep their secrets in the
// session's Secret Service.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "hub_e2e_support.hpp"
#include "sample_order.hpp"
#include "sample_outlet.hpp"

namespace {

using namespace std::chrono_literals;
using hub_e2e::OutletTill;
using hub_e2e::within;

// The order and its bill as `till` keeps them: status, note, lines, what
// stands invoiced and which bill parts are paid by which invoice.
std::string copy_of(const OutletTill& till, std::string_view order) {
  const std::string id(order);
  return hub_e2e::text_in(till.data(),
                          "SELECT o.status || ' | ' || COALESCE(json_extract(o.state_json, '$.notes'), '-') || ' | ' || "
                          "json_array_length(o.state_json, '$.lines') || ' lines | invoiced ' || "
                          "COALESCE(json_extract(o.state_json, '$.invoiced'), '-') || ' | paid ' || "
                          "COALESCE((SELECT paid_json FROM rest_bill WHERE order_local_id = o.local_id), '-') "
                          "FROM rest_order AS o WHERE o.local_id = '" +
                              id + "'");
}

class MissedChanges : public hub_e2e::HouseAccountOutlet {
 protected:
  void outlet_of_three() {
    ASSERT_NO_FATAL_FAILURE(hub_with_a_paired_till());
    ASSERT_NO_THROW(outlet_.pair(till_b_, counter_, "127.0.0.3"));
  }
  OutletTill till_b_{"Till B"};
};

TEST_F(MissedChanges, ATillCutOffFromTheHubsStreamShowsWhatTheHubShowsOnceBack) {
  ASSERT_NO_FATAL_FAILURE(outlet_of_three());
  const OutletTill &hub = counter_, &a = till_a_;
  tavelo_testing::ByteRelay& link = *till_b_.relay;
  struct Case {
    std::string name;
    std::string order;
    std::string table;
    std::function<void()> cut;
    std::function<void()> mend;
  };
  const std::vector<Case> cases = {
      {"every connection refused", "MC-1", "G3", [&] { link.refuse(true); }, [&] { link.refuse(false); }},
      {"the page under way lost", "MC-2", "G4", [&] { link.stall(true); },
       [&] {
         link.reset();
         link.stall(false);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_THROW(hub_e2e::sample_order(a, c.order, c.table));
    ASSERT_TRUE(within(30s, [&] { return !copy_of(till_b_, c.order).empty(); })) << till_b_.said();
    const std::string before = copy_of(till_b_, c.order);
    c.cut();
    std::string invoice;
    ASSERT_NO_THROW(invoice = hub_e2e::pay_bill_1(
                        a, c.order, R"("payments":[{"modeOfPayment":"Card","amount":"81.65","reference":"slip 7"}])"));
    ASSERT_NO_THROW(hub_e2e::must_ok(a, "order_update",
                                     R"({"payload":{"local_id":")" + c.order +
                                         R"(","ops":[{"op":"header","notes":"عيد ميلاد: أم علي مع شمعة"}]}})"));
    const std::string at_hub = copy_of(hub, c.order);
    EXPECT_NE(at_hub.find("عيد ميلاد"), std::string::npos) << at_hub;
    EXPECT_NE(at_hub.find(invoice), std::string::npos) << at_hub;
    EXPECT_EQ(copy_of(till_b_, c.order), before) << "Till B heard nothing while cut off";
    c.mend();
    EXPECT_TRUE(within(60s, [&] { return copy_of(till_b_, c.order) == at_hub; }))
        << "Till B: " << copy_of(till_b_, c.order) << "\nthe hub: " << at_hub;
  }
}

}  // namespace
