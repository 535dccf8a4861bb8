#include "pos_core/hub/server.hpp"

#include <fcntl.h>
#include <malloc.h>
#include <openssl/crypto.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <variant>

#include <date/date.h>

#include "pos_core/base/text.hpp"
#include "pos_core/hub/body_reader.hpp"
#include "pos_core/hub/channel.hpp"
#include "pos_core/hub/close_on_exec.hpp"
#include "pos_core/hub/credential.hpp"
#include "pos_core/hub/cursor.hpp"
#include "pos_core/hub/router.hpp"
#include "pos_core/hub/secrets.hpp"
#include "pos_core/hub/static_files.hpp"
#include "pos_core/logging/log.hpp"
#include "pos_core/repo/ids.hpp"
#include "pos_core/service/required_text.hpp"

namespace pos_core::hub::server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using service::HubReply;
using service::PollWait;

namespace {

constexpr logging::Target kLog{"pos_core::hub::server"};
constexpr auto kLinger = std::chrono::seconds(2);
constexpr std::string_view kWrongCode = "The pairing code is wrong, expired or already used";
constexpr std::string_view kInUse = " is already in use on this PC; choose another port";

using Response = http::response<http::string_body>;

IpAddress ip_of(const asio::ip::address& a) {
  IpAddress ip;
  if (a.is_v4()) {
    const auto bytes = a.to_v4().to_bytes();
    std::memcpy(ip.bytes, bytes.data(), 4);
  } else {
    ip.v6 = true;
    const auto bytes = a.to_v6().to_bytes();
    std::memcpy(ip.bytes, bytes.data(), 16);
  }
  return ip;
}

std::string peer_text(const tcp::endpoint& e) {
  const std::string a = e.address().to_string();
  return (e.address().is_v6() ? "[" + a + "]" : a) + ":" + std::to_string(e.port());
}

bool header_value_ok(std::string_view v) {
  for (char c : v)
    if (!(c == '\t' || (c >= 0x20 && c <= 0x7e))) return false;
  return true;
}

std::string http_date(clock::Instant now) {
  const auto secs = std::chrono::floor<std::chrono::seconds>(now);
  const auto day = std::chrono::floor<date::days>(secs);
  const date::year_month_day ymd{day};
  const date::hh_mm_ss<std::chrono::seconds> tod{secs - day};
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const unsigned weekday = date::weekday{day}.c_encoding();
  char buf[40];
  std::snprintf(buf, sizeof buf, "%s, %02u %s %04d %02d:%02d:%02d GMT", kDays[weekday],
                static_cast<unsigned>(ymd.day()), kMonths[static_cast<unsigned>(ymd.month()) - 1],
                static_cast<int>(ymd.year()), static_cast<int>(tod.hours().count()),
                static_cast<int>(tod.minutes().count()), static_cast<int>(tod.seconds().count()));
  return buf;
}

Response json_response(unsigned status, json::Value value) {
  json::sort_keys(value);
  Response res{static_cast<http::status>(status), 11};
  res.set(http::field::content_type, "application/json");
  res.body() = json::to_string(value);
  return res;
}

// An answer written ahead, `before` + its text + `after`, written once into
// the body.
Response written_response(const json::WrittenArray& written, std::string_view before = {},
                          std::string_view after = {}) {
  Response res{http::status::ok, 11};
  res.set(http::field::content_type, "application/json");
  std::string& body = res.body();
  body.reserve(before.size() + written.text_size() + after.size());
  body += before;
  written.append_to(body);
  body += after;
  return res;
}

Response text_response(unsigned status, std::string body) {
  Response res{static_cast<http::status>(status), 11};
  res.set(http::field::content_type, "application/json");
  res.body() = std::move(body);
  return res;
}

// The ERP form, for method calls and paths no rule takes.
Response erp_response(const HubError& e) {
  Response res = text_response(error_status(e), error_body(e));
  if (e.status == 429) res.set(http::field::retry_after, "60");
  return res;
}

// The command form, for the screen paths.
Response command_response(const HubError& e) {
  if (e.status >= 500) kLog.warn("hub request failed: " + e.message);
  return text_response(error_status(e), command_body(e));
}


// Whether the error is the peer going away, the time running out or the
// server closing the socket, rather than something the peer sent.
bool quiet_end(beast::error_code ec) {
  return ec == http::error::end_of_stream || ec == asio::error::eof || ec == asio::error::connection_reset ||
         ec == asio::error::operation_aborted || ec == asio::error::bad_descriptor ||
         ec == ssl::error::stream_truncated || ec == asio::error::broken_pipe ||
         (ec == http::error::partial_message);
}

// Whether pool replies may still reach the network thread.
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

class Connection;

// What a pool step needs of one request, copied so that pool threads never
// hold the connection itself. The body is moved in, never copied, and let
// go as soon as it is read.
struct RequestCtx {
  RequestHead head;
  Route route;
  MethodCall call;
  std::string body;
  IpAddress peer;
  std::string peer_text;
  std::shared_ptr<const clock::Clock> clock;
  std::shared_ptr<push::PushState> push;
  // The head's credential is checked before the handler runs: the
  // connection holds no standing yet, or one of another device.
  bool prove = false;
  bool confirms_tills = false;
  // Set by the handler when it refused the caller's credential (none that
  // checks, a removed till or screen): the request proved nothing.
  bool refused = false;
  // A large body read ahead into its JSON value (in place of `body`).
  std::optional<std::expected<json::Value, HubError>> parsed;
};

// Whether an answer refuses the caller's credential itself rather than
// what the caller asked.
bool refuses_credential(const HubError& e) {
  return e.status == 401 ||
         (e.status == 403 && (e.message == service::kTillRemoved || e.message == service::kScreenRemoved));
}

void note(RequestCtx& r, const HubError& e) {
  if (refuses_credential(e)) r.refused = true;
}

// Lets a large body's memory go at once rather than with the request.
void let_go(std::string& body) { std::string().swap(body); }

// Bodies from this size up have their memory given back after the request.
constexpr std::size_t kLargeBody = 1 << 20;

// The memory that large bodies and what was parsed of them took, given back
// to the system once the last of them in hand is done with: freed on pool
// threads, it would otherwise stay with their allocator's arenas, one each.
class LargeBodies {
 public:
  void begin() { ++in_hand_; }
  void end() {
    if (--in_hand_ == 0) ::malloc_trim(0);
  }

 private:
  std::atomic<int> in_hand_{0};
};

LargeBodies& large_bodies() {
  static LargeBodies bodies;
  return bodies;
}

// One large body in hand, for as long as this lives or until `release`.
class LargeHold {
 public:
  LargeHold() { large_bodies().begin(); }
  LargeHold(const LargeHold&) = delete;
  LargeHold& operator=(const LargeHold&) = delete;
  ~LargeHold() { release(); }
  void release() {
    if (held_) large_bodies().end();
    held_ = false;
  }

