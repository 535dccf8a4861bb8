#include "pos_core/service/required_text.hpp"

#include <fmt/format.h>

#include "pos_core/base/text.hpp"
#include "pos_core/base/utf8.hpp"

namespace pos_core::service {

bool is_control(char32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F); }

Result<std::string> required_text(std::string_view text, std::size_t max_chars, std::string_view label) {
  const std::string_view trimmed = text::trim(text);
  if (trimmed.empty()) return error::fail(error::validation(fmt::format("{} is required", label)));
  if (utf8::count(trimmed, max_chars + 1) > max_chars)
    return error::fail(error::validation(fmt::format("{} is limited to {} characters", label, max_chars)));
  for (std::size_t i = 0; i < trimmed.size();) {
    const auto d = utf8::next(trimmed, i);
    if (is_control(d.cp) && d.cp != '\t' && d.cp != '\n')
      return error::fail(error::validation(fmt::format("{} contains invalid characters", label)));
    i += d.len;
  }
  return std::string(trimmed);
}

}  // namespace pos_core::service
