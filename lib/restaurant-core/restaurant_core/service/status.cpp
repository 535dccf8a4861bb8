// The till's status view, the charge count and the device reset. See
// restaurant.hpp.
#include "pos_core/app/app_device_hooks.hpp"
#include "pos_core/device/device_reset.hpp"
#include "pos_core/logging/log.hpp"
#include "pos_core/repo/device.hpp"
#include "pos_core/base/white_space.hpp"
#include "restaurant_core/bill/charges.hpp"
#include "restaurant_core/site/directory.hpp"
#include "restaurant_core/site/known_site.hpp"
#include "restaurant_core/service/restaurant.hpp"
#include "restaurant_core/store/masters.hpp"
#include "restaurant_core/store/meta.hpp"
#include "restaurant_core/values.hpp"

namespace restaurant_core::service {

namespace json = pos_core::json;
using pos_core::db::Connection;
using pos_core::types::TillRole;

namespace {

constexpr pos_core::logging::Target kLog{"restaurant_core::service"};

}  // namespace

// Missing settings, a missing "enabled" and a value that can't be read as a check all count as
// off.
bool restaurant_mode_on(const std::optional<json::Value>& settings) {
  return settings && values::check(values::member(*settings, "enabled")).value_or(false);
}

// More than a read: it also hands the current branch and staff roles to the observer, so role()
// answers from fresh data after it. An error in any step returns no view at all.
RestResult<views::AppStatus> Restaurant::app_status() const {
  auto core = app_->app_status();
  if (!core) return error::fail(RestError(core.error()));
  const bool enabled = TRY(db([](Connection& conn) -> RestResult<bool> {
    return restaurant_mode_on(TRY(store::restaurant_settings(conn)));
  }));
  observer_->set_branch(core->branch);
  auto roles = app_->all_staff_roles();
  if (!roles) return error::fail(RestError(roles.error()));
  observer_->set_staff_roles(std::move(*roles));

  views::AppStatus view;
  // Both the core set-up and Restaurant Mode are needed. With the mode off, a registered till
  // still shows its device but has no outlet and isn't configured.
  view.configured = core->configured && enabled;
  if (core->device) {
    const auto& d = *core->device;
    // The profile's company is the name of last resort when no site name is known.
    std::optional<std::string> fallback;
    if (core->profile) fallback = core->profile->company;
    view.device = views::DeviceStatus{d.device_id,  d.device_short, d.device_name.value_or(""), d.server_url,
                                      TRY(site_name(d.server_url, fallback)), d.user.value_or("")};
  }
  if (view.configured && core->profile) view.outlet = core->profile->name;
  view.session = observer_->session(core->session);
  view.hub = views::hub_status(core->sync, core->branch, *shared_);
  view.app_version = core->app_version;
  view.default_server_url = core->default_server_url;
  return view;
}

// Refreshes the branch as app_status does, but leaves the staff roles alone.
RestResult<views::HubStatus> Restaurant::hub_status() const {
  auto core = app_->app_status();
  if (!core) return error::fail(RestError(core.error()));
  observer_->set_branch(core->branch);
  return views::hub_status(core->sync, core->branch, *shared_);
}

// Looks for a name in a fixed order: the site chosen at set-up if its address matches, then the
// learnt names, then a fallback that isn't blank. No match gives an empty result, not an error.
RestResult<std::optional<std::string>> Restaurant::site_name(std::string_view server_url,
                                                             const std::optional<std::string>& fallback) const {
  struct Known {
    std::optional<known_site::KnownSite> setup;
    std::optional<directory::ServerDirectory> servers;
  };
  auto known = TRY(db([](Connection& conn) -> RestResult<Known> {
    return Known{TRY(known_site::read_known_site(conn)), TRY(directory::load_cache(conn))};
  }));
  // Has to come before name_of below, which finds listed servers through these learnt names.
  if (known.servers) learn_sites(known.servers->servers);
  std::optional<std::string> name;
  if (known.setup) {
    shared_->sites().learn({{known.setup->url, known.setup->name}});
    const auto a = sites::normalise_server_url(known.setup->url);
    if (a && a == sites::normalise_server_url(server_url)) name = known.setup->name;
  }
  if (!name) name = shared_->sites().name_of(server_url);
  // Trimmed for the blank check alone; the name is kept as given, so " Acme " keeps its spaces.
  if (!name && fallback && !pos_core::white_space::trim(*fallback).empty()) name = *fallback;
  // Also stores a company fallback, so that messages can show it in place of this address.
  if (name) shared_->sites().learn({{std::string(server_url), *name}});
  return name;
}

void Restaurant::learn_sites(const std::vector<directory::ServerEntry>& servers) const {
  std::vector<std::pair<std::string, std::string>> pairs;
  pairs.reserve(servers.size());
  for (const auto& s : servers) pairs.emplace_back(s.url, s.name);
  shared_->sites().learn(pairs);
}

// A failed count is logged and leaves the last known number standing, since a zero would wrongly
// say that the problems are gone.
void Restaurant::count_charges() const {
  auto n = db([](Connection& conn) { return charges::open_count(conn); });
  if (!n) {
    kLog.warn("charge problems not counted: " + n.error().message);
    return;
  }
  // set_open_charges returns the previous count. Going from 0 to 2 sends the status again;
  // counting 2 a second time sends nothing.
  if (shared_->set_open_charges(*n) != *n) observer_->status_again();
}

// Empties the masters and the stored settings, the set-up site included. The server directory
// stays, so the site list is still there for the next set-up.
RestResult<void> Restaurant::clear_outlet_data() const {
  return db([](Connection& conn) -> RestResult<void> {
    TRY(store::clear_masters(conn, std::nullopt));
    if (auto r = conn.execute("DELETE FROM rest_meta WHERE key <> 'server_directory'"); !r)
      return error::fail(RestError(r.error()));
    return {};
  });
}

// The checks run before the deletes: session, manager, approval, then role. A till refused by one
// of them keeps its data.
RestResult<views::AppStatus> Restaurant::reset_device() const {
  if (auto gate = app_->session_gate(true); !gate) return error::fail(RestError(gate.error()));
  // Unregistering the till is a device setting: a manager's, like the others.
  TRY(manager_may());
  auto taken = app_->authorize(pos_core::app::ApprovalAction::Settings, std::nullopt, {}, std::nullopt);
  if (!taken) return error::fail(RestError(taken.error()));
  // Read from the device row and not from role(), which gives the last branch passed to the
  // observer and may be behind.
  const TillRole stored = TRY(db([](Connection& conn) -> RestResult<TillRole> {
    auto r = pos_core::repo::device::role(conn);
    if (!r) return error::fail(RestError(r.error()));
    return *r;
  }));
  if (stored == TillRole::Hub)
    return error::fail(RestError(ErrorCode::Validation,
                                 "This till is the branch master; turn the branch master off before resetting it"));
  if (stored == TillRole::Terminal)
    return error::fail(RestError(ErrorCode::Validation,
                                 "This till is paired with a branch master; unpair it instead of resetting it"));
  const pos_core::app::AppDeviceHooks hooks(*app_);
  // Can still refuse, for example over unsynced documents. The outlet data is cleared further
  // down, so such a refusal leaves the masters in place.
  if (auto reset = pos_core::device::reset_with(*app_, hooks, false); !reset)
    return error::fail(RestError(reset.error()));
  // The approval is completed after the reset has worked; an earlier return leaves it without this
  // step.
  if (auto done = taken->done(std::nullopt); !done) return error::fail(RestError(done.error()));
  TRY(clear_outlet_data());
  return app_status();
}

}  // namespace restaurant_core::service
