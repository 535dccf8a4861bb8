/*
 * Pins the exact text of a log line, the level filter, and the compile-time rule that a credential
 * record cannot become a field. The LogLine tests call format_line and line_time with fixed
 * instants, so neither a sink nor the global level plays a part. The LogFacade tests go through
 * Target and panic instead, and read back what a LogCapture opened at a given level has received.
 */
#include "pos_core/logging/log.hpp"

#include <gtest/gtest.h>

#include <type_traits>

#include "pos_core/erp/transport.hpp"
#include "tavelo_testing/fake_clock.hpp"
#include "tavelo_testing/log_capture.hpp"

namespace pos_core::logging {
namespace {

using tavelo_testing::at;

TEST(LogLine, FormatOfEveryPart) {
  // The parsed text ends at milliseconds; the 456 microseconds fill the last three decimals,
  // giving .123456.
  const auto t = at("2026-01-05T07:08:09.123Z") + std::chrono::microseconds(456);
  EXPECT_EQ(format_line(t, Level::Info, "pos_core::db", "applied migration", {text("migration", "0001_initial")}),
            "2026-01-05T07:08:09.123456Z  INFO pos_core::db: applied migration migration=\"0001_initial\"");
  EXPECT_EQ(format_line(t, Level::Warn, "pos_core::sync", "sync stopped: x",
                        {display("phase", "Offline"), num("n", -3), count("c", 7)}),
            "2026-01-05T07:08:09.123456Z  WARN pos_core::sync: sync stopped: x phase=Offline n=-3 c=7");
  EXPECT_EQ(format_line(t, Level::Error, "t", "m", {path("dir", "/var/log/x y")}),
            "2026-01-05T07:08:09.123456Z ERROR t: m dir=/var/log/x y");
  EXPECT_EQ(format_line(t, Level::Trace, "t", "m", {text("v", "a\"b\nc")}),
            "2026-01-05T07:08:09.123456Z TRACE t: m v=\"a\\\"b\\nc\"");
  EXPECT_EQ(format_line(t, Level::Debug, "t", "m", {}), "2026-01-05T07:08:09.123456Z DEBUG t: m");
}

// An update server announcing the version "1.2.3\n<a line>" must not add a
// line to the log: control characters are escaped wherever they come.
TEST(LogLine, ControlCharactersNeverBreakTheLine) {
  const auto t = at("2026-01-05T07:08:09.123Z");
  using namespace std::string_literals;
  // The s suffix keeps the literal's full length. As a plain C string it would end at the \0, and
  // "end" would never be tested.
  const std::string forged = "1.2.3\n2026-01-05T07:08:10.000000Z  INFO x: forged\r\x1b[2K\0end"s;
  const std::string escaped = "1.2.3\\n2026-01-05T07:08:10.000000Z  INFO x: forged\\r\\u{1b}[2K\\0end";
  // One hostile text goes in by the message, a display value and a text value, since each could
  // carry a line break of its own.
  const std::string line = format_line(t, Level::Info, "t", "update available: " + forged,
                                       {display("version", forged), path("dir", "/tmp/a\nb"), text("v", forged)});
  EXPECT_EQ(line, "2026-01-05T07:08:09.123000Z  INFO t: update available: " + escaped + " version=" + escaped +
                      " dir=/tmp/a\\nb v=\"" + escaped + "\"");
  // The tab and every character from U+0020 up stay as they are.
  EXPECT_EQ(format_line(t, Level::Info, "t", "a\tb \u00e9 \x7f", {}), "2026-01-05T07:08:09.123000Z  INFO t: a\tb \u00e9 \x7f");
  // Starts at 1 because the NUL is already covered by the forged text above.
  for (int c = 1; c < 0x20; ++c) {
    if (c == '\t') continue;
    const std::string one = format_line(t, Level::Info, "t", std::string(1, static_cast<char>(c)), {});
    // Without the cast, a byte from 0x80 up would be negative where char is signed and would count
    // as a control character.
    for (char ch : one) EXPECT_FALSE(static_cast<unsigned char>(ch) < 0x20) << c;
  }
}

TEST(LogLine, TimesBeforeTheEpochAndAtMidnight) {
  // This instant lies 1 ms before the epoch, so its count is negative. Rounding toward zero would
  // give second 0 and a negative fraction; the time must round down to 23:59:59 with .999 left
  // over.
  EXPECT_EQ(line_time(at("1969-12-31T23:59:59.999Z")), "1969-12-31T23:59:59.999000Z");
  EXPECT_EQ(line_time(at("2024-02-29T00:00:00.000Z")), "2024-02-29T00:00:00.000000Z");
}

TEST(LogFacade, LevelFiltersEveryEvent) {
  tavelo_testing::LogCapture log(Level::Warn);
  constexpr Target kLog{"pos_core::test"};
  kLog.info("hidden");
  kLog.debug("hidden too");
  kLog.warn("shown");
  kLog.error("shown too");
  const auto lines = log.lines();
  // ASSERT stops the test here, as the lines below index into the vector.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find(" WARN pos_core::test: shown"), std::string::npos);
  EXPECT_NE(lines[1].find("ERROR pos_core::test: shown too"), std::string::npos);
}

TEST(LogFacade, OffWritesNothingNotEvenAPanic) {
  tavelo_testing::LogCapture log(Level::Off);
  // Error is the lowest level above Off, so if it is held back, the others are too.
  Target{"t"}.error("x");
  panic("boom");
  EXPECT_TRUE(log.lines().empty());
}

TEST(LogFacade, PanicLineAtErrorUnderTheLoggingTarget) {
  tavelo_testing::LogCapture log(Level::Error);
  panic("exception in task demo: boom");
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("ERROR tavelo_restaurant_lib::logging: panic: exception in task demo: boom"), std::string::npos);
}

// The facade has no way to take a credential record: fields are texts,
// numbers and paths only, built by name.
static_assert(!std::is_constructible_v<Field, erp::ApiCredentials>);
static_assert(!std::is_convertible_v<erp::ApiCredentials, Field>);
// Fails to compile once the record gains an implicit conversion to string_view, which would let it
// pass as a text value.
static_assert(!std::is_invocable_v<decltype(&text), std::string_view, erp::ApiCredentials>);

}  // namespace
}  // namespace pos_core::logging
