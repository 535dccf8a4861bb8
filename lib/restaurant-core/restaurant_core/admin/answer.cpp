/*
 * Turns the server's reply to a settings change into either the value it carries or one error for
 * the screen. `answer` picks the kind of error and a fixed text from the status, then lets
 * `server_text` replace that text with the server's own. `server_text` tries three members of the
 * body in turn and uses `server_message` for the one that holds a list.
 */
#include "restaurant_core/admin/answer.hpp"

#include <optional>

#include "pos_core/erp/reply.hpp"

namespace restaurant_core::admin {

namespace json = pos_core::json;

namespace {

// A member of another type counts as absent, so a "message" that is an object does not end up as
// error text.
std::optional<std::string> text_member(const json::Value& v, std::string_view key) {
  const json::Value* m = v.find(key);
  if (!m || !m->is_string()) return std::nullopt;
  return m->as_string();
}

// Testing for empty is enough because callers pass text that `strip_tags` has already trimmed.
std::optional<std::string> nonblank(std::string text) {
  if (text.empty()) return std::nullopt;
  return text;
}

// The server's own wording in a refusal body, first found wins.
std::optional<std::string> server_text(const json::Value& body) {
  if (!body.is_object()) return std::nullopt;
  if (auto messages = text_member(body, "_server_messages")) {
    // Text that is not a JSON array, or an array that yields no texts, is no failure: control
    // falls through to "exception" and then to "message".
    if (auto parsed = json::parse(*messages); parsed && parsed->is_array()) {
      std::string joined;
      for (const std::string& text : server_message(parsed->as_array())) {
        if (!joined.empty()) joined += "; ";
        joined += text;
      }
      if (!joined.empty()) return joined;
    }
  }
  if (auto exception = text_member(body, "exception")) {
    // Only the first ": " separates the type, so "A: B: c" gives "B: c"; without one the whole
    // text is used.
    const std::size_t colon = exception->find(": ");
    const std::string rest = colon == std::string::npos ? *exception : exception->substr(colon + 2);
    if (auto text = nonblank(strip_tags(rest))) return text;
  }
  if (auto message = text_member(body, "message"))
    if (auto text = nonblank(strip_tags(*message))) return text;
  return std::nullopt;
}

}  // namespace

RestResult<json::Value> answer(std::uint16_t status, const json::Value& body) {
  if (status >= 200 && status <= 299) {
    if (const json::Value* message = body.is_object() ? body.find("message") : nullptr) return *message;
    return json::Value(nullptr);
  }
  // Returns before `server_text` is asked, so a body sent with these statuses does not show.
  if (status >= 502 && status <= 504) return std::unexpected(RestError(ErrorCode::Offline, std::string(kNeedsInternet)));
  ErrorCode kind = ErrorCode::Validation;
  std::string text = "The server refused the change";
  if (status == 401 || status == 403) {
    kind = ErrorCode::Permission;
    text = "The server refused: not permitted";
  } else if (status >= 500 && status <= 599) {
    kind = ErrorCode::Server;
    text = "The server could not make the change; try again";
  }
  if (auto own = server_text(body)) text = std::move(*own);
  return std::unexpected(RestError(kind, std::move(text)));
}

std::vector<std::string> server_message(const json::Array& messages) {
  std::vector<std::string> out;
  for (const json::Value& entry : messages) {
    std::optional<std::string> found;
    if (entry.is_object()) {
      found = text_member(entry, "message");
    } else if (entry.is_string()) {
      auto parsed = json::parse(entry.as_string());
      if (!parsed)
        found = entry.as_string();
      else if (parsed->is_object())
        found = text_member(*parsed, "message");
    }
    // Skips entries without a text, such as a number or an object lacking "message"; a text made
    // of markup alone is dropped by the next check.
    if (!found) continue;
    if (std::string plain = strip_tags(*found); !plain.empty()) out.push_back(std::move(plain));
  }
  return out;
}

std::string strip_tags(std::string_view text) { return pos_core::erp::reply::strip_tags(text); }

}  // namespace restaurant_core::admin
