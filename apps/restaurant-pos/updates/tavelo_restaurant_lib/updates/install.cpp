/*
 * Installs a tar.gz package next to the versions already there and switches the "current" link to
 * it. The package is read twice: `read_entries` judges all headers without writing, then `unpack`
 * writes the files into a staging folder. That folder is renamed to its release name, and a rename
 * of a new link over "current" makes the switch. An exclusive file lock covers the whole run, so
 * the clean-up steps cannot remove another install's staging folder. Until the switch, "current"
 * keeps pointing at the old version.
 */
#include "tavelo_restaurant_lib/updates/install.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <system_error>

#include "tavelo_restaurant_lib/updates/version.hpp"

namespace tavelo_restaurant_lib::updates {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kStagingPrefix = ".incoming-";
constexpr std::string_view kLinkPrefix = ".current-";
constexpr std::string_view kReleasePrefix = "release-";
constexpr std::string_view kLockName = ".install.lock";

// The callers' texts begin with a verb, such as "holds" or "needs", to complete the sentence.
UpdateFailure refused(std::string text) { return failure(FailureKind::Other, "the package " + std::move(text)); }

UpdateFailure system_failure(std::string what, int err) {
  return failure(FailureKind::Other, std::move(what) + ": " + std::strerror(err));
}

// Empty parts in the middle are kept, a trailing slash adds none: "a//b/" gives "a", "" and "b".
std::vector<std::string> split_path(std::string_view p) {
  std::vector<std::string> out;
  while (!p.empty()) {
    auto slash = p.find('/');
    out.emplace_back(p.substr(0, slash));
    if (slash == std::string_view::npos) break;
    p.remove_prefix(slash + 1);
  }
  return out;
}

// Joins the first `count` parts, which must not exceed the list's size: with "a", "b", "c" and 2
// it gives "a/b".
std::string join(const std::vector<std::string>& parts, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    if (i) out += '/';
    out += parts[i];
  }
  return out;
}

// A name inside the package folder without "." parts and empty parts; an
// absolute name or a ".." part is refused.
std::expected<std::string, UpdateFailure> normalise(std::string_view name, std::string_view what) {
  if (name.empty()) return std::unexpected(refused("holds " + std::string(what) + " without a name"));
  if (name.front() == '/')
    return std::unexpected(refused("holds an absolute path: " + std::string(name)));
  std::vector<std::string> kept;
  for (auto& part : split_path(name)) {
    if (part.empty() || part == ".") continue;
    if (part == "..") return std::unexpected(refused("holds a path with \"..\": " + std::string(name)));
    kept.push_back(std::move(part));
  }
  // "./bin//tool" becomes "bin/tool", while "." or "./" becomes the empty string, which stands for
  // the package folder itself.
  return join(kept, kept.size());
}

// Reads from the caller's bytes without copying them, so they must outlive this object.
struct Archive {
  archive* a = archive_read_new();
  // Stays fatal when no reader could be created, so callers need to check this one field.
  int open_rc = ARCHIVE_FATAL;

  explicit Archive(std::string_view bytes) {
    if (!a) return;
    archive_read_support_filter_gzip(a);
    archive_read_support_format_tar(a);
    open_rc = archive_read_open_memory(a, bytes.data(), bytes.size());
  }
  ~Archive() { archive_read_free(a); }
  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;

  UpdateFailure error() const {
    const char* text = a ? archive_error_string(a) : nullptr;
    return refused(std::string("cannot be read: ") + (text ? text : "not a tar.gz archive"));
  }
};

