#include "tavelo_restaurant_lib/headless/server.hpp"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <limits>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <deque>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "pos_core/hub/close_on_exec.hpp"
#include "pos_core/logging/log.hpp"
#include "restaurant_assets/asset_table.hpp"
#include "tavelo_restaurant_lib/pages.hpp"

namespace tavelo_restaurant_lib::headless {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace json = pos_core::json;
using tcp = asio::ip::tcp;

namespace {

constexpr pos_core::logging::Target kLog{"tavelo_restaurant_lib::headless"};
constexpr std::uint64_t kMaxBody = 16u << 20;
constexpr std::uint32_t kMaxHead = 16u << 10;
constexpr std::size_t kMaxQueuedEvents = 1024;
constexpr std::chrono::seconds kIdle{60};

using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

// Whether posting to the network thread is still allowed: closed before the
// thread and its context go away, so late replies and events are dropped.
struct Gate {
  std::mutex mu;
  bool open = true;
  asio::io_context* ioc = nullptr;

  template <class F>
  void post(F&& f) {
    std::lock_guard lock(mu);
    if (open) asio::post(*ioc, std::forward<F>(f));
  }
};

std::string_view sv(beast::string_view v) { return std::string_view(v.data(), v.size()); }

bool same_token(std::string_view given, std::string_view token) {
  return given.size() == token.size() && CRYPTO_memcmp(given.data(), token.data(), token.size()) == 0;
}

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The value of the query parameter "token", if the query has one.
std::optional<std::string_view> query_token(std::string_view query) {
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    std::string_view part = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (part.starts_with("token=")) return part.substr(6);
  }
  return std::nullopt;
}

bool same_ascii_lower(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != lower[i]) return false;
  return true;
}

// "application/json", with or without parameters, in any ASCII case.
bool is_json_type(std::string_view type) {
  return same_ascii_lower(trim_blanks(type.substr(0, type.find(';'))), "application/json");
}

std::string text_of(Response& res) {
  res.prepare_payload();
  std::ostringstream os;
  os << res;
  return os.str();
}

}  // namespace

