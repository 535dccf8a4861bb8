// Test doubles of the application's injected services, and a builder of a
// PosApp over a migrated test database.
//
// `FakeTransportFactory` hands out ScriptedTransports and records each
// `create` (server address and credentials); `fail_with` makes `create`
// fail. `RecordingObserver` keeps every status, session view and branch
// status it receives. `AppFixture` holds a TestDb, an in-memory secret store,
// the fake factory and observer, and builds the application over a second
// connection to the same database file with `start()` (the extensions can be
// changed before).
//
// Thread safety: the doubles may be called from any thread (one mutex each).
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "pos_core/app/pos_app.hpp"
#include "pos_core/erp/transport.hpp"
#include "pos_core/sync/shared.hpp"
#include "tavelo_testing/fake_clock.hpp"
#include "tavelo_testing/memory_secret_store.hpp"
#include "tavelo_testing/scripted_transport.hpp"
#include "tavelo_testing/temp_dir.hpp"

namespace tavelo_testing {

struct CreatedTransport {
  std::string server_url;
  pos_core::erp::ApiCredentials credentials;
};

class FakeTransportFactory final : public pos_core::erp::TransportFactory {
 public:
  pos_core::erp::ErpResult<std::shared_ptr<const pos_core::erp::ErpTransport>> create(
      std::string_view server_url, const pos_core::erp::ApiCredentials& credentials) const override;
  pos_core::erp::ErpResult<std::shared_ptr<const pos_core::erp::ErpTransport>> create_guest(
      std::string_view server_url) const override;

  void fail_with(std::optional<pos_core::erp::ErpError> error);
  std::vector<CreatedTransport> created() const;
  // The transport every create hands out.
  std::shared_ptr<ScriptedTransport> transport() const { return transport_; }

 private:
  mutable std::mutex mu_;
  std::optional<pos_core::erp::ErpError> failure_;
  mutable std::vector<CreatedTransport> created_;
  std::shared_ptr<ScriptedTransport> transport_ = std::make_shared<ScriptedTransport>();
};

class RecordingObserver final : public pos_core::sync::SyncObserver {
 public:
  void on_status(const pos_core::sync::SyncStatus& status) const override;
  void on_session(const pos_core::types::SessionView& view) const override;
  void on_branch(const pos_core::types::BranchStatus& branch) const override;

  std::vector<pos_core::sync::SyncStatus> statuses() const;
  std::vector<pos_core::types::SessionView> sessions() const;
  std::vector<pos_core::types::BranchStatus> branches() const;

 private:
  mutable std::mutex mu_;
  mutable std::vector<pos_core::sync::SyncStatus> statuses_;
  mutable std::vector<pos_core::types::SessionView> sessions_;
  mutable std::vector<pos_core::types::BranchStatus> branches_;
};

class AppFixture {
 public:
  AppFixture();

  // Opens a second connection to the database with the till's pragmas.
  pos_core::db::Connection connect() const;
  pos_core::app::Deps deps() const;
  pos_core::Result<std::shared_ptr<pos_core::app::PosApp>> start();

  pos_core::db::Connection& conn() { return conn_; }
  FakeClock& clock() { return *clock_; }
  MemorySecretStore& secrets() { return *secrets_; }
  FakeTransportFactory& transports() { return *transports_; }
  RecordingObserver& observer() { return *observer_; }
  pos_core::extension::Extensions& extensions() { return extensions_; }
  pos_core::app::AppInfo& info() { return info_; }
  const std::filesystem::path& dir() const { return dir_.path(); }

  // Fills the device row as a registered till of `server_url`.
  void register_device(std::string_view server_url);
  // The cash drawer port the application is started with (none by default).
  void set_drawer(std::shared_ptr<const pos_core::drawer::DrawerPort> drawer) { drawer_ = std::move(drawer); }
  // How the outlet hub is announced (none by default: not announced).
  void set_discovery(std::shared_ptr<const pos_core::hub::HubDiscovery> d) { discovery_ = std::move(d); }

 private:
  TempDir dir_;
  std::shared_ptr<FakeClock> clock_ = std::make_shared<FakeClock>();
  std::shared_ptr<MemorySecretStore> secrets_ = std::make_shared<MemorySecretStore>();
  std::shared_ptr<FakeTransportFactory> transports_ = std::make_shared<FakeTransportFactory>();
  std::shared_ptr<RecordingObserver> observer_ = std::make_shared<RecordingObserver>();
  pos_core::extension::Extensions extensions_;
  pos_core::app::AppInfo info_;
  std::shared_ptr<const pos_core::drawer::DrawerPort> drawer_;
  std::shared_ptr<const pos_core::hub::HubDiscovery> discovery_;
  pos_core::db::Connection conn_;
};

}  // namespace tavelo_testing
