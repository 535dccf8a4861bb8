/*
 * Drives PosApp's PIN checks end to end and reads the outcome back from three places: the returned
 * error, the pin_attempt, pin_device_guard and cashier rows, and the audit events. Time moves only
 * when a test advances the fixture's clock, so lock-outs can be checked to the millisecond.
 * Cashiers and extension settings live in the fixture, and the app is started from it, so anything
 * the start must see has to be set before start(). The tests cover three separate counts of wrong
 * PINs (by cashier, by device and by paired caller), the sealing of a server hash after a right
 * PIN, and signing in and out.
 */
#include <gtest/gtest.h>

#include <latch>
#include <thread>

#include "pos_core/app/pos_app.hpp"
#include "pos_core/repo/pin_attempt.hpp"
#include "tavelo_testing/staff_fixture.hpp"

namespace pos_core::app {
namespace {

using namespace std::chrono_literals;
using tavelo_testing::StaffFixture;
using Op = tavelo_testing::MemorySecretStore::Op;

constexpr std::string_view kWrong = "Wrong PIN";

// Text of both the cashier's and the device's lock-out. The app rounds the wait up to whole
// seconds, so 60,001 ms left reads as 61 s.
std::string wait_text(int seconds) { return "Too many attempts, try again in " + std::to_string(seconds) + " s"; }
// Text of a paired caller's lock-out. Its wording differs from wait_text, which lets a test tell
// which of the two counts refused a PIN.
std::string caller_text(int seconds) {
  return "Too many wrong PINs from this device, try again in " + std::to_string(seconds) + " s";
}

// Gives each test four cashiers: two who can sign in, one whose PIN is right but who is answered
// as unknown (ali), and one without a PIN.
class PinCheckTest : public ::testing::Test {
 protected:
  // Stored before the app starts, so the start finds these hashes and can seal them. Tests that
  // need a plain server hash add their cashier after start().
  void SetUp() override {
    f_.cashier({"sara", "Sara", "2468", {"Cashier"}});
    f_.cashier({"omar", "Omar", "1357", {"Manager", "Supervisor"}});
    f_.cashier({"ali", "Ali", "9999", {}, false});
    f_.cashier({"nopin", "No Pin", std::nullopt, {}});
  }
  // Kept out of SetUp so that a test can change the fixture's extensions first, as the device
  // limit tests do.
  void start() { app_ = f_.start_app(); }
  Result<repo::cashier::CashierRow> check(std::string_view user, std::string_view pin) {
    return app_->check_pin(user, pin, kPinCheckFailed);
  }
  // Enters "0000", which is no cashier's PIN here, and drops the answers. Tries made during a
  // lock-out are refused without being counted, so a large `times` does not mean as many failures.
  void wrong(std::string_view user, int times) {
    for (int i = 0; i < times; ++i) (void)check(user, "0000");
  }

