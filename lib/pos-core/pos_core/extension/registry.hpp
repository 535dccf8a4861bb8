// The extension registry: the core's built-in pulled entities and sync
// aggregates followed by the application's, its invoice extenders and
// relays, hub extensions and refusal policy, checked once and never changed.
//
// `Registry::build(extensions)` runs the checks of the application's
// `Extensions` in a fixed order and stops at the first refusal (a Validation
// error with one fixed sentence): the two update methods must lie under the
// method prefixes and differ; the device type and the terminal device types
// must be valid (and not repeat); the device PIN limit must allow 5 to 1000
// wrong PINs within 60 s to 86400 s; entity names and aggregate types must
// not be blank or repeat a built-in or earlier one; aggregate tables,
// extender, relay and hub extension names must follow their name rules; a
// hub extension must serve one of the extra method prefixes; static paths
// must follow the path rule and not repeat. Nothing is written by a check.
//
// Built-ins come first in every list, so a lookup by name finds them first.
// `branch_enabled` is set when the application registers an aggregate of its
// own or a branch interval. `check_event` is the outbox's check of a queued
// event against the registered document types.
//
// Thread safety: a built registry is read without a lock from any thread;
// the extension objects it holds are called concurrently.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pos_core/expenses/host.hpp"
#include "pos_core/extension/extensions.hpp"

namespace pos_core::extension {

// 1 to 140 of a-z, 0-9, '_'.
bool valid_app_name(std::string_view name);
// 1 to 40 of a-z, 0-9, '_', '-'.
bool valid_device_type(std::string_view type);
// 1 to 64 of a-z, 0-9, '_'.
bool valid_table_name(std::string_view table);
// 3 to 64 characters of letters, digits, '-', '.', '_', '/'; begins and ends
// with '/'; no "//", no "." or ".." segment; not under "/api/" or "/hub/".
bool valid_static_path(std::string_view path);

// The device PIN limit's bounds.
inline constexpr std::uint32_t kMinPinFailures = 5;
inline constexpr std::uint32_t kMaxPinFailures = 1000;
Result<void> check_device_pin_limit(const std::optional<DevicePinCap>& cap);

struct Registry {
  std::vector<std::shared_ptr<const PullEntity>> entities;
  std::vector<std::shared_ptr<const AggregateHandler>> aggregates;
  std::vector<std::shared_ptr<const InvoiceExtender>> invoice_extenders;
  std::vector<std::shared_ptr<const HubExtension>> hub_extensions;
  std::vector<std::shared_ptr<const InvoiceRelay>> invoice_relays;
  std::shared_ptr<const RefusalPolicy> refusal_policy;
  std::shared_ptr<const PulledRecordHold> record_hold;
  bool branch_enabled = false;

  // The core's own twelve entities and six aggregates over `host`.
  static Registry builtin_with(std::shared_ptr<const expenses::ExpenseHost> host);
  // Checks `extensions` and builds the registry (built-ins first).
  static Result<std::shared_ptr<const Registry>> build(const Extensions& extensions);

  std::shared_ptr<const HubExtension> hub_extension(std::string_view name) const;
  std::shared_ptr<const AggregateHandler> aggregate(std::string_view aggregate_type) const;
  std::shared_ptr<const PullEntity> entity(std::string_view name) const;
  // The first hub extension whose prefix `method` starts with and is longer
  // than, and the method without that prefix.
  std::optional<std::pair<std::shared_ptr<const HubExtension>, std::string>> hub_extension_for(
      std::string_view method) const;

  // The aggregate's set_state; a type nobody registered changes nothing.
  Result<void> set_state(db::Connection& conn, std::string_view aggregate_type, std::string_view local_id,
                         types::DocSyncState state, std::optional<std::string_view> error, clock::Instant at) const;

  // Validation "Unknown document type "<type>"" or "<type> does not accept
  // the operation "<op>"".
  Result<void> check_event(const repo::outbox::NewEvent& event) const;
};

// The "extensions" object of a sale (or of a return, without client
// entries): the client's entries (each key a valid app name; nulls
// dropped), then each extender's value under its name (none or null adds
// nothing; a name already present fails "Invoice data of <name> is given
// twice"). Keys in ascending byte order.
Result<json::Value> invoice_extensions(db::Connection& conn,
                                       const std::vector<std::shared_ptr<const InvoiceExtender>>& extenders,
                                       const json::Value* client_entries, const repo::invoice::NewInvoice& sale);

}  // namespace pos_core::extension
