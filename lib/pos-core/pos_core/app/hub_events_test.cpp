// The paired till's long poll of its hub's event feed: against a real outlet
// hub in this process over HTTPS on loopback (pages after a cursor, the hub
// going away), and over a scripted link for the request and every way a
// call or a page fails.
#include "pos_core/app/hub_events.hpp"

#include <gtest/gtest.h>

#include "pos_core/app/hub_link.hpp"
#include "pos_core/hub/secrets.hpp"
#include "pos_core/repo/branch.hpp"
#include "tavelo_testing/fake_app.hpp"
#include "tavelo_testing/hub_app.hpp"
#include "tavelo_testing/sample_bootstrap.hpp"
#include "tavelo_testing/scripted_transport.hpp"
#include "tavelo_testing/test_hub_extension.hpp"

namespace pos_core::app {
namespace {

using erp::ErpError;
using std::chrono::seconds;
using tavelo_testing::ScriptedTransport;

// Publishing and polling must name the same extension, or the till would follow another feed.
const std::string kExt(tavelo_testing::kTestExtension);

class HubEventsFromARealHub : public ::testing::Test {
 protected:
  // The till's extension and method prefix are added before start(), and the hub has its
  // registration, profile and scripted link before serve() opens the port that pair() uses.
  HubEventsFromARealHub() {
    till_fx_.extensions().hub_extensions.push_back(std::make_shared<tavelo_testing::TestHubExtension>());
    till_fx_.extensions().identifiers.method_prefixes.extra.push_back(std::string(tavelo_testing::kTestPrefix));
    hub_.fixture().register_device("https://erp.example.com");
    tavelo_testing::cache_profile(hub_.conn(), hub_.clock().now());
    tavelo_testing::answer_registrations(*erp_);
    hub_.app().set_transport(erp_);
    port_ = hub_.serve();
    auto started = till_fx_.start();
    // Thrown because fatal gtest assertions cannot be used in a constructor, and the tests
    // dereference till_ without checking it.
    if (!started) throw std::runtime_error(started.error().message);
    till_ = *started;
  }
  // Puts a code on the hub, then pairs the till with it over the real connection. The hub stores
  // the hash and the till sends the plain "123456". The code is valid for 600 seconds on the hub's
  // clock.
  Result<types::AppStatus> pair() {
    const clock::Instant now = hub_.clock().now();
    // EXPECT, since ASSERT returns nothing and this function has a result.
    EXPECT_TRUE(repo::branch::insert_code(hub_.conn(), hub::pairing_code_hash("123456"), std::nullopt,
                                          now + seconds(600), now));
    // Read from the hub's stored configuration, which must already exist because the result is
    // dereferenced unchecked. The till is given this fingerprint to pair against.
    const auto fingerprint = (*repo::branch::load_config(hub_.conn()))->fingerprint;
    return terminal_pair(*till_, "127.0.0.1:" + std::to_string(port_), "123456", fingerprint, "Bar till");
  }
  // A fatal failure here leaves this helper but not the calling test, which would go on without
  // the event.
  void publish(std::string_view kind, std::string_view data) {
    ASSERT_TRUE(hub_.app().hub_publish(hub::push::PushEvent{kExt, std::string(kind), {"*"}, *json::parse(data)}));
  }

