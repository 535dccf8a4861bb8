// The outlet hub's set-up commands as the settings page calls them: a
// manager turns the till into the hub and back, issues codes, and lists,
// renames, confirms and removes paired devices.
#include "tavelo_restaurant_lib/commands/hub_commands.hpp"

#include <gtest/gtest.h>

#include <map>
#include <regex>

#include "pos_core/json/value.hpp"
#include "tavelo_restaurant_lib/commands/service_fixture.hpp"
#include "tavelo_testing/cashiers.hpp"
#include "tavelo_testing/hub_doubles.hpp"
#include "tavelo_testing/hub_seed.hpp"
#include "tavelo_testing/scripted_transport.hpp"

namespace tavelo_restaurant_lib::commands {
namespace {

using testing::ServiceCommands;
namespace json = pos_core::json;

std::string field(const Reply& r, std::string_view key) {
  auto v = json::parse(r.json);
  if (!v || !v->find(key)) return "<none>";
  return json::to_string(*v->find(key));
}

// Runs the commands by name against a service with a scripted server behind it. Each test gets a
// fresh fixture, so ports, devices and audit rows don't carry over.
class HubCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    // Sara has the manager role and Omar has no role at all, so a command refused to him and
    // granted to her turns on the role.
    ASSERT_TRUE(c_.restaurant().app().with_db([](pos_core::db::Connection& conn) -> pos_core::Result<void> {
      tavelo_testing::add_cashier(conn, {"sara", "Sara", "2468", {"Restaurant Manager"}});
      tavelo_testing::add_cashier(conn, {"omar", "Omar", "1357", {}});
      return {};
    }));
    // The cashiers were written straight into the database, past the app, so the session is
    // refreshed after them.
    c_.restaurant().app().refresh_session();
    // The answers are scripted before the app gets the transport, so no registration can arrive
    // ahead of them.
    tavelo_testing::answer_registrations(*erp_);
    c_.restaurant().app().set_transport(erp_);
  }
  void sign_in(std::string_view user, std::string_view pin) {
    const Reply r = c_.call("unlock", std::string(R"({"user":")") + std::string(user) + R"(","pin":")" +
                                          std::string(pin) + R"("})");
    // ASSERT needs a function that returns void, which is why the reply is not handed back.
    ASSERT_TRUE(r.ok) << r.json;
  }
  // Turns the hub on at a port no one listened on a moment ago. Another test
  // process may take that port between the probe and the hub's bind, so a
  // port found in use is given up for the next one, a few times at most.
  std::pair<Reply, std::uint16_t> enable_hub_on_a_free_port() {
    Reply last;
    std::uint16_t port = 0;
    for (int attempt = 0; attempt < 5; ++attempt) {
      {
        // The inner block ends the probe before the command runs; held any longer, it would itself
        // occupy the port the hub is to bind.
        tavelo_testing::HeldPort probe;
        port = probe.port;
      }
      last = c_.call("hub_enable", R"({"port":)" + std::to_string(port) + "}");
      // Only a port in use is worth another try. Any other refusal ends the loop at once and
      // reaches the test as it is.
      if (last.ok || last.json.find("is already in use") == std::string::npos) break;
    }
    // After five ports in use this is still a failed reply, so callers check ok before they use
    // the port.
    return {last, port};
  }
  // Writes the paired device straight into the database instead of going through a code, with the
  // time of the service's own clock. EXPECT is used because the function returns a value, which
  // ASSERT does not allow.
  tavelo_testing::SeededTill till(std::string_view name, std::string_view device_id) {
    tavelo_testing::SeededTill t;
    EXPECT_TRUE(c_.restaurant().app().with_db([&](pos_core::db::Connection& conn) -> pos_core::Result<void> {
      t = tavelo_testing::add_till(conn, name, device_id, c_.service().clock().now());
      return {};
    }));
    return t;
  }
  std::int64_t count(std::string_view sql) { return c_.service().count(sql); }

  ServiceCommands c_;
  // Shared, since the app sends through it while the tests count the calls it has seen.
  std::shared_ptr<tavelo_testing::ScriptedTransport> erp_ = std::make_shared<tavelo_testing::ScriptedTransport>();
};

