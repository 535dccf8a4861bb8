/*
 * Checks the arguments first and the environment second, so "--kds" wins even when TAVELO_MODE
 * says "pos". The process variant only collects its inputs and leaves the rule to `mode_of`.
 */
#include "tavelo_restaurant_lib/mode.hpp"

#include <cstdlib>
#include <vector>

#include "pos_core/base/text.hpp"

namespace tavelo_restaurant_lib {

Mode mode_of(std::span<const std::string> args, std::optional<std::string_view> tavelo_mode) {
  for (const std::string& a : args)
    if (a == "--kds") return Mode::Kds;
  if (tavelo_mode && pos_core::text::is_valid_utf8(*tavelo_mode) && tavelo_mode->size() == 3 &&
      pos_core::text::ascii_lower(*tavelo_mode) == "kds")
    return Mode::Kds;
  return Mode::Pos;
}

Mode mode_of_process(int argc, const char* const* argv) {
  std::vector<std::string> args;
  // A null entry becomes an empty string, because building a std::string from a null pointer is
  // undefined.
  for (int i = 0; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
  const char* env = std::getenv("TAVELO_MODE");
  return mode_of(args, env ? std::optional<std::string_view>(env) : std::nullopt);
}

std::string_view mode_text(Mode mode) { return mode == Mode::Kds ? "kds" : "pos"; }

}  // namespace tavelo_restaurant_lib
