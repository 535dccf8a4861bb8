#include "pos_core/erp/http.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include "pos_core/erp/authorities.hpp"
#include "pos_core/erp/reply.hpp"
#include "pos_core/logging/log.hpp"

namespace pos_core::erp::http {
namespace {

constexpr logging::Target kLog{"pos_core::erp::http"};

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Moved on by `stop_transfers`; a transfer started under an older value ends.
std::atomic<std::uint64_t> transfer_epoch{0};

// curl's progress callback (about once a second, and on every read or
// write): non-zero ends the transfer.
int on_progress(void* started, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return transfer_epoch.load(std::memory_order_relaxed) != reinterpret_cast<std::uintptr_t>(started) ? 1 : 0;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

void lower_ascii(std::string& s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
}

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

bool visible_ascii(std::string_view v) {
  for (char c : v) {
    auto u = static_cast<unsigned char>(c);
    if (!(c == '\t' || (u >= 32 && u <= 126))) return false;
  }
  return true;
}

struct CurlUrl {
  CURLU* h = curl_url();
  ~CurlUrl() { curl_url_cleanup(h); }
  // The part's text, or none when the URL has no such part.
  std::optional<std::string> get(CURLUPart part, unsigned flags = 0) const {
    char* out = nullptr;
    if (curl_url_get(h, part, &out, flags) != CURLUE_OK || !out) return std::nullopt;
    std::string s(out);
    curl_free(out);
    return s;
  }
};

// Removes every occurrence of `needle` (case-insensitive) from `text`.
void erase_all(std::string& text, std::string_view needle) {
  if (needle.empty()) return;
  std::string lower_text = text, lower_needle(needle);
  lower_ascii(lower_text);
  lower_ascii(lower_needle);
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    if (lower_text.compare(i, lower_needle.size(), lower_needle) == 0) {
      i += lower_needle.size();
    } else {
      out += text[i++];
    }
  }
  text = std::move(out);
}

// The failure text without the request URL or the server's host, white space
// runs collapsed.
std::string scrub(std::string text, std::string_view url, std::string_view host) {
  erase_all(text, url);
  erase_all(text, host);
  std::string out;
  for (char c : text) {
    if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
    out += c;
  }
  while (!out.empty() && (out.back() == ' ' || out.back() == ':')) out.pop_back();
  return out;
}

// application/x-www-form-urlencoded
void form_encode(std::string_view s, std::string& out) {
  static constexpr char digits[] = "0123456789ABCDEF";
  for (char c : s) {
    auto u = static_cast<unsigned char>(c);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
        c == '.' || c == '_') {
      out += c;
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += digits[u >> 4];
      out += digits[u & 0x0f];
    }
  }
}

struct Request {
  std::string url;
  bool post = false;
  std::string body;
  std::chrono::milliseconds timeout{};
  bool json = false;
  std::size_t max_answer_bytes = kMaxCallAnswerBytes;
};

struct Exchange {
  // Set while the transfer runs on a kept handle: whether its connection's
  // TLS session was resumed, read at the answer's first line.
  CURL* easy = nullptr;
  std::optional<bool> resumed;
  std::uint16_t status = 0;
  std::string body;
  std::optional<std::string> retry_after;
  std::optional<std::string> content_type;
  std::optional<std::string> content_disposition;
};

// Where the answer body goes: at most `limit` bytes.
struct BodySink {
  CURL* easy = nullptr;
  std::string* body = nullptr;
  std::size_t limit = 0;
  bool reserved = false;
  bool too_large = false;
};

size_t on_body(char* data, size_t size, size_t n, void* user) {
  auto* sink = static_cast<BodySink*>(user);
  std::size_t len = size * n;
  if (len > sink->limit - sink->body->size()) {
    sink->too_large = true;
    return 0;  // curl stops the transfer with a write error
  }
  if (!sink->reserved) {
    sink->reserved = true;
    // One buffer for the whole body, so it is never copied while it grows:
    // the announced length, or the cap when there is none (pages of the
    // buffer that are never written take no memory).
    curl_off_t announced = -1;
    curl_easy_getinfo(sink->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    std::size_t expect = announced >= 0 ? static_cast<std::size_t>(announced) : sink->limit;
    sink->body->reserve(std::min(std::max(expect, len), sink->limit));
  }
  sink->body->append(data, len);
  return len;
}

// A request body read once from the start: with no way back to its start,
// libcurl never sends the request again by itself.
struct BodySource {
  const std::string* body = nullptr;
  std::size_t at = 0;
};

size_t on_body_read(char* buffer, size_t size, size_t n, void* user) {
  auto* source = static_cast<BodySource*>(user);
  const std::size_t len = std::min(size * n, source->body->size() - source->at);
  std::memcpy(buffer, source->body->data() + source->at, len);
  source->at += len;
  return len;
}

size_t on_header(char* data, size_t size, size_t n, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  std::string_view line(data, size * n);
  if (line.starts_with("HTTP/")) {
    if (ex->easy && !ex->resumed) {
      curl_tlssessioninfo* info = nullptr;
      ex->resumed = curl_easy_getinfo(ex->easy, CURLINFO_TLS_SSL_PTR, &info) == CURLE_OK && info &&
                    info->backend == CURLSSLBACKEND_OPENSSL && info->internals &&
                    SSL_session_reused(static_cast<SSL*>(info->internals)) == 1;
    }
    // A new answer (after 1xx): forget the previous one's headers.
    ex->retry_after.reset();
    ex->content_type.reset();
    ex->content_disposition.reset();
    return size * n;
  }
  auto colon = line.find(':');
  if (colon == std::string_view::npos) return size * n;
  std::string_view name = line.substr(0, colon);
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.remove_suffix(1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  auto keep = [&](std::optional<std::string>& slot, bool need_visible) {
    if (slot) return;  // the first occurrence wins
    if (need_visible && !visible_ascii(value)) return;
    slot = std::string(value);
  };
  if (iequals(name, "Retry-After"))
    keep(ex->retry_after, false);
  else if (iequals(name, "Content-Type"))
    keep(ex->content_type, true);
  else if (iequals(name, "Content-Disposition"))
    keep(ex->content_disposition, true);
  return size * n;
}

CURLcode on_ssl_ctx(CURL*, void* ssl_ctx, void* user) {
  const auto* tls = static_cast<const pinning::TlsClientConfig*>(user);
  return pinning::apply_to_ssl_ctx(*tls, ssl_ctx) ? CURLE_OK : CURLE_SSL_CERTPROBLEM;
}

// The system's authorities, parsed once per bundle (authorities.hpp).
CURLcode on_system_ssl_ctx(CURL*, void* ssl_ctx, void* user) {
  const auto* source = static_cast<const authorities::Source*>(user);
  return authorities::install(*source, ssl_ctx) ? CURLE_OK : CURLE_SSL_CACERT_BADFILE;
}

// The same authorities from the one store of a link's kept connections.
CURLcode on_kept_ssl_ctx(CURL*, void* ssl_ctx, void* user) {
  return static_cast<authorities::StoreCache*>(user)->install(ssl_ctx) ? CURLE_OK : CURLE_SSL_CACERT_BADFILE;
}

struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

std::string host_of(std::string_view url) {
  CurlUrl u;
  if (curl_url_set(u.h, CURLUPART_URL, std::string(url).c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) return {};
  return u.get(CURLUPART_HOST).value_or("");
}

}  // namespace

bool is_loopback_host(std::string_view host) {
  std::string h(host);
  lower_ascii(h);
  if (h == "localhost") return true;
  if (h.size() >= 2 && h.front() == '[' && h.back() == ']') {
    h = h.substr(1, h.size() - 2);
    if (auto pct = h.find('%'); pct != std::string::npos) h.resize(pct);
    in6_addr a6{};
    if (inet_pton(AF_INET6, h.c_str(), &a6) != 1) return false;
    static const unsigned char loop6[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    if (std::memcmp(a6.s6_addr, loop6, 16) == 0) return true;
    static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    return std::memcmp(a6.s6_addr, mapped, 12) == 0 && a6.s6_addr[12] == 127;
  }
  in_addr a4{};
  if (inet_pton(AF_INET, h.c_str(), &a4) != 1) return false;
  return (ntohl(a4.s_addr) >> 24) == 127;
}

std::expected<std::string, std::string> normalize_server_url(std::string_view text) {
  global_init();
  text = trim(text);
  CurlUrl u;
  if (!u.h) return std::unexpected("Server URL is not a valid URL");
  if (curl_url_set(u.h, CURLUPART_URL, std::string(text).c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return std::unexpected("Server URL is not a valid URL");
  std::string scheme = u.get(CURLUPART_SCHEME).value_or("");
  lower_ascii(scheme);
  if (scheme != "https" && scheme != "http") return std::unexpected("Server URL must start with https://");
  std::string host = u.get(CURLUPART_HOST).value_or("");
  if (host.empty()) return std::unexpected("Server URL has no host");
  if (u.get(CURLUPART_USER) || u.get(CURLUPART_PASSWORD) || u.get(CURLUPART_OPTIONS))
    return std::unexpected("Server URL must not contain credentials");
  if (u.get(CURLUPART_QUERY) || u.get(CURLUPART_FRAGMENT))
    return std::unexpected("Server URL must not contain a query or fragment");
  lower_ascii(host);
  // The API secret travels in a header: in the clear only to this machine.
  if (scheme == "http" && !is_loopback_host(host)) return std::unexpected("Server URL must start with https://");

  std::string out = scheme + "://" + host;
  if (auto port = u.get(CURLUPART_PORT, CURLU_NO_DEFAULT_PORT)) out += ":" + *port;
  out += u.get(CURLUPART_PATH).value_or("/");
  while (!out.empty() && out.back() == '/') out.pop_back();
  return out;
}

ErpError classify(const HttpFailure& failure) {
  if (failure.code == CURLE_OPERATION_TIMEDOUT) return ErpError::timeout();
  if (failure.code == CURLE_BAD_CONTENT_ENCODING || failure.code == CURLE_FILESIZE_EXCEEDED)
    return ErpError::bad_response(failure.text);
  // The pinned verifier's refusal and the authorities' both end the
  // handshake here, before any request byte is sent.
  if (failure.code == CURLE_PEER_FAILED_VERIFICATION) return ErpError::untrusted(failure.text);
  // No connection, so no request byte sent.
  if (failure.code == CURLE_COULDNT_RESOLVE_PROXY || failure.code == CURLE_COULDNT_RESOLVE_HOST ||
      failure.code == CURLE_COULDNT_CONNECT || failure.code == CURLE_SSL_CONNECT_ERROR)
    return ErpError::not_connected(failure.text);
  return ErpError::unreachable(failure.text);
}

void apply_common_options(void* easy, std::chrono::milliseconds timeout, std::chrono::milliseconds connect_timeout,
                          std::string_view user_agent, const std::optional<pinning::TlsClientConfig>& tls) {
  CURL* c = static_cast<CURL*>(easy);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_PROXY, "");
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect_timeout.count()));
  curl_easy_setopt(c, CURLOPT_USERAGENT, std::string(user_agent).c_str());  // curl keeps a copy
  curl_easy_setopt(c, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA,
                   reinterpret_cast<void*>(static_cast<std::uintptr_t>(transfer_epoch.load(std::memory_order_relaxed))));
  curl_easy_setopt(c, CURLOPT_SSL_SESSIONID_CACHE, 0L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  // curl would read its whole CA bundle again for every handle. A pinned link
  // never consults it; an unpinned one gets the authorities parsed once per
  // bundle put into its handshake's context instead.
  curl_easy_setopt(c, CURLOPT_CAINFO, nullptr);
  curl_easy_setopt(c, CURLOPT_CAPATH, nullptr);
  if (tls) {
    // The pin replaces the authority and host-name checks; verification
    // itself stays on and runs inside the handshake.
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 0L);
    curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, on_ssl_ctx);
    curl_easy_setopt(c, CURLOPT_SSL_CTX_DATA, const_cast<pinning::TlsClientConfig*>(&*tls));
  } else {
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, on_system_ssl_ctx);
    curl_easy_setopt(c, CURLOPT_SSL_CTX_DATA, const_cast<authorities::Source*>(&authorities::system_source()));
  }
}

void stop_transfers() { transfer_epoch.fetch_add(1, std::memory_order_relaxed); }

bool valid_header_value(std::string_view value) {
  for (char c : value) {
    auto u = static_cast<unsigned char>(c);
    if ((u < 32 && c != '\t') || u == 127) return false;
  }
  return true;
}

struct KeptConnections::Impl {
  using Steady = std::chrono::steady_clock;
  // A handle whose connection waits for the next call, and when that
  // connection last gave an answer.
  struct Idle {
    CURL* easy = nullptr;
    std::optional<Steady::time_point> answered;
  };
  struct Pool {
    std::size_t max_idle = 1;
    std::vector<Idle> idle;  // the most recently used last
    std::atomic<std::uint64_t> opened{0};
  };

