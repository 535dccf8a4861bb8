/*
 * Gathers the SQL constants from the per-migration headers into the ordered lists that the
 * migration runner works through. The core list is built once and shared by reference, while the
 * two module sets are built anew on each call and handed over by value. Nothing here touches a
 * database: the runner compares these entries with the recorded history and applies what is
 * missing, in the order given. A new migration therefore needs its header included here, an entry
 * at the end of its list and a matching pin in the tests.
 */
#include "pos_core/db/migrations/core.hpp"

#include "pos_core/db/migrations/v0001_initial.hpp"
#include "pos_core/db/migrations/v0002_shifts_held_bills.hpp"
#include "pos_core/db/migrations/v0003_cashiers.hpp"
#include "pos_core/db/migrations/v0004_counter_features.hpp"
#include "pos_core/db/migrations/v0005_promotions.hpp"
#include "pos_core/db/migrations/v0006_fawtara_status.hpp"
#include "pos_core/db/migrations/v0007_site_timezone.hpp"
#include "pos_core/db/migrations/v0008_branch_hub.hpp"
#include "pos_core/db/migrations/v0009_batches.hpp"
#include "pos_core/db/migrations/v0010_item_batch_flags.hpp"
#include "pos_core/db/migrations/v0011_tax_rows.hpp"
#include "pos_core/db/migrations/v0012_payment_terminals.hpp"
#include "pos_core/db/migrations/v0013_whole_number_uoms.hpp"
#include "pos_core/db/migrations/v0014_item_group_name_ar.hpp"
#include "pos_core/db/migrations/v0015_cashier_roles.hpp"
#include "pos_core/db/migrations/v0016_pin_lockout.hpp"
#include "pos_core/db/migrations/v0017_device_access.hpp"
#include "pos_core/db/migrations/v0018_hub_repair_remote_pins.hpp"
#include "pos_core/db/migrations/v0019_shift_paid_out.hpp"
#include "pos_core/db/migrations/v0020_cashier_pin_source.hpp"
#include "pos_core/db/migrations/v0021_expenses.hpp"
#include "pos_core/db/migrations/v0022_credit.hpp"
#include "pos_core/db/migrations/v0023_receive_payment.hpp"
#include "pos_core/db/migrations/v0024_receipt_controls.hpp"
#include "pos_core/db/migrations/v0025_receipt_invoices.hpp"
#include "pos_core/db/migrations/v0026_customer_credit_flag.hpp"
#include "pos_core/db/migrations/v0027_customer_location.hpp"
#include "pos_core/db/migrations/v0028_customer_credit_overdue.hpp"
#include "pos_core/db/migrations/v0029_facility_undo.hpp"
#include "pos_core/db/migrations/v0030_item_search_writes.hpp"
#include "pos_core/db/migrations/v0031_outbox_counts.hpp"
#include "pos_core/db/migrations/v0032_outbox_unsent_index.hpp"
#include "pos_core/db/migrations/v0036_outbox_document_index.hpp"
#include "pos_core/db/migrations/v0037_branch_stock_and_search.hpp"
#include "pos_core/db/migrations/v0038_outbox_counts_with_sequence.hpp"
#include "pos_core/db/migrations/v0039_outbox_dependency_mark.hpp"
#include "pos_core/db/migrations/v0040_shift_drawer_share.hpp"
#include "pos_core/db/migrations/hub_push_0001_push_channel.hpp"
#include "pos_core/db/migrations/branch_0001_relay_results_terminal_bootstrap.hpp"
#include "pos_core/db/migrations/branch_0002_branch_device_directory.hpp"

