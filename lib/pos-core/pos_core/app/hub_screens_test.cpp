// PosApp's kitchen-screen administration on the hub: codes a screen pairs
// with, the paired screens and their removal.
#include <gtest/gtest.h>

#include <chrono>

#include "pos_core/app/pos_app.hpp"
#include "pos_core/hub/secrets.hpp"
#include "tavelo_testing/hub_app.hpp"

namespace pos_core::app {
namespace {

using tavelo_testing::HubApp;

// Builds the settings the test extension accepts for a "kds" screen; without a station it refuses
// them.
json::Value station(std::string_view name) {
  json::Value s = json::Value::object();
  s.push_member("station", std::string(name));
  return s;
}

// A query without a value gives -1, so it can't pass for a count of 0.
std::int64_t screen_count(HubApp& hub, std::string_view sql) { return hub.conn().query_int64(sql).value().value_or(-1); }

TEST(ScreenCodes, ACodeIsStoredAsItsHashBesideWhatTheScreenWillBe) {
  HubApp hub;
  hub.serve();
  // The blank name checks the fallback to the kind, and the space before Grill checks that
  // settings are stored as given.
  auto issued = hub.app().hub_client_pairing_code("tavelo_test", "kds", std::string_view("  "), station(" Grill"));
  ASSERT_TRUE(issued) << issued.error().message;
  EXPECT_EQ(issued->name, "kds");
  EXPECT_EQ(issued->ext, "tavelo_test");
  // 600 seconds is the code's lifetime, measured on the fixture's clock, the same one the app
  // reads.
  EXPECT_EQ(issued->expires_at, clock::iso(hub.clock().now() + std::chrono::seconds(600)));
  EXPECT_EQ(issued->addresses, *hub.app().hub_addresses());
  // Finding the row by the hash of the returned code proves both that the hash was stored and that
  // it belongs to this code.
  EXPECT_EQ(*hub.conn().query_text("SELECT scope FROM hub_client_code WHERE code_hash = ?1",
                                   hub::pairing_code_hash(issued->code)),
            R"({"station":" Grill"})");
  EXPECT_EQ(screen_count(hub, "SELECT COUNT(*) FROM audit_event WHERE event_type = 'screen_code_issued'"), 1);
}

TEST(ScreenCodes, RefusalsStoreNothing) {
  struct Case {
    const char* name;
    std::string ext;
    std::string kind;
    json::Value settings;
    bool serve;
    std::string message;
  };
  // 5000 characters are past the limit of 4096 bytes even before the JSON around them is counted.
  std::string big(5000, 'x');
  const Case cases[] = {
      {"no extension", "nope", "kds", station("Grill"), true, "No hub extension \"nope\""},
      {"bad kind", "tavelo_test", "KDS", station("Grill"), true, "Invalid screen kind"},
      {"extension refuses", "tavelo_test", "kds", json::Value::object(), true,
       "Choose the kitchen station the display shows"},
      {"too large", "tavelo_test", "kds", station(big), true, "Screen settings are too large"},
      {"not serving", "tavelo_test", "kds", station("Grill"), false,
       "The branch master service is not running; turn it on first"},
  };
  // Each case gets its own hub, so the count of 0 speaks for that case alone. A case breaks one
  // condition only and so reaches the check it names.
  for (const Case& c : cases) {
    HubApp hub;
    if (c.serve) hub.serve();
    auto issued = hub.app().hub_client_pairing_code(c.ext, c.kind, std::nullopt, c.settings);
    ASSERT_FALSE(issued) << c.name;
    EXPECT_EQ(issued.error().message, c.message) << c.name;
    EXPECT_EQ(screen_count(hub, "SELECT COUNT(*) FROM hub_client_code"), 0) << c.name;
  }
}

TEST(PairedScreens, ARemovedScreenIsListedLastAndRemovedOnce) {
  HubApp hub;
  auto grill = hub.screen("Grill");
  auto bar = hub.screen("Bar");
  // Bar is the one removed because it sorts before Grill by name; it can come last only through
  // its revoked state.
  ASSERT_TRUE(hub.app().hub_revoke_screen(bar.client_id));
  auto again = hub.app().hub_revoke_screen(bar.client_id);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message, "Screen not found or already removed");
  // Refused by the id check, before the database is asked; its message differs from that of an
  // unknown screen.
  EXPECT_EQ(hub.app().hub_revoke_screen("bad_id").error().message, "Invalid screen id");
  auto listed = hub.app().hub_paired_screens();
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_EQ((*listed)[0].client_id, grill.client_id);
  EXPECT_TRUE((*listed)[1].revoked);
  // Three removals were tried, but only the one that changed a row is in the audit log.
  EXPECT_EQ(screen_count(hub, "SELECT COUNT(*) FROM audit_event WHERE event_type = 'screen_revoked' AND "
                       "entity_type = 'Branch Screen'"),
            1);
  // The credential worked until the removal and must no longer identify a caller.
  auto caller = hub.app().hub_caller("token " + bar.credential(), std::nullopt, std::nullopt);
  EXPECT_FALSE(caller);
}

}  // namespace
}  // namespace pos_core::app
