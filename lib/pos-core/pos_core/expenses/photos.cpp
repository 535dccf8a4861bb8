/*
 * Takes a bill photo from Base64 text to a private file in a folder beside the database.
 * keep_photo writes the bytes under a staging name made from the expense id and the photo's
 * digest, and notes the digest and state in the row, which the caller still has to save. promote
 * later renames that file to its final name and must be given the same id and digest to find it.
 * Staging failures are returned as errors, while a failed rename is only logged.
 */
#include "pos_core/expenses/photos.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "pos_core/base/base64.hpp"
#include "pos_core/base/private_files.hpp"
#include "pos_core/base/text.hpp"
#include "pos_core/base/utf8.hpp"
#include "pos_core/json/canonical.hpp"
#include "pos_core/logging/log.hpp"

namespace pos_core::expenses {

namespace {
constexpr logging::Target kPhotoLog{"pos_core::expenses::photos"};

std::string system_text(int err) { return std::strerror(err); }

// Flushes the folder's entries (a created or renamed file) to disk.
std::optional<std::string> sync_folder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return system_text(errno);
  const int rc = ::fsync(fd);
  // Saved at once, because close may overwrite errno.
  const int err = errno;
  ::close(fd);
  if (rc != 0) return system_text(err);
  return std::nullopt;
}
}  // namespace

namespace photos {

Result<std::string> decode(std::string_view text, std::uint64_t max_bytes) {
  const std::string_view trimmed = pos_core::text::trim(text);
  const std::string too_big = fmt::format("The bill photo is too big ({} KB at most)", max_bytes / 1024);
  // Base64 of max_bytes bytes takes 4 * ceil(max_bytes / 3) characters.
  const std::uint64_t longest = (max_bytes / 3 + (max_bytes % 3 != 0 ? 1 : 0)) * 4;
  if (trimmed.size() > longest) {
    // Too long for any photo within the limit: refused without decoding, as
    // a picture only when the text could be Base64 at all.
    return error::fail(error::validation(too_big));
  }
  auto bytes = base64::decode(trimmed);
  if (!bytes) return error::fail(error::validation(std::string(kNotPicture)));
  // The size is tested first so that the three indexes exist. The casts matter where char is
  // signed: there a 0xFF byte would compare as -1.
  if (bytes->size() < 3 || static_cast<unsigned char>((*bytes)[0]) != 0xFF ||
      static_cast<unsigned char>((*bytes)[1]) != 0xD8 || static_cast<unsigned char>((*bytes)[2]) != 0xFF)
    return error::fail(error::validation(std::string(kNotJpeg)));
  // Needed after the length test too, since Base64 works in groups: with max_bytes 4 the limit is
  // 8 characters, which can decode to 6 bytes.
  if (bytes->size() > max_bytes) return error::fail(error::validation(too_big));
  return std::move(*bytes);
}

std::optional<std::filesystem::path> dir_of(db::Connection& conn) {
  const std::string name(pos_core::text::trim(conn.file_path().string()));
  if (name.empty() || !pos_core::text::is_valid_utf8(name)) return std::nullopt;
  const std::filesystem::path file(name);
  // A bare file name such as "pos.db" names no folder, so there is no place for photos.
  if (!file.has_parent_path()) return std::nullopt;
  return file.parent_path() / kFolder;
}

// Keeps at most 64 characters and turns all but ASCII letters, digits and hyphens into
// underscores, one per character whatever its byte length. "a/b" becomes "a_b", so an id cannot
// add a path separator or a dot.
std::string stem_of(std::string_view local_id) {
  std::string out;
  std::size_t pos = 0;
  for (int n = 0; n < 64 && pos < local_id.size(); ++n) {
    const auto d = utf8::next(local_id, pos);
    const char32_t c = d.cp;
    const bool keep = (c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || c == U'-';
    out += keep ? static_cast<char>(c) : '_';
    pos += d.len;
  }
  return out;
}

std::string file_name(std::string_view local_id) { return stem_of(local_id) + ".jpg"; }

// The digest part gives a different photo of the same expense its own staging file, so it does not
// overwrite one still waiting.
std::string part_name(std::string_view local_id, std::string_view digest) {
  return stem_of(local_id) + "." + std::string(digest.substr(0, 16)) + ".part";
}

// Returns nothing on success and the reason on failure. A regular file already at the path is
// emptied and rewritten.
std::optional<std::string> write_private(const std::filesystem::path& path, std::string_view bytes) {
  // A link in the file's place is removed, never followed.
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    if (S_ISDIR(st.st_mode)) return std::string("a folder is in the way");
    if (::unlink(path.c_str()) != 0) return system_text(errno);
  }
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, private_files::kFileMode);
  if (fd < 0) return system_text(errno);
  std::optional<std::string> failure;
  // The mode given to open applies only to a newly created file and is reduced by the umask; this
  // sets it for an existing file as well.
  if (::fchmod(fd, private_files::kFileMode) != 0) failure = system_text(errno);
  std::size_t done = 0;
  while (!failure && done < bytes.size()) {
    // write may take only part of the bytes, so the loop goes on from done; an interrupted call is
    // simply repeated.
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      failure = system_text(errno);
    } else {
      done += static_cast<std::size_t>(n);
    }
  }
  if (!failure && ::fsync(fd) != 0) failure = system_text(errno);
  // The descriptor is closed on every path, and an earlier failure is kept as the reason.
  if (::close(fd) != 0 && !failure) failure = system_text(errno);
  if (failure) return failure;
  return sync_folder(path.parent_path());
}

