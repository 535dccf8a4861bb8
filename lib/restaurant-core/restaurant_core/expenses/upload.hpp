// The database and file steps of the bill photo upload, and the rules that
// judge its outcomes.
//
// - `pending_photos`: at most 10 photos waiting ("pending", a digest and a
//   server name), oldest change first.
// - `load_photo`: the final file when its digest matches, else the staged
//   file of that digest (then put in place); none otherwise, so a missing
//   file and a file with other bytes are alike.
// - `photo_sent` / `photo_failed` change a row only while it still holds
//   the same digest and is "pending": an outcome that arrives after the
//   expense got a new photo changes nothing. A failure counts one attempt;
//   it gives up ("failed") when permanent or at the 20th attempt.
// - `clear_photos` deletes every entry of the photo folder that no expense
//   needs (files of photos sent more than 7 days ago included), by name,
//   links as links, never recursing; a failed deletion is ignored.
// - `permanent_failure`: validation, not_found and permission.
//
// Each runs inside one database task (the connection's lock held), so the
// file steps never overlap an expense write's own photo steps.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos_core/base/clock.hpp"
#include "pos_core/db/connection.hpp"
#include "pos_core/json/value.hpp"
#include "restaurant_core/error.hpp"

namespace restaurant_core::expenses {

inline constexpr std::int64_t kPhotosPerRun = 10;
inline constexpr std::int64_t kPhotoTries = 20;
inline constexpr std::chrono::seconds kSentPhotoKept{604800};
inline constexpr std::string_view kNoFile = "The server gave no file for the photo";

struct PendingPhoto {
  std::string local_id;
  std::string digest;
  bool operator==(const PendingPhoto&) const = default;
};

// Sends one photo request: the answer, none when the server or the hub
// cannot be reached now, or the refusal.
using PhotoSend = std::function<RestResult<std::optional<pos_core::json::Value>>(const pos_core::json::Value&)>;

RestResult<std::vector<PendingPhoto>> pending_photos(pos_core::db::Connection& conn, std::string_view table);
std::optional<std::string> load_photo(pos_core::db::Connection& conn, const PendingPhoto& photo);
pos_core::json::Value photo_request(std::string_view device_id, const PendingPhoto& photo, std::string_view bytes);
RestResult<void> photo_sent(pos_core::db::Connection& conn, std::string_view table, const PendingPhoto& photo,
                            pos_core::clock::Instant now);
// Whether the photo is now given up.
RestResult<bool> photo_failed(pos_core::db::Connection& conn, std::string_view table, const PendingPhoto& photo,
                              std::string_view text, bool permanent);
RestResult<void> clear_photos(pos_core::db::Connection& conn, std::string_view table, pos_core::clock::Instant now);
bool permanent_failure(error::ErrorCode code);

}  // namespace restaurant_core::expenses
