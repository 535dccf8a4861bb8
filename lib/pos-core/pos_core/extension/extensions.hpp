// What an application built on the core hands in: its identifiers and the
// migration sets its extensions need.
//
// `Extensions::migration_sets()` gives, in this order, the core set
// "pos_core_hub_push" when the hub push part is switched on, the core set
// "pos_core_branch" when the branch parts are, then the application's own
// sets in the order they were added. `Identifiers` names the application's
// files; the database file is "tavelo-pos.db" unless the application says
// otherwise ("tavelo-restaurant.db" for the restaurant).
//
// Plain values: built once at start-up, then only read (safe to share
// between threads for reading).
#pragma once

#include <string>
#include <vector>

#include "pos_core/db/migration.hpp"

namespace pos_core::extension {

struct Identifiers {
  // The database file's name inside the application's data directory.
  std::string database_file = "tavelo-pos.db";
};

class Extensions {
 public:
  Extensions& enable_hub_push(bool on = true) {
    hub_push_ = on;
    return *this;
  }
  Extensions& enable_branch(bool on = true) {
    branch_ = on;
    return *this;
  }
  // Appends one of the application's own sets.
  Extensions& add_migration_set(db::MigrationSet set) {
    app_sets_.push_back(std::move(set));
    return *this;
  }

  bool hub_push() const { return hub_push_; }
  bool branch() const { return branch_; }

  std::vector<db::MigrationSet> migration_sets() const;

 private:
  bool hub_push_ = false;
  bool branch_ = false;
  std::vector<db::MigrationSet> app_sets_;
};

}  // namespace pos_core::extension
