// The till's folders and files kept to the user the till runs as: folders
// 0700, files 0600, whatever the process umask.
//
// `make_private_folder` creates a folder with its missing parents (the
// parents as the umask gives them) and sets the folder itself to 0700; a
// folder that exists already is tightened where this user may (`tighten`),
// never refused. `create_private_folder` creates a missing folder (its
// missing parents as the umask gives them) with 0700 and leaves one that
// exists as it is: for a folder the till may find already made by others,
// such as the user's XDG base folders.
// `create_private_file` creates a missing file, empty, with 0600 and never
// through a symbolic link; an existing file (or link) is left as it is. SQLite keeps
// the mode of a database file that exists and gives its "-wal" and "-shm"
// files the database's mode, so a database created this way stays private
// with its logs. `tighten` takes the group's and others' bits off a plain
// file (0600 at most) or a folder (0700 at most); `tighten_files_in` does it
// for every plain file directly in a folder. Links are never followed inside
// a folder, and nothing else is touched.
//
// Failures come back as the system's error; the tightening is best effort
// and goes on past a file it cannot change. Safe from any thread (the
// process umask is never changed).
#pragma once

#include <filesystem>
#include <sys/types.h>
#include <system_error>

namespace pos_core::private_files {

inline constexpr mode_t kFolderMode = 0700;
inline constexpr mode_t kFileMode = 0600;

std::error_code make_private_folder(const std::filesystem::path& folder);
std::error_code create_private_folder(const std::filesystem::path& folder);
std::error_code create_private_file(const std::filesystem::path& file);
std::error_code tighten(const std::filesystem::path& path);
void tighten_files_in(const std::filesystem::path& folder);

}  // namespace pos_core::private_files
