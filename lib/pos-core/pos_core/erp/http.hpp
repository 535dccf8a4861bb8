// The production ERP transport: one HTTPS request per call over libcurl.
//
// `HttpTransport` posts a call to <server URL>/api/method/<prefixed method>
// with the JSON parameters (Accept and Content-Type "application/json", the
// Authorization header when the transport has one, User-Agent
// "TaveloPOS/0.10.0") and judges the answer (reply.hpp). `get_raw` GETs the
// same path with a form-encoded query and gives the raw answer. A transport
// built alone gives every request its own curl handle and connection; with
// `keep_connections` a request takes one of the kept handles, its open
// connection reused by the rule of `Reuse`. The factory's
// transports to the ERP site keep theirs (`HttpTransportFactory`); a paired
// till's link to its outlet hub keeps its own (pinned_link.hpp). Either way:
// HTTP/1.1, no redirects followed, no proxy (the environment's proxy
// variables are ignored), TLS 1.2 or 1.3. Without a TLS configuration the
// system's authorities and host-name check apply (with kept connections
// from one certificate store per transport, authorities.hpp); with one
// (pinning.hpp) the pinned verifier replaces them inside the handshake.
//
// Answers are bounded: a call reads at most kMaxCallAnswerBytes of body (the
// JSON parser's own limit), `get_raw` at most kMaxRawAnswerBytes. A longer
// answer is refused as soon as its announced length or the bytes read pass
// the cap, with BadResponse "response too large", so it never takes more
// memory than the cap.
//
// Safety: plain http:// is accepted only for loopback hosts, so an API secret
// never crosses a network in the clear; an Authorization value with control
// characters (CR, LF, ...) is refused at construction; failure texts carry
// neither the credentials nor the request URL or host.
//
// Thread safety: a transport is immutable once built; `call` and `get_raw`
// may run concurrently from any thread. Time-outs are per call and
// injectable (tests use short ones).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "pos_core/erp/error.hpp"
#include "pos_core/erp/method_prefixes.hpp"
#include "pos_core/erp/pinning.hpp"
#include "pos_core/erp/transport.hpp"
#include "pos_core/json/value.hpp"

