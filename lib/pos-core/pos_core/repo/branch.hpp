// The outlet hub's copies of the outlet's invoices (tables `branch_invoice`
// and `branch_stock_line`), the pushed shifts (`branch_shift`) and the
// states of the documents it relays for its tills.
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
// gives its stock quantity (qty times conversion factor, plain text); an
// item counts for the position of the items after it even when skipped, and
// of two items with one line number the first is kept.
//
// `record_own_invoice` copies the hub's own sale or return (sync state
// queued, no stock lines: the hub's own invoice tables give its stock
// effect); on a till that is not the hub it does nothing.
// `backfill_own_invoices` copies the till's earlier own invoices when it
// becomes the hub, each by its first "Sales Invoice" outbox event, with the
// invoice's sync state, server name and e-invoice status.
//
// `set_relayed_state` writes the state a relayed document shows on the hub
// (local, queued and at_hub all read "at_hub") onto its branch event and
// its invoice, shift or receipt copy; `mark_forwarded` marks both synced with
// what the server answered (an invoice keeps its stored e-invoice status
// when the server gave none). `list_shifts` reads the shifts the tills
// pushed, the latest opened first (those without an opening time last).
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
#include <vector>

#include "pos_core/base/clock.hpp"
#include "pos_core/base/decimal.hpp"
#include "pos_core/base/error.hpp"
#include "pos_core/base/pin.hpp"
#include "pos_core/db/connection.hpp"
#include "pos_core/erp/wire/push.hpp"
#include "pos_core/json/value.hpp"
#include "pos_core/repo/device.hpp"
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

// What the server answered for an event relayed for a paired till.
struct ForwardedResult {
  std::string erp_name;
  std::optional<std::string> modified;
  std::optional<erp::wire::PushTotals> totals;
  std::optional<std::string> fawtara_status;
  std::optional<json::Value> result;
};

// One shift a paired till pushed, as `list_shifts` reads it.
struct BranchShiftRow {
  std::optional<std::string> device_short;
  types::DocSyncState sync_state = types::DocSyncState::AtHub;
  std::optional<std::string> erp_name;
  std::string payload_json;
  std::string device_id;
  bool operator==(const BranchShiftRow&) const = default;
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
Result<void> record_own_invoice(db::Connection& conn, const device::DeviceRow& device, std::string_view event_id,
                                std::optional<std::string_view> customer_name, const json::Value& payload,
                                clock::Instant now);
Result<void> backfill_own_invoices(db::Connection& conn, const device::DeviceRow& device, clock::Instant now);

Result<void> set_relayed_state(db::Connection& conn, std::string_view event_id, std::string_view local_id,
                               types::DocSyncState state, std::optional<std::string_view> error_text,
                               clock::Instant now);
Result<void> mark_forwarded(db::Connection& conn, std::string_view event_id, std::string_view local_id,
                            const ForwardedResult& forwarded, clock::Instant now);

Result<std::vector<BranchShiftRow>> list_shifts(db::Connection& conn, std::int64_t limit);

json::Value relayed_cashier(json::Value record, const std::optional<staff::pin::PinKey>& key);

}  // namespace pos_core::repo::branch
