#include "restaurant_core/site/sites.hpp"

#include <curl/curl.h>

#include "pos_core/base/text.hpp"
#include "pos_core/base/white_space.hpp"

namespace restaurant_core::sites {

namespace {

// One parsed URL, through libcurl's URL parser.
class Url {
 public:
  Url() : h_(curl_url()) {}
  ~Url() { curl_url_cleanup(h_); }
  Url(const Url&) = delete;
  Url& operator=(const Url&) = delete;

  bool parse(std::string_view text) {
    return h_ && curl_url_set(h_, CURLUPART_URL, std::string(text).c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK;
  }
  std::optional<std::string> get(CURLUPart part, unsigned flags = 0) const {
    char* out = nullptr;
    if (curl_url_get(h_, part, &out, flags) != CURLUE_OK || !out) return std::nullopt;
    std::string s(out);
    curl_free(out);
    return s;
  }

 private:
  CURLU* h_;
};

// The code point starting at s[i] and its length in bytes; an invalid byte
// is one non-space character of length 1.
std::pair<char32_t, std::size_t> code_point(std::string_view s, std::size_t i) {
  auto b = static_cast<unsigned char>(s[i]);
  std::size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xe ? 3 : (b >> 3) == 0x1e ? 4 : 0;
  if (len == 0 || i + len > s.size()) return {0xFFFD, 1};
  if (len == 1) return {b, 1};
  char32_t cp = b & (0x7f >> len);
  for (std::size_t k = 1; k < len; ++k) {
    auto c = static_cast<unsigned char>(s[i + k]);
    if ((c & 0xc0) != 0x80) return {0xFFFD, 1};
    cp = (cp << 6) | (c & 0x3f);
  }
  return {cp, len};
}

// Where the address that starts at `from` ends.
std::size_t address_end(std::string_view text, std::size_t from) {
  std::size_t i = from;
  while (i < text.size()) {
    char c = text[i];
    if (c == '"' || c == '\'' || c == ')' || c == '<' || c == '>' || c == ']') break;
    auto [cp, len] = code_point(text, i);
    if (pos_core::white_space::is_white_space(cp)) break;
    i += len;
  }
  return i;
}

bool api_address(std::string_view address) {
  Url u;
  if (!u.parse(address)) return false;
  return u.get(CURLUPART_PATH).value_or("").starts_with("/api/");
}

}  // namespace

std::optional<std::string> host_key(std::string_view address) {
  Url u;
  if (!u.parse(pos_core::text::trim(address))) return std::nullopt;
  auto scheme = u.get(CURLUPART_SCHEME);
  auto host = u.get(CURLUPART_HOST);
  if (!scheme || !host || host->empty()) return std::nullopt;
  std::string key = pos_core::text::ascii_lower(*scheme) + "://" + pos_core::text::ascii_lower(*host);
  if (auto port = u.get(CURLUPART_PORT, CURLU_NO_DEFAULT_PORT)) key += ":" + *port;
  return key;
}

std::expected<std::string, std::string_view> check_server_url(std::string_view address) {
  Url u;
  if (!u.parse(pos_core::text::trim(address))) return std::unexpected(std::string_view("not a URL"));
  auto scheme = u.get(CURLUPART_SCHEME);
  if (!scheme || pos_core::text::ascii_lower(*scheme) != "https") return std::unexpected(std::string_view("not https"));
  auto host = u.get(CURLUPART_HOST);
  if (!host || host->empty()) return std::unexpected(std::string_view("no host"));
  if (u.get(CURLUPART_USER) || u.get(CURLUPART_PASSWORD))
    return std::unexpected(std::string_view("has a user or password"));
  if (u.get(CURLUPART_QUERY) || u.get(CURLUPART_FRAGMENT))
    return std::unexpected(std::string_view("has a query or fragment"));
  std::string out = "https://" + pos_core::text::ascii_lower(*host);
  if (auto port = u.get(CURLUPART_PORT, CURLU_NO_DEFAULT_PORT)) out += ":" + *port;
  std::string path = u.get(CURLUPART_PATH).value_or("");
  while (!path.empty() && path.back() == '/') path.pop_back();
  return out + path;
}

std::optional<std::string> normalise_server_url(std::string_view address) {
  auto r = check_server_url(address);
  if (!r) return std::nullopt;
  return std::move(*r);
}

std::optional<std::string> host_of(std::string_view address) {
  Url u;
  if (!u.parse(pos_core::text::trim(address))) return std::nullopt;
  auto host = u.get(CURLUPART_HOST);
  if (!host || host->empty()) return std::nullopt;
  return pos_core::text::ascii_lower(*host);
}

void SiteNames::learn(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::vector<std::pair<std::string, const std::string*>> keyed;
  keyed.reserve(pairs.size());
  for (const auto& [address, name] : pairs)
    if (auto key = host_key(address)) keyed.emplace_back(std::move(*key), &name);
  std::lock_guard lock(mu_);
  for (auto& [key, name] : keyed) names_[std::move(key)] = *name;
}

std::optional<std::string> SiteNames::name_of(std::string_view address) const {
  auto key = host_key(address);
  if (!key) return std::nullopt;
  std::lock_guard lock(mu_);
  auto it = names_.find(*key);
  if (it == names_.end()) return std::nullopt;
  return it->second;
}

std::string SiteNames::hide(std::string_view text) const {
  std::string out;
  out.reserve(text.size());
  std::string_view rest = text;
  for (;;) {
    std::size_t https = rest.find("https://");
    std::size_t http = rest.find("http://");
    std::size_t at = std::min(https, http);
    if (at == std::string_view::npos) {
      out += rest;
      return out;
    }
    out += rest.substr(0, at);
    std::size_t end = address_end(rest, at);
    while (end > at && (rest[end - 1] == '.' || rest[end - 1] == ',' || rest[end - 1] == ';' || rest[end - 1] == ':'))
      --end;
    std::string_view address = rest.substr(at, end - at);
    if (auto name = name_of(address))
      out += *name;
    else if (api_address(address))
      out += "the ERPNext site";
    else
      out += address;
    rest = rest.substr(end);
  }
}

}  // namespace restaurant_core::sites
