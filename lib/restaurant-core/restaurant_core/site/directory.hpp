// The public list of server sites that set-up offers and that site finding
// tries: its download, its rules, the copy kept on the device and the
// built-in server.
//
// - `entry` checks one listed site: the name trimmed, 1 to 120 characters,
//   no control character (below U+0020, U+007F to U+009F); the address as
//   `sites::check_server_url` gives it. Reasons: "no name", "control
//   characters in the name", "name too long", "no url" and the address's.
// - `checked` applies the list rules, shared by the download and the kept
//   copy: at most 200 entries (the rest dropped with one warning), refused
//   and repeated entries dropped with a warning each, list order kept.
// - `fetch` GETs the directory (whole-request time-out of the endpoint,
//   connect time-out at most 5 s, up to 3 redirects, https only as the
//   endpoint says, Accept "application/json"), reads at most 65,536 bytes
//   and checks the list; failures are `DirectoryError`s.
// - `load_cache` reads the kept copy ("server_directory" in rest_meta) and
//   checks it again; an unreadable copy is logged and counts as none.
// - `keep` writes the kept copy; `fallback` is the built-in server as a
//   directory of at most one entry.
//
// Plain values and free functions; `fetch` may run on any thread, the
// database functions take the caller's connection.
#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "pos_core/db/connection.hpp"
#include "pos_core/erp/pinning.hpp"
#include "pos_core/json/schema_fwd.hpp"
#include "pos_core/json/value.hpp"
#include "restaurant_core/error.hpp"

namespace restaurant_core::directory {

inline constexpr std::size_t kMaxServers = 200;
inline constexpr std::size_t kMaxNameChars = 120;
inline constexpr std::size_t kMaxBodyBytes = 65'536;
inline constexpr std::string_view kKeptKey = "server_directory";

struct DirectoryEndpoint {
  std::string url;
  std::chrono::milliseconds timeout{8'000};
  bool https_only = true;
  // Tests: trust this pinned certificate instead of the system's authorities.
  std::optional<pos_core::erp::pinning::TlsClientConfig> tls;
};

struct ServerEntry {
  std::string name;
  std::string url;
  bool operator==(const ServerEntry&) const = default;
};

enum class DirectorySource { Online, Cached, Builtin };

struct ServerDirectory {
  std::vector<ServerEntry> servers;
  DirectorySource source = DirectorySource::Builtin;
  std::optional<std::string> fetched_at;
  bool operator==(const ServerDirectory&) const = default;
};

struct DirectoryError {
  enum class Kind { Refused, NotReachable, HttpStatus, TooLarge, NotJson, NotList, NoUsableServer };
  Kind kind = Kind::NotReachable;
  std::string text;       // Refused, NotReachable, NotJson
  std::uint16_t status = 0;  // HttpStatus
  std::string display() const;
};

// Whether a name fits to be shown: trimmed, 1 to `max` characters, no
// control character; none otherwise.
std::optional<std::string> shown_name(std::string_view text, std::size_t max);

std::expected<ServerEntry, std::string_view> entry(const pos_core::json::Value* name, const pos_core::json::Value* url);
std::vector<ServerEntry> checked(const std::vector<pos_core::json::Value>& list);
std::expected<std::vector<ServerEntry>, DirectoryError> fetch(const DirectoryEndpoint& endpoint);
RestResult<std::optional<ServerDirectory>> load_cache(pos_core::db::Connection& conn);
RestResult<void> keep(pos_core::db::Connection& conn, const std::vector<ServerEntry>& servers,
                      std::string_view fetched_at);
ServerDirectory fallback(const std::optional<std::string>& builtin);

// {"servers": [{"name", "url"}...], "source", "fetchedAt"}.
pos_core::json::Value to_json(const ServerDirectory& directory);
pos_core::json::schema::Schema server_directory_schema();
std::string_view source_text(DirectorySource source);

}  // namespace restaurant_core::directory
