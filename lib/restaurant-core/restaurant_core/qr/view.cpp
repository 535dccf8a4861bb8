/*
 * Turns a stored QR row into the view shown to staff, and writes and reads that view as JSON. The
 * status is settled first, then the record's fields are copied, with the row's own decision
 * overriding the server's values, and each line's modifiers are converted one by one. Nothing is
 * cached or changed in the row, so expiry is worked out anew on every call from the `now` passed
 * in.
 */
#include "restaurant_core/qr/view.hpp"

namespace restaurant_core::qr {

namespace json = pos_core::json;
using pos_core::clock::Instant;

namespace {

// The received time of a row: the `iso` form, or any RFC 3339 date-time with
// an offset, in UTC.
std::optional<Instant> received_time(std::string_view text) {
  if (auto at = pos_core::clock::parse_iso(text)) return at;
  const bool zulu = !text.empty() && (text.back() == 'Z' || text.back() == 'z');
  // In "+03:00" the sign stands six characters from the end and the colon three. The size check
  // comes first to keep these indexes inside the text.
  const bool offset = text.size() > 6 && (text[text.size() - 6] == '+' || text[text.size() - 6] == '-') &&
                      text[text.size() - 3] == ':';
  // Text with no zone is refused, because its clock time would otherwise be taken for UTC and
  // shift the expiry by the local offset.
  if (!zulu && !offset) return std::nullopt;
  // Index 10 is the separator right after a ten-character date such as 2025-03-01; a space there
  // is not accepted.
  if (text.size() < 11 || (text[10] != 'T' && text[10] != 't')) return std::nullopt;
  auto naive = pos_core::clock::parse_server_time(text);
  if (!naive) return std::nullopt;
  return Instant(naive->time_since_epoch());
}

// now - received > minutes, in 128 bits so that no window and no distance
// between two instants can overflow.
bool past_window(Instant now, Instant received, std::int64_t minutes) {
  // One operand is widened before the subtraction, so the difference itself is taken in 128 bits.
  // Both sides are nanoseconds: 30 minutes is 1,800,000,000,000.
  const __int128 elapsed =
      static_cast<__int128>(now.time_since_epoch().count()) - received.time_since_epoch().count();
  const __int128 window = static_cast<__int128>(minutes) * 60 * 1'000'000'000;
  return elapsed > window;
}

// The fallback applies field by field: a decision that names who decided but no reason still takes
// the reason from the record. An empty string counts as a named value.
std::optional<std::string> decided(const std::optional<QrDecision>& decision,
                                   std::optional<std::string> QrDecision::*member,
                                   const std::optional<std::string>& fallback) {
  if (decision && (*decision).*member) return (*decision).*member;
  return fallback;
}

}  // namespace

std::int64_t expiry_window(std::optional<std::int64_t> expire_minutes) {
  return expire_minutes && *expire_minutes > 0 ? *expire_minutes : kDefaultExpireMinutes;
}

std::optional<std::string> text_of(const json::Value& value, std::string_view key) {
  if (!value.is_object()) return std::nullopt;
  const json::Value* member = value.find(key);
  if (!member) return std::nullopt;
  if (const auto* s = member->if_string()) return *s;
  if (member->is_number()) return json::to_string(*member);
  return std::nullopt;
}

std::optional<QrModifierView> modifier_view(const json::Value& entry) {
  auto group = text_of(entry, "group");
  auto option = text_of(entry, "option");
  if (!group || !option) return std::nullopt;
  QrModifierView m;
  m.group = std::move(*group);
  m.option = std::move(*option);
  m.name = text_of(entry, "name");
  // The defaults also cover null and values of other types, as text_of gives none for them: a qty
  // of true becomes "1".
  m.price_delta = text_of(entry, "price_delta").value_or("0");
  m.item_code = text_of(entry, "item_code");
  m.qty = text_of(entry, "qty").value_or("1");
  return m;
}

// These keys are the stored form, with price_delta and item_code, unlike the priceDelta and
// itemCode written for a view. The two forms are not interchangeable.
json::Value modifier_entry(const QrModifierView& m) {
  json::Value entry = json::Value::object();
  entry.push_member("group", m.group);
  entry.push_member("option", m.option);
  if (m.name) entry.push_member("name", *m.name);
  entry.push_member("price_delta", m.price_delta);
  if (m.item_code) entry.push_member("item_code", *m.item_code);
  entry.push_member("qty", m.qty);
  return entry;
}

QrRequestView view(const QrRow& row, Instant now, std::int64_t expire_minutes) {
  const QrRecord& r = row.record;
  QrRequestView v;
  v.status = row.status_in_force();
  if (v.status == kPending) {
    // An unreadable time falls back to `now`, so the elapsed time is 0 and no window of 0 or more
    // is ever passed.
    const Instant received = received_time(row.first_seen).value_or(now);
    if (past_window(now, received, expire_minutes)) v.status = "expired";
  }
  v.name = r.name;
  v.kind = r.kind;
  v.request_no = r.request_no;
  v.table = r.table;
  v.table_label = r.table_label;
  v.guest_name = r.guest_name;
  v.guest_phone = r.guest_phone;
  v.language = r.language;
  v.subtotal = r.subtotal;
  v.total = r.total;
  v.received_at = row.first_seen;
  v.decided_by = decided(row.decision, &QrDecision::by, r.decided_by);
  v.reject_reason = decided(row.decision, &QrDecision::reason, r.reject_reason);
  v.order_local_id = decided(row.decision, &QrDecision::order_local_id, r.order_local_id);
  v.lines.reserve(r.lines.size());
  for (const QrRecordLine& line : r.lines) {
    QrLineView l;
    l.line_no = line.line_no;
    l.item_code = line.item_code;
    // Only a missing name is replaced by the item code; an empty name stays empty.
    l.item_name = line.item_name.value_or(line.item_code);
    l.item_name_ar = line.item_name_ar;
    l.qty = line.qty;
    l.uom = line.uom;
    l.rate = line.rate;
    l.amount = line.amount;
    // An entry without a group or option is skipped, so one bad modifier does not cost the line or
    // the request.
    for (const json::Value& entry : line.modifiers)
      if (auto m = modifier_view(entry)) l.modifiers.push_back(std::move(*m));
    l.notes = line.notes;
    v.lines.push_back(std::move(l));
  }
  v.pending_sync = row.local_status.has_value();
  return v;
}

std::string QrRequestView::body() const { return json::to_text(*this); }

json::Value to_json(const QrRequestView& view) { return json::to_value(view); }

json::ReadResult<QrRequestView> read_view(const json::Value& v) { return json::read<QrRequestView>(v); }

json::ReadResult<std::vector<QrRequestView>> read_views(const json::Value& v) {
  return json::Codec<std::vector<QrRequestView>>::read(v);
}

// Appends each view to a single buffer, with commas only between elements, so an empty list gives
// "[]".
std::string list_body(const std::vector<QrRequestView>& views) {
  std::string out = "[";
  for (std::size_t i = 0; i < views.size(); ++i) {
    if (i) out += ',';
    json::write_text(views[i], out);
  }
  out += ']';
  return out;
}

}  // namespace restaurant_core::qr