 private:
  bool held_ = true;
};

// What a pool step hands back to the connection.
struct Stream {
  HubCaller caller;
  push::Subscription subscription;
  std::uint64_t seen = 0;
};
using Outcome = std::variant<Response, PollWait, Stream>;

// What a request's credential proved of its connection (admission.hpp),
// and when it was checked: a pairing withdrawn after that is gone.
struct Shown {
  admission::Proof proof;
  std::chrono::steady_clock::time_point at;
};

// A handler's outcome, what the request proved and whether the handler
// refused the caller's credential.
struct Served {
  Outcome out;
  Shown shown;
  bool refused = false;
};

// The credential of a head (its Authorization, else its cookie) checked.
Shown shown_by(std::optional<std::string> authorization, std::optional<std::string> cookie, const IpAddress& peer,
               bool confirms_tills, HubHost& host) {
  using K = admission::Proof::Kind;
  const auto at = std::chrono::steady_clock::now();
  auto caller = host.hub_caller(authorization, cookie, peer);
  if (!caller) return refuses_credential(caller.error()) ? Shown{{K::Refused, {}}, at} : Shown{{}, at};
  if (const auto* till = std::get_if<service::TerminalCtx>(&*caller)) {
    const bool unconfirmed = confirms_tills && !till->confirmed_type;
    return Shown{{unconfirmed ? K::Unconfirmed : K::Till, key_of(*caller)}, at};
  }
  return Shown{{K::Screen, key_of(*caller)}, at};
}

Shown proof_of(const RequestCtx& r, HubHost& host) {
  if (!r.prove) return {};
  return shown_by(r.head.header("authorization"), r.head.header("cookie"), r.peer, r.confirms_tills, host);
}

// The answer to a connection on probation that finds no slot.
HubError no_room() {
  return HubError::unavailable("The branch master is serving all the connections it can; try again in a moment");
}

// ---- request handlers (on a pool thread) -------------------------------------------------


std::expected<HubCaller, HubError> caller_of(RequestCtx& r, HubHost& host, bool json_body) {
  auto auth = r.head.header("authorization");
  if (!auth && !same_origin(r.head, json_body)) return std::unexpected(cross_site());
  auto cookie = r.head.header("cookie");
  auto caller = host.hub_caller(auth, cookie, r.peer);
  if (!caller) note(r, caller.error());
  return caller;
}

// The JSON object of the body (read ahead, or read here), which is let go
// once read.
std::expected<json::Value, HubError> body_json(RequestCtx& r) {
  if (r.parsed) {
    auto params = std::move(*r.parsed);
    r.parsed.reset();
    return params;
  }
  auto params = read_json(r.body);
  let_go(r.body);
  return params;
}

Outcome reply_of(RequestCtx& r, HubReply reply) {
  if (auto* wait = std::get_if<PollWait>(&reply.value)) return std::move(*wait);
  if (auto* v = std::get_if<json::Value>(&reply.value)) {
    json::Value body = json::Value::object();
    body.push_member("message", std::move(*v));
    return json_response(200, std::move(body));
  }
  if (const auto* w = reply.written()) return written_response(*w, R"({"message":)", "}");
  if (const auto* f = reply.file()) {
    Response res{static_cast<http::status>(f->status >= 100 && f->status <= 999 ? f->status : 502), 11};
    if (f->content_type && header_value_ok(*f->content_type)) res.set(http::field::content_type, *f->content_type);
    if (f->content_disposition && header_value_ok(*f->content_disposition))
      res.set(http::field::content_disposition, *f->content_disposition);
    res.body() = f->body;
    return res;
  }
  const HubError& e = *reply.error();
  note(r, e);
  if (e.status >= 500) kLog.warn("hub request failed: " + e.message, {logging::text("peer", r.peer_text)});
  return erp_response(e);
}

Outcome method(RequestCtx& r, HubHost& host) {
  auto params = body_json(r);
  if (!params) return erp_response(params.error());
  service::HubRequest req;
  req.method = r.call.name;
  req.query = parse_query(r.head.query());
  req.authorization = r.head.header("authorization");
  req.host = r.head.header("host");
  req.params = std::move(*params);
  req.get = r.call.get;
  req.peer = r.peer;
  kLog.trace("hub call", {logging::text("method", req.method), logging::text("peer", r.peer_text)});
  return reply_of(r, host.hub_dispatch(req));
}

Outcome session(RequestCtx& r, HubHost& host) {
  const clock::Instant now = r.clock->now();
  if (r.head.method == "GET") {
    auto caller = caller_of(r, host, false);
    if (!caller) return command_response(caller.error());
    return json_response(200, client_json(*caller));
  }
  if (r.head.method == "DELETE") {
    auto caller = caller_of(r, host, false);
    if (!caller) return command_response(caller.error());
    if (const auto* screen = std::get_if<ClientCtx>(&*caller)) {
      if (auto out = host.hub_client_sign_out(screen->client_id, now); !out)
        return command_response(HubError::from(out.error()));
    }
    json::Value ok = json::Value::object();
    ok.push_member("ok", true);
    Response res = json_response(200, std::move(ok));
    if (auto c = cookie("", 0)) res.set(http::field::set_cookie, *c);
    return res;
  }
  if (!same_origin(r.head, true)) return command_response(cross_site());
  auto body = body_json(r);
  if (!body) return command_response(body.error());
  const json::Value* code_v = body->find("code");
  const std::string code = code_v && code_v->is_string() ? code_v->as_string() : std::string();
  const json::Value* name_v = body->find("name");
  const json::Value* want = body->find("want_token");
  const bool want_token = want && want->is_bool() && want->as_bool();
  auto cleaned = validate_code(code);
  if (!cleaned) return command_response(HubError::pairing_code(std::string(kWrongCode)));
  ScreenPairing pairing;
  if (name_v && name_v->is_string()) {
    std::string_view given = text::trim(name_v->as_string());
    auto name = pos_core::service::required_text(given.empty() ? std::string_view("Screen") : given,
                                       channel::kMaxScreenName, "Screen name");
    if (!name) return command_response(HubError::from(name.error()));
    pairing.name = std::move(*name);
  }
  const std::string secret = new_secret();
  pairing.code_hash = pairing_code_hash(*cleaned);
  pairing.client_id = "hc-" + repo::new_id();
  pairing.salt = new_salt();
  pairing.secret_hash = hash_secret(pairing.salt, secret);
  pairing.peer = r.peer.text();
  pairing.now = now;
  auto screen = host.hub_client_session(pairing);
  if (!screen) return command_response(screen.error());
  const std::string credential = screen->client_id + ":" + secret;
  json::Value answer = client_json(HubCaller(*screen));
  if (want_token) answer.push_member("token", credential);
  Response res = json_response(200, std::move(answer));
  if (auto c = cookie(credential, kCookieAge)) res.set(http::field::set_cookie, *c);
  return res;
}

Outcome rpc(RequestCtx& r, HubHost& host) {
  auto caller = caller_of(r, host, true);
  if (!caller) return command_response(caller.error());
  auto params = body_json(r);
  if (!params) return command_response(params.error());
  auto value = host.hub_ext_call(*caller, r.route.ext, r.route.command, *params);
  if (!value) {
    note(r, value.error());
    return command_response(value.error());
  }
  if (auto* written = std::get_if<json::WrittenArray>(&*value)) return written_response(*written);
  return json_response(200, std::get<json::Value>(std::move(*value)));
}

Outcome open_events(RequestCtx& r, HubHost& host) {
  auto caller = caller_of(r, host, false);
  if (!caller) return command_response(caller.error());
  const Query query = parse_query(r.head.query());
  std::optional<std::vector<std::string>> topics;
  if (auto t = query_value(query, "topics"); t && !t->empty()) {
    topics.emplace();
    std::string_view rest = *t;
    while (true) {
      const std::size_t comma = rest.find(',');
      topics->emplace_back(text::trim(rest.substr(0, comma)));
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  std::optional<std::string> resume;
  for (const auto& [k, v] : r.head.headers)
    if (text::ascii_lower(k) == "last-event-id") {
      if (header_value_ok(v)) resume = v;
      break;
    }
  if (!resume)
    if (auto after = query_value(query, "after"); after && !after->empty()) resume = std::move(after);
  // The signal's value is taken before the subscription reads the head, so
  // no publish after it goes unnoticed.
  const std::uint64_t seen = r.push->current();
  auto sub = host.hub_subscribe(*caller, r.route.ext, topics,
                                resume ? std::optional<std::string_view>(*resume) : std::nullopt);
  if (!sub) {
    note(r, sub.error());
    return command_response(sub.error());
  }
  return Stream{std::move(*caller), std::move(*sub), seen};
}


}  // namespace

struct Server::Impl {
  std::weak_ptr<HubHost> host;
  std::shared_ptr<const tls::ServerTls> tls_config;
  HubServing serving;
  Limits limits;
  std::uint16_t port = 0;
  std::shared_ptr<Gate> gate = std::make_shared<Gate>();
  std::unique_ptr<BodyReader> reader;

  // Network thread only: who holds the slots and who waits on probation
  // (admission.hpp). A connection counts from its accepting until it is
  // closed.
  admission::Admission admission;
  PeerLogLimit limit_log;
  std::vector<std::weak_ptr<Connection>> connections;
  std::map<std::string, std::deque<std::weak_ptr<Connection>>> streams;
  Withdrawals::Token withdrawals_token = 0;
  // When each device's pairing was last withdrawn (the last two minutes):
  // a credential checked before that proves nothing.
  std::map<std::string, std::chrono::steady_clock::time_point> withdrawn_at;

  // Destroyed first (the connections its handlers hold go with it); the TLS
  // context outlives them.
  std::unique_ptr<ssl::context> tls;
  asio::io_context ioc{1};
  tcp::acceptor acceptor{ioc};
  asio::executor_work_guard<asio::io_context::executor_type> work{ioc.get_executor()};
  std::thread thread;

  void accept();
  void admit_stream(const std::shared_ptr<Connection>& conn, const std::string& key);
  // The open connections in slots (or on probation), in the order they were
  // accepted, as the admission rules see them, beside the connections.
  struct Holders {
    std::vector<admission::Held> held;
    std::vector<std::shared_ptr<Connection>> connections;
  };
  Holders holders(bool probation) const;
  // Where a new connection from `peer` goes, after ending the one that
  // makes way for it, if any; none when it is refused.
  std::optional<admission::Place> enter(const tcp::endpoint& peer);
  // Ends the connections and streams of a device whose pairing was withdrawn.
  void withdraw(const std::string& key);
  bool withdrawn_since(const std::string& key, std::chrono::steady_clock::time_point at) const {
    auto it = withdrawn_at.find(key);
    return it != withdrawn_at.end() && it->second >= at;
  }
  void limit_reached(const tcp::endpoint& peer);
  void abort_all();
};

namespace {

// One accepted connection: TLS, then requests one after another, or one
// event stream. Lives on the network thread; pool work reaches it back
// through the gate.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(tcp::socket socket, Server::Impl& server, tcp::endpoint peer, admission::Place place)
      : server_(server),
        stream_(std::move(socket), *server.tls),
        peer_(peer),
        peer_ip_(ip_of(peer.address())),
        timer_(server.ioc),
        ping_(server.ioc),
        send_timer_(server.ioc),
        proof_timer_(server.ioc),
        buffer_(kMaxHeadBytes),
        place_(std::move(place)) {
    tally(1);
    counted_ = true;
  }

  ~Connection() {
    if (watch_) server_.serving.push->unwatch(watch_);
    if (counted_) tally(-1);
  }

  void start() {
    // A connection that has not shown a good credential in time is let go:
    // at once while it waits for a request, else after its answer.
    proof_timer_.expires_after(server_.limits.authenticate);
    proof_timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
      if (ec || self->closed_ || self->place_.standing != admission::Standing::Unproven) return;
      self->proof_due_ = true;
      if (!self->busy_) {
        self->log_end("no credential shown within the time allowed");
        self->close();
      }
    });
    arm(timer_, server_.limits.handshake, [this] { timed_out_ = true; });
    stream_.async_handshake(ssl::stream_base::server,
                            [self = shared_from_this()](beast::error_code ec) { self->on_handshake(ec); });
  }

