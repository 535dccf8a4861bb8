/*
 * Talks to a hub over one TLS connection, with Asio's asynchronous calls driven to completion one
 * at a time on the caller's thread. An operation records its result in a local variable, and
 * run_until runs the io_context until that is set or the time is up. Plain requests and raw bytes
 * share a read buffer, so replies can follow one another on the connection. An event stream is
 * opened once and then read frame by frame, its body collected through a chunk callback. TcpProbe
 * stands apart: a bare socket that shows whether a peer drops a connection that never speaks TLS.
 */
#include "tavelo_testing/hub_client.hpp"

#include <poll.h>
#include <functional>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>

#include "pos_core/erp/pinning.hpp"

namespace tavelo_testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
namespace pinning = pos_core::erp::pinning;

pos_core::json::Value HubReply::json() const {
  // A body that is not JSON gives a default-made Value, not an error.
  auto v = pos_core::json::parse(body);
  return v ? std::move(*v) : pos_core::json::Value();
}

std::optional<std::string> HubReply::header(std::string_view name) const {
  // The map's names are stored in lower case by reply_of, so the wanted name is lowered before the
  // lookup.
  std::string lower(name);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  auto it = headers.find(lower);
  if (it == headers.end()) return std::nullopt;
  return it->second;
}

// Holds what the pending operations point into. It stays at one address behind a unique_ptr, so
// moving a HubConnection leaves the io_context, the stream and the captured `this` valid. The
// stream is declared after the io_context and the TLS context because it uses both and must be
// destroyed first.
struct HubConnection::Impl {
  asio::io_context ioc;
  std::shared_ptr<const pinning::PinnedVerifier> verifier;
  ssl::context ctx{ssl::context::tls_client};
  std::optional<ssl::stream<tcp::socket>> stream;
  beast::flat_buffer buffer;
  std::optional<http::response_parser<http::string_body>> sse;
  std::string sse_text;
  std::string current_chunk;
  std::vector<std::string> chunks;
  std::function<std::size_t(std::uint64_t, beast::string_view, beast::error_code&)> on_body =
      [this](std::uint64_t remain, beast::string_view body, beast::error_code&) -> std::size_t {
    sse_text.append(body.data(), body.size());
    current_chunk.append(body.data(), body.size());
    // `remain` counts the bytes of the chunk still to come, these included. A 10-byte chunk
    // arriving as 6 and 4 bytes gives remain 10 and then 4; the second call matches its size and
    // completes the chunk.
    if (remain == body.size()) chunks.push_back(std::exchange(current_chunk, {}));
    return body.size();
  };

  // Runs the queued operations until `done` or the time-out; false on time-out
  // (the connection is then closed, or with `keep` only the operation
  // cancelled).
  template <class Done>
  bool run_until(Done done, std::chrono::milliseconds timeout, bool keep = false) {
    // An io_context that ran out of work stays stopped, and would return at once without this.
    ioc.restart();
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
      const auto now = std::chrono::steady_clock::now();
      if (now >= deadline) break;
      // Zero handlers run can mean that the time is up or that no work is left; the second would
      // never set `done`, so the loop leaves.
      if (ioc.run_one_for(deadline - now) == 0 && ioc.stopped()) break;
    }
    if (done()) return true;
    beast::error_code ignored;
    // Cancelling keeps the socket open for later operations; closing makes the connection useless
    // after a time-out.
    if (keep) stream->lowest_layer().cancel(ignored);
    else stream->lowest_layer().close(ignored);
    ioc.restart();
    // The handlers write to local variables of the caller, so the aborted operation has to deliver
    // its result before this returns and those variables go. The result is false even so, but the
    // caller can still find the operation's error.
    while (!done() && ioc.run_one_for(std::chrono::milliseconds(200)) > 0) {
    }
    return false;
  }

  static HubReply reply_of(const http::response<http::string_body>& res) {
    HubReply r;
    r.status = res.result_int();
    for (const auto& f : res) {
      std::string name(f.name_string());
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      // A repeated field keeps its last value.
      r.headers[name] = std::string(f.value());
    }
    r.body = res.body();
    return r;
  }

  std::expected<HubReply, std::string> read(std::chrono::milliseconds timeout, bool head_only = false) {
    http::response_parser<http::string_body> parser;
    // The reply to a HEAD request may carry a Content-Length without a body; without the skip the
    // parser would wait for bytes that never come.
    parser.skip(head_only);
    // 64u << 20 is 67,108,864 bytes, 64 MiB, and the header limit is 1 MiB, so that large replies
    // pass.
    parser.body_limit(64u << 20);
    parser.header_limit(1u << 20);
    std::optional<beast::error_code> result;
    // Bytes read past the end of this reply stay in the shared buffer, where the next read finds
    // them.
    http::async_read(*stream, buffer, parser, [&](beast::error_code ec, std::size_t) { result = ec; });
    if (!run_until([&] { return result.has_value(); }, timeout)) return std::unexpected("timed out");
    if (*result) return std::unexpected(result->message());
    return reply_of(parser.get());
  }

  std::expected<void, std::string> write(const std::string& bytes, std::chrono::milliseconds timeout) {
    std::optional<beast::error_code> result;
    // The operation refers to `bytes` without copying it, so the string must live until run_until
    // returns.
    asio::async_write(*stream, asio::buffer(bytes), [&](beast::error_code ec, std::size_t) { result = ec; });
    if (!run_until([&] { return result.has_value(); }, timeout)) return std::unexpected("timed out");
    if (*result) return std::unexpected(result->message());
    return {};
  }
};

