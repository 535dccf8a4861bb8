// The outlet hub's HTTPS server on the LAN: paired tills call the hub's
// methods, kitchen screens pair, follow event streams and load their pages.
//
// `start(host, tls, address, port)` binds (address reuse, backlog 128),
// starts one network thread and answers at once with the running server
// (its `port` is the one bound; port 0 picks a free one). A port in use
// fails with Validation "Port N is already in use on this PC; choose another
// port", any other failure "Could not open port N: " + the system's text.
// Destroying the server (or `stop`) closes the port and ends every open
// connection and stream at once; nothing is flushed.
//
// Connections, checked in this order before any TLS: a peer that is not
// `is_lan_peer` is closed (WARN "refused a connection from outside the LAN",
// field peer = address:port); then who may hold a slot follows the
// admission rules (admission.hpp, their limits the `Limits` below): one
// address's connections that have shown no good credential yet (16), the
// 128 slots of which 32 are kept for paired tills, a device's 8 and one
// address's 32 screens' connections. A newcomer that finds every slot taken
// is held on probation beyond the slots (16 places) and served only once
// its first request's credential finds it one; else that request is
// answered 503 "The branch master is serving all the connections it can;
// try again in a moment" unread and the connection let go. A connection
// that proved nothing never ends one that did: an idle stranger makes way
// for a newcomer, an idle connection of a device that holds more than one
// only for a till that proved itself. A refused newcomer is closed (WARN
// "hub connection limit reached", at most once a second per address).
//
// A connection's standing is what its requests' credentials proved: the
// Authorization or cookie is checked before a request is served while the
// connection has no standing, or when it names another device than the one
// the connection stands for. A paired till's credential makes it a till's
// (where the application tells devices apart, only once a manager
// confirmed the device); a screen's a screen's. A credential refused (none
// that checks, a removed till or screen, by the check or by the handler)
// leaves no standing: a connection that had one ends after that answer. A
// request that would prove more than a device's or an address's share is
// answered and its connection then closed (DEBUG "hub connection ended: " +
// why, and the WARN above). When the application withdraws a device's
// pairing (withdrawn.hpp: revoked, unpaired, let back in, a screen removed
// or signed out) its connections lose their standing at once and end
// within 2 s: after the answer under way (a waiting long poll is answered
// at once), an idle one after a request already on its way, if any, a
// stream after "hub://revoked" {}.
//
// A connection has `authenticate` (kCredentialWindow) from its accepting
// to show a good credential; one without a standing then is closed (DEBUG
// "hub connection ended: no credential shown within the time allowed"),
// after the answer when it is being answered then, so requests that need
// none (the hub's name, pairing, the screens' pages) are answered all the
// same. Then the TLS handshake within 10 s (silent close when it does not
// finish; DEBUG "tls handshake failed: " on a failure), then HTTP/1.1 with
// keep-alive: each request head within `head` (15 s) of waiting for it
// (after the handshake and after each answer), a paired till's connection
// too, so that idle connections do not hold slots; at most 100 header
// fields and 417,792 bytes of head; a body within 60 s of its head and an
// answer written within 60 s; every answer carries a Date header.
// A body over 65,536 bytes (or of unknown length) is read only after the
// credential in the head names a paired device whose secret checks (else
// the caller's refusal, or 413 without a credential, unread); a declared
// length over 8,388,608 is refused unread (413). A body read goes to its
// handler's pool step and is let go once parsed; one of 1 MiB or more is
// parsed first on the server's body reader (body_reader.hpp), and the
// memory large bodies took is given back to the system once the last of
// them in hand is done with. An answer that leaves a
// body unread closes the connection after it. Errors of the HTTP layer end
// the connection (DEBUG "hub connection ended: " + text, field peer); a
// plain close by either side logs nothing.
//
// Requests go through the router (router.hpp) to the host (host.hpp); every
// step that touches the application, the database or a file runs on the
// host's task pool, never on the network thread. Method calls from a page
// (an Origin header other than "https://" + Host) are refused 403 unread.
// A long poll (a method's PollWait) waits on the network thread for a
// publish of the kinds it follows, or its deadline.
//
// Event streams (server-sent events on "/hub/x/EXT/events"): "retry: 2000",
// "hub://reset" with the start cursor as id when the cursor was unusable,
// "hub://hello"; then every matching event of the push log in pages of at
// most 100 (a full page is followed at once by the next); ": ping" every
// 15 s (the first right after the greeting) once the caller is checked
// still admitted, else "hub://revoked" {} and the end. A page that cannot be
// read ends the stream (WARN "event stream ended: "). A chunk that waits
// `stream_send` (45 s) to be sent ends the stream; one caller keeps at most
// `max_streams_per_caller` (4) streams, a newer one ending its oldest.
//
// Log target "pos_core::hub::server".
//
// Thread safety: `start`, `stop` and the destructor from any one thread
// other than the server's own; `port` from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string_view>

#include "pos_core/base/error.hpp"
#include "pos_core/hub/admission.hpp"
#include "pos_core/hub/host.hpp"
#include "pos_core/hub/lan.hpp"
#include "pos_core/hub/tls.hpp"

namespace pos_core::hub::server {

// The time a new connection has to show a good credential: a TLS handshake
// and a first request over a slow wireless link (each packet held up to
// 0.8 s either way) take up to about 2.5 s from the hub's accepting, and a
// packet lost on the air costs a retransmission on top; idle strangers still
// make way for newcomers when the slots run short, whatever the window.
inline constexpr std::chrono::milliseconds kCredentialWindow{10'000};

// Who may hold the connections (admission.hpp), and the time each phase of
// a connection is given.
struct Limits : admission::Limits {
  std::chrono::milliseconds handshake{10'000};
  std::chrono::milliseconds head{15'000};
  std::chrono::milliseconds body{60'000};
  std::chrono::milliseconds write{60'000};
  std::chrono::milliseconds stream_send{45'000};
  std::chrono::milliseconds ping{15'000};
  std::chrono::milliseconds authenticate = kCredentialWindow;
  int max_streams_per_caller = 4;
};

// Bodies up to this size are read before the caller is known.
inline constexpr std::uint64_t kUncheckedBody = 65'536;
inline constexpr std::size_t kMaxHeadBytes = 417'792;
inline constexpr std::size_t kMaxHeaderFields = 100;
inline constexpr std::size_t kPageEvents = 100;

class Server {
 public:
  struct Impl;
  explicit Server(std::unique_ptr<Impl> impl);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  std::uint16_t port() const;
  void stop();

 private:
  std::unique_ptr<Impl> impl_;
};

// Whether a failure of `start` says that the port is in use.
bool says_port_in_use(std::string_view message);

Result<std::unique_ptr<Server>> start(std::weak_ptr<HubHost> host, std::shared_ptr<const tls::ServerTls> tls,
                                      const IpAddress& address, std::uint16_t port, Limits limits = {});

}  // namespace pos_core::hub::server
