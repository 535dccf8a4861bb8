// Reading an order event's payload into typed data.
//
// `validate` takes the operation name ("create", "update", "fire", "void",
// "transfer", "close"; compared exactly) and the JSON payload, and gives the
// typed `OrderEvent` or the first refusal: an EngineError of kind invalid
// whose message starts with the path of the offending field (local_id,
// payload.covers, ops[0].line.rate, items[1].modifiers[0].qty). It reads
// only the payload: no database, no clock, no till context. Whether the
// change is allowed for the order's state is decided later by the engine.
//
// What callers may rely on:
// - Every text is trimmed of Unicode white space and measured in characters;
//   every list, text and number has a limit, and a limit is a refusal, never
//   a truncation. Work and memory are bounded by those limits (200 update
//   operations, 500 lines or line ids, 50 modifiers or tickets, 32 bytes of
//   decimal text), whatever the payload holds.
// - The order ids of an event (`local_id` of every operation and a
//   transfer's `merge_into`) follow the rule the outbox keeps for queued
//   events: 1 to 64 ASCII letters, digits and "-", starting with a letter
//   or digit. So an accepted event can always be queued. Other ids (lines,
//   tickets, invoices, QR requests) are 1 to 140 characters of ASCII
//   letters, digits, ".", "_", ":" and "-", starting with a letter or digit.
// - Times come out as UTC RFC 3339 text ("2024-05-01T09:30:00Z", see
//   times.hpp); decimals as Decimal values at the scale they were written.
//
// The field readers are exposed for the other event readers and for tests;
// `value` arguments are the member looked up (nullptr when absent).
//
// Pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "pos_core/base/decimal.hpp"
#include "pos_core/json/schema_fwd.hpp"
#include "pos_core/json/value.hpp"
#include "restaurant_core/engine/error.hpp"
#include "restaurant_core/engine/model.hpp"

