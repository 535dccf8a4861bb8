/*
 * Binds each migration's version and name to its SQL text and returns the list as one set. Nothing
 * runs here: the texts come from the included headers, and the SQL takes effect when a database is
 * opened with the set. Entries stand in rising version order, and the schema test compares
 * version, name and checksum position by position. A new migration therefore needs its include, an
 * entry at the end and a matching pin in that test.
 */
#include "restaurant_core/store/schema.hpp"

#include "restaurant_core/store/migrations/r0001_restaurant.hpp"
#include "restaurant_core/store/migrations/r0002_outbox_chain.hpp"
#include "restaurant_core/store/migrations/r0003_kot_print.hpp"
#include "restaurant_core/store/migrations/r0004_bill_holds.hpp"
#include "restaurant_core/store/migrations/r0005_charge_checks.hpp"
#include "restaurant_core/store/migrations/r0006_invoice_lines.hpp"
#include "restaurant_core/store/migrations/r0007_audit_by_type.hpp"
#include "restaurant_core/store/migrations/r0008_bill_parts.hpp"
#include "restaurant_core/store/migrations/r0009_credit_cancel.hpp"
#include "restaurant_core/store/migrations/r0010_expenses.hpp"
#include "restaurant_core/store/migrations/r0011_channel_price_item.hpp"
#include "restaurant_core/store/migrations/r0014_qr_requests.hpp"
#include "restaurant_core/store/migrations/r0015_hub_approvals.hpp"
#include "restaurant_core/store/migrations/r0016_order_versions.hpp"
#include "restaurant_core/store/migrations/r0017_bill_elsewhere.hpp"
#include "restaurant_core/store/migrations/r0018_bill_accepted.hpp"
#include "restaurant_core/store/migrations/r0019_bill_hold_split.hpp"
#include "restaurant_core/store/migrations/r0020_asked_sales.hpp"
#include "restaurant_core/store/migrations/r0021_conflict_code.hpp"

namespace restaurant_core::store {

// Each call builds a new set, so a caller may change its own copy; the schema test drops the last
// entry to get a database one step behind. Versions rise with a gap: 11 is followed by 14, so the
// set holds 19 entries while its highest version is 21. Read the newest version from the last
// entry, not from the size.
pos_core::db::MigrationSet migration_set() {
  // The history rows are looked up by this module name, so a different name would make applied
  // migrations look new.
  return {std::string(kModule),
          {
              {1, "0001_restaurant", migrations::k0001_restaurant},
              {2, "0002_outbox_chain", migrations::k0002_outbox_chain},
              {3, "0003_kot_print", migrations::k0003_kot_print},
              {4, "0004_bill_holds", migrations::k0004_bill_holds},
              {5, "0005_charge_checks", migrations::k0005_charge_checks},
              {6, "0006_invoice_lines", migrations::k0006_invoice_lines},
              {7, "0007_audit_by_type", migrations::k0007_audit_by_type},
              {8, "0008_bill_parts", migrations::k0008_bill_parts},
              {9, "0018_credit_cancel", migrations::k0009_credit_cancel},
              {10, "0010_expenses", migrations::k0010_expenses},
              {11, "0011_channel_price_item", migrations::k0011_channel_price_item},
              {14, "0014_qr_requests", migrations::k0014_qr_requests},
              {15, "0015_hub_approvals", migrations::k0015_hub_approvals},
              {16, "0016_order_versions", migrations::k0016_order_versions},
              {17, "0017_bill_elsewhere", migrations::k0017_bill_elsewhere},
              {18, "0018_bill_accepted", migrations::k0018_bill_accepted},
              {19, "0019_bill_hold_split", migrations::k0019_bill_hold_split},
              {20, "0020_asked_sales", migrations::k0020_asked_sales},
              {21, "0021_conflict_code", migrations::k0021_conflict_code},
          }};
}

}  // namespace restaurant_core::store
