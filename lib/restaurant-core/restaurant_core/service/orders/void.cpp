// Close, transfer and void of an order, and the void record of the day
// report. See restaurant.hpp.
#include <algorithm>

#include "pos_core/base/decimal.hpp"
#include "pos_core/logging/log.hpp"
#include "pos_core/repo/audit.hpp"
#include "pos_core/base/white_space.hpp"
#include "restaurant_core/service/queue.hpp"
#include "restaurant_core/service/restaurant.hpp"
#include "restaurant_core/store/events.hpp"

namespace restaurant_core::service {

namespace json = pos_core::json;
using pos_core::Decimal;
using pos_core::db::Connection;
using pos_core::types::TillRole;

namespace {

constexpr pos_core::logging::Target kLog{"restaurant_core::service"};

// The manager a void names as approver: "approved_by" trimmed, when it is a
// text that is not blank.
std::optional<std::string> approver_of(const json::Value& payload) {
  const json::Value* v = payload.is_object() ? payload.find("approved_by") : nullptr;
  if (!v || !v->is_string()) return std::nullopt;
  std::string trimmed(pos_core::white_space::trim(v->as_string()));
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

std::string local_id_of(const json::Value& payload) {
  const json::Value* v = payload.is_object() ? payload.find("local_id") : nullptr;
  return v && v->is_string() ? v->as_string() : std::string();
}

// A line value as a decimal; text that does not read counts as zero.
Decimal decimal_or_zero(std::string_view text) {
  auto d = Decimal::from_text(text);
  return d ? *d : Decimal();
}

// a + b, or a unchanged when the sum does not fit.
Decimal add(const Decimal& a, const Decimal& b) {
  auto s = Decimal::checked_add(a, b);
  return s ? *s : a;
}

}  // namespace

RestResult<record::OrderRecord> Restaurant::order_close(json::Value payload, std::optional<std::string> actor) const {
  return first(TRY(order_event(std::move(actor), "close", std::move(payload))));
}

RestResult<record::OrderRecord> Restaurant::order_transfer(json::Value payload,
                                                           std::optional<std::string> actor) const {
  return first(TRY(order_event(std::move(actor), "transfer", std::move(payload))));
}

RestResult<record::OrderRecord> Restaurant::order_void(json::Value payload, std::optional<std::string> actor) const {
  const std::optional<std::string> approver = approver_of(payload);
  if (role() == TillRole::Terminal && approver && !hub_grant(*approver))
    return error::fail(RestError(ErrorCode::Permission, std::string(kGrantNeeded)));

  std::optional<record::OrderRecord> before;
  if (auto found = get_order_local(local_id_of(payload))) before = std::move(*found);

  auto after = TRY(first(TRY(order_event(actor, "void", std::move(payload)))));
  if (role() == TillRole::Terminal && approver) use_hub_grant(*approver);
  record_void(actor, approver, before, after);
  return after;
}

void Restaurant::record_void(const std::optional<std::string>& actor, const std::optional<std::string>& approver,
                             const std::optional<record::OrderRecord>& before,
                             const record::OrderRecord& after) const {
  if (!before) return;
  std::vector<const record::OrderLineRecord*> cancelled;
  for (const auto& line : after.lines) {
    if (line.status != "cancelled") continue;
    auto earlier = std::find_if(before->lines.begin(), before->lines.end(),
                                [&](const record::OrderLineRecord& l) { return l.line_id == line.line_id; });
    if (earlier != before->lines.end() && earlier->status != "cancelled") cancelled.push_back(&*earlier);
  }
  if (cancelled.empty()) return;

  Decimal qty, amount;
  for (const auto* line : cancelled) {
    qty = add(qty, decimal_or_zero(line->qty));
    amount = add(amount, decimal_or_zero(line->amount));
  }
  json::Value detail = json::Value::object();
  detail.push_member("order", after.local_id);
  detail.push_member("lines", static_cast<std::uint64_t>(cancelled.size()));
  detail.push_member("qty", qty.normalize().to_string());
  detail.push_member("amount", amount.to_string());
  detail.push_member("whole_order", after.status == "void");
  detail.push_member("approved_by", approver ? json::Value(*approver) : json::Value());

  const auto now = clock().now();
  auto written = db([&](Connection& conn) -> RestResult<void> {
    TRY(pos_core::repo::audit::record(conn, "order_voided", store::kOrderAggregate, after.local_id, detail,
                                      actor ? std::optional<std::string_view>(*actor) : std::nullopt, now));
    return {};
  });
  if (!written) kLog.warn("void not recorded for the day report: " + written.error().message);
}

void Restaurant::add_hub_grant(std::string approver, pos_core::clock::Instant given) const {
  std::lock_guard lock(grants_mu_);
  HubGrant grant{approver, given + kHubGrantLife};
  grants_.insert_or_assign(std::move(approver), std::move(grant));
}

std::optional<HubGrant> Restaurant::hub_grant(std::string_view approver) const {
  const auto now = clock().now();
  std::lock_guard lock(grants_mu_);
  std::erase_if(grants_, [&](const auto& entry) { return now >= entry.second.expires; });
  auto it = grants_.find(approver);
  if (it == grants_.end()) return std::nullopt;
  return it->second;
}

void Restaurant::use_hub_grant(std::string_view approver) const {
  std::lock_guard lock(grants_mu_);
  if (auto it = grants_.find(approver); it != grants_.end()) grants_.erase(it);
}

}  // namespace restaurant_core::service
