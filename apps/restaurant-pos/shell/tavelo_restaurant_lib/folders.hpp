// The application's folders on this desktop (XDG base directories) for the
// identifier "com.tavelo.restaurant":
//
//   log folder    $XDG_STATE_HOME/com.tavelo.restaurant/logs
//                 (default ~/.local/state/...), where the daily log files go
//   data folder   $XDG_DATA_HOME/com.tavelo.restaurant
//                 (default ~/.local/share/...), which holds the database
//   resources     "share/tavelo-restaurant" beside the program's "bin"
//                 folder (an installed release), else the build tree's
//                 resource folder; it holds "fonts" and "kds"
//
// A base-directory variable that is unset, empty or not an absolute path
// is ignored, as the XDG rules say; without it and without an absolute
// HOME the folder cannot be resolved and the text says why. Nothing is
// created by the resolving functions; `make_app_folder` creates an
// application folder (the data folder, the log folder's parent) for the
// user alone: its base folder when missing with 0700, as the XDG rules ask
// (a base that exists is left as it is), and the application folder 0700
// (tightened when it exists), the parents above the base as the umask
// gives them. It answers the system's error when a folder cannot be made.
//
// Pure functions of the environment given; safe from any thread.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace tavelo_restaurant_lib::folders {

// Reads one environment variable; none when it is unset.
using Env = std::function<std::optional<std::string>(std::string_view)>;
// The process's own environment.
Env process_env();
// An environment of exactly these variables (tests).
Env fixed_env(std::map<std::string, std::string, std::less<>> vars);

std::expected<std::filesystem::path, std::string> log_folder(const Env& env);
std::expected<std::filesystem::path, std::string> data_folder(const Env& env);
std::error_code make_app_folder(const std::filesystem::path& app_folder);

// For the program at `program` (a resolved path); none when neither place
// is a folder. `build_resources` is the build tree's folder (empty: none).
std::optional<std::filesystem::path> resource_folder(const std::filesystem::path& program,
                                                     const std::filesystem::path& build_resources);
// The same for the running program and this build.
std::optional<std::filesystem::path> resource_folder();

// The running program's resolved path (/proc/self/exe); empty when unknown.
std::filesystem::path running_program();

}  // namespace tavelo_restaurant_lib::folders
