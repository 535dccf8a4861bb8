// A migrated till database in a temporary folder, for tests.
//
// `TestDb` makes a fresh temporary data folder, a FakeClock and a connection
// to "<folder>/tavelo-pos.db" opened with the till's pragmas and every core
// migration applied (and the two core module sets when asked); the folder is
// removed with the object. `open_migrated` does the same for a given folder.
// Both throw std::runtime_error (a failed test set-up, reported by the test
// framework) when the database cannot be set up. One thread at a time, like
// the connection itself.
#pragma once

#include <filesystem>

#include "pos_core/base/clock.hpp"
#include "pos_core/db/connection.hpp"
#include "tavelo_testing/fake_clock.hpp"
#include "tavelo_testing/temp_dir.hpp"

namespace tavelo_testing {

pos_core::db::Connection open_migrated(const std::filesystem::path& dir, const pos_core::clock::Clock& clock,
                                       bool hub_and_branch_sets = false);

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