  // Members are destroyed in reverse order, so the till and its fixture go before the hub they are
  // connected to.
  tavelo_testing::HubApp hub_;
  std::shared_ptr<ScriptedTransport> erp_ = std::make_shared<ScriptedTransport>();
  std::uint16_t port_ = 0;
  tavelo_testing::AppFixture till_fx_;
  std::shared_ptr<PosApp> till_;
};

// Follows one till through the life of its link: unpaired, paired with an empty page, two events,
// a foreign cursor, and the hub stopped. Each step uses the cursor or state left by the one
// before.
TEST_F(HubEventsFromARealHub, PagesFollowTheCursorUntilTheHubGoesAway) {
  auto alone = terminal_hub_events(*till_, kExt, std::nullopt, seconds(0));
  ASSERT_FALSE(alone);
  EXPECT_EQ(alone.error().kind, ErrorKind::NotConfigured);
  EXPECT_EQ(alone.error().message, "This till is not paired with a branch master");

  ASSERT_TRUE(pair());
  // Published before the first poll, so it lies behind the head and must not show up in the page
  // below.
  publish("orders://changed", R"({"localIds":["before"]})");
  // Without a cursor the feed starts at its head.
  auto first = terminal_hub_events(*till_, kExt, std::nullopt, seconds(0));
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_TRUE(first->events.empty());
  EXPECT_FALSE(first->reset);
  // A cursor is the stream's name, a dot and a position, which lets the hub tell a cursor of its
  // own stream from a foreign one.
  EXPECT_TRUE(first->cursor.starts_with(first->stream + ".")) << first->cursor;

  publish("orders://changed", R"({"localIds":["O-1"]})");
  publish("qr://changed", "{}");
  // Events waiting: the long poll answers at once.
  auto next = terminal_hub_events(*till_, kExt, first->cursor, seconds(15));
  ASSERT_TRUE(next) << next.error().message;
  // Fatal, because both events are indexed below. The "before" event is still absent.
  ASSERT_EQ(next->events.size(), 2u);
  EXPECT_EQ(next->events[0].kind, "orders://changed");
  EXPECT_EQ(next->events[0].data, *json::parse(R"({"localIds":["O-1"]})"));
  EXPECT_EQ(next->events[1].kind, "qr://changed");
  // The cursor is the id of the last event delivered, so passing it back continues right after
  // that event.
  EXPECT_EQ(next->cursor, next->events[1].id);
  EXPECT_EQ(next->events[0].seq + 1, next->events[1].seq);
  // A successful poll also marks the hub as online, through note_master.
  EXPECT_EQ(till_->sync().online_known(), true);

  // A cursor of another stream: a reset at the head.
  auto other = terminal_hub_events(*till_, kExt, std::string("0123456789abcdef.2"), seconds(15));
  ASSERT_TRUE(other);
  EXPECT_TRUE(other->reset);
  // Nothing was published in between, so the head is still where the previous page ended.
  EXPECT_EQ(other->cursor, next->cursor);

  // Counted just before the hub stops, so that branch statuses published earlier, such as during
  // pairing, do not satisfy the check at the end.
  const auto branches = till_fx_.observer().branches().size();
  hub_.app().stop_branch_services();
  // The cursor is valid and the wait is long, yet the call fails as Offline because nothing
  // answers on the port any more.
  auto gone = terminal_hub_events(*till_, kExt, next->cursor, seconds(15));
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().kind, ErrorKind::Offline);
  EXPECT_EQ(gone.error().message, "The branch master is not reachable");
  EXPECT_EQ(till_->sync().online_known(), false);
  EXPECT_GT(till_fx_.observer().branches().size(), branches) << "the branch status was published";
}

// A till marked paired whose link to the hub is scripted.
class HubEventsScripted : public ::testing::Test {
 protected:
  // The role is written straight into the database after the start, with no pairing. That is
  // enough because terminal_hub_events reads the stored role on every call.
  HubEventsScripted() {
    fx_.register_device("https://hub.example.com");
    auto started = fx_.start();
    if (!started) throw std::runtime_error(started.error().message);
    till_ = *started;
    EXPECT_TRUE(fx_.conn().execute("UPDATE device_profile SET role = 'terminal' WHERE id = 1"));
    till_->set_transport(link_);
  }
  tavelo_testing::AppFixture fx_;
  std::shared_ptr<PosApp> till_;
  // Default member initialisers run before the constructor's body, so the link exists when
  // set_transport is called.
  std::shared_ptr<ScriptedTransport> link_ = std::make_shared<ScriptedTransport>();
};

TEST_F(HubEventsScripted, TheRequestNamesTheFeedTheWaitAndTheCursor) {
  // The extra "more" member must be ignored and not make the page unreadable.
  link_->answer("hub.events", *json::parse(R"({"stream":"s","cursor":"s.4","reset":false,"events":[],"more":1})"));
  struct Case {
    std::optional<std::string> after;
    seconds wait;
    std::string request;
  };
  // A wait of 60 seconds is sent as 15 and one of -1 as 0. The third row keeps an empty cursor
  // apart from a missing one: it goes out as "after":"", whereas nullopt leaves the member out. No
  // kinds are passed, so "kinds" never appears.
  const Case cases[] = {
      {std::nullopt, seconds(15), R"({"ext":"tavelo_restaurant","wait":15})"},
      {"s.3", seconds(60), R"({"ext":"tavelo_restaurant","wait":15,"after":"s.3"})"},
      {"", seconds(5), R"({"ext":"tavelo_restaurant","wait":5,"after":""})"},
      {std::nullopt, seconds(-1), R"({"ext":"tavelo_restaurant","wait":0})"},
  };
  for (const auto& c : cases) {
    auto page = terminal_hub_events(*till_, "tavelo_restaurant", c.after, c.wait);
    ASSERT_TRUE(page) << page.error().message;
    EXPECT_EQ(page->cursor, "s.4");
    // back() is the call just made. The comparison is by text, so the order of the members in the
    // request counts.
    EXPECT_EQ(json::to_string(link_->calls().back().params), c.request);
  }
  // One call for each of the four cases, so a poll is not repeated behind the caller's back.
  EXPECT_EQ(link_->count("hub.events"), 4u);
}

// Runs the ways a poll can fail after the request was sent, and checks the error together with
// what the till then believes about the hub.
TEST_F(HubEventsScripted, EachFailureHasItsKindAndText) {
  struct Case {
    std::string name;
    ScriptedTransport::Answer answer;
    ErrorKind kind;
    std::string message;
    bool online;
  };
  // The last column is false just for the two rows where no answer came. Errors and unreadable
  // pages leave the hub online, because it did answer. The messages after "bad events page: " are
  // the reader's own, naming the missing field or the wrong type.
  const Case cases[] = {
      {"not reached", std::unexpected(ErpError::unreachable("connection refused")), ErrorKind::Offline,
       "The branch master is not reachable", false},
      {"timed out", std::unexpected(ErpError::timeout()), ErrorKind::Offline, "The branch master is not reachable",
       false},
      {"server error", std::unexpected(ErpError::server(500, "boom")), ErrorKind::Server, "server error (500): boom",
       true},
      {"refused", std::unexpected(ErpError::rejected("Unknown hub extension", std::nullopt, 417)), ErrorKind::Server,
       "Unknown hub extension", true},
      {"not authorised", std::unexpected(ErpError::unauthorized(401, "who")), ErrorKind::Server,
       "not authorised (401): who", true},
      {"no cursor", *json::parse(R"({"stream":"s","reset":false,"events":[]})"), ErrorKind::Internal,
       "bad events page: missing field `cursor`", true},
      {"reset as text", *json::parse(R"({"stream":"s","cursor":"s.1","reset":"true","events":[]})"),
       ErrorKind::Internal, "bad events page: invalid type: string \"true\", expected a boolean", true},
      {"an event without its time", *json::parse(R"({"stream":"s","cursor":"s.1","reset":false,
                        "events":[{"seq":1,"id":"s.1","kind":"k","topics":["*"],"data":{}}]})"),
       ErrorKind::Internal, "bad events page: missing field `created_at`", true},
      {"not a page", *json::parse("[]"), ErrorKind::Internal,
       "bad events page: invalid length 0, expected struct EventsPage with 4 elements", true},
  };
  for (const auto& c : cases) {
    // Replaces the previous case's answer for the same method.
    link_->answer("hub.events", c.answer);
    auto page = terminal_hub_events(*till_, "tavelo_restaurant", std::nullopt, seconds(15));
    ASSERT_FALSE(page) << c.name;
    EXPECT_EQ(page.error().kind, c.kind) << c.name;
    EXPECT_EQ(page.error().message, c.message) << c.name;
    // The state carries over between cases, so the "server error" row also shows that an error
    // answer brings the till back from offline to online.
    EXPECT_EQ(till_->sync().online_known(), c.online) << c.name;
  }
  // The page read from an array of its values, as from an object.
  link_->answer("hub.events", *json::parse(R"(["s","s.2",true,[[2,"s.2","qr://changed",["*"],null,"t"]]])"));
  // Here "s" is the stream, "s.2" the cursor and true the reset flag, followed by the events,
  // whose values are read by position as well.
  auto page = terminal_hub_events(*till_, "tavelo_restaurant", std::nullopt, seconds(15));
  ASSERT_TRUE(page) << page.error().message;
  EXPECT_TRUE(page->reset);
  ASSERT_EQ(page->events.size(), 1u);
  EXPECT_EQ(page->events[0].seq, 2);
  // Null satisfies a required field, unlike leaving it out, which fails as in the row without
  // created_at.
  EXPECT_TRUE(page->events[0].data.is_null());
}

// Breaks one half of the precondition at a time: first a paired till without a link, then a link
// on a till that is standalone.
TEST_F(HubEventsScripted, WithoutATransportOrOnItsOwnNothingIsSent) {
  till_->set_transport(nullptr);
  auto no_link = terminal_hub_events(*till_, "tavelo_restaurant", std::nullopt, seconds(15));
  ASSERT_FALSE(no_link);
  EXPECT_EQ(no_link.error().kind, ErrorKind::NotConfigured);
  // The link is put back so that the role alone can be the reason for the second refusal.
  till_->set_transport(link_);
  ASSERT_TRUE(fx_.conn().execute("UPDATE device_profile SET role = 'standalone' WHERE id = 1"));
  auto alone = terminal_hub_events(*till_, "tavelo_restaurant", std::nullopt, seconds(15));
  ASSERT_FALSE(alone);
  // Compares the whole error and not just its kind and message.
  EXPECT_EQ(alone.error(), error::not_configured("This till is not paired with a branch master"));
  // The link was in place for the second poll, so a count of zero shows that the role is checked
  // before sending.
  EXPECT_EQ(link_->count("hub.events"), 0u);
}

}  // namespace
}  // namespace pos_core::app