namespace pos_core::erp::http {

inline constexpr std::string_view kUserAgent = "TaveloPOS/0.10.0";
// The one method that may take longer than an ordinary call.
inline constexpr std::string_view kPushMethod = "sync.push_batch";

// The largest answer body a call reads.
inline constexpr std::size_t kMaxCallAnswerBytes = json::ParseLimits{}.max_bytes;
// The largest raw answer (update checks and update downloads) `get_raw` reads.
inline constexpr std::size_t kMaxRawAnswerBytes = 256 * 1024 * 1024;

struct Timeouts {
  std::chrono::milliseconds call{20'000};
  std::chrono::milliseconds push{110'000};       // "sync.push_batch"
  std::chrono::milliseconds download{1'800'000};  // get_raw
  std::chrono::milliseconds connect{10'000};
};

// The server URL as the transport keeps it: trimmed, an absolute http(s) URL
// with a host, no credentials, query or fragment, scheme and host in lower
// case, no trailing "/". Refusals are the user's whole text ("Server URL is
// not a valid URL", "Server URL must start with https://", ...); http:// is
// refused for any host that is not a loopback address.
std::expected<std::string, std::string> normalize_server_url(std::string_view text);

// Whether `host` (as in a URL; IPv6 in brackets) is a loopback address:
// 127.0.0.0/8, ::1, or "localhost".
bool is_loopback_host(std::string_view host);

// A failure of the HTTP layer before an answer was judged: the libcurl code
// and its text, already scrubbed of the URL and host.
struct HttpFailure {
  int code = 0;
  std::string text;
};

// Timeout for curl's time-out code, BadResponse for a body that could not be
// decoded or passed its cap, Unreachable marked `untrusted_certificate` for
// a certificate that failed the check, Unreachable marked `never_sent` when
// no connection was made, Unreachable with the text for everything else.
ErpError classify(const HttpFailure& failure);

// Whether `value` can be sent as a header value: no control character other
// than tab.
bool valid_header_value(std::string_view value);

// Ends every HTTP transfer in progress (within about a second; each fails
// as its connection would, Unreachable), for a program shutting down whose
// background calls (a long poll of the outlet hub) would otherwise hold it
// up until their time-outs. Transfers started afterwards run as usual.
void stop_transfers();

// Sets on a libcurl easy handle (passed as void* so this header stays free of
// curl) the options every HTTPS request of the till uses: http and https
// only, no redirect followed, no proxy (the environment's neither), no
// signals, HTTP/1.1, TLS 1.2 or 1.3 without session reuse (kept connections
// turn it on for their own sessions), the total and connect time-outs and the
// user agent; and either the system's authorities (curl's bundle and folder,
// parsed once per bundle: authorities.hpp) with the host-name check or, with
// `tls`, the pinned verifier in their place; a progress callback that ends
// the transfer on `stop_transfers`. The handle's own CA file and folder
// options are cleared. `tls` must outlive the request.
//
void apply_common_options(void* easy, std::chrono::milliseconds timeout, std::chrono::milliseconds connect_timeout,
                          std::string_view user_agent, const std::optional<pinning::TlsClientConfig>& tls);

// The outlet hub closes a connection idle for 15 s; a kept one is used
// again only well before that (libcurl counts whole seconds, so up to 11 s),
// a slow link's delays on either side with room to spare.
inline constexpr std::chrono::seconds kKeptIdleAge{10};

// The connections a link keeps to one server (a paired till's to its
// outlet hub), in two lanes: `Lane::Calls`, up to `max_idle` curl handles
// whose open connection the link's calls take one after another, and
// `Lane::LongPoll`, the one connection of the link's long poll, so that a
// poll waiting at the server never holds up a call nor a call a poll.
// HTTP/1.1 keep-alive: a connection idle for longer than `max_idle_age`
// (whole seconds; by default `kKeptIdleAge`) is not used again, so the
// server's own idle limit never closes one under a request.
// The TLS sessions of the link's handshakes are shared by both lanes and
// resumed by a new connection. Every call still has its own time limits; a
// call that fails (a time-out among them: a connection that said nothing
// within the call's limit) leaves its connection closed, so the next call
// connects anew. `opened` counts the connections made (in all, or in one
// lane) and `resumed` those whose TLS session was resumed. `now` is the
// monotonic clock the answers' times are read on (tests give their own).
//
// Thread safety: shared by the transports of one link; calls run
// concurrently, each on a handle of its own.
class KeptConnections {
 public:
  enum class Lane { Calls, LongPoll };
  using Now = std::function<std::chrono::steady_clock::time_point()>;
  struct Impl;
  explicit KeptConnections(std::size_t max_idle = 4, std::chrono::seconds max_idle_age = kKeptIdleAge,
                           Now now = {});
  ~KeptConnections();
  KeptConnections(const KeptConnections&) = delete;
  KeptConnections& operator=(const KeptConnections&) = delete;

  std::uint64_t opened() const;
  std::uint64_t opened(Lane lane) const;
  std::uint64_t resumed() const;
  Impl& impl() const { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

// Which kept connection a call may take (`HttpTransport::keep_connections`):
// `Idle`, any of its lane's that is not past the kept ones' idle age;
// `Answered`, only one whose last answer came within the transport's connect
// limit, else it connects anew: a call that may wait long for its answer (a
// kitchen fire waits for the printers) then rides only on a connection that
// has just shown that the server answers, as recent a proof as connecting
// anew would give, and a link gone silent meanwhile fails it within the
// connect limit rather than its own long one.
enum class Reuse { Idle, Answered };

// A call whose kept connection the server closed meanwhile, found out only
// once the request went out (the close crossed it on the wire) and before
// any byte of an answer came back, fails (Unreachable) as it would have on a
// new connection that broke there: the transport sends nothing twice, and
// its caller decides (the sync engine pushes again; the site keeps each
// event once by its id). A kept connection seen closed before the request
// goes out is never used: the call goes on a new one.
// A transport to the ERP site keeps a few idle connections, each for up to
// `kSiteIdleAge` (below the keep-alive limit of the common front servers;
// a site that closes sooner is seen closed before the next call).
inline constexpr std::size_t kSiteMaxIdle = 4;
inline constexpr std::chrono::seconds kSiteIdleAge{30};

class HttpTransport final : public ErpTransport {
 public:
  // A transport to `server_url` with an optional Authorization value and an
  // optional pinned TLS configuration; the default method prefixes.
  static ErpResult<HttpTransport> build_with(std::string_view server_url, std::optional<std::string> authorization,
                                             std::optional<pinning::TlsClientConfig> tls,
                                             const Timeouts& timeouts = {});
  // The hub link's form: "token ID:SECRET" from the credentials (BadResponse
  // "token contains invalid characters" when that is not a header value).
  static ErpResult<HttpTransport> with_tls(std::string_view server_url,
                                           const std::optional<TerminalCredentials>& credentials,
                                           pinning::TlsClientConfig tls, const Timeouts& timeouts = {});

  // Replaces the method prefixes; only before the transport is shared.
  void set_prefixes(MethodPrefixes prefixes) { prefixes_ = std::move(prefixes); }
  // Calls take their connections from `kept`, in `lane`, by `reuse`; only
  // before the transport is shared. Without a TLS configuration (the
  // system's authorities), or with a pinned one whose `resume_sessions` is
  // set, new connections resume the TLS sessions of `kept`'s own
  // handshakes. A call's connection goes back to its lane after an answer.
  void keep_connections(std::shared_ptr<const KeptConnections> kept,
                        KeptConnections::Lane lane = KeptConnections::Lane::Calls, Reuse reuse = Reuse::Idle) {
    kept_ = std::move(kept);
    lane_ = lane;
    reuse_ = reuse;
  }
  const KeptConnections* kept() const { return kept_.get(); }

  const std::string& server_url() const { return server_url_; }
  const MethodPrefixes& prefixes() const { return prefixes_; }
  bool has_authorization() const { return authorization_.has_value(); }

  ErpResult<json::Value> call(std::string_view method, const json::Value& params) const override;
  ErpResult<RawAnswer> get_raw(std::string_view method, const QueryPairs& query) const override;

 private:
  HttpTransport() = default;

  std::string server_url_;
  MethodPrefixes prefixes_;
  std::optional<std::string> authorization_;  // sensitive: never printed
  std::optional<pinning::TlsClientConfig> tls_;
  Timeouts timeouts_;
  std::shared_ptr<const KeptConnections> kept_;
  KeptConnections::Lane lane_ = KeptConnections::Lane::Calls;
  Reuse reuse_ = Reuse::Idle;
};

// How a factory's transports reach the site: `Kept`, each transport with
// connections of its own (up to `kSiteMaxIdle` idle,
// TLS sessions resumed, the authorities in one store), made anew with every
// transport (new credentials or server URL); `OnePerCall`, a new connection
// and handshake for every call (for measuring against).
enum class SiteConnections { Kept, OnePerCall };

// Makes the till's transports; every one gets a copy of the prefixes.
class HttpTransportFactory final : public TransportFactory {
 public:
  explicit HttpTransportFactory(MethodPrefixes prefixes, Timeouts timeouts = {},
                                std::optional<pinning::TlsClientConfig> tls = std::nullopt,
                                SiteConnections connections = SiteConnections::Kept)
      : prefixes_(std::move(prefixes)), timeouts_(timeouts), tls_(std::move(tls)), connections_(connections) {}

  // BadResponse "API key contains invalid characters" when "token KEY:SECRET"
  // is not a header value.
  ErpResult<std::shared_ptr<const ErpTransport>> create(std::string_view server_url,
                                                        const ApiCredentials& credentials) const override;
  ErpResult<std::shared_ptr<const ErpTransport>> create_guest(std::string_view server_url) const override;

 private:
  ErpResult<std::shared_ptr<const ErpTransport>> made(ErpResult<HttpTransport> t) const;
  // The TLS configuration of a new transport: the factory's, resuming the
  // transport's own sessions when it keeps its connections.
  std::optional<pinning::TlsClientConfig> tls() const;

  MethodPrefixes prefixes_;
  Timeouts timeouts_;
  std::optional<pinning::TlsClientConfig> tls_;
  SiteConnections connections_ = SiteConnections::Kept;
};

}  // namespace pos_core::erp::http
