// The headless core's port: the commands, the events and the page files of
// a till without a window, for a browser on the same machine and for tests
// that drive the real core.
//
// It listens on 127.0.0.1 only (never another address; port 0 picks a free
// one) and answers plain HTTP/1.1 to requests whose Host is its own address
// ("127.0.0.1:PORT"; anything else, such as a name that was made to point at
// loopback, gets 403). The run's token (random, 32 bytes as 64 hexadecimal
// digits) is printed at start in the address's fragment, "#token=…", which a
// browser never sends; the page keeps it for its own origin and the bridge
// sends it as "Authorization: Bearer TOKEN". No cookie is set or read, so a
// page on another port of the same host learns nothing. Routes:
//
//   POST /__tavelo__/invoke    {"name", "args"} → 200 {"ok":true,"value":…}
//                              or {"ok":false,"error":…}, the dispatcher's reply.
//                              Needs the token, "Content-Type: application/json"
//                              (else 415) and, when the request names an Origin,
//                              the core's own one (else 403).
//   GET  /__tavelo__/events    server-sent events: "event: NAME", "data: PAYLOAD".
//                              Needs the token, in the header or (for a client
//                              that cannot set one) the query parameter "token".
//   GET  /__tavelo__/bridge.js the command bridge script
//   GET  anything else         the page files (pages.hpp); HTML pages get the
//                              bridge script put in front of their own
//
// The page files and the bridge are the public asset table and need no
// token; a request without it for a command or the event stream gets 401,
// decided on the request head alone, before any body is read.
//
// Every answer carries the content-security policy (the command channel
// being the page's own origin, connect-src 'self', and no page of another
// origin may frame these pages, frame-ancestors 'none'),
// "X-Frame-Options: DENY" and "X-Content-Type-Options: nosniff". A request
// the parser refuses gets 400 with the parser's reason (431 for a head over
// 16 KiB, 413 for a body over 16 MiB); a head that repeats Host, Origin or
// Authorization gets 400 and one with a transfer coding other than chunked
// alone 501. After any of these the connection is closed.
//
// Limits: a connection has `head_time` (5 s) to send a whole request head
// and 60 s to send a body. An answer (or an event) is written piece by
// piece, and a piece the peer does not take within `write_time` (5 s)
// resets the connection. At most `max_connections` (64) connections other
// than event streams are open; a new one beyond them closes the one that
// has made the least progress (bytes read or written longest ago), among
// those not waiting for a command of their own to finish, so a client that
// floods the port with requests whose answers it never reads cannot keep
// the page's own commands out; with every connection waiting for its own
// command, the new one is closed. Event streams are counted apart, at most
// `max_streams` (16), the oldest closed for a new one; one that falls 1024
// events behind is closed.
//
// One thread runs the network; command handlers run on the task pool and
// their replies come back to the connection's thread.
//
// Thread safety: `start`, `stop` and the destructor from one thread; the
// event outlet may be called from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "tavelo_restaurant_lib/commands/dispatcher.hpp"
#include "tavelo_restaurant_lib/events.hpp"
#include "tavelo_restaurant_lib/mode.hpp"

namespace tavelo_restaurant_lib::headless {

inline constexpr std::string_view kInvokePath = "/__tavelo__/invoke";
inline constexpr std::string_view kEventsPath = "/__tavelo__/events";
inline constexpr std::string_view kBridgePath = "/__tavelo__/bridge.js";

// 32 random bytes as 64 lower-case hexadecimal digits.
std::string random_token();
// The pages' policy with the command channel on the page's own origin.
std::string page_policy();

struct ServerOptions {
  Mode mode = Mode::Pos;
  std::uint16_t port = 0;
  std::string token{};  // empty: a random one
  std::chrono::milliseconds head_time{5000};
  std::chrono::milliseconds write_time{5000};
  int max_connections = 64;
  int max_streams = 16;
};

class Server {
 public:
  static std::expected<std::unique_ptr<Server>, std::string> start(const commands::Dispatcher& dispatcher,
                                                                  events::EventHub& events, ServerOptions options);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  std::uint16_t port() const;
  const std::string& token() const;
  // "http://127.0.0.1:PORT/"
  std::string base() const;
  // The address to open in a browser: base() + "#token=" + token().
  std::string address() const;
  void stop();

  struct Impl;

 private:
  explicit Server(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace tavelo_restaurant_lib::headless
