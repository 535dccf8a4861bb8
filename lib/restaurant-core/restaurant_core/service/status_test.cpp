/*
 * Checks the status view, the site names, the count of charge problems and the device reset. A
 * test builds a new Service, shapes its database through SQL or its in-memory state directly,
 * calls a command or a Restaurant method, and then looks at the result, the rows left behind or
 * the events sent. The reset tests depend on with_manager, because a reset without a manager's
 * grant is refused before the other conditions are looked at.
 */
#include <gtest/gtest.h>

#include "restaurant_core/service/commands.hpp"
#include "restaurant_testing/service.hpp"
#include "tavelo_testing/cashiers.hpp"
#include "tavelo_testing/log_capture.hpp"

namespace restaurant_core::service {
namespace {

namespace json = pos_core::json;
using pos_core::types::TillRole;
using restaurant_testing::Service;

// Stores a rest_meta row as an earlier set-up would have left it, replacing a row with the same
// key.
void meta(Service& s, std::string_view key, std::string_view value) {
  s.exec("INSERT OR REPLACE INTO rest_meta (key, value) VALUES ('" + std::string(key) + "', '" + std::string(value) +
         "')");
}

TEST(TillStatus, AConfiguredTill) {
  Service s(R"({"enabled":true})");
  auto status = app_status(s.restaurant());
  ASSERT_TRUE(status) << status.error().message;
  EXPECT_TRUE(status->configured);
  ASSERT_TRUE(status->outlet);
  ASSERT_TRUE(status->device);
  EXPECT_EQ(status->device->device_short, "T1");
  EXPECT_EQ(status->device->server_url, "https://erp.example.com");
  EXPECT_EQ(status->device->user, "till@example.com");
  EXPECT_EQ(status->app_version, "1.0.0");
  const std::string text = json::to_string(views::to_json(*status));
  // The JSON is compared in pieces because the device id between them isn't a fixed value. The
  // pieces still pin the order of the fields.
  EXPECT_TRUE(text.starts_with(R"({"configured":true,"device":{"deviceId":")")) << text;
  EXPECT_NE(text.find(R"(,"session":{"locked":)"), std::string::npos) << text;
  EXPECT_NE(text.find(R"(,"hub":{"role":"standalone")"), std::string::npos) << text;
  EXPECT_TRUE(text.ends_with(R"(,"appVersion":"1.0.0","defaultServerUrl":null})")) << text;
}

// Restaurant Mode is an ERP check field: on as 1, true or "1".
TEST(TillStatus, RestaurantModeIsReadAsTheErpSendsIt) {
  // An empty object and null stand for settings without the field, and both read as off. The
  // device must still be reported, since the till is registered even when the mode is off.
  for (std::string_view settings : {R"({"enabled":0})", R"({"enabled":"0"})", R"({"enabled":false})", R"({})",
                                    "null"}) {
    Service s(settings);
    auto status = app_status(s.restaurant());
    ASSERT_TRUE(status) << status.error().message;
    EXPECT_FALSE(status->configured) << settings;
    EXPECT_FALSE(status->outlet) << settings;
    EXPECT_TRUE(status->device) << settings;
  }
  for (std::string_view settings : {R"({"enabled":true})", R"({"enabled":1})", R"({"enabled":"1"})"}) {
    Service on(settings);
    auto status = app_status(on.restaurant());
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->configured) << settings;
  }
}

TEST(TillStatus, RefreshesTheRoleTheOrderPathsRead) {
  Service s;
  pos_core::types::BranchStatus paired;
  paired.role = TillRole::Terminal;
  // Puts a Terminal role in memory while the database still says stand-alone. app_status must
  // replace it with the stored role.
  s.restaurant().observer().set_branch(paired);
  ASSERT_EQ(s.restaurant().role(), TillRole::Terminal);
  ASSERT_TRUE(app_status(s.restaurant()));
  EXPECT_EQ(s.restaurant().role(), TillRole::Standalone);
}

TEST(TillStatus, SiteNames) {
  struct Case {
    std::optional<std::string> setup_site;
    std::optional<std::string> servers;
    std::optional<std::string> name;
  };
  // In order: the set-up site matches despite its trailing slash; a set-up site on another host
  // gives way to the listed server, whose host differs just in case; http doesn't match https, so
  // there is no name; unreadable set-up data counts as none and raises no error.
  const Case cases[] = {
      {R"({"url":"https://erp.example.com/","name":"Our ERP"})", std::nullopt, "Our ERP"},
      {R"({"url":"https://other.example.com","name":"Other"})",
       R"({"servers":[{"name":"Listed","url":"https://ERP.example.com"}],"fetchedAt":"x"})", "Listed"},
      {std::nullopt, R"({"servers":[{"name":"Listed","url":"http://erp.example.com"}],"fetchedAt":"x"})",
       std::nullopt},
      {"not json", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    Service s;
    // An absent value leaves the row out altogether, which is a different case from a row that
    // can't be parsed.
    if (c.setup_site) meta(s, "setup_site", *c.setup_site);
    if (c.servers) meta(s, "server_directory", *c.servers);
    auto name = s.restaurant().site_name("https://erp.example.com", std::nullopt);
    ASSERT_TRUE(name) << name.error().message;
    EXPECT_EQ(*name, c.name) << c.setup_site.value_or("-") << " " << c.servers.value_or("-");
  }
}

TEST(TillStatus, SiteNameFallsBackToTheCompanyAndIsLearnt) {
  Service s;
  // A fallback of spaces counts as no name, and the call still succeeds.
  auto blank = s.restaurant().site_name("https://erp.example.com", std::optional<std::string>("   "));
  ASSERT_TRUE(blank);
  EXPECT_FALSE(*blank);
  // Uses a port, so that the name is learnt for that address and the next check can find it in a
  // message.
  auto company = s.restaurant().site_name("https://erp.example.com:8443", std::optional<std::string>(" Acme "));
  ASSERT_TRUE(company);
  EXPECT_EQ(*company, " Acme ");
  // The company was kept with its spaces, which is why the text has two before "Acme" and one
  // after it.
  EXPECT_EQ(s.restaurant().site_names().hide("cannot reach https://erp.example.com:8443/api/x"),
            "cannot reach  Acme ");
}

// An address without a port isn't the one on 8443, although the host is the same. The case of the
// host doesn't matter.
TEST(TillStatus, TheServerListNeedsTheSamePort) {
  Service s;
  meta(s, "server_directory",
       R"({"servers":[{"name":"Ported","url":"https://erp.example.com:8443"}],"fetchedAt":"x"})");
  auto without = s.restaurant().site_name("https://erp.example.com", std::nullopt);
  ASSERT_TRUE(without);
  EXPECT_FALSE(*without);
  auto with = s.restaurant().site_name("https://ERP.example.com:8443", std::nullopt);
  ASSERT_TRUE(with);
  EXPECT_EQ(*with, "Ported");
}

TEST(ChargeCount, ChangedCountsAreSentOnce) {
  Service s;
  // Two rows in state "gap" and one "ok" give a count of 2, though all three belong to the same
  // order.
  s.exec("INSERT INTO rest_charge_check (invoice_local_id, order_local_id, copy_json, state, created_at) VALUES "
         "('a', 'O-1', '[]', 'gap', 't'), ('b', 'O-1', '[]', 'gap', 't'), ('c', 'O-1', '[]', 'ok', 't')");
  // Removes events sent while the service started, so that those below come from the two counts.
  s.sink().clear();
  s.restaurant().count_charges();
  // The count is still 2, so this call must not send a second event.
  s.restaurant().count_charges();
  EXPECT_EQ(s.restaurant().shared().open_charges(), 2);
  auto sent = s.sink().events_of("hub://status");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_NE(sent[0].find(R"("charges":2)"), std::string::npos) << sent[0];
}

TEST(ChargeCount, AFailedCountIsLoggedAndKeepsTheCounter) {
  Service s;
  // Without the state column the counting query fails, which stands in for a database error.
  s.exec("DROP TABLE rest_charge_check; CREATE TABLE rest_charge_check (id TEXT PRIMARY KEY)");  // no state column
  tavelo_testing::LogCapture log;
  // A starting value other than zero shows whether the failed count kept the number or reset it.
  s.restaurant().shared().set_open_charges(4);
  s.restaurant().count_charges();
  EXPECT_EQ(s.restaurant().shared().open_charges(), 4);
  EXPECT_TRUE(log.contains("charge problems not counted: database error: "));
}

// A manager opens the device settings for the signed-in cashier.
void with_manager(Service& s) {
  // The role given to the boss is the default approver role, which applies when the settings name
  // none.
  ASSERT_TRUE(s.restaurant().app().with_db([](pos_core::db::Connection& c) -> pos_core::Result<void> {
    tavelo_testing::add_cashier(c, {"boss", "The Boss", "1357", {"Restaurant Manager"}});
    return {};
  }));
  // The grant is held for the signed-in cashier, so the reset that follows passes the manager
  // check without another PIN.
  auto unlocked = s.restaurant().settings_unlock("boss", "1357");
  ASSERT_TRUE(unlocked) << unlocked.error().message;
}

// with_manager isn't called, so there is no grant. Besides the error, the masters, the audit trail
// and the configured state must be as before.
TEST(DeviceReset, ACashierCannotUnregisterTheTill) {
  Service s;
  const auto masters = s.count("SELECT COUNT(*) FROM rest_master");
  auto status = reset_device(s.restaurant());
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().kind, ErrorCode::Permission);
  EXPECT_EQ(status.error().message,
            "Only a manager can change this device's settings (needs the Restaurant Manager role)");
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM rest_master"), masters);
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM audit_event WHERE event_type = 'device_reset'"), 0);
  auto still = app_status(s.restaurant());
  ASSERT_TRUE(still);
  EXPECT_TRUE(still->configured);
}

TEST(DeviceReset, AStandAloneTillGoesBackToSetUp) {
  Service s;
  with_manager(s);
  // Two meta rows go in so that the reset can be seen to treat them differently: the directory
  // survives and the set-up site is deleted.
  meta(s, "server_directory", R"({"servers":[],"fetchedAt":"x"})");
  meta(s, "setup_site", R"({"url":"https://erp.example.com","name":"Our ERP"})");
  auto status = reset_device(s.restaurant());
  ASSERT_TRUE(status) << status.error().message;
  EXPECT_FALSE(status->configured);
  EXPECT_FALSE(status->outlet);
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM rest_master"), 0);
  // group_concat joins all the keys that are left, so a single name proves that nothing else
  // survived.
  EXPECT_EQ(s.text("SELECT group_concat(key) FROM rest_meta"), "server_directory");
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM audit_event WHERE event_type = 'device_reset'"), 1);
  // Read again from the database, to show that the reset was stored and not merely reported in its
  // answer.
  auto again = app_status(s.restaurant());
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->configured);
}

TEST(DeviceReset, AHubOrAPairedTillIsRefusedBeforeAnythingIsDeleted) {
  struct Case {
    std::string sql;
    std::string message;
  };
  const Case cases[] = {
      {"UPDATE device_profile SET role = 'hub'",
       "This till is the branch master; turn the branch master off before resetting it"},
      {"UPDATE device_profile SET role = 'terminal'",
       "This till is paired with a branch master; unpair it instead of resetting it"},
  };
  for (const auto& c : cases) {
    Service s;
    // Comes first so that the manager check passes and the refusal can be traced to the role.
    with_manager(s);
    const auto masters = s.count("SELECT COUNT(*) FROM rest_master");
    // Changes the stored role without telling the running service, so the refusal shows that the
    // reset reads the row itself.
    s.exec(c.sql);
    auto status = reset_device(s.restaurant());
    ASSERT_FALSE(status) << c.sql;
    EXPECT_EQ(status.error().kind, ErrorCode::Validation);
    EXPECT_EQ(status.error().message, c.message);
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM rest_master"), masters);
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM audit_event WHERE event_type = 'device_reset'"), 0);
  }
}

TEST(DeviceReset, UnsyncedDocumentsStopTheReset) {
  Service s;
  with_manager(s);
  // A new order that hasn't been sent to the server is the one document the message counts.
  ASSERT_TRUE(order_create(s.restaurant(), *json::parse(R"({"local_id":"O-1","table":"T1","covers":2})")));
  auto status = reset_device(s.restaurant());
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().kind, ErrorCode::Validation);
  EXPECT_EQ(status.error().message, "1 documents have not synced yet; sync before resetting this till");
  // The refusal comes from the core reset, which runs before the outlet data is cleared, so the
  // masters must still be there.
  EXPECT_GT(s.count("SELECT COUNT(*) FROM rest_master"), 0);
}

}  // namespace
}  // namespace restaurant_core::service
