#include "restaurant_core/hooks/observer.hpp"

#include <gtest/gtest.h>

#include "restaurant_testing/service.hpp"

namespace restaurant_core::hooks {
namespace {

using restaurant_testing::RecordingSink;
using Lines = std::vector<std::string>;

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

TEST(RestaurantObserver, TheSessionViewCarriesTheStaffRoles) {
  Unlinked u;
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