namespace restaurant_core::engine::validate {

using pos_core::Decimal;
using pos_core::json::Value;

inline constexpr std::size_t kIdMax = 140;
inline constexpr std::size_t kOrderIdMax = 64;
inline constexpr std::size_t kListMax = 500;
inline constexpr std::size_t kOpsMax = 200;
inline constexpr std::size_t kModifiersMax = 50;
inline constexpr std::size_t kTicketsMax = 50;
inline constexpr std::size_t kDecimalBytesMax = 32;

// ---- typed data -----------------------------------------------------------------

// One new item line.
struct LineInput {
  Decimal qty;
  Decimal rate;
  std::string line_id;
  std::string item_code;
  std::optional<std::string> item_name;
  std::optional<std::string> uom;
  std::vector<model::Modifier> modifiers;
  std::optional<std::string> notes;
  std::optional<std::int64_t> seat;
  std::optional<std::string> course;
  std::optional<std::string> station;
  std::optional<std::string> source;
  bool operator==(const LineInput&) const = default;
};

enum class HeaderKey {
  OrderNumber,
  OrderType,
  Table,
  Covers,
  Customer,
  CustomerName,
  CustomerPhone,
  Waiter,
  Notes,
  SourcePlatform,
};

// The payload key of a header field: "order_number", ...
std::string_view header_key_text(HeaderKey key);

// One order header field and its new value; no value clears the field.
// `covers` carries the value of HeaderKey::Covers, `text` that of the others.
struct HeaderField {
  HeaderKey key = HeaderKey::OrderNumber;
  std::optional<std::string> text;
  std::optional<std::int64_t> covers;
  bool operator==(const HeaderField&) const = default;
};

// A value that may be left out, cleared, or given.
struct Given {
  bool present = false;
  std::optional<std::string> value;  // none with `present`: cleared
  bool operator==(const Given&) const = default;
};

struct AddOp {
  LineInput line;
  bool operator==(const AddOp&) const = default;
};
struct RemoveOp {
  std::string line_id;
  bool operator==(const RemoveOp&) const = default;
};
struct QtyOp {
  std::string line_id;
  Decimal qty;
  bool operator==(const QtyOp&) const = default;
};
struct NotesOp {
  std::string line_id;
  std::optional<std::string> notes;
  bool operator==(const NotesOp&) const = default;
};
struct ModifiersOp {
  std::string line_id;
  std::vector<model::Modifier> modifiers;
  bool operator==(const ModifiersOp&) const = default;
};
struct SeatOp {
  std::string line_id;
  std::optional<std::int64_t> seat;
  bool operator==(const SeatOp&) const = default;
};
struct CourseOp {
  std::string line_id;
  std::optional<std::string> course;
  bool operator==(const CourseOp&) const = default;
};
struct StatusOp {
  std::vector<std::string> line_ids;
  std::string status;  // accepted, preparing, ready, served
  std::optional<std::string> at;
  bool operator==(const StatusOp&) const = default;
};
struct HeaderOp {
  std::vector<HeaderField> fields;  // one or more, in the fixed key order
  bool operator==(const HeaderOp&) const = default;
};
struct ConfirmOp {
  bool operator==(const ConfirmOp&) const = default;
};
struct BillOp {
  std::optional<std::string> at;
  bool operator==(const BillOp&) const = default;
};
struct ReopenOp {
  bool operator==(const ReopenOp&) const = default;
};
enum class KotAction { Printed, Bump, Recall, Rush };
struct KotOp {
  KotAction action = KotAction::Printed;
  std::string kot;
  std::optional<std::string> at;
  bool rush = true;  // read for the rush action only
  bool operator==(const KotOp&) const = default;
};
struct SplitOp {
  std::string line_id;
  std::int64_t shares = 0;
  bool operator==(const SplitOp&) const = default;
};
struct DeliveryAddressOp {
  Given address;
  Given address_text;
  bool operator==(const DeliveryAddressOp&) const = default;
};
struct DeliveryDriverOp {
  std::optional<std::string> driver;  // none takes the driver off
  std::optional<std::string> at;
  bool operator==(const DeliveryDriverOp&) const = default;
};
struct DeliveryStatusOp {
  std::string status;  // assigned, out_for_delivery, delivered, returned
  std::optional<std::string> driver;
  std::optional<std::string> at;
  bool operator==(const DeliveryStatusOp&) const = default;
};
struct PriceOp {
  std::string line_id;
  Decimal rate;
  std::optional<std::string> approved_by;
  bool operator==(const PriceOp&) const = default;
};

using UpdateOp = std::variant<AddOp, RemoveOp, QtyOp, NotesOp, ModifiersOp, SeatOp, CourseOp, StatusOp, HeaderOp,
                              ConfirmOp, BillOp, ReopenOp, KotOp, SplitOp, DeliveryAddressOp, DeliveryDriverOp,
                              DeliveryStatusOp, PriceOp>;

struct UpdateData {
  std::string local_id;
  std::vector<UpdateOp> ops;  // 1 to 200, payload order
  bool operator==(const UpdateData&) const = default;
};

struct CreateData {
  std::optional<std::string> order_number;
  std::string order_type = "dine_in";
  std::optional<std::string> table;
  std::optional<std::int64_t> covers;
  std::optional<std::string> customer;
  std::optional<std::string> customer_name;
  std::optional<std::string> customer_phone;
  std::optional<std::string> waiter;
  std::optional<std::string> notes;
  std::string local_id;
  std::optional<std::string> outlet;
  std::string source = "pos";
  std::optional<std::string> opened_at;
  bool needs_confirmation = false;
  bool prepaid = false;
  std::optional<std::string> delivery_address;
  std::optional<std::string> delivery_address_text;
  std::optional<std::string> source_platform;
  std::optional<std::string> external_order_id;
  std::vector<LineInput> items;
  std::optional<std::int64_t> table_seq;  // 1 to 702
  std::optional<std::string> qr_request;
  bool operator==(const CreateData&) const = default;
};

struct TicketInput {
  std::optional<std::string> local_id;
  std::optional<std::string> station;
  std::vector<std::string> line_ids;
  std::optional<std::string> printed_no;
  bool rush = false;
  bool refire = false;
  std::optional<std::string> printed_at;
  bool operator==(const TicketInput&) const = default;
};

struct FireData {
  std::string local_id;
  std::optional<std::vector<TicketInput>> kots;
  std::optional<std::vector<std::string>> line_ids;
  std::optional<std::string> at;  // from "fired_at"
  bool operator==(const FireData&) const = default;
};

// One row a void's dialog showed going back ("refunds" of a void): a mode
// and an amount, of a receipt when it names one (else a share held on the
// bill), or credited back to the customer's account (no mode needed).
struct ShownRefund {
  std::optional<std::string> mode;
  Decimal amount;
  std::optional<std::string> receipt_no;
  bool on_account = false;
  bool operator==(const ShownRefund&) const = default;
};

struct VoidData {
  std::string local_id;
  std::optional<std::vector<std::string>> line_ids;
  std::string reason;
  std::optional<std::string> voided_by;
  std::optional<std::string> approved_by;
  std::optional<std::string> at;
  std::vector<ShownRefund> refunds;  // none: the dialog showed nothing going back
  bool operator==(const VoidData&) const = default;
};

struct TransferData {
  std::string local_id;
  std::optional<std::string> table;
  std::optional<std::int64_t> table_seq;
  std::optional<std::string> waiter;
  std::optional<std::string> merge_into;
  std::optional<std::vector<std::string>> line_ids;
  bool operator==(const TransferData&) const = default;
};

struct CloseData {
  std::vector<std::string> settled_by;
  std::string local_id;
  std::optional<std::string> at;
  // The dishes not sent to the kitchen that the closing screen showed and
  // leaves unsent ("unsent"); none when the close does not say.
  std::optional<std::vector<std::string>> unsent;
  bool operator==(const CloseData&) const = default;
};

using OrderEvent = std::variant<CreateData, UpdateData, FireData, VoidData, TransferData, CloseData>;

// The order's local id, whatever the operation.
const std::string& local_id_of(const OrderEvent& event);

// ---- the event readers ------------------------------------------------------------

// The payloads the readers take, as the interface sends them (each member
// as its reader above reads it; pos_core/json/schema.hpp).
pos_core::json::schema::Schema create_schema();
pos_core::json::schema::Schema update_schema();
pos_core::json::schema::Schema fire_schema();
pos_core::json::schema::Schema void_schema();
pos_core::json::schema::Schema transfer_schema();
pos_core::json::schema::Schema close_schema();

EngineResult<OrderEvent> validate(std::string_view operation, const Value& payload);

EngineResult<UpdateData> validate_update(const Value& payload);
EngineResult<VoidData> validate_void(const Value& payload);
EngineResult<CreateData> validate_create(const Value& payload);
EngineResult<FireData> validate_fire(const Value& payload);
EngineResult<TransferData> validate_transfer(const Value& payload);
EngineResult<CloseData> validate_close(const Value& payload);

EngineResult<std::vector<LineInput>> lines(const Value* value);
EngineResult<HeaderField> header_field(const Value& payload, HeaderKey key, std::string_view prefix);
EngineResult<LineInput> validate_line(const Value* value, std::string_view path);
EngineResult<std::vector<model::Modifier>> validate_modifiers(const Value* value, std::string_view path);

// A delivery order without a platform needs a name (customer or customer
// name) and a phone: the refusal text, or none.
std::optional<std::string> delivery_contact_problem(std::string_view order_type,
                                                    const std::optional<std::string>& customer,
                                                    const std::optional<std::string>& customer_name,
                                                    const std::optional<std::string>& customer_phone,
                                                    const std::optional<std::string>& source_platform);

// ---- field readers ---------------------------------------------------------------------

bool blank(const Value* value);
EngineResult<std::optional<std::string>> text(const Value& payload, std::string_view key, std::string_view path,
                                              std::size_t max, bool required);
EngineResult<std::optional<std::string>> id_value(const Value* value, std::string_view path, bool required);
EngineResult<std::string> req_id(const Value& payload, std::string_view key, std::string_view path);
// An order's id (the outbox's rule, see the header).
EngineResult<std::optional<std::string>> order_id_value(const Value* value, std::string_view path, bool required);
EngineResult<std::string> req_order_id(const Value& payload, std::string_view key, std::string_view path);
EngineResult<const pos_core::json::Array*> list(const Value* value, std::string_view path, std::size_t max,
                                                bool required);
EngineResult<std::optional<std::vector<std::string>>> line_ids(const Value* value, std::string_view path,
                                                               bool required);
EngineResult<std::optional<std::int64_t>> integer(const Value* value, std::string_view path, std::int64_t min,
                                                  std::int64_t max, bool optional);
EngineResult<std::optional<std::int64_t>> table_seq(const Value& payload);
EngineResult<std::optional<std::string>> time(const Value& payload, std::string_view key, std::string_view path);
EngineResult<bool> boolean(const Value* value, std::string_view path, bool fallback);
EngineResult<std::optional<std::string>> choice(const Value& payload, std::string_view key, std::string_view path,
                                                std::span<const std::string_view> options,
                                                std::optional<std::string_view> fallback);
EngineResult<const pos_core::json::Object*> object(const Value* value, std::string_view path);
EngineResult<std::optional<Decimal>> parse_decimal(const Value* value, std::string_view path, bool optional);
EngineResult<Decimal> dec(const Value* value, std::string_view path);
// A void's "refunds": a list (at most 500) of objects, each an amount that
// is not negative, "on_account" (true or false, false when absent), a mode
// (1 to 140 characters; needed unless on account) and a receipt number
// (optional, at most 140). Absent or null is an empty list.
EngineResult<std::vector<ShownRefund>> shown_refunds(const Value* value, std::string_view path);
// A value as a message shows it: a text in single quotes as received, any
// other value as compact JSON.
std::string py_repr(const Value& value);

}  // namespace restaurant_core::engine::validate
