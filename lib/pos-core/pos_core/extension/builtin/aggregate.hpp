// The core's own synced document types.
//
// `Aggregate` serves "Customer", "Sales Invoice" and "Tavelo POS Shift"
// (operation "submit"; tables `customer`, `sales_invoice`, `shift`):
// - on_synced records the server's name and marks the row synced (a
//   customer's server name moves away from any other local customer, which
//   is disabled; an invoice also records the server totals in minor units
//   and, when the server's grand total differs from the till's, one
//   "total_difference" row in `sync_conflict`; a follow-up for a missing or
//   already synced invoice changes nothing);
// - set_state records the state and error (an invoice's `synced_at` is set
//   once, and its hub copy follows);
// - on the outlet hub, hub_accept labels the pushed event and finds the
//   unsent event it must wait for (a return waits for its sale, a sale for
//   its customer's creation, else for the customer's credit facility), and
//   hub_stored copies invoices and shifts into the branch tables;
// - a refused document is never dismissed.
//
// `ReceiptAggregate` ("Customer Payment", table `account_receipt`) and
// `FacilityAggregate` ("Customer Credit Facility", no table) serve house
// accounts the same way: a payment records its server name and allocation,
// is checked (mode of payment, amount above zero) and copied into
// `branch_receipt` on the hub, where synced copies older than 30 days are
// pruned; a facility change only waits for the facility's earlier event.
//
// Every time written is the caller's time as clock::iso text. Thread safety:
// shared, stateless; run on the caller's connection.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "pos_core/extension/interfaces.hpp"
#include "pos_core/repo/invoice_view.hpp"

namespace pos_core::extension::builtin {

inline constexpr std::string_view kCustomer = "Customer";
inline constexpr std::string_view kSalesInvoice = "Sales Invoice";
inline constexpr std::string_view kShift = "Tavelo POS Shift";
inline constexpr std::string_view kCustomerPayment = "Customer Payment";
inline constexpr std::string_view kCreditFacility = "Customer Credit Facility";

// Inserts the "total_difference" conflict of an invoice the server totalled
// differently.
Result<void> record_total_difference(db::Connection& conn, const repo::invoice::InvoiceHeader& header,
                                     std::string_view erp_name, std::int64_t server_grand_minor,
                                     std::optional<std::int64_t> server_rounded_minor, clock::Instant at);

class Aggregate final : public AggregateHandler {
 public:
  // "Customer", "Sales Invoice"; any other type is handled as the shift.
  explicit Aggregate(std::string_view aggregate_type) : type_(aggregate_type) {}

  std::string_view aggregate_type() const override { return type_; }
  std::vector<std::string> operations() const override { return {"submit"}; }
  std::optional<std::string> doc_table() const override;
  Result<void> on_synced(db::Connection& conn, std::string_view local_id, const SyncedDoc& doc,
                         clock::Instant at) const override;
  Result<void> set_state(db::Connection& conn, std::string_view local_id, types::DocSyncState state,
                         std::optional<std::string_view> error, clock::Instant at) const override;
  Result<HubAcceptance> hub_accept(db::Connection& conn, const PushedEvent& event) const override;
  Result<void> hub_stored(db::Connection& conn, const PushedEvent& event, std::string_view payload,
                          std::vector<std::string>& touched, clock::Instant at) const override;
  Result<DismissPlan> on_dismissed(Dismissal& dismissal, const repo::outbox::BlockedEvent& dismissed) const override;

 private:
  enum class Kind { Customer, Invoice, Shift };
  Kind kind() const;
  std::string_view type_;
};

class ReceiptAggregate final : public AggregateHandler {
 public:
  std::string_view aggregate_type() const override { return kCustomerPayment; }
  std::vector<std::string> operations() const override { return {"submit"}; }
  std::optional<std::string> doc_table() const override { return "account_receipt"; }
  Result<void> on_synced(db::Connection& conn, std::string_view local_id, const SyncedDoc& doc,
                         clock::Instant at) const override;
  Result<void> set_state(db::Connection& conn, std::string_view local_id, types::DocSyncState state,
                         std::optional<std::string_view> error, clock::Instant at) const override;
  Result<HubAcceptance> hub_accept(db::Connection& conn, const PushedEvent& event) const override;
  Result<void> hub_stored(db::Connection& conn, const PushedEvent& event, std::string_view payload,
                          std::vector<std::string>& touched, clock::Instant at) const override;
  Result<DismissPlan> on_dismissed(Dismissal& dismissal, const repo::outbox::BlockedEvent& dismissed) const override;
};

class FacilityAggregate final : public AggregateHandler {
 public:
  std::string_view aggregate_type() const override { return kCreditFacility; }
  std::vector<std::string> operations() const override { return {"submit"}; }
  Result<void> on_synced(db::Connection&, std::string_view, const SyncedDoc&, clock::Instant) const override {
    return {};
  }
  Result<void> set_state(db::Connection&, std::string_view, types::DocSyncState, std::optional<std::string_view>,
                         clock::Instant) const override {
    return {};
  }
  Result<HubAcceptance> hub_accept(db::Connection& conn, const PushedEvent& event) const override;
  Result<DismissPlan> on_dismissed(Dismissal& dismissal, const repo::outbox::BlockedEvent& dismissed) const override;
};

}  // namespace pos_core::extension::builtin
