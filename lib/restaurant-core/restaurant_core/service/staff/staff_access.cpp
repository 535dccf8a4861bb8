// Manager access on the till: approver roles, the session's manager, the
// settings grant and the manager's PIN. See restaurant.hpp.
#include <algorithm>

#include "pos_core/base/white_space.hpp"
#include "pos_core/repo/audit.hpp"
#include "restaurant_core/service/restaurant.hpp"
#include "restaurant_core/store/meta.hpp"
#include "restaurant_core/views/staff.hpp"

namespace restaurant_core::service {

namespace json = pos_core::json;
using pos_core::db::Connection;

namespace {

// Completes the refusal "<name> may not approve voids" and is stored as "what" in the audit
// detail. settings_unlock uses it too.
constexpr std::string_view kApproveVoids = "approve voids";

// Builds the role list for refusals: {"A", "B"} gives "A or B", one role stands alone, and an
// empty list gives an empty string.
std::string joined(const std::vector<std::string>& roles) {
  std::string out;
  for (const auto& r : roles) {
    if (!out.empty()) out += " or ";
    out += r;
  }
  return out;
}

// True when the two lists share a role. The match is exact, including case, and an empty list on
// either side gives false.
bool holds_any(const std::vector<std::string>& held, const std::vector<std::string>& wanted) {
  return std::any_of(held.begin(), held.end(),
                     [&](const std::string& r) { return std::find(wanted.begin(), wanted.end(), r) != wanted.end(); });
}

// The one answer for a blank user, a missing or overlong PIN, and an empty PIN from someone other
// than the named user.
RestError choose_manager() { return RestError(ErrorCode::Validation, std::string(kChooseManager)); }

}  // namespace

// Reads the roles from the stored restaurant settings on each call, so a changed setting counts at
// once. Entries that aren't strings or are blank are skipped and the rest are trimmed: ["  Floor
// Lead ", "", 3] gives ["Floor Lead"]. The result is never empty, because the default role steps
// in. With an empty list holds_any would refuse everyone.
RestResult<std::vector<std::string>> Restaurant::approver_roles() const {
  const auto settings = TRY(db([](Connection& conn) { return store::restaurant_settings(conn); }));
  std::vector<std::string> roles;
  const json::Value* list = settings && settings->is_object() ? settings->find("void_approver_roles") : nullptr;
  if (list && list->is_array())
    for (const json::Value& v : list->as_array())
      if (v.is_string())
        if (auto t = pos_core::white_space::trim(v.as_string()); !t.empty()) roles.emplace_back(t);
  if (roles.empty()) roles.emplace_back(kDefaultApproverRole);
  return roles;
}

// An empty result means that nobody is signed in or that the user holds no approver role. Neither
// is an error; failures are kept for unreadable roles or data.
RestResult<std::optional<views::ManagerApproval>> Restaurant::session_manager(
    const std::optional<std::string>& user) const {
  using Found = std::optional<views::ManagerApproval>;
  if (!user) return Found{};
  const auto approvers = TRY(approver_roles());
  auto held = app_->staff_roles(*user);
  if (!held) return error::fail(RestError(held.error()));
  if (!holds_any(*held, approvers)) return Found{};
  const auto staff = TRY(db([](Connection& conn) { return views::staff(conn); }));
  for (const auto& s : staff)
    if (s.user == *user) return Found(views::ManagerApproval{s.user, s.full_name});
  // The roles have already proved the user a manager, so a missing staff entry costs the full name
  // and not the access.
  return Found(views::ManagerApproval{*user, *user});
}

// Access comes from the signed-in user's own roles or, failing that, from the grant left by
// settings_unlock. The database reads are finished before grant_mu_ is taken, so the lock is held
// briefly.
RestResult<views::ManagerAccess> Restaurant::manager_access() const {
  const auto user = TRY(reader());
  auto roles = TRY(approver_roles());
  if (auto manager = TRY(session_manager(user))) return views::ManagerAccess{true, std::move(manager), std::move(roles)};
  const pos_core::clock::Instant now = clock().now();
  std::lock_guard lock(grant_mu_);
  if (settings_grant_) {
    // The grant belongs to the user who was signed in when it was made. A check by another user,
    // or at the exact moment of expiry, drops it for good, so it doesn't come back when the first
    // user returns.
    if (settings_grant_->until > now && settings_grant_->for_user == user)
      return views::ManagerAccess{true, settings_grant_->manager, std::move(roles)};
    settings_grant_.reset();
  }
  return views::ManagerAccess{false, std::nullopt, std::move(roles)};
}

// Doesn't check the acting user itself. require_manager does that first, and reset_device runs the
// session gate before it.
RestResult<views::ManagerApproval> Restaurant::manager_may() const {
  auto access = TRY(manager_access());
  if (access.granted && access.manager) return std::move(*access.manager);
  return error::fail(RestError(ErrorCode::Permission, "Only a manager can change this device's settings (needs the " +
                                                          joined(access.approver_roles) + " role)"));
}

RestResult<views::ManagerApproval> Restaurant::require_manager() const {
  // Comes first so that a session problem is reported before a missing role.
  TRY(actor());
  return manager_may();
}

// On success this returns all the approver roles, not just those the user holds, because the PIN
// check takes the whole list.
RestResult<std::vector<std::string>> Restaurant::approver_roles_for(std::string_view user,
                                                                    std::string_view verb) const {
  auto approvers = TRY(approver_roles());
  auto held = app_->staff_roles(user);
  if (!held) return error::fail(RestError(held.error()));
  if (holds_any(*held, approvers)) return approvers;
  // The staff list is read just to choose the error: a known user gets a refusal with their name,
  // an unlisted one "Unknown user".
  const auto staff = TRY(db([](Connection& conn) { return views::staff(conn); }));
  for (const auto& s : staff)
    if (s.user == user)
      return error::fail(RestError(ErrorCode::Permission, s.full_name + " may not " + std::string(verb) +
                                                              " (needs the " + joined(approvers) + " role)"));
  return error::fail(RestError(ErrorCode::Auth, "Unknown user"));
}

RestResult<std::pair<std::string, std::vector<std::string>>> Restaurant::manager_pin_input_for(
    std::string_view user_text, std::string_view pin, std::string_view verb) const {
  const std::string user(pos_core::white_space::trim(user_text));
  // The user is trimmed but the PIN is taken as typed, and its limit counts bytes, not characters.
  if (user.empty() || pin.empty() || pin.size() > kMaxManagerPinBytes) return error::fail(choose_manager());
  auto roles = TRY(approver_roles_for(user, verb));
  return std::pair{user, std::move(roles)};
}

// Two ways to approve. An empty PIN works when the named user is the one signed in and holds an
// approver role. Otherwise the PIN is checked against the named user, who may be someone else.
RestResult<views::ManagerApproval> Restaurant::manager_pin_here_for(std::string_view user_text, std::string_view pin,
                                                                    std::string_view verb) const {
  if (pin.empty()) {
    // The signed-in manager approves their own action.
    const std::string user(pos_core::white_space::trim(user_text));
    if (user.empty()) return error::fail(choose_manager());
    const auto acting = TRY(actor());
    if (!acting || *acting != user) return error::fail(choose_manager());
    // Run before session_manager for its error, which names the person and the role needed.
    TRY(approver_roles_for(user, verb));
    auto manager = TRY(session_manager(user));
    if (!manager) return error::fail(choose_manager());
    const pos_core::clock::Instant now = clock().now();
    json::Value detail = json::Value::object();
    detail.push_member("what", std::string(verb));
    // No PIN was typed, so this audit record is the trace of the approval. If it can't be written,
    // the approval fails.
    TRY(db([&](Connection& conn) -> RestResult<void> {
      auto r = pos_core::repo::audit::record(conn, "manager_approved_in_session", "Cashier", user, detail, user, now);
      if (!r) return error::fail(RestError(r.error()));
      return {};
    }));
    return std::move(*manager);
  }
  TRY(actor());
  auto [user, roles] = TRY(manager_pin_input_for(user_text, pin, verb));
  // An error here ends the approval before the PIN is looked at.
  if (auto ended = app_->end_typing(user, pin); !ended) return error::fail(RestError(ended.error()));
  auto verified = app_->verify_pin_for(user, pin, roles);
  if (!verified) return error::fail(RestError(verified.error()));
  return views::ManagerApproval{user, verified->full_name};
}

RestResult<views::ManagerApproval> Restaurant::verify_manager_pin(std::string_view user, std::string_view pin,
                                                                  const std::optional<std::string>& action,
                                                                  const std::optional<std::string>& order) const {
  if (role() == pos_core::types::TillRole::Terminal) {
    // The hub checks the PIN; its token stays here as the manager's hub
    // grant, which the next change naming the manager uses up.
    TRY(actor());
    auto [trimmed, roles] = TRY(manager_pin_input_for(user, pin, kApproveVoids));
    auto approval = TRY(hub_approval(trimmed, pin));
    return views::ManagerApproval{std::move(approval.user), std::move(approval.full_name)};
  }
  views::ManagerApproval approved = TRY(manager_pin_here_for(user, pin, kApproveVoids));
  // A grant is tied to one action on one order. If either is missing or empty, the PIN check still
  // succeeds but leaves no grant.
  if (action && order && !action->empty() && !order->empty())
    add_grant(ManagerGrant{approved.user, *action, *order, clock().now() + kManagerGrantLife});
  return approved;
}

// The manager approves, but the grant is bound to the signed-in user, so a cashier can go on
// working in the settings. The answer comes from manager_access, so it reflects the grant as later
// checks will see it.
RestResult<views::ManagerAccess> Restaurant::settings_unlock(std::string_view user, std::string_view pin) const {
  auto manager = TRY(manager_pin_here_for(user, pin, kApproveVoids));
  const auto for_user = TRY(actor());
  const pos_core::clock::Instant until = clock().now() + kSettingsGrantLife;
  {
    std::lock_guard lock(grant_mu_);
    settings_grant_ = SettingsGrant{std::move(manager), for_user, until};
  }
  return manager_access();
}

// Drops the settings grant together with the shared admin value. grant_mu_ is released before the
// shared state is touched, so the two locks don't nest.
void Restaurant::clear_settings_grant() const {
  {
    std::lock_guard lock(grant_mu_);
    settings_grant_.reset();
  }
  shared_->admin().set(std::nullopt);
}

void Restaurant::lock() const {
  // Cleared before the lock, so whoever signs in next doesn't inherit an open settings screen.
  clear_settings_grant();
  app_->lock();
}

}  // namespace restaurant_core::service