// One header as an entry of the package (its path empty for the package
// folder itself), or the refusal. Only the entry's own fields are checked.
std::expected<PackageEntry, UpdateFailure> entry_of(archive_entry* e) {
  const char* name = archive_entry_pathname(e);
  PackageEntry pe;
  auto path = normalise(name ? name : "", "an entry");
  if (!path) return std::unexpected(std::move(path).error());
  pe.path = std::move(*path);
  pe.mode = static_cast<unsigned>(archive_entry_perm(e));
  // Asked before the file type, because a hard link is recognised by having a target.
  if (const char* hard = archive_entry_hardlink(e)) {
    pe.kind = PackageEntry::Hardlink;
    auto target = normalise(hard, "a hard link target");
    if (!target) return std::unexpected(refused("holds a hard link that leaves the folder: " + pe.path + " -> " + hard));
    pe.target = std::move(*target);
  } else {
    switch (archive_entry_filetype(e)) {
      case AE_IFREG:
        pe.kind = PackageEntry::File;
        break;
      case AE_IFDIR:
        pe.kind = PackageEntry::Directory;
        break;
      case AE_IFLNK: {
        // Kept as written, since ".." is allowed in a link's target; `link_stays_inside` judges it
        // once all links are known.
        pe.kind = PackageEntry::Symlink;
        const char* target = archive_entry_symlink(e);
        pe.target = target ? target : "";
        break;
      }
      default:
        return std::unexpected(refused("holds a special file: " + pe.path));
    }
  }
  // An empty path is accepted for a folder alone, where it means the package's own top.
  if (pe.path.empty() && pe.kind != PackageEntry::Directory)
    return std::unexpected(refused("holds an entry without a name"));
  return pe;
}

// Whether the symbolic link's target, read from the link's own folder, stays
// inside the package without passing through another link of it.
bool link_stays_inside(const PackageEntry& link, const std::set<std::string>& links) {
  // Walks the target part by part from the link's folder. For the link "lib/a", the target
  // "../bin/x" goes from "lib" to the top and on to "bin/x", which is inside; "../../x" has
  // nothing left to leave at the second ".." and is refused.
  if (link.target.empty() || link.target.front() == '/') return false;
  std::vector<std::string> at = split_path(link.path);
  // Needs a link with a non-empty path; `read_entries` has dropped the others by then.
  at.pop_back();  // the link's folder
  std::vector<std::string> parts;
  for (auto& p : split_path(link.target))
    if (!p.empty() && p != ".") parts.push_back(std::move(p));
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (parts[i] == "..") {
      if (at.empty()) return false;
      at.pop_back();
      continue;
    }
    at.push_back(parts[i]);
    // A link at the end is itself checked; one on the way could lead anywhere.
    if (i + 1 < parts.size() && links.contains(join(at, at.size()))) return false;
  }
  return true;
}

// The checked entries and the bytes their files unpack to.
struct CheckedPackage {
  std::vector<PackageEntry> entries;
  std::uint64_t bytes = 0;
};

