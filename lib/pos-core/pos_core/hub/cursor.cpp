#include "pos_core/hub/cursor.hpp"

#include <charconv>

#include "pos_core/base/text.hpp"

namespace pos_core::hub::push {

namespace {

std::optional<std::int64_t> integer(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  for (char c : s)
    if (c < '0' || c > '9') return std::nullopt;
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  if (negative) return v == 0 ? std::optional<std::int64_t>(0) : std::optional<std::int64_t>(-1);
  if (v > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
  return static_cast<std::int64_t>(v);
}

bool hex_run(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

}  // namespace

std::string cursor_text(std::string_view stream_id, std::int64_t seq) {
  return std::string(stream_id) + "." + std::to_string(seq);
}

Resume resume_at(std::optional<std::string_view> sent, std::string_view stream_id, std::int64_t head,
                 std::int64_t pruned_through) {
  const Resume reset{head, true};
  if (!sent) return Resume{head, false};
  const std::string_view t = pos_core::text::trim(*sent);
  if (t.empty()) return Resume{head, false};
  if (t.size() > 64) return reset;
  std::optional<std::int64_t> seq;
  if (const std::size_t dot = t.rfind('.'); dot != std::string_view::npos) {
    const std::string_view stream = t.substr(0, dot);
    if (!hex_run(stream) || pos_core::text::ascii_lower(stream) != pos_core::text::ascii_lower(stream_id))
      return reset;
    seq = integer(t.substr(dot + 1));
  } else {
    seq = integer(t);
  }
  if (!seq || *seq < 0 || *seq > head || *seq < pruned_through) return reset;
  return Resume{*seq, false};
}

}  // namespace pos_core::hub::push
