// What a House Account cancel keeps and shows, and the small rules it
// decides with.
//
// Records (JSON members in declared order):
//   CreditBill   one House Account bill of the customer's list and slips;
//                "localId", "name" and "outstanding" written as null when
//                absent and may be missing when read.
//   SlipInfo     the bill, the customer's name and the cancel's local date.
//   CancelView   the answer of a cancel; "refundMode" always written,
//                "newOutstanding", "asOf" and "print" left out when none; a
//                missing "reason" reads as empty text.
//   KeptCancel   the view (never with "print") followed by "slip" (null or
//                a SlipInfo), kept in rest_credit_cancel.view_json.
//
// `keep` writes one row per request id ("INSERT OR IGNORE": a second
// Confirm keeps the first); `kept_by_ref` reads a request's row, `kept_for_bill`
// the newest row of a bill. A stored view that does not read back is
// Internal "serialization error: " + the reader's text.
//
// `own_rows`: this till's sales on account of the customer (not returns,
// on_account_minor above 0, posting date not before `first_date`), newest
// posting date then created_at first, at most kOwnRows, each with whether a
// return (not refused) exists against it.
//
// `Plan::bill`: the bill as a cancel shows it once cancelled. `listed_here`:
// a listed bill's outlet equals `outlet`, or it has neither outlet nor
// server name. `till_cash_settled`: the "Cash" settlements taken at a till.
// `cash_refund_allowed`: the refund is not more than the two limits
// together. `dec`: trimmed text read as a decimal, 0 when it does not read.
//
// Database functions run on the caller's connection (failures are Internal
// "database error: "); the rest is pure. Thread safety: as the connection.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos_core/base/clock.hpp"
#include "pos_core/base/decimal.hpp"
#include "pos_core/base/error.hpp"
#include "pos_core/db/connection.hpp"
#include "pos_core/json/record.hpp"
#include "pos_core/repo/credit.hpp"
#include "pos_core/repo/profile.hpp"
#include "pos_core/types/return_source.hpp"
#include "restaurant_core/printing/test_page.hpp"

namespace restaurant_core::service::credit_cancel {

inline constexpr std::int64_t kOwnRows = 200;

struct CreditBill {
  std::string key;
  std::optional<std::string> local_id;
  std::optional<std::string> name;
  std::string number;
  std::string posting_date;
  std::string total;
  std::string on_account;
  std::optional<std::string> outstanding;
  bool cancellable = false;
  bool cancelled = false;
  bool operator==(const CreditBill&) const = default;
};

struct SlipInfo {
  CreditBill bill;
  std::string customer;
  std::string date;  // "%Y-%m-%d %H:%M" in the outlet's zone
};

struct CancelView {
  std::string return_local_id;
  std::string credited_to_account;
  std::string refunded;
  std::optional<std::string> refund_mode;
  bool offline = false;
  std::string approver;
  std::string reason;
  std::optional<std::string> new_outstanding;
  std::optional<std::string> as_of;
  std::optional<printing::PrintOutcome> print;
};

struct KeptCancel {
  CancelView view;
  std::optional<SlipInfo> slip;
};

struct OwnRow {
  std::string local_id;
  std::optional<std::string> erp_name;
  std::string offline_number;
  std::string posting_date;
  std::int64_t rounded_total_minor = 0;
  std::int64_t on_account_minor = 0;
  std::string pos_profile;
  bool returned = false;
  bool operator==(const OwnRow&) const = default;
};

struct ListedBill {
  std::optional<std::string> name;
  std::optional<std::string> offline_number;
  std::optional<std::string> outlet;
  std::optional<std::string> customer_key;
  std::optional<std::string> posting_date;
};

struct InvoiceSettlement {
  pos_core::Decimal allocated;
  std::optional<std::string> mode_type;
  bool from_till = false;
};

struct OwnBill {
  std::string offline_number;
  std::string pos_profile;
};

struct Plan {
  pos_core::repo::profile::Profile profile;
  std::string bill_key;
  std::optional<OwnBill> own;
  std::optional<pos_core::types::ReturnSource> source;
  std::optional<ListedBill> listed;

  CreditBill bill(const pos_core::Decimal& total) const;
};

pos_core::Result<std::vector<OwnRow>> own_rows(pos_core::db::Connection& conn,
                                               const pos_core::repo::credit::CustomerKeys& keys,
                                               std::string_view first_date);

bool listed_here(const ListedBill& bill, std::string_view outlet);
pos_core::Decimal till_cash_settled(const std::vector<InvoiceSettlement>& settlements);
bool cash_refund_allowed(const pos_core::Decimal& refund, const pos_core::Decimal& first,
                         const pos_core::Decimal& second);
pos_core::Decimal dec(std::string_view text);

pos_core::Result<void> keep(pos_core::db::Connection& conn, std::string_view client_ref, std::string_view bill_key,
                            std::string_view return_local_id, const KeptCancel& kept, pos_core::clock::Instant now);
pos_core::Result<std::optional<KeptCancel>> kept_by_ref(pos_core::db::Connection& conn, std::string_view client_ref);
pos_core::Result<std::optional<KeptCancel>> kept_for_bill(pos_core::db::Connection& conn, std::string_view bill_key);

}  // namespace restaurant_core::service::credit_cancel

namespace pos_core::json {

template <>
struct Record<restaurant_core::service::credit_cancel::CreditBill> {
  using T = restaurant_core::service::credit_cancel::CreditBill;
  static constexpr std::string_view name = "CreditBill";
  static constexpr auto fields = std::tuple{
      field("key", &T::key, Need::Required),
      field("localId", &T::local_id),
      field("name", &T::name),
      field("number", &T::number, Need::Required),
      field("postingDate", &T::posting_date, Need::Required),
      field("total", &T::total, Need::Required),
      field("onAccount", &T::on_account, Need::Required),
      field("outstanding", &T::outstanding),
      field("cancellable", &T::cancellable, Need::Required),
      field("cancelled", &T::cancelled, Need::Required),
  };
};

template <>
struct Record<restaurant_core::service::credit_cancel::SlipInfo> {
  using T = restaurant_core::service::credit_cancel::SlipInfo;
  static constexpr std::string_view name = "SlipInfo";
  static constexpr auto fields = std::tuple{
      field("bill", &T::bill, Need::Required),
      field("customer", &T::customer, Need::Required),
      field("date", &T::date, Need::Required),
  };
};

template <>
struct Record<restaurant_core::service::credit_cancel::CancelView> {
  using T = restaurant_core::service::credit_cancel::CancelView;
  static constexpr std::string_view name = "CancelView";
  static constexpr auto fields = std::tuple{
      field("returnLocalId", &T::return_local_id, Need::Required),
      field("creditedToAccount", &T::credited_to_account, Need::Required),
      field("refunded", &T::refunded, Need::Required),
      field("refundMode", &T::refund_mode),
      field("offline", &T::offline, Need::Required),
      field("approver", &T::approver, Need::Required),
      field("reason", &T::reason, Need::Default),
      field("newOutstanding", &T::new_outstanding).skip_null(),
      field("asOf", &T::as_of).skip_null(),
      field("print", &T::print).skip_null(),
  };
};

template <>
struct Record<restaurant_core::service::credit_cancel::KeptCancel> {
  using T = restaurant_core::service::credit_cancel::KeptCancel;
  static constexpr std::string_view name = "KeptCancel";
  static constexpr auto flatten = &T::view;
  static constexpr auto fields = std::tuple{
      field("slip", &T::slip),
  };
};

}  // namespace pos_core::json
