/*
 * Turns update failures into text: a fixed sentence per kind for the screen, and the kind's name
 * with the full text for streams.
 */
#include "tavelo_restaurant_lib/updates/failure.hpp"

namespace tavelo_restaurant_lib::updates {

// The ellipsis comes on top of `max_bytes`: it takes three bytes in UTF-8, so a text cut at 160
// can be up to 163 bytes long.
std::string cut_text(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return std::string(text);
  // `text[end]` is the first byte left out and exists because the text is longer than the limit.
  // If it continues a character, `end` moves back to that character's first byte: "x" followed by
  // 80 "é" is 161 bytes, byte 160 is a second half, and the cut falls at 159.
  std::size_t end = max_bytes;
  // A byte 10xxxxxx continues the character before it.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return std::string(text.substr(0, end)) + "\u2026";
}

std::string short_error(const UpdateFailure& f) {
  switch (f.kind) {
    case FailureKind::InvalidResponse:
      return "The server sent an invalid update response";
    case FailureKind::NoRelease:
      return "The server did not return update information";
    case FailureKind::Timeout:
      return "The update server did not answer in time";
    case FailureKind::Unreachable:
      return "Update server not reachable (offline?)";
    case FailureKind::Interrupted:
      return "The download was interrupted";
    case FailureKind::NoPlatform:
      return "No update is published for this platform";
    case FailureKind::DownloadFailed: {
      // Backticks are taken off the two ends alone; those inside the text stay.
      std::string_view m = f.text;
      while (!m.empty() && m.front() == '`') m.remove_prefix(1);
      while (!m.empty() && m.back() == '`') m.remove_suffix(1);
      return "Download failed: " + std::string(m);
    }
    case FailureKind::BadSignature:
      return "The update's signature is not valid, so it was rejected";
    case FailureKind::InsecureEndpoint:
      return "Updates need an https:// server";
    case FailureKind::Other:
      break;
  }
  // Reached for `Other`, whose own text is the message.
  return cut_text(f.text, 160);
}

std::string_view kind_name(FailureKind kind) {
  switch (kind) {
    case FailureKind::InvalidResponse: return "InvalidResponse";
    case FailureKind::NoRelease: return "NoRelease";
    case FailureKind::Timeout: return "Timeout";
    case FailureKind::Unreachable: return "Unreachable";
    case FailureKind::Interrupted: return "Interrupted";
    case FailureKind::NoPlatform: return "NoPlatform";
    case FailureKind::DownloadFailed: return "DownloadFailed";
    case FailureKind::BadSignature: return "BadSignature";
    case FailureKind::InsecureEndpoint: return "InsecureEndpoint";
    case FailureKind::Other: return "Other";
  }
  // Covers a value that is none of the enumerators.
  return "Other";
}

std::ostream& operator<<(std::ostream& os, const UpdateFailure& f) {
  return os << kind_name(f.kind) << "(" << f.text << ")";
}

}  // namespace tavelo_restaurant_lib::updates