  StaffFixture f_;
  // Declared after f_, so it is destroyed first and the app is let go before the fixture it was
  // started from.
  std::shared_ptr<PosApp> app_;
};

TEST_F(PinCheckTest, FiveWrongPinsLockForAMinuteThenTwoAndTheBootClockCounts) {
  start();
  // Only four of the five answer "Wrong PIN"; the fifth, on the next line, is itself answered with
  // the lock-out it starts.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(check("sara", "1111").error(), error::auth(std::string(kWrong)));
  EXPECT_EQ(check("sara", "1111").error(), error::validation(wait_text(60)));
  // While locked out even the right PIN is refused, and nothing is counted.
  EXPECT_EQ(check("sara", "2468").error(), error::validation(wait_text(60)));
  // Seven checks would be too many and six were made: five wrong ones are audited, the refused
  // right PIN is not.
  EXPECT_EQ(f_.audits("cashier_pin_check_failed"), 5);
  EXPECT_EQ(f_.audits("cashier_pin_locked_out"), 1);
  f_.clock().advance(60s);
  // The failures start from zero after a lock-out, so four more wrong PINs pass before the fifth
  // locks again. The number of lock-outs is kept, which is why the next wait is 120 s.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(check("sara", "1111").error().kind, ErrorKind::Auth);
  EXPECT_EQ(check("sara", "1111").error(), error::validation(wait_text(120)));
  f_.clock().advance(59s);
  EXPECT_EQ(check("sara", "2468").error(), error::validation(wait_text(61)));  // 61,000 ms left
  // 61,000 - 999 = 60,001 ms. Cutting off the fraction would give 60 here, so this step pins the
  // rounding up.
  f_.clock().advance(999ms);
  EXPECT_EQ(check("sara", "2468").error(), error::validation(wait_text(61)));  // 60,001 ms left
  // Setting the wall clock a day ahead does not end the lock-out.
  f_.clock().set_wall_only(f_.clock().now() + 24h);
  EXPECT_EQ(check("sara", "2468").error(), error::validation(wait_text(61)));
  // Uses up exactly what is left: the lock-out is over once the remaining time reaches zero, not a
  // millisecond later.
  f_.clock().advance(60'001ms);
  EXPECT_TRUE(check("sara", "2468"));
  // The right PIN removes the whole row, so the two earlier lock-outs are forgotten along with the
  // failures.
  EXPECT_EQ(f_.count("SELECT COUNT(*) FROM pin_attempt WHERE user = 'sara'"), 0);
}

TEST_F(PinCheckTest, ARightPinClearsTheCountAndADayWithoutMistakesStartsAfresh) {
  start();
  wrong("sara", 4);
  EXPECT_EQ(f_.count("SELECT failures FROM pin_attempt WHERE user = 'sara'"), 4);
  ASSERT_TRUE(check("sara", "2468"));
  EXPECT_EQ(f_.count("SELECT COUNT(*) FROM pin_attempt"), 0);
  // The fifth wrong PIN sets lockouts to 1. Two more after the minute leave a row with failures
  // and a lock-out, both of which the day's pause must clear.
  wrong("sara", 5);
  f_.clock().advance(60s);
  wrong("sara", 2);
  EXPECT_EQ(f_.count("SELECT lockouts FROM pin_attempt WHERE user = 'sara'"), 1);
  f_.clock().advance(24h);
  wrong("sara", 1);
  // The wrong PIN after 24 h is counted on a fresh row state: 1 failure instead of 3, and 0
  // lock-outs instead of 1.
  EXPECT_EQ(f_.text("SELECT failures || '/' || lockouts FROM pin_attempt WHERE user = 'sara'"), "1/0");
}

TEST_F(PinCheckTest, TwoWrongPinsAtOnceAreCountedOneAfterTheOther) {
  start();
  // Three failures leave room for one more plain "Wrong PIN", so of two checks at once one must be
  // the fourth and the other the fifth.
  wrong("sara", 3);
  // Holds both threads until each has arrived, so the two checks really compete.
  std::latch go(2);
  // Placeholder errors, since a Result has to hold something before the threads fill it. Each
  // thread writes only its own element, and the elements are read after both joins.
  Result<repo::cashier::CashierRow> results[2] = {error::fail(error::internal("")), error::fail(error::internal(""))};
  auto one = [&](int i) {
    go.arrive_and_wait();
    results[i] = check("sara", i == 0 ? "1111" : "2222");
  };
  std::thread a(one, 0), b(one, 1);
  a.join();
  b.join();
  std::vector<CoreError> seen{results[0].error(), results[1].error()};
  // Which thread comes first is not fixed, so both answers are looked for in either place. Two
  // checks that each read a count of 3 would both answer "Wrong PIN" and fail the next
  // expectation.
  EXPECT_TRUE(std::find(seen.begin(), seen.end(), error::auth(std::string(kWrong))) != seen.end());
  EXPECT_TRUE(std::find(seen.begin(), seen.end(), error::validation(wait_text(60))) != seen.end());
  // With four already counted, the second check meets the lock-out the first
  // one started instead of testing a PIN during it.
  f_.clock().advance(60s);
  wrong("sara", 4);
  std::latch again(2);
  auto other = [&](int i) {
    again.arrive_and_wait();
    results[i] = check("sara", "3333");
  };
  std::thread c(other, 0), d(other, 1);
  c.join();
  d.join();
  // Both get the same text, for different reasons: one is the fifth wrong PIN and starts the
  // second lock-out (120 s), the other is refused by it.
  EXPECT_EQ(results[0].error(), error::validation(wait_text(120)));
  EXPECT_EQ(results[1].error(), error::validation(wait_text(120)));
  // Five from the first round, four from wrong(), and one from the last pair. A sixth in the
  // second round would mean that a PIN was tested during the lock-out.
  EXPECT_EQ(f_.audits("cashier_pin_check_failed"), 5 + 4 + 1);
}

TEST_F(PinCheckTest, InputIsCheckedBeforeAnythingElse) {
  start();
  struct Case {
    std::string user;
    std::string pin;
    std::string text;
  };
  // A 141-byte name is one over the limit, as the 140-byte name below gets past this check. The
  // odd bytes are control characters (0x01, 0x7f, and U+0085 as the two bytes c2 85) and 0xff,
  // which never occurs in UTF-8. Each \x escape ends at the 'r', which is no hex digit; a letter
  // from a to f there would be read into the byte.
  const Case cases[] = {
      {"", "1234", "Choose a cashier"},
      {std::string(141, 'u'), "1234", "Invalid cashier"},
      {"sa\x01ra", "1234", "Invalid cashier"},
      {"sa\x7fra", "1234", "Invalid cashier"},
      {"sa\xc2\x85ra", "1234", "Invalid cashier"},
      {"sa\xffra", "1234", "Invalid cashier"},
      {"sara", "", "Enter your PIN"},
      {"sara", std::string(33, '1'), "PIN is too long"},
  };
  for (const auto& c : cases) EXPECT_EQ(check(c.user, c.pin).error(), error::validation(c.text)) << c.user;
  EXPECT_EQ(check(std::string(140, 'u'), "1234").error(), error::auth("Unknown cashier"));
  // The PIN is the right one, yet the answer is the same as for a name that does not exist.
  EXPECT_EQ(check("ali", "9999").error(), error::auth("Unknown cashier"));
  EXPECT_EQ(check(" sara", "2468").error(), error::auth("Unknown cashier"));  // callers trim
  EXPECT_EQ(check("nopin", "1234").error(), error::auth("No PIN is set for this cashier; set one in tavelo erp"));
  // None of the refusals above tested a PIN, so none may leave a row, not even for sara, whose
  // PINs were refused for their length.
  EXPECT_EQ(f_.count("SELECT COUNT(*) FROM pin_attempt"), 0);
  EXPECT_EQ(app_->pin_matches("ghost", "1234").error(), error::auth("Unknown cashier"));
  // Compared as a value: the Result is true whenever there is an answer, so EXPECT_TRUE on it
  // would also accept "does not match".
  EXPECT_EQ(*app_->pin_matches("sara", "2468"), true);
  EXPECT_EQ(*app_->pin_matches("sara", "2469"), false);
  // pin_matches only compares. Its wrong PIN is not counted, unlike one given to check_pin.
  EXPECT_EQ(f_.count("SELECT COUNT(*) FROM pin_attempt"), 0);
}

TEST_F(PinCheckTest, ARightPinSealsAServerHashAtTheTargetCount) {
  start();
  f_.cashier({"hana", "Hana", "8080", {}});  // stored after the start: still the server's text
  // Kept for the comparisons below, because the right PIN replaces this text in the row.
  const std::string server = *f_.text("SELECT pin_hash FROM cashier WHERE user = 'hana'");
  auto key = app_->pin_key();
  ASSERT_TRUE(key);
  ASSERT_TRUE(check("hana", "8080"));
  const std::string stored = *f_.text("SELECT pin_hash FROM cashier WHERE user = 'hana'");
  auto parsed = staff::pin::StoredPin::parse(stored);
  ASSERT_TRUE(parsed && parsed->sealed());
  EXPECT_EQ(*parsed->key_id, key->id);
  // New rounds and a new salt show that the hash was made again from the PIN typed in, not just
  // sealed as the server sent it.
  EXPECT_EQ(parsed->hash.rounds, tavelo_testing::kTestPinRounds);
  EXPECT_NE(parsed->hash.salt, staff::pin::PinHash::parse(server)->salt);
  // The tag is still taken from the server's text, even though pin_hash no longer holds that text.
  EXPECT_EQ(f_.text("SELECT pin_source FROM cashier WHERE user = 'hana'"), key->source_tag(server));
  // Checked again: right, and not hashed again.
  ASSERT_TRUE(check("hana", "8080"));
  // The same text byte for byte: another rehash would have drawn a new salt and changed it.
  EXPECT_EQ(f_.text("SELECT pin_hash FROM cashier WHERE user = 'hana'"), stored);
  EXPECT_EQ(check("hana", "8081").error(), error::auth(std::string(kWrong)));
}

// Stands outside PinCheckTest because the hashing mode is given to the fixture when it is built.
// The stored count must equal what PinRounds::rounds() reports.
TEST(PinCheckCalibrated, ARightPinMovesToTheCalibratedCount) {
  StaffFixture f(staff::pin::PinHashing::calibrated());
  f.cashier({"sara", "Sara", "2468", {}});
  auto app = f.start_app();
  ASSERT_TRUE(app);
  ASSERT_TRUE(app->check_pin("sara", "2468", kUnlockFailed));
  auto parsed = staff::pin::StoredPin::parse(*f.text("SELECT pin_hash FROM cashier WHERE user = 'sara'"));
  ASSERT_TRUE(parsed && parsed->sealed());
  EXPECT_EQ(parsed->hash.rounds, staff::pin::PinRounds::rounds());
  EXPECT_TRUE(f.text("SELECT pin_source FROM cashier WHERE user = 'sara'"));
}

TEST_F(PinCheckTest, ASealWithoutItsKeyAsksForTheCashiersAgain) {
  start();
  // Any key other than the till's own will do. The seal is well formed, so the refusal comes from
  // its key id and not from a parsing error.
  const auto other = staff::pin::PinKey::from_bytes(std::string(32, 'z'));
  const std::string sealed = *staff::pin::seal_server(tavelo_testing::server_pin_hash("2468"), other);
  ASSERT_TRUE(f_.conn().execute("UPDATE cashier SET pin_hash = ?1 WHERE user = 'sara'", sealed));
  // Asking for the cashiers again deletes this cursor, which is how the test sees the request.
  // Hash and cursor are written after the start, so the sealing at start cannot have removed it.
  ASSERT_TRUE(f_.conn().execute("INSERT INTO sync_cursor (doctype, cursor) VALUES ('cashier', 'c1')"));
  EXPECT_EQ(check("sara", "2468").error(), error::auth(std::string(kPinKeyMissing)));
  EXPECT_EQ(f_.count("SELECT COUNT(*) FROM sync_cursor WHERE doctype = 'cashier'"), 0);
  // A PIN that could not be tested is not a wrong PIN and must not bring the cashier closer to a
  // lock-out.
  EXPECT_EQ(f_.count("SELECT COUNT(*) FROM pin_attempt"), 0);
}

TEST_F(PinCheckTest, TheDeviceLimitLocksEveryCashier) {
  // Twenty wrong PINs within 900 s lock the device. Set before start().
  f_.extensions().device_pin_limit = extension::DevicePinCap{900s, 20};
  for (int i = 0; i < 5; ++i) f_.cashier({"c" + std::to_string(i), "C", "4321", {}});
  start();
  // 4 × 4 + 3 = 19, one below the device's limit. No cashier reaches five, so the lock-out that
  // follows can only be the device's.
  for (int i = 0; i < 5; ++i) wrong("c" + std::to_string(i), i < 4 ? 4 : 3);
  EXPECT_EQ(f_.count("SELECT failures FROM pin_device_guard"), 19);
  // c4's fourth wrong PIN is the device's twentieth.
  EXPECT_EQ(check("c4", "0000").error(), error::validation(wait_text(60)));
  // Omar has made no mistake and gives the right PIN, and is still refused.
  EXPECT_EQ(check("omar", "1357").error(), error::validation(wait_text(60)));
  EXPECT_EQ(app_->pin_lockout("sara").error(), error::validation(wait_text(60)));
  EXPECT_EQ(f_.audits("device_pin_locked_out"), 1);
  // The event names the cashier whose try reached the limit, although the lock-out holds for
  // everyone.
  EXPECT_EQ(f_.text("SELECT json_extract(detail_json, '$.user') FROM audit_event "
                    "WHERE event_type = 'device_pin_locked_out'"),
            "c4");
  f_.clock().advance(60s);
  EXPECT_TRUE(check("omar", "1357"));
  // A right PIN leaves the device's count alone; a window that is over starts anew.
  wrong("sara", 1);
  // 1 and not 21: the count begins again after the lock-out.
  EXPECT_EQ(f_.count("SELECT failures FROM pin_device_guard"), 1);
  f_.clock().advance(900s);
  wrong("sara", 1);
  // Still 1, since the 900 s window of the previous failure has passed; within the window it would
  // be 2.
  EXPECT_EQ(f_.count("SELECT failures FROM pin_device_guard"), 1);
}

TEST_F(PinCheckTest, TheFifthWrongPinAtTheDeviceLimitRecordsBothLockOuts) {
  // With the device limit at five, one wrong PIN reaches both limits, and neither lock-out may
  // hide the other in the audit.
  f_.extensions().device_pin_limit = extension::DevicePinCap{60s, 5};
  start();
  wrong("sara", 4);
  EXPECT_EQ(check("sara", "0000").error(), error::validation(wait_text(60)));
  EXPECT_EQ(f_.audits("cashier_pin_locked_out"), 1);
  EXPECT_EQ(f_.audits("device_pin_locked_out"), 1);
  // SQLite's json_extract gives 1 for a JSON true. The newest event is taken, because the four
  // before it did not lock anything.
  EXPECT_EQ(f_.text("SELECT json_extract(detail_json, '$.locked_out') FROM audit_event "
                    "WHERE event_type = 'cashier_pin_check_failed' ORDER BY id DESC LIMIT 1"),
            "1");
}

TEST_F(PinCheckTest, PairedDevicesAreCountedApartFromThePeople) {
  start();
  // check_pin_as counts failures against the caller named here instead of against omar.
  auto from = [&](std::string_view caller, std::string_view pin) {
    return app_->check_pin_as("omar", pin, kPinCheckFailed, caller);
  };
  for (int i = 0; i < 4; ++i) EXPECT_EQ(from("terminal:T1", "0000").error(), error::auth(std::string(kWrong)));
  // The fifth wrong PIN locks the caller, with the same threshold and first wait as for a cashier.
  EXPECT_EQ(from("terminal:T1", "0000").error(), error::validation(caller_text(60)));
  EXPECT_EQ(from("terminal:T1", "1357").error(), error::validation(caller_text(60)));
  // Neither the manager nor another paired till is locked out.
  EXPECT_EQ(f_.count("SELECT COUNT(*) FROM pin_attempt"), 0);
  EXPECT_TRUE(check("omar", "1357"));
  EXPECT_TRUE(from("terminal:T2", "1357"));
  EXPECT_EQ(f_.audits("remote_pin_locked_out"), 1);
  // IFNULL is needed because joining a NULL with || makes the whole text NULL; the "-" shows that
  // no actor was recorded.
  EXPECT_EQ(f_.text("SELECT entity_type || '|' || entity_id || '|' || IFNULL(actor, '-') FROM audit_event "
                    "WHERE event_type = 'remote_pin_locked_out'"),
            "Branch Caller|terminal:T1|-");
  // A right PIN resets the caller's failures, not its lock-outs.
  f_.clock().advance(60s);
  EXPECT_TRUE(from("terminal:T1", "1357"));
  for (int i = 0; i < 4; ++i) (void)from("terminal:T1", "0000");
  // 120 s shows that the first lock-out was still remembered; had the right PIN cleared it, the
  // wait would be 60 s again.
  EXPECT_EQ(from("terminal:T1", "0000").error(), error::validation(caller_text(120)));
  // A manager locked out on the hub is refused for every caller.
  wrong("omar", 5);
  // T2 has no failures of its own and the PIN is right. The text is wait_text, so it is omar's own
  // lock-out that refuses.
  EXPECT_EQ(from("terminal:T2", "1357").error(), error::validation(wait_text(60)));
}

// One paired till's PINs sent at once are counted one after the other (one
// lock-out, never a fifth wrong PIN tried); another till's check sent among
// them is not refused for them.
TEST_F(PinCheckTest, APairedTillsPinsAtOnceAreCountedOneAfterTheOther) {
  start();
  constexpr int kAtOnce = 8;
  // One more than the T1 threads, for the T2 check that has to run among them.
  std::latch go(kAtOnce + 1);
  std::vector<Result<repo::cashier::CashierRow>> results(kAtOnce, error::fail(error::internal("")));
  std::vector<std::thread> threads;
  for (int i = 0; i < kAtOnce; ++i)
    threads.emplace_back([&, i] {
      go.arrive_and_wait();
      // The PINs run from 0000 to 0007, none of them omar's. Each thread writes its own element of
      // a vector that is already at full size, so nothing moves under them.
      results[i] = app_->check_pin_as("omar", "000" + std::to_string(i), kPinCheckFailed, "terminal:T1");
    });
  Result<repo::cashier::CashierRow> other = error::fail(error::internal(""));
  std::thread beside([&] {
    go.arrive_and_wait();
    other = app_->check_pin_as("omar", "1357", kPinCheckFailed, "terminal:T2");
  });
  for (auto& t : threads) t.join();
  beside.join();
  // Hides the fixture's wrong() for the rest of the test.
  int wrong = 0, locked = 0;
  for (const auto& r : results) {
    ASSERT_FALSE(r);
    if (r.error() == error::auth(std::string(kWrong))) ++wrong;
    if (r.error() == error::validation(caller_text(60))) ++locked;
  }
  EXPECT_EQ(wrong, 4);
  // The fifth wrong PIN, which starts the lock-out, and the three refused after it: 8 - 4 = 4
  // answers with the same text.
  EXPECT_EQ(locked, kAtOnce - 4);
  EXPECT_EQ(f_.audits("remote_pin_locked_out"), 1);
  // Four plain failures and the one that locked; the three refused checks are not audited as
  // failures.
  EXPECT_EQ(f_.audits("cashier_pin_check_failed"), 5);
  EXPECT_TRUE(other);
}

TEST_F(PinCheckTest, VerifyPinForTakesTheFirstRoleHeld) {
  start();
  f_.cashier({"sup", "Supervisor Sam", "1212", {"Supervisor"}});
  // The name is trimmed here, unlike in check_pin. Sam holds only the second role in the list, and
  // one is enough.
  auto v = app_->verify_pin_for("  sup ", "1212", {"Manager", "Supervisor"});
  ASSERT_TRUE(v) << v.error().message;
  EXPECT_EQ(v->user, "sup");
  // The audit keeps the roles that were asked for, not the one that was held.
  EXPECT_EQ(f_.text("SELECT detail_json FROM audit_event WHERE event_type = 'cashier_pin_verified'"),
            R"({"roles":["Manager","Supervisor"]})");
  // With an empty list no role can match, so even a right PIN is refused, and the answer names the
  // cashier by full name.
  EXPECT_EQ(app_->verify_pin_for("sup", "1212", {}).error(), error::auth("Supervisor Sam may not approve this"));
  EXPECT_EQ(f_.audits("cashier_pin_role_missing"), 1);
  EXPECT_EQ(app_->verify_pin_for("sup", "1213", {"Supervisor"}).error(), error::auth(std::string(kWrong)));
  // Only the wrong PIN is counted; being refused for a role is not a failure.
  EXPECT_EQ(f_.count("SELECT failures FROM pin_attempt WHERE user = 'sup'"), 1);
}

TEST_F(PinCheckTest, AProvedPinIsTakenOnceWithinFiveSeconds) {
  start();
  app_->remember_proved("sara", "2468");
  EXPECT_TRUE(app_->take_proved("sara", "2468"));
  EXPECT_FALSE(app_->take_proved("sara", "2468"));
  app_->remember_proved("sara", "2468");
  // A try with another PIN fails and also ends the remembered one.
  EXPECT_FALSE(app_->take_proved("sara", "2469"));
  EXPECT_FALSE(app_->take_proved("sara", "2468"));  // the wrong try used it up
  app_->remember_proved("sara", "2468");
  EXPECT_FALSE(app_->take_proved("omar", "2468"));
  // Remembered anew, so that the timing below does not depend on what the try for omar left
  // behind.
  app_->remember_proved("sara", "2468");
  f_.clock().advance(4999ms);
  EXPECT_TRUE(app_->take_proved("sara", "2468"));
  app_->remember_proved("sara", "2468");
  // The limit is exclusive: 4,999 ms still counts, exactly 5,000 ms does not.
  f_.clock().advance(5s);
  EXPECT_FALSE(app_->take_proved("sara", "2468"));
}

TEST_F(PinCheckTest, UnlockSignsInAndLockSignsOut) {
  start();
  EXPECT_EQ(app_->session_gate(false).error(), error::locked(std::string(kTillLocked)));
  const clock::Moment before = app_->session_state().last_activity;
  f_.clock().advance(10s);
  // A gate that refuses must not count as activity, so last_activity keeps its value even though
  // ten seconds have gone by.
  EXPECT_FALSE(app_->session_gate(false));
  EXPECT_EQ(app_->session_state().last_activity, before);
  EXPECT_EQ(app_->unlock(" sara ", "2469").error(), error::auth(std::string(kWrong)));
  // unlock audits a wrong PIN under its own event, apart from cashier_pin_check_failed.
  EXPECT_EQ(f_.audits("cashier_unlock_failed"), 1);
  ASSERT_TRUE(app_->unlock(" sara ", "2468"));
  EXPECT_EQ(app_->session_snapshot().second, "sara");
  // Two steps: the Result says that the gate is open, and the optional inside it says who is
  // signed in.
  EXPECT_EQ(**app_->session_gate(true), "sara");
  // Omar takes over without a lock in between; the event then records whom he replaced.
  ASSERT_TRUE(app_->unlock("omar", "1357"));
  EXPECT_EQ(f_.text("SELECT detail_json FROM audit_event WHERE event_type = 'cashier_unlocked' ORDER BY id DESC"),
            R"({"previous":"sara"})");
  auto sessions = f_.observer().sessions();
  ASSERT_FALSE(sessions.empty());
  EXPECT_EQ(sessions.back().staff->user, "omar");
  app_->lock();
  EXPECT_EQ(app_->session_snapshot().second, std::nullopt);
  EXPECT_EQ(f_.text("SELECT detail_json FROM audit_event WHERE event_type = 'cashier_locked'"),
            R"({"reason":"manual"})");
  EXPECT_TRUE(f_.observer().sessions().back().locked);
  // After a restart nobody is signed in.
  ASSERT_TRUE(app_->unlock("sara", "2468"));
  // The first app is let go while sara is signed in, so the second start has a session it could
  // wrongly carry on.
  app_.reset();
  auto again = f_.start_app();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->session_snapshot(), (std::pair<bool, std::optional<std::string>>{true, std::nullopt}));
  EXPECT_TRUE(again->session_view()->locked);
}

// With no cashier stored the gate lets calls through with nobody signed in, and lock() has nothing
// to do, so it leaves no audit event.
TEST(PinLockOff, LockingATillWithoutPinsRecordsNothing) {
  StaffFixture f;
  auto app = f.start_app();
  ASSERT_TRUE(app);
  EXPECT_EQ(*app->session_gate(true), std::nullopt);
  app->lock();
  EXPECT_EQ(f.count("SELECT COUNT(*) FROM audit_event"), 0);
}

TEST(PinKeyless, PlainHashesStillCheckWithoutAKeychain) {
  StaffFixture f;
  f.cashier({"sara", "Sara", "2468", {}});
  // Set before the start, which already looks for a key. Reading fails as well as writing, so the
  // till neither finds a key nor makes one.
  f.secrets().fail_always(Op::Get, "no bus");
  f.secrets().fail_always(Op::Set, "no bus");
  auto app = f.start_app();
  ASSERT_TRUE(app);
  EXPECT_FALSE(app->pin_key());
  EXPECT_TRUE(app->check_pin("sara", "2468", kUnlockFailed));
  // A right PIN normally replaces the server's hash with a sealed one; without a key it has to
  // stay readable as it was.
  EXPECT_TRUE(staff::pin::PinHash::parse(*f.text("SELECT pin_hash FROM cashier")));  // still the server's text
}

}  // namespace
}  // namespace pos_core::app
