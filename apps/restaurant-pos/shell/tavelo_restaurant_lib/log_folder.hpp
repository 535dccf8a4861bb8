// Showing a folder in the desktop's file manager.
//
// `open_folder(program, folder)` creates the folder with its missing
// parents (mode 0777 less the umask; an existing folder is left as it is),
// then starts `program` (found on PATH) with the folder as its one
// argument, through posix_spawnp with an argument vector (never a shell),
// with this process's standard input and outputs, and does not wait for it:
// a thread of its own reaps it, its exit status unread. Fails with the
// system's error text when the folder cannot be made or the program cannot
// be started. The production program is "xdg-open".
//
// Thread safety: may be called from any thread; each call starts its own
// program.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace tavelo_restaurant_lib::log_folder {

inline constexpr std::string_view kOpener = "xdg-open";

std::expected<void, std::string> open_folder(std::string_view program, const std::filesystem::path& folder);

}  // namespace tavelo_restaurant_lib::log_folder
