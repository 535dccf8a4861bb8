#include "pos_core/erp/pinned_link.hpp"

namespace pos_core::erp {

namespace {

bool ends_with_method(std::string_view method, std::string_view name) {
  if (!method.ends_with(name)) return false;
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
    return ordinary_.get_raw(method, query);
  }

 private:
  http::HttpTransport ordinary_;
  http::HttpTransport long_poll_;
  http::HttpTransport printing_;
};

}  // namespace

LanCall lan_call_of(std::string_view method, const json::Value& params) {
  if (method == "hub.events") return LanCall::LongPoll;
  if (ends_with_method(method, "order_fire")) return LanCall::Printing;
  if (ends_with_method(method, "order_event")) {
    const json::Value* op = params.is_object() ? params.find("operation") : nullptr;
    if (op && op->is_string() && op->as_string() == "void") return LanCall::Printing;
  }
  return LanCall::Ordinary;
}

ErpResult<PinnedLink> lan_link_with(std::string_view base_url, std::string fingerprint,
                                    const std::optional<TerminalCredentials>& credentials,
                                    const MethodPrefixes& prefixes, const LanLimits& limits) {
  if (!pinning::valid_pin(fingerprint)) return fail(ErpError::bad_response(std::string(kShortPinText)));
  auto verifier = pinning::PinnedVerifier::pinned(std::move(fingerprint));
  auto kept = std::make_shared<const http::KeptConnections>();
  pinning::TlsClientConfig tls = pinning::client_config(verifier);
  tls.resume_sessions = true;
  auto build = [&](std::chrono::milliseconds call, bool fresh) -> ErpResult<http::HttpTransport> {
    http::Timeouts t;
    t.connect = limits.connect;
    t.call = call;
    auto built = http::HttpTransport::with_tls(base_url, credentials, tls, t);
    if (built) {
      built->set_prefixes(prefixes);
      built->keep_connections(kept, fresh);
    }
    return built;
  };
  // Calls that may wait long for their answer connect anew (a session
  // resumed), so a silent link fails them within the connect limit.
  auto ordinary = build(limits.call, false);
  if (!ordinary) return fail(std::move(ordinary).error());
  auto long_poll = build(limits.long_poll, true);
  if (!long_poll) return fail(std::move(long_poll).error());
  auto printing = build(limits.printing, true);
  if (!printing) return fail(std::move(printing).error());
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
  if (verifier.mismatched()) return error::fingerprint_mismatch(std::string(kFingerprintMismatchText));
  return to_core(std::move(e));
}

}  // namespace pos_core::erp