HubConnection::HubConnection(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
HubConnection::HubConnection(HubConnection&&) noexcept = default;
HubConnection& HubConnection::operator=(HubConnection&&) noexcept = default;
HubConnection::~HubConnection() = default;

// Steps are ordered: TLS settings, socket, connect, handshake. Connect and handshake each get the
// full time-out, so opening can take up to twice that. An error returned on the way destroys the
// Impl and with it the socket.
std::expected<HubConnection, std::string> HubConnection::open(const HubConnectOptions& o) {
  auto impl = std::make_unique<Impl>();
  // Without a fingerprint any certificate is accepted, for callers that do not know it yet.
  impl->verifier = o.fingerprint.empty() ? pinning::PinnedVerifier::accept_any()
                                         : pinning::PinnedVerifier::pinned(o.fingerprint);
  if (!pinning::apply_to_ssl_ctx(pinning::client_config(impl->verifier), impl->ctx.native_handle()))
    return std::unexpected("the TLS client could not be set up");
  // ALPN wants each protocol name preceded by its length in one byte: 8 for "http/1.1".
  static constexpr unsigned char kAlpn[] = {8, 'h', 't', 't', 'p', '/', '1', '.', '1'};
  SSL_CTX_set_alpn_protos(impl->ctx.native_handle(), kAlpn, sizeof kAlpn);
  if (o.tls12) SSL_CTX_set_max_proto_version(impl->ctx.native_handle(), TLS1_2_VERSION);
  // The TLS stream takes over the context's settings when it is made, so it comes after they are
  // complete.
  impl->stream.emplace(impl->ioc, impl->ctx);
  beast::error_code ec;
  const auto address = asio::ip::make_address(o.address, ec);
  if (ec) return std::unexpected("bad address: " + o.address);
  auto& socket = impl->stream->lowest_layer();
  // The socket is opened by hand because the source address has to be bound before connecting;
  // port 0 there lets the system choose.
  socket.open(address.is_v6() ? tcp::v6() : tcp::v4(), ec);
  if (!ec && o.source) socket.bind(tcp::endpoint(asio::ip::make_address(*o.source), 0), ec);
  if (ec) return std::unexpected("socket: " + ec.message());
  std::optional<beast::error_code> connected;
  socket.async_connect(tcp::endpoint(address, o.port), [&](beast::error_code e) { connected = e; });
  if (!impl->run_until([&] { return connected.has_value(); }, o.timeout)) return std::unexpected("connect timed out");
  if (*connected) return std::unexpected("connect: " + connected->message());
  // Small writes go out at once instead of waiting to be joined with later ones.
  socket.set_option(tcp::no_delay(true), ec);
  std::optional<beast::error_code> shaken;
  impl->stream->async_handshake(ssl::stream_base::client, [&](beast::error_code e) { shaken = e; });
  if (!impl->run_until([&] { return shaken.has_value(); }, o.timeout)) return std::unexpected("handshake timed out");
  if (*shaken) return std::unexpected("handshake: " + shaken->message());
  return HubConnection(std::move(impl));
}

std::expected<HubReply, std::string> HubConnection::request(std::string method, std::string target, std::string body,
                                                            std::vector<std::pair<std::string, std::string>> headers,
                                                            std::chrono::milliseconds timeout) {
  http::request<http::string_body> req{http::string_to_verb(method), target, 11};
  bool has_host = false;
  for (auto& [k, v] : headers) {
    if (beast::iequals(k, "host")) has_host = true;
    // Insert keeps repeated names, unlike set, so a caller can send the same header twice.
    req.insert(k, v);
  }
  // HTTP/1.1 needs a Host field; one given by the caller, in any letter case, is left alone.
  if (!has_host) req.set(http::field::host, "127.0.0.1");
  req.body() = std::move(body);
  // A POST with an empty body still announces Content-Length: 0, while a GET without a body
  // carries no length.
  if (!req.body().empty() || method == "POST") req.prepare_payload();
  std::optional<beast::error_code> sent;
  http::async_write(*impl_->stream, req, [&](beast::error_code ec, std::size_t) { sent = ec; });
  if (!impl_->run_until([&] { return sent.has_value(); }, timeout)) return std::unexpected("send timed out");
  if (*sent) return std::unexpected("send: " + sent->message());
  // Reading gets the whole time-out again, whatever sending used.
  return impl_->read(timeout, method == "HEAD");
}

std::expected<void, std::string> HubConnection::send_raw(std::string bytes, std::chrono::milliseconds timeout) {
  return impl_->write(bytes, timeout);
}

std::expected<HubReply, std::string> HubConnection::read_reply(std::chrono::milliseconds timeout) {
  // Reads the next reply without sending, as needed after send_raw or when one write carried
  // several requests.
  return impl_->read(timeout);
}

// Sends a GET and reads no further than the reply's head; the body is left to next_event. The
// status is not judged here, so the caller checks it in the reply, whose body is empty.
std::expected<HubReply, std::string> HubConnection::open_stream(
    std::string target, std::vector<std::pair<std::string, std::string>> headers, std::chrono::milliseconds timeout) {
  http::request<http::empty_body> req{http::verb::get, target, 11};
  bool has_host = false;
  for (auto& [k, v] : headers) {
    if (beast::iequals(k, "host")) has_host = true;
    req.insert(k, v);
  }
  if (!has_host) req.set(http::field::host, "127.0.0.1");
  std::optional<beast::error_code> sent;
  http::async_write(*impl_->stream, req, [&](beast::error_code ec, std::size_t) { sent = ec; });
  if (!impl_->run_until([&] { return sent.has_value(); }, timeout)) return std::unexpected("send timed out");
  if (*sent) return std::unexpected("send: " + sent->message());
  impl_->sse.emplace();
  // An event stream has no set end, so the parser's size limit is lifted.
  impl_->sse->body_limit(std::numeric_limits<std::uint64_t>::max());
  // The parser keeps a reference to the callback, which is why on_body is a member and not a local
  // lambda. Chunk data then goes to sse_text rather than to the parser's own body.
  impl_->sse->on_chunk_body(impl_->on_body);
  impl_->sse_text.clear();
  impl_->chunks.clear();
  std::optional<beast::error_code> head;
  http::async_read_header(*impl_->stream, impl_->buffer, *impl_->sse,
                          [&](beast::error_code ec, std::size_t) { head = ec; });
  if (!impl_->run_until([&] { return head.has_value(); }, timeout)) return std::unexpected("head timed out");
  if (*head) return std::unexpected("head: " + head->message());
  HubReply r = Impl::reply_of(impl_->sse->get());
  return r;
}

// Gives the next frame that holds something to report, first from text already received, then by
// reading more until the deadline. A frame cut off by a time-out stays in sse_text, and a later
// call can complete it.
std::expected<SseEvent, std::string> HubConnection::next_event(std::chrono::milliseconds timeout) {
  Impl& s = *impl_;
  if (!s.sse) return std::unexpected("no stream open");
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    const std::size_t end = s.sse_text.find("\n\n");
    if (end != std::string::npos) {
      const std::string frame = s.sse_text.substr(0, end);
      // Both line feeds of the blank line go too, so the next search begins at the next frame.
      s.sse_text.erase(0, end + 2);
      SseEvent e;
      std::size_t pos = 0;
      bool any = false;
      while (pos <= frame.size()) {
        const std::size_t nl = frame.find('\n', pos);
        const std::string line = frame.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        // On the last line the position goes one past the size, which ends the loop; stopping at
        // the size itself would still take in an empty line.
        pos = nl == std::string::npos ? frame.size() + 1 : nl + 1;
        if (line.starts_with(":")) {
          // A comment line, such as a keep-alive, is reported as an event named ":" with its text,
          // less one leading space, as data.
          e.event = ":";
          e.data = line.substr(1);
          if (!e.data.empty() && e.data.front() == ' ') e.data.erase(0, 1);
          any = true;
        } else if (line.starts_with("id: ")) {
          e.id = line.substr(4);
        } else if (line.starts_with("event: ")) {
          e.event = line.substr(7);
          any = true;
        } else if (line.starts_with("data: ")) {
          // Several data lines are joined by line feeds: "data: a" and "data: b" give "a\nb".
          if (!e.data.empty()) e.data += "\n";
          e.data += line.substr(6);
        } else if (line.starts_with("retry: ")) {
          e.retry = line.substr(7);
          any = true;
        }
      }
      if (any) return e;
      continue;
    }
    // Checked after the search above, so frames that arrived before the end are still delivered.
    if (s.sse->is_done()) return std::unexpected("the stream ended");
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return std::unexpected("timed out");
    std::optional<beast::error_code> got;
    http::async_read_some(*s.stream, s.buffer, *s.sse, [&](beast::error_code ec, std::size_t) { got = ec; });
    if (!s.run_until([&] { return got.has_value(); },
                     std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now), true)) {
      // A read that finished just as time ran out has a result other than the abort, and it is
      // used below instead of being dropped.
      if (!got || *got == boost::asio::error::operation_aborted) return std::unexpected("timed out");
    }
    if (*got == boost::asio::error::operation_aborted) return std::unexpected("timed out");
    if (*got) return std::unexpected(got->message() == "end of stream" ? "the stream ended" : got->message());
  }
}

