// PosApp: the session view, the application status, staff roles, session
// audit rows, the session refresh, the idle lock and the session loop.
#include "pos_core/app/pos_app.hpp"
#include "pos_core/base/pin.hpp"
#include "pos_core/base/text.hpp"
#include "pos_core/logging/log.hpp"
#include "pos_core/repo/audit.hpp"
#include "pos_core/repo/cashier.hpp"
#include "pos_core/repo/profile.hpp"
#include "pos_core/repo/settings.hpp"
#include "pos_core/staff/session.hpp"

namespace pos_core::app {

namespace {

constexpr logging::Target kLog{"pos_core::app"};
constexpr std::string_view kSetupWorkspace = "setup_workspace";

// The site name of the set-up workspace when its address is the device's.
std::optional<std::string> workspace_name(const std::optional<std::string>& stored, std::string_view server_url) {
  // The stored value may be an object with url and name or a two-element array in that order.
  // Anything else, unparsable text included, gives no name rather than an error.
  if (!stored) return std::nullopt;
  auto v = json::parse(*stored);
  if (!v) return std::nullopt;
  const json::Value* url = nullptr;
  const json::Value* name = nullptr;
  if (v->is_object()) {
    url = v->find("url");
    name = v->find("name");
  } else if (v->is_array() && v->as_array().size() == 2) {
    url = &v->as_array()[0];
    name = &v->as_array()[1];
  }
  // The addresses are compared as exact text, so a trailing slash on one side alone is enough to
  // drop the name.
  if (!url || !name || !url->is_string() || !name->is_string() || url->as_string() != server_url)
    return std::nullopt;
  return name->as_string();
}

// Must stay the same test as in staff::session::build_view; otherwise a user could stay signed in
// here while the view shows the till locked.
bool valid_cashier(const std::optional<repo::cashier::CashierRow>& row) {
  return row && row->enabled && staff::pin::is_valid_hash(row->pin_hash);
}

json::Value reason(std::string_view why) {
  json::Value v = json::Value::object();
  v.push_member("reason", json::Value(why));
  return v;
}

}  // namespace

Result<types::SessionView> PosApp::session_view() {
  // The lock state and the user come from one snapshot, so they belong together. The string view
  // passed below points into this local copy, which outlives the database call.
  auto [lock_enabled, user] = session_snapshot();
  return with_db([&](db::Connection& conn) {
    return staff::session::build_view(conn, lock_enabled,
                               user ? std::optional<std::string_view>(*user) : std::nullopt);
  });
}

void PosApp::publish_session() {
  auto view = session_view();
  if (!view) return;
  {
    std::lock_guard lock(session_mu_);
    // An unchanged view ends here, so callers may publish after any step that might have changed
    // something. If the view can't be built, the last one stays stored and nobody is told.
    if (session_.view == *view) return;
    session_.view = *view;
  }
  // Called after session_mu_ is released, so a slow observer doesn't hold up other users of the
  // session state.
  deps_.observer->on_session(*view);
}

Result<types::AppStatus> PosApp::app_status() {
  types::AppStatus status;
  status.sync = sync_.snapshot();
  status.app_version = info_.app_version;
  status.session = TRY(session_view());
  TRY(with_db([&](db::Connection& conn) -> Result<void> {
    auto device = TRY(repo::device::load(conn));
    auto profile = TRY(repo::profile::load(conn));
    // The role is set before the early returns below, so a till with a device row but no
    // registration still reports its role, with device, profile and configured left unset.
    status.role = device ? device->role : types::TillRole::Standalone;
    if (!device) return {};
    auto view = device->view();
    if (!view) return {};
    view->site_name = workspace_name(TRY(repo::settings::get_raw(conn, kSetupWorkspace)), view->server_url);
    status.device = std::move(view);
    if (profile) status.profile = profile->view();
    status.configured = profile.has_value();
    return {};
  }));
  status.default_server_url = info_.default_server_url;
  status.branch = TRY(branch_status());
  return status;
}

Result<std::vector<std::string>> PosApp::staff_roles(std::string_view user) {
  const std::string_view id = text::trim(user);
  return with_db([&](db::Connection& conn) -> Result<std::vector<std::string>> {
    auto row = TRY(repo::cashier::get(conn, id));
    if (!row || !row->enabled) return std::vector<std::string>{};
    return std::move(row->roles);
  });
}

Result<std::map<std::string, std::vector<std::string>>> PosApp::all_staff_roles() {
  auto rows = TRY(with_db([](db::Connection& conn) { return repo::cashier::list_enabled(conn); }));
  std::map<std::string, std::vector<std::string>> out;
  // The map orders the result by user, whatever order the rows come in.
  for (auto& r : rows) out[r.user] = std::move(r.roles);
  return out;
}

void PosApp::audit_session(std::string_view user, std::string_view event, json::Value details) {
  const clock::Instant now = deps_.clock->now();
  auto r = with_db([&](db::Connection& conn) {
    return repo::audit::record(conn, event, "Cashier", user, details, user, now);
  });
  // A failed audit row is only logged, because the callers have already changed the session and
  // must go on to publish it.
  if (!r) kLog.warn("could not record " + std::string(event) + ": " + r.error().message);
}

void PosApp::refresh_session() {
  // The user is read before the database work, which runs without session_mu_. Someone else may
  // sign in meanwhile, so the name is compared again under the lock.
  const std::optional<std::string> checked = session_snapshot().second;
  struct Found {
    bool lock_enabled = false;
    bool user_valid = false;
  };
  auto found = with_db([&](db::Connection& conn) -> Result<Found> {
    Found f;
    f.lock_enabled = TRY(staff::session::lock_on(conn));
    if (checked) f.user_valid = valid_cashier(TRY(repo::cashier::get(conn, *checked)));
    return f;
  });
  // On a database failure the lock and the user stay as they were; nobody is signed out because of
  // a failed read.
  if (!found) return;
  const clock::Moment now = moment();
  std::optional<std::string> taken_out;
  {
    std::lock_guard lock(session_mu_);
    const bool was_enabled = session_.lock_enabled;
    session_.lock_enabled = found->lock_enabled;
    if (!(found->lock_enabled && found->user_valid)) {
      // Only the cashier whose row was checked is taken out: one who signed
      // in meanwhile passed their own PIN check. With the lock off nobody
      // stays signed in.
      if (session_.user && (!found->lock_enabled || session_.user == checked))
        taken_out = std::exchange(session_.user, std::nullopt);
      // Idle time starts anew when the lock comes on; time passed while it was off doesn't count.
      if (!was_enabled && found->lock_enabled) session_.last_activity = now;
    }
  }
  // No row is written when the lock itself went off, since the cashier was then not removed.
  if (taken_out && found->lock_enabled) audit_session(*taken_out, "cashier_locked", reason("cashier_removed"));
  publish_session();
}

bool PosApp::check_idle_lock() {
  auto settings = with_db([](db::Connection& conn) { return repo::settings::get(conn); });
  if (!settings) return false;
  const std::uint32_t minutes = settings->auto_lock_minutes;
  if (minutes == 0) return false;
  const clock::Moment now = moment();
  std::optional<std::string> out;
  {
    std::lock_guard lock(session_mu_);
    const clock::Moment& last = session_.last_activity;
    // This is negative when the wall clock was set back: an hour back and five minutes on gives
    // -55 minutes, which never reaches the limit. With idle_boot_clock the larger of the two
    // measures counts.
    std::int64_t idle_ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.wall - last.wall).count();
    if (deps_.extensions.idle_boot_clock) idle_ms = std::max(idle_ms, now.since(last.wall, last.boot_ms));
    if (!session_.lock_enabled || !session_.user || idle_ms < static_cast<std::int64_t>(minutes) * 60'000)
      return false;
    // The check and the sign-out share one hold of the mutex, so activity can't slip in between,
    // and of two callers only one gets the user and writes the audit row.
    out = std::exchange(session_.user, std::nullopt);
  }
  json::Value details = reason("idle");
  details.push_member("minutes", json::Value(minutes));
  audit_session(*out, "cashier_locked", std::move(details));
  publish_session();
  return true;
}

void PosApp::run_session_loop(std::stop_token stop, std::chrono::nanoseconds period) {
  while (!stop.stop_requested()) {
    session_wake_.wait_for(period, stop);
    // The wait can also end because of the stop request, so it is tested again before another
    // check runs.
    if (stop.stop_requested()) return;
    check_idle_lock();
  }
}

}  // namespace pos_core::app