  // Ends the connection at once (the server stops, or a newer stream of the
  // same caller takes this one's place).
  void abort() {
    pending_.reset();
    close();
  }

  bool closed() const { return closed_; }
  const admission::Place& place() const { return place_; }
  // As the admission rules see it: idle while it waits for its handshake or
  // its next request (since then), not while a request is answered or a
  // stream is open.
  admission::Held held() const { return admission::Held{&place_, !closed_ && !busy_ && !streaming_, idle_since_}; }

  // The device's pairing was withdrawn: the connection loses its standing at
  // once and ends within a few seconds: after the answer under way (a long
  // poll answers now), a stream after telling the screen, an idle one after
  // answering a request already on its way (refused then), if any.
  void withdrawn() {
    if (closed_) return;
    log_end("the device's pairing was withdrawn");
    restate([this] { clear_standing(); });
    end_after_answer_ = true;
    withdrawn_ = true;
    if (streaming_) {
      arm(proof_timer_, std::chrono::duration_cast<std::chrono::milliseconds>(kLinger), [] {});
      if (waiting_) {
        ++generation_;
        waiting_ = false;
        if (watch_) server_.serving.push->unwatch(watch_);
        watch_ = 0;
        ping_.cancel();
        farewell();
      }
      // Otherwise a page or a check is under way: the stream says goodbye
      // when it would wait next, or the timer ends it.
      return;
    }
    if (polling_ && poll_now_) {
      auto now = std::move(poll_now_);
      poll_now_ = nullptr;
      return now();
    }
    if (waiting_head_)
      arm(timer_, std::chrono::duration_cast<std::chrono::milliseconds>(kLinger),
          [] {});
  }

