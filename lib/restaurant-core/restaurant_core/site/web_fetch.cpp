#include "restaurant_core/site/web_fetch.hpp"

#include <curl/curl.h>

#include <memory>

#include "pos_core/erp/http.hpp"
#include "restaurant_core/site/sites.hpp"

namespace restaurant_core::web {

namespace {

struct Sink {
  std::string* body;
  std::size_t cap;
  bool too_large = false;
};

std::size_t on_body(char* data, std::size_t size, std::size_t n, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const std::size_t len = size * n;
  if (sink->body->size() + len > sink->cap) {
    sink->too_large = true;
    return 0;  // ends the transfer
  }
  sink->body->append(data, len);
  return len;
}

std::size_t on_header(char* data, std::size_t size, std::size_t n, void* user) {
  auto* cookies = static_cast<std::vector<std::string>*>(user);
  const std::size_t len = size * n;
  std::string_view line(data, len);
  constexpr std::string_view kName = "set-cookie:";
  if (line.size() > kName.size()) {
    bool match = true;
    for (std::size_t i = 0; i < kName.size() && match; ++i)
      match = static_cast<char>(std::tolower(static_cast<unsigned char>(line[i]))) == kName[i];
    if (match) {
      std::string_view value = line.substr(kName.size());
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
      while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.remove_suffix(1);
      cookies->emplace_back(value);
    }
  }
  return len;
}

struct CurlFree {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

}  // namespace

std::chrono::milliseconds left_until(std::chrono::steady_clock::time_point deadline, std::chrono::milliseconds cap) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  if (left < std::chrono::milliseconds(1)) left = std::chrono::milliseconds(1);
  return std::min(left, cap);
}

std::string form_body(const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string out;
  for (const auto& [name, value] : fields) {
    if (!out.empty()) out += '&';
    for (const std::string* part : {&name, &value}) {
      char* enc = curl_easy_escape(nullptr, part->data(), static_cast<int>(part->size()));
      if (enc) {
        out += enc;
        curl_free(enc);
      }
      if (part == &name) out += '=';
    }
  }
  return out;
}

std::expected<WebAnswer, std::string> fetch(const WebRequest& request) {
  std::unique_ptr<CURL, CurlFree> easy(curl_easy_init());
  if (!easy) return std::unexpected(std::string("the HTTP client could not be made"));
  CURL* c = easy.get();
  const auto connect = std::min(request.connect_timeout, request.timeout);
  pos_core::erp::http::apply_common_options(c, request.timeout, connect, kUserAgent, request.tls);
  const char* protocols = request.https_only ? "https" : "http,https";
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, protocols);
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
  // https only: the environment's proxy settings; a loopback address is
  // never reached through a proxy.
  const auto host = sites::host_of(request.url);
  if (request.https_only && !(host && pos_core::erp::http::is_loopback_host(*host)))
    curl_easy_setopt(c, CURLOPT_PROXY, nullptr);
  if (request.max_redirects > 0) {
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, request.max_redirects);
  }
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());

  std::unique_ptr<curl_slist, CurlFree> headers;
  for (const auto& [name, value] : request.headers) {
    const std::string line = name + ": " + value;
    curl_slist* next = curl_slist_append(headers.get(), line.c_str());
    if (!next) return std::unexpected(std::string("the HTTP client could not be made"));
    (void)headers.release();
    headers.reset(next);
  }
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  if (request.post) {
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  } else {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  }

  WebAnswer answer;
  Sink sink{&answer.body, request.max_body};
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.max_body));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &answer.set_cookies);
  char errbuf[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);

  const CURLcode rc = curl_easy_perform(c);
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  answer.status = static_cast<std::uint16_t>(status);
  if (rc == CURLE_FILESIZE_EXCEEDED || (rc == CURLE_WRITE_ERROR && sink.too_large)) {
    answer.too_large = true;
    answer.body.clear();
    return answer;
  }
  if (rc != CURLE_OK) return std::unexpected(errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc)));
  return answer;
}

}  // namespace restaurant_core::web