std::string random_token() {
  unsigned char bytes[32];
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("no random bytes for the access token");
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

std::string page_policy() {
  std::string policy(restaurant_assets::asset_table::content_security_policy());
  const std::size_t connect = policy.find("connect-src");
  if (connect != std::string::npos) policy.erase(connect);
  while (!policy.empty() && policy.back() == ' ') policy.pop_back();
  if (!policy.empty() && policy.back() != ';') policy += ';';
  return policy + " connect-src 'self'; frame-ancestors 'none'";
}

class Session;

// The event streams open now.
class Streams final : public events::EventOutlet {
 public:
  explicit Streams(std::shared_ptr<Gate> gate) : gate_(std::move(gate)) {}
  void add(const std::shared_ptr<Session>& s) {
    std::lock_guard lock(mu_);
    std::erase_if(sessions_, [](const std::weak_ptr<Session>& w) { return w.expired(); });
    sessions_.push_back(s);
  }
  std::expected<void, std::string> deliver(std::string_view event, std::string_view payload) const override;

 private:
  std::shared_ptr<Gate> gate_;
  mutable std::mutex mu_;
  std::vector<std::weak_ptr<Session>> sessions_;
};

struct Server::Impl {
  const commands::Dispatcher& dispatcher;
  ServerOptions options;
  std::string policy = page_policy();
  std::string bridge = std::string(pages::bridge_script());
  std::shared_ptr<Gate> gate = std::make_shared<Gate>();
  std::shared_ptr<Streams> streams = std::make_shared<Streams>(gate);
  std::uint16_t port = 0;
  std::string host;    // "127.0.0.1:PORT"
  std::string origin;  // "http://127.0.0.1:PORT"
  // Every connection, oldest first; touched on the network thread only.
  std::vector<std::weak_ptr<Session>> sessions;
  // Declared last: destroyed first, with the sessions its handlers hold.
  asio::io_context ioc{1};
  tcp::acceptor acceptor{ioc};
  std::thread thread;

  Impl(const commands::Dispatcher& d, ServerOptions o) : dispatcher(d), options(std::move(o)) { gate->ioc = &ioc; }
  void accept();
  // Makes room for one more connection of its kind; false when there is none.
  bool admit_connection();
  void admit_stream(const Session& opening);
};

class Session : public std::enable_shared_from_this<Session> {
 public:
  enum class Phase { Head, Busy, Stream };

  Session(tcp::socket socket, Server::Impl& server)
      : stream_(std::move(socket)), server_(server), stalled_(stream_.get_executor()) {}

  void start() { read(); }
  Phase phase() const { return phase_; }
  bool closed() const { return closed_; }
  std::chrono::steady_clock::time_point since() const { return since_; }
  // When bytes last moved on this connection (a request read, a piece of
  // an answer written, or the wait for the next request begun).
  std::chrono::steady_clock::time_point progress() const { return progress_; }
  // Whether it may be closed to make room: not while a command of its own
  // runs (the core, not the peer, keeps it waiting), nor an event stream.
  bool evictable() const { return !closed_ && phase_ != Phase::Stream && !pending_; }

  // On the network thread.
  void push_event(std::string frame) {
    if (closed_) return;
    if (out_.size() >= kMaxQueuedEvents) {
      close();
      return;
    }
    queue(std::move(frame));
  }

  void close() {
    if (closed_) return;
    closed_ = true;
    stalled_.cancel();
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.close();
  }

  // Closed at once, whatever is still queued for the peer (a reset): for a
  // peer that stopped taking its answers.
  void abort() {
    if (closed_) return;
    beast::error_code ignored;
    stream_.socket().set_option(asio::socket_base::linger(true, 0), ignored);
    closed_ = true;
    stalled_.cancel();
    stream_.close();
  }

 private:
  void read() {
    phase_ = Phase::Head;
    since_ = std::chrono::steady_clock::now();
    progress_ = since_;
    parser_.emplace();
    parser_->header_limit(kMaxHead);
    // The body's size is judged once the head has been checked.
    parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
    stream_.expires_after(server_.options.head_time);
    http::async_read_header(stream_, buffer_, *parser_,
                            [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_head(ec); });
  }

  // Whether the error is the peer going away or the time running out
  // rather than something it sent.
  static bool gone(beast::error_code ec) {
    return ec == http::error::end_of_stream || ec == beast::error::timeout || ec == asio::error::eof ||
           ec == asio::error::connection_reset || ec == asio::error::operation_aborted ||
           ec == asio::error::bad_descriptor;
  }

  void refuse_malformed(beast::error_code ec) {
    if (gone(ec) || (ec == http::error::partial_message && buffer_.size() == 0)) {
      close();
      return;
    }
    keep_alive_ = false;
    if (ec == http::error::header_limit) {
      send(plain(11, http::status::request_header_fields_too_large, "the request head is too large"));
    } else if (ec == http::error::body_limit) {
      send(plain(11, http::status::payload_too_large, "the request body is too large"));
    } else {
      send(plain(11, http::status::bad_request, "malformed request: " + ec.message()));
    }
  }

  void on_head(beast::error_code ec) {
    if (ec) {
      refuse_malformed(ec);
      return;
    }
    phase_ = Phase::Busy;
    progress_ = std::chrono::steady_clock::now();
    const Request& req = parser_->get();
    keep_alive_ = req.keep_alive();
    if (auto refusal = framing_refusal(req)) {
      // Such a head cannot be trusted to say where its body ends.
      keep_alive_ = false;
      refusal->keep_alive(false);
      send(std::move(*refusal));
      return;
    }
    const std::string_view target = sv(req.target());
    const std::size_t q = target.find('?');
    const std::string_view path = target.substr(0, q);
    const std::string_view query = q == std::string_view::npos ? std::string_view() : target.substr(q + 1);
    const bool invoke = path == kInvokePath;
    const bool events = path == kEventsPath;

    if (auto refusal = refusal_of(req, invoke, events, query)) {
      // The body, if any, stays unread: the connection ends with the answer.
      if (!parser_->is_done()) keep_alive_ = false;
      send(std::move(*refusal));
      return;
    }
    if (parser_->is_done()) {
      handle(parser_->release(), invoke, events);
      return;
    }
    if (!invoke) {
      // Only commands carry a body; the rest is not read.
      keep_alive_ = false;
      send(plain(req.version(), http::status::bad_request, "this request takes no body"));
      return;
    }
    if (auto length = parser_->content_length(); length && *length > kMaxBody) {
      keep_alive_ = false;
      send(plain(req.version(), http::status::payload_too_large, "the request body is too large"));
      return;
    }
    parser_->body_limit(kMaxBody);
    stream_.expires_after(kIdle);
    http::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code e, std::size_t) {
      if (e) {
        self->refuse_malformed(e);
        return;
      }
      self->progress_ = std::chrono::steady_clock::now();
      self->handle(self->parser_->release(), true, false);
    });
  }

  // A head whose meaning depends on which copy of a header is read, or
  // whose body is framed in a way this port does not speak: 400 for a
  // repeated Host, Origin or Authorization; 501 for any transfer coding but
  // chunked alone.
  std::optional<Response> framing_refusal(const Request& req) const {
    for (const auto& [field, name] : {std::pair{http::field::host, "Host"}, std::pair{http::field::origin, "Origin"},
                                      std::pair{http::field::authorization, "Authorization"}})
      if (req.count(field) > 1)
        return plain(req.version(), http::status::bad_request, std::string("the request repeats its ") + name + " header");
    const auto codings = req.equal_range(http::field::transfer_encoding);
    if (codings.first == codings.second) return std::nullopt;
    const bool chunked_alone = std::next(codings.first) == codings.second &&
                               same_ascii_lower(trim_blanks(sv(codings.first->value())), "chunked");
    if (chunked_alone) return std::nullopt;
    return plain(req.version(), http::status::not_implemented, "only the chunked transfer coding is understood");
  }

  // What a request must be before anything of it is acted on, decided on
  // its head: the core's own Host; for commands and the event stream the
  // token and, when an Origin is named, the core's own; JSON for commands.
  std::optional<Response> refusal_of(const Request& req, bool invoke, bool events, std::string_view query) const {
    const auto host = req.find(http::field::host);
    if (host == req.end() || sv(host->value()) != server_.host)
      return plain(req.version(), http::status::forbidden, "this core answers only at " + server_.host);
    if (!invoke && !events) return std::nullopt;
    if (!authorised(req, events ? query_token(query) : std::nullopt)) {
      Response res = plain(req.version(), http::status::unauthorized, "unauthorized");
      res.set(http::field::www_authenticate, "Bearer");
      return res;
    }
    if (auto origin = req.find(http::field::origin); origin != req.end() && sv(origin->value()) != server_.origin)
      return plain(req.version(), http::status::forbidden, "only the core's own pages may use it");
    if (invoke) {
      if (req.method() != http::verb::post) return plain(req.version(), http::status::method_not_allowed, "use POST");
      const auto type = req.find(http::field::content_type);
      if (type == req.end() || !is_json_type(sv(type->value())))
        return plain(req.version(), http::status::unsupported_media_type, "the body must be application/json");
    }
    return std::nullopt;
  }

  Response plain(unsigned version, http::status status, std::string body,
                 std::string_view type = "text/plain; charset=utf-8") const {
    Response res{status, version};
    res.set(http::field::content_type, std::string(type));
    res.set(http::field::cache_control, "no-store");
    res.set("Content-Security-Policy", server_.policy);
    res.set("X-Content-Type-Options", "nosniff");
    res.set("X-Frame-Options", "DENY");
    res.keep_alive(keep_alive_);
    res.body() = std::move(body);
    return res;
  }

  bool authorised(const Request& req, std::optional<std::string_view> from_query) const {
    const std::string& token = server_.options.token;
    if (auto auth = req.find(http::field::authorization); auth != req.end()) {
      std::string_view v = sv(auth->value());
      if (v.starts_with("Bearer ") && same_token(trim_blanks(v.substr(7)), token)) return true;
    }
    return from_query && req.method() == http::verb::get && same_token(*from_query, token);
  }

  void handle(Request req, bool invoke, bool events) {
    if (invoke) {
      run_command(req);
      return;
    }
    if (req.method() != http::verb::get) {
      send(plain(req.version(), http::status::method_not_allowed, "use GET"));
      return;
    }
    if (events) {
      open_stream();
      return;
    }
    const std::string_view target = sv(req.target());
    if (target.substr(0, target.find('?')) == kBridgePath) {
      send(plain(req.version(), http::status::ok, server_.bridge, "text/javascript; charset=utf-8"));
      return;
    }
    pages::PageFile file = pages::page_file(target, server_.options.mode);
    if (pages::is_html(file)) file.body = pages::with_script(file.body, kBridgePath);
    send(plain(req.version(), static_cast<http::status>(file.status), std::move(file.body), file.mime));
  }

  void run_command(const Request& req) {
    auto body = json::parse(req.body());
    if (!body) {
      send(plain(req.version(), http::status::bad_request, "the body is not JSON: " + body.error().message));
      return;
    }
    const json::Value* name = body->is_object() ? body->find("name") : nullptr;
    if (!name || !name->is_string()) {
      send(plain(req.version(), http::status::bad_request,
                 "the body must be a JSON object with the command's \"name\""));
      return;
    }
    const json::Value* args = body->find("args");
    const unsigned version = req.version();
    // The connection stays while its command runs (it is read again only
    // after the answer is written); a reply that comes after the server
    // stopped is dropped, and the connection with it.
    pending_ = shared_from_this();
    std::weak_ptr<Session> weak = pending_;
    auto gate = server_.gate;
    server_.dispatcher.invoke(
        name->as_string(), args ? *args : json::Value::object(), [weak, gate, version](commands::Reply reply) {
          std::string text = reply.ok ? "{\"ok\":true,\"value\":" : "{\"ok\":false,\"error\":";
          text += reply.json;
          text += '}';
          gate->post([weak, version, text = std::move(text)]() mutable {
            if (auto self = weak.lock()) self->answer(version, std::move(text));
          });
        });
  }

  void answer(unsigned version, std::string json_text) {
    auto self = std::move(pending_);
    send(plain(version, http::status::ok, std::move(json_text), "application/json"));
  }

  void open_stream() {
    server_.admit_stream(*this);
    phase_ = Phase::Stream;
    since_ = std::chrono::steady_clock::now();
    keep_alive_ = false;
    stream_.expires_never();
    std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\n";
    head += "Content-Security-Policy: " + server_.policy + "\r\nX-Content-Type-Options: nosniff\r\n";
    head += "X-Frame-Options: DENY\r\n";
    head += "Connection: close\r\n\r\n: connected\n\n";
    server_.streams->add(shared_from_this());
    queue(std::move(head));
    watch_close();
  }

  // An event stream reads nothing more; the pending read holds the
  // connection open and ends when the browser goes away.
  void watch_close() {
    stream_.socket().async_read_some(asio::buffer(drain_), [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) {
        self->close();
        return;
      }
      self->watch_close();
    });
  }

  void send(Response res) { queue(text_of(res)); }

  void queue(std::string text) {
    if (closed_) return;
    out_.push_back(std::move(text));
    if (!writing_) write_next();
  }

  // An answer goes out piece by piece; each piece has `write_time` to be
  // taken, so a peer that stops reading loses its connection then, however
  // long the answer.
  void write_next() {
    writing_ = true;
    stream_.expires_never();
    stalled_.expires_after(server_.options.write_time);
    stalled_.async_wait([self = shared_from_this()](beast::error_code ec) {
      if (!ec && self->writing_) self->abort();
    });
    const std::string& front = out_.front();
    stream_.async_write_some(asio::buffer(front.data() + written_, front.size() - written_),
                             [self = shared_from_this()](beast::error_code ec, std::size_t n) { self->on_write(ec, n); });
  }

  void on_write(beast::error_code ec, std::size_t n) {
    writing_ = false;
    stalled_.cancel();
    if (ec || closed_) {
      close();
      return;
    }
    progress_ = std::chrono::steady_clock::now();
    written_ += n;
    if (written_ < out_.front().size()) {
      write_next();
      return;
    }
    written_ = 0;
    out_.pop_front();
    if (!out_.empty()) {
      write_next();
      return;
    }
    if (phase_ == Phase::Stream) return;  // the stream waits for the next event
    if (!keep_alive_) {
      close();
      return;
    }
    read();
  }

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  Server::Impl& server_;
  std::deque<std::string> out_;
  std::size_t written_ = 0;  // of out_.front()
  asio::steady_timer stalled_;
  Phase phase_ = Phase::Head;
  std::chrono::steady_clock::time_point since_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point progress_ = since_;
  bool writing_ = false;
  bool keep_alive_ = true;
  bool closed_ = false;
  std::shared_ptr<Session> pending_;
  char drain_[256];
};

