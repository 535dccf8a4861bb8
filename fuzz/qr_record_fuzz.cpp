// Reads arbitrary bytes as the guest QR texts a device takes in: the first
// byte picks what the rest is (a request record from the server's feed or
// pull, the approval input staff send, or a request view from the outlet
// hub) and, for a record, the outlet's dish ceiling; the rest is JSON text
// parsed with the limits used for payloads from peers.
//
// Every read either fails with a message or gives a value that keeps the
// rules callers rely on:
// - a record's stored text reads back to the same record, and its view's
//   JSON reads back to the same view, lines and modifiers no more than the
//   record's;
// - the approved lines of a record, with and without staff's edits, are its
//   own lines with whole positive quantities within the ceiling, each with
//   its fixed line id, or a Validation refusal with a message;
// - an approval input and a hub's view write back to what was read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "pos_core/base/clock.hpp"
#include "pos_core/base/decimal.hpp"
#include "pos_core/json/value.hpp"
#include "restaurant_core/qr/record.hpp"
#include "restaurant_core/qr/rules.hpp"
#include "restaurant_core/qr/view.hpp"

namespace json = pos_core::json;
namespace qr = restaurant_core::qr;
using pos_core::Decimal;
using restaurant_core::error::ErrorCode;

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

std::optional<json::Value> parse(std::string_view text) {
  json::ParseLimits limits;
  limits.max_depth = 64;
  limits.max_bytes = 1 << 20;
  auto v = json::parse(text, json::ParseMode::Value, limits);
  if (!v) return std::nullopt;
  return std::move(*v);
}

// 2026-03-10T10:00:00Z, a fixed "now" so that a run repeats.
const pos_core::clock::Instant kNow{std::chrono::seconds(1'773'136'800)};

void check_view(const qr::QrRecord& record, const qr::QrRequestView& v) {
  require(v.name == record.name && v.request_no == record.request_no);
  require(v.lines.size() == record.lines.size());
  for (std::size_t i = 0; i < v.lines.size(); ++i) require(v.lines[i].modifiers.size() <= record.lines[i].modifiers.size());
  auto back = qr::read_view(json::to_value(v));
  require(back && *back == v);
  auto text = parse(v.body());
  require(text && qr::read_view(*text) && *qr::read_view(*text) == v);
}

void check_approved(const qr::QrRecord& record, const std::optional<std::vector<qr::QrLineEdit>>& edits,
                    std::optional<std::int64_t> max_qty) {
  auto lines = qr::approved_lines(record, edits, max_qty);
  // Lines that repeat a number would share an order line id: the whole request is refused.
  std::set<std::int64_t> numbers;
  bool repeats = false;
  for (const auto& l : record.lines) repeats = !numbers.insert(l.line_no).second || repeats;
  if (repeats) {
    require(!lines && lines.error().kind == ErrorCode::Validation &&
            lines.error().message == "This QR order repeats a line; reject it and ask the guest to order again");
    return;
  }
  if (!lines) {
    require(lines.error().kind == ErrorCode::Validation && !lines.error().message.empty());
    return;
  }
  require(!lines->empty() && lines->size() <= record.lines.size());
  std::set<std::string> ids;
  for (const auto& [line_no, line] : *lines) {
    const auto* id = line.find("line_id");
    require(id && id->is_string() && id->as_string() == qr::line_id(record.name, line_no));
    require(ids.insert(id->as_string()).second);
    const auto* qty = line.find("qty");
    require(qty && qty->is_string());
    auto q = Decimal::from_text(qty->as_string());
    require(q && q->is_integer() && q->is_positive());
    // Never above the greater of the ceiling and the guest's own quantity.
    const Decimal limit = max_qty ? Decimal(*max_qty) : Decimal(0);
    bool found = false;
    bool within = false;
    for (const auto& l : record.lines)
      if (l.line_no == line_no) {
        found = true;
        auto g = Decimal::from_text(l.qty);
        const Decimal guest = g ? *g : Decimal(0);
        const Decimal cap = limit > guest ? limit : guest;
        within = cap.is_zero() || !(*q > cap);
      }
    require(found && within);
  }
}

void fuzz_record(std::uint8_t selector, const json::Value& value) {
  auto record = qr::read_record(value);
  if (!record) {
    require(!record.error().empty());
    return;
  }
  auto stored = parse(qr::record_json(*record));
  require(stored.has_value());
  auto again = qr::read_record(*stored);
  require(again && *again == *record);

  qr::QrRow row;
  row.record = *record;
  row.status = record->status;
  row.first_seen = pos_core::clock::iso(kNow - std::chrono::minutes(selector % 64));
  check_view(*record, qr::view(row, kNow, static_cast<std::int64_t>((selector >> 1) % 4) * 15));

  const std::optional<std::int64_t> max_qty =
      selector & 0x40 ? std::nullopt : std::optional<std::int64_t>((selector >> 2) % 16);
  check_approved(*record, std::nullopt, max_qty);
  // Staff's edits: each line one up, the first one dropped.
  std::vector<qr::QrLineEdit> edits;
  for (const auto& l : record->lines) {
    auto q = Decimal::from_text(l.qty);
    const Decimal up = (q ? *q : Decimal(0)) + Decimal(1);
    edits.push_back({l.line_no, edits.empty() ? std::string("0") : up.to_string()});
  }
  check_approved(*record, edits, max_qty);
}

void fuzz_approve_input(const json::Value& value) {
  auto input = qr::read_approve_input(value);
  if (!input) {
    require(!input.error().empty());
    return;
  }
  auto back = qr::read_approve_input(qr::to_json(*input));
  require(back && *back == *input);
  // The edits against a request of three dishes, 1, 2 and 15 of each.
  qr::QrRecord record;
  record.name = input->request.empty() ? "QR-0001" : input->request;
  record.kind = "order";
  for (std::int64_t n = 1; n <= 3; ++n) {
    qr::QrRecordLine l;
    l.line_no = n;
    l.item_code = "DISH-" + std::to_string(n);
    l.qty = n == 3 ? "15" : std::to_string(n);
    l.rate = "1.500";
    l.amount = "1.500";
    record.lines.push_back(std::move(l));
  }
  check_approved(record, input->lines, 10);
}

void fuzz_view(const json::Value& value) {
  auto one = qr::read_view(value);
  if (one) {
    auto back = qr::read_view(qr::to_json(*one));
    require(back && *back == *one);
  } else {
    require(!one.error().empty());
  }
  auto many = qr::read_views(value);
  if (many) {
    auto text = parse(qr::list_body(*many));
    require(text.has_value());
    auto back = qr::read_views(*text);
    require(back && *back == *many);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t selector = data[0];
  auto value = parse(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
  if (!value) return 0;
  switch (selector >> 7 ? 2 : selector % 2) {
    case 0:
      fuzz_record(selector, *value);
      break;
    case 1:
      fuzz_approve_input(*value);
      break;
    default:
      fuzz_view(*value);
      break;
  }
  return 0;
}
