// First sign-in, registration, signing in again and the server directory.
// See restaurant.hpp.
#include "pos_core/app/app_device_hooks.hpp"
#include "pos_core/base/text.hpp"
#include "pos_core/device/device_setup.hpp"
#include "pos_core/device/rekey.hpp"
#include "pos_core/logging/log.hpp"
#include "restaurant_core/site/known_site.hpp"
#include "restaurant_core/service/restaurant.hpp"
#include "restaurant_core/store/meta.hpp"

namespace restaurant_core::service {

namespace json = pos_core::json;
using pos_core::db::Connection;

namespace {

constexpr pos_core::logging::Target kLog{"restaurant_core::service"};
constexpr std::string_view kEnterBoth = "Enter the user and the password";
constexpr std::string_view kSlowDown = "Too many sign-in attempts. Wait a few minutes and try again.";
constexpr std::string_view kApp = "restaurant";

// setup_register uses this for both of its checks, so the cashier reads the same text whether the
// refusal comes before or after registering.
RestError mode_off(std::string_view profile) {
  return RestError(ErrorCode::Validation, "Restaurant Mode is off for POS Profile " + std::string(profile) +
                                              "; tick it in ERPNext or choose another outlet");
}

// "YYYY-MM-DDTHH:MM:SSZ".
std::string whole_seconds(pos_core::clock::Instant at) { return pos_core::clock::iso(at).substr(0, 19) + "Z"; }

}  // namespace

// The parts are replaced together under the lock. Readers copy what they need under the same lock
// and then work without it, so a request already running keeps the parts it started with.
void Restaurant::set_sign_in(SignInParts parts) {
  std::lock_guard lock(sign_in_mu_);
  sign_in_ = std::move(parts);
}

// The two layers differ: an empty outer value means the last sign-in did not list the profile, an
// empty inner one that it was listed without a flag. Only an inner false means the mode is known
// to be off.
std::optional<std::optional<bool>> Restaurant::restaurant_mode(std::string_view profile) const {
  std::lock_guard lock(modes_mu_);
  auto it = restaurant_modes_.find(profile);
  if (it == restaurant_modes_.end()) return std::nullopt;
  return it->second;
}

// Tries the online directory, then the copy kept on the device, then the default server built into
// the app. A failed fetch is therefore only logged, while a database error on reading the copy is
// returned.
RestResult<directory::ServerDirectory> Restaurant::server_directory() const {
  std::optional<directory::DirectoryEndpoint> endpoint;
  {
    // The lock covers just the copy, so a slow fetch does not block set_sign_in.
    std::lock_guard lock(sign_in_mu_);
    endpoint = sign_in_.directory;
  }
  // A missing endpoint is turned into a fetch error, so it takes the same path to the kept copy as
  // a real failure.
  std::expected<std::vector<directory::ServerEntry>, directory::DirectoryError> got =
      endpoint ? directory::fetch(*endpoint)
               : std::unexpected(directory::DirectoryError{directory::DirectoryError::Kind::Refused,
                                                           "none built into the app", 0});
  if (got) {
    learn_sites(*got);
    const std::string fetched_at = whole_seconds(clock().now());
    auto kept = db([&](Connection& conn) { return directory::keep(conn, *got, fetched_at); });
    // Failing to store the list does not spoil the answer: the fetched servers are still returned.
    if (!kept) kLog.warn("server directory not kept on the device: " + kept.error().message);
    return directory::ServerDirectory{std::move(*got), directory::DirectorySource::Online, fetched_at};
  }
  kLog.warn(got.error().display());
  auto cached = TRY(db([](Connection& conn) { return directory::load_cache(conn); }));
  if (cached) {
    learn_sites(cached->servers);
    return std::move(*cached);
  }
  auto builtin = directory::fallback(app_->info().default_server_url);
  learn_sites(builtin.servers);
  return builtin;
}

RestResult<views::ConnectResult> Restaurant::setup_find_site(std::string_view username,
                                                             std::string_view password_text) const {
  // Only the user name is trimmed. Spaces in a password may be part of it, so it is passed on as
  // typed.
  const std::string user(pos_core::text::trim(username));
  if (user.empty() || password_text.empty()) return error::fail(RestError(ErrorCode::Validation, std::string(kEnterBoth)));
  const std::string password(password_text);
  // An error from the gateway ends the search here. An empty answer means it could not settle the
  // site, and the directory is asked instead.
  if (auto named = TRY(gateway_site(user, password))) return sign_in_found(*named, user, password);

  const auto listed = TRY(server_directory());
  std::shared_ptr<const sites::SiteProbe> probe;
  std::chrono::milliseconds limit;
  {
    std::lock_guard lock(sign_in_mu_);
    probe = sign_in_.probe;
    limit = sign_in_.check_limit;
  }
  if (!probe) probe = std::make_shared<sites::HttpSiteProbe>();
  const auto pick = sites::pick_site(sites::probe_all(listed.servers, user, password, probe, limit));
  // Must come before pick.site is read below: without a refusal there is a single site to sign in
  // at.
  if (auto refused = sites::refusal(pick)) {
    kLog.info("setup: no single site for this user (" + std::string(sites::pick_kind_name(pick)) + ")");
    return error::fail(std::move(*refused));
  }
  return sign_in_found(*pick.site, user, password);
}

// Has three outcomes: a site, an error that stops the search, or an empty value that sends the
// caller on to the directory.
RestResult<std::optional<directory::ServerEntry>> Restaurant::gateway_site(const std::string& user,
                                                                           const std::string& password) const {
  std::optional<gateway::GatewayEndpoint> endpoint;
  {
    std::lock_guard lock(sign_in_mu_);
    endpoint = sign_in_.gateway;
  }
  using Found = std::optional<directory::ServerEntry>;
  if (!endpoint) return Found{};
  const gateway::GatewayAnswer answer = gateway::find_site(*endpoint, user, password, kApp);
  if (const auto* site = std::get_if<gateway::Site>(&answer)) {
    // The gateway's site is checked against the servers kept on the device, without a fetch. With
    // nothing kept, the list is empty and the endpoint's own rule has to decide.
    auto kept = TRY(db([](Connection& conn) { return directory::load_cache(conn); }));
    const std::vector<directory::ServerEntry> servers = kept ? kept->servers : std::vector<directory::ServerEntry>{};
    // The entry takes the address returned by the check, not the one the gateway sent.
    if (auto allowed = endpoint->site_allowed(site->url, servers)) return Found(directory::ServerEntry{site->name, *allowed});
    kLog.warn("setup: the gateway named a site it may not name; asking the directory");
    return Found{};
  }
  if (std::holds_alternative<gateway::Many>(answer))
    return error::fail(RestError(ErrorCode::Permission, std::string(sites::kManySites)));
  if (std::holds_alternative<gateway::SlowDown>(answer))
    return error::fail(RestError(ErrorCode::Permission, std::string(kSlowDown)));
  kLog.info("setup: gateway answered " + std::string(gateway::answer_name(answer)) + "; asking the directory");
  return Found{};
}

RestResult<views::ConnectResult> Restaurant::sign_in_found(const directory::ServerEntry& site, const std::string& user,
                                                           const std::string& password) const {
  kLog.info("setup: signing in at " + site.name);
  // Done before connecting, so that hide can already recognise this site in an error message from
  // a failed sign-in.
  shared_->sites().learn({{site.url, site.name}});
  const pos_core::app::AppDeviceHooks hooks(*app_);
  auto connected = pos_core::device::setup_connect(*app_, hooks, site.url, user, password);
  if (!connected) {
    RestError e(connected.error());
    e.message = shared_->sites().hide(e.message);
    return error::fail(std::move(e));
  }
  views::ConnectResult out;
  out.user = connected->user;
  out.server_version = connected->server_version;
  out.site_name = site.name;
  {
    std::lock_guard lock(modes_mu_);
    // Cleared first, so that profiles of an earlier sign-in do not answer for this one.
    restaurant_modes_.clear();
    for (const auto& p : connected->profiles)
      restaurant_modes_[p.name] = pos_core::types::pos_profile_summary::flag(p.extra);
  }
  for (const auto& p : connected->profiles) {
    const auto flag = pos_core::types::pos_profile_summary::flag(p.extra);
    // A profile without the flag is offered as on, and the last value tells the caller that this
    // was assumed. A flag of false gives false and true; no flag gives true and false.
    out.profiles.push_back(views::ProfileChoice{p.name, p.company, p.currency, flag.value_or(true), flag.has_value()});
  }
  // Reached only after a successful connect, so a site that refused the sign-in is not remembered.
  TRY(db([&](Connection& conn) { return known_site::keep_known_site(conn, {site.url, site.name}); }));
  return out;
}

RestResult<views::AppStatus> Restaurant::setup_register(std::string_view pos_profile,
                                                        std::string_view device_name) const {
  // An early refusal that saves registering. It acts only on a known false; an unlisted profile or
  // one without a flag goes on to the check after registration.
  if (auto mode = restaurant_mode(pos_profile); mode && *mode == false) return error::fail(mode_off(pos_profile));
  const pos_core::app::AppDeviceHooks hooks(*app_);
  if (auto r = pos_core::device::setup_register(*app_, hooks, pos_profile, device_name); !r)
    return error::fail(RestError(r.error()));
  // Read after registering, from the device's own database. This check also covers profiles whose
  // mode was unknown before, and the sync starts only once it has passed.
  const auto settings = TRY(db([](Connection& conn) { return store::restaurant_settings(conn); }));
  if (!restaurant_mode_on(settings)) return error::fail(mode_off(pos_profile));
  app_->sync_now();
  return app_status();
}

// Takes just the password; no user or site is passed on to the device layer. A failure returns
// before the sync is started.
RestResult<views::HubStatus> Restaurant::sign_in_again(std::string_view password) const {
  const pos_core::app::AppDeviceHooks hooks(*app_);
  if (auto r = pos_core::device::sign_in_again(*app_, hooks, password); !r) return error::fail(RestError(r.error()));
  app_->sync_now();
  return hub_status();
}

}  // namespace restaurant_core::service
