// The failures of the self-update mechanism and their short texts for staff.
//
// Every step of the updater (check, download, verification, install) fails
// with one `UpdateFailure`: a kind that says what went wrong and the
// failure's own text, which is what the logs show. `short_error` turns a
// failure into the sentence the till's screen shows:
//
//   InvalidResponse   "The server sent an invalid update response"
//   NoRelease         "The server did not return update information"
//   Timeout           "The update server did not answer in time"
//   Unreachable       "Update server not reachable (offline?)"
//   Interrupted       "The download was interrupted"
//   NoPlatform        "No update is published for this platform"
//   DownloadFailed    "Download failed: " + the text without its surrounding backticks
//   BadSignature      "The update's signature is not valid, so it was rejected"
//   InsecureEndpoint  "Updates need an https:// server"
//   Other             the text itself, cut to 160 bytes (at a character
//                     boundary) with "…" appended when it is longer
//
// Failure texts never carry the Authorization value. Plain values and pure
// functions; safe from any thread.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>

namespace tavelo_restaurant_lib::updates {

enum class FailureKind {
  InvalidResponse,
  NoRelease,
  Timeout,
  Unreachable,
  Interrupted,
  NoPlatform,
  DownloadFailed,
  BadSignature,
  InsecureEndpoint,
  Other,
};

struct UpdateFailure {
  FailureKind kind = FailureKind::Other;
  std::string text;  // the failure's own text

  bool operator==(const UpdateFailure&) const = default;
};

inline UpdateFailure failure(FailureKind kind, std::string text) { return UpdateFailure{kind, std::move(text)}; }

std::string short_error(const UpdateFailure& failure);

// `text` when it has at most `max_bytes` bytes; otherwise its longest prefix
// of at most `max_bytes` bytes that ends at a UTF-8 character boundary,
// followed by "…".
std::string cut_text(std::string_view text, std::size_t max_bytes);

std::string_view kind_name(FailureKind kind);
std::ostream& operator<<(std::ostream& os, const UpdateFailure& f);

}  // namespace tavelo_restaurant_lib::updates
