/*
 * Performs a blocking GET with a fresh curl handle and gathers the body through a write callback.
 * The callback and `http_get` share a `Transfer` on the caller's stack, which carries the body and
 * the reason for an abort. An answer with any HTTP status counts as success here, so callers must
 * look at `status` themselves.
 */
#include "tavelo_restaurant_lib/updates/http_get.hpp"

#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "pos_core/erp/http.hpp"
#include "pos_core/base/text.hpp"

namespace tavelo_restaurant_lib::updates {
namespace {

constexpr std::string_view kUserAgent = "TaveloRestaurant-Updater";

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// Passed to `on_body` as its user pointer; it borrows the handle and the request, which both
// outlive the transfer.
struct Transfer {
  CURL* curl = nullptr;
  const GetRequest* request = nullptr;
  std::string body;
  bool too_large = false;
};

size_t on_body(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::size_t len = size * n;
  // Checked before the append, so the body never exceeds the limit even when no length was
  // announced. With a limit of 1000 and 900 bytes held, a piece of 101 is refused whole. The flag
  // tells this abort from other write errors.
  if (t->body.size() + len > t->request->max_body) {
    t->too_large = true;
    return 0;  // makes curl stop with a write error
  }
  long status = 0;
  curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
  // curl reports -1 when the length is unknown; that and 0 both leave `total` empty.
  curl_off_t length = -1;
  curl_easy_getinfo(t->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  std::optional<std::uint64_t> total;
  if (length > 0) total = static_cast<std::uint64_t>(length);
  // One allocation for a large package instead of repeated growth.
  if (t->body.empty() && total && *total <= t->request->max_body) t->body.reserve(static_cast<std::size_t>(*total));
  t->body.append(data, len);
  // The body of an error answer is collected too but not reported as progress.
  if (status >= 200 && status < 300 && t->request->on_chunk) t->request->on_chunk(std::string_view(data, len), total);
  return len;
}

FailureKind kind_of(CURLcode rc) {
  switch (rc) {
    case CURLE_OPERATION_TIMEDOUT:
      return FailureKind::Timeout;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
      return FailureKind::Unreachable;
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_HTTP2_STREAM:
      return FailureKind::Interrupted;
    default:
      return FailureKind::Other;
  }
}

}  // namespace

// The first match wins; a header set to an empty value is still found.
std::optional<std::string> find_header(const Headers& headers, std::string_view name) {
  std::string want = pos_core::text::ascii_lower(name);
  for (const auto& [k, v] : headers)
    if (pos_core::text::ascii_lower(k) == want) return v;
  return std::nullopt;
}

std::expected<GetAnswer, UpdateFailure> http_get(const GetRequest& req) {
  static std::once_flag once;
  // Concurrent first callers wait here until curl's global set-up is done.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  std::unique_ptr<CURL, CurlDeleter> easy(curl_easy_init());
  if (!easy) return std::unexpected(failure(FailureKind::Other, "could not create an HTTP client"));
  CURL* c = easy.get();
  Transfer t;
  t.curl = c;
  t.request = &req;
  // Starts empty, so a first byte of 0 later means that curl wrote no message.
  char errbuf[CURL_ERROR_SIZE] = {0};

  std::unique_ptr<curl_slist, SlistDeleter> headers;
  auto add_header = [&headers](const std::string& line) {
    // Append returns the list's head, often the pointer already held. Without the release, `reset`
    // would free the very list it is to keep. On failure the old list stays as it was.
    if (curl_slist* next = curl_slist_append(headers.get(), line.c_str())) {
      (void)headers.release();
      headers.reset(next);
    }
  };
  for (const auto& [name, value] : req.headers) add_header(name + ": " + value);
  // A name with nothing after the colon makes curl leave out the header it would otherwise add
  // itself.
  if (!find_header(req.headers, "Accept")) add_header("Accept:");
  add_header("Expect:");

  curl_easy_setopt(c, CURLOPT_URL, req.url.c_str());
  pos_core::erp::http::apply_common_options(c, req.timeout, req.connect_timeout, kUserAgent, req.tls);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  // The option takes a signed number, so a larger limit is left to the check in `on_body`.
  if (req.max_body <= static_cast<std::uint64_t>(INT64_MAX))
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(req.max_body));

  CURLcode rc = curl_easy_perform(c);
  // Comes before the general error check, because an abort by `on_body` would otherwise be
  // reported as a write error of kind `Other`.
  if (t.too_large || rc == CURLE_FILESIZE_EXCEEDED) return std::unexpected(req.too_large);
  if (rc != CURLE_OK) {
    std::string text = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
    return std::unexpected(failure(kind_of(rc), std::move(text)));
  }
  GetAnswer out;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &out.status);
  curl_off_t length = -1;
  curl_easy_getinfo(c, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  if (length > 0) out.content_length = static_cast<std::uint64_t>(length);
  out.body = std::move(t.body);
  return out;
}

}  // namespace tavelo_restaurant_lib::updates
