/*
 * Sorts a hub request by its undecoded path, turns raw header, query and body text into checked
 * values, and builds the JSON, cookie and event text for the answers. `choose` comes first;
 * `method_call` relies on it, because it cuts the method prefix off the path without looking for
 * it. `declared_length` and parts of `same_origin` read headers through `RequestHead::header`.
 * Refusals are `HubError` values from small factories, which `error_status` with `error_body` or
 * `command_body` can turn into a reply. No state is kept between calls.
 */
#include "pos_core/hub/router.hpp"

#include <charconv>

#include "pos_core/base/utf8.hpp"
#include "pos_core/hub/credential.hpp"

namespace pos_core::hub::server {

namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// Bytes from 0x80 up fail whether `char` is signed (they are negative, so below 0x20) or unsigned
// (above 0x7e).
bool visible_value(std::string_view v) {
  for (char c : v)
    if (!(c == '\t' || (c >= 0x20 && c <= 0x7e))) return false;
  return true;
}

// Returns a view into the caller's text, which must outlive the result.
std::string_view trim_ascii(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// -1 marks a byte that is no hex digit, so the sign must be tested before two digits are combined.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%" is not in the set, so a percent-encoded method name is refused, not decoded.
bool method_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.'; }

}  // namespace

// Without "?", `find` gives npos and `substr` keeps the whole target. A target such as "?a=1" has
// an empty path and becomes "/". Otherwise the view points into `target` and is valid only while
// that string is unchanged.
std::string_view RequestHead::path() const {
  const std::string_view t = target;
  const std::string_view p = t.substr(0, t.find('?'));
  return p.empty() ? std::string_view("/") : p;
}

std::optional<std::string_view> RequestHead::query() const {
  const std::string_view t = target;
  const std::size_t q = t.find('?');
  if (q == std::string_view::npos) return std::nullopt;
  // For "/x?" q + 1 equals the size, which `substr` allows, so the result is an empty query and
  // not none.
  return t.substr(q + 1);
}

std::optional<std::string> RequestHead::header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (iequals(k, name)) return visible_value(v) ? std::optional<std::string>(v) : std::nullopt;
  return std::nullopt;
}

Route choose(std::string_view path, bool has_extensions) {
  if (path.size() >= kMethodPath.size() && path.starts_with(kMethodPath)) return Route{Handler::Method, {}, {}};
  if (!has_extensions) return Route{};
  if (path == kSessionPath) return Route{Handler::Session, {}, {}};
  if (path.starts_with(kExtensionPath)) {
    // "/hub/x/ext/rpc/get_orders" leaves "ext/rpc/get_orders"; the first slash is at 3, so ext is
    // "ext", sub is "rpc/get_orders", and dropping its 4-byte "rpc/" gives the command.
    const std::string_view rest = path.substr(kExtensionPath.size());
    const std::size_t slash = rest.find('/');
    if (slash != std::string_view::npos) {
      const std::string_view ext = rest.substr(0, slash);
      const std::string_view sub = rest.substr(slash + 1);
      if (sub == "events") return Route{Handler::Events, std::string(ext), {}};
      if (sub.starts_with("rpc/")) return Route{Handler::Rpc, std::string(ext), std::string(sub.substr(4))};
    }
  }
  return Route{};
}

std::expected<MethodCall, HubError> method_call(std::string_view path, std::string_view verb,
                                                const erp::MethodPrefixes& prefixes,
                                                const std::function<bool(std::string_view)>& is_update) {
  // The path must be one that `choose` sent to Method: `substr` throws std::out_of_range when it
  // is shorter than the prefix.
  const std::string_view full = path.substr(kMethodPath.size());
  auto split = prefixes.split(full);
  if (!split) return std::unexpected(no_method(path));
  const std::string& local = split->local;
  // The limit counts the part after the prefix, so an extension's full dispatch name may be longer
  // than 64 bytes.
  if (local.empty() || local.size() > kMaxMethodName) return std::unexpected(no_method(path));
  for (char c : local)
    if (!method_char(c)) return std::unexpected(no_method(path));
  if (verb == "POST") return MethodCall{split->name, false};
  // The name was checked first, so a wrong verb on a malformed name is a 404, not a 405. An
  // extension's dispatch name keeps its prefix and so does not begin with "update."; its update
  // methods pass through `is_update`, which may be empty.
  if (verb == "GET" && (split->name.starts_with("update.") || (is_update && is_update(split->name))))
    return MethodCall{split->name, true};
  return std::unexpected(method_not_allowed());
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Both digits must lie inside the text: "%41" has size 3 and 0 + 2 < 3 holds, while "%2" fails
    // the test and its "%" is copied below.
    if (c == '%' && i + 2 < text.size()) {
      const int hi = hex_value(text[i + 1]);
      const int lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
      // Only the "%" is consumed, so the next two bytes are examined again: "%%41" becomes "%A".
      out += '%';
      continue;
    }
    out += c == '+' ? ' ' : c;
  }
  // Checked once the bytes are joined, since one character can span several escapes, as "%C3%A9"
  // does.
  return utf8::valid(out);
}