  long max_idle_age = kKeptIdleAge.count();
  Now now;
  // The system's authorities of the link's unpinned handshakes, one store
  // for all of them.
  authorities::StoreCache authorities{authorities::system_source()};
  CURLSH* share = nullptr;
  std::mutex locks[CURL_LOCK_DATA_LAST];
  std::mutex mu;
  Pool pools[2];
  std::atomic<std::uint64_t> resumed{0};

  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<Impl*>(user)->locks[data].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* user) { static_cast<Impl*>(user)->locks[data].unlock(); }

  Pool& pool(Lane lane) { return pools[lane == Lane::LongPoll ? 1 : 0]; }
  const Pool& pool(Lane lane) const { return pools[lane == Lane::LongPoll ? 1 : 0]; }

  // The lane's handle whose connection was used last, or a new one (no
  // answer time).
  Idle take(Lane lane) {
    {
      std::lock_guard lock(mu);
      auto& idle = pool(lane).idle;
      if (!idle.empty()) {
        Idle c = idle.back();
        idle.pop_back();
        return c;
      }
    }
    return Idle{curl_easy_init(), {}};
  }

  void give_back(Lane lane, CURL* c) {
    {
      std::lock_guard lock(mu);
      auto& p = pool(lane);
      if (p.idle.size() < p.max_idle) {
        p.idle.push_back(Idle{c, now()});
        return;
      }
    }
    curl_easy_cleanup(c);
  }

