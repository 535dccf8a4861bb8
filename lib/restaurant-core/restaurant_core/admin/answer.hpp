// Reading the server's answer to a direct outlet-settings call.
//
// - `answer(status, body)`: 200-299 gives the body's "message" member (null
//   when the body is not an object or has none). Any other status is one
//   RestError by status: 401/403 Permission "The server refused: not
//   permitted"; 502/503/504 Offline "Needs internet: outlet settings are
//   changed on the server, which cannot be reached now" (always); other
//   5xx Server "The server could not make the change; try again"; anything
//   else Validation "The server refused the change". The server's own text,
//   when it gives one, replaces the fixed text (never for 502-504): first
//   "_server_messages" (a text holding a JSON array, read by
//   `server_message`, joined by "; "), else "exception" (after its first
//   ": "), else "message", each without markup.
// - `server_message`: the user texts of such an array, in order: an object's
//   text "message"; a text parsed as JSON (an object's text "message",
//   nothing for other JSON, the text itself when it is not JSON); each
//   without markup, blank ones dropped.
// - `strip_tags`: the text without every run from "<" to the next ">" (an
//   unclosed "<" drops the rest; a lone ">" stays), trimmed.
//
// Pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pos_core/json/value.hpp"
#include "restaurant_core/error.hpp"

namespace restaurant_core::admin {

inline constexpr std::string_view kNeedsInternet =
    "Needs internet: outlet settings are changed on the server, which cannot be reached now";

RestResult<pos_core::json::Value> answer(std::uint16_t status, const pos_core::json::Value& body);
std::vector<std::string> server_message(const pos_core::json::Array& messages);
std::string strip_tags(std::string_view text);

}  // namespace restaurant_core::admin