 private:
  // ---- lifetime, timers ----------------------------------------------------------

  void close() {
    if (closed_) return;
    closed_ = true;
    waiting_head_ = false;
    // The slot is free at once, whatever still holds this object.
    if (counted_) tally(-1);
    counted_ = false;
    if (watch_) {
      server_.serving.push->unwatch(watch_);
      watch_ = 0;
    }
    beast::error_code ignored;
    timer_.cancel();
    ping_.cancel();
    send_timer_.cancel();
    proof_timer_.cancel();
    stream_.lowest_layer().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.lowest_layer().close(ignored);
    pending_.reset();
  }

  // Closes the connection when `after` passes before the timer is cancelled.
  template <class F>
  void arm(asio::steady_timer& t, std::chrono::milliseconds after, F on_expiry) {
    t.expires_after(after);
    t.async_wait([self = shared_from_this(), on_expiry](beast::error_code ec) {
      if (ec || self->closed_) return;
      on_expiry();
      self->close();
    });
  }

  void log_end(std::string_view why) {
    kLog.debug("hub connection ended: " + std::string(why), {logging::text("peer", peer_text(peer_))});
  }

  // ---- standing and the count of slots ------------------------------------------------

  // Adds (1) or takes away (-1) what this connection counts for.
  void tally(int by) { server_.admission.count(place_, by); }

  template <class F>
  void restate(F change) {
    if (counted_) tally(-1);
    change();
    if (counted_) tally(1);
  }

  void clear_standing() {
    place_.standing = admission::Standing::Unproven;
    place_.identified = false;
    place_.device.clear();
  }

  // What a request's credential showed, whether its handler refused the
  // credential: a pairing withdrawn since it was checked is gone as much as
  // one refused.
  admission::Proof proof_from(const Shown& shown, bool refused) const {
    using K = admission::Proof::Kind;
    admission::Proof p = shown.proof;
    const bool checked = p.kind != K::None && p.kind != K::Refused;
    if (checked && server_.withdrawn_since(p.device, shown.at)) p.kind = K::Withdrawn;
    else if (refused) p.kind = K::Refused;
    return p;
  }

  // Takes the place a verdict gives, ending the connection after the
  // answer when it says so.
  void apply(const admission::Verdict& v) {
    if (v.limit) server_.limit_reached(peer_);
    restate([&] { place_ = v.place; });
    if (v.end) {
      if (!end_after_answer_) log_end(*v.end);
      end_after_answer_ = true;
    }
    if (v.proved) proof_timer_.cancel();
  }

  // What a request proved, and whether its handler refused the credential.
  void take(const Shown& shown, bool refused) {
    apply(server_.admission.judge(place_, proof_from(shown, refused)));
  }

  // ---- the handshake and the request head --------------------------------------------

  void on_handshake(beast::error_code ec) {
    timer_.cancel();
    if (closed_ || timed_out_) return;
    if (ec) {
      kLog.debug("tls handshake failed: " + ec.message(), {logging::text("peer", peer_text(peer_))});
      close();
      return;
    }
    read_head();
  }

