/*
 * Takes a till from an empty folder to a registered outlet and through a restart, against fake ERP
 * sites. `Till` puts a service, a pool and a dispatcher together, and the test talks to it only
 * through commands. The steps build on each other: registration needs the site found before it,
 * and the second till can know its site only from what the first left in the folder.
 */
#include "tavelo_restaurant_lib/commands/setup_commands.hpp"

#include <gtest/gtest.h>

#include <future>

#include "restaurant_testing/sign_in_sites.hpp"
#include "tavelo_restaurant_lib/app_state.hpp"
#include "tavelo_restaurant_lib/commands/staff_commands.hpp"
#include "tavelo_restaurant_lib/commands/status_commands.hpp"
#include "tavelo_testing/log_capture.hpp"
#include "tavelo_testing/parsed_json.hpp"
#include "tavelo_testing/temp_dir.hpp"

namespace tavelo_restaurant_lib::commands {
namespace {

namespace json = pos_core::json;
using namespace std::chrono_literals;
using tavelo_testing::FakeReply;
using tavelo_testing::parsed;

// The set-up commands over a restaurant that reaches the fake sites.
class Till {
 public:
  Till(restaurant_testing::SignInSites& sites, const std::filesystem::path& dir) {
    auto r = sites.start_service(dir, sites.closed_gateway());
    // Fatal test assertions cannot be used in a constructor, so a failed start is thrown and fails
    // the test that way.
    if (!r) throw std::runtime_error(r.error().message);
    auto parts = sites.parts(sites.closed_gateway());
    // Kept below the 1500 ms that the test gives one site's login, so that site is too slow to be
    // waited for.
    parts.check_limit = 700ms;
    (*r)->set_sign_in(parts);
    auto state = std::make_shared<AppState>();
    state->restaurant = *r;
    state->pos = state->restaurant->app().shared_from_this();
    managed_->manage_state(state);
    wire_setup_commands(dispatcher_);
    wire_status_commands(dispatcher_);
    wire_staff_commands(dispatcher_);
  }

  Reply call(std::string_view name, std::string_view args = "{}") {
    // The callback shares the promise, so a reply that comes after the 30 s limit still finds it
    // alive.
    auto promise = std::make_shared<std::promise<Reply>>();
    auto reply = promise->get_future();
    dispatcher_.invoke(name, parsed(args), [promise](Reply r) { promise->set_value(std::move(r)); });
    if (reply.wait_for(30s) != std::future_status::ready) return Reply{.ok = false, .json = "\"no reply\""};
    return reply.get();
  }
  json::Value ok(std::string_view name, std::string_view args = "{}") {
    const Reply r = call(name, args);
    EXPECT_TRUE(r.ok) << name << ": " << r.json;
    // A refused reply is noted as a failure and replaced by null, so the members of an error are
    // not read as an answer.
    return parsed(r.ok ? r.json : "null");
  }

 private:
  // The pool and the managed state are declared before the dispatcher because its initializer uses
  // them; they are also destroyed after it.
  std::shared_ptr<pos_core::app::TaskPool> pool_ = std::make_shared<pos_core::app::TaskPool>(2);
  std::shared_ptr<Managed> managed_ = std::make_shared<Managed>(Mode::Pos, "0.11.2");
  Dispatcher dispatcher_{managed_, [pool = pool_](std::string name, std::move_only_function<void()> task) {
                           return pool->post(std::move(name), std::move(task));
                         }};
};

// Gives the JSON text of a nested member, so strings keep their quotes and numbers do not: "Site
// 2" is compared with its quotes, a count as a bare 0. A missing key ends the walk with a marker
// that shows up in the failed comparison.
std::string text_at(const json::Value& v, std::initializer_list<std::string_view> path) {
  const json::Value* at = &v;
  for (auto key : path) {
    at = at->find(key);
    if (!at) return "<missing>";
  }
  return json::to_string(*at);
}

TEST(FirstSignIn, FromAFreshFolderToAConfiguredTillAndBackAfterARestart) {
  restaurant_testing::SignInSites sites(3);
  tavelo_testing::TempDir dir;
  sites.site(0).serve_directory(FakeReply::json(200, sites.listing()));
  // Of the three sites this one knows no user and the third answers its login late, which leaves
  // the one at index 1. Names count from 1, so the search must end at "Site 2".
  sites.site(0).configure([](tavelo_testing::SiteConfig& c) { c.users.clear(); });  // refuses
  sites.server(2).script("login", {FakeReply::json(200, parsed(R"({"message":"Logged In"})")).after(1500ms)});
  tavelo_testing::LogCapture log;
  {
    // The block ends the first till before the second one opens the same folder.
    Till till(sites, dir.path());
    EXPECT_EQ(text_at(till.ok("app_status"), {"configured"}), "false");

    const json::Value listed = till.ok("server_directory");
    EXPECT_EQ(text_at(listed, {"source"}), R"("online")");
    EXPECT_EQ(listed.find("servers")->as_array().size(), 3u);

    // A user of blanks counts as empty, even with a password given.
    EXPECT_EQ(till.call("setup_find_site", R"({"username":"   ","password":"x"})"),
              (Reply{false, R"({"code":"validation","message":"Enter the user and the password"})"}));
    // The blanks around the user are cut off, as the answered user shows.
    const json::Value found =
        till.ok("setup_find_site", R"({"username":" cashier@example.com ","password":"s3cret pass"})");
    EXPECT_EQ(text_at(found, {"siteName"}), R"("Site 2")");
    EXPECT_EQ(text_at(found, {"user"}), R"("cashier@example.com")");

    const json::Value registered = till.ok("setup_register", R"({"posProfile":"Riyadh Main","deviceName":"Till 1"})");
    EXPECT_EQ(text_at(registered, {"configured"}), "true");
    EXPECT_EQ(text_at(registered, {"outlet"}), R"("Riyadh Main")");
  }
  // The directory is no longer reachable; the restarted till knows its site.
  sites.site(0).serve_directory(FakeReply::json(500, parsed("{}")));
  Till again(sites, dir.path());
  const json::Value status = again.ok("app_status");
  EXPECT_EQ(text_at(status, {"configured"}), "true");
  EXPECT_EQ(text_at(status, {"device", "siteName"}), R"("Site 2")");
  EXPECT_EQ(text_at(status, {"device", "serverUrl"}), "\"" + sites.server(1).url() + "\"");
  EXPECT_EQ(text_at(status, {"device", "deviceName"}), R"("Till 1")");
  // A standalone till reports its hub as reachable although it has no address and no devices
  // online.
  EXPECT_EQ(text_at(status, {"hub", "role"}), R"("standalone")");
  EXPECT_EQ(text_at(status, {"hub", "hubReachable"}), "true");
  EXPECT_EQ(text_at(status, {"hub", "hubAddress"}), "null");
  EXPECT_EQ(text_at(status, {"hub", "devicesOnline"}), "0");
  // The directory now answers 500, so the list can only be the copy kept from the first run.
  EXPECT_EQ(text_at(again.ok("server_directory"), {"source"}), R"("cached")");
  // The capture began before the first till, so it covers the sign-in as well as the restart.
  EXPECT_FALSE(log.contains("s3cret pass"));

  EXPECT_EQ(again.call("sign_in_again", R"({"password":")" + std::string(513, 'p') + R"("})"),
            (Reply{false, R"({"code":"validation","message":"Password is too long"})"}));
}

}  // namespace
}  // namespace tavelo_restaurant_lib::commands
