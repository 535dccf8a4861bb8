// The "POS Expense" document an expense change queues in the outbox, in
// the transaction that stores the change.
//
// `queue` builds the payload from the row, the profile, the transaction's
// time, the tax template and the reason, makes the event wait for the
// expense's newest unsent event, labels it "Expense <supplier or payee>
// <total> · <operation>" and, once queued, sets the row's last_event_id,
// sync_state "queued" and no sync error (the caller then writes the row).
// The lines' "paid" texts and the tax rows' descriptions stay on the till.
//
// Runs inside the caller's transaction; safe from any thread with its own.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "pos_core/app/event_tx.hpp"
#include "pos_core/expenses/record.hpp"
#include "pos_core/repo/profile.hpp"

namespace pos_core::expenses {

json::Value payload_of(const ExpenseRow& row, const repo::profile::Profile& profile, clock::Instant at,
                       const std::optional<std::string>& tax_template, const std::optional<std::string>& reason);
std::string label_of(const ExpenseRow& row, std::string_view operation);

Result<void> queue(app::EventTx& tx, ExpenseRow& row, std::string_view operation,
                   const repo::profile::Profile& profile, const std::optional<std::string>& tax_template,
                   const std::optional<std::string>& reason = std::nullopt);

}  // namespace pos_core::expenses
