// A test client of the outlet hub's HTTPS server on loopback: one TLS
// connection trusting the hub by its certificate fingerprint (never by
// turning verification off), optionally from a chosen loopback source
// address (127.0.0.2 ... for tests of the per-address limits).
//
// `HubConnection::open` connects and completes the handshake; `request`
// sends one HTTP/1.1 request on it and reads the whole answer; `send_raw`
// writes bytes as they are (for malformed or oversized requests);
// `next_event` reads a server-sent event stream frame by frame (comments
// such as ": ping" are reported as events named ":"; `chunks` keeps the
// body's chunks as they came). `closed_within` tells
// whether the server closed the connection in time (one still open stays
// usable). `tcp_connect` is a bare
// TCP connection (no TLS) for the checks made before the handshake.
//
// Every operation is bounded by its time-out. Not shared between threads.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pos_core/json/value.hpp"

namespace tavelo_testing {

struct HubReply {
  unsigned status = 0;
  std::map<std::string, std::string> headers;  // names in lower case (the last of a repeated one)
  std::string body;

  pos_core::json::Value json() const;
  std::optional<std::string> header(std::string_view name) const;
};

struct SseEvent {
  std::optional<std::string> id;
  std::string event;  // ":" for a comment
  std::string data;   // the data lines joined (the comment's text for ":")
  std::optional<std::string> retry;
};

struct HubConnectOptions {
  std::string address = "127.0.0.1";
  std::uint16_t port = 0;
  std::string fingerprint;  // the pin; empty: accept any certificate
  std::optional<std::string> source;
  std::chrono::milliseconds timeout{10'000};
  // At most TLS 1.2 (a full handshake takes a round trip more than 1.3's).
  bool tls12 = false;
};

class HubConnection {
 public:
  static std::expected<HubConnection, std::string> open(const HubConnectOptions& options);
  HubConnection(HubConnection&&) noexcept;
  HubConnection& operator=(HubConnection&&) noexcept;
  ~HubConnection();

  std::expected<HubReply, std::string> request(std::string method, std::string target, std::string body = {},
                                               std::vector<std::pair<std::string, std::string>> headers = {},
                                               std::chrono::milliseconds timeout = std::chrono::seconds(10));
  std::expected<void, std::string> send_raw(std::string bytes,
                                            std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Sends the request of an event stream and reads its head.
  std::expected<HubReply, std::string> open_stream(std::string target,
                                                   std::vector<std::pair<std::string, std::string>> headers,
                                                   std::chrono::milliseconds timeout = std::chrono::seconds(10));
  std::expected<SseEvent, std::string> next_event(std::chrono::milliseconds timeout);
  // The answer's bytes as they come (after send_raw), until the server closes.
  std::expected<HubReply, std::string> read_reply(std::chrono::milliseconds timeout);
  bool closed_within(std::chrono::milliseconds timeout);
  // Whether bytes of an answer reached this end (unread) within the time.
  bool bytes_arrived_within(std::chrono::milliseconds timeout);
  // The chunks of the stream's body received so far, each whole.
  std::vector<std::string> chunks() const;

  struct Impl;

 private:
  explicit HubConnection(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// A bare TCP connection; `closed_within` tells whether the peer closed it.
class TcpProbe {
 public:
  static std::expected<TcpProbe, std::string> connect(std::string address, std::uint16_t port,
                                                      std::optional<std::string> source = std::nullopt);
  TcpProbe(TcpProbe&&) noexcept;
  TcpProbe& operator=(TcpProbe&&) noexcept;
  ~TcpProbe();
  bool closed_within(std::chrono::milliseconds timeout);

 private:
  explicit TcpProbe(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace tavelo_testing
