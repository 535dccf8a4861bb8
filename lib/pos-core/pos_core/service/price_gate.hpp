// The approval gate of one pricing run: how the outlet's approval rules
// decide a gated action in its context, and the carrier that settles each
// decision against the approvals a manager gave for the sale or quote.
//
// `decide(policy, action, ctx)`:
//   price_change         allowed when the profile lets cashiers change rates;
//                        else needs approval when listed, refused "Rate change
//                        not allowed" when not.
//   discount_over_limit  allowed for no discount; without the profile's
//                        discount right: needs approval when listed, else
//                        refused "Discount not allowed"; allowed without a
//                        maximum; over the maximum (compared exactly, an
//                        overflow counts as over, a zero base with a discount
//                        is over): needs approval when listed, else refused
//                        "A discount above <max>% is not allowed".
//   credit_facility      always needs approval.
//   every other action   needs approval when listed, else allowed.
//
// `PriceGate` settles decisions: a needed approval is the first supplied one
// of exactly that action and subject (recorded once in `used`); without one
// the error is ApprovalRequired "<key>@<subject>". Discount decisions are
// only noted during the run and settled once by `settle_discounts` against
// the whole cart's discounts text, so one approval covers every discount of
// the cart. The gate never tests freshness: its approvals were taken fresh.
//
// A PriceGate belongs to the one pricing call that made it (one thread); it
// borrows the approvals, which must outlive it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pos_core/base/decimal.hpp"
#include "pos_core/base/error.hpp"
#include "pos_core/repo/profile.hpp"
#include "pos_core/service/approvals.hpp"
#include "pos_core/types/cart.hpp"

namespace pos_core::service::approvals {

struct ApprovalCtx {
  // The discount and the amount it is taken from, in one unit: minor units,
  // or millionths of a percent (see `percent`).
  std::int64_t discount = 0;
  std::int64_t base = 0;
  bool discount_allowed = false;
  bool rate_change_allowed = false;

  // A percentage discount compared with the maximum as a percentage:
  // discount = percent in millionths, base = 100 in millionths. Validation
  // "amount out of range" when the percentage does not fit.
  static Result<ApprovalCtx> percent(bool discount_allowed, bool rate_change_allowed, const Decimal& percent);
  bool operator==(const ApprovalCtx&) const = default;
};

struct Decision {
  enum class Kind { Allowed, NeedsApproval, Refused };
  Kind kind = Kind::Allowed;
  std::string refusal;  // Refused only

  static Decision allowed() { return {}; }
  static Decision needs_approval() { return {Kind::NeedsApproval, {}}; }
  static Decision refused(std::string text) { return {Kind::Refused, std::move(text)}; }
  bool operator==(const Decision&) const = default;
};

Decision decide(const ApprovalPolicy& policy, ApprovalAction action, const ApprovalCtx& ctx);
inline bool needs(const ApprovalPolicy& policy, ApprovalAction action, const ApprovalCtx& ctx) {
  return decide(policy, action, ctx).kind == Decision::Kind::NeedsApproval;
}

// Success: none to go on, or the refusal text to show against the line or
// the operation.
using GateAnswer = Result<std::optional<std::string>>;

class PriceGate {
 public:
  PriceGate(const repo::profile::Profile& profile, std::span<const Approval> approvals, types::CartInput cart);
  PriceGate(ApprovalPolicy policy, std::span<const Approval> approvals, types::CartInput cart);

  const ApprovalPolicy& policy() const { return policy_; }
  const types::CartInput& cart() const { return cart_; }
  const std::string& discounts() const { return discounts_; }
  void set_discounts(std::string text) { discounts_ = std::move(text); }
  bool discount_pending() const { return discount_pending_; }
  void mark_discount_pending() { discount_pending_ = true; }

  // price_change of one line's typed rate (subject::line_rate).
  GateAnswer check(const ApprovalCtx& ctx, std::string_view subject);
  // discount_over_limit of one discount: a needed approval is only noted.
  GateAnswer discount(const ApprovalCtx& ctx);
  // Once per run: a noted discount approval must have been supplied for the
  // current discounts text.
  Result<void> settle_discounts();
  // Any decision against the supplied approvals.
  GateAnswer outcome(const Decision& decision, ApprovalAction action, std::string_view subject);

  std::vector<Approval> used() const { return used_; }

 private:
  ApprovalPolicy policy_;
  types::CartInput cart_;
  std::span<const Approval> approvals_;
  std::string discounts_;
  std::vector<Approval> used_;
  bool discount_pending_ = false;
};

}  // namespace pos_core::service::approvals
