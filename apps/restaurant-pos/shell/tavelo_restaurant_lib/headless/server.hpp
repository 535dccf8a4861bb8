// The headless core's port: the commands, the events and the page files of
// a till without a window, for a browser on the same machine and for tests
// that drive the real core.
//
// It listens on 127.0.0.1 only (never another address; port 0 picks a free
// one) and answers plain HTTP/1.1. Every request must carry the run's token
// (random, 32 bytes as 64 hexadecimal digits, printed at start): as
// "Authorization: Bearer TOKEN", as the cookie "tavelo_token", or, for a
// GET, as the query parameter "token" (answered 303 to the same address
// without it, setting the cookie HttpOnly, SameSite=Strict). A request
// without it gets 401 and reaches nothing else. Routes:
//
//   POST /__tavelo__/invoke    {"name", "args"} → 200 {"ok":true,"value":…}
//                              or {"ok":false,"error":…}, the dispatcher's reply
//   GET  /__tavelo__/events    server-sent events: "event: NAME", "data: PAYLOAD"
//   GET  /__tavelo__/bridge.js the command bridge script
//   GET  anything else         the page files (pages.hpp); HTML pages get the
//                              bridge script put in front of their own
//
// Every answer carries the content-security policy, with the command
// channel being the page's own origin (connect-src 'self').
//
// One thread runs the network; command handlers run on the task pool and
// their replies come back to the connection's thread. A request body is at
// most 16 MiB; at most 64 connections are open at once; an idle connection
// is closed after 60 s (an event stream stays open). An event stream that
// falls 1024 events behind is closed.
//
// Thread safety: `start`, `stop` and the destructor from one thread; the
// event outlet may be called from any thread.
#pragma once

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
inline constexpr std::string_view kTokenCookie = "tavelo_token";

// 32 random bytes as 64 lower-case hexadecimal digits.
std::string random_token();
// The pages' policy with the command channel on the page's own origin.
std::string page_policy();

struct ServerOptions {
  Mode mode = Mode::Pos;
  std::uint16_t port = 0;
  std::string token;  // empty: a random one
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
  // The address to open in a browser: base() + "?token=" + token().
  std::string address() const;
  void stop();

  struct Impl;

 private:
  explicit Server(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace tavelo_restaurant_lib::headless
