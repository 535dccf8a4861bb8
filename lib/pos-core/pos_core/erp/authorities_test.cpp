/*
 * Checks that certificate bundles are parsed once and reread when their files change, and that the
 * resulting stores decide which servers are trusted. Most tests write self-signed certificates to
 * a temporary folder, install them into an OpenSSL context and verify a certificate against that
 * context's store. The loads and stores counters show whether work was shared or repeated. The
 * last test sends real HTTPS requests through curl to a loopback server, with install called from
 * curl's context callback.
 */
#include "pos_core/erp/authorities.hpp"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tavelo_testing/fake_erp_server.hpp"
#include "tavelo_testing/temp_dir.hpp"
#include "tavelo_testing/test_cert.hpp"

namespace pos_core::erp::authorities {
namespace {

namespace fs = std::filesystem;
using tavelo_testing::FakeErpServer;
using tavelo_testing::TempDir;
using tavelo_testing::TestCert;

// Rewrites the file in place, so the path keeps its inode and a change shows in size or times. The
// stream closes on return, so the text is written out before the next install looks at the file.
void write_file(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

struct CtxFree {
  void operator()(SSL_CTX* c) const { SSL_CTX_free(c); }
};

// Whether the store `install` put into a new context trusts `cert` as it
// stands alone (it is self-signed).
bool trusts(const Source& source, const TestCert& cert) {
  // Each call makes a new context and runs install again, so repeated calls exercise the parsed
  // certificate cache.
  std::unique_ptr<SSL_CTX, CtxFree> ctx(SSL_CTX_new(TLS_client_method()));
  if (!ctx || !install(source, ctx.get())) return false;
  BIO* bio = BIO_new_mem_buf(cert.cert_pem.data(), static_cast<int>(cert.cert_pem.size()));
  X509* x = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  if (!x) return false;
  X509_STORE_CTX* vctx = X509_STORE_CTX_new();
  // No intermediate certificates are passed, so the store alone decides. The store still belongs
  // to the context and is not freed here.
  bool ok = X509_STORE_CTX_init(vctx, SSL_CTX_get_cert_store(ctx.get()), x, nullptr) == 1 &&
            X509_verify_cert(vctx) == 1;
  X509_STORE_CTX_free(vctx);
  X509_free(x);
  return ok;
}

TEST(Authorities, ABundleIsReadOnceWhileItStaysTheSame) {
  TempDir dir;
  const TestCert a = tavelo_testing::make_test_cert("authority a");
  const TestCert b = tavelo_testing::make_test_cert("authority b");
  const Source source{(dir / "ca.pem").string(), "", ""};
  write_file(source.file, a.cert_pem);

  // The counters run for the whole process, so tests compare differences rather than absolute
  // values.
  const auto before = loads();
  EXPECT_TRUE(trusts(source, a));
  EXPECT_FALSE(trusts(source, b));
  EXPECT_TRUE(trusts(source, a));
  // Three installations, one parse: the two later calls found the same file identity.
  EXPECT_EQ(loads() - before, 1u);

  // The same path with other contents: read again at the next installation.
  write_file(source.file, b.cert_pem + a.cert_pem + b.cert_pem);
  // The bundle now lists b twice, which must not stop a, placed between the copies, from being
  // trusted.
  EXPECT_TRUE(trusts(source, b));
  EXPECT_TRUE(trusts(source, a));
  EXPECT_EQ(loads() - before, 2u);

  // Replaced by another file under the same name.
  write_file(dir / "next.pem", b.cert_pem);
  // The rename puts a different inode behind the same path, which is enough to make the cached
  // identity stale.
  fs::rename(dir / "next.pem", source.file);
  EXPECT_TRUE(trusts(source, b));
  EXPECT_FALSE(trusts(source, a));
  EXPECT_EQ(loads() - before, 3u);

  // Another path is another source, with its own certificates.
  const Source other{(dir / "other.pem").string(), "", ""};
  // Paths are part of the cache key, so this bundle gets its own entry and leaves the one for
  // source alone.
  write_file(other.file, a.cert_pem);
  EXPECT_TRUE(trusts(other, a));
  EXPECT_FALSE(trusts(source, a));
}

// Whether the store in `ctx` trusts `cert` as it stands alone.
bool verifies(SSL_CTX* ctx, const TestCert& cert) {
  BIO* bio = BIO_new_mem_buf(cert.cert_pem.data(), static_cast<int>(cert.cert_pem.size()));
  X509* x = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  if (!x) return false;
  X509_STORE_CTX* vctx = X509_STORE_CTX_new();
  bool ok = X509_STORE_CTX_init(vctx, SSL_CTX_get_cert_store(ctx), x, nullptr) == 1 && X509_verify_cert(vctx) == 1;
  X509_STORE_CTX_free(vctx);
  X509_free(x);
  return ok;
}

TEST(Authorities, ATransportsHandshakesShareOneStoreUntilTheBundleChanges) {
  TempDir dir;
  const TestCert a = tavelo_testing::make_test_cert("authority a");
  const TestCert b = tavelo_testing::make_test_cert("authority b");
  const Source source{(dir / "ca.pem").string(), "", ""};
  write_file(source.file, a.cert_pem);

  const auto loads_before = loads();
  const auto stores_before = stores();
  // Held by pointer so the test can later replace and drop the cache while contexts it filled stay
  // alive.
  std::unique_ptr<StoreCache> transport = std::make_unique<StoreCache>(source);
  std::vector<std::unique_ptr<SSL_CTX, CtxFree>> handshakes;
  for (int i = 0; i < 5; ++i) {
    handshakes.emplace_back(SSL_CTX_new(TLS_client_method()));
    ASSERT_TRUE(transport->install(handshakes.back().get()));
    EXPECT_TRUE(verifies(handshakes.back().get(), a));
    EXPECT_FALSE(verifies(handshakes.back().get(), b));
    // Comparing pointers proves the store itself is shared, not merely rebuilt with equal
    // contents.
    EXPECT_EQ(SSL_CTX_get_cert_store(handshakes.back().get()), SSL_CTX_get_cert_store(handshakes.front().get()));
  }
  EXPECT_EQ(loads() - loads_before, 1u);
  EXPECT_EQ(stores() - stores_before, 1u) << "one store for every handshake of the transport";

  // An edited bundle: the next handshake reads it and builds a new store;
  // the connections made before keep theirs.
  write_file(source.file, b.cert_pem);
  std::unique_ptr<SSL_CTX, CtxFree> later(SSL_CTX_new(TLS_client_method()));
  ASSERT_TRUE(transport->install(later.get()));
  EXPECT_TRUE(verifies(later.get(), b));
  EXPECT_FALSE(verifies(later.get(), a));
  // The first context holds its own reference to the old store, so it still trusts a after the
  // cache has moved on to b.
  EXPECT_TRUE(verifies(handshakes.front().get(), a));
  EXPECT_EQ(stores() - stores_before, 2u);

  // A transport built anew builds its own store, from the certificates
  // already parsed; the old one's contexts outlive it.
  transport = std::make_unique<StoreCache>(source);
  std::unique_ptr<SSL_CTX, CtxFree> rebuilt(SSL_CTX_new(TLS_client_method()));
  ASSERT_TRUE(transport->install(rebuilt.get()));
  EXPECT_TRUE(verifies(rebuilt.get(), b));
  // The third store belongs to the new StoreCache, but loads stays at 2: parsed certificates are
  // cached per source for the whole process, not per StoreCache.
  EXPECT_EQ(stores() - stores_before, 3u);
  EXPECT_EQ(loads() - loads_before, 2u);
  transport.reset();
  // The cache that filled this context was destroyed when transport was reassigned; the context's
  // own reference keeps the store usable.
  EXPECT_TRUE(verifies(later.get(), b));

  // A bundle gone fails the handshake, as curl's own loading does.
  fs::remove(source.file);
  // A missing file has an all-zero identity, which no longer matches the cached entry. The bundle
  // is therefore read again, and that read fails instead of serving the old certificates.
  StoreCache gone(source);
  std::unique_ptr<SSL_CTX, CtxFree> refused(SSL_CTX_new(TLS_client_method()));
  EXPECT_FALSE(gone.install(refused.get()));
}

TEST(Authorities, AMissingOrEmptyBundleFailsTheInstallation) {
  TempDir dir;
  const TestCert a = tavelo_testing::make_test_cert();
  std::unique_ptr<SSL_CTX, CtxFree> ctx(SSL_CTX_new(TLS_client_method()));
  ASSERT_TRUE(ctx);
  const Source missing{(dir / "none.pem").string(), "", ""};
  EXPECT_FALSE(install(missing, ctx.get()));
  const Source empty{(dir / "empty.pem").string(), "", ""};
  write_file(empty.file, "not a certificate\n");
  // The file opens but yields no certificate, which counts as a failed read.
  EXPECT_FALSE(install(empty, ctx.get()));
  // Once readable it is used; removed again, it fails again.
  write_file(missing.file, a.cert_pem);
  // A failed read leaves the cache slot empty, so the earlier failure is not remembered and the
  // new file is picked up.
  EXPECT_TRUE(trusts(missing, a));
  fs::remove(missing.file);
  EXPECT_FALSE(install(missing, ctx.get()));
}

TEST(Authorities, AnExtraBundleIsTrustedBesideTheFirst) {
  TempDir dir;
  const TestCert a = tavelo_testing::make_test_cert("authority a");
  const TestCert b = tavelo_testing::make_test_cert("authority b");
  const TestCert c = tavelo_testing::make_test_cert("authority c");
  const Source source{(dir / "ca.pem").string(), "", (dir / "extra.pem").string()};
  write_file(source.file, a.cert_pem);
  write_file(source.extra, b.cert_pem);
  EXPECT_TRUE(trusts(source, a));
  EXPECT_TRUE(trusts(source, b));
  EXPECT_FALSE(trusts(source, c));
  // An edited extra bundle is read again; an unreadable one fails the installation.
  write_file(source.extra, c.cert_pem);
  // Both bundles share one cache entry, so editing the extra one rereads the two files together.
  EXPECT_TRUE(trusts(source, c));
  EXPECT_FALSE(trusts(source, b));
  fs::remove(source.extra);
  std::unique_ptr<SSL_CTX, CtxFree> ctx(SSL_CTX_new(TLS_client_method()));
  // The first bundle is still readable, yet one failed file drops the whole entry rather than
  // trusting only the rest.
  EXPECT_FALSE(install(source, ctx.get()));
}

TEST(Authorities, AnExtraSystemBundleMustHoldCertificates) {
  TempDir dir;
  // Must be a copy: system_source returns a reference to the process-wide object, and comparing
  // that with itself would always pass.
  const Source before = system_source();
  // Only refused files are tried, since an accepted one would stay in the system source for later
  // tests in the same process.
  EXPECT_FALSE(trust_extra_bundle((dir / "none.pem").string()));
  write_file(dir / "empty.pem", "not a certificate\n");
  EXPECT_FALSE(trust_extra_bundle((dir / "empty.pem").string()));
  EXPECT_FALSE(trust_extra_bundle(""));
  EXPECT_EQ(system_source(), before);
}

TEST(Authorities, TheSystemSourceIsCurlsOwn) {
  const curl_version_info_data* v = curl_version_info(CURLVERSION_NOW);
  ASSERT_NE(v, nullptr);
  // curl may report no built-in path as null, which the source holds as an empty string.
  EXPECT_EQ(system_source().file, v->cainfo ? v->cainfo : "");
  EXPECT_EQ(system_source().folder, v->capath ? v->capath : "");
}

struct EasyFree {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

// curl calls this while setting up TLS, before the handshake. A result other than CURLE_OK ends
// the transfer and becomes the result of fetch.
CURLcode on_ctx(CURL*, void* ssl_ctx, void* user) {
  return install(*static_cast<const Source*>(user), ssl_ctx) ? CURLE_OK : CURLE_SSL_CERTPROBLEM;
}

// One HTTPS request to the loopback server trusting only `source`, with
// curl's chain and host-name checks on.
CURLcode fetch(const FakeErpServer& server, const Source& source) {
  // A new handle per call means no connection is reused, so each fetch makes its own handshake and
  // runs on_ctx.
  std::unique_ptr<CURL, EasyFree> easy(curl_easy_init());
  CURL* c = easy.get();
  const std::string url = server.url() + "/api/method/ping";
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROXY, "");
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, 10000L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  // curl gets no bundle or folder of its own; the store that on_ctx installs is what the chain
  // check uses.
  curl_easy_setopt(c, CURLOPT_CAINFO, nullptr);
  curl_easy_setopt(c, CURLOPT_CAPATH, nullptr);
  curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, on_ctx);
  // The cast only fits the option's void pointer; on_ctx reads the source as const. The source has
  // to outlive the transfer, which it does because perform finishes before fetch returns.
  curl_easy_setopt(c, CURLOPT_SSL_CTX_DATA, const_cast<Source*>(&source));
  // Drops the body but reports it all as consumed; a smaller count would make curl fail the
  // transfer with a write error.
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, +[](char*, size_t size, size_t n, void*) { return size * n; });
  return curl_easy_perform(c);
}

TEST(Authorities, AHandshakeVerifiesAgainstTheBundleAsItIsNow) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  FakeErpServer server;
  TempDir dir;
  const Source source{(dir / "ca.pem").string(), "", ""};
  write_file(source.file, tavelo_testing::make_test_cert("someone else").cert_pem);
  // The bundle is valid, so install succeeds and the failure comes later, from the chain check.
  // With the file removed, the last request fails earlier, inside the callback, hence its
  // different code.
  EXPECT_EQ(fetch(server, source), CURLE_PEER_FAILED_VERIFICATION);
  write_file(source.file, server.cert().cert_pem);
  EXPECT_EQ(fetch(server, source), CURLE_OK);
  EXPECT_EQ(fetch(server, source), CURLE_OK);
  fs::remove(source.file);
  EXPECT_EQ(fetch(server, source), CURLE_SSL_CERTPROBLEM);
}

}  // namespace
}  // namespace pos_core::erp::authorities