  // What the transfer on `c` connected anew, and whether that connection
  // resumed the TLS session.
  bool count(Lane lane, CURL* c, bool session_resumed) {
    long made = 0;
    if (curl_easy_getinfo(c, CURLINFO_NUM_CONNECTS, &made) != CURLE_OK || made <= 0) return false;
    pool(lane).opened += static_cast<std::uint64_t>(made);
    if (session_resumed) ++resumed;
    return true;
  }
};

KeptConnections::KeptConnections(std::size_t max_idle, std::chrono::seconds max_idle_age, Now now)
    : impl_(std::make_unique<Impl>()) {
  global_init();
  impl_->now = now ? std::move(now) : Now([] { return std::chrono::steady_clock::now(); });
  impl_->pool(Lane::Calls).max_idle = max_idle;
  impl_->pool(Lane::LongPoll).max_idle = 1;
  impl_->max_idle_age = static_cast<long>(max_idle_age.count());
  impl_->share = curl_share_init();
  if (impl_->share) {
    curl_share_setopt(impl_->share, CURLSHOPT_LOCKFUNC, &Impl::lock);
    curl_share_setopt(impl_->share, CURLSHOPT_UNLOCKFUNC, &Impl::unlock);
    curl_share_setopt(impl_->share, CURLSHOPT_USERDATA, impl_.get());
    curl_share_setopt(impl_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }
}

KeptConnections::~KeptConnections() {
  for (auto& p : impl_->pools) {
    for (const Impl::Idle& c : p.idle) curl_easy_cleanup(c.easy);
    p.idle.clear();
  }
  if (impl_->share) curl_share_cleanup(impl_->share);
}

std::uint64_t KeptConnections::opened() const { return opened(Lane::Calls) + opened(Lane::LongPoll); }
std::uint64_t KeptConnections::opened(Lane lane) const { return impl_->pool(lane).opened.load(); }
std::uint64_t KeptConnections::resumed() const { return impl_->resumed.load(); }

namespace {

// A call's curl handle: its own, or one of its lane's kept ones, which goes
// back only after a call that got an answer (a failed one closes its
// connection).
class CallHandle {
 public:
  CallHandle(KeptConnections::Impl* kept, KeptConnections::Lane lane) : kept_(kept), lane_(lane) {
    if (kept_) {
      const KeptConnections::Impl::Idle taken = kept_->take(lane_);
      c_ = taken.easy;
      if (taken.answered) {
        answered_at_ = *taken.answered;
        answered_before_ = true;
      }
      if (c_) curl_easy_reset(c_);
    } else {
      c_ = curl_easy_init();
    }
  }
  ~CallHandle() {
    if (!c_) return;
    if (kept_ && answered_) kept_->give_back(lane_, c_);
    else curl_easy_cleanup(c_);
  }
  CallHandle(const CallHandle&) = delete;
  CallHandle& operator=(const CallHandle&) = delete;
  CURL* get() const { return c_; }
  void answered() { answered_ = true; }
  // Whether the handle's connection gave an answer within `within` (a new
  // handle has none).
  bool answered_within(std::chrono::milliseconds within) const {
    return kept_ && answered_before_ && kept_->now() - answered_at_ <= within;
  }
  // "new", or how long the kept handle had waited since its last answer.
  std::string idle_text() const {
    if (!kept_ || !answered_before_) return "new";
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(kept_->now() - answered_at_).count();
    return "kept " + std::to_string(ms) + " ms";
  }

 private:
  KeptConnections::Impl* kept_;
  KeptConnections::Lane lane_;
  CURL* c_ = nullptr;
  // When the kept connection last gave an answer, read only when
  // `answered_before_` (a plain value, so no path reads it unset).
  KeptConnections::Impl::Steady::time_point answered_at_{};
  bool answered_before_ = false;
  bool answered_ = false;
};

std::expected<Exchange, HttpFailure> perform(const Request& req, const std::optional<std::string>& authorization,
                                             const std::optional<pinning::TlsClientConfig>& tls,
                                             std::chrono::milliseconds connect_timeout,
                                             const KeptConnections* kept, KeptConnections::Lane lane, Reuse reuse,
                                             bool& sent) {
  sent = false;
  global_init();
  CallHandle easy(kept ? &kept->impl() : nullptr, lane);
  if (!easy.get()) return std::unexpected(HttpFailure{CURLE_FAILED_INIT, "could not create an HTTP client"});
  CURL* c = easy.get();
  Exchange ex;
  char errbuf[CURL_ERROR_SIZE] = {0};

  std::unique_ptr<curl_slist, SlistDeleter> headers;
  auto add_header = [&headers](const std::string& h) {
    curl_slist* next = curl_slist_append(headers.get(), h.c_str());
    if (next) {
      (void)headers.release();
      headers.reset(next);
    }
  };
  if (authorization) add_header("Authorization: " + *authorization);
  if (req.json) {
    add_header("Accept: application/json");
    add_header("Content-Type: application/json");
  } else {
    add_header("Accept:");  // curl's default "*/*" is left out too
  }
  add_header("Expect:");

  curl_easy_setopt(c, CURLOPT_URL, req.url.c_str());
  apply_common_options(c, req.timeout, connect_timeout, kUserAgent, tls);
  if (kept) {
    // One connection a handle: a fresh one replaces the one it kept. A call
    // that must not go out twice rides a kept connection only on a link
    // that never resends (the outlet hub's, whose callers decide); on the
    // site's it takes a new one, which libcurl never sends again.
    // A GET (an update check or download) always connects anew: libcurl
    // would send one again by itself on a new connection when the kept one
    // died before answering, and the transport sends nothing twice.
    const bool fresh = !req.post || (reuse == Reuse::Answered && !easy.answered_within(connect_timeout));
    curl_easy_setopt(c, CURLOPT_MAXCONNECTS, 1L);
    curl_easy_setopt(c, CURLOPT_FRESH_CONNECT, fresh ? 1L : 0L);
    curl_easy_setopt(c, CURLOPT_MAXAGE_CONN, kept->impl().max_idle_age);
    // TLS sessions only of the kept connections' own handshakes: checked by
    // the system's authorities, or by the pinned verifier when it allows.
    if (kept->impl().share && (!tls || tls->resume_sessions)) {
      curl_easy_setopt(c, CURLOPT_SHARE, kept->impl().share);
      curl_easy_setopt(c, CURLOPT_SSL_SESSIONID_CACHE, 1L);
    }
    if (!tls) {
      curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, on_kept_ssl_ctx);
      curl_easy_setopt(c, CURLOPT_SSL_CTX_DATA, &kept->impl().authorities);
    }
  }
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  BodySource source{&req.body, 0};
  if (req.post && kept) {
    // On a kept connection the body is read through a callback that cannot
    // go back: when the connection dies after the request was sent, libcurl
    // cannot send it again on a new one by itself, so the call fails and its
    // caller decides (the server may have taken it: the sync engine's push
    // goes again, and the site keeps each event once by its id).
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_READFUNCTION, on_body_read);
    curl_easy_setopt(c, CURLOPT_READDATA, &source);
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
  } else if (req.post) {
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, req.body.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
  } else {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  }
  // An announced length above the cap is refused before the body is read;
  // a body without one is stopped by on_body.
  BodySink sink{c, &ex.body, req.max_answer_bytes};
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(req.max_answer_bytes));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &ex);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);

  if (kept) ex.easy = c;
  CURLcode rc = curl_easy_perform(c);
  if (kept && kept->impl().count(lane, c, ex.resumed.value_or(false)))
    kLog.debug("kept connection opened",
               {logging::text("lane", lane == KeptConnections::Lane::LongPoll ? "long poll" : "calls"),
                logging::text("handle", easy.idle_text())});
  ex.easy = nullptr;
  // Bytes of the request written in this transfer, on any of its
  // connections: a request sent again counts the first one too.
  long request_bytes = 0;
  sent = curl_easy_getinfo(c, CURLINFO_REQUEST_SIZE, &request_bytes) == CURLE_OK && request_bytes > 0;
  if (rc == CURLE_FILESIZE_EXCEEDED || (rc == CURLE_WRITE_ERROR && sink.too_large))
    return std::unexpected(HttpFailure{CURLE_FILESIZE_EXCEEDED, "response too large"});
  if (rc != CURLE_OK) {
    std::string text = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
    return std::unexpected(HttpFailure{static_cast<int>(rc), scrub(std::move(text), req.url, host_of(req.url))});
  }
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  ex.status = static_cast<std::uint16_t>(status);
  easy.answered();
  return ex;
}

