/*
 * Runs the mode rule over a table of argument lists and environment values, then checks the text
 * reported for each mode.
 */
#include "tavelo_restaurant_lib/mode.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace tavelo_restaurant_lib {
namespace {

TEST(ModeOf, ArgumentsThenTheEnvironment) {
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> env;
    Mode mode;
  };
  // The near misses each fail a different check: "--KDS" the exact argument comparison, "kds " the
  // length of three, and "k\xff" "s" the UTF-8 check although it is three bytes long.
  const Case cases[] = {
      {{"tavelo-restaurant"}, std::nullopt, Mode::Pos},
      {{"tavelo-restaurant", "--kds"}, std::nullopt, Mode::Kds},
      {{"tavelo-restaurant", "--verbose", "--kds"}, std::nullopt, Mode::Kds},
      {{"tavelo-restaurant", "--KDS"}, std::nullopt, Mode::Pos},
      {{"tavelo-restaurant", "--kds=1"}, std::nullopt, Mode::Pos},
      {{"tavelo-restaurant", " --kds"}, std::nullopt, Mode::Pos},
      {{"tavelo-restaurant"}, "kds", Mode::Kds},
      {{"tavelo-restaurant"}, "KdS", Mode::Kds},
      {{"tavelo-restaurant"}, "KDS", Mode::Kds},
      {{"tavelo-restaurant"}, "kds ", Mode::Pos},
      {{"tavelo-restaurant"}, " kds", Mode::Pos},
      {{"tavelo-restaurant"}, "", Mode::Pos},
      {{"tavelo-restaurant"}, "pos", Mode::Pos},
      {{"tavelo-restaurant"}, "kdsx", Mode::Pos},
      {{"tavelo-restaurant"}, "k\xff" "s", Mode::Pos},
      {{"tavelo-restaurant", "--kds"}, "pos", Mode::Kds},
      {{"--kds"}, std::nullopt, Mode::Kds},  // the program path counts too
  };
  for (const Case& c : cases) {
    SCOPED_TRACE((c.args.size() > 1 ? c.args[1] : c.args[0]) + " / " + c.env.value_or("(unset)"));
    // The conversion keeps an unset variable (nullopt) apart from one set to an empty string; the
    // table holds both, and both give the till.
    EXPECT_EQ(mode_of(c.args, c.env ? std::optional<std::string_view>(*c.env) : std::nullopt), c.mode);
  }
  EXPECT_EQ(mode_text(Mode::Pos), "pos");
  EXPECT_EQ(mode_text(Mode::Kds), "kds");
}

}  // namespace
}  // namespace tavelo_restaurant_lib
