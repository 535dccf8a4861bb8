// PosApp::issue_code: pairing and repair codes on a serving hub.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>

#include "pos_core/app/pos_app.hpp"
#include "pos_core/hub/admin.hpp"
#include "pos_core/hub/secrets.hpp"
#include "pos_core/repo/branch.hpp"
#include "pos_core/repo/device.hpp"
#include "tavelo_testing/hub_app.hpp"

namespace pos_core::app {
namespace {

using tavelo_testing::HubApp;

// A query that yields no row or NULL counts as -1, which equals no expected count here, so it
// fails the check instead of passing as zero.
std::int64_t count(HubApp& hub, std::string_view sql) { return hub.conn().query_int64(sql).value().value_or(-1); }

// Issues a code with no terminal id, then compares the answer with what the hub's database holds.
// The plain code is only in the answer; the table is checked for its hash.
TEST(IssueCode, APairingCodeLivesSixHundredSecondsAndOnlyItsHashIsKept) {
  HubApp hub;
  hub.serve();
  auto issued = hub.app().issue_code(std::nullopt);
  ASSERT_TRUE(issued) << issued.error().message;
  EXPECT_TRUE(std::regex_match(issued->code, std::regex("[0-9]{6}")));
  // The exact match holds only while the test clock stands still between issuing the code and this
  // line.
  EXPECT_EQ(issued->expires_at, clock::iso(hub.clock().now() + std::chrono::seconds(600)));
  EXPECT_TRUE(std::regex_match(issued->expires_at, std::regex(R"(.*T\d\d:\d\d:\d\d\.\d{3}Z)")));
  EXPECT_EQ(issued->addresses, *hub.app().hub_addresses());
  EXPECT_EQ(issued->fingerprint,
            hub::admin::display_fingerprint((*repo::branch::load_config(hub.conn()))->fingerprint));
  // A pairing code's row has no for_terminal, which is what tells it apart from a repair code in
  // the same table.
  EXPECT_EQ(*hub.conn().query_text("SELECT code_hash FROM hub_pairing_code WHERE for_terminal IS NULL"),
            hub::pairing_code_hash(issued->code));
  // The whole detail text is compared, so another member in the audit detail would fail this test.
  EXPECT_EQ(*hub.conn().query_text("SELECT detail_json FROM audit_event WHERE event_type = 'pairing_code_issued' "
                                   "AND entity_type = 'Branch Hub' AND entity_id = '1'"),
            "{\"expires_at\":\"" + issued->expires_at + "\"}");
}

TEST(IssueCode, ARepairCodeIsBoundToItsRemovedTerminal) {
  HubApp hub;
  hub.serve();
  auto till = hub.till("Bar till");
  // The terminal has to be removed first: a code for one that is still paired is refused, as the
  // third case of the next test shows.
  ASSERT_TRUE(*repo::branch::revoke_terminal(hub.conn(), till.terminal_id, hub.clock().now()));
  auto issued = hub.app().issue_code(till.terminal_id);
  ASSERT_TRUE(issued) << issued.error().message;
  EXPECT_EQ(*hub.conn().query_text("SELECT for_terminal FROM hub_pairing_code"), till.terminal_id);
  EXPECT_EQ(count(hub, "SELECT COUNT(*) FROM audit_event WHERE event_type = 'repair_code_issued' AND "
                       "entity_type = 'Branch Terminal'"),
            1);
}

// Runs one refusal per row and checks the message as well as both tables a code would have written
// to.
TEST(IssueCode, RefusalsStoreNothing) {
  struct Case {
    const char* name;
    bool serve;
    bool hub_role;
    bool repair_of_active;
    std::string message;
  } cases[] = {
      {"services stopped", false, true, false, "The branch master service is not running; turn it on first"},
      {"not the hub", true, false, false, "This till is not the branch master"},
      {"still paired", true, true, true,
       "Bar till is still paired with the branch master; nothing to let back in"},
  };
  // Each case gets a fresh hub, so the zero counts below can't be disturbed by an earlier case.
  for (const Case& c : cases) {
    HubApp hub;
    if (c.serve) hub.serve();
    auto till = hub.till("Bar till");
    if (!c.hub_role) {
      ASSERT_TRUE(repo::device::set_role(hub.conn(), false, hub.clock().now()));
    }
    auto issued = hub.app().issue_code(c.repair_of_active ? std::optional<std::string_view>(till.terminal_id)
                                                          : std::nullopt);
    ASSERT_FALSE(issued) << c.name;
    EXPECT_EQ(issued.error().message, c.message) << c.name;
    EXPECT_EQ(count(hub, "SELECT COUNT(*) FROM hub_pairing_code"), 0) << c.name;
    // The pattern covers both pairing_code_issued and repair_code_issued.
    EXPECT_EQ(count(hub, "SELECT COUNT(*) FROM audit_event WHERE event_type LIKE '%code_issued'"), 0) << c.name;
  }
}

}  // namespace
}  // namespace pos_core::app
