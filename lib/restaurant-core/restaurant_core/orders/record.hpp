// The order document: how one order is shown and exchanged.
//
// `OrderRecord` (with `DeliveryRecord`, `OrderLineRecord`,
// `LineModifierRecord`, `LineShareRecord` and `KotRecord`) is what the till
// interface receives from the order commands, what the outlet hub sends to
// paired tills and what the server's pulled orders arrive as. It is not the
// stored form of an order (the store keeps the engine state); it carries
// every decimal as text at the currency precision (money) or in its
// shortest form (quantities), flags as the integers 0 and 1, and every key
// every time (missing values as null, the delivery block as null for an
// order that is not a delivery).
//
// Written as compact text in the declared key order (`body`, the answer of
// a command that returns one order), or as a JSON value with sorted keys
// (json::to_sorted_value). Read from a JSON value: unknown keys skipped at
// every level, a missing key that the document requires fails the read
// (naming it), every other missing key takes its default ("0" for amounts,
// "1" for a modifier's qty, 0 for counts and flags, empty lists, null).
//
// Conversions with the engine state:
// - `order_record` makes the document; the subtotal and line amounts come
//   from model::line_amount (cancelled lines count nothing) rounded half to
//   even at `places`. It fails only when an amount leaves the decimal range.
// - `state_from_record` makes a state from a document that came from
//   elsewhere, reading its decimal texts (share quantities, modifiers' price
//   and qty, the line's qty and rate, line by line, then the invoiced total)
//   and stopping at the first that does not read, with Internal
//   "restaurant_order: invalid <label> <quoted text>".
// - `fmt` writes a money value at `places` decimals (half to even, never a
//   negative zero); `dec` reads a decimal text back.
//
// Plain values and pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos_core/base/decimal.hpp"
#include "pos_core/json/record.hpp"
#include "restaurant_core/engine/model.hpp"
#include "restaurant_core/error.hpp"

namespace restaurant_core::record {

struct DeliveryRecord {
  std::optional<std::string> address;
  std::optional<std::string> address_text;
  std::optional<std::string> driver;
  std::optional<std::string> driver_name;
  std::optional<std::string> status;
  std::optional<std::string> assigned_at;
  std::optional<std::string> out_for_delivery_at;
  std::optional<std::string> delivered_at;
  std::optional<std::string> returned_at;
  bool operator==(const DeliveryRecord&) const = default;
};

struct LineModifierRecord {
  std::string group;
  std::string option;
  std::optional<std::string> name;
  std::string price_delta = "0";
  std::optional<std::string> item_code;
  std::string qty = "1";
  bool operator==(const LineModifierRecord&) const = default;
};

struct LineShareRecord {
  std::uint32_t share_no = 0;
  std::string qty;
  std::optional<std::string> sales_invoice;
  bool operator==(const LineShareRecord&) const = default;
};

struct OrderLineRecord {
  std::string line_id;
  std::string item_code;
  std::optional<std::string> item_name;
  std::string qty;
  std::optional<std::string> uom;
  std::string rate;
  std::string amount = "0";
  std::vector<LineModifierRecord> modifiers;
  std::optional<std::string> notes;
  std::optional<std::int64_t> seat;
  std::optional<std::string> course;
  std::optional<std::string> station;
  std::string status;
  std::optional<std::string> kot;
  std::optional<std::int64_t> kot_no;
  std::int64_t refired = 0;
  std::optional<std::string> sent_at;
  std::optional<std::string> ready_at;
  std::optional<std::string> served_at;
  std::optional<std::string> voided_at;
  std::optional<std::string> void_reason;
  std::optional<std::string> voided_by;
  std::optional<std::string> approved_by;
  std::optional<std::string> source;
  std::uint32_t share_count = 0;
  std::vector<LineShareRecord> shares;
  bool operator==(const OrderLineRecord&) const = default;
};

struct KotRecord {
  std::string local_id;
  std::optional<std::string> station;
  std::int64_t kot_no = 0;
  std::optional<std::string> printed_no;
  std::string status;
  std::int64_t rush = 0;
  std::int64_t refire = 0;
  std::optional<std::string> fired_at;
  std::optional<std::string> bumped_at;
  std::optional<std::string> printed_at;
  std::int64_t print_count = 0;
  bool operator==(const KotRecord&) const = default;
};

struct OrderRecord {
  std::string name;
  std::string local_id;
  std::string status;
  std::string source;
  std::string order_type;
  std::optional<std::string> order_number;
  std::optional<std::string> table;
  std::int64_t covers = 0;
  std::optional<std::int64_t> table_seq;
  std::optional<std::string> table_order_label;
  std::optional<std::string> customer;
  std::optional<std::string> customer_name;
  std::optional<std::string> customer_phone;
  std::optional<std::string> waiter;
  std::optional<std::string> notes;
  std::optional<std::string> opened_at;
  std::optional<std::string> billed_at;
  std::optional<std::string> paid_at;
  std::optional<std::string> closed_at;
  std::string subtotal = "0";
  std::string invoiced_total = "0";
  // What the guest pays, taxes included, where the answer prices it (the
  // order lists of the screens); never stored.
  std::optional<std::string> grand_total;
  std::optional<std::string> sales_invoice;
  std::optional<std::string> merged_into;
  std::optional<std::string> device;
  std::int64_t prepaid = 0;
  std::optional<std::string> source_platform;
  std::optional<std::string> external_order_id;
  std::optional<std::string> qr_request;
  std::optional<std::string> void_reason;
  std::optional<std::string> voided_by;
  std::vector<std::string> removed_line_ids;
  std::optional<DeliveryRecord> delivery;
  std::vector<OrderLineRecord> lines;
  std::vector<KotRecord> kots;
  std::string modified;

