/*
 * Reads the JSON payload of an order event into typed data, or refuses it with a message that
 * names the member at fault, and describes the accepted payloads as schemas. validate picks an
 * event reader by operation name; that reader calls small field readers, each given a value and
 * the path to show in messages. The first refusal is passed up through TRY, so a payload yields
 * one message and no partial data, and the order of the reads decides which one. Stored orders are
 * not consulted here, so rules on an order's state belong to the code that applies the event. The
 * schemas share the word lists with the readers but repeat members and limits by hand, so a change
 * to one side needs the same change in the other.
 */
#include "restaurant_core/engine/validate.hpp"

#include <array>
#include <charconv>
#include <limits>
#include <unordered_set>

#include "pos_core/base/text.hpp"
#include "pos_core/json/schema.hpp"
#include "restaurant_core/engine/times.hpp"

namespace restaurant_core::engine::validate {

namespace json = pos_core::json;

namespace {

using pos_core::text::trim;

// These lists serve the readers, the refusal texts and the schemas at once. Words are compared
// exactly, with case.
constexpr std::array<std::string_view, 4> kOrderTypes = {"dine_in", "takeaway", "delivery", "quick_sale"};
constexpr std::array<std::string_view, 4> kSources = {"pos", "waiter", "qr", "online"};
constexpr std::array<std::string_view, 4> kKitchenStatuses = {"accepted", "preparing", "ready", "served"};
constexpr std::array<std::string_view, 4> kDeliveryStatuses = {"assigned", "out_for_delivery", "delivered",
                                                               "returned"};
// A name added here needs its own branch in read_op, where whatever is left at the end is read as
// a price operation, and its own entry in update_schema. The size must match too: with fewer words
// than the size says, the rest would be empty strings, and an empty "op" would be accepted.
constexpr std::array<std::string_view, 21> kOps = {
    "add",         "remove",   "qty",        "notes",     "modifiers",      "seat",
    "course",      "status",   "header",     "confirm",   "bill",           "reopen",
    "kot_printed", "kot_bump", "kot_recall", "kot_rush",  "split",          "delivery_address",
    "delivery_driver", "delivery_status", "price"};
// validate treats the name left over after its comparisons as "close", so a new operation needs a
// comparison there as well.
constexpr std::array<std::string_view, 6> kOperations = {"create", "update", "fire", "void", "transfer", "close"};

// The order here is the order of reading, and so decides which bad header member is reported
// first. SourcePlatform is left out because the create reader and the header operation each read
// it on their own.
constexpr std::array<HeaderKey, 9> kCreateHeader = {
    HeaderKey::OrderNumber, HeaderKey::OrderType,    HeaderKey::Table,         HeaderKey::Covers, HeaderKey::Customer,
    HeaderKey::CustomerName, HeaderKey::CustomerPhone, HeaderKey::Waiter, HeaderKey::Notes};

std::string joined(std::span<const std::string_view> words) {
  std::string out;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i) out += ", ";
    out += words[i];
  }
  return out;
}

// Paths grow from the outside in: "ops" becomes "ops[2]" through element_path, counted from 0, and
// then "ops[2].line" here.
std::string member_path(std::string_view path, std::string_view key) {
  std::string out(path);
  out += '.';
  out += key;
  return out;
}

std::string element_path(std::string_view path, std::size_t index) {
  return std::string(path) + "[" + std::to_string(index) + "]";
}

// Returns a bare std::unexpected, which converts to a result of whatever value type the calling
// reader has.
std::unexpected<EngineError> refuse(std::string message) { return fail(invalid(std::move(message))); }

// A missing key gives a null pointer, a JSON null gives a pointer to a null value. Most readers
// treat the two alike; the header, delivery_address and delivery_driver operations depend on the
// difference.
const Value* member(const Value& obj, std::string_view key) { return obj.find(key); }

// Unicode scalar values in valid UTF-8 (the parser checks it).
std::size_t chars(std::string_view s) {
  std::size_t n = 0;
  // Bytes of the form 10xxxxxx continue a character and are skipped, so "é", two bytes long,
  // counts as one.
  for (unsigned char c : s)
    if ((c & 0xc0) != 0x80) ++n;
  return n;
}

bool ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// 1 to `max` bytes; a letter or digit first, then letters, digits or `extra`.
bool id_shape(std::string_view s, std::size_t max, std::string_view extra) {
  // The test for empty must come first, since front() on an empty view is undefined. Each accepted
  // character is one byte, so the byte limit is also a character limit.
  if (s.empty() || s.size() > max || !ascii_alnum(s.front())) return false;
  for (char c : s)
    if (!ascii_alnum(c) && extra.find(c) == std::string_view::npos) return false;
  return true;
}

bool in(std::string_view s, std::span<const std::string_view> options) {
  for (auto o : options)
    if (o == s) return true;
  return false;
}

// An optional sign, then digits with at most one point; not the point alone.
bool decimal_form(std::string_view t) {
  // Lets "5.", ".5" and "-.5" through and turns away "", "+", "-.", "1e5" and "1,5".
  // normalised_decimal relies on this check having passed.
  std::string_view body = t;
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) body.remove_prefix(1);
  if (body.empty() || body == ".") return false;
  bool point = false;
  for (char c : body) {
    if (c == '.') {
      if (point) return false;
      point = true;
    } else if (c < '0' || c > '9') {
      return false;
    }
  }
  return true;
}

// Gives the point a digit on both sides and drops a plus sign: "5." becomes "5.0", "-.5" becomes
// "-0.5", "+.5" becomes "0.5" and "+5" becomes "5". The minus sign has to stay in front of the
// added zero, hence the separate cases.
std::string normalised_decimal(std::string_view t) {
  std::string s(t);
  if (s.ends_with('.')) s += '0';
  if (s.starts_with('.'))
    s = "0" + s;
  else if (s.starts_with("-."))
    s = "-0" + s.substr(1);
  else if (s.starts_with("+."))
    s = "0" + s.substr(1);
  if (s.starts_with('+')) s.erase(0, 1);
  return s;
}

EngineResult<std::optional<std::string>> shaped_id(const Value* value, std::string_view path, bool required,
                                                   std::size_t max, std::string_view extra,
                                                   std::string_view refusal) {
  // A blank value is either refused or returned as an empty optional. With `required` set, a
  // successful result therefore holds a value, which is what lets req_id and others dereference it
  // unchecked.
  if (blank(value)) {
    if (required) return refuse(std::string(path) + " is required");
    return std::optional<std::string>{};
  }
  if (const std::string* s = value->if_string()) {
    // The trimmed text is both checked and returned, so " L1 " and "L1" are the same id. A JSON
    // number is not turned into an id; it ends in the refusal below.
    std::string_view t = trim(*s);
    if (id_shape(t, max, extra)) return std::optional<std::string>(std::string(t));
  }
  return refuse(std::string(path) + std::string(refusal));
}