// The steps build on each other: refusals first, then the hub on, a device paired, the hub held on
// by that device, and the hub off once it is removed.
TEST_F(HubCommands, AManagerMakesThisTillTheHubAndBack) {
  sign_in("omar", "1357");
  const auto cashier = ServiceCommands::error_of(
      "permission", "Only a manager can change this device's settings (needs the Restaurant Manager role)");
  EXPECT_EQ(c_.call("hub_enable"), cashier);
  EXPECT_EQ(c_.call("device_pairing_code"), cashier);

  sign_in("sara", "2468");
  // 80 fits the port's type, so it is the core's own range that refuses it, with its full text.
  EXPECT_EQ(c_.call("hub_enable", R"({"port":80})"),
            ServiceCommands::error_of("validation", "Choose a port between 1024 and 65535"));
  // 70000 is above 65535 and doesn't fit the type; only the failure is checked here, not its
  // wording.
  EXPECT_EQ(c_.call("hub_enable", R"({"port":70000})").ok, false);
  // Sara passes the role check, so this refusal is about the till, which is not a hub yet.
  EXPECT_EQ(c_.call("device_pairing_code"),
            ServiceCommands::error_of("validation", "This device is not the outlet hub: devices pair with the hub till"));

  const auto [on, port] = enable_hub_on_a_free_port();
  ASSERT_TRUE(on.ok) << on.json;
  EXPECT_EQ(field(on, "role"), R"("hub")");
  auto view = *json::parse(on.json);
  EXPECT_TRUE(view.find("service")->find("listening")->as_bool());
  EXPECT_EQ(view.find("service")->find("port")->as_u64(), port);
  EXPECT_TRUE(view.find("hub")->is_null());
  // The detail is compared as exact text, so the row must name the port that was really opened.
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_event WHERE event_type = 'outlet_hub_enabled' AND entity_type = "
                  "'Branch Terminal' AND actor = 'sara' AND detail_json = '{\"port\":" + std::to_string(port) + "}'"),
            1);
  // Not narrowed by actor or port, so a count of 1 also shows that the refused attempts above left
  // no such row.
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_event WHERE event_type = 'hub_enabled'"), 1);

  const Reply code = c_.call("device_pairing_code");
  ASSERT_TRUE(code.ok) << code.json;
  // The quotes belong to the pattern because field() returns JSON text: exactly six digits between
  // them.
  EXPECT_TRUE(std::regex_match(field(code, "code"), std::regex(R"("[0-9]{6}")"))) << code.json;
  EXPECT_TRUE(code.json.starts_with(R"({"code":)")) << code.json;

  auto bar = till("Bar till", "dev-bar");
  // One paired device is enough to keep the hub on.
  EXPECT_EQ(c_.call("hub_disable"),
            ServiceCommands::error_of("validation", "1 terminals are paired with this branch master; revoke them "
                                                    "first (Settings \u2192 Branch terminals)"));
  ASSERT_TRUE(c_.call("revoke_device", R"({"terminalId":")" + bar.terminal_id + "\"}").ok);
  const Reply off = c_.call("hub_disable");
  ASSERT_TRUE(off.ok) << off.json;
  EXPECT_EQ(field(off, "role"), R"("standalone")");
  EXPECT_EQ(field(off, "service"), "null");
  // Shows that the listener has really stopped, not only that the role reads differently.
  EXPECT_FALSE(tavelo_testing::loopback_port_open(port));
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_event WHERE event_type = 'outlet_hub_disabled' AND actor = 'sara'"), 1);
}

