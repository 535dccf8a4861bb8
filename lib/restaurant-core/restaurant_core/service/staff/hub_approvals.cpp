// Manager approvals through the outlet hub: the paired till's request and
// hub grants, and the hub's tokens for its paired tills. See restaurant.hpp.
#include <algorithm>

#include "pos_core/base/white_space.hpp"
#include "pos_core/logging/log.hpp"
#include "restaurant_core/bill/hold_bill.hpp"
#include "restaurant_core/hub/approvals.hpp"
#include "restaurant_core/service/restaurant.hpp"
#include "restaurant_core/values.hpp"

namespace restaurant_core::service {

namespace json = pos_core::json;
namespace logging = pos_core::logging;
using pos_core::clock::Instant;
using pos_core::db::Connection;

namespace {

constexpr logging::Target kLog{"restaurant_core::service::approvals"};
constexpr std::string_view kApproveVoids = "approve voids";
constexpr std::string_view kPinCheckFailed = "cashier_pin_check_failed";

// One answer for an empty user, an empty PIN and an overlong PIN, so the till is not told which of
// them it was.
RestError choose_manager() { return RestError(ErrorCode::Validation, std::string(kChooseManager)); }

json::Value texts(const std::vector<std::string>& list) {
  json::Value out = json::Value::array();
  for (const auto& t : list) out.push(t);
  return out;
}

}  // namespace

// ---- the paired till ------------------------------------------------------------------

RestResult<HubApproval> Restaurant::hub_approval(std::string_view user, std::string_view pin) const {
  // Comes before the hub is called; if it fails, nothing is sent and no grant is stored.
  if (auto ended = app_->end_typing(user, pin); !ended) return error::fail(RestError(ended.error()));
  json::Value args = json::Value::object();
  args.push_member("user", std::string(user));
  args.push_member("pin", std::string(pin));
  // Two outcomes are kept apart: an error of the call is returned as it is, while a missing answer
  // becomes Offline with the message that the PIN needs the hub.
  const auto answer = TRY(call_hub("approve", args));
  if (!answer) return error::fail(RestError(ErrorCode::Offline, std::string(payments::kPinNeedsHub)));
  auto approval = json::read<HubApproval>(*answer);
  if (!approval) return error::fail(error::serialization(approval.error()));
  // Counted from the arrival of the answer on this till's own clock, so a slow hub does not
  // shorten the grant.
  const Instant until = clock().now() + kHubGrantLife;
  {
    std::lock_guard lock(hub_grants_mu_);
    // The key is the user name the hub returned, not the typed text, so hub_grant has to be asked
    // with that name. A second approval by the same user replaces the earlier token and its end
    // time.
    hub_grants_.insert_or_assign(approval->user, std::pair{approval->token, until});
  }
  return std::move(*approval);
}

std::optional<std::string> Restaurant::hub_grant(std::string_view user) const {
  const Instant now = clock().now();
  std::lock_guard lock(hub_grants_mu_);
  // Each lookup clears the expired grants of all users, which keeps the map small without a timer.
  // The end is exclusive: a grant valid until 12:05:00 is already gone at 12:05:00.
  std::erase_if(hub_grants_, [&](const auto& entry) { return entry.second.second <= now; });
  auto it = hub_grants_.find(std::string(user));
  if (it == hub_grants_.end()) return std::nullopt;
  // Returns a copy, so the text stays valid after the lock is released. The grant stays in the map
  // until use_hub_grant removes it, it expires or a newer one replaces it.
  return it->second.first;
}

void Restaurant::use_hub_grant(std::string_view user) const {
  std::lock_guard lock(hub_grants_mu_);
  // Erasing a user without a grant changes nothing, so the call may be repeated.
  hub_grants_.erase(std::string(user));
}

// ---- the outlet hub -------------------------------------------------------------------

RestResult<HubApproval> Restaurant::hub_approve(const std::optional<payments::Caller>& caller,
                                                std::string_view user_text, std::string_view pin) const {
  if (!caller) return error::fail(RestError(ErrorCode::Permission, std::string(kPairedTillOnly)));
  // Only the user name is trimmed; spaces in the PIN are part of it.
  const std::string user(pos_core::white_space::trim(user_text));
  if (user.empty() || pin.empty() || pin.size() > kMaxManagerPinBytes) return error::fail(choose_manager());
  // Looked up before the PIN check, so an error here ends the request without counting a wrong PIN
  // against the till.
  const auto roles = TRY(approver_roles_for(user, kApproveVoids));
  // Wrong PINs count against the till that sent them, as the hub knows it.
  const std::string key =
      "terminal:" + (caller->terminal_id.empty() ? caller->device_id : caller->terminal_id);
  // With terminal_id "T2" the key is "terminal:T2"; if that is empty and device_id is "D9", it is
  // "terminal:D9". All users tried from one till therefore share a key.
  auto checked = app_->check_pin_as(user, pin, kPinCheckFailed, key);
  if (!checked) return error::fail(RestError(checked.error()));
  json::Value detail = json::Value::object();
  detail.push_member("roles", texts(roles));
  detail.push_member("caller", key);
  // One matching role is enough; an empty role list matches nobody, so the request is refused.
  const bool approver = std::ranges::any_of(roles, [&](const std::string& r) { return checked->has_role(r); });
  // The PIN was right but the role is missing. This is audited under its own name before the
  // refusal, so it can be told apart from a wrong PIN.
  if (!approver) {
    app_->audit_session(checked->user, "cashier_pin_role_missing", std::move(detail));
    return error::fail(RestError(ErrorCode::Auth, checked->full_name + " may not approve this"));
  }
  app_->audit_session(checked->user, "cashier_pin_verified", std::move(detail));

  HubApproval approval{approvals::new_token(), checked->user, checked->full_name};
  const Instant now = clock().now();
  // The token is stored with device_id, not with the key used for counting PINs, because
  // hub_take_approval looks it up by device. If storing fails, the till receives no token.
  TRY(db([&](Connection& conn) {
    return approvals::issue(conn, approval.token, caller->device_id, approval.user, now);
  }));
  kLog.info("manager approval for a paired till",
            {logging::text("device", caller->device_id), logging::text("approver", approval.user)});
  return approval;
}

RestResult<bool> Restaurant::hub_take_approval(std::string_view device_id, std::string_view approver,
                                               std::string_view token, std::string_view used_for) const {
  const Instant now = clock().now();
  // The result tells whether the token was accepted; false is an ordinary answer that the caller
  // has to turn into a refusal, while an error means the check itself failed.
  return db([&](Connection& conn) { return approvals::take_token(conn, token, device_id, approver, used_for, now); });
}

RestResult<std::optional<std::string>> Restaurant::hub_change_approval(std::string_view device_id,
                                                                       std::string_view event_id,
                                                                       std::string_view operation,
                                                                       const json::Value& payload) const {
  // A missing or blank local_id is passed on as empty text; this method does not refuse it.
  const std::string local_id = values::trimmed_text(values::member(payload, "local_id")).value_or("");
  const Instant now = clock().now();
  return db([&](Connection& conn) {
    return approvals::approve_change(conn, device_id, local_id, operation, payload, event_id, now);
  });
}

RestResult<std::optional<hold_bill::HoldOverride>> Restaurant::hub_hold_override(const payments::Caller& caller,
                                                                                 const json::Value& args) const {
  // The arguments and the reason are checked before the approval is taken, so a malformed request
  // returns without reaching the token.
  const auto order = values::trimmed_text(values::member(args, "local_id"));
  const auto approver = values::trimmed_text(values::member(args, "approver"));
  if (!order || !approver)
    return error::fail(RestError(ErrorCode::Validation, "local_id and approver are required"));
  const json::Value* reason = values::member(args, "reason");
  // A reason that is missing or not a string is treated as empty text, and clean_reason decides
  // whether that is acceptable.
  const std::string cleaned = TRY(hold_bill::clean_reason(reason && reason->is_string() ? reason->as_string() : ""));
  const std::string token = values::trimmed_text(values::member(args, "approval")).value_or("");
  // An empty token is refused without a database call. For order "A17" the recorded use is
  // "hold_override:A17", which ties the approval to that order. A database error returns as itself
  // through TRY and is not reported as a missing approval.
  if (token.empty() || !TRY(hub_take_approval(caller.device_id, *approver, token, "hold_override:" + *order))) {
    kLog.warn("hold override refused: no approval of the hub",
              {logging::text("device", caller.device_id), logging::text("approver", *approver)});
    return error::fail(RestError(ErrorCode::Permission, std::string(kHubDidNotCheck)));
  }
  return hub_grant_override(*order, caller.device_id, *approver, cleaned);
}

}  // namespace restaurant_core::service