namespace pos_core::db::migrations {

// The list is built on the first call and kept until the program ends, so callers may hold the
// reference. C++ guarantees that the initialisation of a local static runs once even when several
// threads make the first call together.
const std::vector<Migration>& core() {
  // Position decides the order of application, and a pending entry below the highest applied
  // version is refused, so new entries go at the end with a higher version. Versions run from 1 to
  // 32 and then from 36 to 40, which makes 37 entries; look one up by its version field, since
  // version 36 sits at index 32. Names and texts are views of constants with static storage, so
  // nothing is copied and nothing can dangle.
  static const std::vector<Migration> list = {
      {1, "0001_initial", k0001_initial},
      {2, "0002_shifts_held_bills", k0002_shifts_held_bills},
      {3, "0003_cashiers", k0003_cashiers},
      {4, "0004_counter_features", k0004_counter_features},
      {5, "0005_promotions", k0005_promotions},
      {6, "0006_fawtara_status", k0006_fawtara_status},
      {7, "0007_site_timezone", k0007_site_timezone},
      {8, "0008_branch_hub", k0008_branch_hub},
      {9, "0009_batches", k0009_batches},
      {10, "0010_item_batch_flags", k0010_item_batch_flags},
      {11, "0011_tax_rows", k0011_tax_rows},
      {12, "0012_payment_terminals", k0012_payment_terminals},
      {13, "0013_whole_number_uoms", k0013_whole_number_uoms},
      {14, "0014_item_group_name_ar", k0014_item_group_name_ar},
      {15, "0015_cashier_roles", k0015_cashier_roles},
      {16, "0016_pin_lockout", k0016_pin_lockout},
      {17, "0017_device_access", k0017_device_access},
      {18, "0018_hub_repair_remote_pins", k0018_hub_repair_remote_pins},
      {19, "0019_shift_paid_out", k0019_shift_paid_out},
      {20, "0020_cashier_pin_source", k0020_cashier_pin_source},
      {21, "0021_expenses", k0021_expenses},
      {22, "0022_credit", k0022_credit},
      {23, "0023_receive_payment", k0023_receive_payment},
      {24, "0024_receipt_controls", k0024_receipt_controls},
      {25, "0025_receipt_invoices", k0025_receipt_invoices},
      {26, "0026_customer_credit_flag", k0026_customer_credit_flag},
      {27, "0027_customer_location", k0027_customer_location},
      {28, "0028_customer_credit_overdue", k0028_customer_credit_overdue},
      {29, "0029_facility_undo", k0029_facility_undo},
      {30, "0030_item_search_writes", k0030_item_search_writes},
      {31, "0031_outbox_counts", k0031_outbox_counts},
      {32, "0032_outbox_unsent_index", k0032_outbox_unsent_index},
      {36, "0036_outbox_document_index", k0036_outbox_document_index},
      {37, "0037_branch_stock_and_search", k0037_branch_stock_and_search},
      {38, "0038_outbox_counts_with_sequence", k0038_outbox_counts_with_sequence},
      {39, "0039_outbox_dependency_mark", k0039_outbox_dependency_mark},
      {40, "0040_shift_drawer_share", k0040_shift_drawer_share},
  };
  return list;
}

// The module name is the key under which the history rows are stored. Under a new name an existing
// database would show an empty history for this set, and its CREATE TABLE statements would run
// again and fail on the tables already there.
MigrationSet hub_push_set() {
  // Versions count from 1 within each set. They do not clash with version 1 of the core list or of
  // the other set, because core rows live in another table and module rows carry their module
  // name.
  return MigrationSet{"pos_core_hub_push", {{1, "0001_push_channel", khub_push_0001_push_channel}}};
}

// Each call gives the caller a set of its own, so changing the returned vector does not affect
// later calls. The SQL itself is still shared, as the entries only view the constants.
MigrationSet branch_set() {
  // The first text adds a column to branch_event, which neither text of this set creates, so that
  // table must exist before the set is run. The second text stands alone, but must stay second
  // because its version is recorded as 2.
  return MigrationSet{"pos_core_branch",
                      {{1, "0001_relay_results_terminal_bootstrap", kbranch_0001_relay_results_terminal_bootstrap},
                       {2, "0002_branch_device_directory", kbranch_0002_branch_device_directory}}};
}

}  // namespace pos_core::db::migrations