// Two devices of one short id number their tickets alike: each names the
// other, whatever the case and spaces of the id; a removed one counts no more.
TEST_F(HubCommands, DevicesSharingAShortIdNameEachOther) {
  sign_in("sara", "2468");
  ASSERT_TRUE(enable_hub_on_a_free_port().first.ok);
  auto bar = till("Drinks Bar till", "dev-bar");
  auto hot = till("Hot Kitchen till", "dev-hot");
  auto own = till("Terrace till", "dev-terrace");
  // The short ids are set by hand: T01 and t01 with spaces around it must count as one, while T03
  // stands for a device that shares with nobody.
  ASSERT_TRUE(c_.restaurant().app().with_db([&](pos_core::db::Connection& conn) -> pos_core::Result<void> {
    TRY(conn.execute("UPDATE hub_terminal SET device_short = 'T01' WHERE terminal_id = ?1", bar.terminal_id));
    TRY(conn.execute("UPDATE hub_terminal SET device_short = ' t01 ' WHERE terminal_id = ?1", hot.terminal_id));
    TRY(conn.execute("UPDATE hub_terminal SET device_short = 'T03' WHERE terminal_id = ?1", own.terminal_id));
    return {};
  }));
  // Maps each device's name to the JSON text of the names it shares with. The map sorts by name,
  // so the order of the reply does not matter.
  auto shared = [&] {
    std::map<std::string, std::string> out;
    const Reply listed = c_.call("paired_devices");
    EXPECT_TRUE(listed.ok) << listed.json;
    // Kept in a variable because the loop runs over an array inside it, which must outlive the
    // loop.
    const json::Value list = *json::parse(listed.json);
    for (const json::Value& d : list.as_array())
      out[d.find("name")->as_string()] = json::to_string(*d.find("sharesShortWith"));
    return out;
  };
  EXPECT_EQ(shared(), (std::map<std::string, std::string>{{"Drinks Bar till", R"(["Hot Kitchen till"])"},
                                                          {"Hot Kitchen till", R"(["Drinks Bar till"])"},
                                                          {"Terrace till", "[]"}}));
  ASSERT_TRUE(c_.call("revoke_device", R"({"terminalId":")" + hot.terminal_id + "\"}").ok);
  // The removed device is still listed, but neither side names the other any longer.
  EXPECT_EQ(shared(), (std::map<std::string, std::string>{
                          {"Drinks Bar till", "[]"}, {"Hot Kitchen till", "[]"}, {"Terrace till", "[]"}}));
}

