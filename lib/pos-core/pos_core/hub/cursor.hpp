// Where a reader of the hub's push log resumes: the cursor texts of the log
// and the rule that decides whether a cursor a reader sent back is usable.
//
// A cursor is the log's stream id, ".", and a decimal seq (`cursor_text`).
// `resume_at(sent, stream_id, head, pruned_through)`: no text, or one blank
// after trimming, starts at the head without reset. Otherwise the trimmed
// text must have at most 64 characters; with a "." the part before the last
// "." must be a non-empty run of hexadecimal digits equal to the stream id
// ignoring ASCII case, the part after it an integer; without one the whole
// text is an integer (of the same stream). An integer may carry one leading
// "+" or "-" and must fit 64 bits. A usable cursor is not negative and lies
// within pruned_through..head; anything else resets to the head.
//
// Pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pos_core::hub::push {

struct Resume {
  std::int64_t cursor = 0;
  bool reset = false;
  bool operator==(const Resume&) const = default;
};

std::string cursor_text(std::string_view stream_id, std::int64_t seq);
Resume resume_at(std::optional<std::string_view> sent, std::string_view stream_id, std::int64_t head,
                 std::int64_t pruned_through);

}  // namespace pos_core::hub::push