// A request that went out is never reported as not sent, even when a second
// try on a new connection then failed to connect: the site may have the first.
ErpError failure_of(const HttpFailure& failure, bool sent) {
  ErpError e = classify(failure);
  if (sent && e.never_sent) e = ErpError::unreachable(failure.text);
  return e;
}

ErpResult<HttpTransport> refused(std::string text) { return fail(ErpError::bad_response(std::move(text))); }

}  // namespace

ErpResult<HttpTransport> HttpTransport::build_with(std::string_view server_url, std::optional<std::string> authorization,
                                                   std::optional<pinning::TlsClientConfig> tls,
                                                   const Timeouts& timeouts) {
  auto url = normalize_server_url(server_url);
  if (!url) return refused(std::move(url).error());
  if (authorization && !valid_header_value(*authorization)) return refused("API key contains invalid characters");
  if (tls && !tls->verifier) return fail(ErpError::unreachable("the TLS configuration has no certificate verifier"));
  global_init();
  HttpTransport t;
  t.server_url_ = std::move(*url);
  t.authorization_ = std::move(authorization);
  t.tls_ = std::move(tls);
  t.timeouts_ = timeouts;
  return t;
}

ErpResult<HttpTransport> HttpTransport::with_tls(std::string_view server_url,
                                                 const std::optional<TerminalCredentials>& credentials,
                                                 pinning::TlsClientConfig tls, const Timeouts& timeouts) {
  std::optional<std::string> authorization;
  if (credentials) {
    authorization = "token " + credentials->id + ":" + credentials->secret;
    if (!valid_header_value(*authorization)) return refused("token contains invalid characters");
  }
  return build_with(server_url, std::move(authorization), std::move(tls), timeouts);
}