// Judged on the headers as they come, before any entry's data is read: a
// few kilobytes of archive may announce terabytes of (sparse or
// compressed) zeros.
std::expected<CheckedPackage, UpdateFailure> read_entries(std::string_view package, const PackageLimits& limits) {
  Archive ar(package);
  if (ar.open_rc != ARCHIVE_OK) return std::unexpected(ar.error());
  CheckedPackage checked;
  std::vector<PackageEntry>& out = checked.entries;
  std::map<std::string, PackageEntry::Kind> seen;
  std::size_t headers = 0;
  archive_entry* e = nullptr;
  while (true) {
    int rc = archive_read_next_header(ar.a, &e);
    if (rc == ARCHIVE_EOF) break;
    if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) return std::unexpected(ar.error());
    // Counts each header, including repeated folders and the package folder, before any of them is
    // skipped.
    if (++headers > limits.max_entries)
      return std::unexpected(refused("holds more than " + std::to_string(limits.max_entries) + " entries"));
    auto pe = entry_of(e);
    if (!pe) return std::unexpected(std::move(pe).error());
    if (pe->kind == PackageEntry::File) {
      const la_int64_t size = archive_entry_size_is_set(e) ? archive_entry_size(e) : 0;
      const auto add = static_cast<std::uint64_t>(size < 0 ? 0 : size);
      // Written as a subtraction so that a huge size cannot overflow the sum. `checked.bytes`
      // never passes the limit, so the difference cannot wrap: with a limit of 100 and 70 counted,
      // 30 passes and 31 is refused.
      if (add > limits.max_bytes - checked.bytes)
        return std::unexpected(refused("unpacks to more than " + std::to_string(limits.max_bytes) + " bytes"));
      checked.bytes += add;
    }
    if (pe->path.empty()) continue;  // the package folder itself
    if (pe->kind == PackageEntry::Hardlink) {
      // `unpack` creates links in archive order, so the target has to exist by then. A target that
      // is itself a hard link will do, since it was held to the same rule.
      auto target = seen.find(pe->target);
      if (target == seen.end() || (target->second != PackageEntry::File && target->second != PackageEntry::Hardlink))
        return std::unexpected(refused("holds a hard link to something that is not a file before it: " + pe->path +
                                       " -> " + pe->target));
    }
    // A folder may be listed again and is kept once; any other repeated path is refused.
    if (auto [it, fresh] = seen.emplace(pe->path, pe->kind); !fresh) {
      if (it->second == PackageEntry::Directory && pe->kind == PackageEntry::Directory) continue;
      return std::unexpected(refused("holds " + pe->path + " twice"));
    }
    out.push_back(std::move(*pe));
  }
  // The links are gathered in full first, because a link may come later in the archive than a path
  // that leads through it.
  std::set<std::string> links;
  for (const auto& pe : out)
    if (pe.kind == PackageEntry::Symlink) links.insert(pe.path);
  for (const auto& pe : out) {
    auto parts = split_path(pe.path);
    // Looks at the parents alone: for "a/b/c" these are "a" and "a/b".
    for (std::size_t n = 1; n < parts.size(); ++n)
      if (links.contains(join(parts, n)))
        return std::unexpected(refused("holds a path that leads through a link: " + pe.path));
    if (pe.kind == PackageEntry::Symlink && !link_stays_inside(pe, links))
      return std::unexpected(refused("holds a link that leaves the folder: " + pe.path + " -> " + pe.target));
  }
  return checked;
}

// Whether the install folder's file system has room for the package: its
// bytes and a block for each entry.
std::expected<void, UpdateFailure> check_room(int root_fd, const CheckedPackage& checked) {
  struct statvfs vfs {};
  if (::fstatvfs(root_fd, &vfs) != 0) return std::unexpected(system_failure("could not read the free space", errno));
  // f_bavail counts the blocks open to unprivileged users, in units of f_frsize.
  const std::uint64_t free = static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
  // Ten entries with 1,000,000 bytes of files need 1,040,960 bytes.
  const std::uint64_t need = checked.bytes + 4096ull * checked.entries.size();
  if (need > free)
    return std::unexpected(refused("needs " + std::to_string(need) + " bytes but the install folder has " +
                                   std::to_string(free) + " free"));
  return {};
}

// ---- writing ---------------------------------------------------------------------

struct Fd {
  int fd = -1;
  explicit Fd(int f = -1) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
};

