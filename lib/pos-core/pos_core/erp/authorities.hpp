// The certificate authorities an unpinned HTTPS request verifies its server
// against, read from their file once and kept while the file stays the same.
//
// curl reads its whole CA bundle (a few hundred PEM certificates) for every
// new handle, which costs tens of milliseconds per request. `install` gives
// an OpenSSL SSL_CTX a fresh certificate store filled from certificates
// parsed once per source: the bundle file's certificates plus the folder as
// a lookup by hashed name, with curl's own verification flags (trusted
// certificates first, partial chains ending at a trusted certificate). The
// chain check, host-name check and verify result are curl's and OpenSSL's as
// before; only the parsing is shared.
//
// What callers may rely on:
// - The parsed certificates are keyed on the source's paths and on the
//   bundle file's identity (device, inode, size, modification and status
//   change times) and the folder's: a replaced or edited bundle, or a folder
//   whose entries changed, is read again at the next handshake.
// - A bundle that cannot be read or holds no certificate fails the
//   installation (the handshake then fails), as curl's own loading does; an
//   empty file path means no bundle, an empty folder path no folder.
// - A source may name an extra bundle, trusted beside the others by the
//   same rules (a site's own authority or a self-signed certificate kept in
//   a file of the machine's administrator). `trust_extra_bundle` adds one to
//   the system's authorities, for the whole process.
//
// `StoreCache` goes one step further for the handshakes of one transport:
// it builds the store once and hands the same store (shared, not copied) to
// every later handshake's context while the source's files stay the same,
// so a transport that opens a new connection pays for neither the parsing
// nor the store.
//
// Thread safety: every function may run concurrently from any thread, except
// `trust_extra_bundle`, which runs once at start-up before any request. A
// `StoreCache` may install from any thread; the store it shares is only read
// by the handshakes (OpenSSL locks its own lookups).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace pos_core::erp::authorities {

// Where the authorities come from.
struct Source {
  std::string file;    // a PEM bundle; empty: none
  std::string folder;  // a folder of hashed certificate names; empty: none
  std::string extra;   // a second PEM bundle trusted as well; empty: none

  bool operator==(const Source&) const = default;
};

// curl's built-in bundle and folder (the system's authorities), with the
// extra bundle given to `trust_extra_bundle`.
const Source& system_source();

// Trusts the certificates of the PEM bundle `file` beside the system's from
// now on; false (and nothing changed) when the file cannot be read or holds
// no certificate.
bool trust_extra_bundle(const std::string& file);

// Puts a new certificate store for `source` into `ssl_ctx` (an OpenSSL
// SSL_CTX*, as void* so this header stays free of OpenSSL); false when the
// bundle cannot be read or OpenSSL refuses the store.
bool install(const Source& source, void* ssl_ctx);

// How many times a bundle has been read and parsed since the start of the
// process (for tests of the cache).
std::uint64_t loads();

// How many certificate stores `install` and the `StoreCache`s have built
// since the start of the process (for tests of the cache).
std::uint64_t stores();

// One certificate store for `source`, built at the first `install` and put
// into every later context, until the source's files change (then built
// again from the newly read certificates). A transport keeps one, so the
// authorities are loaded once per transport and again when it is rebuilt.
class StoreCache {
 public:
  explicit StoreCache(Source source);
  ~StoreCache();
  StoreCache(const StoreCache&) = delete;
  StoreCache& operator=(const StoreCache&) = delete;

  // As `install`: false when the bundle cannot be read or OpenSSL refuses.
  bool install(void* ssl_ctx);

 private:
  struct Built;
  Source source_;
  std::mutex mu_;
  std::unique_ptr<Built> built_;
};

}  // namespace pos_core::erp::authorities
