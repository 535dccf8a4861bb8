// The settlement progress of an order's bill.
//
// `BillProgress` is one row of `rest_bill`: the bill request in force (any
//   JSON, kept as given), the parts already paid (part id to invoice local
//   id, in byte order), the amount paid so far (decimal text, kept as given),
//   the payments of an equal split taken before its invoice exists, and what
//   each paid part held when it was paid (`PaidPart`: its amount and the
//   order lines or shares on it, in paying order; progress written before
//   these were kept has none; an equal share the bill's invoice carries
//   keeps there the payment rows it was taken with, `carried`), and the shares
//   of an equal split another device took (`elsewhere`, below). Its JSON
//   object has the keys request,
//   paid, paid_amount, payments, parts and elsewhere in that order (the
//   first four required when read, the last two may be left out; an array
//   of the values reads too; null reads as no progress).
//
// `standing_bill` answers the progress as it stands (store/standing.hpp
// `standing_of`): a part whose invoice was returned in full is not paid. It
// is a read derived from the row and the returns of the invoices the row
// names (one look-up each while none of them is returned), so every rule
// that asks whether a part is paid reads the same standing, and a writer
// that saves what it read stores it. `load_stored_bill` is the row as
// stored.
//
// `taken` is the money of the payments list (payment rows and House Account
// rows alike): what was paid on the bill that no invoice holds yet.
// `refund_bill` gives that money back on a manager's word: one audit row
// "bill_payments_refunded" of the order (its amount, the payment rows and
// the approver; the actor is the one who voided) and the progress deleted.
// `void_bill` is the end of a whole-order void (below).
// `invoice_order` is the order a settled invoice paid, from
// `rest_invoice_lines` (none for an invoice the restaurant did not settle).
//
// Free functions over the caller's connection or open transaction; none
// begins or ends a transaction. Failures: Internal "database error: " or
// "serialization error: " + the failure's text. One thread at a time.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos_core/base/clock.hpp"
#include "pos_core/base/decimal.hpp"
#include "pos_core/db/connection.hpp"
#include "pos_core/json/record.hpp"
#include "pos_core/json/value.hpp"
#include "restaurant_core/error.hpp"

namespace restaurant_core::store {

// One order line (or one share of it) on a paid part.
struct PaidLine {
  std::string line_id;
  std::optional<std::uint32_t> share_no;  // the share paid; none: the whole line
  bool operator==(const PaidLine&) const = default;
};

struct PaidPart {
  std::string part_id;
  std::string amount;  // decimal text: the amount the part was paid for
  std::vector<PaidLine> lines;
  // An equal share taken before the bill's invoice, once that invoice
  // carries it: the rows it was taken with, this device's as it keeps its
  // payments, another device's tagged with it as `elsewhere` rows are
  // (store/elsewhere.hpp `carry_shares`). Empty otherwise.
  std::vector<pos_core::json::Value> carried{};
  bool operator==(const PaidPart&) const = default;
};

struct BillProgress {
  pos_core::json::Value request;
  std::map<std::string, std::string> paid;
  std::string paid_amount;
  std::vector<pos_core::json::Value> payments;
  std::vector<PaidPart> parts{};
  // The payment rows of equal shares another device of the outlet took
  // before the bill's invoice (`elsewhere_row`): shown paid here, counted
  // in that device's drawer, not this one's.
  std::vector<pos_core::json::Value> elsewhere{};

  const PaidPart* part(std::string_view part_id) const;
  bool operator==(const BillProgress&) const = default;
};

// The sum of the payments list's "amount" and "on_account" texts (those that
// read as decimals); `taken_elsewhere` the same of the shares another device
// took.
pos_core::Decimal taken(const BillProgress& bill);
pos_core::Decimal taken_elsewhere(const BillProgress& bill);

// A payment row of a share taken on another device: the row as that device
// keeps it, with "part_id", "device_id" and "device_name" set;
// `elsewhere_device` / `elsewhere_part` read those back (none when absent
// or empty). A device keeps its own share rows with their "part_id".
pos_core::json::Value elsewhere_row(pos_core::json::Value row, std::string_view part_id, std::string_view device_id,
                                    std::string_view device_name);
std::optional<std::string> elsewhere_device(const pos_core::json::Value& row);
std::optional<std::string> elsewhere_part(const pos_core::json::Value& row);

// A BillProgress from a JSON value (null: none).
pos_core::json::ReadResult<std::optional<BillProgress>> read_bill(const pos_core::json::Value& value);

RestResult<std::optional<BillProgress>> standing_bill(pos_core::db::Connection& conn,
                                                      std::string_view order_local_id);
RestResult<std::optional<BillProgress>> load_stored_bill(pos_core::db::Connection& conn,
                                                         std::string_view order_local_id);
RestResult<void> save_bill(pos_core::db::Connection& conn, std::string_view order_local_id, const BillProgress& bill,
                           pos_core::clock::Instant now);
RestResult<void> delete_bill(pos_core::db::Connection& conn, std::string_view order_local_id);
// Whether this device keeps a bill progress of the order (a row of
// `rest_bill`, whatever it holds).
RestResult<bool> keeps_bill(pos_core::db::Connection& conn, std::string_view order_local_id);

inline constexpr std::string_view kBillRefunded = "bill_payments_refunded";
RestResult<void> refund_bill(pos_core::db::Connection& conn, std::string_view order_local_id,
                             std::string_view approver, const std::optional<std::string>& actor,
                             pos_core::clock::Instant now);
// A whole-order void's end of the bill: the shares held here given back as
// `refund_bill` records them (when there are any), and nothing of the bill
// left that reads as paid. Only the shares another device took and still
// holds stay on it (not those of `voiding_device`, which gives its own
// back): that money is owed back on that device.
RestResult<void> void_bill(pos_core::db::Connection& conn, std::string_view order_local_id,
                           const std::optional<std::string>& approver, const std::optional<std::string>& actor,
                           std::string_view voiding_device, pos_core::clock::Instant now);
RestResult<std::optional<std::string>> invoice_order(pos_core::db::Connection& conn,
                                                     std::string_view invoice_local_id);

}  // namespace restaurant_core::store

namespace pos_core::json {

template <>
struct Record<restaurant_core::store::PaidLine> {
  using T = restaurant_core::store::PaidLine;
  static constexpr std::string_view name = "PaidLine";
  static constexpr auto fields = std::tuple{
      field("line_id", &T::line_id, Need::Required),
      field("share_no", &T::share_no, Need::Optional),
  };
};

template <>
struct Record<restaurant_core::store::PaidPart> {
  using T = restaurant_core::store::PaidPart;
  static constexpr std::string_view name = "PaidPart";
  static constexpr auto fields = std::tuple{
      field("part_id", &T::part_id, Need::Required),
      field("amount", &T::amount, Need::Required),
      field("lines", &T::lines, Need::Required),
      field("carried", &T::carried, Need::Default),
  };
};

template <>
struct Record<restaurant_core::store::BillProgress> {
  using T = restaurant_core::store::BillProgress;
  static constexpr std::string_view name = "BillProgress";
  static ReadResult<std::map<std::string, std::string>> read_paid(const Value& v);
  static Value write_paid(const std::map<std::string, std::string>& paid);
  static constexpr auto fields = std::tuple{
      field("request", &T::request, Need::Required),
      field("paid", &T::paid, Need::Required, read_paid, write_paid),
      field("paid_amount", &T::paid_amount, Need::Required),
      field("payments", &T::payments, Need::Required),
      field("parts", &T::parts, Need::Default),
      field("elsewhere", &T::elsewhere, Need::Default),
  };
};

}  // namespace pos_core::json