// One of `options` exactly, read from a text member; anything else refused.
EngineResult<std::string> one_of(const Value& obj, std::string_view key, std::string_view path,
                                 std::span<const std::string_view> options) {
  // Unlike choice, there is no default: a missing, null or empty member is refused too.
  const Value* v = member(obj, key);
  if (v) {
    if (const std::string* s = v->if_string(); s && in(*s, options)) return *s;
  }
  return refuse(member_path(path, key) + " must be one of " + joined(options));
}

// ---- the update operations ---------------------------------------------------------

EngineResult<std::string> op_line_id(const Value& entry, std::string_view path) {
  return req_id(entry, "line_id", member_path(path, "line_id"));
}

EngineResult<HeaderOp> read_header_op(const Value& entry, std::string_view path) {
  static constexpr std::array<HeaderKey, 9> keys = kCreateHeader;
  HeaderOp op;
  for (HeaderKey key : keys) {
    // Presence decides, not the value: {"table":null} gives a Table field without text, while a
    // missing "table" gives no field. Whoever applies the operation can so tell an attempt to
    // clear from a member left alone.
    if (!member(entry, header_key_text(key))) continue;
    op.fields.push_back(TRY(header_field(entry, key, path)));
  }
  if (member(entry, "source_platform")) {
    auto t = TRY(text(entry, "source_platform", member_path(path, "source_platform"), 140, false));
    op.fields.push_back(HeaderField{HeaderKey::SourcePlatform, std::move(t), std::nullopt});
  }
  // Keys that are not header keys do not count, so an entry with only "op" or a misspelt member
  // ends here.
  if (op.fields.empty()) return refuse(std::string(path) + " changes nothing");
  // header_field reads a null or empty order_type as no value, which suits a create payload. A
  // header operation cannot clear the type, so that case is refused here.
  for (const HeaderField& f : op.fields)
    if (f.key == HeaderKey::OrderType && !f.text)
      return refuse(member_path(path, "order_type") + " must be one of " + joined(kOrderTypes));
  return op;
}

EngineResult<KotOp> read_kot_op(const Value& entry, std::string_view path, KotAction action) {
  KotOp op;
  op.action = action;
  op.kot = TRY(req_id(entry, "kot", member_path(path, "kot")));
  op.at = TRY(time(entry, "at", member_path(path, "at")));
  // A missing "rush" means true, so {"op":"kot_rush","kot":"K1"} marks the ticket and "rush":0
  // unmarks it. For the other actions the member is not read at all.
  if (action == KotAction::Rush) op.rush = TRY(boolean(member(entry, "rush"), member_path(path, "rush"), true));
  return op;
}

EngineResult<UpdateOp> read_op(const Value* value, std::string_view path) {
  // The pointer must not be null, since it is used before object() looks at it. validate_update
  // passes the address of a list element, so what the next line really checks is the kind of
  // value.
  const Value& entry = *value;
  TRY(object(value, path));
  const Value* name = member(entry, "op");
  const std::string* op = name ? name->if_string() : nullptr;
  // Once the name is known to be in kOps, the chain of comparisons below needs no refusal of its
  // own at the end.
  if (!op || !in(*op, kOps)) return refuse(member_path(path, "op") + " must be one of " + joined(kOps));
  auto sub = [&](std::string_view key) { return member_path(path, key); };

  if (*op == "add") return UpdateOp(AddOp{TRY(validate_line(member(entry, "line"), sub("line")))});
  if (*op == "remove") return UpdateOp(RemoveOp{TRY(op_line_id(entry, path))});
  if (*op == "qty") {
    QtyOp q{TRY(op_line_id(entry, path)), {}};
    q.qty = TRY(dec(member(entry, "qty"), sub("qty")));
    // Zero is refused as well; taking a line off goes through the remove operation, which needs no
    // quantity.
    if (!q.qty.is_positive()) return refuse(std::string(path) + ".qty must be positive; remove the item instead");
    return UpdateOp(std::move(q));
  }
  if (*op == "notes") {
    NotesOp n{TRY(op_line_id(entry, path)), {}};
    // Null, missing or blank notes are accepted and arrive as no value. The course operation works
    // the same way.
    n.notes = TRY(text(entry, "notes", sub("notes"), 500, false));
    return UpdateOp(std::move(n));
  }
  if (*op == "modifiers") {
    ModifiersOp m{TRY(op_line_id(entry, path)), {}};
    // A missing or null list is read as an empty one, so the operation then carries no modifiers.
    m.modifiers = TRY(validate_modifiers(member(entry, "modifiers"), sub("modifiers")));
    return UpdateOp(std::move(m));
  }
  if (*op == "seat") {
    SeatOp s{TRY(op_line_id(entry, path)), {}};
    s.seat = TRY(integer(member(entry, "seat"), sub("seat"), 1, 999, true));
    return UpdateOp(std::move(s));
  }
  if (*op == "course") {
    CourseOp c{TRY(op_line_id(entry, path)), {}};
    c.course = TRY(text(entry, "course", sub("course"), 40, false));
    return UpdateOp(std::move(c));
  }
  if (*op == "status") {
    StatusOp s;
    // The list is required, so the optional inside the result holds a value and can be
    // dereferenced. It also holds at least one id, since a required list may not be empty.
    s.line_ids = *TRY(line_ids(member(entry, "line_ids"), sub("line_ids"), true));
    s.status = TRY(one_of(entry, "status", path, kKitchenStatuses));
    s.at = TRY(time(entry, "at", sub("at")));
    return UpdateOp(std::move(s));
  }
  if (*op == "header") return UpdateOp(TRY(read_header_op(entry, path)));
  if (*op == "confirm") return UpdateOp(ConfirmOp{});
  if (*op == "reopen") return UpdateOp(ReopenOp{});
  if (*op == "bill") return UpdateOp(BillOp{TRY(time(entry, "at", sub("at")))});
  if (*op == "kot_printed") return UpdateOp(TRY(read_kot_op(entry, path, KotAction::Printed)));
  if (*op == "kot_bump") return UpdateOp(TRY(read_kot_op(entry, path, KotAction::Bump)));
  if (*op == "kot_recall") return UpdateOp(TRY(read_kot_op(entry, path, KotAction::Recall)));
  if (*op == "kot_rush") return UpdateOp(TRY(read_kot_op(entry, path, KotAction::Rush)));
  if (*op == "split") {
    SplitOp s{TRY(op_line_id(entry, path)), 0};
    // One share is allowed and is the way to undo a split; 0 is out of range.
    s.shares = *TRY(integer(member(entry, "shares"), sub("shares"), 1, 20, false));
    return UpdateOp(std::move(s));
  }
  if (*op == "delivery_address") {
    // Either member may be sent without the other. Given{true, ...} records that a member was
    // present even if its value is null, so "address":null differs from no "address".
    bool has_address = member(entry, "address") != nullptr;
    bool has_text = member(entry, "address_text") != nullptr;
    if (!has_address && !has_text) return refuse(std::string(path) + " needs address and / or address_text");
    DeliveryAddressOp d;
    if (has_address) d.address = Given{true, TRY(text(entry, "address", sub("address"), 140, false))};
    if (has_text) d.address_text = Given{true, TRY(text(entry, "address_text", sub("address_text"), 1000, false))};
    return UpdateOp(std::move(d));
  }
  if (*op == "delivery_driver") {
    // Null is a real instruction here, to take the driver off. A missing member is refused so that
    // leaving it out cannot unassign a driver by accident; a blank string is read like null.
    if (!member(entry, "driver")) return refuse(std::string(path) + ".driver is required (null takes the driver off)");
    DeliveryDriverOp d;
    d.driver = TRY(text(entry, "driver", sub("driver"), 140, false));
    d.at = TRY(time(entry, "at", sub("at")));
    return UpdateOp(std::move(d));
  }
  if (*op == "delivery_status") {
    DeliveryStatusOp d;
    d.status = TRY(one_of(entry, "status", path, kDeliveryStatuses));
    d.driver = TRY(text(entry, "driver", sub("driver"), 140, false));
    d.at = TRY(time(entry, "at", sub("at")));
    return UpdateOp(std::move(d));
  }
  // price
  PriceOp p;
  // Reached only by "price", as the other twenty names have returned by now. The rate is read
  // before the line id, so when both are bad the message is about the rate. A rate of 0 passes.
  p.rate = TRY(dec(member(entry, "rate"), sub("rate")));
  if (p.rate.is_negative()) return refuse(std::string(path) + ".rate must not be negative");
  p.line_id = TRY(op_line_id(entry, path));
  p.approved_by = TRY(text(entry, "approved_by", sub("approved_by"), 140, false));
  return UpdateOp(std::move(p));
}

