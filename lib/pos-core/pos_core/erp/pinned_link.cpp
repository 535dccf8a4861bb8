/*
 * Builds transports whose TLS is tied to one pinned certificate, and turns a failed call on them
 * into a core error. Both builders check the pin first, then use one verifier for the TLS
 * configuration and the returned link, so `pinned_error` can ask it why a call failed. The LAN
 * link picks one of three HTTP transports by method and parameters; they differ in call limit,
 * lane and reuse rule but share the kept connections.
 */
#include "pos_core/erp/pinned_link.hpp"

namespace pos_core::erp {

namespace {

// The name must be the whole method or follow a dot, so "order_fire" matches with or without a
// server prefix while "reorder_fire" does not.
bool ends_with_method(std::string_view method, std::string_view name) {
  if (!method.ends_with(name)) return false;
  // The check above keeps this unsigned subtraction from wrapping. For "api.order_fire" it gives
  // 4, and index 3 holds the dot.
  const std::size_t before = method.size() - name.size();
  return before == 0 || method[before - 1] == '.';
}

class LanTransport final : public ErpTransport {
 public:
  LanTransport(http::HttpTransport ordinary, http::HttpTransport long_poll, http::HttpTransport printing)
      : ordinary_(std::move(ordinary)), long_poll_(std::move(long_poll)), printing_(std::move(printing)) {}
  ErpResult<json::Value> call(std::string_view method, const json::Value& params) const override {
    switch (lan_call_of(method, params)) {
      case LanCall::LongPoll:
        return long_poll_.call(method, params);
      case LanCall::Printing:
        return printing_.call(method, params);
      case LanCall::Ordinary:
        break;
    }
    return ordinary_.call(method, params);
  }
  ErpResult<RawAnswer> get_raw(std::string_view method, const QueryPairs& query) const override {
    // Raw reads are not classified; they take the ordinary limit whatever the method.
    return ordinary_.get_raw(method, query);
  }

 private:
  http::HttpTransport ordinary_;
  http::HttpTransport long_poll_;
  http::HttpTransport printing_;
};

}  // namespace

LanCall lan_call_of(std::string_view method, const json::Value& params) {
  // Compared whole, unlike the names below, so a prefixed form of it counts as ordinary.
  if (method == "hub.events") return LanCall::LongPoll;
  if (ends_with_method(method, "order_fire")) return LanCall::Printing;
  if (ends_with_method(method, "order_event")) {
    // Parameters that are not an object, or an operation that is absent or not a string, leave the
    // call ordinary.
    const json::Value* op = params.is_object() ? params.find("operation") : nullptr;
    if (op && op->is_string() && op->as_string() == "void") return LanCall::Printing;
  }
  return LanCall::Ordinary;
}

ErpResult<PinnedLink> lan_link_with(std::string_view base_url, std::string fingerprint,
                                    const std::optional<TerminalCredentials>& credentials,
                                    const MethodPrefixes& prefixes, const LanLimits& limits) {
  // Must come before the move below, which gives the fingerprint away.
  if (!pinning::valid_pin(fingerprint)) return fail(ErpError::bad_response(std::string(kShortPinText)));
  auto verifier = pinning::PinnedVerifier::pinned(std::move(fingerprint));
  auto kept = std::make_shared<const http::KeptConnections>(4, limits.kept_idle);
  pinning::TlsClientConfig tls = pinning::client_config(verifier);
  // Set before `build` runs, because the lambda captures `tls` by reference and passes it to each
  // transport.
  tls.resume_sessions = true;
  using Lane = http::KeptConnections::Lane;
  auto build = [&](std::chrono::milliseconds call, Lane lane, http::Reuse reuse) -> ErpResult<http::HttpTransport> {
    http::Timeouts t;
    t.connect = limits.connect;
    t.call = call;
    auto built = http::HttpTransport::with_tls(base_url, credentials, tls, t);
    if (built) {
      // Done while the transport can still be changed; `LanTransport` is later shared as const.
      built->set_prefixes(prefixes);
      built->keep_connections(kept, lane, reuse);
    }
    return built;
  };
  auto ordinary = build(limits.call, Lane::Calls, http::Reuse::Idle);
  if (!ordinary) return fail(std::move(ordinary).error());
  // The long poll keeps a connection of its own from poll to poll; one that
  // said nothing within the poll's limit is closed with its failed call.
  auto long_poll = build(limits.long_poll, Lane::LongPoll, http::Reuse::Idle);
  if (!long_poll) return fail(std::move(long_poll).error());
  // A fire waits long for its answer: it rides on a connection of the calls
  // only while that one has just answered, else it connects anew.
  auto printing = build(limits.printing, Lane::Calls, http::Reuse::Answered);
  if (!printing) return fail(std::move(printing).error());
  // Reached only when all three transports were built, so a caller never gets a partly working
  // link.
  return PinnedLink{std::make_shared<const LanTransport>(std::move(*ordinary), std::move(*long_poll),
                                                         std::move(*printing)),
                    std::move(verifier), std::move(kept)};
}

ErpResult<PinnedLink> pinned_transport_with(std::string_view base_url, std::string fingerprint,
                                            const std::optional<TerminalCredentials>& credentials,
                                            const MethodPrefixes& prefixes, const http::Timeouts& timeouts) {
  if (!pinning::valid_pin(fingerprint)) return fail(ErpError::bad_response(std::string(kShortPinText)));
  auto verifier = pinning::PinnedVerifier::pinned(std::move(fingerprint));
  auto t = http::HttpTransport::with_tls(base_url, credentials, pinning::client_config(verifier), timeouts);
  if (!t) return fail(std::move(t).error());
  t->set_prefixes(prefixes);
  return PinnedLink{std::make_shared<const http::HttpTransport>(std::move(*t)), std::move(verifier), nullptr};
}

CoreError pinned_error(ErpError e, const pinning::PinnedVerifier& verifier) {
  // The verifier's flag is asked first and outranks whatever `e` says, since a refused certificate
  // otherwise looks like an unreachable server.
  if (verifier.mismatched()) return error::fingerprint_mismatch(std::string(kFingerprintMismatchText));
  return to_core(std::move(e));
}

}  // namespace pos_core::erp
