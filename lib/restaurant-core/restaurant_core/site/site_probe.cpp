#include "restaurant_core/site/site_probe.hpp"

#include <thread>

#include "pos_core/base/text.hpp"
#include "pos_core/json/value.hpp"
#include "pos_core/logging/log.hpp"
#include "restaurant_core/site/sites.hpp"
#include "restaurant_core/site/web_fetch.hpp"

namespace restaurant_core::sites {

namespace json = pos_core::json;
namespace logging = pos_core::logging;
using Clock = std::chrono::steady_clock;

namespace {

constexpr logging::Target kLog{"restaurant_core::sites"};
constexpr std::chrono::milliseconds kLoginTimeout{10'000};
constexpr std::chrono::milliseconds kLogoutTimeout{5'000};

bool visible(std::string_view v) {
  for (char c : v) {
    auto u = static_cast<unsigned char>(c);
    if (c != '\t' && (u < 0x20 || u > 0x7e)) return false;
  }
  return true;
}

// The site's address as it is asked, or none when it may not be asked.
std::optional<std::string> probe_address(const std::string& url, bool https_only) {
  if (https_only) return normalise_server_url(url);
  if (host_of(url) != "127.0.0.1") return std::nullopt;
  std::string out(pos_core::text::trim(url));
  while (!out.empty() && out.back() == '/') out.pop_back();
  return out;
}

SiteOutcome judge(const web::WebAnswer& a) {
  if (a.status >= 200 && a.status <= 299) {
    if (a.too_large) return SiteOutcome::Unreachable;
    auto body = json::parse(a.body);
    if (!body || !body->is_object()) return SiteOutcome::Unreachable;
    const json::Value* message = body->find("message");
    if ((message && message->is_string() && message->as_string() == "Logged In") || body->find("verification"))
      return SiteOutcome::Found;
    return message ? SiteOutcome::Refused : SiteOutcome::Unreachable;
  }
  if (a.status >= 400 && a.status <= 499) return SiteOutcome::Refused;
  return SiteOutcome::Unreachable;
}

}  // namespace

std::optional<std::string> session_id(const std::vector<std::string>& set_cookies) {
  for (const std::string& header : set_cookies) {
    if (!visible(header)) continue;
    std::string_view pair = header;
    if (auto semi = pair.find(';'); semi != std::string_view::npos) pair = pair.substr(0, semi);
    pair = pos_core::text::trim(pair);
    auto eq = pair.find('=');
    if (eq == std::string_view::npos) continue;
    if (pair.substr(0, eq) != "sid") continue;
    std::string_view value = pair.substr(eq + 1);
    if (value.empty() || value == "Guest") continue;
    return std::string(value);
  }
  return std::nullopt;
}

SiteOutcome HttpSiteProbe::check(const std::string& url, const std::string& user, const std::string& password,
                                 Clock::time_point deadline) const {
  auto address = probe_address(url, https_only_);
  if (!address) return SiteOutcome::Unreachable;
  web::WebRequest login;
  login.post = true;
  login.url = *address + "/api/method/login";
  login.headers = {{"Accept", "application/json"}, {"Content-Type", "application/x-www-form-urlencoded"}};
  login.body = web::form_body({{"usr", user}, {"pwd", password}});
  login.timeout = web::left_until(deadline, kLoginTimeout);
  login.https_only = https_only_;
  login.max_body = kMaxLoginAnswerBytes;
  login.tls = tls_;
  auto answer = web::fetch(login);
  if (!answer) {
    kLog.info("site check: no answer (" + answer.error() + ")");
    return SiteOutcome::Unreachable;
  }
  const SiteOutcome outcome = judge(*answer);
  if (auto sid = session_id(answer->set_cookies)) {
    web::WebRequest logout;
    logout.url = *address + "/api/method/logout";
    logout.headers = {{"Cookie", "sid=" + *sid}};
    logout.timeout = web::left_until(deadline, kLogoutTimeout);
    logout.https_only = https_only_;
    logout.max_body = 0;
    logout.tls = tls_;
    auto closed = web::fetch(logout);
    if (!closed) kLog.warn("site check: the check's session was not closed");
  }
  return outcome;
}

std::vector<SiteResult> probe_all(const std::vector<directory::ServerEntry>& servers, const std::string& user,
                                  const std::string& password, const std::shared_ptr<const SiteProbe>& probe,
                                  std::chrono::milliseconds limit) {
  std::vector<SiteResult> results;
  results.reserve(servers.size());
  for (const auto& s : servers) results.push_back(SiteResult{s, SiteOutcome::Unreachable});
  std::vector<SiteOutcome> outcomes(servers.size(), SiteOutcome::Unreachable);
  {
    std::vector<std::jthread> checks;
    checks.reserve(servers.size());
    for (std::size_t i = 0; i < servers.size(); ++i) {
      checks.emplace_back([&, i] {
        const Clock::time_point deadline = Clock::now() + limit;
        try {
          const SiteOutcome o = probe->check(servers[i].url, user, password, deadline);
          // A check that ran past its limit counts as dropped.
          outcomes[i] = Clock::now() < deadline ? o : SiteOutcome::Unreachable;
        } catch (const std::exception& e) {
          kLog.warn(std::string("site check stopped: ") + e.what());
        } catch (...) {
          kLog.warn("site check stopped: unknown failure");
        }
      });
    }
  }  // every check joined here
  for (std::size_t i = 0; i < servers.size(); ++i) results[i].outcome = outcomes[i];
  return results;
}

SitePick pick_site(const std::vector<SiteResult>& results) {
  std::size_t found = 0;
  bool refused = false;
  const directory::ServerEntry* one = nullptr;
  for (const auto& r : results) {
    if (r.outcome == SiteOutcome::Found) {
      ++found;
      one = &r.site;
    }
    if (r.outcome == SiteOutcome::Refused) refused = true;
  }
  if (found == 1) return SitePick{SitePick::Kind::One, *one};
  if (found > 1) return SitePick{SitePick::Kind::Many, std::nullopt};
  if (refused) return SitePick{SitePick::Kind::Auth, std::nullopt};
  return SitePick{SitePick::Kind::Unreachable, std::nullopt};
}

std::optional<RestError> refusal(const SitePick& pick) {
  switch (pick.kind) {
    case SitePick::Kind::One:
      return std::nullopt;
    case SitePick::Kind::Many:
      return RestError(ErrorCode::Permission, std::string(kManySites));
    case SitePick::Kind::Auth:
      return RestError(ErrorCode::Auth, std::string(kBadLogin));
    case SitePick::Kind::Unreachable:
      return RestError(ErrorCode::Offline, std::string(kNoSites));
  }
  return std::nullopt;
}

std::string_view pick_kind_name(const SitePick& pick) {
  switch (pick.kind) {
    case SitePick::Kind::Many:
      return "Permission";
    case SitePick::Kind::Auth:
      return "Auth";
    default:
      return "Offline";
  }
}

}  // namespace restaurant_core::sites
