/*
 * Drives a started PosApp through pin_check, end_typing and unlock, then reads the attempt, guard,
 * settings and audit tables to see what was counted and what was taken back. Most tests share a
 * fixture with two cashiers, one with a six-digit and one with a four-digit PIN, and a working
 * secret store. The keyless test builds its own, because the store has to fail before the
 * application first asks for its sealer.
 */
#include <gtest/gtest.h>

#include "pos_core/app/pos_app.hpp"
#include "pos_core/staff/pin_typing.hpp"
#include "tavelo_testing/log_capture.hpp"
#include "tavelo_testing/staff_fixture.hpp"

namespace pos_core::app {
namespace {

using namespace std::chrono_literals;
using tavelo_testing::StaffFixture;
using Op = tavelo_testing::MemorySecretStore::Op;

class TypingGuardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    f_.extensions().device_pin_limit = extension::DevicePinCap{900s, 20};
    f_.cashier({"sara", "Sara", "482913", {}});
    f_.cashier({"omar", "Omar", "1357", {}});
  }
  // Kept out of SetUp so that a test can prepare the secret store before the application exists.
  void start() { app_ = f_.start_app(); }
  // A missing row reads as 0, so a cleared count and one that was never made look the same. A
  // failed query reads as 0 too.
  std::int64_t failures(std::string_view user) {
    auto r = f_.conn().query_int64("SELECT failures FROM pin_attempt WHERE user = ?1", user);
    return r && *r ? **r : 0;
  }
  // MAX over an empty table is NULL, which IFNULL turns into 0; before the first failure there may
  // be no guard row.
  std::int64_t device_failures() { return f_.count("SELECT IFNULL(MAX(failures), 0) FROM pin_device_guard"); }
  std::int64_t stored_runs() { return f_.count("SELECT COUNT(*) FROM settings WHERE key LIKE 'restaurant.pin_typing.%'"); }

  StaffFixture f_;
  std::shared_ptr<PosApp> app_;
};

TEST_F(TypingGuardTest, ASixDigitPinTypedAtFourAndFiveCountsOneFailureAndUnlocksWithoutAnotherDerivation) {
  start();
  EXPECT_EQ(*app_->pin_check("sara", "4829"), false);
  EXPECT_EQ(failures("sara"), 1);
  EXPECT_EQ(device_failures(), 1);
  EXPECT_EQ(stored_runs(), 1);
  // The blanks around the user are trimmed, so this finds the run of "sara". Its sealed "4829"
  // leads "48291", and both counts therefore stay at 1.
  EXPECT_EQ(*app_->pin_check(" sara ", "48291"), false);
  EXPECT_EQ(failures("sara"), 1);
  EXPECT_EQ(device_failures(), 1);
  // The stored run holds a seal, never the digits.
  const std::string run = *f_.text("SELECT value FROM settings WHERE key = 'restaurant.pin_typing.sara'");
  EXPECT_EQ(run.find("48291"), std::string::npos);
  // The second check replaced the four-digit run with one over all five digits.
  EXPECT_EQ(staff::pin_typing::Run::from_text(run)->len, 5u);

  ASSERT_TRUE(app_->end_typing("sara", "482913"));
  EXPECT_EQ(failures("sara"), 0);
  EXPECT_EQ(device_failures(), 0);
  EXPECT_EQ(stored_runs(), 0);
  // The PIN was proved while typing: the unlock that follows accepts it
  // without comparing it with the stored hash again.
  ASSERT_TRUE(f_.conn().execute("UPDATE cashier SET pin_hash = ?1 WHERE user = 'sara'",
                                tavelo_testing::server_pin_hash("000000")));
  ASSERT_TRUE(app_->unlock("sara", "482913"));
  EXPECT_EQ(app_->session_snapshot().second, "sara");
  // One audit row for the whole entry: the later check and the final PIN added none of this kind.
  EXPECT_EQ(f_.audits("cashier_pin_check_failed"), 1);
}

TEST_F(TypingGuardTest, OnlyFourOrFiveDigitsAreCheckedWhileTyping) {
  start();
  const std::string digits = "A PIN is checked while typed at 4 to 5 digits";
  // "4829 " has an accepted length of five, but its blank is no digit: unlike the user, the PIN is
  // not trimmed.
  for (std::string_view pin : {"482", "482913", "48a9", "", "4829 "})
    EXPECT_EQ(app_->pin_check("sara", pin).error(), error::validation(digits)) << pin;
  EXPECT_EQ(app_->pin_check("   ", "4829").error(), error::validation("Choose who enters the PIN"));
  // The refusals come before the lockout test and the counting, so they leave neither a failure
  // nor an audit row.
  EXPECT_EQ(failures("sara"), 0);
  EXPECT_EQ(f_.count("SELECT COUNT(*) FROM audit_event"), 0);
}

TEST_F(TypingGuardTest, AFourDigitPinTypedRightTakesItsFailureBack) {
  start();
  // The failure is counted before the digits are compared, so the zeros below show a count taken
  // back, not one that was never made.
  EXPECT_EQ(*app_->pin_check("omar", "1357"), true);
  EXPECT_EQ(failures("omar"), 0);
  EXPECT_EQ(device_failures(), 0);
  EXPECT_EQ(stored_runs(), 0);
}

