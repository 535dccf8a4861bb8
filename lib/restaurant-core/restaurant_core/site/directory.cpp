/*
 * Gets the list of servers a device can offer, from the web, from the copy kept in the store's
 * meta table or from a single built-in address. Downloaded and kept lists both pass through
 * checked(), which tests each element with entry() and drops bad or repeated ones with a warning.
 * keep() writes the JSON that load_cache() reads back under the same key. A ServerDirectory
 * carries its source along, and to_json() writes it in the shape server_directory_schema()
 * describes.
 */
#include "restaurant_core/site/directory.hpp"

#include <set>

#include "pos_core/base/text.hpp"
#include "pos_core/base/utf8.hpp"
#include "pos_core/json/schema.hpp"
#include "pos_core/logging/log.hpp"
#include "restaurant_core/site/sites.hpp"
#include "restaurant_core/store/meta.hpp"
#include "restaurant_core/site/web_fetch.hpp"

namespace restaurant_core::directory {

namespace json = pos_core::json;
namespace logging = pos_core::logging;

namespace {

constexpr logging::Target kLog{"restaurant_core::directory"};

// True for code points below 0x20 and for 0x7f to 0x9f.
bool control(char32_t cp) { return cp < 0x20 || (cp >= 0x7f && cp <= 0x9f); }

// The name, trimmed, or the reason it is refused.
std::expected<std::string, std::string_view> name_check(std::string_view text, std::size_t max) {
  const std::string_view name = pos_core::text::trim(text);
  if (name.empty()) return std::unexpected(std::string_view("no name"));
  // Counts code points, not bytes, so an accented letter of two bytes uses up one of `max`. The
  // index moves by the decoded length, which is why the loop header has no step.
  std::size_t chars = 0;
  for (std::size_t i = 0; i < name.size();) {
    const auto d = pos_core::utf8::next(name, i);
    if (control(d.cp)) return std::unexpected(std::string_view("control characters in the name"));
    i += d.len;
    ++chars;
  }
  // A name of exactly `max` characters passes. The count is of the trimmed name, so outer blanks
  // don't use it up.
  if (chars > max) return std::unexpected(std::string_view("name too long"));
  return std::string(name);
}

// Shared by keep() and to_json(), so the kept and the returned lists have the same members.
std::vector<json::Value> servers_json(const std::vector<ServerEntry>& servers) {
  std::vector<json::Value> out;
  out.reserve(servers.size());
  for (const auto& s : servers) {
    json::Value o = json::Value::object();
    o.push_member("name", s.name);
    o.push_member("url", s.url);
    out.push_back(std::move(o));
  }
  return out;
}

}  // namespace

std::string DirectoryError::display() const {
  switch (kind) {
    case Kind::Refused:
      return "directory address refused: " + text;
    case Kind::NotReachable:
      return "directory not reachable: " + text;
    case Kind::HttpStatus:
      return "directory answered HTTP " + std::to_string(status);
    case Kind::TooLarge:
      return "directory larger than " + std::to_string(kMaxBodyBytes) + " bytes";
    case Kind::NotJson:
      return "directory is not JSON: " + text;
    case Kind::NotList:
      return "directory is not a list";
    case Kind::NoUsableServer:
      return "directory has no usable server";
  }
  // Reached only if `kind` holds a value outside the cases above.
  return text;
}

// The same check as for directory entries, for callers that need only the name and not the reason
// for a refusal.
std::optional<std::string> shown_name(std::string_view text, std::size_t max) {
  auto r = name_check(text, max);
  if (!r) return std::nullopt;
  return std::move(*r);
}

// A null pointer stands for an absent member. The name is judged before the address, so an element
// with both wrong is reported for its name. The entry holds the trimmed name and the address as
// check_server_url returns it, not the raw texts.
std::expected<ServerEntry, std::string_view> entry(const json::Value* name, const json::Value* url) {
  if (!name || !name->is_string()) return std::unexpected(std::string_view("no name"));
  auto shown = name_check(name->as_string(), kMaxNameChars);
  if (!shown) return std::unexpected(shown.error());
  if (!url || !url->is_string()) return std::unexpected(std::string_view("no url"));
  auto address = sites::check_server_url(url->as_string());
  if (!address) return std::unexpected(address.error());
  return ServerEntry{std::move(*shown), std::move(*address)};
}

std::vector<ServerEntry> checked(const std::vector<json::Value>& list) {
  std::vector<ServerEntry> out;
  std::set<std::string, std::less<>> urls;
  for (std::size_t i = 0; i < list.size(); ++i) {
    // Tested before the next element is read, so a list with exactly kMaxServers elements gives no
    // warning. Dropped elements don't count towards the limit.
    if (out.size() == kMaxServers) {
      kLog.warn("server directory: servers after the first " + std::to_string(kMaxServers) + " dropped");
      break;
    }
    const json::Value& element = list[i];
    // An element that is no object yields two nulls and is dropped by entry() as having no name.
    const json::Value* name = element.is_object() ? element.find("name") : nullptr;
    const json::Value* url = element.is_object() ? element.find("url") : nullptr;
    auto e = entry(name, url);
    if (!e) {
      kLog.warn("server directory: entry dropped (" + std::string(e.error()) + ")",
                {logging::count("entry", i)});
      continue;
    }
    // Compares the address returned by the check, not the text in the list. The first entry with
    // an address wins, even if a later one has another name.
    if (urls.contains(e->url)) {
      kLog.warn("server directory: repeated server dropped", {logging::count("entry", i), logging::text("url", e->url)});
      continue;
    }
    // The address is copied into the set before the entry is moved out on the next line; the other
    // order would insert a moved-from string.
    urls.insert(e->url);
    out.push_back(std::move(*e));
  }
  return out;
}

// Each stage has its own error kind, and the first failure ends the call. Nothing is stored here:
// keeping the result is a separate call to keep().
std::expected<std::vector<ServerEntry>, DirectoryError> fetch(const DirectoryEndpoint& endpoint) {
  web::WebRequest req;
  req.url = endpoint.url;
  req.headers = {{"Accept", "application/json"}};
  req.timeout = endpoint.timeout;
  // Connecting gets at most five seconds, and never more than the whole request: a timeout of 3 s
  // gives 3 s, one of 20 s gives 5 s.
  req.connect_timeout = std::min(endpoint.timeout, std::chrono::milliseconds(5'000));
  req.max_redirects = 3;
  req.https_only = endpoint.https_only;
  req.max_body = kMaxBodyBytes;
  req.tls = endpoint.tls;
  auto answer = web::fetch(req);
  if (!answer) return std::unexpected(DirectoryError{DirectoryError::Kind::NotReachable, answer.error(), 0});
  // The status is looked at before the size, so an error page that is also too large is reported
  // by its status.
  if (answer->status < 200 || answer->status > 299)
    return std::unexpected(DirectoryError{DirectoryError::Kind::HttpStatus, {}, answer->status});
  // Has to come before the parse, or an oversized answer could be reported as bad JSON.
  if (answer->too_large) return std::unexpected(DirectoryError{DirectoryError::Kind::TooLarge, {}, 0});
  auto value = json::parse(answer->body);
  if (!value) return std::unexpected(DirectoryError{DirectoryError::Kind::NotJson, value.error().message, 0});
  if (!value->is_array()) return std::unexpected(DirectoryError{DirectoryError::Kind::NotList, {}, 0});
  auto servers = checked(value->as_array());
  // Covers both an empty array and one whose elements were all dropped, so a successful fetch has
  // at least one server.
  if (servers.empty()) return std::unexpected(DirectoryError{DirectoryError::Kind::NoUsableServer, {}, 0});
  return servers;
}

// An absent, unreadable or empty copy gives nothing, not an error, so the caller can go on to
// another source. Only a failure to read the store is returned as an error.
RestResult<std::optional<ServerDirectory>> load_cache(pos_core::db::Connection& conn) {
  auto stored = TRY(store::meta(conn, kKeptKey));
  if (!stored) return std::optional<ServerDirectory>{};
  auto value = json::parse(*stored);
  // Stays empty only when both members were found with the right type, so past the check below
  // neither pointer is null. Both point into `value`, which must outlive them.
  std::string why;
  const json::Value* servers = nullptr;
  const json::Value* fetched = nullptr;
  if (!value) {
    why = value.error().message;
  } else if (!value->is_object()) {
    why = "not an object";
  } else {
    servers = value->find("servers");
    fetched = value->find("fetchedAt");
    if (!servers || !servers->is_array())
      why = servers ? "servers is not a list" : "missing field `servers`";
    else if (!fetched || !fetched->is_string())
      why = fetched ? "fetchedAt is not a text" : "missing field `fetchedAt`";
  }
  if (!why.empty()) {
    kLog.warn("server directory kept on the device is unreadable: " + why);
    return std::optional<ServerDirectory>{};
  }
  // The kept entries are checked anew, so a copy written under other rules or limits is held to
  // the present ones.
  auto list = checked(servers->as_array());
  if (list.empty()) return std::optional<ServerDirectory>{};
  return std::optional<ServerDirectory>(ServerDirectory{std::move(list), DirectorySource::Cached, fetched->as_string()});
}

// Servers and time go into one value under one key, so they are replaced together. The member
// names must match those load_cache() looks for.
RestResult<void> keep(pos_core::db::Connection& conn, const std::vector<ServerEntry>& servers,
                      std::string_view fetched_at) {
  json::Value kept = json::Value::object();
  json::Value list = json::Value::array();
  for (auto& s : servers_json(servers)) list.push(std::move(s));
  kept.push_member("servers", std::move(list));
  kept.push_member("fetchedAt", std::string(fetched_at));
  return store::set_meta(conn, kKeptKey, json::to_string(kept));
}

// Never fails: with no built-in address, or one the check refuses, the list is empty and the
// source is still Builtin.
ServerDirectory fallback(const std::optional<std::string>& builtin) {
  ServerDirectory out;
  out.source = DirectorySource::Builtin;
  if (!builtin) return out;
  auto url = sites::check_server_url(*builtin);
  if (!url) {
    kLog.warn("built-in server address not offered (" + std::string(url.error()) + ")");
    return out;
  }
  // The host serves as the shown name, or the whole address if no host is found. It is taken
  // before the address is moved into the entry.
  std::string name = sites::host_of(*url).value_or(*url);
  out.servers.push_back(ServerEntry{std::move(name), std::move(*url)});
  return out;
}

// These words must stay the same as those in server_directory_schema().
std::string_view source_text(DirectorySource source) {
  switch (source) {
    case DirectorySource::Online:
      return "online";
    case DirectorySource::Cached:
      return "cached";
    case DirectorySource::Builtin:
      return "builtin";
  }
  return "builtin";
}

pos_core::json::schema::Schema server_directory_schema() {
  return pos_core::json::schema::named("ServerDirectory", [] {
    using namespace pos_core::json::schema;
    using pos_core::json::schema::text;
    return object({field("servers", list(object({field("name", text()), field("url", text())}))),
                   field("source", one_of({"online", "cached", "builtin"})), field("fetchedAt", nullable(text()))});
  });
}

json::Value to_json(const ServerDirectory& d) {
  json::Value o = json::Value::object();
  json::Value list = json::Value::array();
  for (auto& s : servers_json(d.servers)) list.push(std::move(s));
  o.push_member("servers", std::move(list));
  o.push_member("source", std::string(source_text(d.source)));
  // Written as null when no time is known, so the member is present either way, as the schema's
  // nullable field expects.
  o.push_member("fetchedAt", d.fetched_at ? json::Value(*d.fetched_at) : json::Value());
  return o;
}

}  // namespace restaurant_core::directory
