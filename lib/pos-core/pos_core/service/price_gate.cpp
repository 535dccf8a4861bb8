/*
 * Decides whether a gated pricing action may go ahead, and settles the decisions that need a
 * manager against the approvals supplied. The decision depends only on the policy and the context;
 * the gate adds the state of one run: the discounts text, a pending flag and the approvals used so
 * far. A rate change is settled as soon as it is checked. A discount only raises the flag, so
 * settle_discounts has to run after the last discount is noted and the discounts text is final.
 */
#include "pos_core/service/price_gate.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "pos_core/base/money.hpp"
#include "pos_core/service/approval_subjects.hpp"

namespace pos_core::service::approvals {

namespace {

using Wide = __int128;

// discount x 100 x 10^s > base x m, with the maximum normalised to m x 10^-s;
// any product that does not fit counts as over.
bool over_limit(std::int64_t discount, std::int64_t base, const Decimal& max) {
  // Cross-multiplying avoids any division or rounding. For 10.000001% against a maximum of 10,
  // left is 10,000,001 x 100 = 1,000,000,100 and right is 100,000,000 x 10 = 1,000,000,000, so it
  // is over; at exactly 10% both sides are equal and it is not.
  const Decimal m = max.normalize();
  // A coefficient beyond 64 bits is settled here as over, so the signed mantissa below cannot be
  // cut short.
  if (m.coefficient() > static_cast<Decimal::Coefficient>(std::numeric_limits<std::int64_t>::max())) return true;
  const Wide mantissa = m.is_negative() ? -static_cast<Wide>(m.coefficient()) : static_cast<Wide>(m.coefficient());
  Wide left = 0;
  if (__builtin_mul_overflow(static_cast<Wide>(discount), Wide{100}, &left)) return true;
  // Each decimal place of the maximum moves to the left side as a factor of ten: 10.5 becomes
  // mantissa 105 with one extra factor here.
  for (std::uint32_t i = 0; i < m.scale(); ++i)
    if (__builtin_mul_overflow(left, Wide{10}, &left)) return true;
  Wide right = 0;
  if (__builtin_mul_overflow(static_cast<Wide>(base), mantissa, &right)) return true;
  return left > right;
}

// Being listed wins over the fallback, so a listed action asks for approval even where the
// fallback would refuse it.
Decision listed_or(const ApprovalPolicy& policy, ApprovalAction action, Decision otherwise) {
  return policy.needs(action) ? Decision::needs_approval() : std::move(otherwise);
}

}  // namespace

Result<ApprovalCtx> ApprovalCtx::percent(bool discount_allowed, bool rate_change_allowed, const Decimal& percent) {
  ApprovalCtx ctx;
  ctx.discount = TRY(money::to_minor(percent, 6));
  // With 100% as the base, discount over base is the percentage itself, and over_limit needs no
  // separate path for percentages.
  ctx.base = 100'000'000;
  ctx.discount_allowed = discount_allowed;
  ctx.rate_change_allowed = rate_change_allowed;
  return ctx;
}

Decision decide(const ApprovalPolicy& policy, ApprovalAction action, const ApprovalCtx& ctx) {
  switch (action) {
    case ApprovalAction::PriceChange:
      if (ctx.rate_change_allowed) return Decision::allowed();
      return listed_or(policy, action, Decision::refused("Rate change not allowed"));
    case ApprovalAction::DiscountOverLimit:
      // This comes before the test of the discount right, so a cashier without that right can
      // still price a line that has no discount.
      if (ctx.discount <= 0) return Decision::allowed();
      if (!ctx.discount_allowed) return listed_or(policy, action, Decision::refused("Discount not allowed"));
      if (!policy.max_discount_percent) return Decision::allowed();
      if (!over_limit(ctx.discount, ctx.base, *policy.max_discount_percent)) return Decision::allowed();
      return listed_or(policy, action,
                       Decision::refused(fmt::format("A discount above {}% is not allowed",
                                                     money::fmt_plain(*policy.max_discount_percent))));
    case ApprovalAction::CreditFacility:
      return Decision::needs_approval();
    default:
      return listed_or(policy, action, Decision::allowed());
  }
}

PriceGate::PriceGate(const repo::profile::Profile& profile, std::span<const Approval> approvals,
                     types::CartInput cart)
    : PriceGate(ApprovalPolicy::for_profile(profile), approvals, std::move(cart)) {}

// The discounts text is built from the member cart_, because the parameter has already been moved
// from. That relies on cart_ being declared before discounts_.
PriceGate::PriceGate(ApprovalPolicy policy, std::span<const Approval> approvals, types::CartInput cart)
    : policy_(std::move(policy)), cart_(std::move(cart)), approvals_(approvals),
      discounts_(subject::discounts_of(cart_, std::nullopt)) {}

GateAnswer PriceGate::outcome(const Decision& decision, ApprovalAction action, std::string_view subject) {
  switch (decision.kind) {
    case Decision::Kind::Allowed:
      return std::optional<std::string>{};
    case Decision::Kind::Refused:
      // A refusal travels as a success value holding text; the only error this method returns is a
      // missing approval.
      return std::optional<std::string>{decision.refusal};
    case Decision::Kind::NeedsApproval:
      break;
  }
  auto match = std::find_if(approvals_.begin(), approvals_.end(), [&](const Approval& a) {
    // An approval that carries no subject matches nothing, and the subject texts must be equal
    // character for character.
    return a.action == action && a.subject && *a.subject == subject;
  });
  if (match == approvals_.end()) return error::fail(required(action, subject));
  // Repeating a check with the same subject finds the same approval again, so it is recorded only
  // if absent.
  if (std::find(used_.begin(), used_.end(), *match) == used_.end()) used_.push_back(*match);
  return std::optional<std::string>{};
}

GateAnswer PriceGate::check(const ApprovalCtx& ctx, std::string_view subject) {
  return outcome(decide(policy_, ApprovalAction::PriceChange, ctx), ApprovalAction::PriceChange, subject);
}

GateAnswer PriceGate::discount(const ApprovalCtx& ctx) {
  Decision d = decide(policy_, ApprovalAction::DiscountOverLimit, ctx);
  if (d.kind == Decision::Kind::Refused) return std::optional<std::string>{std::move(d.refusal)};
  if (d.kind == Decision::Kind::NeedsApproval) discount_pending_ = true;
  return std::optional<std::string>{};
}

Result<void> PriceGate::settle_discounts() {
  if (!discount_pending_) return {};
  const std::string subject = discounts_;
  // The decision is passed in directly because discount() has already made it. On this path the
  // answer holds no text, so only the error needs passing on.
  TRY(outcome(Decision::needs_approval(), ApprovalAction::DiscountOverLimit, subject));
  return {};
}

}  // namespace pos_core::service::approvals
