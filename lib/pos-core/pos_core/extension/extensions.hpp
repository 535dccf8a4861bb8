// What an application built on the core hands in: its names toward the
// outside (`Identifiers`) and its extension objects and settings
// (`Extensions`), checked and turned into the `Registry` (registry.hpp) when
// the application object is built.
//
// `Identifiers::default` names a plain POS till ("tavelo-pos.db", keychain
// service "com.tavelo.pos", ...); the restaurant application replaces every
// field. `update_method` tells whether a method, as the code names it, is the
// application's update check or update download method.
//
// `Extensions::migration_sets()` gives, in the order they are applied, the
// core set "pos_core_hub_push" when the application registers a hub
// extension, the core set "pos_core_branch" when it registers an aggregate of
// its own or sets a branch interval, then the application's own sets in
// their order. `enable_hub_push` and `enable_branch` ask for those core sets
// without registering anything (a database prepared for a hub; tests).
//
// Plain values holding shared, thread-safe extension objects: built once at
// start-up, then only read (safe to share between threads for reading).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos_core/base/pin.hpp"
#include "pos_core/db/migration.hpp"
#include "pos_core/erp/method_prefixes.hpp"
#include "pos_core/extension/hub.hpp"
#include "pos_core/extension/interfaces.hpp"

namespace pos_core::expenses::host {
class ExpenseHost;
}

namespace pos_core::extension {

using erp::MethodPrefixes;
using erp::SplitMethod;

enum class UpdateMethod { None, Check, Download };

struct Identifiers {
  // The database file's name inside the application's data directory.
  std::string database_file = "tavelo-pos.db";
  MethodPrefixes method_prefixes;
  // The keychain service every secret of the application is kept under.
  std::string keychain_service = "com.tavelo.pos";
  // The mDNS service type of the outlet hub's announcement.
  std::string mdns_service = "_tavelo-pos._tcp.local.";
  std::string update_check_method = "tavelo_pos_api.api.update.check";
  std::string update_download_method = "tavelo_pos_api.api.update.download";
  // The device type of this application's tills (valid_device_type).
  std::optional<std::string> device_type;

  // Check when `method` is the name of the update check method (split with a
  // non-empty local part), else Download for the download method, else None.
  UpdateMethod update_method(std::string_view method) const;
};

// The device-wide wrong-PIN limit: `failures` wrong PINs within `window`.
struct DevicePinCap {
  std::chrono::nanoseconds window{0};
  std::uint32_t failures = 0;
};

// A folder the outlet hub's HTTPS server serves under `path` ("/kds/").
struct HubStatic {
  std::string path;
  std::filesystem::path folder;
};

struct Extensions {
  Identifiers identifiers;
  std::vector<std::shared_ptr<const PullEntity>> entities;
  std::vector<std::shared_ptr<const AggregateHandler>> aggregates;
  std::vector<db::MigrationSet> app_migration_sets;
  std::vector<std::shared_ptr<const InvoiceExtender>> invoice_extenders;
  std::vector<std::shared_ptr<const HubExtension>> hub_extensions;
  std::vector<HubStatic> hub_statics;
  std::vector<std::shared_ptr<const InvoiceRelay>> invoice_relays;
  // How PINs are hashed and sealed; the core's default is plain.
  staff::pin::PinHashing pin_hashing;
  // Its presence switches branch support on.
  std::optional<std::chrono::nanoseconds> branch_interval;
  std::optional<DevicePinCap> device_pin_limit;
  // Retention of the outlet hub's push-event log.
  std::chrono::seconds push_keep_for{86'400};
  std::uint64_t push_keep_max = 50'000;
  std::shared_ptr<const TerminalAccess> terminal_access;
  // None: the core's retail host.
  std::shared_ptr<const expenses::host::ExpenseHost> expense_host;
  std::shared_ptr<const RefusalPolicy> refusal_policy;
  // None: every pulled item and price is written.
  std::shared_ptr<const PulledRecordHold> record_hold;
  // The idle lock also counts the boot clock.
  bool idle_boot_clock = false;
  // The hub hands its paired tills the outlet's device directory with each
  // heartbeat (and tills keep it).
  bool device_directory = false;
  // Set: each paired till gets its own bootstrap from the server, a copy
  // kept on the hub counting as fresh for this long; unset: the hub's own.
  std::optional<std::chrono::seconds> terminal_bootstrap_ttl;
  // 0, 1 or 2: read by the approval steps of returns and settlement.
  std::uint8_t approval_mode = 0;

  // Appends one of the application's own sets.
  Extensions& add_migration_set(db::MigrationSet set) {
    app_migration_sets.push_back(std::move(set));
    return *this;
  }
  // The hub's push tables without a hub extension.
  Extensions& enable_hub_push(bool on = true) {
    force_hub_push_ = on;
    return *this;
  }
  // Branch support with the restaurant's interval of 60 s (off: none).
  Extensions& enable_branch(bool on = true) {
    if (!on) branch_interval.reset();
    else if (!branch_interval) branch_interval = std::chrono::seconds(60);
    return *this;
  }

  bool hub_push() const { return force_hub_push_ || !hub_extensions.empty(); }
  bool branch() const { return branch_interval.has_value() || !aggregates.empty(); }

  std::vector<db::MigrationSet> migration_sets() const;

 private:
  bool force_hub_push_ = false;
};

}  // namespace pos_core::extension
