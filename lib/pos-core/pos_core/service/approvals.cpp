#include "pos_core/service/approvals.hpp"

#include <algorithm>
#include <chrono>

#include "pos_core/app/pos_app.hpp"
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
  for (const std::string& k : a.required)
    if (auto action = from_key(k)) p.required.insert(*action);
  p.max_discount_percent = a.max_discount_percent;
  return p;
}

ApprovalPolicy ApprovalPolicy::for_profile(const repo::profile::Profile& profile) {
  ApprovalPolicy p = from_bootstrap(profile.bootstrap);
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
  return d >= std::chrono::nanoseconds(0) && d < std::chrono::seconds(600);
}

Result<void> record_control(db::Connection& conn, std::string_view event, json::Value detail,
                            std::optional<std::string_view> actor, clock::Instant at) {
  auto shift = TRY(repo::shift::current(conn));
  detail.set("shift", shift ? json::Value(shift->local_id) : json::Value(nullptr));
  return repo::audit::record(conn, event, kControlEntity, event, detail, actor, at);
}

Taken::Taken(std::vector<Approval> approvals, std::shared_ptr<app::PosApp> app)
    : approvals_(std::move(approvals)), app_(std::move(app)) {}

Taken::Taken(Taken&& other) noexcept
    : approvals_(std::move(other.approvals_)), app_(std::move(other.app_)), done_(other.done_) {
  other.approvals_.clear();
  other.done_ = true;
}

Taken& Taken::operator=(Taken&& other) noexcept {
  if (this != &other) {
    release();
    approvals_ = std::move(other.approvals_);
    app_ = std::move(other.app_);
    done_ = other.done_;
    other.approvals_.clear();
    other.done_ = true;
  }
  return *this;
}

Taken::~Taken() { release(); }

void Taken::release() noexcept {
  if (done_ || !app_ || approvals_.empty()) return;
  done_ = true;
  try {
    app_->give_back(std::move(approvals_));
  } catch (...) {
    // Giving back only touches the held list; nothing to report from here.
  }
  approvals_.clear();
}

Result<void> Taken::done(const std::optional<std::vector<Approval>>& used) {
  done_ = true;
  std::vector<Approval> all = std::move(approvals_);
  approvals_.clear();
  std::vector<Approval> recorded;
  std::vector<Approval> back;
  for (Approval& a : all) {
    const bool is_used = !used || std::find(used->begin(), used->end(), a) != used->end();
    (is_used ? recorded : back).push_back(std::move(a));
  }
  if (!app_) return {};
  app_->give_back(std::move(back));
  if (recorded.empty()) return {};
  std::optional<std::string> acting;
  if (auto signed_in = app_->session_gate(false); signed_in) {
    if (auto who = app_->resolve_acting_user(*signed_in)) acting = std::move(*who);
  }
  const clock::Instant now = app_->clock().now();
  return app_->with_db([&](db::Connection& conn) -> Result<void> {
    for (const Approval& a : recorded) {
      json::Value detail = json::Value::object();
      detail.push_member("action", json::Value(key(a.action)));
      detail.push_member("subject", a.subject ? json::Value(*a.subject) : json::Value(nullptr));
      detail.push_member("approver", json::Value(a.approver));
      detail.push_member("given_at", json::Value(a.at));
      TRY(record_control(conn, "approval_used", std::move(detail), acting ? *acting : a.approver, now));
    }
    return {};
  });
}

}  // namespace pos_core::service::approvals
