/*
 * Turns an HTTP answer into a payload or an ErpError. judge parses the body once and, for a 2xx
 * status, returns the payload; for other statuses it passes the parsed body, or null when it was
 * not JSON, to error_for. error_for takes its wording from error_text and picks the error kind by
 * status, with the exception name and the re-key marks deciding the 404 and 403 cases.
 * retry_after_seconds stands apart: it reads the header text, and its result is what a caller can
 * pass to judge.
 */
#include "pos_core/erp/reply.hpp"

#include <vector>

namespace pos_core::erp::reply {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

// A null body, a body that is not an object, a missing key and a value of another type all give
// null, so callers need one test. The pointer refers into the body and is valid only as long as
// that is.
const std::string* string_member(const json::Value* body, std::string_view key) {
  if (!body || !body->is_object()) return nullptr;
  const json::Value* v = body->find(key);
  return v ? v->if_string() : nullptr;
}

// The text of one element of "_server_messages".
std::string server_message_text(const json::Value& element) {
  // A string element normally holds JSON text of its own: "{\"message\":\"first\"}" gives "first".
  // If it does not parse, or has no string "message", the string itself is the text.
  if (const std::string* s = element.if_string()) {
    auto inner = json::parse(*s);
    if (inner && inner->is_object())
      if (const json::Value* m = inner->find("message"); m && m->is_string()) return m->as_string();
    return *s;
  }
  if (element.is_object()) {
    if (const json::Value* m = element.find("message"); m && m->is_string()) return m->as_string();
  }
  // Elements such as 5 or {"x":1} give an empty text, which error_text drops.
  return {};
}

// The last line of an exception text, and in it the part after the first ": ".
std::string exception_text(std::string_view text) {
  // One final line break is removed first; otherwise the last line would be the empty text after
  // it. "line one\r\nKeyError: 'x'\r\n" becomes "KeyError: 'x'" and then "'x'".
  if (!text.empty() && text.back() == '\n') {
    text.remove_suffix(1);
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  }
  if (auto nl = text.rfind('\n'); nl != std::string_view::npos) text = text.substr(nl + 1);
  // Cuts at the first separator only, so "ValidationError: Qty: must be positive" keeps "Qty: must
  // be positive".
  if (auto sep = text.find(": "); sep != std::string_view::npos) text = text.substr(sep + 2);
  return std::string(text);
}

// Two marks count: an "error" object whose code is "rekey_required", or the exc_type
// "RekeyRequiredError". error_for asks this for a 403 alone; a 401 with the same body stays
// unauthorized.
bool demands_rekey(const json::Value* body) {
  if (!body || !body->is_object()) return false;
  if (const json::Value* err = body->find("error"); err && err->is_object()) {
    if (const json::Value* code = err->find("code"); code && code->is_string() && code->as_string() == "rekey_required")
      return true;
  }
  const std::string* exc = string_member(body, "exc_type");
  return exc && *exc == "RekeyRequiredError";
}

}  // namespace

std::optional<std::uint64_t> retry_after_seconds(std::string_view value) {
  // The untrimmed value is checked first. trim would also remove line breaks, so checking
  // afterwards would let "30\n" through.
  for (char c : value) {
    auto u = static_cast<unsigned char>(c);
    if (!(c == '\t' || (u >= 32 && u <= 126))) return std::nullopt;
  }
  value = trim(value);
  // Just one sign is dropped; "++3" leaves "+3", which fails in the digit loop.
  if (!value.empty() && value.front() == '+') value.remove_prefix(1);
  if (value.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    // Tests for overflow before multiplying. For 18446744073709551615 the last step has d = 5 and
    // n = 1844674407370955161, equal to the limit, and passes; with a last digit of 6 the limit is
    // 1844674407370955160 and the value is refused.
    if (n > (UINT64_MAX - d) / 10) return std::nullopt;
    n = n * 10 + d;
  }
  return n;
}

std::string strip_tags(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // A ">" outside a tag is ordinary text, so "a > b" is unchanged, while "keep <unclosed rest"
  // never leaves the tag and gives "keep".
  bool in_tag = false;
  for (char c : text) {
    if (in_tag) {
      if (c == '>') in_tag = false;
    } else if (c == '<') {
      in_tag = true;
    } else {
      out += c;
    }
  }
  return std::string(trim(out));
}