  void read_head() {
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(kMaxHeadBytes));
    parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
    timed_out_ = false;
    // Every kept-alive connection, a paired till's too, waits `head` for its
    // next request, so that idle ones do not hold slots.
    arm(timer_, server_.limits.head, [this] {
      timed_out_ = true;
      log_end("no request head within the time allowed");
    });
    waiting_head_ = true;
    idle_since_ = std::chrono::steady_clock::now();
    http::async_read_header(stream_, buffer_, *parser_,
                            [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_head(ec); });
  }

  void on_head(beast::error_code ec) {
    timer_.cancel();
    waiting_head_ = false;
    if (closed_) return;
    if (ec) {
      if (quiet_end(ec) && buffer_.size() == 0) {
        close();
        return;
      }
      log_end(ec.message());
      refuse_plain(ec == http::error::header_limit ? 431 : 400);
      return;
    }
    const auto& msg = parser_->get();
    head_ = RequestHead{};
    head_.method = std::string(msg.method_string());
    head_.target = std::string(msg.target());
    std::size_t fields = 0;
    for (const auto& f : msg) {
      if (++fields > kMaxHeaderFields) break;
      head_.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
    }
    if (fields > kMaxHeaderFields) {
      log_end("more than 100 header fields");
      refuse_plain(431);
      return;
    }
    keep_alive_ = msg.keep_alive() && msg.version() == 11;
    busy_ = true;
    if (place_.probation) return find_slot();
    route();
  }

  // A connection on probation is served only once its first request's
  // credential has found it a slot; else it is answered that there is no
  // room and let go, its request unread.
  void find_slot() {
    route_ = choose(head_.path(), server_.serving.has_extensions);
    auto authorization = head_.header("authorization");
    auto cookie = head_.header("cookie");
    if (!channel::credential_from(authorization, cookie)) return promoted({});
    run_then<Shown>(
        "hub credential check",
        [authorization, cookie, peer = peer_ip_, confirms = server_.serving.confirms_tills](HubHost& host) {
          return shown_by(authorization, cookie, peer, confirms, host);
        },
        [] { return Shown{}; }, [this](Shown shown) { promoted(shown); });
  }

  void promoted(const Shown& shown) {
    const admission::Proof proof = proof_from(shown, false);
    std::string why = "every slot is taken";
    // At most one connection makes way; asked again, the slot is free.
    for (int asked = 0; asked < 2; ++asked) {
      auto slots = server_.holders(false);
      const admission::Promotion found = server_.admission.promote(place_, proof, slots.held);
      if (!found.served) {
        if (found.verdict.end) why = *found.verdict.end;
        break;
      }
      if (found.make_way) {
        slots.connections[*found.make_way]->abort();
        continue;
      }
      apply(found.verdict);
      return route();
    }
    server_.limit_reached(peer_);
    if (!end_after_answer_) log_end("no slot for it: " + why);
    end_after_answer_ = true;
    answer(form(no_room()));
  }

  // An answer of the HTTP layer itself (a malformed head): no body, then close.
  void refuse_plain(unsigned status) {
    Response res{static_cast<http::status>(status), 11};
    send(std::move(res), true);
  }

  // ---- routing on the network thread --------------------------------------------------

  void route() {
    const std::string_view path = head_.path();
    route_ = choose(path, server_.serving.has_extensions);
    switch (route_.handler) {
      case Handler::Method: {
        const auto& ids = server_.serving.identifiers;
        auto call = method_call(path, head_.method, ids.method_prefixes, [&ids](std::string_view name) {
          return ids.update_method(name) != extension::UpdateMethod::None;
        });
        if (!call) return answer(erp_response(call.error()));
        call_ = std::move(*call);
        // A page of a browser may not call methods: tills send no Origin.
        if (auto origin = head_.header("origin")) {
          auto host = head_.header("host");
          if (!host || text::ascii_lower(*origin) != text::ascii_lower("https://" + *host))
            return answer(erp_response(cross_site()));
        }
        return with_body();
      }
      case Handler::Session:
        if (head_.method != "GET" && head_.method != "POST" && head_.method != "DELETE")
          return answer(command_response(method_not_allowed()));
        if (head_.method == "POST") return with_body();
        return run(&session);
      case Handler::Rpc:
        if (head_.method != "POST") return answer(command_response(method_not_allowed()));
        return with_body();
      case Handler::Events:
        if (head_.method != "GET") return answer(command_response(method_not_allowed()));
        return run(&open_events);
      case Handler::Static: return statics(path);
    }
  }

  void statics(std::string_view path) {
    const bool get = head_.method == "GET";
    auto match = (get || head_.method == "HEAD") ? match_static(path, server_.serving.statics) : std::nullopt;
    if (!match) return answer(erp_response(no_method(path)));
    if (match->kind == StaticMatch::Kind::Redirect) {
      Response res{http::status::permanent_redirect, 11};
      res.set(http::field::location, match->location);
      return answer(std::move(res));
    }
    auto gate = server_.gate;
    pending_ = shared_from_this();
    const bool posted = server_.serving.post(
        "hub static file", [weak = weak_from_this(), gate, folder = match->folder, rest = match->rest, get] {
          auto file = resolve_static(folder, rest);
          Response res;
          if (!file) {
            res = erp_response(HubError::not_found("File not found"));
          } else {
            res = Response{http::status::ok, 11};
            res.set(http::field::content_type, content_type(file->path));
            res.set(http::field::cache_control, cache_control(file->path));
            res.set("X-Content-Type-Options", "nosniff");
            res.set("Referrer-Policy", "no-referrer");
            res.set("X-Frame-Options", "DENY");
            res.content_length(file->bytes.size());
            if (get) res.body() = std::move(file->bytes);
          }
          gate->post([weak, res = std::move(res)]() mutable {
            if (auto self = weak.lock()) self->deliver(std::move(res));
          });
        });
    if (!posted) {
      pending_.reset();
      answer(erp_response(HubError::not_found("File not found")));
    }
  }

  // The request's errors in the form of its path.
  Response form(const HubError& e) const {
    return route_.handler == Handler::Method ? erp_response(e) : command_response(e);
  }

  // ---- bodies ---------------------------------------------------------------------------

  void with_body() {
    auto length = declared_length(head_);
    if (length && *length > kMaxBody) return answer(form(too_large()));
    if (parser_->is_done()) return after_body();
    const auto known = parser_->content_length();
    if (known && *known <= kUncheckedBody) return read_body();
    // A large body waits until the head's credential is known to be good.
    auto credential =
        channel::credential_from(head_.header("authorization"), head_.header("cookie"));
    if (!credential) return answer(form(too_large()));
    run_then<std::optional<HubError>>(
        "hub credential check",
        [auth = head_.header("authorization"), cookie = head_.header("cookie"), peer = peer_ip_](HubHost& host) {
          auto caller = host.hub_caller(auth, cookie, peer);
          return caller ? std::optional<HubError>() : std::optional<HubError>(caller.error());
        },
        [] { return std::optional<HubError>(shutting_down()); },
        [this](std::optional<HubError> refused) {
          if (refused && refuses_credential(*refused)) take(Shown{{admission::Proof::Kind::Refused, {}}, {}}, false);
          if (refused) return answer(form(*refused));
          read_body();
        });
  }

  void read_body() {
    parser_->body_limit(kMaxBody);
    arm(timer_, server_.limits.body, [this] { log_end("the request body did not arrive in time"); });
    http::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      self->timer_.cancel();
      if (self->closed_) return;
      if (ec == http::error::body_limit) return self->answer(self->form(too_large()));
      if (ec) {
        if (!quiet_end(ec)) self->log_end(ec.message());
        return self->close();
      }
      self->after_body();
    });
  }

  // The body goes to the handler's pool step, not kept here.
  void after_body() {
    std::string body = std::move(parser_->get().body());
    if (body.size() > kUncheckedBody) buffer_.shrink_to_fit();
    switch (route_.handler) {
      case Handler::Method: return run(&method, std::move(body));
      case Handler::Session: return run(&session, std::move(body));
      case Handler::Rpc: return run(&rpc, std::move(body));
      default: return answer(erp_response(no_method(head_.path())));
    }
  }

  // ---- pool work --------------------------------------------------------------------------

  // Runs `work` with the host on the task pool, then `then` with its result
  // on the network thread; with what `gone()` makes when the host no longer
  // exists (made only then: an answer that logs a failure logs it only when
  // it is the answer).
  template <class T, class Work, class Gone, class Then>
  void run_then(std::string name, Work work, Gone gone, Then then) {
    pending_ = shared_from_this();
    auto gate = server_.gate;
    auto done = [weak = weak_from_this(), gate, then](T result) mutable {
      gate->post([weak, then, result = std::move(result)]() mutable {
        auto self = weak.lock();
        if (!self || self->closed_) return;
        auto keep = std::move(self->pending_);
        then(std::move(result));
      });
    };
    const bool posted = server_.serving.post(
        std::move(name), [host = server_.host, work = std::move(work), gone, done]() mutable {
          std::optional<T> result;
          if (auto h = host.lock()) result.emplace(work(*h));
          done(result ? std::move(*result) : gone());
        });
    if (!posted) {
      auto keep = std::move(pending_);
      then(gone());
    }
  }

  // Whether the head's credential must be checked: the connection holds no
  // standing yet, or one of another device than the credential names.
  bool must_prove() const {
    auto credential = channel::credential_from(head_.header("authorization"), head_.header("cookie"));
    if (!credential) return false;
    if (place_.standing == admission::Standing::Unproven) return true;
    return place_.device != till_key(credential->id) && place_.device != screen_key(credential->id);
  }

  RequestCtx request_ctx(std::string body = {}, bool prove = false) const {
    RequestCtx r;
    r.head = head_;
    r.route = route_;
    r.call = call_;
    r.body = std::move(body);
    r.peer = peer_ip_;
    r.peer_text = peer_text(peer_);
    r.clock = server_.serving.clock;
    r.push = server_.serving.push;
    r.prove = prove;
    r.confirms_tills = server_.serving.confirms_tills;
    return r;
  }

  // Runs one of the request handlers on the pool, with the body read.
  // A large body is read into its JSON value on the server's body reader
  // first (body_reader.hpp), then handled like any.
  void run(Outcome (*handler)(RequestCtx&, HubHost&), std::string body = {}) {
    if (body.size() < kLargeBody) return handle(handler, request_ctx(std::move(body), must_prove()), {});
    pending_ = shared_from_this();
    auto gate = server_.gate;
    auto hold = std::make_shared<LargeHold>();
    const bool posted = server_.reader->post([weak = weak_from_this(), gate, handler, hold,
                                              body = std::move(body)]() mutable {
      auto parsed = std::make_shared<std::expected<json::Value, HubError>>(read_json(body));
      let_go(body);
      gate->post([weak, handler, hold, parsed] {
        auto self = weak.lock();
        if (!self || self->closed_) return;
        auto keep = std::move(self->pending_);
        RequestCtx r = self->request_ctx({}, self->must_prove());
        r.parsed = std::move(*parsed);
        self->handle(handler, std::move(r), hold);
      });
    });
    if (!posted) {
      pending_.reset();
      answer(form(shutting_down()));
    }
  }

  void handle(Outcome (*handler)(RequestCtx&, HubHost&), RequestCtx request, std::shared_ptr<LargeHold> hold) {
    run_then<Served>(
        "hub request",
        [r = std::move(request), handler, hold = std::move(hold)](HubHost& host) mutable {
          Shown shown = proof_of(r, host);
          Outcome out = handler(r, host);
          let_go(r.body);
          r.parsed.reset();
          if (hold) hold->release();
          return Served{std::move(out), std::move(shown), r.refused};
        },
        [erp = route_.handler == Handler::Method] {
          return Served{Outcome(erp ? erp_response(shutting_down()) : command_response(shutting_down())), {},
                        false};
        },
        [this](Served served) {
          take(served.shown, served.refused);
          finish(std::move(served.out));
        });
  }

  void finish(Outcome out) {
    if (auto* res = std::get_if<Response>(&out)) return deliver(std::move(*res));
    if (auto* wait = std::get_if<PollWait>(&out)) return poll_wait(std::move(*wait));
    open_stream(std::move(std::get<Stream>(out)));
  }

  void deliver(Response res) {
    pending_.reset();
    answer(std::move(res));
  }

  // ---- long polls -----------------------------------------------------------------------

  // Waits for a publish of the kinds the poll follows, or its deadline.
  void poll_wait(PollWait wait) {
    auto fired = std::make_shared<bool>(false);
    auto gate = server_.gate;
    auto resume = std::make_shared<std::function<HubReply()>>(std::move(wait.resume));
    auto go = [this, fired, resume] {
      if (*fired || closed_) return;
      *fired = true;
      polling_ = false;
      poll_now_ = nullptr;
      timer_.cancel();
      if (watch_) server_.serving.push->unwatch(watch_);
      watch_ = 0;
      run_then<Outcome>(
          "hub poll", [r = request_ctx(), resume](HubHost&) mutable { return reply_of(r, (*resume)()); },
          [] { return Outcome(erp_response(shutting_down())); }, [this](Outcome out) { finish(std::move(out)); });
    };
    pending_ = shared_from_this();
    polling_ = true;
    poll_now_ = go;
    timer_.expires_at(wait.deadline);
    timer_.async_wait([self = shared_from_this(), go](beast::error_code ec) {
      if (!ec) go();
    });
    watch_ = server_.serving.push->watch(wait.seen, std::move(wait.kinds), [weak = weak_from_this(), gate, go] {
      gate->post([weak, go] {
        if (auto self = weak.lock()) go();
      });
    });
  }

  // ---- answers --------------------------------------------------------------------------

  // Answers the request; a body left unread closes the connection after it.
  void answer(Response res) { send(std::move(res), !parser_ || !parser_->is_done()); }

  void send(Response res, bool close_after) {
    const bool keep =
        keep_alive_ && !close_after && !end_after_answer_ &&
        !(proof_due_ && place_.standing == admission::Standing::Unproven);
    res.keep_alive(keep);
    res.set(http::field::date, http_date(server_.serving.clock->now()));
    if (head_.method == "HEAD") {
      // The head alone: the length of what a GET would carry, no body.
      if (!res.has_content_length()) res.content_length(res.body().size());
      res.body().clear();
    } else {
      res.prepare_payload();
    }
    auto out = std::make_shared<Response>(std::move(res));
    arm(timer_, server_.limits.write, [this] { log_end("the answer could not be written in time"); });
    http::async_write(stream_, *out, [self = shared_from_this(), out, keep](beast::error_code ec, std::size_t) {
      self->timer_.cancel();
      if (self->closed_) return;
      if (ec) {
        if (!quiet_end(ec)) self->log_end(ec.message());
        return self->close();
      }
      self->busy_ = false;
      if (keep && !self->end_after_answer_) return self->read_head();
      // The device's pairing was withdrawn while the answer was written. It
      // said keep-alive, so the device may already be sending its next
      // request on this connection: as on an idle connection, a request on
      // its way is still answered (refused) for a short while, and then the
      // connection ends.
      if (keep && self->withdrawn_) return self->linger_for_next_request();
      self->linger();
    });
  }

  void linger_for_next_request() {
    read_head();
    arm(timer_, std::chrono::duration_cast<std::chrono::milliseconds>(kLinger), [] {});
  }

  // Closes after the answer while reading (and dropping) what the peer still
  // sends for a short while, so that the answer is not lost to a reset.
  void linger() {
    beast::error_code ignored;
    stream_.lowest_layer().shutdown(tcp::socket::shutdown_send, ignored);
    arm(timer_, std::chrono::duration_cast<std::chrono::milliseconds>(kLinger), [] {});
    drain();
  }

  void drain() {
    stream_.next_layer().async_read_some(asio::buffer(scratch_),
                                           [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                             if (self->closed_) return;
                                             if (ec) return self->close();
                                             self->drain();
                                           });
  }

  // ---- event streams --------------------------------------------------------------------

  void open_stream(Stream s) {
    caller_ = std::move(s.caller);
    sub_ = std::move(s.subscription);
    cursor_ = sub_.cursor;
    seen_ = s.seen;
    streaming_ = true;
    server_.admit_stream(shared_from_this(), key_of(*caller_));
    next_ping_ = std::chrono::steady_clock::now();

    auto res = std::make_shared<http::response<http::empty_body>>(http::status::ok, 11);
    res->set(http::field::content_type, "text/event-stream");
    res->set(http::field::cache_control, "no-cache, no-store");
    res->set("x-accel-buffering", "no");
    res->set(http::field::date, http_date(server_.serving.clock->now()));
    res->chunked(true);
    auto sr = std::make_shared<http::response_serializer<http::empty_body>>(*res);
    arm(send_timer_, server_.limits.stream_send, [] {});
    http::async_write_header(stream_, *sr, [self = shared_from_this(), res, sr](beast::error_code ec, std::size_t) {
      self->send_timer_.cancel();
      if (self->closed_) return;
      if (ec) return self->close();
      self->watch_close();
      json::Value greeting = json::Value::object();
      greeting.push_member("cursor", push::cursor_text(self->sub_.stream_id, self->sub_.cursor));
      greeting.push_member("reset", self->sub_.reset);
      greeting.push_member("stream", self->sub_.stream_id);
      std::string opening = "retry: 2000\n\n";
      if (self->sub_.reset) {
        const std::string id = push::cursor_text(self->sub_.stream_id, self->sub_.cursor);
        opening += sse(std::string_view(id), "hub://reset", greeting);
      }
      opening += sse(std::nullopt, "hub://hello", greeting);
      self->chunk(std::move(opening), [self] { self->fetch(); });
    });
  }

  // The peer sends nothing more on a stream; a read that ends means it left.
  void watch_close() {
    stream_.async_read_some(asio::buffer(scratch_), [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (self->closed_) return;
      if (ec) return self->close();
      self->watch_close();
    });
  }

  template <class Next>
  void chunk(std::string data, Next next) {
    auto body = std::make_shared<std::string>(std::move(data));
    arm(send_timer_, server_.limits.stream_send, [] {});
    asio::async_write(stream_, http::make_chunk(asio::buffer(*body)),
                      [self = shared_from_this(), body, next](beast::error_code ec, std::size_t) {
                        self->send_timer_.cancel();
                        if (self->closed_) return;
                        if (ec) return self->close();
                        next();
                      });
  }

  void end_stream() {
    arm(send_timer_, server_.limits.stream_send, [] {});
    asio::async_write(stream_, http::make_chunk_last(),
                      [self = shared_from_this()](beast::error_code, std::size_t) { self->close(); });
  }

  void fetch() {
    seen_ = server_.serving.push->current();
    struct Page {
      bool gone = true;
      std::optional<push::EventBatch> batch;
      std::string failure;
    };
    run_then<Page>(
        "hub event page",
        [sub = sub_, cursor = cursor_](HubHost& host) {
          Page p;
          p.gone = false;
          auto batch = host.hub_events_page(sub, cursor, kPageEvents);
          if (batch) p.batch = std::move(*batch);
          else p.failure = batch.error().message;
          return p;
        },
        [] { return Page{}; }, [this](Page page) {
          if (page.gone) return end_stream();
          if (!page.batch) {
            kLog.warn("event stream ended: " + page.failure, {logging::text("peer", peer_text(peer_))});
            return end_stream();
          }
          cursor_ = page.batch->cursor;
          const bool full = page.batch->events.size() >= kPageEvents;
          auto next = [self = shared_from_this(), full] {
            if (full) return self->fetch();
            self->wait();
          };
          if (page.batch->events.empty()) return next();
          std::string frames;
          for (const auto& e : page.batch->events) frames += sse(std::string_view(e.id), e.kind, e.data);
          chunk(std::move(frames), next);
        });
  }

  void wait() {
    // A stream of a device whose pairing was withdrawn meanwhile, or one its
    // connection may not keep.
    if (withdrawn_) return farewell();
    if (end_after_answer_) return end_stream();
    const std::uint64_t generation = ++generation_;
    auto gate = server_.gate;
    waiting_ = true;
    ping_.expires_at(next_ping_);
    ping_.async_wait([self = shared_from_this(), generation](beast::error_code ec) {
      if (ec || self->closed_ || generation != self->generation_) return;
      ++self->generation_;
      self->waiting_ = false;
      if (self->watch_) self->server_.serving.push->unwatch(self->watch_);
      self->watch_ = 0;
      self->next_ping_ = std::chrono::steady_clock::now() + self->server_.limits.ping;
      self->keep_alive_check();
    });
    watch_ = server_.serving.push->watch(seen_, [weak = weak_from_this(), gate, generation] {
      gate->post([weak, generation] {
        auto self = weak.lock();
        if (!self || self->closed_ || generation != self->generation_) return;
        ++self->generation_;
        self->waiting_ = false;
        self->watch_ = 0;
        self->ping_.cancel();
        self->fetch();
      });
    });
  }

  // The last frame of a stream whose caller is no longer admitted.
  void farewell() {
    chunk(sse(std::nullopt, "hub://revoked", json::Value::object()), [self = shared_from_this()] { self->end_stream(); });
  }

  void keep_alive_check() {
    run_then<std::optional<bool>>(
        "hub stream check", [caller = *caller_](HubHost& host) -> std::optional<bool> {
          auto valid = host.hub_caller_valid(caller);
          return valid && *valid;
        },
        [] { return std::optional<bool>(); }, [this](std::optional<bool> valid) {
          if (!valid) return end_stream();
          if (*valid) return chunk(": ping\n\n", [self = shared_from_this()] { self->fetch(); });
          farewell();
        });
  }

  // ---- state -------------------------------------------------------------------------------

  Server::Impl& server_;
  ssl::stream<tcp::socket> stream_;
  tcp::endpoint peer_;
  IpAddress peer_ip_;
  asio::steady_timer timer_;
  asio::steady_timer ping_;
  asio::steady_timer send_timer_;
  asio::steady_timer proof_timer_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  RequestHead head_;
  Route route_;
  MethodCall call_;
  bool keep_alive_ = false;
  bool timed_out_ = false;
  bool closed_ = false;
  // A request is being answered (from its head to the end of its answer);
  // of it, a long poll waits for a publish.
  bool busy_ = false;
  bool polling_ = false;
  // Answers the waiting long poll now.
  std::function<void()> poll_now_;
  // Waiting for a request head, since `idle_since_`.
  bool waiting_head_ = false;
  std::chrono::steady_clock::time_point idle_since_;
  // What the connection has shown itself to be and where it is held
  // (admission.hpp).
  admission::Place place_;
  // Holds its slot in the counts (until closed).
  bool counted_ = false;
  // The connection ends after the answer under way (no standing is left
  // to it), or a stream with its farewell.
  bool end_after_answer_ = false;
  bool withdrawn_ = false;
  // The time to show a credential passed while the connection was busy.
  bool proof_due_ = false;
  // Keeps the connection while pool work runs for it.
  std::shared_ptr<Connection> pending_;
  push::PushState::Watch watch_ = 0;
  char scratch_[4096];

  // The event stream.
  bool streaming_ = false;
  std::optional<HubCaller> caller_;
  push::Subscription sub_;
  std::int64_t cursor_ = 0;
  std::uint64_t seen_ = 0;
  std::uint64_t generation_ = 0;
  bool waiting_ = false;
  std::chrono::steady_clock::time_point next_ping_;
};

}  // namespace

