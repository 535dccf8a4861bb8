// A guest QR request as staff see it: the answer of the QR commands and of
// the outlet hub's QR methods.
//
// `view` builds it from a stored row: the status in force (this device's
// decision while the server lacks it, else the server's), shown "expired"
// for a pending request received more than the window ago (at exactly the
// window it is still pending; a first-seen time that is no RFC 3339 text
// never expires); who decided, the reason and the order from the stored
// decision where it names them, else from the server's record; the lines
// with their modifiers. Amounts and quantities stay the server's text.
//
// Written views carry every key in field order, absent values as null. The
// reader (a paired till reading its hub's answer) needs the keys that are
// never null, ignores unknown keys and reads missing optional keys as none.
//
// Pure functions over plain values; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos_core/base/clock.hpp"
#include "pos_core/json/record.hpp"
#include "pos_core/json/value.hpp"
#include "restaurant_core/qr/record.hpp"

namespace restaurant_core::qr {

struct QrModifierView {
  std::string group;
  std::string option;
  std::optional<std::string> name;
  std::string price_delta;
  std::optional<std::string> item_code;
  std::string qty;
  bool operator==(const QrModifierView&) const = default;
};

struct QrLineView {
  std::int64_t line_no = 0;
  std::string item_code;
  std::string item_name;
  std::optional<std::string> item_name_ar;
  std::string qty;
  std::optional<std::string> uom;
  std::string rate;
  std::string amount;
  std::vector<QrModifierView> modifiers;
  std::optional<std::string> notes;
  bool operator==(const QrLineView&) const = default;
};

struct QrRequestView {
  std::string name;
  std::string kind;
  std::string status;
  std::int64_t request_no = 0;
  std::optional<std::string> table;
  std::optional<std::string> table_label;
  std::optional<std::string> guest_name;
  std::optional<std::string> guest_phone;
  std::optional<std::string> language;
  std::vector<QrLineView> lines;
  std::string subtotal;
  std::string total;
  std::string received_at;
  std::optional<std::string> decided_by;
  std::optional<std::string> reject_reason;
  std::optional<std::string> order_local_id;
  bool pending_sync = false;
  bool operator==(const QrRequestView&) const = default;

  // The view as compact JSON text.
  std::string body() const;
};

// The default expiry window, used when the outlet sets none above 0.
inline constexpr std::int64_t kDefaultExpireMinutes = 30;
// The window of a setting: the setting when above 0, else 30 minutes.
std::int64_t expiry_window(std::optional<std::int64_t> expire_minutes);

// The text of one member of an object: a string itself, a number as the
// JSON writer prints it (2.5, 2.0, 7); none for anything else.
std::optional<std::string> text_of(const pos_core::json::Value& value, std::string_view key);
// One modifier entry, or none when it lacks a group or an option.
std::optional<QrModifierView> modifier_view(const pos_core::json::Value& entry);
// The modifier entry of a view, in the form the guest's entries are stored
// (what modifier_view reads back).
pos_core::json::Value modifier_entry(const QrModifierView& m);
// The view of a stored row at `now` with a window of `expire_minutes`.
QrRequestView view(const QrRow& row, pos_core::clock::Instant now, std::int64_t expire_minutes);

pos_core::json::Value to_json(const QrRequestView& view);
pos_core::json::ReadResult<QrRequestView> read_view(const pos_core::json::Value& v);
pos_core::json::ReadResult<std::vector<QrRequestView>> read_views(const pos_core::json::Value& v);
// A JSON array of views as compact text.
std::string list_body(const std::vector<QrRequestView>& views);

}  // namespace restaurant_core::qr

namespace pos_core::json {

template <>
struct Record<restaurant_core::qr::QrModifierView> {
  using M = restaurant_core::qr::QrModifierView;
  static constexpr std::string_view name = "QrModifierView";
  static constexpr auto fields = std::tuple{
      field("group", &M::group, Need::Required),
      field("option", &M::option, Need::Required),
      field("name", &M::name, Need::Default),
      field("priceDelta", &M::price_delta, Need::Required),
      field("itemCode", &M::item_code, Need::Default),
      field("qty", &M::qty, Need::Required),
  };
};

template <>
struct Record<restaurant_core::qr::QrLineView> {
  using L = restaurant_core::qr::QrLineView;
  static constexpr std::string_view name = "QrLineView";
  static constexpr auto fields = std::tuple{
      field("lineNo", &L::line_no, Need::Required),
      field("itemCode", &L::item_code, Need::Required),
      field("itemName", &L::item_name, Need::Required),
      field("itemNameAr", &L::item_name_ar, Need::Default),
      field("qty", &L::qty, Need::Required),
      field("uom", &L::uom, Need::Default),
      field("rate", &L::rate, Need::Required),
      field("amount", &L::amount, Need::Required),
      field("modifiers", &L::modifiers, Need::Required),
      field("notes", &L::notes, Need::Default),
  };
};

template <>
struct Record<restaurant_core::qr::QrRequestView> {
  using V = restaurant_core::qr::QrRequestView;
  static constexpr std::string_view name = "QrRequestView";
  static constexpr auto fields = std::tuple{
      field("name", &V::name, Need::Required),
      field("kind", &V::kind, Need::Required),
      field("status", &V::status, Need::Required),
      field("requestNo", &V::request_no, Need::Required),
      field("table", &V::table, Need::Default),
      field("tableLabel", &V::table_label, Need::Default),
      field("guestName", &V::guest_name, Need::Default),
      field("guestPhone", &V::guest_phone, Need::Default),
      field("language", &V::language, Need::Default),
      field("lines", &V::lines, Need::Required),
      field("subtotal", &V::subtotal, Need::Required),
      field("total", &V::total, Need::Required),
      field("receivedAt", &V::received_at, Need::Required),
      field("decidedBy", &V::decided_by, Need::Default),
      field("rejectReason", &V::reject_reason, Need::Default),
      field("orderLocalId", &V::order_local_id, Need::Default),
      field("pendingSync", &V::pending_sync, Need::Required),
  };
};

}  // namespace pos_core::json
