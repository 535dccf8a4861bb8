// The outlet hub's callers, screens, extension calls and push log, on a
// PosApp seeded as the hub (real SQLite file, fake clock).
#include <gtest/gtest.h>

#include <thread>

#include "pos_core/app/pos_app.hpp"
#include "pos_core/hub/secrets.hpp"
#include "tavelo_testing/hub_app.hpp"
#include "tavelo_testing/log_capture.hpp"

namespace pos_core::app {
namespace {

using hub::HubCaller;
using hub::service::HubError;
using hub::service::TerminalCtx;
using extension::hub::ClientCtx;
using tavelo_testing::HubApp;
using tavelo_testing::kTestExtension;

// Folds success and failure into one string, so a table row can expect "ok" or an error code in
// the same column.
std::string code_of(const hub::HubResult<HubCaller>& r) { return r ? std::string("ok") : r.error().code; }

TEST(HubCallers, FromTokensAndCookies) {
  HubApp hub;
  auto till = hub.till("Till 2");
  auto removed = hub.till("Old till");
  // Revoked after pairing, so the id and secret the test still holds were good once. That
  // separates a removed device from an unknown one in the table below.
  tavelo_testing::revoke_till(hub.conn(), removed.terminal_id);
  auto screen = hub.screen("Grill");
  auto gone = hub.screen("Bar");
  tavelo_testing::revoke_screen(hub.conn(), gone.client_id);
  const std::string wrong = std::string(64, 'f');
  using O = std::optional<std::string>;
  struct Case {
    O authorization, cookie;
    std::string code;
    std::string message;
  };
  // The scheme matches in either case ("Token", "token"), and a header of another scheme does not
  // stop the cookie from being read. A removed till hears that it was removed only when its secret
  // is right. With a wrong secret it gets the same "auth" answer as an unknown id, so the reply
  // does not tell which ids once existed.
  const Case cases[] = {
      {till.authorization(), std::nullopt, "ok", ""},
      {"Token " + till.terminal_id + ":" + till.secret, std::nullopt, "ok", ""},
      {"token " + till.terminal_id + ":" + wrong, std::nullopt, "auth", std::string(hub::service::kBadCredentials)},
      {removed.authorization(), std::nullopt, "permission",
       "This till was removed from the branch master; pair it again"},
      {"token " + removed.terminal_id + ":" + wrong, std::nullopt, "auth", std::string(hub::service::kBadCredentials)},
      {"token " + screen.credential(), std::nullopt, "ok", ""},
      {std::nullopt, "a=1; hub_client=" + screen.credential(), "ok", ""},
      {"Bearer whatever", "hub_client=" + screen.credential(), "ok", ""},
      {"token " + gone.credential(), std::nullopt, "permission",
       "This screen was removed from the branch master; pair it again"},
      {"token hc-nobody:" + wrong, std::nullopt, "auth", std::string(hub::service::kBadCredentials)},
      {std::nullopt, std::nullopt, "auth", std::string(hub::service::kBadCredentials)},
  };
  for (const auto& c : cases) {
    auto got = hub.app().hub_caller(c.authorization, c.cookie, hub::IpAddress::parse("10.0.0.7"));
    EXPECT_EQ(code_of(got), c.code) << c.authorization.value_or("-");
    // The message is compared for refusals alone; the "ok" rows carry an empty one.
    if (!got) {
      EXPECT_EQ(got.error().message, c.message);
    }
  }
  auto as_till = hub.app().hub_caller(till.authorization(), std::nullopt, hub::IpAddress::parse("10.0.0.7"));
  ASSERT_TRUE(as_till);
  EXPECT_EQ(std::get<TerminalCtx>(*as_till).device_id, till.device_id);
  // Admitting a till also writes the peer address to its row, which the test reads back through
  // SQL.
  EXPECT_EQ(hub.conn().query_text("SELECT last_address FROM hub_terminal WHERE terminal_id = ?1", till.terminal_id)
                .value(),
            "10.0.0.7");
  // A missing peer address does not stop a screen from being admitted.
  auto as_screen = hub.app().hub_caller(std::nullopt, "hub_client=" + screen.credential(), std::nullopt);
  ASSERT_TRUE(as_screen);
  EXPECT_EQ(std::get<ClientCtx>(*as_screen).scope.find("station")->as_string(), "Grill");
}

// One id can stand in both hub_terminal and hub_client. The till's row then decides alone: a
// secret that fits just the screen's row is refused, with no second try against hub_client.
TEST(HubCallers, TillsComeFirst) {
  HubApp hub;
  auto till = hub.till();
  // A screen row with the till's id and another secret.
  const std::string salt = hub::new_salt();
  // Written straight to the table because pairing makes its own client ids, and this case needs
  // the till's id on a screen. The hash is made with the row's own salt, so "screen-secret" is a
  // true match for that row.
  ASSERT_TRUE(hub.conn().execute(
      "INSERT INTO hub_client (client_id, ext, kind, name, scope, secret_salt, secret_hash, created_at) "
      "VALUES (?1, 'tavelo_test', 'kds', 'S', '{}', ?2, ?3, '2026-01-01T00:00:00.000Z')",
      till.terminal_id, salt, hub::hash_secret(salt, "screen-secret")));
  EXPECT_TRUE(std::holds_alternative<TerminalCtx>(*hub.app().hub_caller(till.authorization(), std::nullopt, {})));
  EXPECT_EQ(code_of(hub.app().hub_caller("token " + till.terminal_id + ":screen-secret", std::nullopt, {})), "auth");
}

// Every refused credential is logged with the peer and the id tried, never
// the secret, at most once a second for one address.
TEST(HubCallers, RefusalsAreLoggedWithoutTheSecret) {
  HubApp hub;
  auto till = hub.till("Till 2");
  auto other = hub.till("Till 3");
  auto removed = hub.till("Old till");
  tavelo_testing::revoke_till(hub.conn(), removed.terminal_id);
  const std::string wrong = "wrong-" + std::string(40, 'e');
  using O = std::optional<std::string>;
  struct Case {
    O authorization;
    std::string peer;
    std::string why;
    O terminal;
  };
  // Each row has its own peer address because the log limit counts per address. With a shared one,
  // a row's first refusal would fall in the same fake second as the previous row's last line and
  // would not be logged.
  const Case cases[] = {
      {std::nullopt, "10.0.0.21", "no credentials", std::nullopt},
      {"token " + till.terminal_id + ":" + wrong, "10.0.0.22", "wrong secret", till.terminal_id},
      // Another device's id with this till's secret.
      {"token " + other.terminal_id + ":" + till.secret, "10.0.0.23", "wrong secret", other.terminal_id},
      {"token ht-nobody:" + wrong, "10.0.0.24", "unknown id", "ht-nobody"},
      {removed.authorization(), "10.0.0.25", "removed device", removed.terminal_id},
  };
  for (const auto& c : cases) {
    tavelo_testing::LogCapture log;
    const auto peer = hub::IpAddress::parse(c.peer);
    // The fake clock stands still here, so three refusals fall at one instant and must leave a
    // single line.
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(hub.app().hub_caller(c.authorization, std::nullopt, peer));
    const auto lines = log.matching("hub caller refused: " + c.why);
    ASSERT_EQ(lines.size(), 1u) << c.why;
    EXPECT_NE(lines[0].find("WARN"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(c.peer), std::string::npos) << lines[0];
    if (c.terminal) {
      EXPECT_NE(lines[0].find(*c.terminal), std::string::npos) << lines[0];
    }
    // Goes through all captured lines, not just the refusal, since a secret could leak through
    // another message. The third row sends the till's real secret and the last row the removed
    // till's, so both are looked for besides the made-up one.
    for (const auto& line : log.lines()) {
      EXPECT_EQ(line.find(wrong), std::string::npos) << line;
      EXPECT_EQ(line.find(till.secret), std::string::npos) << line;
      EXPECT_EQ(line.find(removed.secret), std::string::npos) << line;
    }
    // Exactly one second later the address may be logged again. The capture is new for each row,
    // so the total is 2: one line for the burst and one for this call.
    hub.clock().advance(std::chrono::seconds(1));
    EXPECT_FALSE(hub.app().hub_caller(c.authorization, std::nullopt, peer));
    EXPECT_EQ(log.matching("hub caller refused: ").size(), 2u) << c.why;
  }
  // A till's method without credentials, and a screen's credential where a
  // till's is needed.
  tavelo_testing::LogCapture log;
  auto screen = hub.screen("Grill");
  // hub_authenticate admits tills alone. A valid screen credential is refused there with a reason
  // of its own, though hub_caller would accept it.
  EXPECT_FALSE(hub.app().hub_authenticate(std::nullopt, hub::IpAddress::parse("10.0.0.31")));
  EXPECT_FALSE(hub.app().hub_authenticate("token " + screen.credential(), hub::IpAddress::parse("10.0.0.32")));
  EXPECT_EQ(log.matching("hub caller refused: no credentials").size(), 1u);
  EXPECT_EQ(log.matching("hub caller refused: a screen's credential").size(), 1u);
  // An admitted caller logs nothing of the kind.
  EXPECT_TRUE(hub.app().hub_caller(till.authorization(), std::nullopt, hub::IpAddress::parse("10.0.0.33")));
  // Still the two lines from the hub_authenticate calls, so the admitted till added none.
  EXPECT_EQ(log.matching("hub caller refused").size(), 2u);
}

// Builds the pairing request for a typed code, holding only the code's hash. The client id is the
// fake clock's count plus the code, so two calls with the same code at the same instant give the
// same id; a caller that needs them apart must add to it. The secret behind secret_hash is always
// "s".
hub::ScreenPairing pairing_for(HubApp& hub, std::string_view code, std::optional<std::string> name = std::nullopt) {
  hub::ScreenPairing p;
  p.code_hash = hub::pairing_code_hash(code);
  p.client_id = "hc-" + std::to_string(hub.clock().now().time_since_epoch().count()) + std::string(code);
  p.name = std::move(name);
  p.salt = hub::new_salt();
  p.secret_hash = hub::hash_secret(p.salt, "s");
  p.peer = "10.0.0.9";
  p.now = hub.clock().now();
  return p;
}

TEST(HubScreens, ACodePairsOnceAndSignsOutOnce) {
  HubApp hub;
  const std::string code = hub.screen_code("Grill", "Grill screen");
  auto screen = hub.app().hub_client_session(pairing_for(hub, code));
  ASSERT_TRUE(screen) << screen.error().message;
  EXPECT_EQ(screen->name, "Grill screen");
  EXPECT_EQ(screen->extension, kTestExtension);
  EXPECT_EQ(screen->scope.find("station")->as_string(), "Grill");
  // The second try sends another screen name, which changes nothing: the code is used up. The
  // answer has the same wording as for a wrong or expired code, and the audit count stays at 1.
  auto again = hub.app().hub_client_session(pairing_for(hub, code, "Other"));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), HubError::pairing_code("The pairing code is wrong, expired or already used"));
  EXPECT_EQ(hub.conn().query_int64("SELECT COUNT(*) FROM audit_event WHERE event_type = 'screen_paired'").value(), 1);