std::expected<void, std::string> Streams::deliver(std::string_view event, std::string_view payload) const {
  std::string frame = "event: " + std::string(event) + "\ndata: " + std::string(payload) + "\n\n";
  std::lock_guard lock(mu_);
  for (const auto& w : sessions_) {
    if (w.expired()) continue;
    gate_->post([w, frame] {
      if (auto s = w.lock()) s->push_event(frame);
    });
  }
  return {};
}

bool Server::Impl::admit_connection() {
  std::erase_if(sessions, [](const std::weak_ptr<Session>& w) {
    auto s = w.lock();
    return !s || s->closed();
  });
  int open = 0;
  std::shared_ptr<Session> least_progress;
  for (const auto& w : sessions) {
    auto s = w.lock();
    if (!s || s->phase() == Session::Phase::Stream) continue;
    ++open;
    if (s->evictable() && (!least_progress || s->progress() < least_progress->progress())) least_progress = s;
  }
  if (open < options.max_connections) return true;
  if (!least_progress) return false;
  // A connection that waits for a head is closed as usual; one that is
  // stuck with an answer its peer does not take is reset.
  if (least_progress->phase() == Session::Phase::Head) least_progress->close();
  else least_progress->abort();
  return true;
}

void Server::Impl::admit_stream(const Session& opening) {
  std::vector<std::shared_ptr<Session>> open;
  for (const auto& w : sessions)
    if (auto s = w.lock(); s && s.get() != &opening && !s->closed() && s->phase() == Session::Phase::Stream)
      open.push_back(std::move(s));
  std::sort(open.begin(), open.end(), [](const auto& a, const auto& b) { return a->since() < b->since(); });
  for (std::size_t i = 0; i + static_cast<std::size_t>(options.max_streams) <= open.size(); ++i) open[i]->close();
}