void Server::Impl::accept() {
  acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
    // Asio accepts without close-on-exec; a program started later must not
    // hold a till's connection open after the hub ends it.
    if (!ec) pos_core::hub::keep_from_children(socket);
    if (ec) {
      if (ec == asio::error::operation_aborted || !acceptor.is_open()) return;
      kLog.warn("hub accept failed: " + ec.message());
      auto pause = std::make_shared<asio::steady_timer>(ioc, std::chrono::milliseconds(200));
      pause->async_wait([this, pause](beast::error_code) { accept(); });
      return;
    }
    beast::error_code peer_ec;
    const tcp::endpoint peer = socket.remote_endpoint(peer_ec);
    beast::error_code ignored;
    if (peer_ec) {
      socket.close(ignored);
    } else if (!is_lan_peer(ip_of(peer.address()))) {
      kLog.warn("refused a connection from outside the LAN", {logging::text("peer", peer_text(peer))});
      socket.close(ignored);
    } else if (auto place = enter(peer); !place) {
      limit_reached(peer);
      socket.close(ignored);
    } else {
      socket.set_option(tcp::no_delay(true), ignored);
      std::erase_if(connections, [](const std::weak_ptr<Connection>& w) {
        auto c = w.lock();
        return !c || c->closed();
      });
      auto conn = std::make_shared<Connection>(std::move(socket), *this, peer, std::move(*place));
      connections.push_back(conn);
      conn->start();
    }
    accept();
  });
}

