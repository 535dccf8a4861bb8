/*
 * Checks typed set-up input and server-issued values before they are used or stored. The text
 * validators take a view and return an owned copy of the accepted value, so the caller's buffer
 * may go away afterwards. User names and credential parts are trimmed before their length is
 * tested; passwords are taken as they are.
 */
#include "pos_core/device/setup_checks.hpp"

#include <fmt/format.h>

#include "pos_core/erp/http.hpp"
#include "pos_core/service/required_text.hpp"
#include "pos_core/base/text.hpp"
#include "pos_core/base/utf8.hpp"

namespace pos_core::device {

namespace {

bool ascii_alnum(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

}  // namespace

Result<std::string> normalize_server_address(std::string_view text) {
  auto url = erp::http::normalize_server_url(text);
  if (!url) return error::fail(error::validation(std::move(url).error()));
  return std::move(*url);
}

Result<std::string> validate_user_name(std::string_view text) {
  const std::string_view user = text::trim(text);
  if (user.empty()) return error::fail(error::validation("Username is required"));
  bool bad = utf8::count(user, kMaxUserNameChars + 1) > kMaxUserNameChars;
  // Steps by the decoded length, so a multi-byte character is tested once as a code point: the
  // bytes C2 80 are seen as U+0080 and refused. The loop is skipped when the length has already
  // failed.
  for (std::size_t i = 0; !bad && i < user.size();) {
    const auto d = utf8::next(user, i);
    bad = service::is_control(d.cp);
    i += d.len;
  }
  if (bad) return error::fail(error::validation("Username contains invalid characters"));
  return std::string(user);
}

Result<std::string> validate_password(std::string_view text) {
  if (text.empty()) return error::fail(error::validation("Password is required"));
  if (text.size() > kMaxPasswordBytes) return error::fail(error::validation("Password is too long"));
  return std::string(text);
}

Result<std::string> validate_credential_part(std::string_view text, std::string_view label) {
  const std::string_view part = text::trim(text);
  if (part.empty()) return error::fail(error::validation(fmt::format("{} is required", label)));
  bool bad = part.size() > kMaxCredentialPartBytes;
  // A byte of 0x80 or above fails whether `char` is signed (below '!') or unsigned (above '~').
  // The colon is refused because the pair is stored as "KEY:SECRET" and must split in one place.
  for (char c : part) bad = bad || c < '!' || c > '~' || c == ':';
  if (bad) return error::fail(error::validation(fmt::format("{} contains invalid characters", label)));
  return std::string(part);
}

bool valid_offline_prefix(std::string_view prefix) {
  if (prefix.empty() || prefix.size() > kMaxOfflinePrefixBytes) return false;
  for (char c : prefix)
    if (!ascii_alnum(c) && c != '_' && c != '-') return false;
  return true;
}

CoreError login_error(erp::ErpError e) {
  // The status is tested too because a 403 also arrives as Unauthorized; it can mean a disabled
  // user, so it must not be reported as a wrong password.
  if (e.kind == erp::ErpError::Unauthorized && e.status == 401)
    return error::auth("Invalid username or password");
  return erp::to_core(std::move(e));
}

}  // namespace pos_core::device
