// Cancelling a House Account bill: the plan, the whole return, the server's
// view of what is still owed, the quote and the cancel itself.
//
// A bill key is a server name or "local:" and a sale's local id (only that
// exact lower-case prefix makes a local key), trimmed, 1 to 140 characters
// (Validation "The bill is missing").
//
// - `cancel_plan`: the House Account gate, the key, then in one database
//   step this till's own sale (not a return) of the key, the customer's
//   cached open bill of the key, and whether a return against the sale was
//   refused at sync. Not on the list and not ours: NotFound; of another
//   outlet: NotThisOutlet; a refused return: AlreadyCancelled "Cancel
//   refused at sync: ...". Offline, another till's bill gets a plan without
//   a return source; otherwise the sale is looked up for a return
//   (PosApp::find_invoice_for_return). A source with nothing on account is
//   NotHouseAccount; one with nothing left to return or any line returned
//   in part is AlreadyCancelled "This bill is already cancelled".
// - `whole_return`: every returnable line in full, refunded in the asked
//   mode, else the mode of the sale's first positive payment, else the
//   outlet's first "Cash" method, else its first method (Validation "This
//   outlet has no mode to refund in"); priced by the core
//   (PosApp::quote_return_credit) without a credit amount.
// - `invoice_outstanding`: on a paired till the hub method
//   "credit_invoice_outstanding"; otherwise a direct POST of
//   kOutstandingMethod through the admin HTTP client with this till's
//   endpoint. None when there is no server or it cannot be reached; a null
//   answer is NotFound "Invoice <name> not found on server", an unreadable
//   one Internal "serialization error: ...". `read_outstanding` is that
//   reading alone ("outstanding" and "settlements", each settlement
//   {"allocated","mode_type","from_till"} or [mode_type, from_till,
//   allocated]; the record itself may be [outstanding, settlements]).
// - `quote_credit_cancel`: an unlocked session, the plan (NeedsConnection
//   without a source), the whole return, and the split: online what is
//   still on account goes back to it and the rest is refunded; offline
//   everything goes back to the account. Online with a server name the
//   server is asked what was settled since; no answer leaves "settled"
//   null. "dueAgain" names the order the bill is due again on once
//   cancelled (the order it paid a part of), none for a bill of no order,
//   of a void order, or of a closed one another invoice still pays a part
//   of (that cancel is a refund; the order stays closed), which
//   "closedOrder" names instead. Writes nothing.
// - `cancel_credit_bill`: the gate, the session, the request's reference
//   and bill key, then under the credit-cancel lock (held to the answer,
//   printing included): a kept answer for the reference is answered as it
//   was (no return, no slip); else, in the turn of the bill's order until
//   its return is stored (service/order_turns.hpp), the plan, the reason (ReasonRequired,
//   1 to 140 characters), the whole return, the mode checked against the
//   outlet, the settled part verified with the server when a refund of it
//   is asked online, the manager's `return` approval for "invoice <id>"
//   (ApprovalRequired "return@invoice <id>" without one), the server's
//   policy asking for it, the customer's printable balance, then the return
//   through the core with the answer kept in rest_credit_cancel, both in one
//   transaction (PosApp::submit_returns_with: a cancel whose answer cannot
//   be kept stores no return), and the slip printed (its outcome in "print";
//   a print never fails the cancel); the order whose bill part it was
//   (store::order_of_sale) is told changed, as its part is due again while
//   it is open (store/standing.hpp). An order closed since its bill was
//   paid, that no other invoice pays a part of, is opened again in the
//   cancel's transaction, with the bill due:
//   an ordinary order change ("update" with "reopen", orders/apply.hpp),
//   made with the return, so that the bill can be taken again by any road;
//   its dishes stay as the kitchen left them. The server refuses a reopen
//   of a closed order, so that change is kept on the outlet
//   (orders::kept_at_outlet): a paired till queues it for its outlet hub,
//   which keeps it there, and a stand-alone till or the hub stores it done;
//   the server gets the return, then the new sale. A retry after the
//   answer was lost finds it kept; a bill returned another way is refused
//   "This bill is already cancelled", never a second return.
//
// Thread safety: as the restaurant service (any thread); cancels of one
// process run one at a time.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pos_core/base/decimal.hpp"
#include "pos_core/json/record.hpp"
#include "pos_core/json/value.hpp"
#include "pos_core/service/approvals.hpp"
#include "pos_core/service/returns/plan.hpp"
#include "restaurant_core/error.hpp"
#include "restaurant_core/service/credit_cancel/records.hpp"

