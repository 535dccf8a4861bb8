/*
 * Checks how staff roles are derived, how the link status differs by till role, and that sync
 * errors show a site's name in place of its address. Inputs are built by hand as plain structs, so
 * no database or network is involved. Several checks compare whole JSON texts, which pins key
 * order and null values too: a key added to `to_json` has to be added to those texts as well. The
 * case tables call the real functions once per row, and a new rule is best covered by a new row.
 */
#include "restaurant_core/views/status.hpp"

#include <gtest/gtest.h>

#include "tavelo_testing/demo_outlet.hpp"

namespace restaurant_core::views {
namespace {

namespace json = pos_core::json;
using pos_core::types::TillRole;

TEST(StaffView, TheStaffRoleFollowsTheServerRolesAndTheApprovers) {
  const std::vector<std::string> usual{"Restaurant Manager"};
  const std::vector<std::string> both{"Restaurant Manager", "System Manager"};
  struct Case {
    std::vector<std::string> roles;
    std::vector<std::string> approvers;
    std::string_view role;
  };
  // Each row holds the server roles, the approver roles and the expected staff role. In the first
  // row kitchen is listed before captain and captain still wins, so rank decides and not list
  // order.
  const Case cases[] = {
      {{"Restaurant Kitchen", "Restaurant Captain"}, usual, "captain"},
      // Only an approver is called a manager: one who is not cannot approve.
      {{"System Manager"}, usual, "cashier"},
      {{"System Manager"}, both, "manager"},
      {{"Cashier", "Restaurant Manager"}, usual, "manager"},
      {{"Restaurant Manager", "Restaurant Captain"}, {"Head Waiter"}, "captain"},
      {{"Head Waiter"}, {"Head Waiter"}, "manager"},
      {{"restaurant manager"}, usual, "cashier"},
      {{"Restaurant Kitchen"}, usual, "kitchen"},
      {{}, usual, "cashier"},
  };
  for (const auto& c : cases) {
    auto v = staff_view("u1", "Sam", true, {{"u1", c.roles}}, c.approvers);
    // The loop shares one line for all rows, so both lists are printed to tell which row failed.
    EXPECT_EQ(v.role, c.role) << testing::PrintToString(c.roles) << " / " << testing::PrintToString(c.approvers);
    // The server roles are passed on unchanged, whatever staff role they lead to.
    EXPECT_EQ(v.roles, c.roles);
  }
  // Covers two fallbacks at once: a name of only spaces gives way to the user id, and a user
  // missing from the map has no roles.
  auto blank = staff_view("u2", "   ", false, {}, usual);
  EXPECT_EQ(blank.full_name, "u2");
  EXPECT_TRUE(blank.roles.empty());
  EXPECT_EQ(json::to_string(to_json(blank)),
            R"({"user":"u2","fullName":"u2","fullNameAr":null,"roles":[],"role":"cashier","hasPin":false})");
  EXPECT_EQ(json::to_string(to_json(SessionView{true, std::nullopt})), R"({"locked":true,"staff":null})");
}

// The sample outlet's sheet names each member as the till will, managers being its approvers;
// its screens' word for a captain is "Waiter".
TEST(StaffView, TheSampleOutletsStaffAreCalledAsTheTillCallsThem) {
  // The sample's pin is used only for being there or not; it has no influence on the role compared
  // here.
  for (const auto& m : tavelo_testing::demo_staff())
    EXPECT_EQ(staff_view(m.user, m.full_name, !m.pin.empty(), {{m.user, m.roles}}, tavelo_testing::demo_approver_roles()).role,
              m.role)
        << m.full_name;
  EXPECT_EQ(tavelo_testing::role_label("captain"), "Waiter");
  EXPECT_EQ(tavelo_testing::role_label("manager"), "Manager");
}

TEST(HubStatusView, ByRole) {
  entities::Shared shared;
  // Charges and pending changes get different numbers, 2 and 3, so that swapping the two fields
  // would show in the expected text.
  shared.set_open_charges(2);
  pos_core::sync::SyncStatus sync;
  sync.pending = 3;
  sync.online = true;

  // A default branch status is a stand-alone till with neither a hub link nor a service, so the
  // hub fields in the text below are the defaults of `HubStatus`.
  pos_core::types::BranchStatus standalone;
  EXPECT_EQ(json::to_string(to_json(hub_status(sync, standalone, shared))),
            R"({"role":"standalone","hubReachable":true,"serverReachable":true,"hubAddress":null,)"
            R"("devicesOnline":0,"pending":3,"blocked":0,"lastSyncedAt":null,"revoked":false,"charges":2,)"
            R"("syncError":null,"authRequired":false,"stalled":false,"hubProblem":null})");

  pos_core::types::BranchStatus hub;
  hub.role = TillRole::Hub;
  // The service starts without addresses. The one device expected below is the 1 in this list and
  // not the 3 beside it.
  hub.service = pos_core::types::BranchService{{}, "fp", 3, 1, 8443, false, std::nullopt};
  auto h = hub_status(sync, hub, shared);
  // The hub counts as reachable for itself, even with no address and not listening.
  EXPECT_TRUE(h.hub_reachable);
  EXPECT_EQ(h.hub_address, std::nullopt);
  EXPECT_EQ(h.devices_online, 1u);
  hub.service->addresses = {"10.0.0.2", "10.0.0.3"};
  // With several addresses the first one is reported.
  EXPECT_EQ(hub_status(sync, hub, shared).hub_address, "10.0.0.2");

  pos_core::types::BranchStatus paired;
  paired.role = TillRole::Terminal;
  // A paired till with no hub link yet: out of reach, but not taken for a removed one.
  auto lost = hub_status(sync, paired, shared);
  EXPECT_FALSE(lost.hub_reachable);
  EXPECT_FALSE(lost.revoked);
  // The link is online and refused at once, which shows that the two flags are reported
  // independently: a removed till can still reach its hub.
  paired.hub = pos_core::types::BranchHubLink{"Hub", "https://10.0.0.2:8443", std::nullopt, true, true, std::nullopt, std::nullopt};
  auto removed = hub_status(sync, paired, shared);
  EXPECT_TRUE(removed.hub_reachable);
  EXPECT_TRUE(removed.revoked);
  EXPECT_EQ(removed.hub_address, "https://10.0.0.2:8443");
}

TEST(HubStatusView, TheHubProblemSaysWhatKeepsTheHubAway) {
  using pos_core::types::HubTrouble;
  using pos_core::types::ListenProblem;
  entities::Shared shared;
  pos_core::sync::SyncStatus sync;
  // These two helpers expose only what the cases vary, one for each side of the link; the rest is
  // fixed.
  auto hub_with = [](std::optional<ListenProblem> problem, bool listening) {
    pos_core::types::BranchStatus b;
    b.role = TillRole::Hub;
    b.service = pos_core::types::BranchService{{}, "fp", 0, 0, 31148, listening, problem};
    return b;
  };
  auto till_with = [](std::optional<HubTrouble> trouble, bool online) {
    pos_core::types::BranchStatus b;
    b.role = TillRole::Terminal;
    b.hub = pos_core::types::BranchHubLink{"Hub", "10.0.0.2:31148", std::nullopt, online, false, std::nullopt, trouble};
    return b;
  };
  // The message text does not appear in any expected result: `in_use` picks the kind, and the port
  // is copied.
  const ListenProblem taken{31148, true, "Port 31148 is already in use on this PC; choose another port"};
  const ListenProblem refused{80, false, "Could not open port 80: Permission denied"};
  // The null rows matter as much as the others: a listening hub with no problem, a till that is
  // online although a trouble is set, and a till that is offline with no trouble known.
  const std::vector<std::pair<pos_core::types::BranchStatus, std::string>> cases = {
      {hub_with(taken, false), R"({"kind":"port_in_use","port":31148})"},
      {hub_with(refused, false), R"({"kind":"port_unavailable","port":80})"},
      {hub_with(std::nullopt, true), "null"},
      {till_with(HubTrouble::Certificate, false), R"({"kind":"certificate","port":null})"},
      {till_with(HubTrouble::NoAnswer, false), R"({"kind":"no_answer","port":null})"},
      {till_with(HubTrouble::Unreachable, false), R"({"kind":"unreachable","port":null})"},
      {till_with(HubTrouble::Unreachable, true), "null"},
      {till_with(std::nullopt, false), "null"},
  };
  for (const auto& [branch, expected] : cases) {
    const json::Value v = to_json(hub_status(sync, branch, shared));
    // The key is written even when there is no problem, as null, so the pointer from `find` can be
    // dereferenced in each row.
    EXPECT_EQ(json::to_string(*v.find("hubProblem")), expected);
  }
}

TEST(HubStatusView, TheSyncErrorNamesTheSite) {
  entities::Shared shared;
  // The site has to be learned first; without it there is no name to put in place of the address.
  shared.sites().learn({{"https://erp.example.com", "Example Foods"}});
  pos_core::sync::SyncStatus sync;
  sync.last_error = "could not reach https://erp.example.com/api/method/x";
  // An empty branch status is enough, because the sync error is filled in whatever the till's
  // role.
  auto s = hub_status(sync, {}, shared);
  // ASSERT, not EXPECT: the lines below dereference the optional.
  ASSERT_TRUE(s.sync_error);
  EXPECT_EQ(s.sync_error->find("erp.example.com"), std::string::npos) << *s.sync_error;
  // Looking for the name as well proves the address was replaced, not just cut out.
  EXPECT_NE(s.sync_error->find("Example Foods"), std::string::npos) << *s.sync_error;
}

}  // namespace
}  // namespace restaurant_core::views