void Server::Impl::limit_reached(const tcp::endpoint& peer) {
  if (limit_log.allow(ip_of(peer.address()), serving.clock->now()))
    kLog.warn("hub connection limit reached", {logging::text("peer", peer_text(peer))});
}

Server::Impl::Holders Server::Impl::holders(bool probation) const {
  Holders out;
  for (const auto& w : connections)
    if (auto c = w.lock(); c && !c->closed() && c->place().probation == probation) {
      out.held.push_back(c->held());
      out.connections.push_back(std::move(c));
    }
  return out;
}

std::optional<admission::Place> Server::Impl::enter(const tcp::endpoint& peer) {
  const std::string address = peer.address().to_string();
  // At most one connection makes way; asked again, the room is free.
  for (int asked = 0; asked < 2; ++asked) {
    Holders slots, waiting;
    // Who holds what matters only when every slot is taken.
    if (admission.full()) {
      slots = holders(false);
      waiting = holders(true);
    }
    const admission::Entry entry = admission.enter(address, slots.held, waiting.held);
    if (entry.kind == admission::Entry::Kind::Refused) return std::nullopt;
    if (entry.make_way) {
      auto& from = entry.kind == admission::Entry::Kind::Slot ? slots : waiting;
      from.connections[*entry.make_way]->abort();
      continue;
    }
    admission::Place place;
    place.peer = address;
    place.reserve = entry.reserve;
    place.probation = entry.kind == admission::Entry::Kind::Probation;
    return place;
  }
  return std::nullopt;
}

