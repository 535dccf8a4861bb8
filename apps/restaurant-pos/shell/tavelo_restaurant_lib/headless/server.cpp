#include "tavelo_restaurant_lib/headless/server.hpp"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <deque>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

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
constexpr std::size_t kMaxBody = 16u << 20;
constexpr int kMaxConnections = 64;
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

std::optional<std::string_view> cookie_value(std::string_view header, std::string_view name) {
  while (!header.empty()) {
    const std::size_t semi = header.find(';');
    std::string_view part = trim_blanks(header.substr(0, semi));
    header = semi == std::string_view::npos ? std::string_view() : header.substr(semi + 1);
    const std::size_t eq = part.find('=');
    if (eq != std::string_view::npos && part.substr(0, eq) == name) return part.substr(eq + 1);
  }
  return std::nullopt;
}

// The query without its "token" parameter, and that parameter's value.
struct SplitQuery {
  std::string rest;
  std::optional<std::string> token;
};

SplitQuery split_query(std::string_view query) {
  SplitQuery out;
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    std::string_view part = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (part.starts_with("token=")) {
      out.token = std::string(part.substr(6));
    } else if (!part.empty()) {
      if (!out.rest.empty()) out.rest += '&';
      out.rest += part;
    }
  }
  return out;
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
  return policy + " connect-src 'self'";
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
  std::atomic<int> connections{0};
  std::shared_ptr<Gate> gate = std::make_shared<Gate>();
  std::shared_ptr<Streams> streams = std::make_shared<Streams>(gate);
  std::uint16_t port = 0;
  // Declared last: destroyed first, with the sessions its handlers hold.
  asio::io_context ioc{1};
  tcp::acceptor acceptor{ioc};
  std::thread thread;

  Impl(const commands::Dispatcher& d, ServerOptions o) : dispatcher(d), options(std::move(o)) { gate->ioc = &ioc; }
  void accept();
};

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, Server::Impl& server) : stream_(std::move(socket)), server_(server) {
    ++server_.connections;
  }
  ~Session() { --server_.connections; }

  void start() { read(); }

  // On the network thread.
  void push_event(std::string frame) {
    if (closed_) return;
    if (out_.size() >= kMaxQueuedEvents) {
      close();
      return;
    }
    queue(std::move(frame));
  }

 private:
  void read() {
    parser_.emplace();
    parser_->body_limit(kMaxBody);
    stream_.expires_after(kIdle);
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_read(ec); });
  }

  void on_read(beast::error_code ec) {
    if (ec) {
      close();
      return;
    }
    Request req = parser_->release();
    keep_alive_ = req.keep_alive();
    handle(req);
  }

  Response plain(const Request& req, http::status status, std::string body,
                 std::string_view type = "text/plain; charset=utf-8") const {
    Response res{status, req.version()};
    res.set(http::field::content_type, std::string(type));
    res.set(http::field::cache_control, "no-store");
    res.set("Content-Security-Policy", server_.policy);
    res.set("X-Content-Type-Options", "nosniff");
    res.keep_alive(req.keep_alive());
    res.body() = std::move(body);
    return res;
  }

  bool authorised(const Request& req, const std::optional<std::string>& query_token) const {
    const std::string& token = server_.options.token;
    if (auto auth = req.find(http::field::authorization); auth != req.end()) {
      std::string_view v = sv(auth->value());
      if (v.starts_with("Bearer ") && same_token(trim_blanks(v.substr(7)), token)) return true;
    }
    if (auto cookie = req.find(http::field::cookie); cookie != req.end()) {
      if (auto c = cookie_value(sv(cookie->value()), kTokenCookie); c && same_token(*c, token)) return true;
    }
    return query_token && req.method() == http::verb::get && same_token(*query_token, token);
  }

  void handle(const Request& req) {
    const std::string_view target = sv(req.target());
    const std::size_t q = target.find('?');
    const std::string path(target.substr(0, q));
    SplitQuery query = split_query(q == std::string_view::npos ? std::string_view() : target.substr(q + 1));

    if (!authorised(req, query.token)) {
      Response res = plain(req, http::status::unauthorized, "unauthorized");
      res.set(http::field::www_authenticate, "Bearer");
      send(res);
      return;
    }
    if (query.token && req.method() == http::verb::get) {
      Response res = plain(req, http::status::see_other, "");
      res.set(http::field::location, query.rest.empty() ? path : path + "?" + query.rest);
      res.set(http::field::set_cookie,
              std::string(kTokenCookie) + "=" + server_.options.token + "; Path=/; HttpOnly; SameSite=Strict");
      send(res);
      return;
    }
    if (path == kInvokePath) {
      if (req.method() != http::verb::post) {
        send(plain(req, http::status::method_not_allowed, "use POST"));
        return;
      }
      invoke(req);
      return;
    }
    if (req.method() != http::verb::get) {
      send(plain(req, http::status::method_not_allowed, "use GET"));
      return;
    }
    if (path == kEventsPath) {
      open_stream();
      return;
    }
    if (path == kBridgePath) {
      send(plain(req, http::status::ok, server_.bridge, "text/javascript; charset=utf-8"));
      return;
    }
    pages::PageFile file = pages::page_file(target, server_.options.mode);
    if (pages::is_html(file)) file.body = pages::with_script(file.body, kBridgePath);
    send(plain(req, static_cast<http::status>(file.status), std::move(file.body), file.mime));
  }

  void invoke(const Request& req) {
    auto body = json::parse(req.body());
    const json::Value* name = body && body->is_object() ? body->find("name") : nullptr;
    if (!name || !name->is_string()) {
      send(plain(req, http::status::bad_request, "the body must be a JSON object with the command's \"name\""));
      return;
    }
    const json::Value* args = body->find("args");
    const unsigned version = req.version();
    const bool keep = req.keep_alive();
    // The connection stays while its command runs (it is read again only
    // after the answer is written); a reply that comes after the server
    // stopped is dropped, and the connection with it.
    pending_ = shared_from_this();
    std::weak_ptr<Session> weak = pending_;
    auto gate = server_.gate;
    server_.dispatcher.invoke(
        name->as_string(), args ? *args : json::Value::object(),
        [weak, gate, version, keep](commands::Reply reply) {
          std::string text = reply.ok ? "{\"ok\":true,\"value\":" : "{\"ok\":false,\"error\":";
          text += reply.json;
          text += '}';
          gate->post([weak, version, keep, text = std::move(text)]() mutable {
            if (auto self = weak.lock()) self->answer(version, keep, std::move(text));
          });
        });
  }

  void answer(unsigned version, bool keep, std::string json_text) {
    auto self = std::move(pending_);
    Response res{http::status::ok, version};
    res.set(http::field::content_type, "application/json");
    res.set(http::field::cache_control, "no-store");
    res.keep_alive(keep);
    res.body() = std::move(json_text);
    send(res);
  }

  void open_stream() {
    events_ = true;
    keep_alive_ = false;
    stream_.expires_never();
    std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\n";
    head += "Content-Security-Policy: " + server_.policy + "\r\nConnection: close\r\n\r\n: connected\n\n";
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

  void write_next() {
    writing_ = true;
    if (!events_) stream_.expires_after(kIdle);
    asio::async_write(stream_, asio::buffer(out_.front()),
                      [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_write(ec); });
  }

  void on_write(beast::error_code ec) {
    writing_ = false;
    if (ec) {
      close();
      return;
    }
    out_.pop_front();
    if (!out_.empty()) {
      write_next();
      return;
    }
    if (events_) return;  // the stream waits for the next event
    if (!keep_alive_) {
      close();
      return;
    }
    read();
  }

  void close() {
    if (closed_) return;
    closed_ = true;
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.close();
  }

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  Server::Impl& server_;
  std::deque<std::string> out_;
  bool writing_ = false;
  bool keep_alive_ = true;
  bool events_ = false;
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

void Server::Impl::accept() {
  acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
    if (ec) {
      if (ec != asio::error::operation_aborted) accept();
      return;
    }
    if (connections.load() >= kMaxConnections) {
      beast::error_code ignored;
      socket.close(ignored);
    } else {
      std::make_shared<Session>(std::move(socket), *this)->start();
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
  impl->acceptor.open(at.protocol(), ec);
  if (!ec) impl->acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) impl->acceptor.bind(at, ec);
  if (!ec) impl->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return std::unexpected("could not listen on 127.0.0.1:" + std::to_string(impl->options.port) + ": " + ec.message());
  impl->port = impl->acceptor.local_endpoint().port();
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
std::string Server::address() const { return base() + "?token=" + impl_->options.token; }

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
