// Asking every listed ERP site whether it accepts a user name and password,
// all at once, when the device gateway named no site.
//
// - `SiteProbe::check(url, user, password, deadline)`: the outcome of one
//   site; never fails. The deadline bounds the whole check, the closing of
//   the site's session included.
// - `HttpSiteProbe`: POST "<site>/api/method/login" with the form fields
//   "usr" and "pwd" (10 s at most), judged by its status and body (at most
//   65,536 bytes read): 2xx with "message" "Logged In" or a "verification"
//   member is found, 2xx with another "message" refused, 4xx refused,
//   anything else (redirects too, never followed) unreachable. The first
//   "sid" cookie that is not empty or "Guest" is closed with GET
//   "<site>/api/method/logout" (5 s at most) whatever the outcome. With
//   `https_only` only addresses that pass `normalise_server_url` are asked;
//   without it only addresses whose host is exactly "127.0.0.1" (tests),
//   with no proxy. The password never reaches a log line.
// - `probe_all`: one thread per site, all started together, each cut at
//   `limit` (12 s) from its start: a check that ends later counts as
//   unreachable. Waits for all of them and answers in list order.
// - `pick_site`: one found site, many, auth (none found, some refused) or
//   unreachable (also for an empty list); `refusal` is the error of the
//   last three.
//
// Thread safety: a probe is shared read-only by the checks of one run.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pos_core/erp/pinning.hpp"
#include "restaurant_core/site/directory.hpp"
#include "restaurant_core/error.hpp"

namespace restaurant_core::sites {

inline constexpr std::chrono::seconds kCheckLimit{12};
inline constexpr std::size_t kMaxLoginAnswerBytes = 65'536;

inline constexpr std::string_view kManySites =
    "This account is on more than one site. Please contact your administrator.";
inline constexpr std::string_view kBadLogin = "Invalid username or password";
inline constexpr std::string_view kNoSites =
    "Could not reach the ERPNext sites. Check the internet connection and try again.";

enum class SiteOutcome { Unreachable, Found, Refused };

class SiteProbe {
 public:
  virtual ~SiteProbe() = default;
  virtual SiteOutcome check(const std::string& url, const std::string& user, const std::string& password,
                            std::chrono::steady_clock::time_point deadline) const = 0;
};

class HttpSiteProbe final : public SiteProbe {
 public:
  explicit HttpSiteProbe(bool https_only = true,
                         std::optional<pos_core::erp::pinning::TlsClientConfig> tls = std::nullopt)
      : https_only_(https_only), tls_(std::move(tls)) {}
  SiteOutcome check(const std::string& url, const std::string& user, const std::string& password,
                    std::chrono::steady_clock::time_point deadline) const override;

 private:
  bool https_only_;
  std::optional<pos_core::erp::pinning::TlsClientConfig> tls_;
};

struct SiteResult {
  directory::ServerEntry site;
  SiteOutcome outcome = SiteOutcome::Unreachable;
};

std::vector<SiteResult> probe_all(const std::vector<directory::ServerEntry>& servers, const std::string& user,
                                  const std::string& password, const std::shared_ptr<const SiteProbe>& probe,
                                  std::chrono::milliseconds limit = kCheckLimit);

struct SitePick {
  enum class Kind { One, Many, Auth, Unreachable };
  Kind kind = Kind::Unreachable;
  std::optional<directory::ServerEntry> site;
};

SitePick pick_site(const std::vector<SiteResult>& results);
std::optional<RestError> refusal(const SitePick& pick);
// "Permission", "Auth", "Offline" for the refusals' kinds.
std::string_view pick_kind_name(const SitePick& pick);

// The first session id among Set-Cookie values: cookie "sid", not empty and
// not "Guest"; values holding other than tab and visible ASCII are skipped.
std::optional<std::string> session_id(const std::vector<std::string>& set_cookies);

}  // namespace restaurant_core::sites
