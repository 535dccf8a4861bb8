// The till's signed self-update mechanism: it asks an update endpoint
// whether a newer version is published, downloads the package the answer
// names and verifies its minisign signature against the built-in key.
//
// Check. `Updater::build` takes one https endpoint whose URL may hold the
// placeholders "{{target}}", "{{arch}}" and "{{current_version}}" (filled in,
// percent-encoded, with "linux", the processor architecture and the running
// version), extra request headers, a time-out and an optional pinned TLS
// configuration (none: the system's authorities). `check` sends a GET with
// those headers and "Accept: application/json". HTTP 204 means nothing
// newer; any other status outside 2xx, or an answer that is not a JSON
// object, fails. The answer names "version" (a semantic version) and either
// "url" and "signature" at the top level or, under "platforms", an object
// per platform keyed "linux-<arch>-tar.gz" or, as the fallback,
// "linux-<arch>"; "notes" and "pub_date" are optional. An update is
// announced only when its version is above the running one.
//
// Download. `download` GETs the package address with the check's headers
// (and "Accept: application/octet-stream" unless one is set), the handle's
// time-out and the same TLS configuration. The check's headers carry the
// till's credentials, so they go only to the endpoint's own origin (scheme,
// host and port); a package elsewhere is fetched without them. The address
// must be https (http only to a loopback host). At most `max_package_bytes`
// are accepted. The package counts as downloaded only after `verify` held.
//
// Verification. The signature is the Base64 of a minisign signature file
// (minisign.hpp); it must be made by the built-in key and its trusted
// comment must name the announced version as the token "version:<version>",
// so a package signed for one version cannot be passed off as another.
//
// Thread safety: an Updater and an Update are immutable values; `check`,
// `download` and `verify` block and may run on any thread at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "pos_core/erp/pinning.hpp"
#include "pos_core/json/value.hpp"
#include "tavelo_restaurant_lib/updates/failure.hpp"
#include "tavelo_restaurant_lib/updates/http_get.hpp"
#include "tavelo_restaurant_lib/updates/settings.hpp"

namespace tavelo_restaurant_lib::updates {

inline constexpr std::uint64_t kMaxPackageBytes = 512ull * 1024 * 1024;
inline constexpr std::uint64_t kMaxAnswerBytes = 1024 * 1024;

// The processor architecture as update answers name it ("x86_64",
// "aarch64", ...); empty on one this program does not know.
std::string_view host_arch();

struct UpdaterConfig {
  std::string endpoint;
  Headers headers;
  std::chrono::milliseconds timeout{30'000};
  std::optional<pos_core::erp::pinning::TlsClientConfig> tls;
  std::string current_version;
  std::string target = "linux";
  std::string arch = std::string(host_arch());
  TrustedKey public_key = std::unexpected(std::string("no public key is set"));
  std::uint64_t max_package_bytes = kMaxPackageBytes;
};

// The handle of an announced update: what the answer said and what the
// download needs.
struct Update {
  std::string version;
  std::string current_version;
  std::optional<std::string> notes;  // as the answer wrote it
  pos_core::json::Value answer;      // the answer's JSON object
  std::string download_url;
  std::string signature;  // Base64 of the signature file
  Headers headers;        // sensitive: carries the Authorization value
  std::chrono::milliseconds timeout{30'000};
  std::optional<pos_core::erp::pinning::TlsClientConfig> tls;
  std::string endpoint_origin;
  TrustedKey public_key = std::unexpected(std::string("no public key is set"));
  std::uint64_t max_package_bytes = kMaxPackageBytes;
};

// The downloaded, verified package: one shared, immutable buffer.
using Package = std::shared_ptr<const std::string>;

// Sees each piece of the package as it arrives: its length and the total
// length announced by the server (none when it announced none).
using ChunkCallback = std::function<void(std::size_t length, std::optional<std::uint64_t> total)>;

class Updater {
 public:
  static std::expected<Updater, UpdateFailure> build(UpdaterConfig config);

  // The announced update, none when nothing newer is published, or the
  // failure.
  std::expected<std::optional<Update>, UpdateFailure> check() const;

  const UpdaterConfig& config() const { return config_; }

 private:
  explicit Updater(UpdaterConfig config) : config_(std::move(config)) {}
  UpdaterConfig config_;
};

std::expected<Package, UpdateFailure> download(const Update& update, const ChunkCallback& on_chunk = {});

std::expected<void, UpdateFailure> verify(const Update& update, std::string_view package);

// "scheme://host:port" of an absolute URL, lower-case, with the scheme's
// default port filled in; none when the text is not such a URL.
std::optional<std::string> origin_of(std::string_view url);

}  // namespace tavelo_restaurant_lib::updates
