/*
 * Runs the audit-backed refusals against a real service database: keeping, ending and keeping
 * again, then the JSON trip from hub to till. The fixture's helpers check that each call succeeded
 * and blank the time, so that results compare equal to the fixed refusal built here. Tests that
 * care about the time or the raw result call the store functions through db instead.
 */
#include "restaurant_core/store/relay_refusals.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "restaurant_testing/service.hpp"
#include "tavelo_testing/parsed_json.hpp"

namespace restaurant_core::store {
namespace {

namespace json = pos_core::json;
using pos_core::db::Connection;
using tavelo_testing::parsed;

// Till A's card sale of Bill 2 refused: the hub had taken it by card.
RelayRefusal refusal(std::string invoice) {
  RelayRefusal r;
  r.order_local_id = "O-1";
  r.part_id = "bill-2";
  r.sale = SaleSeen{std::move(invoice), "dev-a", "Till A", "125.35", {"Card"}};
  // The empty device id and name mark the hub's own sale, in the same form sale_of gives one.
  r.paid_by = SaleSeen{"SI-H1", "", "", "125.35", {"Card", "Cash"}};
  r.receipt_no = "TA-000001";
  r.reason = "Conflict: bill-2 of order O-1 is already paid by invoice SI-H1";
  return r;
}

class RelayRefusals : public ::testing::Test {
 protected:
  template <class F>
  auto db(F&& f) {
    return s_.restaurant().db([&](Connection& c) { return f(c); });
  }
  std::vector<RelayRefusal> standing() {
    auto list = db([](Connection& c) { return relay_refusals_standing(c); });
    EXPECT_TRUE(list) << list.error().message;
    std::vector<RelayRefusal> out = list ? *list : std::vector<RelayRefusal>{};
    // The time comes from the audit row while refusal() leaves it empty, so it is cleared before
    // whole values are compared.
    for (RelayRefusal& r : out) r.at.clear();
    return out;
  }
  bool keep(const RelayRefusal& r) {
    auto kept = db([&](Connection& c) { return keep_relay_refusal(c, r, s_.clock().now()); });
    EXPECT_TRUE(kept) << kept.error().message;
    return kept && *kept;
  }
  // Nothing is returned both when no refusal stood and when the call failed; the expectation
  // inside tells the two apart by failing the test.
  std::optional<RelayRefusal> end(std::string_view invoice, std::string_view how) {
    auto ended = db([&](Connection& c) {
      return end_relay_refusal(c, invoice, how, std::string("amal@olaya-bistro.test"), "Refunded at the terminal",
                               s_.clock().now());
    });
    EXPECT_TRUE(ended) << ended.error().message;
    if (!ended || !*ended) return std::nullopt;
    RelayRefusal r = **ended;
    r.at.clear();
    return r;
  }

  restaurant_testing::Service s_{R"({"enabled":1})"};
};

TEST_F(RelayRefusals, ASaleIsKeptOnceAndStandsUntilItEnds) {
  EXPECT_TRUE(keep(refusal("SI-A1")));
  EXPECT_FALSE(keep(refusal("SI-A1"))) << "the same sale arriving again";
  EXPECT_TRUE(keep(refusal("SI-A2")));
  EXPECT_EQ(standing(), (std::vector<RelayRefusal>{refusal("SI-A1"), refusal("SI-A2")}));

  EXPECT_EQ(end("SI-A1", "given_back"), refusal("SI-A1"));
  EXPECT_EQ(end("SI-A1", "ended"), std::nullopt) << "nothing stands of it any more";
  EXPECT_EQ(end("SI-X", "ended"), std::nullopt);
  EXPECT_EQ(standing(), (std::vector<RelayRefusal>{refusal("SI-A2")}));
  // The expected members stand in name order, not in the order end_relay_refusal pushes them.
  EXPECT_EQ(s_.text("SELECT actor || ' ' || detail_json FROM audit_event WHERE event_type = "
                    "'invoice_relay_refused_ended'"),
            R"(amal@olaya-bistro.test {"amount":"125.35","device_name":"Till A","how":"given_back",)"
            R"("invoice":"SI-A1","modes":["Card"],"reason":"Refunded at the terminal"})");
  // Refused again once ended (a resend after a manager ended it): it stands again.
  EXPECT_TRUE(keep(refusal("SI-A1")));
  // The two are SI-A2 and the new SI-A1; the first SI-A1 row stays closed because its end has the
  // higher id.
  EXPECT_EQ(standing().size(), 2u);
}

TEST_F(RelayRefusals, TheHubsAnswerReadsBackOnTheTill) {
  ASSERT_TRUE(keep(refusal("SI-A1")));
  auto list = db([](Connection& c) { return relay_refusals_standing(c); });
  ASSERT_TRUE(list);
  // Compared with the time left in, so this also covers at passing through to_json and back.
  EXPECT_EQ(refusals_from(to_json(*list)), *list);
  EXPECT_FALSE(list->front().at.empty());
  struct Case {
    const char* answer;
    std::size_t read;
  };
  // The first three answers hold no usable entry: an empty list, an object in place of a list, and
  // entries lacking an order or an invoice. The last is read although its modes contain a number,
  // which is dropped.
  for (const Case& c : std::vector<Case>{
           {R"([])", 0},
           {R"({"order":"O-1"})", 0},
           {R"([7,"x",{"order":"O-1"},{"order":"","refusal":{"invoice":"SI-A1"}},{"order":"O-1","refusal":{}}])", 0},
           {R"([{"order":"O-1","at":"t","refusal":{"invoice":"SI-A1","modes":["Card",3]}}])", 1},
       }) {
    const auto read = refusals_from(parsed(c.answer));
    EXPECT_EQ(read.size(), c.read) << c.answer;
    if (!read.empty()) {
      EXPECT_EQ(read.front().sale.modes, std::vector<std::string>{"Card"}) << c.answer;
    }
  }
}

// An id found in neither table is a successful call with an empty answer, not an error.
TEST_F(RelayRefusals, ASaleUnknownHereIsNone) {
  auto seen = db([](Connection& c) { return sale_of(c, "SI-NONE"); });
  ASSERT_TRUE(seen) << seen.error().message;
  EXPECT_FALSE(*seen);
}

}  // namespace
}  // namespace restaurant_core::store