void Server::Impl::accept() {
  acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
    // Asio accepts without close-on-exec; a program started later must not
    // hold the page's connection open after the core ends it.
    if (!ec) pos_core::hub::keep_from_children(socket);
    if (ec) {
      if (ec != asio::error::operation_aborted) accept();
      return;
    }
    if (!admit_connection()) {
      beast::error_code ignored;
      socket.close(ignored);
    } else {
      auto session = std::make_shared<Session>(std::move(socket), *this);
      sessions.push_back(session);
      session->start();
    }
    accept();
  });
}

Server::Server(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Server::~Server() { stop(); }

std::expected<std::unique_ptr<Server>, std::string> Server::start(const commands::Dispatcher& dispatcher,
                                                                 events::EventHub& events, ServerOptions options) {
  if (options.token.empty()) options.token = random_token();
  auto impl = std::make_unique<Impl>(dispatcher, std::move(options));
  beast::error_code ec;
  const tcp::endpoint at(asio::ip::address_v4::loopback(), impl->options.port);
  pos_core::hub::open_close_on_exec(impl->acceptor, at, ec);
  if (!ec) impl->acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) impl->acceptor.bind(at, ec);
  if (!ec) impl->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return std::unexpected("could not listen on 127.0.0.1:" + std::to_string(impl->options.port) + ": " + ec.message());
  impl->port = impl->acceptor.local_endpoint().port();
  impl->host = "127.0.0.1:" + std::to_string(impl->port);
  impl->origin = "http://" + impl->host;
  impl->accept();
  Impl* raw = impl.get();
  impl->thread = std::thread([raw] { raw->ioc.run(); });
  events.add(impl->streams);
  kLog.info("headless core listening", {pos_core::logging::num("port", raw->port)});
  return std::unique_ptr<Server>(new Server(std::move(impl)));
}

std::uint16_t Server::port() const { return impl_->port; }
const std::string& Server::token() const { return impl_->options.token; }
std::string Server::base() const { return "http://127.0.0.1:" + std::to_string(impl_->port) + "/"; }
std::string Server::address() const { return base() + "#token=" + impl_->options.token; }

void Server::stop() {
  if (!impl_) return;
  {
    std::lock_guard lock(impl_->gate->mu);
    if (!impl_->gate->open) return;
    impl_->gate->open = false;
  }
  impl_->ioc.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

}  // namespace tavelo_restaurant_lib::headless
