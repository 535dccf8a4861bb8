#include "pos_core/erp/authorities.hpp"

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>
#include <vector>

namespace pos_core::erp::authorities {
namespace {

// What a path looked like when it was read; all zero for no path or one that
// does not exist.
struct Identity {
  std::uint64_t device = 0, inode = 0, size = 0;
  std::int64_t mtime_s = 0, mtime_ns = 0, ctime_s = 0, ctime_ns = 0;
  bool operator==(const Identity&) const = default;
};

Identity identity_of(const std::string& path) {
  Identity id;
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return id;
  id.device = static_cast<std::uint64_t>(st.st_dev);
  id.inode = static_cast<std::uint64_t>(st.st_ino);
  id.size = static_cast<std::uint64_t>(st.st_size);
  id.mtime_s = st.st_mtim.tv_sec;
  id.mtime_ns = st.st_mtim.tv_nsec;
  id.ctime_s = st.st_ctim.tv_sec;
  id.ctime_ns = st.st_ctim.tv_nsec;
  return id;
}

struct X509Free {
  void operator()(X509* x) const { X509_free(x); }
};
using Cert = std::unique_ptr<X509, X509Free>;

// The certificates of one bundle as read at `file_id` / `folder_id`.
struct Parsed {
  Identity file_id, folder_id, extra_id;
  std::vector<Cert> certs;
};

struct Cache {
  std::mutex mu;
  std::map<std::tuple<std::string, std::string, std::string>, std::shared_ptr<const Parsed>> by_source;
};

Cache& cache() {
  static Cache* c = new Cache;  // never destroyed: handshakes may run during exit
  return *c;
}

std::atomic<std::uint64_t> g_loads{0};

// Every certificate of a PEM bundle; none when the file cannot be read.
std::optional<std::vector<Cert>> read_bundle(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return std::nullopt;
  std::vector<Cert> out;
  for (;;) {
    X509* x = PEM_read_X509_AUX(f, nullptr, nullptr, nullptr);
    if (!x) break;
    out.emplace_back(x);
  }
  std::fclose(f);
  ERR_clear_error();  // the end of the file reads as a "no start line" error
  if (out.empty()) return std::nullopt;
  return out;
}

// The parsed certificates for `source` as the paths are now; null when the
// bundle cannot be read.
std::shared_ptr<const Parsed> current(const Source& source) {
  const Identity file_id = identity_of(source.file);
  const Identity folder_id = identity_of(source.folder);
  const Identity extra_id = identity_of(source.extra);
  Cache& c = cache();
  std::lock_guard lock(c.mu);
  auto& slot = c.by_source[{source.file, source.folder, source.extra}];
  if (slot && slot->file_id == file_id && slot->folder_id == folder_id && slot->extra_id == extra_id) return slot;
  auto parsed = std::make_shared<Parsed>();
  parsed->file_id = file_id;
  parsed->folder_id = folder_id;
  parsed->extra_id = extra_id;
  for (const std::string* file : {&source.file, &source.extra}) {
    if (file->empty()) continue;
    auto certs = read_bundle(*file);
    g_loads.fetch_add(1);
    if (!certs) {
      slot.reset();
      return nullptr;
    }
    for (Cert& cert : *certs) parsed->certs.push_back(std::move(cert));
  }
  slot = parsed;
  return slot;
}

}  // namespace

namespace {

Source& system_slot() {
  static Source* s = [] {
    auto* out = new Source;  // never destroyed: handshakes may run during exit
    const curl_version_info_data* v = curl_version_info(CURLVERSION_NOW);
    if (v && v->cainfo) out->file = v->cainfo;
    if (v && v->capath) out->folder = v->capath;
    return out;
  }();
  return *s;
}

}  // namespace

const Source& system_source() { return system_slot(); }

bool trust_extra_bundle(const std::string& file) {
  if (file.empty() || !read_bundle(file)) return false;
  system_slot().extra = file;
  return true;
}

namespace {

std::atomic<std::uint64_t> g_stores{0};

struct StoreFree {
  void operator()(X509_STORE* s) const { X509_STORE_free(s); }
};
using Store = std::unique_ptr<X509_STORE, StoreFree>;

// A new store of `parsed`'s certificates and `source`'s folder, with curl's
// verification flags; null when OpenSSL refuses it.
Store build_store(const Source& source, const Parsed& parsed) {
  Store store(X509_STORE_new());
  if (!store) return nullptr;
  g_stores.fetch_add(1);
  for (const Cert& cert : parsed.certs) {
    // add_cert takes its own reference; a certificate listed twice is fine.
    if (X509_STORE_add_cert(store.get(), cert.get()) != 1) {
      ERR_clear_error();
    }
  }
  if (!source.folder.empty() && X509_STORE_load_path(store.get(), source.folder.c_str()) != 1) {
    // curl ignores a folder it cannot use when a bundle is there.
    ERR_clear_error();
    if (source.file.empty()) return nullptr;
  }
  X509_STORE_set_flags(store.get(), X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN);
  return store;
}

}  // namespace

bool install(const Source& source, void* ssl_ctx) {
  auto* ctx = static_cast<SSL_CTX*>(ssl_ctx);
  if (!ctx) return false;
  auto parsed = current(source);
  if (!parsed) return false;
  Store store = build_store(source, *parsed);
  if (!store) return false;
  SSL_CTX_set_cert_store(ctx, store.release());  // the context owns it from here
  return true;
}

struct StoreCache::Built {
  std::shared_ptr<const void> parsed;  // the certificates the store was built from
  X509_STORE* store = nullptr;
  ~Built() { X509_STORE_free(store); }
};

StoreCache::StoreCache(Source source) : source_(std::move(source)) {}
StoreCache::~StoreCache() = default;

bool StoreCache::install(void* ssl_ctx) {
  auto* ctx = static_cast<SSL_CTX*>(ssl_ctx);
  if (!ctx) return false;
  auto parsed = current(source_);  // a look at the files; parsed again only when they changed
  if (!parsed) return false;
  std::lock_guard lock(mu_);
  if (!built_ || built_->parsed.get() != parsed.get()) {
    Store store = build_store(source_, *parsed);
    if (!store) return false;
    auto built = std::make_unique<Built>();
    built->parsed = std::move(parsed);
    built->store = store.release();
    built_ = std::move(built);
  }
  // The context takes a reference of its own: the store outlives this cache
  // in a connection still open.
  SSL_CTX_set1_cert_store(ctx, built_->store);
  return true;
}

std::uint64_t stores() { return g_stores.load(); }

std::uint64_t loads() { return g_loads.load(); }

}  // namespace pos_core::erp::authorities