// ---- fire tickets -----------------------------------------------------------------------

EngineResult<TicketInput> read_ticket(const Value* value, std::string_view path) {
  TRY(object(value, path));
  const Value& obj = *value;
  auto sub = [&](std::string_view key) { return member_path(path, key); };
  TicketInput t;
  // A ticket may come without an id; validate_fire compares only the ids that were given.
  t.local_id = TRY(id_value(member(obj, "local_id"), sub("local_id"), false));
  t.station = TRY(text(obj, "station", sub("station"), 140, false));
  // A ticket with no lines is refused, because a required list must not be empty.
  t.line_ids = *TRY(line_ids(member(obj, "line_ids"), sub("line_ids"), true));
  t.printed_no = TRY(text(obj, "printed_no", sub("printed_no"), 40, false));
  t.rush = TRY(boolean(member(obj, "rush"), sub("rush"), false));
  t.refire = TRY(boolean(member(obj, "refire"), sub("refire"), false));
  t.printed_at = TRY(time(obj, "printed_at", sub("printed_at")));
  return t;
}

}  // namespace

// ---- field readers -------------------------------------------------------------------------

std::string_view header_key_text(HeaderKey key) {
  // The returned text is both the JSON key looked up in a payload and the last part of the path in
  // a refusal, so changing a word here changes what clients must send.
  switch (key) {
    case HeaderKey::OrderNumber: return "order_number";
    case HeaderKey::OrderType: return "order_type";
    case HeaderKey::Table: return "table";
    case HeaderKey::Covers: return "covers";
    case HeaderKey::Customer: return "customer";
    case HeaderKey::CustomerName: return "customer_name";
    case HeaderKey::CustomerPhone: return "customer_phone";
    case HeaderKey::Waiter: return "waiter";
    case HeaderKey::Notes: return "notes";
    case HeaderKey::SourcePlatform: return "source_platform";
  }
  // Reached only by a key without a case above; the function must still return something on that
  // path.
  return "notes";
}

// Accepts a null pointer, so a reader may pass member()'s answer straight in and dereference it
// once this returns false. 0 and false are values, not blanks.
bool blank(const Value* value) {
  if (!value || value->is_null()) return true;
  const std::string* s = value->if_string();
  return s && trim(*s).empty();
}

EngineResult<std::optional<std::string>> text(const Value& payload, std::string_view key, std::string_view path,
                                              std::size_t max, bool required) {
  const Value* v = member(payload, key);
  // A string of spaces counts as missing, so a text that is returned is never empty.
  if (blank(v)) {
    if (required) return refuse(std::string(path) + " is required");
    return std::optional<std::string>{};
  }
  if (const std::string* s = v->if_string()) {
    std::string_view t = trim(*s);
    // Counted after trimming and in characters, so spaces at the ends do not use up the limit and
    // accented or Arabic letters count as one each.
    if (chars(t) > max) return refuse(std::string(path) + " is longer than " + std::to_string(max) + " characters");
    return std::optional<std::string>(std::string(t));
  }
  // Numbers are not converted: "table": 5 is refused where "table": "5" passes.
  return refuse(std::string(path) + " must be a string");
}

EngineResult<std::optional<std::string>> id_value(const Value* value, std::string_view path, bool required) {
  return shaped_id(value, path, required, kIdMax, ".:_-",
                   " must be an id of letters, digits, '.', '_', ':' or '-' (at most 140)");
}

EngineResult<std::string> req_id(const Value& payload, std::string_view key, std::string_view path) {
  // Passing true for `required` is what makes the dereference valid.
  return *TRY(id_value(member(payload, key), path, true));
}

EngineResult<std::optional<std::string>> order_id_value(const Value* value, std::string_view path, bool required) {
  // Order ids are narrower than other ids: '.', ':' and '_' are refused and the length limit is
  // its own.
  return shaped_id(value, path, required, kOrderIdMax, "-", " must be an id of letters, digits or '-' (at most 64)");
}

EngineResult<std::string> req_order_id(const Value& payload, std::string_view key, std::string_view path) {
  return *TRY(order_id_value(member(payload, key), path, true));
}

// Success with a null pointer means that the list was missing or null, which callers must test
// before use. Otherwise the pointer leads into the payload, which has to outlive it. An empty list
// is returned as such unless the list is required.
EngineResult<const json::Array*> list(const Value* value, std::string_view path, std::size_t max, bool required) {
  if (!value || value->is_null()) {
    if (required) return refuse(std::string(path) + " is required");
    return static_cast<const json::Array*>(nullptr);
  }
  const json::Array* a = value->if_array();
  if (!a) return refuse(std::string(path) + " must be a list");
  if (required && a->empty()) return refuse(std::string(path) + " must not be empty");
  if (a->size() > max)
    return refuse(std::string(path) + " may have at most " + std::to_string(max) + " entries");
  return a;
}

