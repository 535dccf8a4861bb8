#include "tavelo_testing/test_db.hpp"

#include <stdexcept>

#include "pos_core/db/open.hpp"
#include "pos_core/extension/extensions.hpp"

namespace tavelo_testing {

TestDb::TestDb(bool hub_and_branch_sets) {
  pos_core::extension::Identifiers ids;
  pos_core::extension::Extensions ext;
  if (hub_and_branch_sets) ext.enable_hub_push().enable_branch();
  auto conn = pos_core::db::open_with(dir_.path(), ids, ext, clock_);
  if (!conn) throw std::runtime_error("test database: " + conn.error().message);
  conn_ = std::move(*conn);
}

}  // namespace tavelo_testing
