/*
 * Exercises the register against a test database whose clock the tests move by hand, so that
 * windows and expiries can be checked to the second. Rows are mostly made through the functions
 * under test; raw SQL steps in where a state cannot be reached through them or a column is not
 * exposed. Many results are dereferenced directly: the first `*` opens the `Result`, a second one
 * the optional inside it.
 */
#include "pos_core/repo/hub_registry.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "pos_core/hub/presence.hpp"
#include "tavelo_testing/test_db.hpp"

namespace pos_core::repo::branch {
namespace {

using std::chrono::seconds;
using tavelo_testing::TestDb;

// Each test gets a fresh fixture and so its own `db_`. Successive `now()` calls are expected to
// agree until the clock is advanced; several exact comparisons rest on that.
class HubRegistry : public ::testing::Test {
 protected:
  clock::Instant now() { return db_.clock().now(); }
  db::Connection& conn() { return db_.conn(); }

  // Salt and hash are fixed filler, and the optional fields stay null.
  void add(std::string_view id, std::string_view name, std::string_view device) {
    NewTerminal row;
    row.terminal_id = id;
    row.name = name;
    row.secret_salt = "salt";
    row.secret_hash = "hash";
    row.device_id = device;
    ASSERT_TRUE(insert_terminal(conn(), row, now()));
  }
  // Gives -1 when no such code is stored, which cannot be mistaken for a count of 0.
  std::int64_t attempts(std::string_view hash) {
    return conn().query_int64("SELECT attempts FROM hub_pairing_code WHERE code_hash = ?1", hash)->value_or(-1);
  }
  // The hash is given as plain text, since the registry compares hashes without computing them.
  // `expires` may lie in the past.
  void code(std::string_view hash, clock::Instant expires) {
    ASSERT_TRUE(insert_code(conn(), hash, std::nullopt, expires, now()));
  }

  TestDb db_;
};

TEST_F(HubRegistry, LooksUpDevicesIgnoringCaseAndPrefersTheNewestRow) {
  add("t1", "Old", "dev-A");
  db_.clock().advance(seconds(60));
  ASSERT_TRUE(*revoke_terminal(conn(), "t1", now()));
  // The same device in other letter case, so the look-ups below pass only if case is ignored.
  add("t2", "New", "DEV-a");
  EXPECT_EQ((*active_terminal_for_device(conn(), "dev-a"))->terminal_id, "t2");
  EXPECT_EQ((*latest_terminal_for_device(conn(), "Dev-A"))->terminal_id, "t2");
  EXPECT_EQ(**terminal_name_of(conn(), "DEV-A"), "New");
  EXPECT_EQ(*count_active_terminals(conn()), 1);
  // Already revoked and unknown ids both give false, while renaming an unknown id succeeds without
  // effect.
  EXPECT_FALSE(*revoke_terminal(conn(), "t1", now()));
  EXPECT_FALSE(*revoke_terminal(conn(), "missing", now()));
  EXPECT_TRUE(rename_terminal(conn(), "missing", "x", now()));
}

TEST_F(HubRegistry, NameOfADevicePrefersAnActiveRowOverANewerRevokedOne) {
  add("week", "Active", "dev-1");
  db_.clock().advance(seconds(6 * 86400));
  add("yesterday", "Gone", "dev-2");
  // Moves the later row to the first device and revokes it. Ordered by pairing time alone, the
  // answer would be "Gone".
  ASSERT_TRUE(conn().execute("UPDATE hub_terminal SET device_id = 'dev-1', revoked = 1 WHERE terminal_id = 'yesterday'"));
  EXPECT_EQ(**terminal_name_of(conn(), "dev-1"), "Active");
}

TEST_F(HubRegistry, ListsActiveRowsByNameIgnoringCaseThenRevokedOnes) {
  add("a", "bar", "d1");
  add("b", "aaron", "d2");
  add("c", "Alpha", "d3");
  ASSERT_TRUE(*revoke_terminal(conn(), "b", now()));
  auto rows = list_terminals(conn());
  ASSERT_TRUE(rows);
  std::vector<std::string> names;
  for (const TerminalRow& row : *rows) names.push_back(row.name);
  // "aaron" would lead by name; being revoked puts it last.
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "bar", "aaron"}));
}

