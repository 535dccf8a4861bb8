/*
 * Checks the text rules by tables of inputs with their expected results, and takes a till from
 * unregistered to ready to see when the device and profile checks start to pass. The text tests
 * need no database; the last test changes one step by step, so its statements depend on their
 * order.
 */
#include "pos_core/service/required_text.hpp"

#include <gtest/gtest.h>

#include "tavelo_testing/sample_bootstrap.hpp"
#include "tavelo_testing/test_db.hpp"

namespace pos_core::service {
namespace {

TEST(RequiredText, TrimsAndRefusesWithTheLabel) {
  struct Case {
    std::string text;
    std::size_t max;
    Result<std::string> want;
  };
  // 64 letters in 128 bytes: accepted at a limit of 64, which shows that characters are counted
  // and not bytes. One more letter is refused.
  std::string sixty_four;
  for (int i = 0; i < 64; ++i) sixty_four += "\xd8\xa7";  // one Arabic letter, two bytes
  // The first case ends in an ideographic space, which must be trimmed like an ordinary one. The
  // bytes C2 85 are U+0085, a control character above the ASCII range. The NUL case gives its
  // length explicitly, as the text would otherwise end at the NUL.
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


// Unlike `required_text`, an absent or blank text is a good result here and gives none. The limit
// is met exactly by 500 two-byte letters.
TEST(CleanText, BlankIsNoneAndTheLengthIsTestedFirst) {
  std::string arabic;
  for (int i = 0; i < 500; ++i) arabic += "\xd8\xa7";
  const std::string long_and_bad = std::string(501, 'a') + "\r";
  struct Case {
    std::optional<std::string> text;
    Result<std::optional<std::string>> want;
  };
  const std::vector<Case> cases = {
      {std::nullopt, std::optional<std::string>{}},
      {"   ", std::optional<std::string>{}},
      {"  abc  ", std::optional<std::string>{"abc"}},
      {arabic, std::optional<std::string>{arabic}},
      {"a\rb", error::fail(error::validation("Remarks contains invalid characters"))},
      {"a\tb\nc", std::optional<std::string>{"a\tb\nc"}},
      {long_and_bad, error::fail(error::validation("Remarks is limited to 500 characters"))},
  };
  for (const Case& c : cases) {
    // The view points into the case's own string, which lives as long as the table.
    const auto text = c.text ? std::optional<std::string_view>(*c.text) : std::nullopt;
    EXPECT_EQ(clean_text(text, 500, "Remarks"), c.want) << (c.text ? *c.text : "(none)");
  }
}

TEST(TillChecks, RefuseATillThatIsNotSetUp) {
  tavelo_testing::TestDb db;
  const auto not_registered = error::fail(error::not_configured("This till is not registered yet"));
  EXPECT_EQ(require_device(db.conn()).error(), not_registered.error());
  // This row has everything but the offline prefix, so the till still counts as unregistered. The
  // update below supplies it, and nothing else changes between refusal and success.
  ASSERT_TRUE(db.conn().execute("INSERT INTO device_profile (id, device_id, server_url, device_short, pos_profile, created_at, "
                                "updated_at) VALUES (1, 'D1', 'https://erp.example', 'A1', 'Main', 't', 't')"));
  EXPECT_EQ(require_device(db.conn()).error(), not_registered.error());
  ASSERT_TRUE(db.conn().execute("UPDATE device_profile SET offline_prefix = 'T1-'"));
  EXPECT_TRUE(require_device(db.conn()));

  // A registered till can still lack its profile: the two checks are independent and a service
  // runs both.
  EXPECT_EQ(require_profile(db.conn()).error(),
            error::not_configured("POS Profile has not been downloaded yet"));
  tavelo_testing::cache_profile(db.conn(), db.clock().now());
  EXPECT_TRUE(require_profile(db.conn()));
}

}  // namespace
}  // namespace pos_core::service
