// The engine's state of one restaurant order.
//
// `OrderState` is the order's header, its lines (`Line`, each with its
// `Modifier`s, in order of addition), the ids of lines taken off while still
// new (`removed`) and its kitchen tickets (`Kot`, in order of firing). The
// engine changes it in memory; the order store keeps it whole as JSON text
// (`rest_order.state_json`) through `to_text` and `read_state`.
//
// The JSON form, through the core's record layer:
// - written as one object per record with every key in declared order, no
//   white space, none written as null, decimals as JSON strings at their own
//   scale (2.50 stays "2.50"), `paid_shares` as an object in ascending share
//   number;
// - read from an object (exact keys, unknown keys skipped, a key given twice
//   refused, required keys checked in declared order) or from an array of
//   the values in declared order (43, 26, 12 and 6 values); decimals from a
//   JSON string of plain or scientific decimal text or from a JSON number;
//   vocabularies, ids and times are taken as they stand (the engine checks
//   events, not stored states). The reader's message of the first failure
//   is returned, followed by its place in the text (" at line L column C");
//   nothing of a partly read state is kept.
//
// Equality compares every field; decimals by value (2.5 == 2.50).
// `line_amount` is qty x (rate + sum of price_delta x modifier qty), zero for
// a "cancelled" line, unrounded.
//
// Plain values: copies share nothing; safe to copy between threads.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos_core/base/decimal.hpp"
#include "pos_core/base/error.hpp"
#include "pos_core/json/record.hpp"

namespace restaurant_core::engine::model {

using pos_core::Decimal;

struct Modifier {
  std::string group;
  std::string option;
  std::optional<std::string> name;
  Decimal price_delta;
  std::optional<std::string> item_code;
  Decimal qty;
  bool operator==(const Modifier&) const = default;
};

struct Line {
  std::string line_id;
  std::string item_code;
  std::optional<std::string> item_name;
  Decimal qty;
  std::optional<std::string> uom;
  Decimal rate;
  std::vector<Modifier> modifiers;
  std::optional<std::string> notes;
  std::optional<std::int64_t> seat;
  std::optional<std::string> course;
  std::optional<std::string> station;
  std::optional<std::string> source;
  std::string status;
  std::optional<std::string> kot;
  std::optional<std::int64_t> kot_no;
  bool refired = false;
  std::optional<std::string> sent_at;
  std::optional<std::string> ready_at;
  std::optional<std::string> served_at;
  std::optional<std::string> void_reason;
  std::optional<std::string> voided_by;
  std::optional<std::string> approved_by;
  std::optional<std::string> voided_at;
  std::uint32_t share_count = 0;
  std::vector<Decimal> share_qtys;
  std::map<std::uint32_t, std::string> paid_shares;
  bool operator==(const Line&) const = default;
};

struct Kot {
  std::string local_id;
  std::optional<std::string> station;
  std::vector<std::string> line_ids;
  std::string status;
  bool rush = false;
  bool refire = false;
  std::optional<std::string> printed_no;
  std::optional<std::string> printed_at;
  std::int64_t print_count = 0;
  std::optional<std::string> fired_at;
  std::optional<std::string> bumped_at;
  std::optional<std::int64_t> kot_no;
  bool operator==(const Kot&) const = default;
};

struct OrderState {
  std::string local_id;
  std::optional<std::string> outlet;
  std::optional<std::string> device;
  std::string status;
  std::string source;
  std::string order_type;
  std::optional<std::string> order_number;
  std::optional<std::string> table;
  std::optional<std::int64_t> table_seq;
  std::optional<std::string> table_order_label;
  std::int64_t covers = 0;
  std::optional<std::string> customer;
  std::optional<std::string> customer_name;
  std::optional<std::string> customer_phone;
  std::optional<std::string> waiter;
  std::optional<std::string> notes;
  std::optional<std::string> opened_at;
  std::optional<std::string> billed_at;
  std::optional<std::string> paid_at;
  std::optional<std::string> closed_at;
  std::optional<std::string> void_reason;
  std::optional<std::string> voided_by;
  std::optional<std::string> merged_into;
  bool prepaid = false;
  std::optional<std::string> delivery_address;
  std::optional<std::string> delivery_address_text;
  std::optional<std::string> delivery_driver;
  std::optional<std::string> delivery_driver_name;
  std::optional<std::string> delivery_status;
  std::optional<std::string> delivery_assigned_at;
  std::optional<std::string> out_for_delivery_at;
  std::optional<std::string> delivered_at;
  std::optional<std::string> returned_at;
  std::optional<std::string> source_platform;
  std::optional<std::string> external_order_id;
  std::optional<std::string> qr_request;
  bool invoiced = false;
  Decimal invoiced_total;
  std::optional<std::string> sales_invoice;
  std::vector<std::string> settled_invoices;
  std::vector<Line> lines;
  std::vector<std::string> removed;
  std::vector<Kot> kots;

