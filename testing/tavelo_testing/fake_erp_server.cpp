/*
 * Runs an HTTPS server on a loopback address inside the test process and answers from what the
 * test has set up. The constructor listens and starts one thread; accept() gives each connection a
 * Session, which repeats read, reply and write until either side ends it. reply_for() adds outages
 * and spoiled answers around answer_for(), which picks a scripted reply, a handler, the fallback
 * or a 404. Tests call in from other threads, so the setup and the request log are kept under
 * Impl::mu, while sessions are touched only on the server's thread.
 */
#include "tavelo_testing/fake_erp_server.hpp"

#include <fcntl.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace tavelo_testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
namespace ssl = boost::asio::ssl;
using tcp = boost::asio::ip::tcp;
namespace json = pos_core::json;

namespace {

constexpr std::string_view kMethodPath = "/api/method/";
// Set anew before each handshake, read and write, so it limits one step and not the life of a
// connection.
constexpr auto kIdleLimit = std::chrono::seconds(30);
// Beast's own limit for a request body is 1 MB, too little for large uploads. A body above this
// one fails the read and the connection is dropped.
constexpr std::size_t kBodyLimit = 64 * 1024 * 1024;

// Folds ASCII letters only, which is enough for header names, and does not depend on the locale.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Used for setup failures in the constructor: a test cannot go on without its server, so the
// process ends with the reason on stderr.
[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "FakeErpServer: %s\n", what.c_str());
  std::abort();
}

}  // namespace

// ---- requests and replies -------------------------------------------------------

std::optional<std::string> FakeRequest::header(std::string_view name) const {
  // When a header is repeated, the first one is returned.
  for (const auto& [k, v] : headers)
    if (iequals(k, name)) return v;
  return std::nullopt;
}

json::Value FakeRequest::json() const {
  // A body that does not parse gives a null value, the same as a body holding just null.
  auto v = json::parse(body);
  return v ? std::move(*v) : json::Value();
}

// Wraps the payload as {"message": ...} with status 200, the form in which Frappe returns a
// method's result.
FakeReply FakeReply::message(json::Value payload) {
  json::Value body = json::Value::object();
  body.push_member("message", std::move(payload));
  return json(200, body);
}

FakeReply FakeReply::json(unsigned status, const json::Value& body) {
  FakeReply r;
  r.status = status;
  r.body = json::to_string(body);
  r.headers.emplace_back("Content-Type", "application/json");
  return r;
}

FakeReply FakeReply::text(unsigned status, std::string body, std::string content_type) {
  FakeReply r;
  r.status = status;
  r.body = std::move(body);
  if (!content_type.empty()) r.headers.emplace_back("Content-Type", std::move(content_type));
  return r;
}

// Messages are encoded twice, as Frappe does it: each becomes a JSON text of its own, and the
// array of those texts is again sent as one JSON text. A client has to parse "_server_messages"
// and then each entry in it.
FakeReply FakeReply::frappe_error(unsigned status, std::string exc_type, const std::vector<std::string>& messages) {
  json::Array list;
  for (const std::string& m : messages) {
    json::Value one = json::Value::object();
    one.push_member("message", m);
    list.emplace_back(json::to_string(one));
  }
  json::Value body = json::Value::object();
  body.push_member("exc_type", std::move(exc_type));
  body.push_member("_server_messages", json::to_string(json::Value(std::move(list))));
  return json(status, body);
}

// Makes respond() close the connection without sending a byte, so the client sees a broken
// connection and not an error status.
FakeReply FakeReply::dropped() {
  FakeReply r;
  r.drop = true;
  return r;
}

FakeReply FakeReply::bytes(std::string body) {
  return text(200, std::move(body), "application/octet-stream");
}

FakeReply& FakeReply::as_chunked() {
  chunked = true;
  return *this;
}

// Counts body bytes only; the head is still sent whole. It takes precedence over as_chunked(),
// since respond() looks at it first.
FakeReply& FakeReply::cut_off_after(std::size_t bytes) {
  cut_after = bytes;
  return *this;
}

// Adds without replacing, so a name given twice is sent twice.
FakeReply& FakeReply::with_header(std::string name, std::string value) {
  headers.emplace_back(std::move(name), std::move(value));
  return *this;
}

FakeReply& FakeReply::after(std::chrono::milliseconds wait) {
  delay = wait;
  return *this;
}

// ---- the server ------------------------------------------------------------------