TEST_F(HubRegistry, ReadmitRevokesTheDevicesOtherRowsAndClearsTheConfirmation) {
  add("old", "Till", "dev-x");
  // Sets a confirmation on a row that is already revoked, which `confirm_terminal` would refuse to
  // do.
  ASSERT_TRUE(conn().execute("UPDATE hub_terminal SET revoked = 1, confirmed_type = 'waiter', confirmed_by = 'm', "
                             "confirmed_at = 'x' WHERE terminal_id = 'old'"));
  // Other letter case again: readmitting "old" must still find this row as the same device.
  add("other", "Till 2", "DEV-X");
  db_.clock().advance(seconds(30));
  auto others = readmit_terminal(conn(), "old", "s2", "h2", now());
  ASSERT_TRUE(others);
  EXPECT_EQ(*others, std::vector<std::string>{"other"});
  auto old = **get_terminal(conn(), "old");
  EXPECT_FALSE(old.revoked);
  EXPECT_EQ(old.secret_salt, "s2");
  EXPECT_EQ(old.secret_hash, "h2");
  EXPECT_EQ(old.confirmed_type, std::nullopt);
  EXPECT_EQ(old.last_seen_at, clock::iso(now()));
  EXPECT_TRUE((*get_terminal(conn(), "other"))->revoked);
  // The clock moved 30 seconds after pairing, so this shows the revocation carries the time of the
  // readmission.
  EXPECT_EQ(*conn().query_text("SELECT revoked_at FROM hub_terminal WHERE terminal_id = 'other'"), clock::iso(now()));
  EXPECT_EQ((*terminal_kind(conn(), "old"))->confirmed_by, std::nullopt);
}

TEST_F(HubRegistry, RepairableAnswersEachRefusalInTurn) {
  add("active", "Bar till", "d1");
  add("again", "Patio", "d2");
  ASSERT_TRUE(*revoke_terminal(conn(), "again", now()));
  // Gives the second pairing a later `paired_at`, which makes the first row no longer the newest.
  db_.clock().advance(seconds(1));
  add("again-new", "Patio", "d2");
  add("removed", "Kitchen", "d3");
  ASSERT_TRUE(*revoke_terminal(conn(), "removed", now()));
  struct Case {
    const char* id;
    const char* refusal;  // null: repairable
  } cases[] = {
      {"missing", "Terminal not found"},
      {"active", "Bar till is still paired with the branch master; nothing to let back in"},
      {"again", "Patio was paired again since it was removed"},
      {"removed", nullptr},
  };
  for (const Case& c : cases) {
    auto answer = *repairable(conn(), c.id);
    if (c.refusal) {
      ASSERT_FALSE(answer) << c.id;
      EXPECT_EQ(answer.error(), c.refusal);
    } else {
      ASSERT_TRUE(answer) << c.id;
      EXPECT_EQ(answer->terminal_id, c.id);
    }
  }
}

TEST_F(HubRegistry, OnlineWithinOneHundredTwentySecondsOfTheLastCall) {
  add("t", "Till", "dev");
  add("r", "Gone", "dev-r");
  // Seen just now and then revoked, so its offline answer below comes from the revocation and not
  // from a missing sighting.
  ASSERT_TRUE(touch_terminal(conn(), "r", std::nullopt, std::nullopt, now()));
  ASSERT_TRUE(*revoke_terminal(conn(), "r", now()));
  // Never touched, so it has no `last_seen_at` and is offline although it is active.
  EXPECT_FALSE(*device_online(conn(), "dev", now()));
  EXPECT_FALSE(*device_online(conn(), "dev-r", now()));
  ASSERT_TRUE(touch_terminal(conn(), "t", "10.0.0.5", std::nullopt, now()));
  const clock::Instant seen = now();
  // Both sides of the limit: 120 seconds still counts, 121 does not.
  for (auto [ago, online] : {std::pair{119, true}, {120, true}, {121, false}})
    EXPECT_EQ(*device_online(conn(), "DEV", seen + seconds(ago)), online) << ago;
}

