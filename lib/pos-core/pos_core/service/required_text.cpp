/*
 * Cleans text typed by a user and loads the two things a service needs before it can work, the
 * device and the profile. `required_text` builds on `clean_text` and turns its "none" into a
 * refusal, while the two loaders turn a missing row into a not-configured error.
 */
#include "pos_core/service/required_text.hpp"

#include <fmt/format.h>

#include "pos_core/base/text.hpp"
#include "pos_core/base/utf8.hpp"

namespace pos_core::service {

bool is_control(char32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F); }

Result<std::optional<std::string>> clean_text(std::optional<std::string_view> text, std::size_t max_chars,
                                              std::string_view label) {
  if (!text) return std::optional<std::string>{};
  const std::string_view trimmed = text::trim(*text);
  if (trimmed.empty()) return std::optional<std::string>{};
  // Counts code points, not bytes, and asks for one more than the limit, which is enough to know
  // it is passed.
  if (utf8::count(trimmed, max_chars + 1) > max_chars)
    return error::fail(error::validation(fmt::format("{} is limited to {} characters", label, max_chars)));
  for (std::size_t i = 0; i < trimmed.size();) {
    const auto d = utf8::next(trimmed, i);
    // Trimming has already happened, so a tab or newline allowed here is one inside the text.
    if (is_control(d.cp) && d.cp != '\t' && d.cp != '\n')
      return error::fail(error::validation(fmt::format("{} contains invalid characters", label)));
    i += d.len;
  }
  return std::optional<std::string>{std::string(trimmed)};
}

Result<std::string> required_text(std::string_view text, std::size_t max_chars, std::string_view label) {
  auto cleaned = TRY(clean_text(text, max_chars, label));
  if (!cleaned) return error::fail(error::validation(fmt::format("{} is required", label)));
  return std::move(*cleaned);
}

Result<repo::device::DeviceRow> require_device(db::Connection& conn) {
  auto row = TRY(repo::device::load(conn));
  // A row alone is not enough: `view()` gives nothing while the registration is incomplete, for
  // example without an offline prefix.
  if (!row || !row->view()) return error::fail(error::not_configured("This till is not registered yet"));
  return std::move(*row);
}

Result<repo::profile::Profile> require_profile(db::Connection& conn) {
  auto profile = TRY(repo::profile::load(conn));
  if (!profile) return error::fail(error::not_configured("POS Profile has not been downloaded yet"));
  return std::move(*profile);
}

}  // namespace pos_core::service