struct FakeErpServer::Impl {
  // The TLS context outlives the io_context, whose destruction frees the
  // sessions still waiting in its handlers.
  ssl::context tls{ssl::context::tls_server};
  // Run by a single thread, so its handlers do not overlap and a Session needs no lock for its own
  // fields.
  asio::io_context ioc;
  tcp::acceptor acceptor{ioc};
  TestCert cert;
  std::uint16_t port = 0;
  std::string host;
  std::thread thread;
  // Set once by stop() and not cleared again, so a stopped server is not started anew.
  std::atomic<bool> stopped{false};
  std::atomic<bool> down{false};

  // Guards the handlers, scripts, fallback and log below. It is not held while a handler runs, so
  // a handler may itself call on() or requests().
  mutable std::mutex mu;
  std::map<std::string, FakeHandler, std::less<>> handlers;
  std::map<std::string, FakeHandler, std::less<>> paths;
  std::map<std::string, std::deque<FakeReply>, std::less<>> scripts;
  FakeHandler fallback;
  std::vector<FakeRequest> log;
  std::atomic<std::size_t> connections{0};
  std::atomic<std::size_t> failed_handshakes{0};
  std::atomic<std::size_t> resumed{0};
  // How many more answers of a method to spoil, and in which way. The stall applies only to
  // Spoil::Stall.
  struct Spoiled {
    std::size_t count = 0;
    FakeErpServer::Spoil how = FakeErpServer::Spoil::Drop;
    std::chrono::milliseconds stall{0};
  };
  std::map<std::string, Spoiled, std::less<>> spoiled;  // under mu
  // The sessions, some perhaps ended (touched only on the server's thread).
  std::vector<std::weak_ptr<void>> open;

  void accept();
  FakeReply reply_for(const FakeRequest& req);
  FakeReply answer_for(const FakeRequest& req);
};

namespace {

// A request outside the method path has no method name, so its target is shown instead.
FakeReply missing_method(const FakeRequest& req) {
  std::string name = req.method.empty() ? req.target : req.method;
  return FakeReply::frappe_error(404, "DoesNotExistError", {"Failed to get method for command " + name});
}

// One client connection. Each pending operation holds a shared pointer to the session, so it lives
// as long as something is waiting; when a step returns without starting another, the session is
// freed and its socket closes.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, FakeErpServer::Impl& server)
      : stream_(std::move(socket), server.tls), timer_(stream_.get_executor()), server_(server) {}

  // Closes the connection when it waits for its next request.
  bool close_if_idle() {
    // A session in the middle of a request is left alone, so closing idle connections does not
    // break an answer. It has to run on the server's thread, like everything else that touches the
    // stream.
    if (!waiting_) return false;
    beast::error_code ignored;
    beast::get_lowest_layer(stream_).socket().shutdown(tcp::socket::shutdown_both, ignored);
    beast::get_lowest_layer(stream_).close();
    return true;
  }

  void run() {
    beast::get_lowest_layer(stream_).expires_after(kIdleLimit);
    stream_.async_handshake(ssl::stream_base::server,
                            [self = shared_from_this()](beast::error_code ec) { self->on_handshake(ec); });
  }

 private:
  void on_handshake(beast::error_code ec) {
    // Starting no further step ends the session. A client that refuses the certificate, for one,
    // is counted here.
    if (ec) {
      server_.failed_handshakes.fetch_add(1);
      return;
    }
    if (SSL_session_reused(stream_.native_handle()) == 1) server_.resumed.fetch_add(1);
    read();
  }

  void read() {
    // A parser reads one message only, so each request needs a new one. The buffer is kept,
    // because it may already hold the start of the next request.
    parser_.emplace();
    parser_->body_limit(kBodyLimit);
    beast::get_lowest_layer(stream_).expires_after(kIdleLimit);
    // Bytes left from the last read mean that the next request has begun to arrive, so the
    // connection is not idle.
    waiting_ = buffer_.size() == 0;
    bhttp::async_read(stream_, buffer_, *parser_,
                      [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_read(ec); });
  }

  void on_read(beast::error_code ec) {
    waiting_ = false;
    if (ec) return;  // closed, timed out or unreadable: drop the connection
    auto& msg = parser_->get();
    FakeRequest req;
    req.verb = std::string(msg.method_string());
    req.target = std::string(msg.target());
    std::string_view target = req.target;
    // For "/api/method/a.b?x=1" the method becomes "a.b" and the query "x=1", without the question
    // mark. A target outside the method path leaves the method empty.
    std::string_view path = target.substr(0, target.find('?'));
    if (auto q = target.find('?'); q != std::string_view::npos) req.query = std::string(target.substr(q + 1));
    if (path.starts_with(kMethodPath)) req.method = std::string(path.substr(kMethodPath.size()));
    for (const auto& f : msg) req.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
    req.body = msg.body();
    keep_alive_ = msg.keep_alive();

    // The handler runs here, on the server's only thread, so a slow one holds up all connections.
    // A delay set on the reply waits on a timer instead and lets the others carry on.
    reply_ = server_.reply_for(req);
    if (reply_.delay.count() > 0) {
      timer_.expires_after(reply_.delay);
      timer_.async_wait([self = shared_from_this()](beast::error_code wait_ec) {
        if (!wait_ec) self->respond();
      });
    } else {
      respond();
    }
  }

