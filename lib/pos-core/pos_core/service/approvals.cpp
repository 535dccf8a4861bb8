/*
 * Maps approval actions to and from their keys, builds the error that asks for an approval,
 * derives the outlet's policy and writes store-control rows. for_profile starts from
 * from_bootstrap, which reads the required actions through from_key. The error text begins with
 * the same key.
 */
#include "pos_core/service/approvals.hpp"

#include <algorithm>
#include <chrono>

#include "pos_core/base/text.hpp"
#include "pos_core/repo/audit.hpp"
#include "pos_core/repo/credit_enabled.hpp"
#include "pos_core/repo/pin_attempt.hpp"
#include "pos_core/repo/shift.hpp"

namespace pos_core::service::approvals {

std::string_view key(ApprovalAction action) { return json::enum_text(action); }

std::optional<ApprovalAction> from_key(std::string_view text) {
  return json::enum_from_text<ApprovalAction>(text::trim(text));
}

CoreError required(ApprovalAction action, std::optional<std::string_view> subject) {
  std::string message(key(action));
  if (subject) {
    message += '@';
    message += *subject;
  }
  return error::make(ErrorKind::ApprovalRequired, std::move(message));
}

ApprovalPolicy ApprovalPolicy::from_bootstrap(const erp::wire::Bootstrap& bootstrap) {
  ApprovalPolicy p;
  if (!bootstrap.approvals) return p;
  const auto& a = *bootstrap.approvals;
  for (const std::string& role : a.approver_roles)
    if (!text::is_blank(role)) p.approver_roles.emplace_back(text::trim(role));
  // An unknown key is left out, so one unfamiliar action does not stop the rest of the policy from
  // loading.
  for (const std::string& k : a.required)
    if (auto action = from_key(k)) p.required.insert(*action);
  p.max_discount_percent = a.max_discount_percent;
  return p;
}

ApprovalPolicy ApprovalPolicy::for_profile(const repo::profile::Profile& profile) {
  ApprovalPolicy p = from_bootstrap(profile.bootstrap);
  // What counts is that the section is absent: one that is present but lists nothing gets no
  // fallback.
  if (!profile.bootstrap.approvals && credit::credit_enabled(profile)) {
    p.required.insert(ApprovalAction::CreditOverLimit);
    if (p.approver_roles.empty()) p.approver_roles.emplace_back(kDefaultApproverRole);
  }
  return p;
}

bool fresh(std::string_view at, clock::Instant now) {
  auto t = repo::pin_attempt::parse(at);
  if (!t) return false;
  const auto d = now - *t;
  // A grant at 12:00:00 holds until just before 12:10:00. The lower bound refuses a grant dated
  // after now, as when the clock was set back.
  return d >= std::chrono::nanoseconds(0) && d < std::chrono::seconds(600);
}

Result<void> record_control(db::Connection& conn, std::string_view event, json::Value detail,
                            std::optional<std::string_view> actor, clock::Instant at) {
  // Read on the caller's connection, so a shift opened earlier in the same transaction is already
  // seen.
  auto shift = TRY(repo::shift::current(conn));
  detail.set("shift", shift ? json::Value(shift->local_id) : json::Value(nullptr));
  return repo::audit::record(conn, event, kControlEntity, event, detail, actor, at);
}

}  // namespace pos_core::service::approvals
