// Installing a verified update package beside the running version, and
// switching to it in one atomic step.
//
// The install folder (`InstallLayout::root`) holds one folder per installed
// version, named "release-<version>-<random>", and the symbolic link
// "current" to the one that runs; the program is `program` inside it
// ("bin/tavelo-restaurant"). The package is a gzip-compressed tar archive of
// such a folder's contents: regular files, folders, symbolic links and hard
// links, names relative to the folder ("./" prefixes allowed).
//
// `install_package` first reads the whole archive without writing anything
// and refuses it when an entry is unsafe: an absolute name, a ".." part, a
// name used twice or leading through a symbolic link of the archive, a
// symbolic link that is absolute or whose target, read from its own folder,
// leaves the package folder or passes through another symbolic link, a hard
// link to anything but an earlier file of the package, or any other kind of
// entry (devices, FIFOs). Then it unpacks into a private staging folder
// ".incoming-<random>" inside the install folder (files created new, never
// through a link; modes limited to 0755, no set-id bits), checks that the
// program is there and executable, flushes every file and folder to disk, renames it to its
// release name, and replaces "current" by renaming a new link over it. A
// process killed at any moment therefore leaves "current" pointing at
// either the old or the new folder, each complete. Left-over staging
// folders of an interrupted install are removed by the next one; after the
// switch, releases other than the new one, the one it replaced and the one
// the process started from (`running_release`) are removed.
//
// Limits (`PackageLimits`): a package whose files add up to more than
// `max_bytes` (2 GiB) by their headers (sparse and highly compressed entries
// count at their full size) or that holds more than `max_entries` entries is
// refused before anything is written, and so is one that needs more than the
// install folder's free space.
//
// One install at a time per install folder (an exclusive lock on
// ".install.lock"; a second one fails at once). Blocking; call from a worker
// thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavelo_restaurant_lib/updates/failure.hpp"

namespace tavelo_restaurant_lib::updates {

inline constexpr std::string_view kCurrentLink = "current";
inline constexpr std::string_view kDefaultProgram = "bin/tavelo-restaurant";

struct InstallLayout {
  std::filesystem::path root;
  std::string program = std::string(kDefaultProgram);
  // The release folder's name this process runs from; never removed.
  std::string running_release{};
};

struct PackageLimits {
  std::uint64_t max_bytes = 2ull << 30;
  std::size_t max_entries = 20'000;
};

// One entry of a package as the safety check accepted it.
struct PackageEntry {
  enum Kind { File, Directory, Symlink, Hardlink };
  Kind kind = File;
  std::string path;    // normalised: no "./", no trailing "/"
  std::string target;  // link target (a hard link's normalised)
  unsigned mode = 0644;
  bool operator==(const PackageEntry&) const = default;
};

// The safety check alone: the entries in archive order, or the refusal.
std::expected<std::vector<PackageEntry>, UpdateFailure> check_package(std::string_view package,
                                                                      const PackageLimits& limits = {});

// Gives the new release folder.
std::expected<std::filesystem::path, UpdateFailure> install_package(const InstallLayout& layout,
                                                                    std::string_view version,
                                                                    std::string_view package,
                                                                    const PackageLimits& limits = {});

// The layout this program runs from (`running_release` naming its release
// folder), when `running_program` (a resolved
// path, as /proc/self/exe gives it) is `program` inside the folder that the
// "current" link beside it points at; none for a copy that runs from
// anywhere else (a build folder), which cannot update itself.
std::optional<InstallLayout> locate_install(const std::filesystem::path& running_program,
                                            std::string_view program = kDefaultProgram);

}  // namespace tavelo_restaurant_lib::updates