  void respond() {
    // Drop is looked at before the cut and the normal answer, so a dropped reply sends nothing,
    // whatever else is set on it.
    if (reply_.drop) {
      beast::error_code ignored;
      beast::get_lowest_layer(stream_).socket().shutdown(tcp::socket::shutdown_both, ignored);
      beast::get_lowest_layer(stream_).close();
      return;
    }
    if (reply_.cut_after) {
      send_cut_off();
      return;
    }
    // The response is a member because it must live until the asynchronous write ends. It is
    // emptied first so that headers of the previous answer on this connection do not carry over.
    response_ = {};
    response_.version(11);
    response_.result(reply_.status);
    response_.set(bhttp::field::server, "tavelo-fake-erp");
    // insert() keeps repeated names, such as several cookies, where set() would leave only the
    // last.
    for (const auto& [k, v] : reply_.headers) response_.insert(k, v);
    response_.body() = std::move(reply_.body);
    response_.keep_alive(keep_alive_);
    if (reply_.chunked)
      response_.chunked(true);
    else
      response_.prepare_payload();
    beast::get_lowest_layer(stream_).expires_after(kIdleLimit);
    bhttp::async_write(stream_, response_,
                       [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_write(ec); });
  }

  // The head announces the whole body; only part of it follows before the
  // connection is closed without a TLS close.
  void send_cut_off() {
    // With a body of 100 bytes cut after 10, the head promises 100 and 10 follow. A cut beyond the
    // end sends the whole body, but the connection still closes abruptly.
    raw_ = "HTTP/1.1 " + std::to_string(reply_.status) + " " +
           std::string(bhttp::obsolete_reason(static_cast<bhttp::status>(reply_.status))) + "\r\n";
    for (const auto& [k, v] : reply_.headers) raw_ += k + ": " + v + "\r\n";
    raw_ += "Content-Length: " + std::to_string(reply_.body.size()) + "\r\nConnection: close\r\n\r\n";
    raw_ += reply_.body.substr(0, std::min(*reply_.cut_after, reply_.body.size()));
    beast::get_lowest_layer(stream_).expires_after(kIdleLimit);
    asio::async_write(stream_, asio::buffer(raw_), [self = shared_from_this()](beast::error_code, std::size_t) {
      beast::error_code ignored;
      beast::get_lowest_layer(self->stream_).socket().shutdown(tcp::socket::shutdown_both, ignored);
      beast::get_lowest_layer(self->stream_).close();
    });
  }

  void on_write(beast::error_code ec) {
    if (ec) return;
    if (!keep_alive_) {
      // The short limit keeps a client that does not answer the TLS close from holding the session
      // open.
      beast::get_lowest_layer(stream_).expires_after(std::chrono::seconds(2));
      stream_.async_shutdown([self = shared_from_this()](beast::error_code) {});
      return;
    }
    read();
  }

  beast::ssl_stream<beast::tcp_stream> stream_;
  asio::steady_timer timer_;
  FakeErpServer::Impl& server_;
  beast::flat_buffer buffer_;
  std::optional<bhttp::request_parser<bhttp::string_body>> parser_;
  bhttp::response<bhttp::string_body> response_;
  FakeReply reply_;
  std::string raw_;
  bool keep_alive_ = false;
  bool waiting_ = false;  // for the next request, none of it read yet
};

}  // namespace

void FakeErpServer::Impl::accept() {
  acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
    if (ec) {
      // Only a closed acceptor or a stopped server ends the loop. After any other error it goes on
      // accepting, so one failed connection does not silence the server.
      if (ec == asio::error::operation_aborted || stopped.load()) return;
    } else {
      connections.fetch_add(1);
      // Answers go out at once: without this, a response written in two
      // segments waits for the client's delayed acknowledgement (~40 ms).
      beast::error_code ignored;
      socket.set_option(tcp::no_delay(true), ignored);
      ::fcntl(socket.native_handle(), F_SETFD, FD_CLOEXEC);
      auto session = std::make_shared<Session>(std::move(socket), *this);
      // Ended sessions are cleared out at each new connection, which keeps the list from growing
      // over a long test.
      std::erase_if(open, [](const std::weak_ptr<void>& w) { return w.expired(); });
      // The list holds weak pointers so that it does not itself keep a finished session and its
      // socket alive.
      open.push_back(session);
      // Started here and not in the constructor, because shared_from_this() works only once a
      // shared pointer owns the session.
      session->run();
    }
    accept();
  });
}

