// PosApp::HubActing: a hub caller's database steps, checked against its
// removal, and the wait of a withdrawal for the caller's requests that wrote.
#include "pos_core/app/pos_app.hpp"
#include "pos_core/hub/channel.hpp"
#include "pos_core/hub/service.hpp"
#include "pos_core/logging/log.hpp"
#include "pos_core/repo/branch.hpp"

namespace pos_core::app {

namespace {

constexpr logging::Target kLog{"pos_core::hub::acting"};
// The longest a withdrawal waits for the device's requests that wrote.
constexpr auto kLandedWait = std::chrono::seconds(30);

thread_local PosApp::HubActing* t_acting = nullptr;

}  // namespace

PosApp::HubActing::HubActing(PosApp& app, const hub::HubCaller& caller) {
  std::string key = hub::key_of(caller);
  // The same caller's scope entered again (a method of an extension
  // reached through the dispatcher): the outer one counts.
  if (t_acting && t_acting->key_ == key) return;
  app_ = &app;
  key_ = std::move(key);
  if (const auto* till = std::get_if<hub::service::TerminalCtx>(&caller)) {
    id_ = till->terminal_id;
    credential_ = till->credential_salt;
  } else {
    id_ = std::get<hub::ClientCtx>(caller).client_id;
    screen_ = true;
  }
  outer_ = t_acting;
  t_acting = this;
}

PosApp::HubActing::~HubActing() {
  if (!app_) return;
  t_acting = outer_;
  if (!landed_) return;
  {
    std::lock_guard lock(app_->landed_mu_);
    if (auto it = app_->landed_.find(key_); it != app_->landed_.end() && --it->second <= 0) app_->landed_.erase(it);
  }
  app_->landed_cv_.notify_all();
}

PosApp::HubActing* PosApp::acting_now() { return t_acting; }

Result<bool> PosApp::still_admitted(db::Connection& conn, bool screen, std::string_view id,
                                    std::string_view credential) {
  if (screen) {
    auto row = TRY(hub::channel::get_client(conn, id));
    return row && !row->revoked;
  }
  auto row = TRY(repo::branch::get_terminal(conn, id));
  return row && !row->revoked && (credential.empty() || row->secret_salt == credential);
}

CoreError PosApp::acting_removed(const HubActing& acting) {
  return error::auth(std::string(acting.screen_ ? hub::service::kScreenRemoved : hub::service::kTillRemoved));
}

// Inside the step that wrote, with the connection's lock held: a
// withdrawal committed after it waits for this request.
void PosApp::acting_landed(HubActing& acting) {
  acting.landed_ = true;
  std::lock_guard lock(landed_mu_);
  ++landed_[acting.key_];
}

void PosApp::withdraw_device(const std::string& key) {
  {
    // A request of the device itself that withdraws it does not wait for
    // itself.
    const int own = t_acting && t_acting->key_ == key && t_acting->landed_ ? 1 : 0;
    std::unique_lock lock(landed_mu_);
    const bool ended = landed_cv_.wait_for(lock, kLandedWait, [&] {
      auto it = landed_.find(key);
      return it == landed_.end() || it->second <= own;
    });
    if (!ended) kLog.warn("a withdrawn device's requests still run", {logging::text("device", key)});
  }
  withdrawals_->withdraw(key);
}

PosApp::ReadOnlyStep::ReadOnlyStep(db::Connection& conn) : conn_(conn) {
  if (auto on = conn_.exec("PRAGMA query_only = 1"); !on)
    kLog.error("could not make a removed caller's step read-only: " + on.error().message);
  else
    on_ = true;
}

PosApp::ReadOnlyStep::~ReadOnlyStep() {
  if (!on_) return;
  if (auto off = conn_.exec("PRAGMA query_only = 0"); !off)
    kLog.error("could not end a read-only step: " + off.error().message);
}

}  // namespace pos_core::app
