// PosApp's administration of the outlet hub: pairing and repair codes.
#include <chrono>

#include "pos_core/app/pos_app.hpp"
#include "pos_core/hub/admin.hpp"
#include "pos_core/hub/secrets.hpp"
#include "pos_core/repo/audit.hpp"
#include "pos_core/repo/branch.hpp"
#include "pos_core/repo/device.hpp"

namespace pos_core::app {

Result<types::PairingCode> PosApp::issue_code(std::optional<std::string_view> for_terminal) {
  const auto actor = TRY(session_gate(true));
  auto addresses = hub_addresses();
  if (!addresses) return error::fail(error::validation("The branch master service is not running; turn it on first"));
  const clock::Instant now = clock().now();
  const clock::Instant expires = now + std::chrono::seconds(repo::branch::kCodeLifetimeSeconds);
  const std::optional<std::string> terminal =
      for_terminal ? std::optional<std::string>(*for_terminal) : std::nullopt;

  struct Issued {
    std::string code;
    std::string fingerprint;
  };
  auto issued = with_db([&](db::Connection& conn) -> Result<Issued> {
    if (TRY(repo::device::role(conn)) != types::TillRole::Hub)
      return error::fail(error::validation("This till is not the branch master"));
    auto config = TRY(repo::branch::load_config(conn));
    if (!config) return error::fail(error::internal("branch master settings are missing"));
    auto tx = TRY(db::Tx::begin(conn));
    if (terminal) {
      auto answer = TRY(repo::branch::repairable(conn, *terminal));
      if (!answer) return error::fail(error::validation(answer.error()));
    }
    std::string code = TRY(repo::branch::free_code(conn, hub::new_pairing_code, hub::pairing_code_hash));
    TRY(repo::branch::insert_code(conn, hub::pairing_code_hash(code), terminal, expires, now));
    json::Value detail = json::Value::object();
    detail.push_member("expires_at", clock::iso(expires));
    TRY(repo::audit::record(conn, terminal ? "repair_code_issued" : "pairing_code_issued",
                            terminal ? "Branch Terminal" : "Branch Hub", terminal ? *terminal : "1", detail, actor,
                            now));
    TRY(tx.commit());
    return Issued{std::move(code), std::move(config->fingerprint)};
  });
  if (!issued) return std::unexpected(issued.error());
  return types::PairingCode{std::move(issued->code), clock::iso(expires), std::move(*addresses),
                            hub::admin::display_fingerprint(issued->fingerprint)};
}

}  // namespace pos_core::app
