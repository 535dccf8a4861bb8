/*
 * Checks the texts an error shows to users and to logs, the kinds and prefixes given by the
 * conversion helpers, and the early return made by TRY. Three small functions, half, check and
 * quarter, form a chain in which each step can fail with its own message, so the message shows
 * where the chain stopped.
 */
#include "pos_core/base/error.hpp"

#include <gtest/gtest.h>

namespace pos_core {
namespace {

TEST(CoreError, DisplayIsTheMessageAlone) {
  // The loop ends at the last enumerator, so a kind appended after it must become the new bound to
  // be covered.
  for (int k = 0; k <= static_cast<int>(ErrorKind::AdvanceUnconfirmed); ++k) {
    auto kind = static_cast<ErrorKind>(k);
    CoreError e = error::make(kind, "Something went wrong");
    EXPECT_EQ(e.display(), "Something went wrong");
    EXPECT_EQ(e.display().find(kind_name(kind)), std::string::npos);
  }
}

TEST(CoreError, DebugNamesKindAndQuotesMessage) {
  EXPECT_EQ(error::validation("amount out of range").debug(), R"(Validation("amount out of range"))");
  EXPECT_EQ(error::internal("say \"hi\"").debug(), R"(Internal("say \"hi\""))");
}

TEST(CoreError, Conversions) {
  auto db = error::database("no such table: x");
  EXPECT_EQ(db.kind, ErrorKind::Internal);
  EXPECT_EQ(db.message, "database error: no such table: x");
  auto io = error::io(std::make_error_code(std::errc::no_such_file_or_directory));
  EXPECT_EQ(io.kind, ErrorKind::Internal);
  EXPECT_EQ(io.message, "io error: No such file or directory");
  EXPECT_EQ(error::approval_required("price_change").message, "price_change");
  EXPECT_EQ(error::approval_required("line_void", "L1").message, "line_void@L1");
}

Result<int> half(int x) {
  if (x % 2) return error::fail(error::validation("odd"));
  return x / 2;
}
Result<void> check(int x) {
  if (x < 0) return error::fail(error::validation("negative"));
  return {};
}
Result<int> quarter(int x) {
  TRY(check(x));
  int h = TRY(half(x));
  return TRY(half(h));
}

TEST(CoreError, TryPropagates) {
  // 8 halves to 4 and then 2. 6 halves to 3, which the second half refuses. -4 would pass both
  // halvings, so "negative" shows that TRY on the Result<void> of check returned first.
  EXPECT_EQ(*quarter(8), 2);
  EXPECT_EQ(quarter(6).error().message, "odd");
  EXPECT_EQ(quarter(-4).error().message, "negative");
}

}  // namespace
}  // namespace pos_core
