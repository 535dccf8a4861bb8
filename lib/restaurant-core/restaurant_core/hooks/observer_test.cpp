/*
 * Checks which events a RestaurantObserver emits when it is told of a status, a branch or a
 * session. Each test drives its own observer and compares the recorded lines, which are a channel
 * name, a space and JSON text. The observer remembers things between calls, such as pending change
 * marks and the hub's device counts, so the order of calls within a test matters.
 */
#include "restaurant_core/hooks/observer.hpp"

#include <gtest/gtest.h>

#include "restaurant_testing/service.hpp"

namespace restaurant_core::hooks {
namespace {

using restaurant_testing::RecordingSink;
using Lines = std::vector<std::string>;

// The observer comes last because members are initialised in declaration order and its initialiser
// uses the other two. The tests keep both pointers to mark changes and to read what was emitted.
struct Unlinked {
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
  std::shared_ptr<entities::Shared> shared = std::make_shared<entities::Shared>();
  RestaurantObserver observer{sink, shared};
};

TEST(RestaurantObserver, AStatusIsAlwaysShownAndChangedOrdersOnce) {
  Unlinked u;
  u.observer.on_status({});
  EXPECT_EQ(u.sink->events().size(), 1u);
  EXPECT_TRUE(u.sink->events()[0].starts_with("hub://status {\"role\":\"standalone\""));
  u.shared->mark_changed({"A", "B"});
  u.shared->mark_qr_changed();
  u.observer.on_status({});
  EXPECT_EQ(u.sink->events_of("orders://changed"), Lines{R"(orders://changed {"localIds":["A","B"]})"});
  EXPECT_EQ(u.sink->events_of("qr://changed"), Lines{"qr://changed {}"});
  u.observer.on_status({});
  EXPECT_EQ(u.sink->events_of("orders://changed").size(), 1u);
  EXPECT_EQ(u.sink->events_of("qr://changed").size(), 1u);
  EXPECT_EQ(u.sink->events_of("hub://status").size(), 3u);
}

TEST(RestaurantObserver, TheBranchSetsTheRole) {
  Unlinked u;
  EXPECT_EQ(u.observer.role(), pos_core::types::TillRole::Standalone);
  pos_core::types::BranchStatus b;
  b.role = pos_core::types::TillRole::Terminal;
  u.observer.on_branch(b);
  EXPECT_EQ(u.observer.role(), pos_core::types::TillRole::Terminal);
  ASSERT_EQ(u.sink->events().size(), 1u);
  EXPECT_TRUE(u.sink->events()[0].starts_with(R"(hub://status {"role":"terminal","hubReachable":false)"));
}

// The hub's own page re-reads its list of paired devices when their number
// or the number connected changes, and only on the hub.
TEST(RestaurantObserver, TheHubsPageHearsOfItsPairedDevicesAsTheyChange) {
  using pos_core::types::BranchService;
  using pos_core::types::BranchStatus;
  using pos_core::types::TillRole;
  const auto hub = [](std::uint32_t devices, std::uint32_t online, std::uint16_t port = 8456) {
    BranchStatus b;
    b.role = TillRole::Hub;
    b.service = BranchService{{"192.168.1.20:8456"}, "AB12", devices, online, port, true, std::nullopt};
    return b;
  };
  BranchStatus paired_till;
  paired_till.role = TillRole::Terminal;
  struct Case {
    const char* what;
    BranchStatus branch;
    bool told;
  };
  // The rows share one observer, so each depends on the row before it. The last row repeats the
  // counts 0 and 0 but is told again, because a paired till came in between.
  const Case cases[] = {
      {"made the hub", hub(0, 0), true},
      {"the same again", hub(0, 0), false},
      {"Counter 2 paired", hub(1, 0), true},
      {"Counter 2 first heard from", hub(1, 1), true},
      {"another port, the same devices", hub(1, 1, 8457), false},
      {"Counter 2 removed", hub(0, 0, 8457), true},
      {"reset to pair: a paired till", paired_till, false},
      {"made the hub again", hub(0, 0), true},
  };
  Unlinked u;
  std::size_t told = 0;
  for (const Case& c : cases) {
    u.observer.on_branch(c.branch);
    // The sink is not cleared between rows, so this is a running total, 5 after the eight rows.
    if (c.told) ++told;
    EXPECT_EQ(u.sink->events_of("hub://devices").size(), told) << c.what;
    // The link status goes first, every time.
    EXPECT_TRUE(u.sink->events().back().starts_with(c.told ? "hub://devices {}" : "hub://status ")) << c.what;
  }
}

TEST(RestaurantObserver, TheSessionViewCarriesTheStaffRoles) {
  Unlinked u;
  // The user "mgr" has a role that is also in the second list and is shown as manager. The user
  // "new" has no entry, so its roles are empty and it is shown as cashier.
  u.observer.set_staff_roles({{"mgr", {"Restaurant Manager"}}}, {"Restaurant Manager"});
  pos_core::types::SessionView core;
  core.staff = pos_core::types::SessionStaff{"mgr", "Mona", true};
  u.observer.on_session(core);
  core.staff = pos_core::types::SessionStaff{"new", "New", false};
  core.locked = true;
  u.observer.on_session(core);
  EXPECT_EQ(u.sink->events_of("session://changed"),
            (Lines{R"(session://changed {"locked":false,"staff":{"user":"mgr","fullName":"Mona","fullNameAr":null,)"
                   R"("roles":["Restaurant Manager"],"role":"manager","hasPin":true}})",
                   R"(session://changed {"locked":true,"staff":{"user":"new","fullName":"New","fullNameAr":null,)"
                   R"("roles":[],"role":"cashier","hasPin":false}})"}));
}

}  // namespace
}  // namespace restaurant_core::hooks
