/*
 * Checks the typing module on its own: key texts, seals, the rules for continuing a run, its JSON
 * text and its storage. The first two tests need only values; the others use a test database whose
 * clock moves only when a test advances it, so lifetimes can be checked to the millisecond. The
 * fixture's sealer has a fixed key, so a mismatch there comes from the salt, user or digits, or
 * from a deliberately different sealer.
 */
#include "pos_core/staff/pin_typing.hpp"

#include <gtest/gtest.h>

#include "pos_core/repo/pin_attempt.hpp"
#include "pos_core/repo/settings.hpp"
#include "tavelo_testing/test_db.hpp"

namespace pos_core::staff::pin_typing {
namespace {

using namespace std::chrono_literals;
// Inside test fixtures "Run" names the fixture's own method.
using TypingRun = Run;

TEST(TypingKeys, KeyTextsTable) {
  // An empty `bytes` means that the text must be refused. The cases sit on both sides of the
  // 32-digit minimum; the last two of 32 bytes have the right length and fail only on their final
  // characters.
  struct Case {
    std::string text;
    std::optional<std::size_t> bytes;
  };
  const Case cases[] = {
      {std::string(32, 'a'), 16},
      {std::string(64, 'F'), 32},
      {std::string(31, 'a'), std::nullopt},
      {std::string(33, 'a'), std::nullopt},
      {std::string(30, 'a') + "zz", std::nullopt},
      {std::string(30, 'a') + "\xc3\xa9", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto k = parse_key(c.text);
    EXPECT_EQ(k.has_value(), c.bytes.has_value()) << c.text;
    if (k && c.bytes) {
      EXPECT_EQ(k->size(), *c.bytes);
    }
  }
  // Mixed case decodes alike: "10" gives 16 and "Aa" gives 170. The explicit length 4 is needed
  // because the literal starts with a zero byte, which would otherwise end it.
  EXPECT_EQ(*parse_key("00ff10Aa" + std::string(24, '0')), std::string("\x00\xff\x10\xaa", 4) + std::string(12, '\0'));
  const std::string made = new_key();
  EXPECT_EQ(made.size(), 64u);
  EXPECT_EQ(made.find_first_not_of("0123456789abcdef"), std::string::npos);
  // The 64 digits made by new_key pass parse_key and give 32 bytes, so a stored key can be read
  // back.
  EXPECT_EQ(parse_key(made)->size(), 32u);
  EXPECT_NE(new_key(), made);
  EXPECT_EQ(new_salt().size(), 32u);
}

TEST(TypingSealer, KindsAndLengthPrefixes) {
  const Sealer keyed(std::string(32, 'k'));
  const Sealer keyless;
  // One byte below the minimum, so it must behave like no key at all.
  const Sealer short_key(std::string(15, 'k'));
  EXPECT_EQ(keyed.kind(), "hmac");
  EXPECT_EQ(keyless.kind(), "pbkdf2");
  EXPECT_EQ(short_key.kind(), "pbkdf2");
  const std::string s = keyed.seal("salt", "user", "1234");
  EXPECT_EQ(s.size(), 64u);
  // Equal parts must give an equal seal, since Run::begins recognizes digits by sealing them
  // again.
  EXPECT_EQ(s, keyed.seal("salt", "user", "1234"));
  // The parts are length-prefixed: moving a byte between them changes the seal.
  EXPECT_NE(keyed.seal("salt", "user1", "234"), s);
  EXPECT_NE(keyless.seal("salt", "user", "1234"), s);
  EXPECT_EQ(keyless.seal("salt", "user", "1234").size(), 64u);
}

class TypingRuns : public ::testing::Test {
 protected:
  // Reads the database's test clock, so advancing that clock ages the runs made here.
  clock::Moment now() { return clock::moment_of(db_.clock()); }
  tavelo_testing::TestDb db_;
  Sealer sealer_{std::string(32, 'k')};
};

TEST_F(TypingRuns, ARunContinuesOnlyWithTheSameLeadingDigits) {
  const TypingRun run = TypingRun::make(sealer_, "sara", "1234", now(), nullptr, std::string("2026-01-05T07:08:09.000Z"));
  EXPECT_EQ(run.len, 4u);
  EXPECT_EQ(run.kind, "hmac");
  EXPECT_EQ(run.salt.size(), 32u);
  EXPECT_EQ(run.window, "2026-01-05T07:08:09.000Z");
  EXPECT_TRUE(run.begins(sealer_, "sara", "12345"));
  // Equal length is a match at this level; it is pin_check that asks for more digits before it
  // continues a run.
  EXPECT_TRUE(run.begins(sealer_, "sara", "1234"));
  EXPECT_FALSE(run.begins(sealer_, "sara", "1235"));
  EXPECT_FALSE(run.begins(sealer_, "sara", "123"));
  EXPECT_FALSE(run.begins(sealer_, "omar", "12345"));
  // A keyless sealer reports "pbkdf2" while the run says "hmac", so the run is refused without
  // sealing anything.
  EXPECT_FALSE(run.begins(Sealer{}, "sara", "12345"));
  // A cut inside a two-byte character does not continue the run.
  const TypingRun multi = TypingRun::make(sealer_, "sara", "123\xc3", now(), nullptr, std::nullopt);
  // The run was cut after 0xC3, the first byte of a two-byte character. The next byte, 0xA9,
  // masked with 0xC0 gives 0x80, a continuation byte, so the run is refused although the four
  // leading bytes are equal.
  EXPECT_FALSE(multi.begins(sealer_, "sara", "123\xc3\xa9"));
  // A continued run keeps its start and window.
  db_.clock().advance(3s);
  // The window passed here loses to that of the continued run, and the start stays 3 seconds back;
  // only salt, seal and length are new.
  const TypingRun next = TypingRun::make(sealer_, "sara", "12345", now(), &run, std::string("ignored"));
  EXPECT_EQ(next.began_ms, run.began_ms);
  EXPECT_EQ(next.window, run.window);
  EXPECT_NE(next.salt, run.salt);
  EXPECT_EQ(next.len, 5u);
}

TEST_F(TypingRuns, StoredTextReadsBackAndBadTextReadsAsNone) {
  const TypingRun run = TypingRun::make(sealer_, "sara", "1234", now(), nullptr, std::nullopt);
  auto back = TypingRun::from_text(run.to_text());
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, run);
  EXPECT_TRUE(run.to_text().starts_with(R"({"len":4,"salt":")"));
  // In order: no JSON, a missing length, a negative length, a salt that is no string, a fractional
  // start, a window that is no string, and an array instead of an object.
  const char* bad[] = {
      "not json",
      R"({"salt":"a","kind":"hmac","seal":"b","began_ms":1})",
      R"({"len":-1,"salt":"a","kind":"hmac","seal":"b","began_ms":1})",
      R"({"len":4,"salt":1,"kind":"hmac","seal":"b","began_ms":1})",
      R"({"len":4,"salt":"a","kind":"hmac","seal":"b","began_ms":1.5})",
      R"({"len":4,"salt":"a","kind":"hmac","seal":"b","began_ms":1,"window":3})",
      R"([4,"a","hmac","b",1])",
  };
  for (const char* t : bad) EXPECT_FALSE(TypingRun::from_text(t)) << t;
  // A negative start is a valid moment before 1970, an unknown member is ignored, and the absent
  // boot time and window stay empty.
  auto minimal = TypingRun::from_text(R"({"len":4,"salt":"a","kind":"hmac","seal":"b","began_ms":-5,"extra":true})");
  ASSERT_TRUE(minimal);
  EXPECT_EQ(minimal->began_ms, -5);
  EXPECT_EQ(minimal->began_boot_ms, std::nullopt);
  EXPECT_EQ(minimal->window, std::nullopt);
  // A start beyond the representable dates counts as 1970.
  TypingRun far = run;
  far.began_ms = std::numeric_limits<std::int64_t>::max();
  EXPECT_EQ(far.start().wall, clock::Instant{});
}

TEST_F(TypingRuns, StoredRunsExpireAfterFifteenMinutes) {
  auto& conn = db_.conn();
  const TypingRun run = TypingRun::make(sealer_, "sara", "1234", now(), nullptr, std::nullopt);
  // Stored under " sara " and read below under "sara": run_key trims, so both name one row.
  ASSERT_TRUE(store_run(conn, " sara ", run, db_.clock().now()));
  EXPECT_EQ(*repo::settings::get_raw(conn, "restaurant.pin_typing.sara"), run.to_text());
  db_.clock().advance(899'999ms);
  // The outer star opens the Result, the inner one the optional run. This is the last millisecond
  // at which the run is in force.
  EXPECT_EQ(**open_run(conn, "sara", now()), run);
  db_.clock().advance(1ms);
  EXPECT_EQ(*open_run(conn, "sara", now()), std::nullopt);
  // The row stays until the run is ended.
  EXPECT_TRUE(*repo::settings::get_raw(conn, "restaurant.pin_typing.sara"));
  ASSERT_TRUE(end_run(conn, "sara"));
  EXPECT_FALSE(*repo::settings::get_raw(conn, "restaurant.pin_typing.sara"));
  // Ending a run that is already gone succeeds, so callers need not look for it first.
  ASSERT_TRUE(end_run(conn, "sara"));
}

TEST_F(TypingRuns, RefundsOnlyWithinTheRunsWindowAndNeverBelowZero) {
  auto& conn = db_.conn();
  repo::pin_attempt::GuardRow g;
  g.failures = 2;
  g.window_at = db_.clock().now();
  ASSERT_TRUE(repo::pin_attempt::store_device(conn, g));
  // Read back instead of written out here, because refund_device compares the window as exact
  // text.
  const std::string window = **conn.query_text("SELECT window_at FROM pin_device_guard WHERE id = 1");
  TypingRun run = TypingRun::make(sealer_, "sara", "1234", now(), nullptr, window);
  auto failures = [&] { return **conn.query_int64("SELECT failures FROM pin_device_guard WHERE id = 1"); };
  ASSERT_TRUE(refund_device(conn, run));
  EXPECT_EQ(failures(), 1);
  run.window = "2026-01-05T07:00:00.000Z";
  ASSERT_TRUE(refund_device(conn, run));
  EXPECT_EQ(failures(), 1);
  // A run without a window has nothing to take back, and the refund returns before reaching the
  // database.
  run.window.reset();
  ASSERT_TRUE(refund_device(conn, run));
  EXPECT_EQ(failures(), 1);
  run.window = window;
  ASSERT_TRUE(refund_device(conn, run));
  // The refund before this one brought the count from 1 to 0; this one finds no failure left and
  // must not make it -1.
  ASSERT_TRUE(refund_device(conn, run));
  EXPECT_EQ(failures(), 0);
}

}  // namespace
}  // namespace pos_core::staff::pin_typing