EngineResult<std::optional<std::vector<std::string>>> line_ids(const Value* value, std::string_view path,
                                                               bool required) {
  const json::Array* a = TRY(list(value, path, kListMax, required));
  // No list and an empty list stay distinct: the first gives an empty optional, the second an
  // optional holding an empty vector.
  if (!a) return std::optional<std::vector<std::string>>{};
  std::vector<std::string> ids;
  ids.reserve(a->size());
  for (std::size_t i = 0; i < a->size(); ++i) ids.push_back(*TRY(id_value(&(*a)[i], element_path(path, i), true)));
  // The set holds views of the strings in ids, so it is filled only after ids is complete. Ids
  // were trimmed on reading, so "L1" and " L1 " count as the same line twice.
  std::unordered_set<std::string_view> seen;
  for (const std::string& id : ids)
    if (!seen.insert(id).second) return refuse(std::string(path) + " lists a line twice");
  return std::optional<std::vector<std::string>>(std::move(ids));
}

EngineResult<std::optional<std::int64_t>> integer(const Value* value, std::string_view path, std::int64_t min,
                                                  std::int64_t max, bool optional) {
  auto not_integer = [&] { return refuse(std::string(path) + " must be an integer"); };
  // Only a missing or null value counts as not given. An empty string goes on to the text case and
  // is refused, even where the number is optional.
  if (!value || value->is_null()) {
    if (optional) return std::optional<std::int64_t>{};
    return not_integer();
  }
  std::int64_t n = 0;
  switch (value->kind()) {
    case json::Kind::U64:
      // Tested before the cast, which would wrap a larger number round: 18446744073709551615 would
      // turn into -1 and be reported as too small.
      if (value->as_u64() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return not_integer();
      n = static_cast<std::int64_t>(value->as_u64());
      break;
    case json::Kind::I64: n = value->as_i64(); break;
    case json::Kind::String: {
      std::string_view t = trim(value->as_string());
      // One minus sign may lead, then digits only: "-3" passes while "+3", "3.0" and "1 000" do
      // not.
      std::string_view digits = t.starts_with('-') ? t.substr(1) : t;
      if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return not_integer();
      auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
      // Digits alone do not make a fitting number: "9223372036854775808" passes the check above,
      // and std::from_chars then reports it as out of range.
      if (ec != std::errc() || ptr != t.data() + t.size()) return not_integer();
      break;
    }
    // true and false end here and are not read as 1 and 0.
    default: return not_integer();
  }
  if (n < min) return refuse(std::string(path) + " must be >= " + std::to_string(min));
  if (n > max) return refuse(std::string(path) + " must be <= " + std::to_string(max));
  return std::optional<std::int64_t>(n);
}

EngineResult<std::optional<std::int64_t>> table_seq(const Value& payload) {
  auto n = TRY(integer(member(payload, "table_seq"), "table_seq", 0, 702, true));
  // 0 is accepted but means no sequence. It therefore does not trigger the checks that a table_seq
  // must come with a table.
  if (n && *n == 0) return std::optional<std::int64_t>{};
  return n;
}

EngineResult<std::optional<std::string>> time(const Value& payload, std::string_view key, std::string_view path) {
  const Value* v = member(payload, key);
  if (!v || v->is_null()) return std::optional<std::string>{};
  const std::string* s = v->if_string();
  if (!s) return refuse(std::string(path) + " must be an ISO-8601 time");
  // An empty string counts as not given, but one made only of spaces is refused two lines further
  // on.
  if (s->empty()) return std::optional<std::string>{};
  std::string t(trim(*s));
  if (t.empty()) return refuse(std::string(path) + " must be an ISO-8601 time");
  // Index 10 is the place right after YYYY-MM-DD, so "2026-01-05 07:08:09Z" is read like
  // "2026-01-05T07:08:09Z".
  if (t.size() > 10 && t[10] == ' ') t[10] = 'T';
  // Times leave here in UTC whatever offset was sent: 11:08:09+04:00 becomes 07:08:09Z. Code
  // further on can then compare and store one form.
  if (auto at = read_rfc3339(t)) return std::optional<std::string>(utc_text(*at));
  // A time that lacks only its zone gets a message of its own, because no zone is assumed for it.
  if (reads_zoneless(t)) return refuse(std::string(path) + " must carry a time zone (Z or +hh:mm)");
  return refuse(std::string(path) + " is not a valid ISO-8601 time: " + py_repr(*v));
}

EngineResult<bool> boolean(const Value* value, std::string_view path, bool fallback) {
  if (!value || value->is_null()) return fallback;
  if (value->is_bool()) return value->as_bool();
  // 2 falls through to the refusal, and so do the texts "true" and "". Text is not trimmed here.
  if (value->kind() == json::Kind::U64 && value->as_u64() <= 1) return value->as_u64() == 1;
  if (const std::string* s = value->if_string()) {
    if (*s == "0") return false;
    if (*s == "1") return true;
  }
  return refuse(std::string(path) + " must be true or false");
}

EngineResult<std::optional<std::string>> choice(const Value& payload, std::string_view key, std::string_view path,
                                                std::span<const std::string_view> options,
                                                std::optional<std::string_view> fallback) {
  const Value* v = member(payload, key);
  const std::string* s = v ? v->if_string() : nullptr;
  // Only a truly empty string takes the fallback; " " is compared with the options and refused.
  // Without a fallback the result is an empty optional.
  if (!v || v->is_null() || (s && s->empty())) {
    if (fallback) return std::optional<std::string>(std::string(*fallback));
    return std::optional<std::string>{};
  }
  if (s && in(*s, options)) return std::optional<std::string>(*s);
  return refuse(std::string(path) + " must be one of " + joined(options));
}

// Most callers want only the check and drop the pointer; TRY still passes the refusal on.
EngineResult<const json::Object*> object(const Value* value, std::string_view path) {
  if (value)
    if (const json::Object* o = value->if_object()) return o;
  return refuse(std::string(path) + " must be an object");
}

EngineResult<std::optional<Decimal>> parse_decimal(const Value* value, std::string_view path, bool optional) {
  if (blank(value)) {
    if (optional) return std::optional<Decimal>{};
    return refuse(std::string(path) + " is required");
  }
  switch (value->kind()) {
    // Given its own message, which tells the sender what was received instead of only what was
    // expected.
    case json::Kind::Bool: return refuse(std::string(path) + " must be a decimal string, got a boolean");
    case json::Kind::U64: return std::optional<Decimal>(Decimal(value->as_u64()));
    case json::Kind::I64: return std::optional<Decimal>(Decimal(value->as_i64()));
    case json::Kind::String: {
      auto bad = [&] { return refuse(std::string(path) + " is not a valid decimal: " + py_repr(*value)); };
      std::string_view t = trim(value->as_string());
      // The length is checked first, so an overlong text is turned away before its form is read or
      // its digits are parsed.
      if (t.size() > kDecimalBytesMax || !decimal_form(t)) return bad();
      auto d = Decimal::from_plain_text(normalised_decimal(t));
      // The right form is not enough: the text may still be a number that Decimal cannot take.
      if (!d) return bad();
      return std::optional<Decimal>(*d);
    }
    // A JSON number with a fraction ends here. Binary floating point cannot hold 0.1 exactly, so
    // such amounts must come as text: "0.1" passes, 0.1 does not.
    default: return refuse(std::string(path) + " must be a decimal string");
  }
}

EngineResult<Decimal> dec(const Value* value, std::string_view path) {
  // Not optional, so a blank value has already been refused and the dereference has a value to
  // read.
  return *TRY(parse_decimal(value, path, false));
}

std::string py_repr(const Value& value) {
  // For refusal texts only: the quotes are added but nothing inside the string is escaped.
  if (const std::string* s = value.if_string()) return "'" + *s + "'";
  return json::to_string(value);
}

// ---- lines, modifiers, header -------------------------------------------------------------------

EngineResult<std::vector<model::Modifier>> validate_modifiers(const Value* value, std::string_view path) {
  const json::Array* a = TRY(list(value, path, kModifiersMax, false));
  std::vector<model::Modifier> out;
  if (!a) return out;
  out.reserve(a->size());
  for (std::size_t i = 0; i < a->size(); ++i) {
    std::string at = element_path(path, i);
    const Value& e = (*a)[i];
    TRY(object(&e, at));
    model::Modifier m;
    // A blank or missing qty means 1, while an explicit 0 is refused on the next line.
    m.qty = TRY(parse_decimal(member(e, "qty"), member_path(at, "qty"), true)).value_or(Decimal(1));
    if (!m.qty.is_positive()) return refuse(at + ".qty must be positive");
    // A missing delta is zero. Its sign is not checked, so a modifier may lower the price.
    m.price_delta = TRY(parse_decimal(member(e, "price_delta"), member_path(at, "price_delta"), true)).value_or(Decimal{});
    m.group = *TRY(text(e, "group", member_path(at, "group"), 140, true));
    m.option = *TRY(text(e, "option", member_path(at, "option"), 140, true));
    m.name = TRY(text(e, "name", member_path(at, "name"), 140, false));
    m.item_code = TRY(text(e, "item_code", member_path(at, "item_code"), 140, false));
    out.push_back(std::move(m));
  }
  return out;
}

EngineResult<LineInput> validate_line(const Value* value, std::string_view path) {
  // Must come before the reference below, because the pointer is null when an add operation has no
  // "line".
  TRY(object(value, path));
  const Value& obj = *value;
  auto sub = [&](std::string_view key) { return member_path(path, key); };
  LineInput l;
  // Both numbers are checked before the ids and texts, so a line with a bad qty and no line_id is
  // reported for its qty.
  l.qty = TRY(dec(member(obj, "qty"), sub("qty")));
  if (!l.qty.is_positive()) return refuse(std::string(path) + ".qty must be positive");
  l.rate = TRY(dec(member(obj, "rate"), sub("rate")));
  if (l.rate.is_negative()) return refuse(std::string(path) + ".rate must not be negative");
  // The member is tolerated when it is null, empty or "new" and is not kept. Other values are
  // refused because a line gets its later statuses through its own operations.
  if (const Value* status = member(obj, "status"); status && !status->is_null()) {
    const std::string* s = status->if_string();
    if (!s || (!s->empty() && *s != "new"))
      return refuse(std::string(path) + ".status: items start as new; send them with the fire operation");
  }
  l.line_id = TRY(req_id(obj, "line_id", sub("line_id")));
  l.item_code = *TRY(text(obj, "item_code", sub("item_code"), 140, true));
  l.item_name = TRY(text(obj, "item_name", sub("item_name"), 140, false));
  l.uom = TRY(text(obj, "uom", sub("uom"), 140, false));
  l.modifiers = TRY(validate_modifiers(member(obj, "modifiers"), sub("modifiers")));
  l.notes = TRY(text(obj, "notes", sub("notes"), 500, false));
  l.seat = TRY(integer(member(obj, "seat"), sub("seat"), 1, 999, true));
  l.course = TRY(text(obj, "course", sub("course"), 40, false));
  l.station = TRY(text(obj, "station", sub("station"), 140, false));
  // No fallback here, unlike the source of a create payload, so a line that names no source
  // reaches the engine without one.
  l.source = TRY(choice(obj, "source", sub("source"), kSources, std::nullopt));
  return l;
}

EngineResult<std::vector<LineInput>> lines(const Value* value) {
  const json::Array* a = TRY(list(value, "items", kListMax, false));
  std::vector<LineInput> out;
  if (!a) return out;
  out.reserve(a->size());
  for (std::size_t i = 0; i < a->size(); ++i) out.push_back(TRY(validate_line(&(*a)[i], element_path("items", i))));
  // Looks for a repeated id only within this payload; the set refers to the strings in `out`,
  // which is complete by now.
  std::unordered_set<std::string_view> seen;
  for (const LineInput& l : out)
    if (!seen.insert(l.line_id).second) return refuse("items[].line_id must be unique");
  return out;
}

EngineResult<HeaderField> header_field(const Value& payload, HeaderKey key, std::string_view prefix) {
  std::string_view name = header_key_text(key);
  std::string path = member_path(prefix, name);
  HeaderField f;
  f.key = key;
  switch (key) {
    case HeaderKey::OrderNumber:
    case HeaderKey::CustomerPhone: f.text = TRY(text(payload, name, path, 40, false)); break;
    // An unknown word is refused, but null or "" comes back as no value, and each caller decides
    // what that means.
    case HeaderKey::OrderType: f.text = TRY(choice(payload, name, path, kOrderTypes, std::nullopt)); break;
    // Covers is the one key that fills f.covers instead of f.text; 0 is allowed.
    case HeaderKey::Covers: f.covers = TRY(integer(member(payload, name), path, 0, 9999, true)); break;
    case HeaderKey::Notes: f.text = TRY(text(payload, name, path, 2000, false)); break;
    case HeaderKey::Table:
    case HeaderKey::Customer:
    case HeaderKey::CustomerName:
    case HeaderKey::Waiter:
    case HeaderKey::SourcePlatform: f.text = TRY(text(payload, name, path, 140, false)); break;
  }
  return f;
}

// Gives back the text of the problem, or nothing if there is none; the caller turns it into a
// refusal.
std::optional<std::string> delivery_contact_problem(std::string_view order_type,
                                                    const std::optional<std::string>& customer,
                                                    const std::optional<std::string>& customer_name,
                                                    const std::optional<std::string>& customer_phone,
                                                    const std::optional<std::string>& source_platform) {
  if (order_type != "delivery") return std::nullopt;
  // An order that came through a platform needs no contact of its own, so name and phone are not
  // looked at.
  if (source_platform && !trim(*source_platform).empty()) return std::nullopt;
  // The phone is needed in either case, and beside it a customer id or a name: a name without a
  // phone is a problem, a customer id with a phone is not.
  if ((customer || customer_name) && customer_phone) return std::nullopt;
  return "a delivery order needs the customer's name and phone";
}

// ---- the event readers ------------------------------------------------------------------------------

EngineResult<UpdateData> validate_update(const Value& payload) {
  const json::Array* ops = TRY(list(member(payload, "ops"), "ops", kOpsMax, true));
  UpdateData u;
  u.local_id = TRY(req_order_id(payload, "local_id", "local_id"));
  u.ops.reserve(ops->size());
  // One bad operation refuses the whole update, and its index is in the message: the third one is
  // reported under "ops[2]".
  for (std::size_t i = 0; i < ops->size(); ++i) u.ops.push_back(TRY(read_op(&(*ops)[i], element_path("ops", i))));
  return u;
}

EngineResult<VoidData> validate_void(const Value& payload) {
  VoidData v;
  v.local_id = TRY(req_order_id(payload, "local_id", "local_id"));
  // Left out, this stays an empty optional, which is not the same as an empty list; both get past
  // the reader.
  v.line_ids = TRY(line_ids(member(payload, "line_ids"), "line_ids", false));
  v.reason = *TRY(text(payload, "reason", "reason", 140, true));
  v.voided_by = TRY(text(payload, "voided_by", "voided_by", 140, false));
  v.approved_by = TRY(text(payload, "approved_by", "approved_by", 140, false));
  v.at = TRY(time(payload, "at", "at"));
  v.refunds = TRY(shown_refunds(member(payload, "refunds"), "refunds"));
  return v;
}

EngineResult<std::vector<ShownRefund>> shown_refunds(const Value* value, std::string_view path) {
  const json::Array* a = TRY(list(value, path, kListMax, false));
  std::vector<ShownRefund> out;
  if (!a) return out;
  out.reserve(a->size());
  // The rows are summed when checked against what the void gives back: a
  // list whose sum no amount holds is refused here.
  Decimal sum;
  for (std::size_t i = 0; i < a->size(); ++i) {
    const std::string at = element_path(path, i);
    const Value& e = (*a)[i];
    TRY(object(&e, at));
    ShownRefund r;
    r.amount = TRY(dec(member(e, "amount"), member_path(at, "amount")));
    if (r.amount.is_negative()) return refuse(at + ".amount must not be negative");
    // checked_add gives nothing when the sum does not fit, so the row that goes over the limit is
    // the one named. The sum itself is not returned.
    const auto added = Decimal::checked_add(sum, r.amount);
    if (!added) return refuse(at + ".amount is too large: the " + std::string(path) + " add up to more than an amount holds");
    sum = *added;
    // Has to be read before the mode: a row on account may leave the mode out, any other row must
    // name one.
    r.on_account = TRY(boolean(member(e, "on_account"), member_path(at, "on_account"), false));
    r.mode = TRY(text(e, "mode", member_path(at, "mode"), 140, !r.on_account));
    r.receipt_no = TRY(text(e, "receipt_no", member_path(at, "receipt_no"), 140, false));
    out.push_back(std::move(r));
  }
  return out;
}

EngineResult<CreateData> validate_create(const Value& payload) {
  CreateData c;
  for (HeaderKey key : kCreateHeader) {
    // Header members are reported with the prefix "payload", as in "payload.table", while the
    // members read further down use their bare names.
    HeaderField f = TRY(header_field(payload, key, "payload"));
    switch (key) {
      case HeaderKey::OrderNumber: c.order_number = std::move(f.text); break;
      case HeaderKey::OrderType:
        // A missing type leaves the default that CreateData starts with; the checks at the end use
        // whichever type results.
        if (f.text) c.order_type = std::move(*f.text);
        break;
      case HeaderKey::Table: c.table = std::move(f.text); break;
      case HeaderKey::Covers: c.covers = f.covers; break;
      case HeaderKey::Customer: c.customer = std::move(f.text); break;
      case HeaderKey::CustomerName: c.customer_name = std::move(f.text); break;
      case HeaderKey::CustomerPhone: c.customer_phone = std::move(f.text); break;
      case HeaderKey::Waiter: c.waiter = std::move(f.text); break;
      case HeaderKey::Notes: c.notes = std::move(f.text); break;
      // kCreateHeader does not contain this key, so the case only completes the switch. The
      // platform is read further down.
      case HeaderKey::SourcePlatform: break;
    }
  }
  c.local_id = TRY(req_order_id(payload, "local_id", "local_id"));
  c.outlet = TRY(text(payload, "outlet", "outlet", 140, false));
  // The fallback guarantees a value, so the optional can be dereferenced.
  c.source = *TRY(choice(payload, "source", "source", kSources, "pos"));
  c.opened_at = TRY(time(payload, "opened_at", "opened_at"));
  c.needs_confirmation = TRY(boolean(member(payload, "needs_confirmation"), "needs_confirmation", false));
  c.prepaid = TRY(boolean(member(payload, "prepaid"), "prepaid", false));
  c.delivery_address = TRY(text(payload, "delivery_address", "delivery_address", 140, false));
  c.delivery_address_text = TRY(text(payload, "delivery_address_text", "delivery_address_text", 1000, false));
  c.source_platform = TRY(text(payload, "source_platform", "source_platform", 140, false));
  c.external_order_id = TRY(text(payload, "external_order_id", "external_order_id", 140, false));
  c.items = TRY(lines(member(payload, "items")));
  c.table_seq = TRY(table_seq(payload));
  c.qr_request = TRY(id_value(member(payload, "qr_request"), "qr_request", false));

  // Rules that join two members wait until both have been read. A table_seq of 0 has already
  // become no value and passes without a table.
  if (c.table_seq && !c.table) return refuse("table_seq needs a table");
  if (c.order_type == "dine_in" && !c.table) return refuse("table is required for a dine_in order");
  if (auto problem =
          delivery_contact_problem(c.order_type, c.customer, c.customer_name, c.customer_phone, c.source_platform))
    return refuse(std::move(*problem));
  // Compared with the resulting type, so an address on an order that sent no order_type is judged
  // by the default type.
  if ((c.delivery_address || c.delivery_address_text) && c.order_type != "delivery")
    return refuse("delivery_address is only for a delivery order");
  if (c.external_order_id && !c.source_platform) return refuse("external_order_id needs the source_platform it belongs to");
  return c;
}

EngineResult<FireData> validate_fire(const Value& payload) {
  FireData f;
  const json::Array* kots = TRY(list(member(payload, "kots"), "kots", kTicketsMax, false));
  f.line_ids = TRY(line_ids(member(payload, "line_ids"), "line_ids", false));
  // An empty "kots" list still counts as sent, so it clashes with line_ids too. Sending neither is
  // accepted, and both then stay empty.
  if (kots && f.line_ids) return refuse("send either kots or line_ids, not both");
  if (kots) {
    std::vector<TicketInput> tickets;
    tickets.reserve(kots->size());
    for (std::size_t i = 0; i < kots->size(); ++i) tickets.push_back(TRY(read_ticket(&(*kots)[i], element_path("kots", i))));
    // line_ids has already refused repeats inside one ticket; this set spans the tickets, so L1 on
    // two of them is refused.
    std::unordered_set<std::string_view> lines_seen;
    for (const TicketInput& t : tickets)
      for (const std::string& id : t.line_ids)
        if (!lines_seen.insert(id).second) return refuse("line " + id + " is on two tickets");
    // Tickets without an id are skipped, so several of them may stand in one payload.
    std::unordered_set<std::string_view> ids_seen;
    for (const TicketInput& t : tickets)
      if (t.local_id && !ids_seen.insert(*t.local_id).second) return refuse("kots[].local_id must be unique");
    f.kots = std::move(tickets);
  }
  f.local_id = TRY(req_order_id(payload, "local_id", "local_id"));
  f.at = TRY(time(payload, "fired_at", "fired_at"));
  return f;
}

EngineResult<TransferData> validate_transfer(const Value& payload) {
  TransferData t;
  t.local_id = TRY(req_order_id(payload, "local_id", "local_id"));
  t.table = TRY(text(payload, "table", "table", 140, false));
  t.table_seq = TRY(table_seq(payload));
  t.waiter = TRY(text(payload, "waiter", "waiter", 140, false));
  t.merge_into = TRY(order_id_value(member(payload, "merge_into"), "merge_into", false));
  t.line_ids = TRY(line_ids(member(payload, "line_ids"), "line_ids", false));
  // Without a table there must be a waiter or an order to merge into. A waiter may also go along
  // with either a table or a merge.
  if (!t.table) {
    if (!t.waiter && !t.merge_into) return refuse("transfer needs a table, a waiter or merge_into");
    if (t.table_seq) return refuse("table_seq is only used with table");
  }
  // Naming lines moves part of an order, which needs another order to receive them.
  if (t.line_ids && !t.merge_into) return refuse("line_ids are only used with merge_into");
  if (t.merge_into) {
    // Both ids were trimmed and shape-checked on reading, so plain equality is enough to catch
    // this.
    if (*t.merge_into == t.local_id) return refuse("an order cannot be merged into itself");
    if (t.table) return refuse("move the table or merge the order, not both in one event");
  }
  return t;
}

EngineResult<CloseData> validate_close(const Value& payload) {
  CloseData c;
  const json::Array* settled = TRY(list(member(payload, "settled_by"), "settled_by", kTicketsMax, false));
  if (settled) {
    c.settled_by.reserve(settled->size());
    // Read one by one and not through line_ids, so an id that appears twice is kept twice.
    for (std::size_t i = 0; i < settled->size(); ++i)
      c.settled_by.push_back(*TRY(id_value(&(*settled)[i], element_path("settled_by", i), true)));
  }
  c.local_id = TRY(req_order_id(payload, "local_id", "local_id"));
  c.at = TRY(time(payload, "at", "at"));
  c.unsent = TRY(line_ids(member(payload, "unsent"), "unsent", false));
  return c;
}

// ---- what the readers take -----------------------------------------------------------------

namespace {

namespace schema = pos_core::json::schema;

std::vector<std::string> texts_of(std::span<const std::string_view> words) { return {words.begin(), words.end()}; }

// `parse_decimal`: decimal text or a JSON integer.
schema::Schema decimal_arg() { return schema::any_of({schema::text(), schema::integer<std::int64_t>()}); }
// `integer`: a JSON integer or its digits as text.
schema::Schema integer_arg(std::int64_t min, std::int64_t max) {
  // The upper bound is taken as unsigned, so max must not be negative. The text form carries no
  // range in the schema; the `integer` reader checks it.
  return schema::any_of({schema::integer(min, static_cast<std::uint64_t>(max)), schema::text()});
}
// `boolean`: true or false, 0 or 1, "0" or "1".
schema::Schema boolean_arg() {
  return schema::any_of({schema::boolean(), schema::integer(0, 1), schema::one_of({"0", "1"})});
}
// `choice`: one of the words; blank takes the default.
schema::Schema choice_arg(std::span<const std::string_view> words) {
  std::vector<std::string> options = texts_of(words);
  // The readers accept an empty string as not given, so the schema has to list it beside the real
  // words.
  options.emplace_back("");
  return schema::one_of(std::move(options));
}

schema::Schema modifier_schema() {
  return schema::named("OrderModifierInput", [] {
    return schema::object({schema::field("group", schema::text()), schema::field("option", schema::text()), schema::optional("name", schema::text()),
                   schema::optional("price_delta", decimal_arg()), schema::optional("item_code", schema::text()), schema::optional("qty", decimal_arg())});
  });
}

schema::Schema line_schema() {
  return schema::named("OrderLineInput", [] {
    // The members marked as field are those validate_line refuses when missing: line_id,
    // item_code, qty and rate. Limits on length and sign are checked by the reader alone.
    return schema::object({schema::field("line_id", schema::text()), schema::field("item_code", schema::text()), schema::optional("item_name", schema::text()),
                   schema::field("qty", decimal_arg()), schema::field("rate", decimal_arg()), schema::optional("uom", schema::text()),
                   schema::optional("modifiers", schema::list(modifier_schema())), schema::optional("notes", schema::text()),
                   schema::optional("seat", integer_arg(1, 999)), schema::optional("course", schema::text()), schema::optional("station", schema::text()),
                   schema::optional("source", choice_arg(kSources)), schema::optional("status", schema::one_of({"", "new"}))});
  });
}

// The header keys of a create payload and a header operation.
std::vector<schema::Member> header_members() {
  // source_platform is missing here, as in kCreateHeader; both users of this list add it
  // themselves.
  return {schema::optional("order_number", schema::text()), schema::optional("order_type", choice_arg(kOrderTypes)), schema::optional("table", schema::text()),
          schema::optional("covers", integer_arg(0, 9999)), schema::optional("customer", schema::text()), schema::optional("customer_name", schema::text()),
          schema::optional("customer_phone", schema::text()), schema::optional("waiter", schema::text()), schema::optional("notes", schema::text())};
}

schema::Schema op_of(std::string_view op, std::vector<schema::Member> members) {
  // The fixed "op" word is what tells the alternatives of the update schema apart.
  members.insert(members.begin(), schema::field("op", schema::constant(std::string(op))));
  return schema::object(std::move(members));
}

}  // namespace

schema::Schema create_schema() {
  return schema::named("OrderCreatePayload", [] {
    std::vector<schema::Member> members = header_members();
    // Each member is copied out of the braced list, whose elements are const; the copy can then be
    // moved into the vector.
    for (schema::Member m : {schema::field("local_id", schema::text()), schema::optional("outlet", schema::text()), schema::optional("source", choice_arg(kSources)),
                     schema::optional("opened_at", schema::text()), schema::optional("needs_confirmation", boolean_arg()),
                     schema::optional("prepaid", boolean_arg()), schema::optional("delivery_address", schema::text()),
                     schema::optional("delivery_address_text", schema::text()), schema::optional("source_platform", schema::text()),
                     schema::optional("external_order_id", schema::text()), schema::optional("items", schema::list(line_schema())),
                     schema::optional("table_seq", integer_arg(0, 702)), schema::optional("qr_request", schema::text())})
      members.push_back(std::move(m));
    return schema::object(std::move(members));
  });
}

schema::Schema update_schema() {
  return schema::named("OrderUpdatePayload", [] {
    auto line_op = [](std::string_view op, std::vector<schema::Member> more) {
      // Put in front before op_of does the same with "op", so the members come out as op, line_id
      // and then the rest.
      more.insert(more.begin(), schema::field("line_id", schema::text()));
      return op_of(op, std::move(more));
    };
    auto kot_op = [](std::string_view op, bool rush) {
      std::vector<schema::Member> members = {schema::field("kot", schema::text()), schema::optional("at", schema::text())};
      // Only kot_rush describes "rush", matching read_kot_op, which reads it for no other action.
      if (rush) members.push_back(schema::optional("rush", boolean_arg()));
      return op_of(op, std::move(members));
    };
    std::vector<schema::Member> header = header_members();
    header.push_back(schema::optional("source_platform", schema::text()));
    // Needs one entry for each name in kOps. Some rules are looser here than in read_op: both
    // address members are optional although the reader wants at least one, and a header without
    // changes fits the schema but is refused. The driver is required yet nullable, exactly as it
    // is read.
    schema::Schema op = schema::any_of({
        op_of("add", {schema::field("line", line_schema())}),
        line_op("remove", {}),
        line_op("qty", {schema::field("qty", decimal_arg())}),
        line_op("notes", {schema::optional("notes", schema::text())}),
        line_op("modifiers", {schema::optional("modifiers", schema::list(modifier_schema()))}),
        line_op("seat", {schema::optional("seat", integer_arg(1, 999))}),
        line_op("course", {schema::optional("course", schema::text())}),
        op_of("status", {schema::field("line_ids", schema::list(schema::text())), schema::field("status", schema::one_of(texts_of(kKitchenStatuses))),
                         schema::optional("at", schema::text())}),
        op_of("header", std::move(header)),
        op_of("confirm", {}),
        op_of("bill", {schema::optional("at", schema::text())}),
        op_of("reopen", {}),
        kot_op("kot_printed", false),
        kot_op("kot_bump", false),
        kot_op("kot_recall", false),
        kot_op("kot_rush", true),
        line_op("split", {schema::field("shares", integer_arg(1, 20))}),
        op_of("delivery_address", {schema::optional("address", schema::text()), schema::optional("address_text", schema::text())}),
        op_of("delivery_driver", {schema::field("driver", schema::nullable(schema::text())), schema::optional("at", schema::text())}),
        op_of("delivery_status", {schema::field("status", schema::one_of(texts_of(kDeliveryStatuses))), schema::optional("driver", schema::text()),
                                  schema::optional("at", schema::text())}),
        line_op("price", {schema::field("rate", decimal_arg()), schema::optional("approved_by", schema::text())}),
    });
    return schema::object({schema::field("local_id", schema::text()), schema::field("ops", schema::list(op))});
  });
}

schema::Schema fire_schema() {
  return schema::named("OrderFirePayload", [] {
    schema::Schema ticket = schema::object({schema::optional("local_id", schema::text()), schema::optional("station", schema::text()), schema::field("line_ids", schema::list(schema::text())),
                            schema::optional("printed_no", schema::text()), schema::optional("rush", boolean_arg()),
                            schema::optional("refire", boolean_arg()), schema::optional("printed_at", schema::text())});
    // That kots and line_ids exclude each other is not expressed here; validate_fire refuses the
    // pair.
    return schema::object({schema::field("local_id", schema::text()), schema::optional("kots", schema::list(ticket)), schema::optional("line_ids", schema::list(schema::text())),
                   schema::optional("fired_at", schema::text())});
  });
}

schema::Schema void_schema() {
  return schema::named("OrderVoidPayload", [] {
    // "approver_pin" is the approving manager's PIN, taken out by the service
    // before the payload is read here (Restaurant::order_void).
    // "refunds" are the rows its dialog showed going back (ShownRefund).
    // "dry_run" asks only whether the order's state lets the void go, also
    // taken out by the service (Restaurant::order_void).
    schema::Schema refund = schema::object({schema::optional("mode", schema::text()), schema::field("amount", decimal_arg()),
                                            schema::optional("receipt_no", schema::text()), schema::optional("on_account", boolean_arg())});
    return schema::object({schema::field("local_id", schema::text()), schema::optional("line_ids", schema::list(schema::text())), schema::field("reason", schema::text()),
                   schema::optional("voided_by", schema::text()), schema::optional("approved_by", schema::text()), schema::optional("at", schema::text()),
                   schema::optional("approver_pin", schema::text()), schema::optional("refunds", schema::list(std::move(refund))),
                   schema::optional("dry_run", boolean_arg())});
  });
}

schema::Schema transfer_schema() {
  return schema::named("OrderTransferPayload", [] {
    // Only local_id is required by the schema. Which of the other members may be combined is
    // decided in validate_transfer.
    return schema::object({schema::field("local_id", schema::text()), schema::optional("table", schema::text()), schema::optional("table_seq", integer_arg(0, 702)),
                   schema::optional("waiter", schema::text()), schema::optional("merge_into", schema::text()), schema::optional("line_ids", schema::list(schema::text()))});
  });
}

schema::Schema close_schema() {
  return schema::named("OrderClosePayload", [] {
    return schema::object({schema::optional("settled_by", schema::list(schema::text())), schema::field("local_id", schema::text()), schema::optional("at", schema::text()), schema::optional("unsent", schema::list(schema::text()))});
  });
}

EngineResult<OrderEvent> validate(std::string_view operation, const Value& payload) {
  if (!in(operation, kOperations))
    return refuse("operation '" + std::string(operation) + "' is not supported for Tavelo Order");
  // The event readers look members up directly and do not check this themselves, so it must come
  // before them.
  if (!payload.is_object()) return refuse("payload must be an object");
  if (operation == "create") return OrderEvent(TRY(validate_create(payload)));
  if (operation == "update") return OrderEvent(TRY(validate_update(payload)));
  if (operation == "fire") return OrderEvent(TRY(validate_fire(payload)));
  if (operation == "void") return OrderEvent(TRY(validate_void(payload)));
  if (operation == "transfer") return OrderEvent(TRY(validate_transfer(payload)));
  // Only "close" is left, since the name was checked against kOperations above.
  return OrderEvent(TRY(validate_close(payload)));
}

const std::string& local_id_of(const OrderEvent& event) {
  // The spelled-out return type matters: without it the lambda would return a copy, and the
  // reference handed back would dangle. The reference leads into `event` and is valid only as long
  // as that is. Every event type must have a local_id member, or this does not compile.
  return std::visit([](const auto& data) -> const std::string& { return data.local_id; }, event);
}

}  // namespace restaurant_core::engine::validate