// The one rule every reader of "connected" follows, and the seconds the
// hub's refusals name until it counts the device gone.
TEST_F(HubRegistry, ConnectedAndTheSecondsUntilGoneFollowOneWindow) {
  const clock::Instant seen = now();
  const std::optional<std::string> last = clock::iso(seen);
  struct Case {
    std::chrono::milliseconds after;
    bool connected;
    std::int64_t left;
  };
  // The seconds left are rounded up: after 33.4 s there are 86.6 s left, given as 87. At exactly
  // 120 s nothing is left but the device still counts as connected, so the answer is 1 and not 0;
  // a millisecond later it is 0.
  for (const Case& c : {Case{std::chrono::milliseconds(0), true, 120}, Case{seconds(1), true, 119},
                        Case{std::chrono::milliseconds(33'400), true, 87}, Case{seconds(119), true, 1},
                        Case{std::chrono::milliseconds(119'999), true, 1}, Case{seconds(120), true, 1},
                        Case{std::chrono::milliseconds(120'001), false, 0}, Case{seconds(600), false, 0}}) {
    SCOPED_TRACE(c.after.count());
    EXPECT_EQ(hub::presence::connected(last, seen + c.after), c.connected);
    EXPECT_EQ(hub::presence::seconds_until_gone(last, seen + c.after), c.left);
  }
  EXPECT_FALSE(hub::presence::connected(std::nullopt, seen));
  EXPECT_EQ(hub::presence::seconds_until_gone(std::nullopt, seen), 0);
  // A stored text that is not the stored form counts connected only as the
  // text compares; its seconds cannot be told.
  EXPECT_EQ(hub::presence::seconds_until_gone(std::string("9999-not-a-time"), seen), 0);
}

TEST_F(HubRegistry, TouchKeepsWhatIsNotGiven) {
  add("t", "Till", "dev");
  ASSERT_TRUE(touch_terminal(conn(), "t", "10.0.0.5", 7, now()));
  // Gives a count without an address, then below an address without a count; each call must leave
  // the other column as it was.
  ASSERT_TRUE(touch_terminal(conn(), "t", std::nullopt, 3, now()));
  EXPECT_EQ(*conn().query_text("SELECT last_address FROM hub_terminal"), "10.0.0.5");
  ASSERT_TRUE(touch_terminal(conn(), "t", "10.0.0.6", std::nullopt, now()));
  EXPECT_EQ((*get_terminal(conn(), "t"))->pending, 3);
}

TEST_F(HubRegistry, CodesAreUsableUntilTheFifthWrongTry) {
  code("h", now() + seconds(600));
  // Stops one short of the limit: four wrong tries leave the code usable, and the fifth locks it.
  for (int i = 0; i < kCodeTries - 1; ++i) ASSERT_TRUE(note_wrong_code(conn(), now()));
  EXPECT_EQ(attempts("h"), 4);
  EXPECT_TRUE(*usable_code(conn(), "h", now()));
  EXPECT_FALSE(*live_code_locked(conn(), now()));
  ASSERT_TRUE(note_wrong_code(conn(), now()));
  EXPECT_TRUE(*live_code_locked(conn(), now()));
  EXPECT_FALSE(*usable_code(conn(), "h", now()));
  EXPECT_FALSE(*consume_code(conn(), "h", "t", now()));
}

TEST_F(HubRegistry, ACodeIsUsedOnceAndKeepsItsFirstUser) {
  code("h", now() + seconds(600));
  // An ordinary code names no terminal, which equals a default `UsableCode`.
  EXPECT_EQ(*usable_code(conn(), "h", now()), std::optional<UsableCode>(UsableCode{}));
  EXPECT_TRUE(*consume_code(conn(), "h", "first", now()));
  db_.clock().advance(seconds(1));
  EXPECT_FALSE(*consume_code(conn(), "h", "second", now()));
  EXPECT_EQ(*conn().query_text("SELECT used_by FROM hub_pairing_code"), "first");
  // The used code keeps its row, so inserting the same hash again fails; this is the clash
  // `free_code` avoids.
  EXPECT_TRUE(*code_stored(conn(), "h"));
  EXPECT_FALSE(insert_code(conn(), "h", std::nullopt, now() + seconds(600), now()));
}

TEST_F(HubRegistry, ACodeExpiringNowIsNeitherUsedNorCounted) {
  // Expiry equal to the present moment. The comparison is strict, so the code is already dead and
  // the wrong try passes it by, leaving its count at 0.
  code("h", now());
  EXPECT_FALSE(*usable_code(conn(), "h", now()));
  ASSERT_TRUE(note_wrong_code(conn(), now()));
  EXPECT_EQ(attempts("h"), 0);
  EXPECT_FALSE(*consume_code(conn(), "h", "t", now()));
}

TEST_F(HubRegistry, WrongTriesCountAgainstEveryLiveCodeAndClearCodesADayPastExpiry) {
  const clock::Instant start = now();
  code("kept", start);
  code("deleted", start - seconds(1));
  // The cutoff becomes start + 86399 - 86400, or start - 1: "deleted" expired exactly then and
  // goes, while "kept" expired one second later and stays.
  db_.clock().advance(seconds(86399));
  for (const char* live : {"a", "b", "c"}) code(live, now() + seconds(600));
  ASSERT_TRUE(note_wrong_code(conn(), now()));
  for (const char* live : {"a", "b", "c"}) EXPECT_EQ(attempts(live), 1) << live;
  EXPECT_TRUE(*code_stored(conn(), "kept"));
  EXPECT_FALSE(*code_stored(conn(), "deleted"));
}

TEST_F(HubRegistry, AFreeCodeIsDrawnAgainWhileItsHashIsStored) {
  code("h111111", now() + seconds(600));
  // Expired ten minutes ago but still stored, so its hash counts as taken.
  code("h222222", now() - seconds(600));
  struct Case {
    std::vector<std::string> draws;
    std::string answer;
    std::size_t drawn;
  } cases[] = {
      {{"333333"}, "333333", 1},
      {{"111111", "222222", "444444"}, "444444", 3},
      {{"111111", "111111", "111111", "111111", "111111", "555555"}, "111111", 5},
  };
  for (const Case& c : cases) {
    std::size_t drawn = 0;
    auto answer = free_code(
        conn(), [&] { return c.draws.at(drawn++); }, [](std::string_view code) { return "h" + std::string(code); });
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, c.answer);
    EXPECT_EQ(drawn, c.drawn);
  }
}

TEST_F(HubRegistry, ARepairCodeNamesItsTerminal) {
  ASSERT_TRUE(insert_code(conn(), "r", std::string_view("t9"), now() + seconds(600), now()));
  EXPECT_EQ((*usable_code(conn(), "r", now()))->for_terminal, "t9");
}

TEST_F(HubRegistry, SettingsKeepTheirFirstWriteTimeAndClampThePort) {
  // Before the first save there is no row, which is an empty answer and not an error.
  EXPECT_EQ(*load_config(conn()), std::nullopt);
  const std::string first = clock::iso(now());
  ASSERT_TRUE(save_config(conn(), HubConfig{8456, "cert", "key", "FP"}, now()));
  db_.clock().advance(seconds(5));
  ASSERT_TRUE(save_config(conn(), HubConfig{9000, "cert2", "key2", "FP2"}, now()));
  EXPECT_EQ(*conn().query_text("SELECT created_at FROM hub_config"), first);
  EXPECT_EQ(*conn().query_text("SELECT updated_at FROM hub_config"), clock::iso(now()));
  // Written by raw SQL because the port field of `HubConfig` is 16 bits wide and unsigned, and can
  // hold neither value.
  for (auto [stored, read] : {std::pair<std::int64_t, std::uint16_t>{70000, 65535}, {-1, 0}}) {
    ASSERT_TRUE(conn().execute("UPDATE hub_config SET port = ?1", stored));
    EXPECT_EQ((*load_config(conn()))->port, read) << stored;
  }
}

}  // namespace
}  // namespace pos_core::repo::branch
