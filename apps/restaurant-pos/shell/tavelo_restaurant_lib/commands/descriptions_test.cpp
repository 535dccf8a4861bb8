// The descriptions of the commands: every command of the table has one, none
// leaves a spot undescribed, the checks refuse what the core does not give,
// and the dispatcher refuses argument keys no description names.
#include <gtest/gtest.h>

#include <set>

#include "pos_core/json/schema.hpp"
#include "tavelo_restaurant_lib/commands/every_command.hpp"
#include "tavelo_restaurant_lib/commands/service_fixture.hpp"
#include "tavelo_testing/cashiers.hpp"

namespace tavelo_restaurant_lib::commands {
namespace {

namespace json = pos_core::json;
namespace schema = pos_core::json::schema;
using tavelo_testing::parsed;

std::unique_ptr<Dispatcher> described_only() {
  auto d = std::make_unique<Dispatcher>(std::make_shared<const Managed>(Mode::Pos, ""),
                                        [](std::string, std::move_only_function<void()>) { return false; });
  wire_every_command(*d);
  return d;
}

TEST(CommandDescriptions, EveryCommandOfTheTableHasOne) {
  const auto d = described_only();
  for (const CommandSpec& c : command_table())
    EXPECT_NE(d->description(c.name), nullptr)
        << c.name << " has no description. Give it one where it is wired (d.wire(\"" << c.name
        << "\", ...) in commands/*_commands.cpp): d.wire(\"" << c.name
        << "\", {.args = object({field(\"key\", text()), ...}), .answer = <the description of what it answers>}, "
           "handler), the answer's description written next to the code that builds it "
           "(`of<Record>()` for a record with a json::Record table).";
}

TEST(CommandDescriptions, NoSpotIsLeftUndescribed) {
  const Contract contract = whole_contract();
  for (const std::string& gap : contract.gaps) ADD_FAILURE() << "not described: " << gap;
}

TEST(CommandDescriptions, ArgumentsAreObjectsOfNamedKeys) {
  const Contract contract = whole_contract();
  for (const CommandSpec& c : command_table()) {
    const json::Value* args = contract.args(c.name);
    ASSERT_NE(args, nullptr) << c.name;
    EXPECT_EQ(args->find("type") ? *args->find("type") : json::Value(), json::Value("object")) << c.name;
    ASSERT_TRUE(args->find("properties") && args->find("properties")->is_object())
        << c.name << "'s arguments are not an object of named keys: " << json::to_string(*args);
  }
}

TEST(CommandDescriptions, TheHubAnswersThePagesAsTheCommandsDo) {
  const Contract contract = whole_contract();
  for (std::string_view name : {"list_orders", "get_order", "order_update", "hub_status", "outlet_snapshot", "outlet_version"}) {
    ASSERT_NE(contract.hub_answer(name), nullptr) << name;
    EXPECT_EQ(*contract.hub_answer(name), *contract.answer(name)) << name;
  }
  EXPECT_NE(contract.hub_answer("/hub/session"), nullptr);
}

// A handler that answers what its description does not say is caught: the
// fixture's checks name the field.
TEST(CommandDescriptions, ACheckFailsOnAFieldTheCoreDoesNotGive) {
  const Contract contract = whole_contract();
  const std::string good =
      R"({"role":"standalone","hubReachable":true,"serverReachable":false,"hubAddress":null,"devicesOnline":0,)"
      R"("pending":0,"blocked":0,"lastSyncedAt":null,"revoked":false,"charges":0,"syncError":null,)"
      R"("authRequired":false,"stalled":false,"hubProblem":null})";
  EXPECT_EQ(contract.reply_problems("hub_status", true, good), std::vector<std::string>{});
  std::string renamed = good;
  renamed.replace(renamed.find("hubReachable"), 12, "hubOnline");
  EXPECT_EQ(contract.reply_problems("hub_status", true, renamed),
            (std::vector<std::string>{"$: missing member `hubReachable`", "$: member `hubOnline` is not described"}));
  std::string as_text = good;
  as_text.replace(as_text.find("\"pending\":0"), 11, "\"pending\":\"0\"");
  EXPECT_EQ(contract.reply_problems("hub_status", true, as_text),
            std::vector<std::string>{"$.pending: expected an integer, found string \"0\""});
  EXPECT_EQ(contract.reply_problems("hub_status", false, R"({"code":"offline","message":"x"})"),
            std::vector<std::string>{});
  EXPECT_EQ(contract.reply_problems("hub_status", false, R"({"code":"gone","message":"x"})").size(), 1u);
}

// A manager signed in, with the settings and the outlet's data unlocked, so
// that the handlers get past the access checks.
void sign_in_manager(testing::ServiceCommands& c) {
  ASSERT_TRUE(c.restaurant().app().with_db([](pos_core::db::Connection& conn) -> pos_core::Result<void> {
    tavelo_testing::add_cashier(conn, {"mgr", "Maha", "1357", {"Restaurant Manager"}});
    return {};
  }));
  c.restaurant().app().refresh_session();
  for (std::string_view command : {"unlock", "settings_unlock", "admin_unlock"}) {
    const Reply r = c.call(command, R"({"user":"mgr","pin":"1357"})");
    ASSERT_TRUE(r.ok) << command << ": " << r.json;
  }
}

struct UnknownCase {
  std::string_view name;
  std::string_view args;
  std::string_view text;
};

TEST(CommandDescriptions, TheDispatcherRefusesArgumentsNoDescriptionNames) {
  testing::ServiceCommands c;
  sign_in_manager(c);
  const std::vector<UnknownCase> cases = {
      {"sales_report", R"({"input":{"from":"2024-05-01","to":"2024-05-02"}})",
       "Unknown argument \"from\" for sales_report; expected dateFrom, dateTo, print"},
      {"sales_report", R"({"input":{},"from":"2024-05-01"})", "Unknown argument \"from\" for sales_report; expected input"},
      {"app_status", R"({"verbose":true})", "Unknown argument \"verbose\" for app_status; it takes no arguments"},
      {"order_update", R"({"payload":{"local_id":"O-1","ops":[{"op":"qty","line_id":"L1","qty":"2","rate":"3"}]}})",
       "Unknown argument \"rate\" for order_update; expected op, line_id, qty"},
  };
  for (const UnknownCase& u : cases) EXPECT_EQ(c.call(u.name, u.args), testing::ServiceCommands::text_of(u.text)) << u.args;
  // What the page sends is still taken.
  const Reply report = c.call("sales_report", R"({"input":{"dateFrom":null,"dateTo":null}})");
  EXPECT_TRUE(report.ok) << report.json;
  const Reply status = c.call("app_status", "{}");
  EXPECT_TRUE(status.ok) << status.json;
}

// A JSON value of every member `s` describes, each the simplest value of its
// kind (the first shape of a choice, empty lists, no map members).
json::Value sample(const json::Value& document, const json::Value& s, int depth = 0) {
  const json::Value* at = &s;
  while (const json::Value* ref = at->find("$ref")) {
    const std::string target = ref->as_string().substr(std::string_view("#/$defs/").size());
    at = document.find("$defs")->find(target);
  }
  if (depth > 20) return json::Value();
  if (const json::Value* c = at->find("const")) return *c;
  if (const json::Value* e = at->find("enum")) return e->as_array().front();
  if (const json::Value* any = at->find("anyOf")) return sample(document, any->as_array().front(), depth + 1);
  const json::Value* type = at->find("type");
  const std::string t = type && type->is_string() ? type->as_string() : "";
  if (t == "string") return at->find("pattern") ? json::Value("1") : json::Value("S-1");
  if (t == "integer") return at->find("minimum") ? *at->find("minimum") : json::Value(1);
  if (t == "number") return json::Value(1);
  if (t == "boolean") return json::Value(false);
  if (t == "array") return json::Value::array();
  if (t == "object") {
    json::Value out = json::Value::object();
    if (const json::Value* props = at->find("properties"))
      for (const json::Member& m : props->as_object()) out.push_member(m.key, sample(document, m.value, depth + 1));
    return out;
  }
  return json::Value();
}

// Every command but those that reach outside this process, with every key its
// description names: the handler reads no other key, and the reply is as
// described.
TEST(CommandDescriptions, EveryHandlerReadsOnlyItsDescribedKeysAndAnswersAsDescribed) {
  const std::set<std::string_view> outside = {
      // the network: an outlet hub, the server directory, the site gateway,
      // a printer at the address given
      "discover_hubs", "probe_hub", "pair_with_hub", "repair_hub_link", "hub_enable", "server_directory",
      "setup_find_site", "sign_in_again", "test_print", "printer_paper_status",
      // the machine's print queues and file manager
      "installed_printers", "open_log_folder",
      // sign the manager out, or take the till back to set-up (their own
      // tests check them); the last runs at the end
      "lock", "reset_to_pair", "reset_device"};
  testing::ServiceCommands c;
  sign_in_manager(c);
  const Contract& contract = c.dispatcher().contract();
  for (const CommandSpec& spec : command_table()) {
    if (outside.contains(spec.name)) continue;
    const json::Value args = sample(contract.document, *contract.args(spec.name));
    const Reply r = c.call(spec.name, json::to_string(args));
    EXPECT_EQ(r.json.find("which its description does not name"), std::string::npos) << spec.name << ": " << r.json;
  }
  const Reply reset = c.call("reset_device");
  EXPECT_TRUE(reset.ok) << reset.json;
}

}  // namespace
}  // namespace tavelo_restaurant_lib::commands
