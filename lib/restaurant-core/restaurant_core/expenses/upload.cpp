/*
 * Carries a bill photo from its database row to the server request and records the outcome. A run
 * takes the pending rows, loads bytes that match each row's digest, builds the request, and then
 * stores either the success or the failure, where permanent_failure tells whether trying again
 * makes sense. The column photo_state drives this: rows leave "pending" for "sent" or "failed",
 * and clear_photos uses the same column to decide which files stay. Table names are formatted into
 * the SQL because a name cannot be a bound parameter, so they must be plain identifiers chosen by
 * the program.
 */
#include "restaurant_core/expenses/upload.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <set>

#include <fmt/format.h>

#include "pos_core/base/base64.hpp"
#include "pos_core/base/utf8.hpp"
#include "pos_core/expenses/photos.hpp"
#include "pos_core/json/canonical.hpp"

namespace restaurant_core::expenses {

namespace photos = pos_core::expenses::photos;

namespace {

// The file's bytes, never through a link; none when it cannot be read.
std::optional<std::string> read_plain(const std::filesystem::path& path) {
  struct stat st {};
  // lstat looks at the link itself, so a link fails the regular-file test, as does a folder.
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  // The extra parentheses keep this from being parsed as a function declaration. An empty file
  // gives an empty string, not none.
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

}  // namespace

RestResult<std::vector<PendingPhoto>> pending_photos(pos_core::db::Connection& conn, std::string_view table) {
  // An expense without a server name is passed over until it has one. Neither photo_sent nor
  // photo_failed sets updated_at, so a photo that failed once keeps its place in the order.
  auto st = TRY(conn.prepare(fmt::format(
      "SELECT local_id, photo_sha256 FROM {} WHERE photo_state = 'pending' AND photo_sha256 IS NOT NULL "
      "AND erp_name IS NOT NULL ORDER BY updated_at LIMIT ?1",
      table)));
  TRY(st.bind(1, kPhotosPerRun));
  std::vector<PendingPhoto> out;
  while (TRY(st.step())) out.push_back({st.text(0), st.text(1)});
  return out;
}

std::optional<std::string> load_photo(pos_core::db::Connection& conn, const PendingPhoto& photo) {
  auto dir = photos::dir_of(conn);
  if (!dir) return std::nullopt;
  const auto matches = [&](const std::optional<std::string>& bytes) {
    return bytes && pos_core::json::canonical::sha256_hex(*bytes) == photo.digest;
  };
  // The digest decides, not the file name: after a photo was replaced, the final file may still
  // hold the old bytes, and then the staged file is tried.
  if (auto final_bytes = read_plain(*dir / photos::file_name(photo.local_id)); matches(final_bytes))
    return final_bytes;
  if (auto staged = read_plain(*dir / photos::part_name(photo.local_id, photo.digest)); matches(staged)) {
    // The bytes are already in memory, so the upload does not depend on how the move goes.
    photos::promote(conn, photo.local_id, photo.digest);
    return staged;
  }
  return std::nullopt;
}

// The digest is copied from the row and not computed again, so the bytes must be those load_photo
// returned for this photo. Base64 makes the text a third longer: 300,000 bytes become 400,000
// characters.
pos_core::json::Value photo_request(std::string_view device_id, const PendingPhoto& photo, std::string_view bytes) {
  pos_core::json::Value o = pos_core::json::Value::object();
  o.push_member("device_id", device_id);
  o.push_member("local_id", photo.local_id);
  o.push_member("photo", pos_core::base64::encode(bytes));
  o.push_member("sha256", photo.digest);
  return o;
}

RestResult<void> photo_sent(pos_core::db::Connection& conn, std::string_view table, const PendingPhoto& photo,
                            pos_core::clock::Instant now) {
  // Matching no row is still a success. The time stored here starts the period after which
  // clear_photos drops the file.
  TRY(conn.execute(fmt::format("UPDATE {} SET photo_state = 'sent', photo_sent_at = ?1 WHERE local_id = ?2 "
                               "AND photo_sha256 = ?3 AND photo_state = 'pending'",
                               table),
                   pos_core::clock::iso(now), photo.local_id, photo.digest));
  return {};
}

RestResult<bool> photo_failed(pos_core::db::Connection& conn, std::string_view table, const PendingPhoto& photo,
                              std::string_view text, bool permanent) {
  // SQL reads the old row on every right-hand side, hence the + 1 in both places: with 19 attempts
  // stored, 19 + 1 >= 20 gives "failed", while 18 stays "pending".
  TRY(conn.execute(fmt::format("UPDATE {} SET photo_attempts = photo_attempts + 1, photo_error = ?1, "
                               "photo_state = CASE WHEN ?2 OR photo_attempts + 1 >= ?3 THEN 'failed' "
                               "ELSE photo_state END "
                               "WHERE local_id = ?4 AND photo_sha256 = ?5 AND photo_state = 'pending'",
                               table),
                   text, permanent, kPhotoTries, photo.local_id, photo.digest));
  // The state is read back because the update may have matched nothing; the answer then tells of
  // the row as it stands now.
  auto state = TRY(conn.query_text(fmt::format("SELECT photo_state FROM {} WHERE local_id = ?1", table),
                                   photo.local_id));
  return state == "failed";
}

RestResult<void> clear_photos(pos_core::db::Connection& conn, std::string_view table, pos_core::clock::Instant now) {
  auto dir = photos::dir_of(conn);
  if (!dir) return {};
  std::error_code ec;
  std::filesystem::directory_iterator it(*dir, ec);
  if (ec) return {};
  // The cutoff is compared as text, which works because photo_sent_at is written by the same
  // clock::iso.
  const std::string cutoff = pos_core::clock::iso(now - kSentPhotoKept);
  std::set<std::string, std::less<>> needed;
  {
    // Without the IS NOT NULL test, a sent row with no time would make the condition NULL, NOT
    // would keep it NULL, and the file would be deleted as not needed. A failing query returns
    // before anything is deleted.
    auto st = TRY(conn.prepare(fmt::format(
        "SELECT local_id, photo_sha256 FROM {} WHERE photo_sha256 IS NOT NULL AND NOT "
        "(photo_state = 'sent' AND photo_sent_at IS NOT NULL AND photo_sent_at <= ?1)",
        table)));
    TRY(st.bind(1, cutoff));
    while (TRY(st.step())) {
      // Both names are kept, since the photo may be in its final place or still staged.
      needed.insert(photos::file_name(st.text_view(0)));
      needed.insert(photos::part_name(st.text_view(0), st.text_view(1)));
    }
  }
  // Paths are collected first, so the folder does not change while it is being listed. A listing
  // error ends the walk, and what was collected until then is still removed.
  std::vector<std::filesystem::path> doomed;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string name = pos_core::utf8::valid(it->path().filename().string());
    if (!needed.contains(name)) doomed.push_back(it->path());
  }
  // unlink(2) removes a file or a link by name and never a folder's contents.
  for (const auto& path : doomed) (void)::unlink(path.c_str());
  return {};
}

bool permanent_failure(error::ErrorCode code) {
  // Other codes use up the attempts instead. A core Validation that starts with "Conflict:"
  // converts to Conflict and is therefore not permanent.
  return code == error::ErrorCode::Validation || code == error::ErrorCode::NotFound ||
         code == error::ErrorCode::Permission;
}

}  // namespace restaurant_core::expenses