  // The first line / ticket whose id equals `id` byte for byte.
  const Line* line(std::string_view id) const;
  Line* line(std::string_view id);
  const Kot* kot(std::string_view id) const;
  Kot* kot(std::string_view id);

  bool operator==(const OrderState&) const = default;
};

// The compact JSON text of a state.
std::string to_text(const OrderState& state);
// A state from stored text (exactly one JSON value, white space around it).
pos_core::json::ReadResult<OrderState> read_state(std::string_view text);

// Fails (Validation "number out of range") when the amount leaves the
// decimal range; quantities and rates an event may carry can get there.
pos_core::Result<Decimal> line_amount(const Line& line);

// Field readers of the JSON form, also used by the order document.
pos_core::json::ReadResult<Decimal> read_decimal(const pos_core::json::Value& v);
pos_core::json::Value write_decimal(const Decimal& d);
pos_core::json::ReadResult<std::vector<Decimal>> read_decimals(const pos_core::json::Value& v);
pos_core::json::Value write_decimals(const std::vector<Decimal>& list);
pos_core::json::ReadResult<std::map<std::uint32_t, std::string>> read_paid_shares(const pos_core::json::Value& v);
pos_core::json::Value write_paid_shares(const std::map<std::uint32_t, std::string>& shares);

}  // namespace restaurant_core::engine::model