Query parse_query(std::optional<std::string_view> query) {
  Query out;
  if (!query) return out;
  std::string_view rest = *query;
  // Empty pieces add no pair and so do not count towards the limit.
  while (out.size() < kMaxQueryPairs) {
    const std::size_t amp = rest.find('&');
    const std::string_view piece = rest.substr(0, amp);
    if (!piece.empty()) {
      // Splitting comes before decoding, so escaped separators stay data: "a=b%3Dc" gives key "a"
      // and value "b=c".
      const std::size_t eq = piece.find('=');
      if (eq == std::string_view::npos)
        out.emplace_back(percent_decode(piece), std::string());
      else
        out.emplace_back(percent_decode(piece.substr(0, eq)), percent_decode(piece.substr(eq + 1)));
    }
    if (amp == std::string_view::npos) break;
    rest.remove_prefix(amp + 1);
  }
  return out;
}

std::optional<std::string> query_value(const Query& query, std::string_view key) {
  for (const auto& [k, v] : query)
    if (k == key) return v;
  return std::nullopt;
}

std::optional<std::uint64_t> declared_length(const RequestHead& head) {
  auto v = head.header("content-length");
  if (!v) return std::nullopt;
  std::string_view s = *v;
  // std::from_chars takes no leading plus sign, so one is removed here; a second one fails the
  // digit check.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  for (char c : s)
    if (c < '0' || c > '9') return std::nullopt;
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  // A value over 64 bits passes the digit check and is caught here through `ec`.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return n;
}

bool same_origin(const RequestHead& head, bool json_body) {
  if (json_body) {
    auto type = head.header("content-type");
    if (!type) return false;
    std::string lowered;
    // Lowering the whole value makes the prefix test ignore case, and the prefix test lets
    // parameters such as "; charset=utf-8" follow.
    for (char c : trim_ascii(*type)) lowered += lower(c);
    if (!lowered.starts_with("application/json")) return false;
  }
  for (const auto& [k, v] : head.headers) {
    if (!iequals(k, "sec-fetch-site")) continue;
    if (v.empty()) return false;
    bool visible = true;
    for (char c : v) visible = visible && c > 0x20 && c <= 0x7e;
    if (visible && v != "none" && v != "same-origin") return false;
    break;
  }
  std::optional<std::string_view> origin;
  for (const auto& [k, v] : head.headers) {
    if (!iequals(k, "origin")) continue;
    bool visible = !v.empty();
    for (char c : v) visible = visible && c > 0x20 && c <= 0x7e;
    if (visible) origin = v;
    break;
  }
  if (!origin) return true;
  auto host = head.header("host");
  if (!host) return false;
  return iequals(*origin, "https://" + *host);
}

std::expected<json::Value, HubError> read_json(std::string_view body) {
  if (body.empty()) return json::Value::object();
  auto parsed = json::parse(body);
  if (!parsed || !parsed->is_object()) return std::unexpected(not_json());
  // Moves the value out of the local result to avoid copying the parsed tree.
  return std::move(*parsed);
}

HubError method_not_allowed() {
  // Starts from a validation error and replaces only the status; the other fields stay as
  // `validation` set them.
  HubError e = HubError::validation("Method not allowed");
  e.status = 405;
  return e;
}
HubError too_large() {
  HubError e = HubError::validation("Request is too large");
  e.status = 413;
  return e;
}
HubError not_json() { return HubError::validation("Request body must be a JSON object"); }
HubError no_method(std::string_view path) {
  return HubError::not_found("Failed to get method for " + std::string(path));
}
HubError shutting_down() { return HubError::unavailable("The branch master is shutting down"); }
HubError cross_site() { return HubError::permission("Cross-site request refused"); }

