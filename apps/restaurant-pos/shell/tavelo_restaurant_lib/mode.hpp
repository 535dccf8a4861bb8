// Whether this process is a till or a kitchen display, decided once at the
// start, before anything else (logging does not exist yet).
//
// `mode_of`: kitchen display when any command-line argument (the program
// path included) is exactly "--kds" (bytes compared, case counts, nothing
// trimmed); otherwise when TAVELO_MODE is set, is valid UTF-8, is exactly
// three bytes long and reads "kds" in any ASCII case; otherwise a till.
// "kds " (with a blank) and "--kds=1" are till mode.
//
// The mode changes only the window's page and title and what `shell_info`
// reports; the core, the background tasks and the commands are the same.
//
// Pure functions over the values given; safe from any thread.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tavelo_restaurant_lib {

enum class Mode { Pos, Kds };

Mode mode_of(std::span<const std::string> args, std::optional<std::string_view> tavelo_mode);
// The same over the process's own arguments and environment.
Mode mode_of_process(int argc, const char* const* argv);

// "pos" or "kds", as `shell_info` reports it.
std::string_view mode_text(Mode mode);

}  // namespace tavelo_restaurant_lib