namespace pos_core::json {


template <>
struct Record<::restaurant_core::engine::model::Modifier> {
  using T = ::restaurant_core::engine::model::Modifier;
  static constexpr std::string_view name = "Modifier";
  static constexpr auto fields = std::tuple{
      field("group", &T::group, Need::Required),
      field("option", &T::option, Need::Required),
      field("name", &T::name, Need::Optional),
      field("price_delta", &T::price_delta, Need::Required, ::restaurant_core::engine::model::read_decimal,
            ::restaurant_core::engine::model::write_decimal),
      field("item_code", &T::item_code, Need::Optional),
      field("qty", &T::qty, Need::Required, ::restaurant_core::engine::model::read_decimal, ::restaurant_core::engine::model::write_decimal),
  };
};

template <>
struct Record<::restaurant_core::engine::model::Line> {
  using T = ::restaurant_core::engine::model::Line;
  static constexpr std::string_view name = "Line";
  static constexpr auto fields = std::tuple{
      field("line_id", &T::line_id, Need::Required),
      field("item_code", &T::item_code, Need::Required),
      field("item_name", &T::item_name, Need::Optional),
      field("qty", &T::qty, Need::Required, ::restaurant_core::engine::model::read_decimal, ::restaurant_core::engine::model::write_decimal),
      field("uom", &T::uom, Need::Optional),
      field("rate", &T::rate, Need::Required, ::restaurant_core::engine::model::read_decimal, ::restaurant_core::engine::model::write_decimal),
      field("modifiers", &T::modifiers, Need::Required),
      field("notes", &T::notes, Need::Optional),
      field("seat", &T::seat, Need::Optional),
      field("course", &T::course, Need::Optional),
      field("station", &T::station, Need::Optional),
      field("source", &T::source, Need::Optional),
      field("status", &T::status, Need::Required),
      field("kot", &T::kot, Need::Optional),
      field("kot_no", &T::kot_no, Need::Optional),
      field("refired", &T::refired, Need::Required),
      field("sent_at", &T::sent_at, Need::Optional),
      field("ready_at", &T::ready_at, Need::Optional),
      field("served_at", &T::served_at, Need::Optional),
      field("void_reason", &T::void_reason, Need::Optional),
      field("voided_by", &T::voided_by, Need::Optional),
      field("approved_by", &T::approved_by, Need::Optional),
      field("voided_at", &T::voided_at, Need::Optional),
      field("share_count", &T::share_count, Need::Required),
      field("share_qtys", &T::share_qtys, Need::Required, ::restaurant_core::engine::model::read_decimals,
            ::restaurant_core::engine::model::write_decimals),
      field("paid_shares", &T::paid_shares, Need::Required, ::restaurant_core::engine::model::read_paid_shares,
            ::restaurant_core::engine::model::write_paid_shares),
  };
};

template <>
struct Record<::restaurant_core::engine::model::Kot> {
  using T = ::restaurant_core::engine::model::Kot;
  static constexpr std::string_view name = "Kot";
  static constexpr auto fields = std::tuple{
      field("local_id", &T::local_id, Need::Required),
      field("station", &T::station, Need::Optional),
      field("line_ids", &T::line_ids, Need::Required),
      field("status", &T::status, Need::Required),
      field("rush", &T::rush, Need::Required),
      field("refire", &T::refire, Need::Required),
      field("printed_no", &T::printed_no, Need::Optional),
      field("printed_at", &T::printed_at, Need::Optional),
      field("print_count", &T::print_count, Need::Required),
      field("fired_at", &T::fired_at, Need::Optional),
      field("bumped_at", &T::bumped_at, Need::Optional),
      field("kot_no", &T::kot_no, Need::Optional),
  };
};

template <>
struct Record<::restaurant_core::engine::model::OrderState> {
  using T = ::restaurant_core::engine::model::OrderState;
  static constexpr std::string_view name = "OrderState";
  static constexpr auto fields = std::tuple{
      field("local_id", &T::local_id, Need::Required),
      field("outlet", &T::outlet, Need::Optional),
      field("device", &T::device, Need::Optional),
      field("status", &T::status, Need::Required),
      field("source", &T::source, Need::Required),
      field("order_type", &T::order_type, Need::Required),
      field("order_number", &T::order_number, Need::Optional),
      field("table", &T::table, Need::Optional),
      field("table_seq", &T::table_seq, Need::Optional),
      field("table_order_label", &T::table_order_label, Need::Optional),
      field("covers", &T::covers, Need::Required),
      field("customer", &T::customer, Need::Optional),
      field("customer_name", &T::customer_name, Need::Optional),
      field("customer_phone", &T::customer_phone, Need::Optional),
      field("waiter", &T::waiter, Need::Optional),
      field("notes", &T::notes, Need::Optional),
      field("opened_at", &T::opened_at, Need::Optional),
      field("billed_at", &T::billed_at, Need::Optional),
      field("paid_at", &T::paid_at, Need::Optional),
      field("closed_at", &T::closed_at, Need::Optional),
      field("void_reason", &T::void_reason, Need::Optional),
      field("voided_by", &T::voided_by, Need::Optional),
      field("merged_into", &T::merged_into, Need::Optional),
      field("prepaid", &T::prepaid, Need::Required),
      field("delivery_address", &T::delivery_address, Need::Optional),
      field("delivery_address_text", &T::delivery_address_text, Need::Optional),
      field("delivery_driver", &T::delivery_driver, Need::Optional),
      field("delivery_driver_name", &T::delivery_driver_name, Need::Optional),
      field("delivery_status", &T::delivery_status, Need::Optional),
      field("delivery_assigned_at", &T::delivery_assigned_at, Need::Optional),
      field("out_for_delivery_at", &T::out_for_delivery_at, Need::Optional),
      field("delivered_at", &T::delivered_at, Need::Optional),
      field("returned_at", &T::returned_at, Need::Optional),
      field("source_platform", &T::source_platform, Need::Optional),
      field("external_order_id", &T::external_order_id, Need::Optional),
      field("qr_request", &T::qr_request, Need::Optional),
      field("invoiced", &T::invoiced, Need::Required),
      field("invoiced_total", &T::invoiced_total, Need::Required, ::restaurant_core::engine::model::read_decimal,
            ::restaurant_core::engine::model::write_decimal),
      field("sales_invoice", &T::sales_invoice, Need::Optional),
      field("settled_invoices", &T::settled_invoices, Need::Required),
      field("lines", &T::lines, Need::Required),
      field("removed", &T::removed, Need::Required),
      field("kots", &T::kots, Need::Required),
  };
};

}  // namespace pos_core::json
