// The "POS Expense" document type of the outbox, and the small readers the
// expense code shares.
//
// `ExpenseAggregate` is the core's handler of "POS Expense" events (operations
// "submit", "amend", "cancel") over the application's expense host: an
// accepted event records the server's document name and booking, leaving the
// row "queued" while later events of the expense are still unsent; a state
// change is recorded on the row; on the outlet hub a pushed expense is
// refused for device types the host does not accept, waits for the
// expense's own unsent event and is labelled "Expense <total> · <operation> ·
// <short code>"; a refused expense is never dismissed.
//
// `text` and `flag` read one optional JSON member: `text` a string trimmed
// (none when blank) or a number's text; `flag` true for true, a non-zero
// integer, or a string whose trimmed text is "true" or "1".
//
// Thread safety: the aggregate is shared and keeps no state; the functions
// run on the caller's connection.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "pos_core/expenses/host.hpp"
#include "pos_core/extension/interfaces.hpp"

namespace pos_core::expenses {

inline constexpr std::string_view kAggregateType = "POS Expense";

std::optional<std::string> text(const json::Value* value);
bool flag(const json::Value* value);

// The expense's outbox events still pending, leased or waiting for a retry.
Result<std::int64_t> unsent(db::Connection& conn, std::string_view local_id);
// The expense's newest outbox event when it is not done yet.
Result<std::optional<std::string>> pending_event(db::Connection& conn, std::string_view local_id);

class ExpenseAggregate final : public extension::AggregateHandler {
 public:
  explicit ExpenseAggregate(std::shared_ptr<const ExpenseHost> host) : host_(std::move(host)) {}

  std::string_view aggregate_type() const override { return kAggregateType; }
  std::vector<std::string> operations() const override { return {"submit", "amend", "cancel"}; }
  std::optional<std::string> doc_table() const override { return std::string(host_->table()); }
  Result<void> on_synced(db::Connection& conn, std::string_view local_id, const extension::SyncedDoc& doc,
                         clock::Instant at) const override;
  Result<void> set_state(db::Connection& conn, std::string_view local_id, types::DocSyncState state,
                         std::optional<std::string_view> error, clock::Instant at) const override;
  Result<extension::HubAcceptance> hub_accept(db::Connection& conn,
                                              const extension::PushedEvent& event) const override;
  Result<extension::DismissPlan> on_dismissed(extension::Dismissal& dismissal,
                                              const repo::outbox::BlockedEvent& dismissed) const override;

 private:
  std::shared_ptr<const ExpenseHost> host_;
};

}  // namespace pos_core::expenses