ErpResult<json::Value> HttpTransport::call(std::string_view method, const json::Value& params) const {
  Request req;
  req.url = server_url_ + "/api/method/" + prefixes_.path(method);
  req.post = true;
  req.json = true;
  req.body = json::to_string(params);
  req.timeout = method == kPushMethod ? timeouts_.push : timeouts_.call;
  bool sent = false;
  auto ex = perform(req, authorization_, tls_, timeouts_.connect, kept_.get(), lane_, reuse_, sent);
  if (!ex) return fail(failure_of(ex.error(), sent));
  kLog.debug("erp call", {logging::text("method", method), logging::count("status", ex->status)});
  std::optional<std::uint64_t> retry_after;
  if (ex->retry_after) retry_after = reply::retry_after_seconds(*ex->retry_after);
  return reply::judge(ex->status, ex->body, retry_after);
}

ErpResult<RawAnswer> HttpTransport::get_raw(std::string_view method, const QueryPairs& query) const {
  Request req;
  req.url = server_url_ + "/api/method/" + prefixes_.path(method);
  for (std::size_t i = 0; i < query.size(); ++i) {
    req.url += i == 0 ? '?' : '&';
    form_encode(query[i].first, req.url);
    req.url += '=';
    form_encode(query[i].second, req.url);
  }
  req.timeout = timeouts_.download;
  req.max_answer_bytes = kMaxRawAnswerBytes;
  bool sent = false;
  auto ex = perform(req, authorization_, tls_, timeouts_.connect, kept_.get(), lane_, reuse_, sent);
  if (!ex) return fail(failure_of(ex.error(), sent));
  kLog.debug("erp raw get", {logging::text("method", method), logging::count("status", ex->status)});
  RawAnswer out;
  out.status = ex->status;
  out.content_type = std::move(ex->content_type);
  out.content_disposition = std::move(ex->content_disposition);
  out.body = std::move(ex->body);
  return out;
}