std::string_view reason_phrase(std::uint16_t status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 103: return "Early Hints";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 425: return "Too Early";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return {};
  }
}

ErrorText error_text(std::uint16_t status, const json::Value* body) {
  ErrorText out;
  if (const std::string* exc = string_member(body, "exc_type")) out.exc_type = *exc;

  std::vector<std::string> texts;
  // Texts are judged after the tags are gone, so "<br>" counts as empty and does not leave a stray
  // "; " in the joined message.
  auto keep = [&texts](std::string_view t) {
    std::string s = strip_tags(t);
    if (!s.empty()) texts.push_back(std::move(s));
  };
  // The member is a string that itself contains a JSON array, hence the second parse. If that
  // fails or gives something else, texts stays empty and the next source is used.
  if (const std::string* sm = string_member(body, "_server_messages")) {
    if (auto list = json::parse(*sm); list && list->is_array())
      for (const json::Value& element : list->as_array()) keep(server_message_text(element));
  }
  // Choosing between "message" and "exception" depends on type, not content: a string "message"
  // that is empty still keeps "exception" from being read, and the result falls through to
  // exc_type or the reason phrase.
  if (texts.empty()) {
    if (const std::string* m = string_member(body, "message"))
      keep(*m);
    else if (const std::string* ex = string_member(body, "exception"))
      keep(exception_text(*ex));
  }

  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i) out.message += "; ";
    out.message += texts[i];
  }
  // The last fallbacks guarantee a non-empty message unless exc_type is itself an empty string.
  if (out.message.empty()) {
    if (out.exc_type)
      out.message = *out.exc_type;
    else if (auto phrase = reason_phrase(status); !phrase.empty())
      out.message = std::string(phrase);
    else
      out.message = "error";
  }
  return out;
}

ErpError error_for(std::uint16_t status, const json::Value* body, std::optional<std::uint64_t> retry_after) {
  ErrorText t = error_text(status, body);
  if (status == 401) return ErpError::unauthorized(status, std::move(t.message));
  if (status == 403) {
    if (demands_rekey(body)) return ErpError::rekey_required();
    return ErpError::unauthorized(status, std::move(t.message));
  }
  if (status == 404) {
    // A 404 can also mean that the method was found and refused the data. A ValidationError marks
    // that case and keeps its exception name, which not_found does not take.
    if (t.exc_type && *t.exc_type == "ValidationError")
      return ErpError::rejected(std::move(t.message), std::move(t.exc_type), status);
    return ErpError::not_found(std::move(t.message));
  }
  // Only the wait is passed on; the text collected above is not used for a 429.
  if (status == 429) return ErpError::rate_limited(retry_after);
  // A server that is unavailable for a while may say for how long, as a
  // rate limit does.
  if (status == 503) return ErpError::server(status, std::move(t.message), retry_after);
  if (status >= 500 && status <= 599) return ErpError::server(status, std::move(t.message));
  // Takes what is left, including statuses outside the usual ranges: 302, 400, 199 and 600 all end
  // here.
  return ErpError::rejected(std::move(t.message), std::move(t.exc_type), status);
}

ErpResult<json::Value> judge(std::uint16_t status, std::string_view body,
                             std::optional<std::uint64_t> retry_after) {
  auto parsed = json::parse(body, json::ParseMode::Raw);
  const json::Value* value = parsed ? &*parsed : nullptr;
  if (status >= 200 && status <= 299) {
    // An empty body is not JSON either, so a 2xx answer without content is a failure.
    if (!value) return fail(ErpError::bad_response("response is not JSON"));
    if (value->is_object()) {
      // The member is moved out of the local parse result. An object without "message" is still a
      // success, with a null value as its payload.
      if (json::Value* m = parsed->find("message")) return std::move(*m);
      return json::Value();
    }
    return std::move(*parsed);
  }
  // A body that did not parse is no failure of its own here: an HTML page with status 502 gives a
  // server error with the text "Bad Gateway".
  return fail(error_for(status, value, retry_after));
}

}  // namespace pos_core::erp::reply