namespace restaurant_core::service {

class Restaurant;

namespace credit_cancel {

inline constexpr std::size_t kMaxKeyChars = 140;
inline constexpr std::size_t kMaxReasonChars = 140;
inline constexpr std::string_view kOutstandingMethod = "tavelo_pos_api.api.credit.get_invoice_outstanding";
inline constexpr std::string_view kHubOutstandingMethod = "credit_invoice_outstanding";
inline constexpr std::string_view kBillMissing = "The bill is missing";
inline constexpr std::string_view kAlreadyCancelled = "This bill is already cancelled";
inline constexpr std::string_view kOtherTill = "This bill is of another till: connect to the server to cancel it";
inline constexpr std::string_view kNotThisOutlet = "This bill is not of this outlet: cancel it at its own outlet";
inline constexpr std::string_view kSettledNeedsServer =
    "Refunding the settled part needs the server: connect, or credit it to the House Account";

struct InvoiceOutstanding {
  pos_core::Decimal outstanding;
  std::vector<InvoiceSettlement> settlements;
};

struct WholeReturn {
  pos_core::service::returns::ReturnInput input;
  std::optional<std::string> default_mode;
  pos_core::Decimal value;
  pos_core::Decimal still_on_account;
  pos_core::Decimal paid_at_sale;
};

struct SettledRefund {
  std::string credit_to_account;
  std::string refund;
  bool cash_allowed = false;
};

// The order a cancelled bill is due again on: its local id, its code and
// its table as people read them (orders/order_name.hpp).
struct DueAgain {
  std::string order_local_id;
  std::string order;
  std::optional<std::string> table;
};

struct CancelQuote {
  std::string bill_key;
  std::string number;
  std::string total;
  bool offline = false;
  std::string credit_to_account;
  std::string refund;
  std::optional<std::string> refund_mode;
  std::string paid_at_sale;
  std::optional<std::string> settled;
  std::optional<SettledRefund> settled_refund;
  std::optional<DueAgain> due_again;
  // The closed order whose other bill stands paid: nothing will be due again.
  std::optional<DueAgain> closed_order;
};

struct CancelInput {
  std::string bill_key;
  std::string reason;
  std::optional<std::string> refund_mode;
  bool refund_settled = false;
  std::vector<pos_core::service::approvals::Approval> approvals;
  std::string client_ref;
};

// The printable balance before a cancel and the local time of the figures
// behind it.
using Balance = std::pair<pos_core::Decimal, std::optional<std::string>>;

// The key trimmed, or Validation "The bill is missing".
RestResult<std::string> bill_key(std::string_view key);
// The characters (Unicode scalar values) of valid UTF-8 text.
std::size_t chars(std::string_view text);
// An RFC 3339 date-time with its offset ("Z" or +HH:MM), trimmed; none
// for any other text.
std::optional<pos_core::clock::Instant> rfc3339(std::string_view text);
RestResult<std::optional<InvoiceOutstanding>> read_outstanding(const pos_core::json::Value& answer,
                                                               std::string_view invoice);

}  // namespace credit_cancel

RestResult<credit_cancel::Plan> cancel_plan(const Restaurant& r, std::string_view bill_key);
RestResult<credit_cancel::WholeReturn> whole_return(const Restaurant& r, std::optional<std::string_view> reason,
                                                    const pos_core::repo::profile::Profile& profile,
                                                    const pos_core::types::ReturnSource& source,
                                                    std::optional<std::string_view> refund_mode);
RestResult<std::optional<credit_cancel::InvoiceOutstanding>> invoice_outstanding(const Restaurant& r,
                                                                                 std::string_view invoice);
RestResult<credit_cancel::CancelQuote> quote_credit_cancel(const Restaurant& r, std::string_view bill_key);
RestResult<std::optional<credit_cancel::Balance>> printable_balance_of(
    const Restaurant& r, const pos_core::repo::profile::Profile& profile,
    const std::optional<std::string>& customer_local_id, const std::optional<std::string>& customer_key);
RestResult<credit_cancel::CancelView> cancel_credit_bill(const Restaurant& r, const credit_cancel::CancelInput& input);

}  // namespace restaurant_core::service

namespace pos_core::json {

template <>
struct Record<restaurant_core::service::credit_cancel::SettledRefund> {
  using T = restaurant_core::service::credit_cancel::SettledRefund;
  static constexpr std::string_view name = "SettledRefund";
  static constexpr auto fields = std::tuple{
      field("creditToAccount", &T::credit_to_account, Need::Required),
      field("refund", &T::refund, Need::Required),
      field("cashAllowed", &T::cash_allowed, Need::Required),
  };
};

template <>
struct Record<restaurant_core::service::credit_cancel::DueAgain> {
  using T = restaurant_core::service::credit_cancel::DueAgain;
  static constexpr std::string_view name = "DueAgain";
  static constexpr auto fields = std::tuple{
      field("orderLocalId", &T::order_local_id, Need::Required),
      field("order", &T::order, Need::Required),
      field("table", &T::table),
  };
};

template <>
struct Record<restaurant_core::service::credit_cancel::CancelQuote> {
  using T = restaurant_core::service::credit_cancel::CancelQuote;
  static constexpr std::string_view name = "CancelQuote";
  static constexpr auto fields = std::tuple{
      field("billKey", &T::bill_key, Need::Required),
      field("number", &T::number, Need::Required),
      field("total", &T::total, Need::Required),
      field("offline", &T::offline, Need::Required),
      field("creditToAccount", &T::credit_to_account, Need::Required),
      field("refund", &T::refund, Need::Required),
      field("refundMode", &T::refund_mode),
      field("paidAtSale", &T::paid_at_sale, Need::Required),
      field("settled", &T::settled),
      field("settledRefund", &T::settled_refund),
      field("dueAgain", &T::due_again),
      field("closedOrder", &T::closed_order),
  };
};

template <>
struct Record<restaurant_core::service::credit_cancel::CancelInput> {
  using T = restaurant_core::service::credit_cancel::CancelInput;
  static constexpr std::string_view name = "CancelInput";
  static constexpr auto fields = std::tuple{
      field("billKey", &T::bill_key, Need::Required),
      field("reason", &T::reason, Need::Required),
      field("refundMode", &T::refund_mode),
      field("refundSettled", &T::refund_settled, Need::Default),
      field("approvals", &T::approvals, Need::Default),
      field("clientRef", &T::client_ref, Need::Required),
  };
};

}  // namespace pos_core::json
