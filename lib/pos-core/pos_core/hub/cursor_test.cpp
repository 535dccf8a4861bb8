/*
 * Runs resume_at over one table with a fixed stream id, head 500 and pruned mark 100, then checks
 * the text cursor_text builds.
 */
#include "pos_core/hub/cursor.hpp"

#include <gtest/gtest.h>

namespace pos_core::hub::push {
namespace {

TEST(HubCursor, WhereAReaderResumes) {
  const std::string stream = "0123456789abcdef";
  const std::int64_t head = 500;
  // The lower bound is inclusive: 100 itself resumes, while 99 resets to the head.
  const std::int64_t pruned = 100;
  using O = std::optional<std::string_view>;
  // The cases hold views: the long text lives for the whole table.
  const std::string too_long(65, '1');
  struct Case {
    O sent;
    // Each reset case expects cursor 500, so only the flag tells a refused cursor from the text
    // "500", which resumes at the same place without a reset.
    Resume got;
  };
  const Case cases[] = {
      {std::nullopt, {500, false}},
      {"", {500, false}},
      {"   ", {500, false}},
      {"42", {500, true}},  // pruned through 100
      {"100", {100, false}},
      {"99", {500, true}},
      {"+150", {150, false}},
      {"-5", {500, true}},
      {"-", {500, true}},
      {"500", {500, false}},
      {"501", {500, true}},
      {"0123456789ABCDEF.200", {200, false}},
      {" 0123456789abcdef.200 ", {200, false}},
      {"fedcba9876543210.200", {500, true}},
      {".200", {500, true}},
      {"xyz.200", {500, true}},
      {"0123456789abcdef.", {500, true}},
      {"99999999999999999999", {500, true}},
      {too_long, {500, true}},
  };
  for (const auto& c : cases) EXPECT_EQ(resume_at(c.sent, stream, head, pruned), c.got) << c.sent.value_or("-");
  EXPECT_EQ(cursor_text(stream, 42), "0123456789abcdef.42");
}

}  // namespace
}  // namespace pos_core::hub::push