void Server::Impl::withdraw(const std::string& key) {
  const auto now = std::chrono::steady_clock::now();
  std::erase_if(withdrawn_at, [&](const auto& kv) { return now - kv.second > std::chrono::minutes(2); });
  withdrawn_at[key] = now;
  for (auto& w : connections)
    if (auto c = w.lock(); c && !c->closed() && c->place().device == key) c->withdrawn();
}

void Server::Impl::admit_stream(const std::shared_ptr<Connection>& conn, const std::string& key) {
  auto& list = streams[key];
  std::erase_if(list, [](const std::weak_ptr<Connection>& w) {
    auto c = w.lock();
    return !c || c->closed();
  });
  list.push_back(conn);
  while (list.size() > static_cast<std::size_t>(limits.max_streams_per_caller)) {
    if (auto oldest = list.front().lock()) oldest->abort();
    list.pop_front();
  }
}

void Server::Impl::abort_all() {
  beast::error_code ignored;
  acceptor.close(ignored);
  for (auto& w : connections)
    if (auto c = w.lock()) c->abort();
  connections.clear();
  streams.clear();
}

Server::Server(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Server::~Server() { stop(); }

std::uint16_t Server::port() const { return impl_->port; }

void Server::stop() {
  if (!impl_) return;
  {
    std::lock_guard lock(impl_->gate->mu);
    if (!impl_->gate->open) return;
    impl_->gate->open = false;
  }
  if (impl_->serving.withdrawals) impl_->serving.withdrawals->forget(impl_->withdrawals_token);
  if (impl_->reader) impl_->reader->stop();
  if (impl_->thread.joinable() && impl_->thread.get_id() != std::this_thread::get_id()) {
    std::promise<void> done;
    auto finished = done.get_future();
    asio::post(impl_->ioc, [impl = impl_.get(), &done] {
      impl->abort_all();
      done.set_value();
    });
    finished.wait();
    impl_->work.reset();
    impl_->ioc.stop();
    impl_->thread.join();
  } else if (impl_->thread.joinable()) {
    impl_->thread.detach();
  }
}

bool says_port_in_use(std::string_view message) {
  return message.starts_with("Port ") && message.ends_with(kInUse);
}

Result<std::unique_ptr<Server>> start(std::weak_ptr<HubHost> host, std::shared_ptr<const tls::ServerTls> tls,
                                      const IpAddress& address, std::uint16_t port, Limits limits) {
  auto impl = std::make_unique<Server::Impl>();
  impl->host = host;
  impl->limits = limits;
  impl->admission = admission::Admission(limits);
  impl->tls_config = tls;
  if (auto h = host.lock()) impl->serving = h->hub_serving();
  if (!impl->serving.push) impl->serving.push = std::make_shared<push::PushState>();
  if (!impl->serving.clock) impl->serving.clock = std::make_shared<clock::SystemClock>();
  if (!impl->serving.post) impl->serving.post = [](std::string, std::move_only_function<void()>) { return false; };
  impl->gate->ioc = &impl->ioc;
  impl->reader = std::make_unique<BodyReader>();
  // The asio context shares the configuration's OpenSSL context.
  SSL_CTX* native = static_cast<SSL_CTX*>(tls->native());
  SSL_CTX_up_ref(native);
  impl->tls = std::make_unique<ssl::context>(native);

  const std::string port_text = std::to_string(port);
  asio::ip::address bind_to;
  if (address.v6) {
    asio::ip::address_v6::bytes_type b;
    std::memcpy(b.data(), address.bytes, 16);
    bind_to = asio::ip::address_v6(b);
  } else {
    asio::ip::address_v4::bytes_type b;
    std::memcpy(b.data(), address.bytes, 4);
    bind_to = asio::ip::address_v4(b);
  }
  const tcp::endpoint at(bind_to, port);
  beast::error_code ec;
  pos_core::hub::open_close_on_exec(impl->acceptor, at, ec);
  if (!ec) impl->acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) impl->acceptor.bind(at, ec);
  if (!ec) impl->acceptor.listen(128, ec);
  if (ec) {
    if (ec == asio::error::address_in_use)
      return error::fail(error::validation("Port " + port_text + std::string(kInUse)));
    return error::fail(error::validation("Could not open port " + port_text + ": " + ec.message()));
  }
  const auto bound = impl->acceptor.local_endpoint(ec);
  if (ec) return error::fail(error::io(ec.message()));
  impl->port = bound.port();
  if (impl->serving.withdrawals)
    impl->withdrawals_token = impl->serving.withdrawals->listen([gate = impl->gate, raw = impl.get()](const std::string& key) {
      gate->post([raw, key] { raw->withdraw(key); });
    });
  impl->accept();
  Server::Impl* raw = impl.get();
  // The thread gives back OpenSSL's state of its own (its random
  // generators) as soon as it stops serving, not in its exit, which a
  // program ending meanwhile may not wait for.
  impl->thread = std::thread([raw] {
    raw->ioc.run();
    OPENSSL_thread_stop();
  });
  return std::make_unique<Server>(std::move(impl));
}

}  // namespace pos_core::hub::server
