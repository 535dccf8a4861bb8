// The ERP-style transport over a pinned HTTPS link (a paired till to its
// outlet hub), and the core error of a call that failed on it.
//
// `pinned_transport_with` makes a verifier pinned to the fingerprint, builds
// the HTTP transport over it (same paths, time-outs and answer handling as
// the ERP transport) and hands both back: after a call the caller reads the
// verifier's `seen` fingerprint or its mismatch flag. A certificate with
// another fingerprint fails the handshake before any header is sent; the call
// then fails as Unreachable and `pinned_error` makes it FingerprintMismatch.
//
// `lan_link_with` is the same link with the time limits of a LAN: connect
// 3 s and a whole call 8 s, so a hub whose cable is out is given up on
// quickly; "sync.push_batch" keeps the push limit; the "hub.events" long
// poll gets its longest wait (15 s) plus 10 s; a fire ("order_fire") and a
// void ("order_event" with "operation" "void"), whose answers wait for the
// hub's kitchen printers, get 45 s, above the hub's printing bound, so a
// slow printer is not taken for a lost hub. Each class of call has its own
// HTTP transport over the one verifier, all of them over the link's `kept`
// connections (http::KeptConnections), so a till keeps one connection for its
// calls one after another (keep-alive; more only while calls overlap) and one
// of its own for the long poll, and a new connection resumes the link's TLS
// session. Ordinary calls and the long poll reuse a kept connection; one
// that said nothing within its call's limit is closed with the failed call,
// so the next call connects anew. The printing calls ride on the calls'
// connection only while it answered within the connect limit
// (http::Reuse::Answered), else they connect anew, so a link that went
// silent fails them within the connect limit rather than their long one.
//
// Thread safety: the transport and verifier are shared and usable from any
// thread.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "pos_core/erp/error.hpp"
#include "pos_core/erp/http.hpp"
#include "pos_core/erp/method_prefixes.hpp"
#include "pos_core/erp/pinning.hpp"
#include "pos_core/erp/transport.hpp"

namespace pos_core::erp {

struct PinnedLink {
  std::shared_ptr<const ErpTransport> transport;
  std::shared_ptr<const pinning::PinnedVerifier> verifier;
  // The link's kept connections (`lan_link_with`); null when each call
  // connects anew.
  std::shared_ptr<const http::KeptConnections> kept;
};

// Fails with BadResponse kShortPinText when the fingerprint is not a valid
// pin (pinning::valid_pin), with the URL's refusal text or BadResponse "token
// contains invalid characters" (as HttpTransport::with_tls).
ErpResult<PinnedLink> pinned_transport_with(std::string_view base_url, std::string fingerprint,
                                            const std::optional<TerminalCredentials>& credentials,
                                            const MethodPrefixes& prefixes, const http::Timeouts& timeouts = {});

struct LanLimits {
  std::chrono::milliseconds connect{3'000};
  std::chrono::milliseconds call{8'000};
  std::chrono::milliseconds long_poll{25'000};
  std::chrono::milliseconds printing{45'000};
  // How long a kept connection may have been idle to be used again.
  std::chrono::seconds kept_idle = http::kKeptIdleAge;
};

ErpResult<PinnedLink> lan_link_with(std::string_view base_url, std::string fingerprint,
                                    const std::optional<TerminalCredentials>& credentials,
                                    const MethodPrefixes& prefixes, const LanLimits& limits = {});

// Which of the link's limits a call takes.
enum class LanCall { Ordinary, LongPoll, Printing };
LanCall lan_call_of(std::string_view method, const json::Value& params);

inline constexpr std::string_view kShortPinText =
    "certificate fingerprint must be at least 16 hexadecimal characters";

inline constexpr std::string_view kFingerprintMismatchText =
    "The branch master's certificate does not match the fingerprint entered. Compare it with the one shown on "
    "the master.";

// FingerprintMismatch (the sentence above) when the verifier refused a
// certificate, else the ordinary conversion of the ERP failure.
CoreError pinned_error(ErpError e, const pinning::PinnedVerifier& verifier);

}  // namespace pos_core::erp
