// Judging the HTTP answer of an ERP method call.
//
// Turns (status, body, Retry-After) into the call's payload or its ErpError,
// the same way for every transport: a 2xx JSON object gives its "message"
// member, other 2xx JSON is given whole, a 2xx body that is not JSON fails
// with BadResponse "response is not JSON"; an error status draws its text from
// the Frappe-style body ("_server_messages", "message" or the last line of
// "exception", tags stripped; else exc_type, else the reason phrase) and picks
// the kind by status (401/403 Unauthorized or RekeyRequired, 404 NotFound or
// Rejected, 429 RateLimited, 5xx Server, anything else Rejected). The
// Retry-After seconds go with a 429 and with a 503.
//
// Pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pos_core/erp/error.hpp"
#include "pos_core/json/value.hpp"

namespace pos_core::erp::reply {

// The whole seconds of a Retry-After value: visible ASCII, trimmed, one
// optional "+", then decimal digits that fit 64 bits; anything else (an HTTP
// date, a negative number, a lone sign, an empty value) gives none.
std::optional<std::uint64_t> retry_after_seconds(std::string_view value);

// Drops every "<...>" tag (an unclosed "<" drops the rest), then trims.
std::string strip_tags(std::string_view text);

// The standard reason phrase of a status ("Bad Gateway"), empty when the
// status has none.
std::string_view reason_phrase(std::uint16_t status);

struct ErrorText {
  std::string message;
  std::optional<std::string> exc_type;
};

// The message and exception name of an error answer; `body` is the parsed
// body, none when it was not JSON.
ErrorText error_text(std::uint16_t status, const json::Value* body);

// The ErpError of an error status (outside 200-299).
ErpError error_for(std::uint16_t status, const json::Value* body, std::optional<std::uint64_t> retry_after);

// The payload of an answer, or its failure. The body is parsed in raw mode
// (members in source order, duplicates kept) so record readers can still
// report a key given twice.
ErpResult<json::Value> judge(std::uint16_t status, std::string_view body,
                             std::optional<std::uint64_t> retry_after);

}  // namespace pos_core::erp::reply
