// The outlet hub's request router: which handler a request reaches and the
// pure steps every handler shares (no network, no application object).
//
// `choose(path, has_extensions)` by the path as sent (no decoding, case
// sensitive), in order: at least 12 bytes beginning "/api/method/": Method;
// without hub extensions everything else is Static; exactly "/hub/session":
// Session; "/hub/x/" + EXT + "/" + sub: sub "events" is Events, sub
// beginning "rpc/" is Rpc (the command is the rest, possibly empty or with
// further "/"); anything else Static.
//
// `method_call(path, verb, prefixes, is_update)` checks a method path: the
// name after "/api/method/" must begin with a known prefix (the core's is
// cut off, an extension's kept) and the part after it be 1 to 64 bytes of
// a-z, 0-9, "_" and "." (else 404 "Failed to get method for " + path); POST
// goes on, and GET only for a dispatch name beginning "update." or one that
// `is_update` takes (else 405).
//
// `RequestHead::header(name)`: the first value of the header (names compared
// without case) when it is visible ASCII and tabs only. `parse_query`: pairs
// split at "&" (empty pieces skipped, the first 32 kept), each at its first
// "=", both sides percent-decoded. `percent_decode`: "%XY" of two
// hexadecimal digits with bytes left after it, "+" as a space, the rest
// copied; the result read as UTF-8 (U+FFFD for invalid sequences).
// `declared_length`: a content-length of digits with an optional "+" that
// fits 64 bits, else none. `same_origin(head, json_body)`: with a JSON body
// the content type must begin "application/json" (trimmed, any case); a
// non-empty visible "sec-fetch-site" must be "none" or "same-origin"; an
// origin, when visible, must equal "https://" + host (ASCII case ignored).
// `read_json(body)`: an empty body is {}; else a JSON object (depth at most
// 128), else 417 "Request body must be a JSON object".
//
// Answers: `error_body` is the ERP form {"_server_messages", "error",
// "exc_type"} (keys in byte order); `command_body` the command form {"code",
// "message", "retryable"} with "unavailable" and "rate_limited" shown as
// "offline"; `error_status` the error's status when in 100..999, else 500.
// `client_json` writes a caller; `cookie(value, max_age)` the screen's
// cookie, none when it would not be a valid header value. `sse` writes one
// event frame.
//
// Pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pos_core/erp/method_prefixes.hpp"
#include "pos_core/extension/hub.hpp"
#include "pos_core/hub/service.hpp"
#include "pos_core/json/schema.hpp"
#include "pos_core/json/value.hpp"

namespace pos_core::hub::server {

using service::HubError;
using Query = std::vector<std::pair<std::string, std::string>>;

inline constexpr std::string_view kMethodPath = "/api/method/";
inline constexpr std::string_view kSessionPath = "/hub/session";
inline constexpr std::string_view kExtensionPath = "/hub/x/";
inline constexpr std::uint64_t kMaxBody = 8'388'608;
inline constexpr std::size_t kMaxQueryPairs = 32;
inline constexpr std::size_t kMaxMethodName = 64;
inline constexpr std::uint32_t kCookieAge = 31'536'000;

struct RequestHead {
  std::string method;  // "GET", "POST", ...
  std::string target;  // path and query as sent
  std::vector<std::pair<std::string, std::string>> headers;

  std::string_view path() const;
  std::optional<std::string_view> query() const;
  std::optional<std::string> header(std::string_view name) const;
};

enum class Handler { Method, Session, Rpc, Events, Static };

struct Route {
  Handler handler = Handler::Static;
  std::string ext;
  std::string command;
  bool operator==(const Route&) const = default;
};

Route choose(std::string_view path, bool has_extensions);

struct MethodCall {
  std::string name;  // the dispatch name
  bool get = false;
  bool operator==(const MethodCall&) const = default;
};

std::expected<MethodCall, HubError> method_call(std::string_view path, std::string_view verb,
                                                const erp::MethodPrefixes& prefixes,
                                                const std::function<bool(std::string_view)>& is_update);

std::string percent_decode(std::string_view text);
Query parse_query(std::optional<std::string_view> query);
// The first pair's value with that key.
std::optional<std::string> query_value(const Query& query, std::string_view key);
std::optional<std::uint64_t> declared_length(const RequestHead& head);
bool same_origin(const RequestHead& head, bool json_body);
std::expected<json::Value, HubError> read_json(std::string_view body);

HubError method_not_allowed();
HubError too_large();
HubError not_json();
HubError no_method(std::string_view path);
HubError shutting_down();
HubError cross_site();

unsigned error_status(const HubError& error);
std::string error_body(const HubError& error);
std::string command_body(const HubError& error);

json::Value client_json(const extension::hub::HubCaller& caller);
// "/hub/session" as a screen's page calls it: POST {"code", "name",
// "want_token"}, answered with `client_json` (and "token" when asked).
json::schema::Call session_call();
std::optional<std::string> cookie(std::string_view value, std::uint32_t max_age);
std::string sse(std::optional<std::string_view> id, std::string_view event, const json::Value& data);

}  // namespace pos_core::hub::server