// A run is continued only by more digits. Each check of the same length starts a new run and costs
// one failure, so trying the last digit over and over is not free.
TEST_F(TypingGuardTest, RetypingTheSameLengthCountsAgain) {
  start();
  EXPECT_FALSE(*app_->pin_check("sara", "4829"));
  EXPECT_FALSE(*app_->pin_check("sara", "4829"));
  EXPECT_EQ(failures("sara"), 2);
  EXPECT_FALSE(*app_->pin_check("sara", "4828"));  // one digit deleted and another typed
  EXPECT_EQ(failures("sara"), 3);
  // The run now holds "4828": digits that do not begin with it count again.
  EXPECT_FALSE(*app_->pin_check("sara", "48291"));
  EXPECT_EQ(failures("sara"), 4);
}

TEST_F(TypingGuardTest, AnOldRunIsIgnored) {
  start();
  EXPECT_FALSE(*app_->pin_check("sara", "4829"));
  // Exactly the run's lifetime, at which it no longer holds. "48291" does begin with the sealed
  // "4829" and is counted all the same.
  f_.clock().advance(900s);
  EXPECT_FALSE(*app_->pin_check("sara", "48291"));
  EXPECT_EQ(failures("sara"), 2);
  EXPECT_EQ(f_.audits("cashier_pin_check_failed"), 2);
}

TEST_F(TypingGuardTest, AWrongFinalPinThatContinuesTheRunIsNotCountedTwice) {
  start();
  EXPECT_FALSE(*app_->pin_check("sara", "4829"));
  // "482900" extends the sealed "4829", so it is settled against the failure counted there: the
  // count stays at 1 and an audit row records the wrong PIN.
  EXPECT_EQ(app_->end_typing("sara", "482900").error(), error::auth("Wrong PIN"));
  EXPECT_EQ(failures("sara"), 1);
  EXPECT_EQ(f_.audits("pin_typing_wrong"), 1);
  EXPECT_EQ(stored_runs(), 0);
  // Submitted again, it finds no run and the ordinary check counts it.
  EXPECT_EQ(app_->unlock("sara", "482900").error(), error::auth("Wrong PIN"));
  EXPECT_EQ(failures("sara"), 2);
  // Nothing to settle for an empty PIN or a blank user.
  EXPECT_TRUE(app_->end_typing("sara", ""));
  EXPECT_TRUE(app_->end_typing("  ", "482913"));
}

TEST_F(TypingGuardTest, AFailureIsTakenBackOnlyInTheWindowItWasCountedIn) {
  start();
  EXPECT_FALSE(*app_->pin_check("sara", "4829"));
  // Another window began meanwhile (the first one was used up and cleared).
  ASSERT_TRUE(f_.conn().execute("UPDATE pin_device_guard SET window_at = '2026-01-05T07:10:00.000Z', failures = 3"));
  ASSERT_TRUE(app_->end_typing("sara", "482913"));
  EXPECT_EQ(device_failures(), 3);
  EXPECT_EQ(failures("sara"), 0);
}

TEST_F(TypingGuardTest, AnUnusableTypingKeyIsReplaced) {
  // Stored before the start because the key is read only once. The text is far shorter than the 32
  // digits parse_key asks for, so a new key of 64 digits takes its place.
  ASSERT_TRUE(f_.secrets().set(staff::pin_typing::kTypingKeyAccount, "not a key"));
  start();
  EXPECT_TRUE(app_->pin_sealer().keyed());
  const auto stored = f_.secrets().entries().at(std::string(staff::pin_typing::kTypingKeyAccount));
  EXPECT_EQ(stored.size(), 64u);
  EXPECT_TRUE(staff::pin_typing::parse_key(stored));
}

// Without a keychain the seals of typed digits would be PBKDF2 over four or
// five digits: they stay in memory and never reach the database.
TEST(TypingGuardKeyless, RunsStayOffDiskAndStillCountOnce) {
  StaffFixture f;
  f.cashier({"sara", "Sara", "482913", {}});
  // Both operations fail, so typing_key can neither read a key nor store one, and the sealer falls
  // back to PBKDF2.
  f.secrets().fail_always(Op::Get, "no bus");
  f.secrets().fail_always(Op::Set, "no bus");
  // Created before the application, so that it also catches a warning given during the start.
  tavelo_testing::LogCapture log(logging::Level::Warn);
  auto app = f.start_app();
  ASSERT_TRUE(app);
  EXPECT_FALSE(app->pin_sealer().keyed());
  EXPECT_TRUE(log.contains("no secret store for the PIN typing key: PBKDF2 instead"));
  EXPECT_FALSE(*app->pin_check("sara", "4829"));
  EXPECT_FALSE(*app->pin_check("sara", "48291"));
  EXPECT_EQ(f.count("SELECT COUNT(*) FROM settings WHERE key LIKE 'restaurant.pin_typing.%'"), 0);
  // A single failure after two checks shows that the second one found the run in memory.
  EXPECT_EQ(f.count("SELECT failures FROM pin_attempt WHERE user = 'sara'"), 1);
  ASSERT_TRUE(app->end_typing("sara", "482913"));
  EXPECT_EQ(f.count("SELECT COUNT(*) FROM pin_attempt"), 0);
  ASSERT_TRUE(app->unlock("sara", "482913"));
  // The digits typed above must not appear in any captured log line.
  EXPECT_EQ(log.saying("4829"), std::vector<std::string>{});
}

}  // namespace
}  // namespace pos_core::app
