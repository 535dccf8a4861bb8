#include "pos_core/service/required_text.hpp"

#include <gtest/gtest.h>

namespace pos_core::service {
namespace {

TEST(RequiredText, TrimsAndRefusesWithTheLabel) {
  struct Case {
    std::string text;
    std::size_t max;
    Result<std::string> want;
  };
  std::string sixty_four;
  for (int i = 0; i < 64; ++i) sixty_four += "\xd8\xa7";  // one Arabic letter, two bytes
  const std::vector<Case> cases = {
      {"  Main POS \u3000", 140, "Main POS"},
      {sixty_four, 64, sixty_four},
      {sixty_four + "x", 64, error::fail(error::validation("Label is limited to 64 characters"))},
      {" \t\n ", 64, error::fail(error::validation("Label is required"))},
      {"", 64, error::fail(error::validation("Label is required"))},
      {"two\nlines\tand tab", 64, "two\nlines\tand tab"},
      {"bell\a", 64, error::fail(error::validation("Label contains invalid characters"))},
      {"c1 \xc2\x85 inside", 64, error::fail(error::validation("Label contains invalid characters"))},
      {std::string("nul\0x", 5), 64, error::fail(error::validation("Label contains invalid characters"))},
  };
  for (const auto& c : cases) EXPECT_EQ(required_text(c.text, c.max, "Label"), c.want) << c.text;
}

}  // namespace
}  // namespace pos_core::service