TEST_F(HubCommands, PairedDevicesAreListedRenamedConfirmedAndRemoved) {
  // Asked before anyone signs in: the device types need no session.
  EXPECT_EQ(c_.call("device_types"), (Reply{true, R"(["restaurant_pos","waiter","kds"])"}));
  sign_in("sara", "2468");
  ASSERT_TRUE(enable_hub_on_a_free_port().first.ok);
  auto phone = till("Waiter 1", "dev-phone");
  // Makes the seeded till a phone that claims to be a waiter. The claim comes back below as the
  // suggested type, and the platform decides which types it can be confirmed as.
  ASSERT_TRUE(c_.restaurant().app().with_db([&](pos_core::db::Connection& conn) -> pos_core::Result<void> {
    TRY(conn.execute("UPDATE hub_terminal SET platform = 'Android', claimed_type = 'waiter' WHERE terminal_id = ?1",
                     phone.terminal_id));
    return {};
  }));
  const Reply listed = c_.call("paired_devices");
  ASSERT_TRUE(listed.ok) << listed.json;
  auto list = *json::parse(listed.json);
  // Stops the test here if the list is empty, before its first entry is read.
  ASSERT_EQ(list.as_array().size(), 1u);
  const json::Value& d = list.as_array()[0];
  EXPECT_EQ(d.find("terminalId")->as_string(), phone.terminal_id);
  EXPECT_TRUE(d.find("awaitingConfirmation")->as_bool());
  EXPECT_EQ(d.find("suggestedType")->as_string(), "waiter");
  EXPECT_TRUE(d.find("deviceType")->is_null());

  // Left without its closing brace on purpose: each call adds either more members and a brace, or
  // the brace alone.
  const std::string id = R"({"terminalId":")" + phone.terminal_id + "\"";
  // A name of spaces alone counts as no name.
  EXPECT_EQ(c_.call("rename_device", id + R"(,"name":"   "})"),
            ServiceCommands::error_of("validation", "Enter a name for the device"));
  EXPECT_EQ(c_.call("rename_device", R"({"terminalId":"nobody","name":"X"})"),
            ServiceCommands::error_of("not_found", "Device not found or already removed"));
  ASSERT_TRUE(c_.call("rename_device", id + R"(,"name":" Terrace phone "})").ok);
  // The row holds the new name without the spaces it was sent with.
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_event WHERE event_type = 'device_renamed' AND detail_json = "
                  "'{\"from\":\"Waiter 1\",\"to\":\"Terrace phone\"}'"),
            1);
  // Not to a name another device of the hub goes by, in any case; its own stays its own.
  auto bar = till("Bar till", "dev-bar");
  // Trimmed and compared without regard to case, " bar TILL " is the name of Bar till.
  const Reply clash = c_.call("rename_device", id + R"(,"name":" bar TILL "})");
  ASSERT_FALSE(clash.ok);
  // The backslashes are part of the text searched for, since the message sits inside JSON. The
  // search stops after Counter, so the rest of the suggested name is left open.
  EXPECT_NE(clash.json.find(R"(Another device of this outlet hub is named \"bar TILL\": choose another name, such as \"Counter )"),
            std::string::npos)
      << clash.json;
  EXPECT_NE(clash.json.find(R"("code":"validation")"), std::string::npos) << clash.json;
  // Differs from the device's present name in case only, which is no clash with itself. The next
  // call puts the old spelling back, which the repair refusal further down quotes.
  ASSERT_TRUE(c_.call("rename_device", id + R"(,"name":"terrace PHONE"})").ok);
  ASSERT_TRUE(c_.call("rename_device", id + R"(,"name":"Terrace phone"})").ok);
  ASSERT_TRUE(c_.call("revoke_device", R"({"terminalId":")" + bar.terminal_id + "\"}").ok);

  // Types are matched by case, unlike names: Waiter is unknown, while waiter with spaces around it
  // is accepted below.
  EXPECT_EQ(c_.call("confirm_device", id + R"(,"deviceType":"Waiter"})"),
            ServiceCommands::error_of("validation", "Unknown device type \"Waiter\""));
  EXPECT_EQ(c_.call("confirm_device", id + R"(,"deviceType":"restaurant_pos"})"),
            ServiceCommands::error_of(
                "validation", "A phone or tablet cannot be confirmed as a restaurant till: confirm it as a waiter phone"));
  const Reply confirmed = c_.call("confirm_device", id + R"(,"deviceType":" waiter "})");
  ASSERT_TRUE(confirmed.ok) << confirmed.json;
  EXPECT_EQ(field(confirmed, "deviceType"), R"("waiter")");
  EXPECT_EQ(field(confirmed, "awaitingConfirmation"), "false");
  // Confirming registers the device with the server, once.
  EXPECT_EQ(erp_->calls("device.register_device").size(), 1u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_event WHERE event_type = 'device_confirmed'"), 1);
  // Confirmed again as what the server already has: no server call.
  ASSERT_TRUE(c_.call("confirm_device", id + R"(,"deviceType":"waiter"})").ok);
  EXPECT_EQ(erp_->calls("device.register_device").size(), 1u);

  // A repair code is for a removed device, so it is refused as long as this one is paired.
  EXPECT_EQ(c_.call("device_repair_code", id + "}"),
            ServiceCommands::error_of("validation",
                                      "Terrace phone is still paired with the branch master; nothing to let back in"));
  const Reply removed = c_.call("revoke_device", id + "}");
  ASSERT_TRUE(removed.ok) << removed.json;
  // Removal keeps the device in the list and marks it revoked.
  EXPECT_EQ((*json::parse(removed.json)).as_array()[0].find("revoked")->as_bool(), true);
  EXPECT_EQ(c_.call("revoke_device", id + "}"),
            ServiceCommands::error_of("not_found", "Device not found or already removed"));
  // An id of the wrong form is a validation error; a well-formed one that no device has, such as
  // nobody below, is not found.
  EXPECT_EQ(c_.call("revoke_device", R"({"terminalId":"bad_id"})"),
            ServiceCommands::error_of("validation", "Invalid terminal id"));
  const Reply repair = c_.call("device_repair_code", id + "}");
  ASSERT_TRUE(repair.ok) << repair.json;
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_event WHERE event_type = 'device_repair_code'"), 1);
  EXPECT_EQ(c_.call("device_repair_code", R"({"terminalId":"nobody"})"),
            ServiceCommands::error_of("not_found", "Device not found"));
}

}  // namespace
}  // namespace tavelo_restaurant_lib::commands
