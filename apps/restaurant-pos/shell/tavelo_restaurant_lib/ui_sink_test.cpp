/*
 * Sends reports through a `UiSink` to an `EventHub` with a recording outlet and compares the exact
 * names and payloads that come out, in the order of the calls.
 */
#include "tavelo_restaurant_lib/ui_sink.hpp"

#include <gtest/gtest.h>

#include "tavelo_restaurant_lib/commands/service_fixture.hpp"

namespace tavelo_restaurant_lib {
namespace {

namespace views = restaurant_core::views;

TEST(UiSink, EachReportOfTheServiceBecomesItsEvent) {
  auto hub = std::make_shared<events::EventHub>();
  auto outlet = std::make_shared<commands::testing::RecordingOutlet>();
  hub->add(outlet);
  const UiSink sink(std::make_shared<events::UiEvents>(hub));

  // The quote inside the second id makes the test cover JSON escaping: O"2 must arrive as O\"2.
  sink.orders_changed({"O-1", "O\"2"});
  // Three fields are set here; the rest of the expected status JSON, such as "hubReachable":true,
  // comes from the defaults of `HubStatus`.
  views::HubStatus status;
  status.role = "hub";
  status.pending = 3;
  status.hub_address = "192.168.1.20:8443";
  sink.hub_status(status);
  views::SessionView session;
  session.locked = false;
  session.staff = views::staff_view("sara", "Sara", true, {{"sara", {"Restaurant Captain"}}}, {"Restaurant Manager"});
  sink.session_changed(session);
  // A session without staff must carry "staff":null, so the key may not be dropped.
  sink.session_changed(views::SessionView{.locked = true, .staff = std::nullopt});
  sink.qr_changed();

  // The whole list is compared as text, so a lost, extra or reordered event fails, and so does a
  // changed key order.
  EXPECT_EQ(outlet->seen(),
            (std::vector<std::string>{
                R"(orders://changed {"localIds":["O-1","O\"2"]})",
                R"(hub://status {"role":"hub","hubReachable":true,"serverReachable":false,"hubAddress":"192.168.1.20:8443",)"
                R"("devicesOnline":0,"pending":3,"blocked":0,"lastSyncedAt":null,"revoked":false,"charges":0,)"
                R"("syncError":null,"authRequired":false,"stalled":false,"hubProblem":null})",
                R"(session://changed {"locked":false,"staff":{"user":"sara","fullName":"Sara","fullNameAr":null,)"
                R"("roles":["Restaurant Captain"],"role":"captain","hasPin":true}})",
                R"(session://changed {"locked":true,"staff":null})",
                "qr://changed {}",
            }));
}

}  // namespace
}  // namespace tavelo_restaurant_lib
