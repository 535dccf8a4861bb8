// The outlet hub's copies of the outlet's invoices (tables `branch_invoice`
// and `branch_stock_line`).
//
// `record_invoice` stores the copy of one invoice or return from its pushed
// payload, read with the hub's payload readers (`text`: a string with a
// non-white-space character as sent, or a number's text; `dec`: that text
// trimmed as a decimal, 0 otherwise): local id and offline number are
// required (Internal "invoice payload without local_id" /
// "... without offline_number"); the client totals, customer, return,
// cashier, shift, currency and posting fields are copied; the customer's
// name comes from the input, else the local customer, else the customer's
// latest relayed creation event, else the server's name. An existing copy
// is never changed. With stock lines asked, each item with an item code
// gives its stock quantity (qty times conversion factor, plain text).
//
// `relayed_cashier(record, key)` is a pulled cashier record as the hub
// relays it to its paired tills: a plain PIN hash under "pin_hash" sealed
// under `key` (null when there is no key or it cannot be sealed), a sealed
// one kept (trimmed), anything else null, so the server's plain hash never
// leaves the hub. Anything but an object is returned unchanged. Pure.
//
// The paired-device registry, codes and settings are in hub_registry.hpp
// (included here); `get_event` reads a branch event (its device, document,
// payload hash, status and server name); `insert_event` records an accepted
// one as "at_hub".
//
// Free functions over the caller's connection inside its transaction; they
// begin nothing. Database failures are Internal "database error: ".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pos_core/base/clock.hpp"
#include "pos_core/base/decimal.hpp"
#include "pos_core/base/error.hpp"
#include "pos_core/base/pin.hpp"
#include "pos_core/db/connection.hpp"
#include "pos_core/json/value.hpp"
#include "pos_core/repo/hub_registry.hpp"
#include "pos_core/types/states.hpp"

namespace pos_core::repo::branch {

// What a writer hands to `record_invoice`.
struct BranchInvoiceInput {
  std::optional<std::string> device_short;
  std::optional<std::string> event_id;
  std::optional<std::string> customer_name;
  std::string device_id;
  std::string payload;  // JSON text, stored as it is
  types::DocSyncState sync_state = types::DocSyncState::AtHub;
  bool with_stock_lines = false;
};

// A branch event as a repeated push is recognised by it.
struct BranchEventRef {
  std::string event_id;
  std::string device_id;
  std::string aggregate_type{};
  std::string local_id{};
  std::string payload_hash{};
  std::string status{};
  std::optional<std::string> erp_name{};
};

// One accepted event as `insert_event` records it, held at the hub.
struct NewBranchEvent {
  std::string event_id;
  std::string device_id;
  std::string terminal_id;
  std::string aggregate_type;
  std::string local_id;
  std::int64_t sequence_no = 0;
  std::string payload_hash;
};

Result<std::optional<BranchEventRef>> get_event(db::Connection& conn, std::string_view event_id);
Result<void> insert_event(db::Connection& conn, const NewBranchEvent& event, clock::Instant now);

std::optional<std::string> text(const json::Value& payload, std::string_view key);
Decimal dec(const json::Value& payload, std::string_view key);

Result<void> record_invoice(db::Connection& conn, const BranchInvoiceInput& input, clock::Instant now);

json::Value relayed_cashier(json::Value record, const std::optional<staff::pin::PinKey>& key);

}  // namespace pos_core::repo::branch