std::optional<pinning::TlsClientConfig> HttpTransportFactory::tls() const {
  auto out = tls_;
  // Sessions only of the transport's own checked handshakes (its own share).
  if (out && connections_ == SiteConnections::Kept) out->resume_sessions = true;
  return out;
}

ErpResult<std::shared_ptr<const ErpTransport>> HttpTransportFactory::made(ErpResult<HttpTransport> t) const {
  if (!t) return fail(std::move(t).error());
  t->set_prefixes(prefixes_);
  if (connections_ == SiteConnections::Kept)
    t->keep_connections(std::make_shared<const KeptConnections>(kSiteMaxIdle, kSiteIdleAge),
                        KeptConnections::Lane::Calls, Reuse::Idle);
  return std::make_shared<const HttpTransport>(std::move(*t));
}

ErpResult<std::shared_ptr<const ErpTransport>> HttpTransportFactory::create(std::string_view server_url,
                                                                            const ApiCredentials& credentials) const {
  std::string authorization = "token " + credentials.key + ":" + credentials.secret;
  if (!valid_header_value(authorization)) return fail(ErpError::bad_response("API key contains invalid characters"));
  return made(HttpTransport::build_with(server_url, std::move(authorization), tls(), timeouts_));
}

ErpResult<std::shared_ptr<const ErpTransport>> HttpTransportFactory::create_guest(std::string_view server_url) const {
  return made(HttpTransport::build_with(server_url, std::nullopt, tls(), timeouts_));
}

}  // namespace pos_core::erp::http
