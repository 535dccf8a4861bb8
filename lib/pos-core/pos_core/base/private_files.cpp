#include "pos_core/base/private_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace pos_core::private_files {

namespace fs = std::filesystem;

namespace {

std::error_code last_error() { return std::error_code(errno, std::generic_category()); }

}  // namespace

std::error_code make_private_folder(const fs::path& folder) {
  std::error_code ec;
  const bool made = fs::create_directories(folder, ec);
  if (ec) return ec;
  if (made) return ::chmod(folder.c_str(), kFolderMode) == 0 ? std::error_code() : last_error();
  // A folder that was there already (perhaps another user's, shared on
  // purpose) is tightened where it can be; using it is not refused.
  (void)tighten(folder);
  return {};
}

std::error_code create_private_folder(const fs::path& folder) {
  std::error_code ec;
  if (fs::is_directory(folder, ec)) return {};
  if (folder.has_parent_path() && folder.parent_path() != folder) {
    fs::create_directories(folder.parent_path(), ec);
    if (ec) return ec;
  }
  if (::mkdir(folder.c_str(), kFolderMode) != 0) {
    if (errno != EEXIST) return last_error();
    // Made meanwhile by another, or something else is in its place.
    return fs::is_directory(folder, ec) ? std::error_code() : std::make_error_code(std::errc::not_a_directory);
  }
  // The mode asked at creation is narrowed by the umask only: make sure.
  return ::chmod(folder.c_str(), kFolderMode) == 0 ? std::error_code() : last_error();
}

std::error_code create_private_file(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode);
  if (fd < 0) return errno == EEXIST ? std::error_code() : last_error();
  // The mode asked at creation is narrowed by the umask only: make sure.
  const int rc = ::fchmod(fd, kFileMode);
  ::close(fd);
  return rc == 0 ? std::error_code() : last_error();
}

std::error_code tighten(const fs::path& path) {
  // Opened without following a link, so the mode changed is the one looked at.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return last_error();
  std::error_code result;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    result = last_error();
  } else {
    const mode_t most = S_ISREG(st.st_mode) ? kFileMode : S_ISDIR(st.st_mode) ? kFolderMode : 07777;
    const mode_t now = st.st_mode & 07777;
    if ((now & ~most) != 0 && ::fchmod(fd, now & most) != 0) result = last_error();
  }
  ::close(fd);
  return result;
}

void tighten_files_in(const fs::path& folder) {
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    if (it->symlink_status(type_ec).type() == fs::file_type::regular) (void)tighten(it->path());
  }
}

}  // namespace pos_core::private_files
