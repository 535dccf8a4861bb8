#include "restaurant_core/service/hub/hub_channel.hpp"

#include <gtest/gtest.h>

#include "restaurant_core/service/commands.hpp"
#include "restaurant_testing/service.hpp"

namespace restaurant_core::service {
namespace {

using restaurant_testing::Service;
namespace json = pos_core::json;

TEST(HubChannelLink, TheHubsOwnOrderChangesReachThePushLog) {
  Service s;
  pos_core::types::BranchStatus branch;
  branch.role = pos_core::types::TillRole::Hub;
  s.restaurant().observer().set_branch(branch);
  auto order = order_create(
      s.restaurant(),
      *json::parse(R"({"local_id":"O-1","order_type":"takeaway","items":[{"line_id":"L1","item_code":"BURGER",)"
                   R"("qty":"1","rate":"5","station":"Grill"}]})"));
  ASSERT_TRUE(order) << order.error().message;
  s.drain();
  EXPECT_EQ(s.text("SELECT ext || ' ' || kind || ' ' || topics || ' ' || data FROM hub_push_event "
                   "WHERE kind = 'orders://changed'"),
            R"(tavelo_restaurant orders://changed ["role:pos","station:Grill"] {"localIds":["O-1"]})");
}

// A guest's request the sync pull brought (its QR entity marks the change)
// is announced to the paired devices once the cycle reports, as one the
// guest feed brought is: otherwise a till would hear of it only when it
// lists the requests again.
TEST(HubChannelLink, QrRequestsThePullBroughtAreAnnouncedToThePairedDevices) {
  Service s;
  pos_core::types::BranchStatus branch;
  branch.role = pos_core::types::TillRole::Hub;
  s.restaurant().observer().set_branch(branch);
  const std::string announced = "SELECT COUNT(*) FROM hub_push_event WHERE kind = 'qr://changed'";
  s.restaurant().shared().mark_qr_changed();
  s.restaurant().observer().on_status(pos_core::sync::SyncStatus{});
  s.drain();
  EXPECT_EQ(s.count(announced), 1);
  EXPECT_EQ(s.sink().events_of("qr://changed").size(), 1u);
  // A cycle that brought nothing new announces nothing.
  s.restaurant().observer().on_status(pos_core::sync::SyncStatus{});
  s.drain();
  EXPECT_EQ(s.count(announced), 1);
}

TEST(HubChannelLink, WithoutTheCoreThereIsNoChannel) {
  HubChannel channel;
  auto r = channel.publish("orders://changed", {"*"}, json::Value::object());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ErrorCode::Offline);
  EXPECT_EQ(r.error().message, "This till has no outlet hub event channel");
}

}  // namespace
}  // namespace restaurant_core::service