  // The answer body of a command that returns one order: the compact text.
  std::string body() const;
  bool operator==(const OrderRecord&) const = default;
};

inline std::string zero() { return "0"; }
inline std::string one() { return "1"; }

std::string fmt(const pos_core::Decimal& value, std::uint32_t places);
RestResult<pos_core::Decimal> dec(std::string_view text, std::string_view label);

RestResult<OrderRecord> order_record(const engine::model::OrderState& state, std::uint32_t places,
                                     const std::optional<std::string>& erp_name, std::string_view modified);
RestResult<engine::model::OrderState> state_from_record(const OrderRecord& record,
                                                        const std::optional<std::string>& outlet);

pos_core::json::ReadResult<OrderRecord> read_order(const pos_core::json::Value& value);
pos_core::json::ReadResult<std::vector<OrderRecord>> read_orders(const pos_core::json::Value& value);
pos_core::json::ReadResult<KotRecord> read_kot(const pos_core::json::Value& value);
pos_core::json::ReadResult<std::vector<KotRecord>> read_kots(const pos_core::json::Value& value);

}  // namespace restaurant_core::record

namespace pos_core::json {

template <>
struct Record<restaurant_core::record::DeliveryRecord> {
  using T = restaurant_core::record::DeliveryRecord;
  static constexpr std::string_view name = "DeliveryRecord";
  static constexpr auto fields = std::tuple{
      field("address", &T::address),
      field("address_text", &T::address_text),
      field("driver", &T::driver),
      field("driver_name", &T::driver_name),
      field("status", &T::status),
      field("assigned_at", &T::assigned_at),
      field("out_for_delivery_at", &T::out_for_delivery_at),
      field("delivered_at", &T::delivered_at),
      field("returned_at", &T::returned_at),
  };
};

template <>
struct Record<restaurant_core::record::LineModifierRecord> {
  using T = restaurant_core::record::LineModifierRecord;
  static constexpr std::string_view name = "LineModifierRecord";
  static constexpr auto fields = std::tuple{
      field("group", &T::group, Need::Required),
      field("option", &T::option, Need::Required),
      field("name", &T::name),
      field("price_delta", &T::price_delta),
      field("item_code", &T::item_code),
      field("qty", &T::qty),
  };
};

template <>
struct Record<restaurant_core::record::LineShareRecord> {
  using T = restaurant_core::record::LineShareRecord;
  static constexpr std::string_view name = "LineShareRecord";
  static constexpr auto fields = std::tuple{
      field("share_no", &T::share_no, Need::Required),
      field("qty", &T::qty, Need::Required),
      field("sales_invoice", &T::sales_invoice),
  };
};

template <>
struct Record<restaurant_core::record::OrderLineRecord> {
  using T = restaurant_core::record::OrderLineRecord;
  static constexpr std::string_view name = "OrderLineRecord";
  static constexpr auto fields = std::tuple{
      field("line_id", &T::line_id, Need::Required),
      field("item_code", &T::item_code, Need::Required),
      field("item_name", &T::item_name),
      field("qty", &T::qty, Need::Required),
      field("uom", &T::uom),
      field("rate", &T::rate, Need::Required),
      field("amount", &T::amount),
      field("modifiers", &T::modifiers),
      field("notes", &T::notes),
      field("seat", &T::seat),
      field("course", &T::course),
      field("station", &T::station),
      field("status", &T::status, Need::Required),
      field("kot", &T::kot),
      field("kot_no", &T::kot_no),
      field("refired", &T::refired),
      field("sent_at", &T::sent_at),
      field("ready_at", &T::ready_at),
      field("served_at", &T::served_at),
      field("voided_at", &T::voided_at),
      field("void_reason", &T::void_reason),
      field("voided_by", &T::voided_by),
      field("approved_by", &T::approved_by),
      field("source", &T::source),
      field("share_count", &T::share_count),
      field("shares", &T::shares),
  };
};

template <>
struct Record<restaurant_core::record::KotRecord> {
  using T = restaurant_core::record::KotRecord;
  static constexpr std::string_view name = "KotRecord";
  static constexpr auto fields = std::tuple{
      field("local_id", &T::local_id, Need::Required),
      field("station", &T::station),
      field("kot_no", &T::kot_no),
      field("printed_no", &T::printed_no),
      field("status", &T::status, Need::Required),
      field("rush", &T::rush),
      field("refire", &T::refire),
      field("fired_at", &T::fired_at),
      field("bumped_at", &T::bumped_at),
      field("printed_at", &T::printed_at),
      field("print_count", &T::print_count),
  };
};

template <>
struct Record<restaurant_core::record::OrderRecord> {
  using T = restaurant_core::record::OrderRecord;
  static constexpr std::string_view name = "OrderRecord";
  static constexpr auto fields = std::tuple{
      field("name", &T::name, Need::Required),
      field("local_id", &T::local_id, Need::Required),
      field("status", &T::status, Need::Required),
      field("source", &T::source, Need::Required),
      field("order_type", &T::order_type, Need::Required),
      field("order_number", &T::order_number),
      field("table", &T::table),
      field("covers", &T::covers),
      field("table_seq", &T::table_seq),
      field("table_order_label", &T::table_order_label),
      field("customer", &T::customer),
      field("customer_name", &T::customer_name),
      field("customer_phone", &T::customer_phone),
      field("waiter", &T::waiter),
      field("notes", &T::notes),
      field("opened_at", &T::opened_at),
      field("billed_at", &T::billed_at),
      field("paid_at", &T::paid_at),
      field("closed_at", &T::closed_at),
      field("subtotal", &T::subtotal),
      field("invoiced_total", &T::invoiced_total),
      field("sales_invoice", &T::sales_invoice),
      field("merged_into", &T::merged_into),
      field("device", &T::device),
      field("prepaid", &T::prepaid),
      field("source_platform", &T::source_platform),
      field("external_order_id", &T::external_order_id),
      field("qr_request", &T::qr_request),
      field("void_reason", &T::void_reason),
      field("voided_by", &T::voided_by),
      field("removed_line_ids", &T::removed_line_ids),
      field("delivery", &T::delivery),
      field("lines", &T::lines),
      field("kots", &T::kots),
      field("modified", &T::modified),
      field("grand_total", &T::grand_total, Need::Default).skip_null(),
  };
};

}  // namespace pos_core::json