// One entry for each completed chunk since the stream was opened, which shows how the server
// divided its writes.
std::vector<std::string> HubConnection::chunks() const { return impl_->chunks; }

// Reads and throws away whatever arrives until an error shows that the connection has ended. A
// reply still on its way is lost by this, so read it first.
bool HubConnection::closed_within(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  char bytes[4096];
  while (true) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    std::optional<beast::error_code> got;
    impl_->stream->async_read_some(asio::buffer(bytes), [&](beast::error_code ec, std::size_t) { got = ec; });
    // A connection still open when the time is up stays usable.
    if (!impl_->run_until([&] { return got.has_value(); },
                          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now), true))
      return false;
    if (*got) return true;
  }
}

bool HubConnection::bytes_arrived_within(std::chrono::milliseconds timeout) {
  // Asks the system's socket and takes nothing from it. Bytes already moved into the read buffer
  // do not count, and a peer's close also makes the socket readable.
  pollfd p{impl_->stream->lowest_layer().native_handle(), POLLIN, 0};
  return ::poll(&p, 1, static_cast<int>(timeout.count())) > 0 && (p.revents & POLLIN) != 0;
}

// Makes a blocking IPv4 connection and sends nothing over it. Both addresses must be in dotted
// form, since inet_pton resolves no names; the failure paths after the socket is made close it.
std::expected<TcpProbe, std::string> TcpProbe::connect(std::string address, std::uint16_t port,
                                                       std::optional<std::string> source) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected("socket failed");
  if (source) {
    sockaddr_in from{};
    from.sin_family = AF_INET;
    if (inet_pton(AF_INET, source->c_str(), &from.sin_addr) != 1 ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
      ::close(fd);
      return std::unexpected("bind failed");
    }
  }
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  if (inet_pton(AF_INET, address.c_str(), &to.sin_addr) != 1 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    ::close(fd);
    return std::unexpected("connect failed");
  }
  return TcpProbe(fd);
}

TcpProbe::TcpProbe(TcpProbe&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
TcpProbe& TcpProbe::operator=(TcpProbe&& o) noexcept {
  if (this != &o) {
    // The descriptor held so far is closed before the other is taken over, and the check above
    // keeps a self-assignment from closing its own.
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(o.fd_, -1);
  }
  return *this;
}
TcpProbe::~TcpProbe() {
  if (fd_ >= 0) ::close(fd_);
}

// Waits once for the socket to become readable, then tells a close from data: recv gives 0 for an
// orderly end and -1 for a reset. If a byte came instead, it is consumed and the answer is false,
// even with time left.
bool TcpProbe::closed_within(std::chrono::milliseconds timeout) {
  pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return false;
  char byte;
  const ssize_t n = ::recv(fd_, &byte, 1, MSG_DONTWAIT);
  return n <= 0;
}

}  // namespace tavelo_testing
