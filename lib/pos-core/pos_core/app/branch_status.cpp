// PosApp::branch_status: this till's place in the outlet, read from its
// device record and, on the hub, from the hub's own tables; and the hub's
// stock figures put out again after its own sales and returns.
#include <algorithm>

#include "pos_core/app/branch_figures.hpp"
#include "pos_core/app/pos_app.hpp"
#include "pos_core/hub/admin.hpp"
#include "pos_core/hub/presence.hpp"
#include "pos_core/logging/log.hpp"
#include "pos_core/repo/relay_log.hpp"

namespace pos_core::app {

namespace {
constexpr logging::Target kLog{"pos_core::app"};
}  // namespace

// Tells the observer and wakes the hub link only when the status differs from the one last
// published. A status that cannot be read is logged and leaves the published one in place.
void PosApp::publish_branch() {
  auto status = branch_status();
  if (!status) {
    kLog.warn("could not read the branch status", {logging::text("error", status.error().message)});
    return;
  }
  // The time of the last contact alone is no change worth telling.
  types::BranchStatus compared = *status;
  if (compared.hub) compared.hub->last_contact_at.reset();
  {
    // The lock covers just the comparison and the store. The observer is called after it is
    // released, so a slow observer, or one that publishes again, does not block on this mutex.
    std::lock_guard lock(published_branch_mu_);
    if (published_branch_ == compared) return;
    published_branch_ = std::move(compared);
  }
  // The observer gets the full status, including the contact time that was left out of the
  // comparison.
  if (deps_.observer) deps_.observer->on_branch(*status);
  hub_link_wake_.notify();
}

Result<types::BranchStatus> PosApp::branch_status() {
  // The sync and hub state is gathered before the database step, so the step itself reads only
  // tables and these copies.
  const clock::Instant now = deps_.clock->now();
  const sync::SyncStatus status = sync_.snapshot();
  const bool reachable = is_online();
  const std::optional<std::string> last_contact = sync_.last_contact();
  const std::optional<std::vector<std::string>> addresses = hub_addresses();
  const std::optional<std::uint16_t> bound = hub_port();
  const std::optional<types::ListenProblem> problem = hub_listen_problem();
  const std::optional<types::HubTrouble> trouble = sync_.trouble();
  return with_db([&](db::Connection& conn) -> Result<types::BranchStatus> {
    types::BranchStatus b;
    auto device = TRY(repo::device::load(conn));
    // A till without a device record is no error: it gets the default status, with neither a hub
    // link nor a service.
    if (!device) return b;
    b.role = device->role;
    if (b.role == types::TillRole::Terminal) {
      types::BranchHubLink link;
      link.name = device->hub_name.value_or("");
      link.address = device->hub_address.value_or("");
      link.fingerprint = device->hub_fingerprint;
      link.last_contact_at = last_contact;
      link.online = reachable;
      link.refused = status.auth_required;
      // Trouble is shown only while the hub is out of reach, so an old reason cannot stand beside
      // an online link.
      if (!reachable) link.trouble = trouble;
      b.hub = std::move(link);
    } else if (b.role == types::TillRole::Hub) {
      types::BranchService service;
      // The port is settled in three steps, the later winning: the default, then the one in
      // hub_config if that row exists, then the port really bound.
      service.port = hub::admin::kDefaultHubPort;
      auto config = TRY(conn.prepare("SELECT port, fingerprint FROM hub_config WHERE id = 1"));
      if (TRY(config.step())) {
        service.port = static_cast<std::uint16_t>(config.int64(0));
        service.fingerprint = hub::admin::display_fingerprint(config.text(1));
      }
      // Listening needs both the addresses and the bound port. With either one absent the service
      // is shown as not listening, with the problem if one is known.
      if (addresses && bound) {
        service.listening = true;
        service.port = *bound;
        service.addresses = *addresses;
      } else {
        service.problem = problem;
      }
      auto tills = TRY(conn.prepare("SELECT last_seen_at FROM hub_terminal WHERE revoked = 0"));
      while (TRY(tills.step())) {
        ++service.devices;
        // Each till is measured against the same `now`, taken once at the start. Revoked tills
        // count neither as devices nor as online.
        if (hub::presence::connected(tills.opt_text(0), now)) ++service.devices_online;
      }
      b.service = std::move(service);
    }
    return b;
  });
}

void reemit_branch_stock(PosApp& app, const types::InvoiceView& invoice) {
  std::vector<std::string> codes;
  for (const auto& line : invoice.lines)
    if (!line.item_code.empty()) codes.push_back(line.item_code);
  // Sorting comes first because std::unique drops only neighbouring repeats: lines B, A, B and one
  // without a code give A, B.
  std::ranges::sort(codes);
  codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
  if (codes.empty()) return;
  const clock::Instant now = app.clock().now();
  auto done = app.with_db([&](db::Connection& conn) -> Result<void> {
    // The role is read inside the database step, and a till that is not the hub leaves with
    // success before a transaction is opened.
    if (TRY(repo::device::role(conn)) != types::TillRole::Hub) return {};
    auto tx = TRY(db::Tx::begin(conn));
    TRY(repo::branch::reemit_stock(conn, codes, now));
    return tx.commit();
  });
  if (!done) kLog.warn("branch stock not updated: " + done.error().message);
}

}  // namespace pos_core::app
