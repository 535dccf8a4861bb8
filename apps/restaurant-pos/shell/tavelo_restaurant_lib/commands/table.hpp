// The fixed table of the interface's commands: each name with the shell
// state its handler takes, the way its failures are answered, and the area
// of the till it belongs to.
//
// Names match exactly (case, length and underscores count; nothing is
// trimmed). The table is fixed when the program is built; which names have
// a handler is decided at start-up (dispatcher.hpp).
//
// Constant data; safe from any thread.
#pragma once

#include <span>
#include <string_view>

namespace tavelo_restaurant_lib::commands {

// The shell state a command's handler receives (the argument name under
// which a missing one is reported).
enum class Needs {
  Mode,     // "mode": shell_info alone
  State,    // "state": the running core (every restaurant command)
  Updates,  // "updates": the update manager
  LogDir,   // "dir": the log folder
};

// How a failed command is answered.
enum class ErrorPath {
  Hidden,  // logged when internal; server addresses shown as site names
  Plain,   // logged when internal; the text as it is
  Bare,    // neither
};

struct CommandSpec {
  std::string_view name;
  Needs needs;
  ErrorPath errors;
  std::string_view area;  // "shell", "orders", "printing", "kitchen", "sync", "day", "admin", "hub",
                          // "qr", "credit", "expenses", "staff"
};

inline constexpr std::size_t kCommandCount = 129;

std::span<const CommandSpec> command_table();
// The entry of that exact name, or nullptr.
const CommandSpec* find_command(std::string_view name);
// The argument name of the state, as the shell's refusal names it.
std::string_view state_argument(Needs needs);

}  // namespace tavelo_restaurant_lib::commands