unsigned error_status(const HubError& error) {
  // Keeps the status to three digits, the form an HTTP status line needs.
  return error.status >= 100 && error.status <= 999 ? error.status : 500;
}

// `_server_messages` is encoded twice: the message object is written to a string, that string
// becomes an element of an array, and the array is written to a string again. A reader has to
// parse the same number of times. Members are pushed in byte order by hand, so a new one must go
// in its sorted place.
std::string error_body(const HubError& error) {
  json::Value message = json::Value::object();
  message.push_member("indicator", "red");
  message.push_member("message", error.message);
  json::Value list = json::Value::array();
  list.push(json::to_string(message));
  json::Value inner = json::Value::object();
  inner.push_member("code", error.code);
  inner.push_member("message", error.message);
  inner.push_member("retryable", error.retryable);
  json::Value body = json::Value::object();
  body.push_member("_server_messages", json::to_string(list));
  body.push_member("error", std::move(inner));
  body.push_member("exc_type", error.exc_type);
  return json::to_string(body);
}

std::string command_body(const HubError& error) {
  json::Value body = json::Value::object();
  // Both codes are folded into "offline", but `retryable` and the message still come from the
  // original error.
  const bool offline = error.code == "unavailable" || error.code == "rate_limited";
  body.push_member("code", offline ? std::string("offline") : error.code);
  body.push_member("message", error.message);
  body.push_member("retryable", error.retryable);
  return json::to_string(body);
}

// The two answer shapes repeat the members that `client_json` writes, so a change to one needs the
// same change in the other. Only the client shape has the optional token, which `client_json` does
// not write.
json::schema::Call session_call() {
  using namespace json::schema;
  using json::schema::text;
  Schema terminal = object({field("type", constant("terminal")), field("terminalId", text()), field("name", text()),
                            field("deviceId", text())});
  Schema client = object({field("type", constant("client")), field("clientId", text()), field("ext", text()),
                          field("kind", text()), field("name", text()),
                          field("scope", open_object({optional("station", text())})), optional("token", text())});
  return {.args = object({field("code", text()), optional("name", text()), optional("want_token", boolean())}),
          .answer = any_of({terminal, client})};
}

json::Value client_json(const extension::hub::HubCaller& caller) {
  json::Value v = json::Value::object();
  if (const auto* t = std::get_if<service::TerminalCtx>(&caller)) {
    v.push_member("type", "terminal");
    v.push_member("terminalId", t->terminal_id);
    v.push_member("name", t->name);
    v.push_member("deviceId", t->device_id);
    return v;
  }
  // std::get throws std::bad_variant_access if the caller holds neither type, so a new kind of
  // caller needs its own branch above.
  const auto& c = std::get<extension::hub::ClientCtx>(caller);
  v.push_member("type", "client");
  v.push_member("clientId", c.client_id);
  v.push_member("ext", c.extension);
  v.push_member("kind", c.kind);
  v.push_member("name", c.name);
  v.push_member("scope", c.scope);
  return v;
}

// The path "/hub/" covers both the session and the extension routes. A `max_age` of 0 makes a
// browser drop the cookie. The check runs over the finished text, so a line break in the value
// yields none and cannot split the header.
std::optional<std::string> cookie(std::string_view value, std::uint32_t max_age) {
  std::string out = std::string(channel::kCookieName) + "=" + std::string(value) +
                    "; Path=/hub/; Max-Age=" + std::to_string(max_age) + "; HttpOnly; Secure; SameSite=Strict";
  for (char c : out)
    if (!(c == '\t' || (c >= 0x20 && c <= 0x7e))) return std::nullopt;
  return out;
}

// The blank line ends the frame, and a client dispatches the event only then. `id` and `event` are
// written as given, so they must hold no line break. Without an id the line is left out, which
// leaves the client's last event id as it was.
std::string sse(std::optional<std::string_view> id, std::string_view event, const json::Value& data) {
  std::string out;
  if (id) out.append("id: ").append(*id).append("\n");
  out.append("event: ").append(event).append("\n");
  out.append("data: ").append(json::to_string(data)).append("\n\n");
  return out;
}

}  // namespace pos_core::hub::server
