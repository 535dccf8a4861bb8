/*
 * Asks the endpoint for a newer version, then fetches and verifies the package it names.
 * Updater::build checks the configuration once, and check relies on that. check copies what a
 * download needs into an Update, so download and verify work without the Updater. download hands
 * out a package only after verify has accepted the complete body. Failures are returned as an
 * UpdateFailure, whose kind says which stage refused.
 */
#include "tavelo_restaurant_lib/updates/updater.hpp"

#include <curl/curl.h>

#include "pos_core/erp/http.hpp"
#include "pos_core/base/text.hpp"
#include "pos_core/device/update.hpp"
#include "pos_core/base/white_space.hpp"
#include "tavelo_restaurant_lib/updates/version.hpp"

namespace tavelo_restaurant_lib::updates {
namespace json = pos_core::json;
namespace {

// Scheme and host are kept in lower case, so that origins can be compared as plain text. The port
// is empty when the URL gives none and its scheme has no known default.
struct UrlParts {
  std::string scheme;
  std::string host;
  std::string port;
};

// Gives none when libcurl cannot parse the text or when scheme or host is missing. No scheme is
// guessed, so "not a url" gives none.
std::optional<UrlParts> parts_of(std::string_view url) {
  CURLU* h = curl_url();
  if (!h) return std::nullopt;
  std::optional<UrlParts> out;
  if (curl_url_set(h, CURLUPART_URL, std::string(url).c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
    auto get = [h](CURLUPart part, unsigned flags) -> std::optional<std::string> {
      char* v = nullptr;
      if (curl_url_get(h, part, &v, flags) != CURLUE_OK || !v) return std::nullopt;
      // libcurl allocated the text, so it is copied before curl_free releases it.
      std::string s(v);
      curl_free(v);
      return s;
    };
    auto scheme = get(CURLUPART_SCHEME, 0);
    auto host = get(CURLUPART_HOST, 0);
    auto port = get(CURLUPART_PORT, CURLU_DEFAULT_PORT);
    if (scheme && host && !host->empty())
      out = UrlParts{pos_core::text::ascii_lower(*scheme), pos_core::text::ascii_lower(*host), port.value_or("")};
  }
  curl_url_cleanup(h);
  return out;
}

// Resumes the search after the inserted text, so a replacement that contains `from` is not
// replaced again. `from` must not be empty.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

UpdateFailure invalid(std::string text) { return failure(FailureKind::InvalidResponse, std::move(text)); }

// A missing member and one that is not a string both give null, so a numeric "version" is reported
// as no version. The pointer refers into `object`.
const std::string* string_member(const json::Value& object, std::string_view key) {
  const json::Value* v = object.find(key);
  return v ? v->if_string() : nullptr;
}

// Whole multiples are shown in MiB: 536870912 gives "512 MiB", while 40000 gives "40000 bytes".
std::string size_text(std::uint64_t bytes) {
  constexpr std::uint64_t mib = 1024 * 1024;
  if (bytes % mib == 0) return std::to_string(bytes / mib) + " MiB";
  return std::to_string(bytes) + " bytes";
}

std::string status_text(long status) { return "the server answered HTTP " + std::to_string(status); }

}  // namespace

// Decided when the program is compiled, so it names the architecture built for: a 32-bit x86 build
// reports "i686" on a 64-bit machine too. Updater::build refuses the empty result.
std::string_view host_arch() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#elif defined(__i386__)
  return "i686";
#elif defined(__arm__)
  return "armv7";
#else
  return "";
#endif
}

std::optional<std::string> origin_of(std::string_view url) {
  auto p = parts_of(url);
  if (!p) return std::nullopt;
  return p->scheme + "://" + p->host + ":" + p->port;
}

std::expected<Updater, UpdateFailure> Updater::build(UpdaterConfig config) {
  // The placeholders are still in the text at this point; libcurl's parser accepts their braces in
  // the query.
  auto parts = parts_of(config.endpoint);
  if (!parts) return std::unexpected(failure(FailureKind::Other, "the update endpoint is not a URL"));
  if (parts->scheme != "https")
    return std::unexpected(failure(FailureKind::InsecureEndpoint, "the update endpoint is not an https address"));
  // A line break in a name or value would start a header of its own, and a ':' in a name would
  // move the border between name and value.
  for (const auto& [name, value] : config.headers)
    if (!pos_core::erp::http::valid_header_value(value) || name.empty() ||
        !pos_core::erp::http::valid_header_value(name) || name.find(':') != std::string::npos)
      return std::unexpected(failure(FailureKind::Other, "the request header " + name + " is not valid"));
  if (config.arch.empty()) return std::unexpected(failure(FailureKind::Other, "unsupported processor architecture"));
  // check dereferences the parse of this same text without testing it, so a version that does not
  // parse must be stopped here.
  if (!parse_version(config.current_version))
    return std::unexpected(
        failure(FailureKind::Other, "the running version " + config.current_version + " is not a semantic version"));
  return Updater(std::move(config));
}

std::expected<std::optional<Update>, UpdateFailure> Updater::check() const {
  const UpdaterConfig& c = config_;
  std::string url = c.endpoint;
  // Encoding matters for build metadata: the '+' of "0.11.2+b.1" goes out as "%2B", since a bare
  // '+' in a query is often read as a space.
  replace_all(url, "{{target}}", pos_core::device::update::percent_encode(c.target));
  replace_all(url, "{{arch}}", pos_core::device::update::percent_encode(c.arch));
  replace_all(url, "{{current_version}}", pos_core::device::update::percent_encode(c.current_version));

  GetRequest req;
  req.url = url;
  req.headers = c.headers;
  if (!find_header(req.headers, "Accept")) req.headers.emplace_back("Accept", "application/json");
  req.timeout = c.timeout;
  req.tls = c.tls;
  req.max_body = kMaxAnswerBytes;
  req.too_large = invalid("the update answer is larger than 1 MiB");
  auto answer = http_get(req);
  if (!answer) return std::unexpected(std::move(answer).error());
  // Must come before the range test: 204 lies within 2xx but has no body, and parsing that as JSON
  // would fail.
  if (answer->status == 204) return std::nullopt;
  if (answer->status < 200 || answer->status >= 300)
    return std::unexpected(failure(FailureKind::NoRelease, status_text(answer->status)));

  auto parsed = json::parse(answer->body);
  if (!parsed) return std::unexpected(invalid("the update answer is not JSON: " + parsed.error().message));
  if (!parsed->is_object()) return std::unexpected(invalid("the update answer is not a JSON object"));
  const json::Value& doc = *parsed;

  const std::string* version_text = string_member(doc, "version");
  if (!version_text) return std::unexpected(invalid("the update answer has no version"));
  auto announced = parse_version(*version_text);
  if (!announced) return std::unexpected(invalid("the announced version " + *version_text + " is not a semantic version"));
  // Equal or lower versions are a success without an update. Running 0.11.2, the answer 0.11.10 is
  // newer, while 0.11.2-rc.1 is older.
  if (compare(*announced, *parse_version(c.current_version)) <= 0) return std::nullopt;

  // The answer itself is the package entry unless it has "platforms"; then only an entry found
  // there counts, even if the top level has an address too.
  const json::Value* package = &doc;
  if (const json::Value* platforms = doc.find("platforms")) {
    if (!platforms->is_object()) return std::unexpected(invalid("the answer's platforms are not an object"));
    const std::string key = c.target + "-" + c.arch;
    package = platforms->find(key + "-tar.gz");
    if (!package) package = platforms->find(key);
    if (!package) return std::unexpected(failure(FailureKind::NoPlatform, "the answer names no package for " + key));
    if (!package->is_object()) return std::unexpected(invalid("the package entry for " + key + " is not an object"));
  }
  const std::string* address = string_member(*package, "url");
  if (!address || !parts_of(*address)) return std::unexpected(invalid("the package address cannot be read"));
  const std::string* signature = string_member(*package, "signature");
  // Refused here, before any package is fetched.
  if (!signature) return std::unexpected(failure(FailureKind::BadSignature, "the answer carries no package signature"));

  Update u;
  u.version = *version_text;
  u.current_version = c.current_version;
  if (const std::string* notes = string_member(doc, "notes")) u.notes = *notes;
  u.download_url = *address;
  u.signature = *signature;
  u.headers = c.headers;
  u.timeout = c.timeout;
  u.tls = c.tls;
  // build has already parsed this endpoint. Should the origin be empty all the same, it equals no
  // result of origin_of, and the headers are withheld.
  u.endpoint_origin = origin_of(c.endpoint).value_or("");
  u.public_key = c.public_key;
  u.max_package_bytes = c.max_package_bytes;
  // Moved last, because version_text, address and signature point into this value.
  u.answer = std::move(*parsed);
  return u;
}

std::expected<Package, UpdateFailure> download(const Update& update, const ChunkCallback& on_chunk) {
  auto parts = parts_of(update.download_url);
  if (!parts) return std::unexpected(failure(FailureKind::InvalidResponse, "the package address cannot be read"));
  // Checked again here because Update is a plain struct whose address may have been set after
  // check.
  bool allowed = parts->scheme == "https" ||
                 (parts->scheme == "http" && pos_core::erp::http::is_loopback_host(parts->host));
  if (!allowed)
    return std::unexpected(failure(FailureKind::DownloadFailed, "the package address must begin with https://"));

  GetRequest req;
  req.url = update.download_url;
  // The headers hold the till's credentials: only for the endpoint's origin.
  if (origin_of(update.download_url) == update.endpoint_origin) req.headers = update.headers;
  if (!find_header(req.headers, "Accept")) req.headers.emplace_back("Accept", "application/octet-stream");
  req.timeout = update.timeout;
  req.tls = update.tls;
  req.max_body = update.max_package_bytes;
  req.too_large = failure(FailureKind::DownloadFailed, "the package is larger than " + size_text(update.max_package_bytes));
  // Capturing by reference is enough, since http_get returns before on_chunk goes out of scope.
  // The pieces reported here are not verified yet.
  if (on_chunk) req.on_chunk = [&on_chunk](std::string_view piece, std::optional<std::uint64_t> total) {
    on_chunk(piece.size(), total);
  };
  auto answer = http_get(req);
  if (!answer) return std::unexpected(std::move(answer).error());
  if (answer->status < 200 || answer->status >= 300)
    return std::unexpected(failure(FailureKind::DownloadFailed, status_text(answer->status)));
  // Needs the complete body, and has to run before the body is moved into the shared buffer.
  if (auto ok = verify(update, answer->body); !ok) return std::unexpected(std::move(ok).error());
  return std::make_shared<const std::string>(std::move(answer->body));
}

// A missing key, an unreadable signature, a mismatch and a wrong version are all reported as
// BadSignature; the text tells them apart.
std::expected<void, UpdateFailure> verify(const Update& update, std::string_view package) {
  auto bad = [](std::string text) { return std::unexpected(failure(FailureKind::BadSignature, std::move(text))); };
  if (!update.public_key) return bad("no usable update public key: " + update.public_key.error());
  auto signature = minisign::signature_from_base64(update.signature);
  if (!signature) return bad(signature.error());
  // This also checks the global signature over the trusted comment, so the version token may be
  // read from the comment only after it.
  if (auto ok = minisign::verify(*update.public_key, *signature, package); !ok) return bad(ok.error());
  const std::string want = "version:" + update.version;
  bool names_version = false;
  // Compares whole tokens, so "version:0.12.0x" does not pass for 0.12.0. Other tokens, such as
  // "timestamp:1", are ignored.
  for (std::string_view token : pos_core::white_space::split(signature->trusted_comment))
    if (token == want) names_version = true;
  if (!names_version) return bad("the signature does not name version " + update.version);
  return {};
}

}  // namespace tavelo_restaurant_lib::updates
