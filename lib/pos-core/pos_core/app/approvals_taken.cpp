// The approvals a request took from the application's pool: given back
// unless used, the used ones recorded as "approval_used" control rows.
#include <algorithm>

#include "pos_core/app/pos_app.hpp"
#include "pos_core/service/approvals.hpp"

namespace pos_core::service::approvals {

Taken::Taken(std::vector<Approval> approvals, std::shared_ptr<app::PosApp> app)
    : approvals_(std::move(approvals)), app_(std::move(app)) {}

// The source is left empty and marked done, so its destructor gives nothing back and each approval
// has one owner.
Taken::Taken(Taken&& other) noexcept
    : approvals_(std::move(other.approvals_)), app_(std::move(other.app_)), done_(other.done_) {
  other.approvals_.clear();
  other.done_ = true;
}

Taken& Taken::operator=(Taken&& other) noexcept {
  if (this != &other) {
    // Approvals still held here go back to the pool before they are overwritten, or they would be
    // lost to it. The self check keeps a self-move from giving them away.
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

// No list means that everything taken was used. With A and B taken, a list of A records A and
// returns B, while an empty list returns both.
Result<void> Taken::done(const std::optional<std::vector<Approval>>& used) {
  // Set before anything can fail, so that a failed recording does not let the destructor give back
  // an approval already used.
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
  // The unused ones go back before the recording starts, so a database failure there cannot hold
  // them.
  app_->give_back(std::move(back));
  if (recorded.empty()) return {};
  // Stays empty when nobody is signed in or the user cannot be resolved; the row then names the
  // approver as the acting user.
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