  ASSERT_TRUE(hub.app().hub_client_sign_out(screen->client_id, hub.clock().now()));
  // Signing out twice succeeds both times, so a repeated request does no harm, but it is audited
  // once.
  ASSERT_TRUE(hub.app().hub_client_sign_out(screen->client_id, hub.clock().now()));
  EXPECT_EQ(hub.conn().query_int64("SELECT COUNT(*) FROM audit_event WHERE event_type = 'screen_signed_out'").value(),
            1);
  // The context taken at pairing is still held in memory. Its validity is looked up again, so a
  // caller admitted earlier stops being valid after the sign-out.
  EXPECT_FALSE(hub.app().hub_caller_valid(HubCaller(*screen)).value());
}

// Two threads redeem the same code at once and exactly one may win. A single round could pass by
// lucky timing, so the race is run five times, each with a new code.
TEST(HubScreens, TwoScreensRacingForOneCode) {
  HubApp hub;
  for (int round = 0; round < 5; ++round) {
    const std::string code = hub.screen_code();
    // Atomic because both threads may add to it; if both wrongly paired, the count must show 2 and
    // not lose an update.
    std::atomic<int> paired{0};
    std::vector<std::thread> screens;
    for (int i = 0; i < 2; ++i)
      screens.emplace_back([&, i] {
        auto p = pairing_for(hub, code);
        // The suffix keeps the two client ids apart. Without it the loser could fail on a
        // duplicate id, and the test would pass even if the code could be used twice.
        p.client_id += "-" + std::to_string(i);
        if (hub.app().hub_client_session(p)) ++paired;
      });
    for (auto& t : screens) t.join();
    EXPECT_EQ(paired.load(), 1);
  }
}

TEST(HubScreens, WrongCodesLockEveryLiveCode) {
  HubApp hub;
  const std::string code = hub.screen_code();
  // Picks a code sure to differ from the real one, even if the hub happened to hand out 000000.
  const std::string wrong = code == "000000" ? "111111" : "000000";
  // Four wrong tries get the ordinary message and the fifth gets the lock. From then on the right
  // code is refused as well, with the lock message.
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(hub.app().hub_client_session(pairing_for(hub, wrong)).error().message,
              "The pairing code is wrong, expired or already used");
  EXPECT_EQ(hub.app().hub_client_session(pairing_for(hub, wrong)).error().message,
            "Too many wrong pairing codes; show a new pairing code on the branch master");
  EXPECT_EQ(hub.app().hub_client_session(pairing_for(hub, code)).error().message,
            "Too many wrong pairing codes; show a new pairing code on the branch master");
  // A new code works typed right; wrong tries still answer the lock while the old one is live.
  const std::string fresh = hub.screen_code();
  // This wrong try comes after the fresh code was made, yet the fresh code still pairs below: the
  // tries that locked the old code are not held against the new one.
  EXPECT_EQ(hub.app().hub_client_session(pairing_for(hub, wrong)).error().message,
            "Too many wrong pairing codes; show a new pairing code on the branch master");
  EXPECT_TRUE(hub.app().hub_client_session(pairing_for(hub, fresh)));
}

TEST(HubScreens, ExpiredCodesAndTheirCleanUp) {
  HubApp hub;
  const std::string code = hub.screen_code();
  // At exactly 600 seconds the code has already expired; the end of its life is not included.
  hub.clock().advance(std::chrono::seconds(600));
  EXPECT_EQ(hub.app().hub_client_session(pairing_for(hub, code)).error().message,
            "The pairing code is wrong, expired or already used");
  // Expired rows are deleted during a pairing attempt, even one that fails. Now 600 + 86,399 =
  // 86,999 seconds have passed since the code was made and the row is kept; one second later, at
  // 87,000, the next attempt removes it.
  hub.clock().advance(std::chrono::seconds(86'399));
  (void)hub.app().hub_client_session(pairing_for(hub, "999999"));
  EXPECT_EQ(hub.conn().query_int64("SELECT COUNT(*) FROM hub_client_code").value(), 1);
  hub.clock().advance(std::chrono::seconds(1));
  (void)hub.app().hub_client_session(pairing_for(hub, "999999"));
  EXPECT_EQ(hub.conn().query_int64("SELECT COUNT(*) FROM hub_client_code").value(), 0);
}

TEST(HubExtensionCalls, CallerRulesAndCarriedEvents) {
  HubApp hub;
  auto till = hub.till();
  auto screen = hub.screen();
  auto as_till = *hub.app().hub_caller(till.authorization(), std::nullopt, {});
  // Built by hand, not paired, to get a caller whose extension differs from the one it calls.
  HubCaller other_app = ClientCtx{"hc-x", "another_app", "kds", "X", json::Value()};
  struct Case {
    HubCaller caller;
    std::string ext, command, params;
    std::string outcome;  // "ok" or the error message
  };
  // Command names are case-sensitive, so "Echo" is unknown though "echo" exists. A till's call
  // whose params hold an event must leave that event recorded: "record" does so and passes, while
  // "echo" succeeds as a command but is turned into an error.
  const Case cases[] = {
      {as_till, "tavelo_test", "echo", R"({"a":1})", "ok"},
      {as_till, "nobody", "echo", "{}", "No hub extension \"nobody\""},
      {other_app, "tavelo_test", "echo", "{}", "This screen is paired for another app"},
      {as_till, "tavelo_test", "Echo", "{}", "Unknown command Echo"},
      {as_till, "tavelo_test", std::string(65, 'a'), "{}", "Unknown command " + std::string(65, 'a')},
      {as_till, "tavelo_test", "fail", "{}", "the test command failed"},
      {as_till, "tavelo_test", "echo", R"({"event":{"event_id":"ev-1"}})",
       "The branch master did not record this till's change"},
      {as_till, "tavelo_test", "record", R"({"event":{"event_id":"ev-2"}})", "ok"},
  };
  for (const auto& c : cases) {
    auto got = hub.app().hub_ext_call(c.caller, c.ext, c.command, *json::parse(c.params));
    EXPECT_EQ(got ? std::string("ok") : got.error().message, c.outcome) << c.command << " " << c.params;
  }
  auto unrecorded = hub.app().hub_ext_call(as_till, "tavelo_test", "echo", *json::parse(R"({"event":{"event_id":"e"}})"));
  // Marked as not retryable, since sending the same call again would meet the same command that
  // does not record the event.
  EXPECT_EQ(unrecorded.error().status, 500);
  EXPECT_FALSE(unrecorded.error().retryable);
  // A screen's call never carries an event.
  auto as_screen = *hub.app().hub_caller("token " + screen.credential(), std::nullopt, {});
  EXPECT_TRUE(hub.app().hub_ext_call(as_screen, "tavelo_test", "echo", *json::parse(R"({"event":{"event_id":"e"}})")));
}

// Returns void because ASSERT_TRUE needs it. A failed publish ends this helper, not the test that
// called it, so the caller goes on with fewer events. The default topic "*" reaches any subscriber
// of the extension.
void publish_n(PosApp& app, int n, std::vector<std::string> topics = {"*"}) {
  for (int i = 0; i < n; ++i)
    ASSERT_TRUE(app.hub_publish(hub::push::PushEvent{"tavelo_test", "orders://changed", topics, json::Value::object()}));
}

TEST(HubPushLog, PagesScanPastWhatDoesNotMatch) {
  HubApp hub;
  auto screen = hub.screen("Grill");
  auto caller = *hub.app().hub_caller("token " + screen.credential(), std::nullopt, {});
  auto sub = *hub.app().hub_subscribe(caller, "tavelo_test", std::nullopt, std::nullopt);
  // With no topics asked for, a screen follows its own station and its own client id.
  EXPECT_EQ(sub.topics.topics(), (std::vector<std::string>{"station:Grill", "client:" + screen.client_id}));
  publish_n(hub.app(), 229, {"station:Bar"});
  // One matching topic out of several is enough for delivery. This is event 230, after 229 for the
  // Bar and before 20 more.
  publish_n(hub.app(), 1, {"role:pos", "station:Grill"});
  publish_n(hub.app(), 20, {"station:Bar"});
  auto page = hub.app().hub_events_page(sub, 0, 500).value();
  ASSERT_EQ(page.events.size(), 1u);
  EXPECT_EQ(page.events[0].seq, 230);
  EXPECT_EQ(page.events[0].id, sub.stream_id + ".230");
  // The cursor goes to the last event scanned, not the last delivered. Otherwise each later page
  // would read the 20 Bar events again.
  EXPECT_EQ(page.cursor, 250);
  auto one = hub.app().hub_events_page(sub, 0, 1).value();
  // The page is full at event 230, so the cursor stops there. Moving it further could skip a
  // matching event that did not fit.
  EXPECT_EQ(one.cursor, 230);
}

TEST(HubPushLog, SubscriptionsResumeOrReset) {
  HubApp hub;
  auto till = hub.till();
  auto caller = *hub.app().hub_caller(till.authorization(), std::nullopt, {});
  publish_n(hub.app(), 150);
  // Does a prune by hand: the rows go and the mark says how far. Both must agree, because resuming
  // depends on knowing which events can no longer be read.
  ASSERT_TRUE(hub.conn().execute("DELETE FROM hub_push_event WHERE seq <= 100"));
  ASSERT_TRUE(hub::push::set_meta(hub.conn(), "pruned_through", "100"));
  auto first = *hub.app().hub_subscribe(caller, "tavelo_test", std::nullopt, std::nullopt);
  EXPECT_EQ(first.stream_id.size(), 16u);
  EXPECT_EQ(first.cursor, 150);
  EXPECT_FALSE(first.reset);
  // Resumes after the given cursor and returns where the subscription starts and whether it was
  // reset.
  auto at = [&](std::string after) {
    auto s = *hub.app().hub_subscribe(caller, "tavelo_test", std::nullopt, std::string_view(after));
    return std::make_pair(s.cursor, s.reset);
  };
  // After 99 the next event would be 100, which is pruned, so the subscription restarts at the
  // head, 150. After 100 the next is 101, which is still there, so it resumes without a gap.
  EXPECT_EQ(at("99"), std::make_pair(std::int64_t{150}, true));
  EXPECT_EQ(at("100"), std::make_pair(std::int64_t{100}, false));
  EXPECT_EQ(at(first.stream_id + ".120"), std::make_pair(std::int64_t{120}, false));
  // 120 is in range, but the cursor belongs to another stream, so its number means nothing here
  // and the reader is reset.
  EXPECT_EQ(at("ffffffffffffffff.120"), std::make_pair(std::int64_t{150}, true));
  // One past the head of 150: this log never gave out such a cursor, so it resets too.
  EXPECT_EQ(at("151"), std::make_pair(std::int64_t{150}, true));
  // The stream id is kept.
  EXPECT_EQ(hub.app().hub_subscribe(caller, "tavelo_test", std::nullopt, std::nullopt)->stream_id, first.stream_id);
  // One empty topic makes the whole list invalid; it is not dropped quietly.
  auto bad = hub.app().hub_subscribe(caller, "tavelo_test", std::vector<std::string>{"a", "", "b"}, std::nullopt);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), HubError::validation("Invalid topics"));
}

TEST(HubPushLog, LongPollArguments) {
  HubApp hub;
  auto till = hub.till();
  auto caller = *hub.app().hub_caller(till.authorization(), std::nullopt, {});
  auto poll = [&](std::string args) { return hub.app().hub_events_poll(caller, *json::parse(args)); };
  EXPECT_EQ(*poll(R"({})").error(), HubError::validation("ext is required"));
  EXPECT_EQ(*poll(R"({"ext":"tavelo_test","topics":["a",1]})").error(), HubError::validation("topics are strings"));
  // Nothing new: a wait of 60 is cut to 15 s; -1 and 2.5 do not wait.
  auto start = std::chrono::steady_clock::now();
  auto waiting = poll(R"({"ext":"tavelo_test","wait":60})");
  ASSERT_TRUE(waiting.waiting());
  const auto deadline = std::get<hub::service::PollWait>(waiting.value).deadline;
  // The deadline runs on the real steady clock, not the hub's fake one. Start is read just before
  // the poll, so the half second allows for the time the call itself takes.
  EXPECT_LE(deadline - start, std::chrono::seconds(15) + std::chrono::milliseconds(500));
  EXPECT_GE(deadline - start, std::chrono::seconds(14));
  for (std::string w : {"-1", "2.5", "\"5\""}) EXPECT_FALSE(poll(R"({"ext":"tavelo_test","wait":)" + w + "}").waiting());

  publish_n(hub.app(), 600);
  // The limit is pasted in as raw JSON, so a text value can be tried as well as a number.
  auto count = [&](std::string limit) {
    auto r = poll(R"({"ext":"tavelo_test","after":"0","limit":)" + limit + "}");
    return r.json()->find("events")->as_array().size();
  };
  // After 0 (not pruned) reads from the start.
  EXPECT_EQ(count("0"), 1u);
  EXPECT_EQ(count("1000"), 500u);
  EXPECT_EQ(count("\"x\""), 500u);
  // The cursor may be a JSON number or text. Both mean "after event 42", so the page starts at 43
  // and its cursor ends in ".43".
  auto by_number = poll(R"({"ext":"tavelo_test","after":42,"limit":1})");
  auto by_text = poll(R"({"ext":"tavelo_test","after":"42","limit":1})");
  EXPECT_EQ(*by_number.json(), *by_text.json());
  const auto& page = *by_number.json();
  EXPECT_EQ(page.find("events")->as_array()[0].find("seq")->as_u64(), 43u);
  EXPECT_EQ(page.find("stream")->as_string().size(), 16u);
  EXPECT_EQ(page.find("cursor")->as_string(), page.find("stream")->as_string() + ".43");
  // A reset answers at once with no events.
  auto reset = poll(R"({"ext":"tavelo_test","after":"9999","wait":15})");
  // 9999 lies beyond the 600 published events. The caller has to learn that its place is lost, so
  // the poll does not use its 15 seconds.
  ASSERT_FALSE(reset.waiting());
  EXPECT_TRUE(reset.json()->find("reset")->as_bool());
  EXPECT_TRUE(reset.json()->find("events")->as_array().empty());
}

TEST(HubPushLog, APollWakesOnAPublish) {
  HubApp hub;
  auto till = hub.till();
  auto caller = *hub.app().hub_caller(till.authorization(), std::nullopt, {});
  auto waiting = hub.app().hub_events_poll(caller, *json::parse(R"({"ext":"tavelo_test","wait":15})"));
  ASSERT_TRUE(waiting.waiting());
  // The publish may land before settle begins to wait or during the wait; the event must be found
  // either way.
  std::thread publisher([&] { publish_n(hub.app(), 1); });
  auto answer = hub::service::settle(std::move(waiting), *hub.app().hub_push());
  // Joined before the asserts: a failing ASSERT returns from the test, and destroying a thread
  // that is still joinable ends the whole process.
  publisher.join();
  ASSERT_TRUE(answer.json());
  EXPECT_EQ(answer.json()->find("events")->as_array().size(), 1u);
}

// A poll that names the kinds it follows is neither answered for nor given
// events of other kinds (a status published at every change); its cursor
// still moves past them.
TEST(HubPushLog, APollFollowsOnlyTheKindsItNames) {
  HubApp hub;
  auto till = hub.till();
  auto caller = *hub.app().hub_caller(till.authorization(), std::nullopt, {});
  auto poll = [&](std::string args) { return hub.app().hub_events_poll(caller, *json::parse(args)); };
  EXPECT_EQ(*poll(R"({"ext":"tavelo_test","kinds":["orders://changed",1]})").error(),
            HubError::validation("kinds are strings"));
  std::string many = "[";
  // Builds a list of 33 names, "k0" to "k32", which is too many and is refused as a whole.
  for (int i = 0; i < 33; ++i) many += std::string(i ? "," : "") + "\"k" + std::to_string(i) + "\"";
  EXPECT_EQ(*poll(R"({"ext":"tavelo_test","kinds":)" + many + "]}").error(), HubError::validation("Invalid kinds"));
  // Kinds that are no list are bad input, not every kind.
  for (const char* kinds : {R"("orders://changed")", "7", R"({"a":"orders://changed"})", "null", "true"})
    EXPECT_EQ(*poll(R"({"ext":"tavelo_test","wait":15,"kinds":)" + std::string(kinds) + "}").error(),
              HubError::validation("Invalid kinds"))
        << kinds;

  auto status = [&](int n) {
    for (int i = 0; i < n; ++i) {
      json::Value data = json::Value::object();
      data.push_member("pending", i);
      ASSERT_TRUE(hub.app().hub_publish(hub::push::PushEvent{"tavelo_test", "hub://status", {"*"}, data}));
    }
  };
  const std::string follows = R"("kinds":["orders://changed","qr://changed"])";
  auto waiting = poll(R"({"ext":"tavelo_test","wait":15,)" + follows + "}");
  ASSERT_TRUE(waiting.waiting());
  // The server wakes the waiting poll only for the kinds it follows.
  EXPECT_EQ(std::get<hub::service::PollWait>(waiting.value).kinds,
            (std::vector<std::string>{"orders://changed", "qr://changed"}));
  std::thread publisher([&] {
    // The log is empty before this, so the statuses take 1 to 5, the order 6 and the last two
    // statuses 7 and 8. The first five must not end the wait.
    status(5);
    publish_n(hub.app(), 1);
    status(2);
  });
  auto answer = hub::service::settle(std::move(waiting), *hub.app().hub_push());
  publisher.join();
  ASSERT_TRUE(answer.json());
  const auto& events = answer.json()->find("events")->as_array();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].find("kind")->as_string(), "orders://changed");
  EXPECT_EQ(events[0].find("seq")->as_u64(), 6u);

  // Statuses alone: the poll waits out its time and answers none, its
  // cursor past them; without kinds the same page holds them.
  const std::string after = answer.json()->find("cursor")->as_string();
  status(3);
  auto quiet = poll(R"({"ext":"tavelo_test","wait":0,"after":")" + after + R"(",)" + follows + "}");
  ASSERT_TRUE(quiet.json());
  EXPECT_TRUE(quiet.json()->find("events")->as_array().empty());
  // Three more statuses bring the log to 11. The cursor reaches the end though no event was
  // returned, so the next poll does not scan them again.
  EXPECT_TRUE(quiet.json()->find("cursor")->as_string().ends_with(".11")) << json::to_string(*quiet.json());
  auto every = poll(R"({"ext":"tavelo_test","wait":0,"after":")" + after + R"("})");
  ASSERT_TRUE(every.json());
  // Takes the number after the dot. It can be 6, 7 or 8, depending on how many of the last two
  // statuses were in when the poll was answered. The expected count follows from it: a cursor at 8
  // leaves 11 - 8 = 3 events, one at 6 leaves 5.
  const auto seen = static_cast<std::size_t>(std::stoi(after.substr(after.rfind('.') + 1)));
  ASSERT_GE(seen, 6u);
  EXPECT_EQ(every.json()->find("events")->as_array().size(), 11u - seen);
}

TEST(HubPushLog, PublishingAndPruning) {
  HubApp hub;
  auto refused = hub.app().hub_publish(hub::push::PushEvent{"nobody", "k", {"*"}, json::Value::object()});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), error::validation("No hub extension \"nobody\""));
  // The retention keeps 50,000 by default; every 128th publish prunes.
  ASSERT_TRUE(hub.conn().execute("INSERT INTO hub_push_event (ext, kind, topics, data, created_at) "
                                 "VALUES ('tavelo_test', 'k', '[\"*\"]', '{}', '2020-01-01T00:00:00.000Z')"));
  // Event 1 is the row dated 2020, and these become 2 to 128. It is still there after 127
  // publishes, which also shows that the refused publish above was not counted towards the 128.
  publish_n(hub.app(), 127);
  EXPECT_EQ(hub.conn().query_int64("SELECT MIN(seq) FROM hub_push_event").value(), 1);
  publish_n(hub.app(), 1);
  // The 128th publish prunes and event 1 goes, although 129 rows are far below the 50,000 kept;
  // its old date is what sets it apart from the rest.
  EXPECT_EQ(hub.conn().query_int64("SELECT MIN(seq) FROM hub_push_event").value(), 2);
  EXPECT_EQ(hub.app().hub_push()->current(), 129u);
  ASSERT_TRUE(hub.conn().execute("INSERT INTO hub_push_event (ext, kind, topics, data, created_at) "
                                 "VALUES ('tavelo_test', 'k', '[\"*\"]', '{}', '2026-01-05T07:08:09.000Z')"));
  // The row above was inserted around hub_publish, as another writer to the database might do. The
  // wake brings the in-memory position up to the log's newest event, 130.
  ASSERT_TRUE(hub.app().hub_push_wake());
  EXPECT_EQ(hub.app().hub_push()->current(), 130u);
}

}  // namespace
}  // namespace pos_core::app
