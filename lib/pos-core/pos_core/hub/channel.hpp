// The outlet hub's screens (kitchen displays in browsers) as its table
// `hub_client` records them.
//
// `get_client`: one screen's row by client id (scope text that is not JSON
// reads as null), none without a row. `touch_client` records a call at most
// once every 30 s: last_seen_at = now and last_peer = the peer when given,
// only where last_seen_at is empty or older than now minus 30 s; it gives the
// rows changed (0 or 1). `clamp_name(name, fallback)`: the name trimmed,
// blank or absent taking the fallback, then required_text with at most 64
// characters and the label "Screen name".
//
// Free functions over the caller's connection; database failures are
// Internal "database error: ". Safe as the connection is.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pos_core/base/clock.hpp"
#include "pos_core/base/error.hpp"
#include "pos_core/db/connection.hpp"
#include "pos_core/json/value.hpp"

namespace pos_core::hub::channel {

inline constexpr std::chrono::seconds kTouchEvery{30};
inline constexpr std::size_t kMaxScreenName = 64;

struct ClientRow {
  std::string client_id;
  std::string ext;
  std::string kind;
  std::string name;
  json::Value scope;
  std::string secret_salt;
  std::string secret_hash;
  bool revoked = false;
  std::string created_at;
  std::optional<std::string> last_seen_at;
};

Result<std::optional<ClientRow>> get_client(db::Connection& conn, std::string_view client_id);
Result<std::int64_t> touch_client(db::Connection& conn, std::string_view client_id, std::optional<std::string_view> peer,
                                  clock::Instant now);
Result<std::string> clamp_name(std::optional<std::string_view> name, std::string_view fallback);

}  // namespace pos_core::hub::channel
