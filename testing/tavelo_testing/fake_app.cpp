/*
 * Backs tests of the application with doubles that log what they are handed and a fixture that
 * wires them into a real PosApp. The fixture migrates a database in its own directory, keeps one
 * connection for the test and opens another for each application it starts. Both sides share the
 * same clock, secrets, factory and observer objects, so a test can steer and inspect a running
 * application. Device registration, drawer, discovery and extensions are set up before `start()`.
 */
#include "tavelo_testing/fake_app.hpp"

#include <cstdio>
#include <cstdlib>

#include "pos_core/db/open.hpp"
#include "pos_core/repo/device.hpp"
#include "tavelo_testing/test_db.hpp"
#include "tavelo_testing/cashiers.hpp"

namespace tavelo_testing {

using pos_core::erp::ErpResult;
using pos_core::erp::ErpTransport;

ErpResult<std::shared_ptr<const ErpTransport>> FakeTransportFactory::create(
    std::string_view server_url, const pos_core::erp::ApiCredentials& credentials) const {
  std::lock_guard lock(mu_);
  // Recorded before the failure check, so `created()` also lists attempts that were refused.
  created_.push_back({std::string(server_url), credentials});
  // The failure is sticky: each later create fails too, until `fail_with(std::nullopt)`.
  if (failure_) return std::unexpected(*failure_);
  return std::shared_ptr<const ErpTransport>(transport_);
}

ErpResult<std::shared_ptr<const ErpTransport>> FakeTransportFactory::create_guest(std::string_view server_url) const {
  // Takes no lock here, because `create` locks the same non-recursive mutex; a guest shows up in
  // `created()` with default credentials.
  return create(server_url, {});
}

void FakeTransportFactory::fail_with(std::optional<pos_core::erp::ErpError> error) {
  std::lock_guard lock(mu_);
  failure_ = std::move(error);
}

std::vector<CreatedTransport> FakeTransportFactory::created() const {
  std::lock_guard lock(mu_);
  return created_;
}

void RecordingObserver::on_status(const pos_core::sync::SyncStatus& status) const {
  std::lock_guard lock(mu_);
  statuses_.push_back(status);
}

void RecordingObserver::on_session(const pos_core::types::SessionView& view) const {
  std::lock_guard lock(mu_);
  sessions_.push_back(view);
}

void RecordingObserver::on_branch(const pos_core::types::BranchStatus& branch) const {
  std::lock_guard lock(mu_);
  branches_.push_back(branch);
}

std::vector<pos_core::sync::SyncStatus> RecordingObserver::statuses() const {
  std::lock_guard lock(mu_);
  return statuses_;
}

std::vector<pos_core::types::SessionView> RecordingObserver::sessions() const {
  std::lock_guard lock(mu_);
  return sessions_;
}

std::vector<pos_core::types::BranchStatus> RecordingObserver::branches() const {
  std::lock_guard lock(mu_);
  return branches_;
}

// `conn_` is declared last, so `dir_` and `clock_` already exist here, and it is destroyed before
// the directory.
AppFixture::AppFixture() : conn_(open_migrated(dir_.path(), *clock_)) {
  info_.data_dir = dir_.path();
  info_.app_version = "0.11.2";
}

pos_core::db::Connection AppFixture::connect() const {
  auto c = pos_core::db::open_file(dir_.path() / "tavelo-pos.db");
  if (!c) {
    std::fprintf(stderr, "AppFixture: %s\n", c.error().message.c_str());
    std::abort();
  }
  return std::move(*c);
}

pos_core::app::Deps AppFixture::deps() const {
  pos_core::app::Deps d;
  d.secrets = secrets_;
  d.transports = transports_;
  d.clock = clock_;
  d.observer = observer_;
  d.extensions = extensions_;
  d.drawer = drawer_;
  d.discovery = discovery_;
  return d;
}

pos_core::Result<std::shared_ptr<pos_core::app::PosApp>> AppFixture::start() {
  return pos_core::app::PosApp::from_connection(connect(), info_, deps());
}

void AppFixture::register_device(std::string_view server_url) {
  auto now = clock_->now();
  // The `||` chain stops at the first step that fails; all three share one timestamp.
  if (!pos_core::repo::device::ensure(conn_, now) ||
      !pos_core::repo::device::save_connection(conn_, server_url, "cashier@example.com", "15.0", false, false, now) ||
      !pos_core::repo::device::save_registration(conn_, {"DEV-1", "T01", "Main POS", "T01-"}, "Till 1", now)) {
    std::fprintf(stderr, "AppFixture: cannot register the device\n");
    std::abort();
  }
  cashiers_pulled(conn_);
}

}  // namespace tavelo_testing