Result<bool> relayed_for(db::Connection& conn, std::string_view local_id, std::string_view device_id) {
  auto found = TRY(conn.query_int64(
      "SELECT EXISTS (SELECT 1 FROM sync_outbox WHERE aggregate_type = ?1\n"
      "    AND aggregate_local_id = ?2 AND origin_device_id = ?3)",
      "POS Expense", local_id, device_id));
  return found.value_or(0) != 0;
}

void promote(db::Connection& conn, std::string_view local_id, std::string_view digest) {
  auto dir = dir_of(conn);
  if (!dir) return;
  const auto staged = *dir / part_name(local_id, digest);
  struct stat st {};
  // No staged file means nothing to do, so repeating the call after a successful rename changes
  // nothing.
  if (::lstat(staged.c_str(), &st) != 0) return;
  const auto final_path = *dir / file_name(local_id);
  // Both names lie in the same folder, so the rename replaces an earlier photo in one step.
  if (::rename(staged.c_str(), final_path.c_str()) != 0) {
    kPhotoLog.warn("bill photo not put in place: " + system_text(errno), {logging::text("expense", local_id)});
    return;
  }
  (void)sync_folder(*dir);
}

}  // namespace photos

Result<void> keep_photo(db::Connection& conn, ExpenseRow& row, const std::optional<std::string>& bytes) {
  if (!bytes) return {};
  auto dir = photos::dir_of(conn);
  if (!dir) {
    kPhotoLog.warn("bill photo not kept: no folder", {logging::text("expense", row.local_id)});
    return {};
  }
  const std::string digest = json::canonical::sha256_hex(*bytes);
  if (auto ec = private_files::make_private_folder(*dir))
    return error::fail(error::internal("the bill photo was not kept: " + ec.message()));
  if (auto failure = photos::write_private(*dir / photos::part_name(row.local_id, digest), *bytes))
    return error::fail(error::internal("the bill photo was not kept: " + *failure));
  // Set only once the file is written and flushed; an error above leaves the row as it was.
  row.photo_sha256 = digest;
  row.photo_state = "pending";
  return {};
}

Result<void> new_photo_tries(db::Connection& conn, std::string_view table, const ExpenseRow& row, bool photo_given) {
  if (!photo_given || row.photo_state != "pending") return {};
  // A table name cannot be a bound parameter, so it is formatted in and must be the host's fixed
  // identifier, never input.
  TRY(conn.execute(fmt::format("UPDATE {} SET photo_attempts = 0, photo_error = NULL WHERE local_id = ?1", table),
                   row.local_id));
  return {};
}

}  // namespace pos_core::expenses
