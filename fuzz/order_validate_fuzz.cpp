// Reads arbitrary bytes as an order event: the first byte picks the
// operation, the rest is the payload's JSON text, parsed with the limits
// used for payloads from peers. Validation either refuses with a message or
// gives typed data that keeps the rules callers rely on: an order id the
// outbox accepts, times in the engine's UTC form, positive quantities and
// lists within their limits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <variant>

#include "pos_core/json/value.hpp"
#include "restaurant_core/engine/times.hpp"
#include "restaurant_core/engine/validate.hpp"

using namespace restaurant_core::engine;
namespace json = pos_core::json;

namespace {

constexpr std::string_view kOperations[] = {"create", "update", "fire", "void", "transfer", "close", "Create"};

void require(bool ok) {
  if (!ok) std::abort();
}

bool queueable(std::string_view id) {
  if (id.empty() || id.size() > 64) return false;
  for (char c : id)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-')) return false;
  return true;
}

void check_time(const std::optional<std::string>& at) {
  if (!at) return;
  auto back = read_rfc3339(*at);
  require(back && utc_text(*back) == *at);
}

void check_line(const validate::LineInput& l) {
  require(l.qty.is_positive() && !l.rate.is_negative() && !l.line_id.empty() && !l.item_code.empty());
  require(l.modifiers.size() <= validate::kModifiersMax);
  for (const auto& m : l.modifiers) require(m.qty.is_positive());
}

void check(const validate::OrderEvent& event) {
  require(queueable(validate::local_id_of(event)));
  if (const auto* c = std::get_if<validate::CreateData>(&event)) {
    require(c->items.size() <= validate::kListMax);
    for (const auto& l : c->items) check_line(l);
    check_time(c->opened_at);
  } else if (const auto* u = std::get_if<validate::UpdateData>(&event)) {
    require(!u->ops.empty() && u->ops.size() <= validate::kOpsMax);
    for (const auto& op : u->ops)
      if (const auto* add = std::get_if<validate::AddOp>(&op)) check_line(add->line);
  } else if (const auto* v = std::get_if<validate::VoidData>(&event)) {
    require(!v->reason.empty());
    check_time(v->at);
  } else if (const auto* f = std::get_if<validate::FireData>(&event)) {
    require(!(f->kots && f->line_ids));
    check_time(f->at);
  } else if (const auto* t = std::get_if<validate::TransferData>(&event)) {
    if (t->merge_into) require(queueable(*t->merge_into) && *t->merge_into != t->local_id);
  } else if (const auto* cl = std::get_if<validate::CloseData>(&event)) {
    check_time(cl->at);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string_view op = kOperations[data[0] % std::size(kOperations)];
  std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  json::ParseLimits limits;
  limits.max_depth = 64;
  limits.max_bytes = 1 << 20;
  auto payload = json::parse(text, json::ParseMode::Value, limits);
  if (!payload) return 0;
  auto event = validate::validate(op, *payload);
  if (!event) {
    require(!event.error().message.empty() && event.error().kind == EngineKind::Invalid);
    return 0;
  }
  check(*event);
  return 0;
}
