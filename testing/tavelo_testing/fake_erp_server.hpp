// A fake ERP server for tests: real HTTPS on a loopback address.
//
// The server listens on 127.0.0.1 (or another loopback address) on an
// ephemeral port with a certificate generated for this run; clients trust it
// through its fingerprint (`fingerprint()`), never by turning verification
// off. Requests to "/api/method/<name>" go to the handler registered for
// <name> (the full name, e.g. "tavelo_pos_api.api.auth.login"; `core()` adds
// the core's prefix); scripted one-shot replies for a method are used first,
// in order. A method without handler or script gets a Frappe-style 404
// ("Failed to get method for command <name>", exc_type "DoesNotExistError").
// Requests to other paths go to a handler registered for the exact path
// (`on_path`, e.g. a package download). Replies can carry any status, headers
// (Retry-After, ...), a delay, a non-JSON body, a chunked body without
// Content-Length, a body cut off after some bytes, or drop the connection
// without answering. Every request that
// reaches HTTP (verb, target, headers, body) is logged; a TLS handshake that
// fails is only counted, so a refused peer is seen to have sent nothing.
// Connections are kept (HTTP/1.1 keep-alive, TLS sessions resumable), and a
// test can play a hostile site on them: close every connection waiting for
// its next request (`close_idle`), or let a method's next requests be handled
// as usual (the site did its work) and then lose the answer (`spoil`: the
// connection closed, or the answer held back past the client's limit).
//
// Thread safety: all methods may be called from any thread while the server
// runs; handlers run on the server's own thread, one at a time, and must not
// call back into the server except for its read-only accessors.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pos_core/json/value.hpp"
#include "tavelo_testing/test_cert.hpp"

namespace tavelo_testing {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct FakeRequest {
  std::string verb;    // "POST", "GET", ...
  std::string target;  // "/api/method/tavelo_pos_api.api.auth.login?x=1"
  std::string method;  // the name after "/api/method/", without query; empty for other paths
  std::string query;   // the text after "?", empty when none
  HeaderList headers;  // as received, in order
  std::string body;

  // The first header of that name (case-insensitive).
  std::optional<std::string> header(std::string_view name) const;
  // The body parsed as JSON; null when it is not JSON.
  pos_core::json::Value json() const;
};

struct FakeReply {
  unsigned status = 200;
  HeaderList headers;
  std::string body;
  std::chrono::milliseconds delay{0};  // wait this long before answering
  bool drop = false;                   // close the connection instead of answering
  bool chunked = false;                // chunked transfer coding, no Content-Length
  // Announce the whole body's length but send only this many bytes of it,
  // then close the connection.
  std::optional<std::size_t> cut_after;

  // 200 with {"message": payload}.
  static FakeReply message(pos_core::json::Value payload);
  // Any status with a JSON body.
  static FakeReply json(unsigned status, const pos_core::json::Value& body);
  // Any status with a text body (an HTML page by default).
  static FakeReply text(unsigned status, std::string body, std::string content_type = "text/html; charset=utf-8");
  // A Frappe-style error: {"exc_type": ..., "_server_messages": "[\"{\\\"message\\\": ...}\", ...]"}.
  static FakeReply frappe_error(unsigned status, std::string exc_type, const std::vector<std::string>& messages);
  // The connection is closed after the request was read.
  static FakeReply dropped();

  // 200 with the bytes as "application/octet-stream".
  static FakeReply bytes(std::string body);

  FakeReply& with_header(std::string name, std::string value);
  FakeReply& after(std::chrono::milliseconds wait);
  FakeReply& as_chunked();
  FakeReply& cut_off_after(std::size_t bytes);
};

using FakeHandler = std::function<FakeReply(const FakeRequest&)>;

class FakeErpServer {
 public:
  struct Options {
    std::optional<TestCert> cert;          // a fresh one when none
    std::string bind_address = "127.0.0.1";  // must be a loopback address
    std::uint16_t port = 0;                  // 0: ephemeral
  };

  // Starts listening at once; aborts the test program when it cannot.
  FakeErpServer();
  explicit FakeErpServer(Options options);
  ~FakeErpServer();
  FakeErpServer(const FakeErpServer&) = delete;
  FakeErpServer& operator=(const FakeErpServer&) = delete;

  std::uint16_t port() const;
  // "https://127.0.0.1:<port>"
  std::string url() const;
  const TestCert& cert() const;
  const std::string& fingerprint() const;

  // "tavelo_pos_api.api." + the short name.
  static std::string core(std::string_view short_name);

  void on(std::string method, FakeHandler handler);
  // The same reply for every call of the method.
  void answer(std::string method, FakeReply reply);
  // One-shot replies, used before the handler, in order.
  void script(std::string method, std::vector<FakeReply> replies);
  // For requests outside "/api/method/": the exact path, without query.
  void on_path(std::string path, FakeHandler handler);
  // For methods (and paths) without handler or script.
  void set_fallback(FakeHandler handler);

  std::vector<FakeRequest> requests() const;
  std::vector<FakeRequest> requests_for(std::string_view method) const;
  void clear_requests();
  std::size_t connections() const;
  std::size_t failed_handshakes() const;
  // Handshakes that resumed an earlier TLS session (the rest were full).
  std::size_t resumed_handshakes() const;

  // Closes (TCP, without a TLS close) every connection waiting for its next
  // request; gives how many, once they are closed.
  std::size_t close_idle();

  // How the answer of a handled request is lost.
  enum class Spoil { Drop, Stall };
  // The next `count` requests of `method` are handled (logged, scripted or
  // answered by their handler) and then, `Drop`, the connection closed
  // without an answer, or, `Stall`, the answer sent only after `stall`.
  void spoil(std::string method, std::size_t count, Spoil how,
             std::chrono::milliseconds stall = std::chrono::milliseconds(0));

  // Down: every request outside "/control/" is answered by closing the
  // connection, as a site that cannot be reached (nothing is logged).
  void set_down(bool down);
  bool down() const;

  // Stops serving; open connections are closed. Called by the destructor.
  void stop();

  struct Impl;  // the implementation's own

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace tavelo_testing