FakeReply FakeErpServer::Impl::reply_for(const FakeRequest& req) {
  // While down, a request is dropped before it reaches the log or a handler. Paths under
  // "/control/" are still served, so the server can be steered during an outage.
  if (down.load() && !req.target.starts_with("/control/")) return FakeReply::dropped();
  std::optional<Spoiled> spoil;
  {
    // The lock is released before answer_for(), which takes the same mutex again and would
    // otherwise deadlock.
    std::lock_guard lock(mu);
    if (auto s = spoiled.find(req.method); s != spoiled.end() && s->second.count > 0) {
      --s->second.count;
      spoil = s->second;
    }
  }
  // The request is answered in full before the reply is spoiled, so the handler's effects stand
  // although the client sees no answer. This is the case in which a client sends the same document
  // twice.
  FakeReply reply = answer_for(req);
  if (spoil && spoil->how == FakeErpServer::Spoil::Drop) reply.drop = true;
  // The stall replaces any delay the reply already had.
  if (spoil && spoil->how == FakeErpServer::Spoil::Stall) reply.delay = spoil->stall;
  return reply;
}

FakeReply FakeErpServer::Impl::answer_for(const FakeRequest& req) {
  FakeHandler handler;
  {
    std::lock_guard lock(mu);
    log.push_back(req);
    // Scripted replies come before handlers and are used up one by one. Once the queue is empty,
    // the method's handler answers again.
    if (auto s = scripts.find(req.method); s != scripts.end() && !s->second.empty()) {
      FakeReply r = std::move(s->second.front());
      s->second.pop_front();
      return r;
    }
    std::string_view path = std::string_view(req.target).substr(0, req.target.find('?'));
    // A request with a method name is not matched against the paths: without a handler of its own
    // it goes to the fallback.
    if (auto h = handlers.find(req.method); h != handlers.end() && !req.method.empty())
      handler = h->second;
    else if (auto p = paths.find(path); p != paths.end() && req.method.empty())
      handler = p->second;
    else
      handler = fallback;
  }
  // Called on a copy made under the lock, so replacing the handler meanwhile does not affect this
  // call.
  if (handler) return handler(req);
  return missing_method(req);
}

FakeErpServer::FakeErpServer() : FakeErpServer(Options{}) {}

FakeErpServer::FakeErpServer(Options options) : impl_(std::make_unique<Impl>()) {
  Impl& s = *impl_;
  s.cert = options.cert ? std::move(*options.cert) : make_test_cert();
  beast::error_code ec;
  auto address = asio::ip::make_address(options.bind_address, ec);
  // Only loopback is accepted, which keeps the test server out of reach of other machines.
  if (ec || !address.is_loopback()) die("the bind address must be a loopback address: " + options.bind_address);
  // An IPv6 address needs brackets in a URL, or its colons would run into the port.
  s.host = address.is_v6() ? "[" + address.to_string() + "]" : address.to_string();

  // Leaves TLS 1.2 and newer.
  s.tls.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                    ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
  s.tls.use_certificate_chain(asio::buffer(s.cert.cert_pem), ec);
  if (ec) die("certificate: " + ec.message());
  s.tls.use_private_key(asio::buffer(s.cert.key_pem), ssl::context::pem, ec);
  if (ec) die("private key: " + ec.message());

  tcp::endpoint endpoint(address, options.port);
  s.acceptor.open(endpoint.protocol(), ec);
  // Programs a test starts (a till, the headless core) must not inherit the
  // listening socket: a child holding it keeps the port open after stop().
  if (!ec) ::fcntl(s.acceptor.native_handle(), F_SETFD, FD_CLOEXEC);
  // Must be set before bind(), so that a port used a moment ago by another server can be taken
  // again. After a failure the remaining steps are skipped, which keeps the first error for the
  // message.
  if (!ec) s.acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) s.acceptor.bind(endpoint, ec);
  if (!ec) s.acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) die("listen: " + ec.message());
  // Port 0 lets the system choose a free port, so the real one is read back from the socket.
  s.port = s.acceptor.local_endpoint().port();
  // The first accept has to be pending before the thread starts, because run() returns at once
  // when there is nothing to wait for.
  s.accept();
  s.thread = std::thread([&s] { s.ioc.run(); });
}

