// PosApp: manager approvals on the till (granting, taking once, giving back)
// and the approver, policy and acting-user helpers.
#include <algorithm>

#include "pos_core/app/pos_app.hpp"
#include "pos_core/repo/profile.hpp"
#include "pos_core/base/text.hpp"
#include "pos_core/base/utf8.hpp"

namespace pos_core::app {

namespace {

namespace approvals = service::approvals;

// A limit in characters, not bytes: 500 two-byte letters take 1000 bytes and still fit.
constexpr std::size_t kMaxSubjectChars = 500;
constexpr std::string_view kChooseManager = "Choose a manager and enter the PIN";

// Absent, empty and blank text all become "none", so the code below has one case to test: "  X  "
// gives "X" and "   " gives nothing.
std::optional<std::string> trimmed(std::optional<std::string_view> s) {
  if (!s) return std::nullopt;
  const std::string_view t = text::trim(*s);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

// Absent text becomes an explicit null, so the audit detail carries the same keys whether or not
// there is a value.
json::Value text_or_null(const std::optional<std::string>& s) { return s ? json::Value(*s) : json::Value(nullptr); }

// The outcome of a passed check. `self` is true when the person at the till approved without a
// PIN, and false when a PIN was checked, even if it was their own.
struct Granted {
  std::string approver;
  bool self = false;
};

}  // namespace

// A too long subject, a locked till or a failed lookup of the acting user returns before anything
// is recorded. From the policy check on, grants and refusals are both written to the audit log,
// and the approval is kept in memory only after that write succeeded.
Result<Approval> PosApp::approve_for(ApprovalAction action, std::optional<std::string_view> subject_text,
                                     std::optional<std::string_view> approver_text,
                                     std::optional<std::string_view> pin_text) {
  const std::optional<std::string> subject = trimmed(subject_text);
  if (subject && utf8::count(*subject, kMaxSubjectChars + 1) > kMaxSubjectChars)
    return error::fail(error::validation("The approval's subject is too long"));
  const std::optional<std::string> approver = trimmed(approver_text);
  // An empty PIN counts as no PIN, so it leads to the "choose a manager" answer and not to a PIN
  // check.
  const std::optional<std::string_view> pin =
      pin_text && !pin_text->empty() ? pin_text : std::optional<std::string_view>{};

  // Counts as activity in the session. With the session lock off there is no signed-in user, and
  // the device's ERP user is tried instead.
  const auto signed_in = TRY(session_gate(true));
  const auto acting =
      TRY(resolve_acting_user(signed_in ? std::optional<std::string_view>(*signed_in) : std::nullopt));

  // An approval "by" someone other than the person at the till rests on that
  // person's PIN, checked here for this approval; a name alone is refused.
  auto check = [&]() -> Result<Granted> {
    // An error inside this lambda, a failed policy read included, lands in `outcome` and is
    // recorded as a refusal.
    const ApprovalPolicy policy = TRY(approval_policy());
    const std::vector<std::string>& roles = policy.approver_roles;
    if (pin) {
      // A PIN without a name is refused; it is not tried for the person at the till.
      if (!approver) return error::fail(error::validation(std::string(kChooseManager)));
      // The role is checked before the PIN, so naming someone who may not approve does not count a
      // wrong PIN against them.
      TRY(may_approve(*approver, roles));
      TRY(verify_pin_for(*approver, *pin, roles));
      return Granted{*approver, false};
    }
    // Without a PIN only the person at the till can approve. They may give their own name or none:
    // with sara signed in, "omar" is refused here, while "sara" goes on to the role check.
    if (!acting || (approver && *approver != *acting))
      return error::fail(error::validation(std::string(kChooseManager)));
    TRY(may_approve(*acting, roles));
    return Granted{*acting, true};
  };
  const Result<Granted> outcome = check();
  // Read after the PIN check and used for both the audit row and the approval's `at`, so the
  // approval's lifetime starts at the decision.
  const clock::Instant decided = deps_.clock->now();

  json::Value detail = json::Value::object();
  detail.push_member("action", json::Value(approvals::key(action)));
  detail.push_member("subject", text_or_null(subject));
  detail.push_member("at_till", text_or_null(acting));
  std::string actor;
  if (outcome) {
    detail.push_member("approver", json::Value(outcome->approver));
    detail.push_member("self", json::Value(outcome->self));
    actor = outcome->approver;
  } else {
    // The refusal is put down to the named approver, else to the person at the till. If neither is
    // known the detail holds an empty user and the row has no actor.
    actor = approver ? *approver : acting ? *acting : std::string();
    detail.push_member("user", json::Value(actor));
    detail.push_member("error", json::Value(kind_code(outcome.error().kind)));
  }
  // Must come before the approval is added: if the row cannot be written, the error is returned
  // and nothing is granted.
  TRY(with_db([&](db::Connection& conn) {
    return approvals::record_control(conn, outcome ? "approval_granted" : "approval_refused", std::move(detail),
                                     actor.empty() ? std::nullopt : std::optional<std::string_view>(actor), decided);
  }));
  if (!outcome) return std::unexpected(outcome.error());

  Approval granted{action, subject, outcome->approver, clock::iso(decided)};
  std::lock_guard lock(approvals_mu_);
  // Stale entries are cleared at each grant, which keeps the list from growing, since `given` and
  // `take` leave them in place.
  std::erase_if(approvals_, [&](const Approval& a) { return !approvals::fresh(a.at, decided); });
  approvals_.push_back(granted);
  return granted;
}

// Moves the wanted approvals out of the held list into a Taken, which gives them back unless they
// are used. An entry must equal a held one in full, so a changed subject or time finds nothing.
// Unknown and stale entries are left out without an error, and the result may be empty. The app
// must be owned by a shared_ptr, as shared_from_this needs one.
Taken PosApp::take(const std::vector<Approval>& wanted) {
  const clock::Instant now = deps_.clock->now();
  std::vector<Approval> out;
  {
    // Finding and erasing happen under one lock, so two callers cannot both take the same
    // approval.
    std::lock_guard lock(approvals_mu_);
    for (const Approval& w : wanted) {
      if (!approvals::fresh(w.at, now)) continue;
      auto it = std::find(approvals_.begin(), approvals_.end(), w);
      if (it == approvals_.end()) continue;
      approvals_.erase(it);
      out.push_back(w);
    }
  }
  return Taken(std::move(out), shared_from_this());
}

// Takes first and then checks each approver's roles as they stand now, as they may have changed
// since the grant.
Result<Taken> PosApp::take_verified(const std::vector<Approval>& wanted) {
  Taken taken = take(wanted);
  if (taken.empty()) return taken;
  const ApprovalPolicy policy = TRY(approval_policy());  // on failure `taken` gives them back
  std::vector<Approval> kept;
  for (const Approval& a : taken.approvals())
    if (may_approve(a.approver, policy.approver_roles)) kept.push_back(a);
  // Approvals whose approver may no longer approve are gone for good.
  taken.keep(std::move(kept));
  return taken;
}

// Success with an empty Taken means the policy asks for no approval; success with a filled one
// means the offered approval was taken. Anything else is the "approval required" error.
Result<Taken> PosApp::authorize(ApprovalAction action, std::optional<std::string_view> subject,
                                const std::vector<ApprovalAction>& also, const std::optional<Approval>& offered) {
  const ApprovalPolicy policy = TRY(approval_policy());
  // The offered approval is not touched here, so it stays available for another action.
  if (!policy.needs(action)) return take({});
  std::vector<Approval> wanted;
  if (offered) {
    const bool action_fits =
        offered->action == action || std::find(also.begin(), also.end(), offered->action) != also.end();
    // Both subjects must be absent or both equal, compared exactly. Held subjects were trimmed
    // when granted, so a `subject` with outer spaces fits none of them.
    const bool subject_fits = offered->subject.has_value() == subject.has_value() &&
                              (!subject || std::string_view(*offered->subject) == *subject);
    if (action_fits && subject_fits) wanted.push_back(*offered);
  }
  // With nothing that fits, `wanted` is empty and this takes nothing, which ends in the error
  // below.
  Taken taken = TRY(take_verified(wanted));
  if (!taken.empty()) return taken;
  return error::fail(approvals::required(action, subject));
}

// Only looks: the approvals stay in the list, so one reported here may be gone by the time `take`
// asks for it.
std::vector<Approval> PosApp::given(const std::vector<Approval>& list) {
  const clock::Instant now = deps_.clock->now();
  std::vector<Approval> out;
  std::lock_guard lock(approvals_mu_);
  for (const Approval& a : list)
    if (approvals::fresh(a.at, now) && std::find(approvals_.begin(), approvals_.end(), a) != approvals_.end())
      out.push_back(a);
  return out;
}

// Callers pass only approvals that `take` removed, because a fresh entry added here can be taken
// as granted. Those that went stale in the meantime are dropped.
void PosApp::give_back(std::vector<Approval> list) {
  if (list.empty()) return;
  const clock::Instant now = deps_.clock->now();
  std::lock_guard lock(approvals_mu_);
  for (Approval& a : list)
    if (approvals::fresh(a.at, now)) approvals_.push_back(std::move(a));
}

// One matching role is enough, and an empty role list lets nobody approve.
Result<void> PosApp::may_approve(std::string_view user, const std::vector<std::string>& roles) {
  auto row = TRY(with_db([&](db::Connection& conn) { return repo::cashier::get(conn, user); }));
  // An unknown and a disabled cashier get the same answer, with the id as given; the full name is
  // used only for an enabled cashier without the role.
  if (!row || !row->enabled) return error::fail(error::auth(std::string(user) + " may not approve this"));
  for (const std::string& r : roles)
    if (row->has_role(r)) return {};
  const std::string name = text::is_blank(row->full_name) ? std::string(user) : row->full_name;
  return error::fail(error::auth(name + " may not approve this"));
}

Result<ApprovalPolicy> PosApp::approval_policy() {
  auto profile = TRY(with_db([](db::Connection& conn) { return repo::profile::load(conn); }));
  // Without a stored profile the default policy applies, which requires no approvals.
  if (!profile) return ApprovalPolicy{};
  return ApprovalPolicy::for_profile(*profile);
}

// A given user is returned as is, without a lookup. Otherwise the device's ERP user stands in, and
// no device, no such user or a blank one gives an empty result, which is not an error.
Result<std::optional<std::string>> PosApp::resolve_acting_user(std::optional<std::string_view> given) {
  if (given) return std::optional<std::string>(std::string(*given));
  auto device = TRY(with_db([](db::Connection& conn) { return repo::device::load(conn); }));
  if (!device || !device->erp_user || text::is_blank(*device->erp_user)) return std::optional<std::string>{};
  return device->erp_user;
}

}  // namespace pos_core::app
