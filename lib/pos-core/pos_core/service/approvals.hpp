// Manager approvals: the gated actions, one granted approval, the outlet's
// approval rules, the freshness rule, the store-control rows and the
// carrier of the approvals one operation took.
//
// A manager grants an `Approval` through PosApp::approve_for, which keeps it
// in the application's held list; an operation sends the approvals it relies
// on back with its request and PosApp::take / take_verified / authorize move
// the matching held ones into a `Taken`. After the operation has committed
// the caller calls `Taken::done(used)`, which writes one "approval_used"
// store-control row per approval used and gives the others back; a Taken
// dropped before that gives all of them back (PosApp::give_back). An
// approval offered by the interface that the till does not hold is never
// used: only held approvals are taken, each once, while fresh.
//
// `fresh(at, now)`: `at` read as an RFC 3339 time with an offset; fresh
// exactly when 0 <= now - at < 600 s (never for a time in the future or one
// that does not read).
//
// `ApprovalPolicy::from_bootstrap` reads the bootstrap's approvals section:
// approver roles trimmed (blank ones dropped, order and repeats kept), the
// required action keys read by `from_key` (unknown ones dropped, sorted,
// without repeats), the discount maximum as sent. `for_profile` adds, only
// when the bootstrap has no approvals section at all and selling on credit
// is on, "credit_over_limit" to the required actions and, without roles,
// the role "Tavelo POS Manager".
//
// `record_control` writes one audit row of entity type "Store Control" whose
// event type and entity id are the event name, its details extended by
// "shift": the local id of the open shift or null. It runs on the caller's
// connection (inside its transaction, if any).
//
// Plain values; Taken is movable and used by one thread at a time.
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "pos_core/base/clock.hpp"
#include "pos_core/db/connection.hpp"
#include "pos_core/base/decimal.hpp"
#include "pos_core/erp/wire/bootstrap.hpp"
#include "pos_core/base/error.hpp"
#include "pos_core/json/record.hpp"
#include "pos_core/json/value.hpp"
#include "pos_core/repo/profile.hpp"

namespace pos_core::app {
class PosApp;
}

namespace pos_core::service::approvals {

// Declaration order is the order of comparison.
enum class ApprovalAction {
  PriceChange,
  DiscountOverLimit,
  LineVoid,
  BillClear,
  Return,
  OpenReturn,
  NoSale,
  StockMode,
  Settings,
  CreditSale,
  CreditOverLimit,
  CreditFacility,
};

// "price_change", "discount_over_limit", ...
std::string_view key(ApprovalAction action);
// The action whose key equals the trimmed text exactly.
std::optional<ApprovalAction> from_key(std::string_view text);
// ApprovalRequired: the key, or the key, "@" and the subject (an empty
// subject gives the key and "@").
CoreError required(ApprovalAction action, std::optional<std::string_view> subject);

inline constexpr std::string_view kDefaultApproverRole = "Tavelo POS Manager";
inline constexpr std::string_view kControlEntity = "Store Control";

struct Approval {
  ApprovalAction action = ApprovalAction::PriceChange;
  std::optional<std::string> subject;
  std::string approver;
  // The grant time, clock::iso text for approvals granted by this system.
  std::string at;
  bool operator==(const Approval&) const = default;
};

struct ApprovalPolicy {
  std::set<ApprovalAction> required;
  std::vector<std::string> approver_roles;
  std::optional<Decimal> max_discount_percent;

  static ApprovalPolicy from_bootstrap(const erp::wire::Bootstrap& bootstrap);
  static ApprovalPolicy for_profile(const repo::profile::Profile& profile);
  bool needs(ApprovalAction action) const { return required.contains(action); }
  bool operator==(const ApprovalPolicy&) const = default;
};

bool fresh(std::string_view at, clock::Instant now);

Result<void> record_control(db::Connection& conn, std::string_view event, json::Value detail,
                            std::optional<std::string_view> actor, clock::Instant at);

class Taken {
 public:
  Taken() = default;
  Taken(std::vector<Approval> approvals, std::shared_ptr<app::PosApp> app);
  Taken(Taken&& other) noexcept;
  Taken& operator=(Taken&& other) noexcept;
  Taken(const Taken&) = delete;
  Taken& operator=(const Taken&) = delete;
  // Gives the approvals back unless done.
  ~Taken();

  const std::vector<Approval>& approvals() const { return approvals_; }
  bool empty() const { return approvals_.empty(); }
  bool is_done() const { return done_; }
  // Carries `kept` from now on; approvals left out are gone for good (not
  // given back).
  void keep(std::vector<Approval> kept) { approvals_ = std::move(kept); }

  // After the operation committed: records the approvals in `used` (all of
  // them when `used` is none) as "approval_used", each with the acting user
  // (else its approver) as actor, and gives the others back. Rows are
  // written one by one; the first failure stops and is returned.
  Result<void> done(const std::optional<std::vector<Approval>>& used);

 private:
  void release() noexcept;

  std::vector<Approval> approvals_;
  std::shared_ptr<app::PosApp> app_;
  bool done_ = false;
};

}  // namespace pos_core::service::approvals

namespace pos_core::json {
TAVELO_ENUM_TEXT(service::approvals::ApprovalAction, "ApprovalAction",
                 {{E::PriceChange, "price_change"},
                  {E::DiscountOverLimit, "discount_over_limit"},
                  {E::LineVoid, "line_void"},
                  {E::BillClear, "bill_clear"},
                  {E::Return, "return"},
                  {E::OpenReturn, "open_return"},
                  {E::NoSale, "no_sale"},
                  {E::StockMode, "stock_mode"},
                  {E::Settings, "settings"},
                  {E::CreditSale, "credit_sale"},
                  {E::CreditOverLimit, "credit_over_limit"},
                  {E::CreditFacility, "credit_facility"}});

// {"action", "subject", "approver", "at"}: subject may be left out of an
// object (absent or null: none); an array gives all four in this order.
template <>
struct Record<service::approvals::Approval> {
  using T = service::approvals::Approval;
  static constexpr std::string_view name = "Approval";
  static constexpr auto fields = std::tuple{
      field("action", &T::action, Need::Required),
      field("subject", &T::subject, Need::Optional),
      field("approver", &T::approver, Need::Required),
      field("at", &T::at, Need::Required),
  };
};
}  // namespace pos_core::json