std::expected<void, UpdateFailure> make_dir(int dirfd, const std::string& path) {
  if (::mkdirat(dirfd, path.c_str(), 0755) == 0) {
    // The umask may have taken bits from the mode given to mkdirat, so it is set again. The mode
    // the package gives for a folder is not used.
    if (::fchmodat(dirfd, path.c_str(), 0755, 0) != 0) return std::unexpected(system_failure("chmod " + path, errno));
    return {};
  }
  // Saved because the fstatat below may overwrite errno.
  int err = errno;
  struct stat st {};
  // A folder that already exists is fine, as parents are made repeatedly; a link to a folder is
  // not accepted as one.
  if (err == EEXIST && ::fstatat(dirfd, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) return {};
  return std::unexpected(system_failure("could not create the folder " + path, err));
}

// An archive may list a file without its folders, so they are made here from the outermost
// inwards.
std::expected<void, UpdateFailure> make_parents(int dirfd, const std::string& path) {
  auto parts = split_path(path);
  for (std::size_t n = 1; n < parts.size(); ++n)
    if (auto ok = make_dir(dirfd, join(parts, n)); !ok) return ok;
  return {};
}

std::expected<void, UpdateFailure> write_file(archive* a, int dirfd, const PackageEntry& pe) {
  // Drops set-user-id and similar bits and write access for group and others, and makes sure the
  // owner can read and write: 04777 becomes 0755 and 0444 becomes 0644.
  unsigned mode = (pe.mode & 0755) | 0600;
  // O_EXCL makes an existing name an error instead of writing into it.
  Fd out(::openat(dirfd, pe.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (out.fd < 0) return std::unexpected(system_failure("could not create " + pe.path, errno));
  char buf[64 * 1024];
  while (true) {
    la_ssize_t n = archive_read_data(a, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) return std::unexpected(refused("cannot be read: " + std::string(archive_error_string(a) ?: "")));
    // A write may take just part of the buffer, so it continues from `done`; an interrupted one is
    // repeated.
    for (la_ssize_t done = 0; done < n;) {
      ssize_t w = ::write(out.fd, buf + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return std::unexpected(system_failure("could not write " + pe.path, errno));
      done += w;
    }
  }
  if (::fchmod(out.fd, mode) != 0) return std::unexpected(system_failure("chmod " + pe.path, errno));
  // The contents must be on disk before "current" is switched, or a power cut could leave it
  // naming a release with incomplete files.
  if (::fsync(out.fd) != 0) return std::unexpected(system_failure("could not flush " + pe.path, errno));
  return {};
}

// Flushes the folders' own entries (names of files and links) to disk.
std::expected<void, UpdateFailure> flush_folders(int dirfd, const std::set<std::string>& folders) {
  for (const auto& f : folders) {
    // The empty name stands for the staging folder. It is duplicated because `Fd` closes what it
    // holds, while `dirfd` belongs to the caller.
    Fd d(f.empty() ? ::dup(dirfd) : ::openat(dirfd, f.c_str(), O_DIRECTORY | O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (d.fd < 0 || ::fsync(d.fd) != 0) return std::unexpected(system_failure("could not flush the folder " + f, errno));
  }
  return {};
}

// Reads the archive again from the start and relies on `read_entries` having accepted the same
// bytes: the size limits and the rules for links are not checked again here.
std::expected<void, UpdateFailure> unpack(std::string_view package, int dirfd) {
  Archive ar(package);
  if (ar.open_rc != ARCHIVE_OK) return std::unexpected(ar.error());
  std::set<std::string> folders = {""};
  archive_entry* e = nullptr;
  while (true) {
    int rc = archive_read_next_header(ar.a, &e);
    if (rc == ARCHIVE_EOF) return flush_folders(dirfd, folders);
    if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) return std::unexpected(ar.error());
    auto pe = entry_of(e);
    if (!pe) return std::unexpected(std::move(pe).error());
    if (pe->path.empty()) continue;
    if (auto ok = make_parents(dirfd, pe->path); !ok) return ok;
    auto parts = split_path(pe->path);
    // Collects the folders whose entries need a flush: "bin/tool" adds "bin", and a folder entry
    // adds itself as well.
    for (std::size_t n = 1; n <= parts.size(); ++n)
      if (n < parts.size() || pe->kind == PackageEntry::Directory) folders.insert(join(parts, n));
    switch (pe->kind) {
      case PackageEntry::Directory:
        if (auto ok = make_dir(dirfd, pe->path); !ok) return ok;
        break;
      case PackageEntry::File:
        if (auto ok = write_file(ar.a, dirfd, *pe); !ok) return ok;
        break;
      case PackageEntry::Symlink:
        // No later entry is written through this link, because the check has refused paths with a
        // link among their parents.
        if (::symlinkat(pe->target.c_str(), dirfd, pe->path.c_str()) != 0)
          return std::unexpected(system_failure("could not create the link " + pe->path, errno));
        break;
      case PackageEntry::Hardlink:
        if (::linkat(dirfd, pe->target.c_str(), dirfd, pe->path.c_str(), 0) != 0)
          return std::unexpected(system_failure("could not create the hard link " + pe->path, errno));
        break;
    }
  }
}

// With `releases` false it removes leftover staging folders and temporary links; with true it also
// removes old releases. Names in `keep` stay. Errors are ignored, so what could not be removed is
// tried again at the next install.
void remove_entries(const fs::path& root, const std::set<std::string>& keep, bool releases) {
  std::error_code ec;
  for (const auto& d : fs::directory_iterator(root, ec)) {
    std::string name = d.path().filename().string();
    bool stale = name.starts_with(kStagingPrefix) || name.starts_with(kLinkPrefix);
    bool release = releases && name.starts_with(kReleasePrefix);
    if ((stale || release) && !keep.contains(name)) {
      std::error_code ignored;
      fs::remove_all(d.path(), ignored);
    }
  }
}

}  // namespace

// The same check an install makes, with nothing written; the byte total is dropped.
std::expected<std::vector<PackageEntry>, UpdateFailure> check_package(std::string_view package,
                                                                      const PackageLimits& limits) {
  auto checked = read_entries(package, limits);
  if (!checked) return std::unexpected(std::move(checked).error());
  return std::move(checked->entries);
}

std::expected<fs::path, UpdateFailure> install_package(const InstallLayout& layout, std::string_view version,
                                                       std::string_view package, const PackageLimits& limits) {
  // The version becomes part of a folder name, so it must parse before it is used.
  if (!parse_version(version))
    return std::unexpected(failure(FailureKind::Other, "the version " + std::string(version) + " is not valid"));
  auto program = normalise(layout.program, "the program");
  if (!program || program->empty())
    return std::unexpected(failure(FailureKind::Other, "the program path " + layout.program + " is not valid"));

  Fd root(::open(layout.root.c_str(), O_DIRECTORY | O_RDONLY | O_CLOEXEC));
  if (root.fd < 0) return std::unexpected(system_failure("could not open the install folder", errno));
  Fd lock(::openat(root.fd, std::string(kLockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (lock.fd < 0) return std::unexpected(system_failure("could not open the install lock", errno));
  // Does not wait: a second install fails at once. The lock goes when `lock` closes its descriptor
  // on return, while the file itself stays.
  if (::flock(lock.fd, LOCK_EX | LOCK_NB) != 0)
    return std::unexpected(failure(FailureKind::Other, "another update is being installed"));

  std::optional<std::string> previous;
  struct stat st {};
  // A missing "current" is no error, as with a first install; `previous` then stays empty.
  if (::fstatat(root.fd, std::string(kCurrentLink).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (!S_ISLNK(st.st_mode))
      return std::unexpected(failure(FailureKind::Other, "the install folder's \"current\" is not a link"));
    std::error_code ec;
    fs::path target = fs::read_symlink(layout.root / kCurrentLink, ec);
    if (!ec) previous = target.filename().string();
  }

  // Nothing is written before the whole package has passed the check.
  auto checked = read_entries(package, limits);
  if (!checked) return std::unexpected(std::move(checked).error());
  // Runs under the lock, so these leftovers belong to no running install. It comes before the room
  // check so that their space counts as free.
  remove_entries(layout.root, {}, false);
  if (auto room = check_room(root.fd, *checked); !room) return std::unexpected(std::move(room).error());

  // mkdtemp fills in the six X in place. The staging folder lies inside the install folder, so the
  // later rename stays within one file system and copies nothing.
  std::string staging_path = (layout.root / (std::string(kStagingPrefix) + "XXXXXX")).string();
  if (::mkdtemp(staging_path.data()) == nullptr)
    return std::unexpected(system_failure("could not create the staging folder", errno));
  const fs::path staging = staging_path;
  const std::string suffix = staging.filename().string().substr(kStagingPrefix.size());
  // The random suffix lets one version be installed again beside itself: ".incoming-Ab12Cd" with
  // version 1.2.3 becomes "release-1.2.3-Ab12Cd".
  const std::string release = std::string(kReleasePrefix) + std::string(version) + "-" + suffix;
  // For failures up to the rename below; after it the staging name no longer exists.
  auto fail_and_clean = [&staging](UpdateFailure f) {
    std::error_code ignored;
    fs::remove_all(staging, ignored);
    return std::unexpected(std::move(f));
  };

  {
    Fd dir(::open(staging.c_str(), O_DIRECTORY | O_RDONLY | O_CLOEXEC));
    if (dir.fd < 0) return fail_and_clean(system_failure("could not open the staging folder", errno));
    if (auto ok = unpack(package, dir.fd); !ok) return fail_and_clean(std::move(ok).error());
    struct stat prog {};
    // Follows links, so the program may be a link to a regular file; its owner must be allowed to
    // execute it.
    if (::fstatat(dir.fd, program->c_str(), &prog, 0) != 0 || !S_ISREG(prog.st_mode) || !(prog.st_mode & S_IXUSR))
      return fail_and_clean(refused("has no program " + *program));
    // mkdtemp creates the folder for its owner alone; other accounts must be able to enter the
    // release too.
    if (::fchmod(dir.fd, 0755) != 0) return fail_and_clean(system_failure("chmod of the staging folder", errno));
  }
  if (::renameat(root.fd, staging.filename().c_str(), root.fd, release.c_str()) != 0)
    return fail_and_clean(system_failure("could not name the new version", errno));
  ::fsync(root.fd);

  // The switch: a new link renamed over the old one.
  const std::string link = std::string(kLinkPrefix) + suffix;
  // The link holds the bare folder name, relative to the install folder. If this or the switch
  // fails, the new release stays on disk unused until a later successful install removes it.
  if (::symlinkat(release.c_str(), root.fd, link.c_str()) != 0)
    return std::unexpected(system_failure("could not create the link to the new version", errno));
  // A rename replaces the old link in one step, so "current" names either the old or the new
  // release at any moment; removing it first would leave a gap.
  if (::renameat(root.fd, link.c_str(), root.fd, std::string(kCurrentLink).c_str()) != 0) {
    // Saved before the unlinkat, which may change errno.
    int err = errno;
    ::unlinkat(root.fd, link.c_str(), 0);
    return std::unexpected(system_failure("could not switch to the new version", err));
  }
  ::fsync(root.fd);

  // Kept: the new release, the one it replaced, and the one this process
  // started from (after an install whose restart did not happen, that is
  // neither of the others, and it is still running).
  std::set<std::string> keep = {release};
  // If A is running, B was installed without a restart and C is installed now, then `previous` is
  // B and `running_release` is A, so all three stay.
  if (previous) keep.insert(*previous);
  if (!layout.running_release.empty()) keep.insert(layout.running_release);
  // Comes after the switch, so a failed install removes no release.
  remove_entries(layout.root, keep, true);
  return layout.root / release;
}

// Works back from the running program to its install folder, and gives nothing when the layout
// does not fit. For "/opt/app/release-1.2.3-ab/bin/tool" and "bin/tool" it climbs two levels to
// the release and one more to "/opt/app".
std::optional<InstallLayout> locate_install(const fs::path& running_program, std::string_view program) {
  auto normal = normalise(program, "the program");
  if (!normal || normal->empty()) return std::nullopt;
  std::error_code ec;
  // Resolves links, because the program is normally started through "current".
  fs::path exe = fs::canonical(running_program, ec);
  if (ec) return std::nullopt;
  fs::path release = exe;
  for (std::size_t i = 0; i < split_path(*normal).size(); ++i) release = release.parent_path();
  // Climbing counts levels and ignores names, so the path is put together again and compared.
  if (release / *normal != exe) return std::nullopt;
  fs::path root = release.parent_path();
  if (!fs::is_symlink(root / kCurrentLink, ec)) return std::nullopt;
  fs::path current = fs::canonical(root / kCurrentLink, ec);
  // A program whose release is no longer the current one gets no layout, so the answer changes
  // once an install has moved the link.
  if (ec || current != release) return std::nullopt;
  return InstallLayout{root, *normal, release.filename().string()};
}

}  // namespace tavelo_restaurant_lib::updates