FakeErpServer::~FakeErpServer() { stop(); }

// Only the first call does anything, so the destructor may follow an explicit stop(). It joins the
// server's thread and therefore must not be called from a handler.
void FakeErpServer::stop() {
  if (!impl_ || impl_->stopped.exchange(true)) return;
  asio::post(impl_->ioc, [s = impl_.get()] {
    beast::error_code ignored;
    s->acceptor.close(ignored);
  });
  impl_->ioc.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
  // The posted close may not have run before the stop: close it here, so a
  // stopped server refuses connections.
  beast::error_code ignored;
  impl_->acceptor.close(ignored);
}

std::uint16_t FakeErpServer::port() const { return impl_->port; }
std::string FakeErpServer::url() const { return "https://" + impl_->host + ":" + std::to_string(impl_->port); }
const TestCert& FakeErpServer::cert() const { return impl_->cert; }
const std::string& FakeErpServer::fingerprint() const { return impl_->cert.fingerprint; }

std::string FakeErpServer::core(std::string_view short_name) {
  return "tavelo_pos_api.api." + std::string(short_name);
}

// A second handler for the same method replaces the first, and the change holds from the next
// request on.
void FakeErpServer::on(std::string method, FakeHandler handler) {
  std::lock_guard lock(impl_->mu);
  impl_->handlers[std::move(method)] = std::move(handler);
}

// The same reply is copied out for every request, unlike script(), whose replies are each used
// once.
void FakeErpServer::answer(std::string method, FakeReply reply) {
  on(std::move(method), [reply = std::move(reply)](const FakeRequest&) { return reply; });
}

// Adds to the end of the queue, so several calls for one method play out in order.
void FakeErpServer::script(std::string method, std::vector<FakeReply> replies) {
  std::lock_guard lock(impl_->mu);
  auto& queue = impl_->scripts[std::move(method)];
  for (auto& r : replies) queue.push_back(std::move(r));
}

void FakeErpServer::on_path(std::string path, FakeHandler handler) {
  std::lock_guard lock(impl_->mu);
  impl_->paths[std::move(path)] = std::move(handler);
}

// Connections are still accepted and their TLS handshakes completed while down; it is the requests
// that get no answer.
void FakeErpServer::set_down(bool is_down) { impl_->down.store(is_down); }

bool FakeErpServer::down() const { return impl_->down.load(); }

void FakeErpServer::set_fallback(FakeHandler handler) {
  std::lock_guard lock(impl_->mu);
  impl_->fallback = std::move(handler);
}

// A copy in order of arrival, without requests dropped while the server was down.
std::vector<FakeRequest> FakeErpServer::requests() const {
  std::lock_guard lock(impl_->mu);
  return impl_->log;
}

std::vector<FakeRequest> FakeErpServer::requests_for(std::string_view method) const {
  std::lock_guard lock(impl_->mu);
  std::vector<FakeRequest> out;
  for (const auto& r : impl_->log)
    if (r.method == method) out.push_back(r);
  return out;
}

void FakeErpServer::clear_requests() {
  std::lock_guard lock(impl_->mu);
  impl_->log.clear();
}

std::size_t FakeErpServer::connections() const { return impl_->connections.load(); }
std::size_t FakeErpServer::failed_handshakes() const { return impl_->failed_handshakes.load(); }
std::size_t FakeErpServer::resumed_handshakes() const { return impl_->resumed.load(); }

// The work is posted to the server's thread, which owns the sessions, and this call waits for the
// count. It needs a running server and must not be called from a handler, which would wait for
// itself.
std::size_t FakeErpServer::close_idle() {
  std::promise<std::size_t> done;
  auto closed = done.get_future();
  asio::post(impl_->ioc, [s = impl_.get(), &done] {
    std::size_t n = 0;
    // Only accept() adds to this list and it adds only sessions, which is what makes the cast from
    // void valid.
    for (const std::weak_ptr<void>& w : s->open)
      if (auto session = w.lock(); session && static_cast<Session*>(session.get())->close_if_idle()) ++n;
    done.set_value(n);
  });
  return closed.get();
}

// Replaces an earlier setting for the method instead of adding to its count; a count of 0 turns
// spoiling off.
void FakeErpServer::spoil(std::string method, std::size_t count, Spoil how, std::chrono::milliseconds stall) {
  std::lock_guard lock(impl_->mu);
  impl_->spoiled[std::move(method)] = Impl::Spoiled{count, how, stall};
}

}  // namespace tavelo_testing
