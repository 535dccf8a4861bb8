// A migrated till database in a temporary folder, for tests of stores.
//
// Each TestDb owns its folder and one open connection over the real SQLite
// file, migrated with the core list (and the hub and branch sets when asked).
// One thread at a time, like the connection itself.
#pragma once

#include <filesystem>

#include "pos_core/db/connection.hpp"
#include "tavelo_testing/fake_clock.hpp"
#include "tavelo_testing/temp_dir.hpp"

namespace tavelo_testing {

class TestDb {
 public:
  explicit TestDb(bool hub_and_branch_sets = false);

  pos_core::db::Connection& conn() { return conn_; }
  FakeClock& clock() { return clock_; }
  const std::filesystem::path& dir() const { return dir_.path(); }

 private:
  TempDir dir_;
  FakeClock clock_;
  pos_core::db::Connection conn_;
};

}  // namespace tavelo_testing
