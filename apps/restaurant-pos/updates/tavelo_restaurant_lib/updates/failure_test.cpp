/*
 * Pins the screen sentence of each failure kind and the exact byte at which long texts are cut.
 */
#include "tavelo_restaurant_lib/updates/failure.hpp"

#include <gtest/gtest.h>

namespace tavelo_restaurant_lib::updates {
namespace {

TEST(UpdateShortError, OneTextPerKind) {
  struct Case {
    UpdateFailure f;
    std::string want;
  };
  // The text "x" must not show up in the result, which proves that those kinds ignore the
  // failure's own text. The two `DownloadFailed` cases show that backticks go from the ends, even
  // in unequal numbers, and stay inside.
  const Case cases[] = {
      {failure(FailureKind::InvalidResponse, "x"), "The server sent an invalid update response"},
      {failure(FailureKind::NoRelease, "x"), "The server did not return update information"},
      {failure(FailureKind::Timeout, "x"), "The update server did not answer in time"},
      {failure(FailureKind::Unreachable, "x"), "Update server not reachable (offline?)"},
      {failure(FailureKind::Interrupted, "x"), "The download was interrupted"},
      {failure(FailureKind::NoPlatform, "x"), "No update is published for this platform"},
      {failure(FailureKind::DownloadFailed, "``the server answered HTTP 404`"),
       "Download failed: the server answered HTTP 404"},
      {failure(FailureKind::DownloadFailed, "a `b` c"), "Download failed: a `b` c"},
      {failure(FailureKind::BadSignature, "x"), "The update's signature is not valid, so it was rejected"},
      {failure(FailureKind::InsecureEndpoint, "x"), "Updates need an https:// server"},
      {failure(FailureKind::Other, "unsupported architecture"), "unsupported architecture"},
  };
  for (const auto& c : cases) EXPECT_EQ(short_error(c.f), c.want) << c.f;
}

TEST(UpdateShortError, LongOwnTextsAreCutAtACharacterBoundary) {
  std::string ascii(200, 'a');
  EXPECT_EQ(short_error(failure(FailureKind::Other, ascii)), std::string(160, 'a') + "\u2026");
  // The limit is inclusive: 160 bytes pass unchanged and without an ellipsis.
  std::string exactly(160, 'b');
  EXPECT_EQ(short_error(failure(FailureKind::Other, exactly)), exactly);
  // "é" is two bytes; byte 160 falls inside the 80th one.
  std::string two_byte;
  // 200 bytes in all. Byte 160 begins the 81st "é", so the cut at 160 needs no step back and keeps
  // 80 whole characters.
  for (int i = 0; i < 100; ++i) two_byte += "\xc3\xa9";
  std::string prefix159 = "x";
  for (int i = 0; i < 80; ++i) prefix159 += "\xc3\xa9";  // 161 bytes: cut before the last "é"
  std::string want = "x";
  // What remains is 1 + 79 * 2 = 159 bytes.
  for (int i = 0; i < 79; ++i) want += "\xc3\xa9";
  EXPECT_EQ(short_error(failure(FailureKind::Other, prefix159)), want + "\u2026");
  EXPECT_EQ(cut_text(two_byte, 160), two_byte.substr(0, 160) + "\u2026");
  // A three-byte character straddling byte 160 is dropped whole.
  std::string euro = std::string(159, 'c') + "\xe2\x82\xac" + "tail";
  // The three bytes sit at 159 to 161, so the cut steps back from 160 to 159, where the character
  // starts.
  EXPECT_EQ(cut_text(euro, 160), std::string(159, 'c') + "\u2026");
}

}  // namespace
}  // namespace tavelo_restaurant_lib::updates
