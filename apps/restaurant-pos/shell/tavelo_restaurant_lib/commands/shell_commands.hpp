// The shell's own commands, wired into the dispatcher at start-up:
//
//   log_folder        the log folder's path as a JSON string (bytes that are
//                     not UTF-8 shown as U+FFFD); the folder is not touched
//   open_log_folder   creates the folder when missing and shows it with the
//                     opener program; null, or internal "Could not open the
//                     log folder: " + the system's text
//   update_status     the update status
//   check_for_update  runs a check; the status (failures are inside it)
//   download_update   starts the download; the status, or its refusal
//   install_update    installs the held package and restarts; answers only
//                     a refusal or a failure
//
// `opener` is the program that shows a folder ("xdg-open"; tests pass their
// own). Safe to call once, before commands arrive.
#pragma once

#include <string>
#include <string_view>

#include "tavelo_restaurant_lib/commands/dispatcher.hpp"
#include "tavelo_restaurant_lib/log_folder.hpp"

namespace tavelo_restaurant_lib::commands {

void wire_shell_commands(Dispatcher& dispatcher, std::string opener = std::string(log_folder::kOpener));

}  // namespace tavelo_restaurant_lib::commands
