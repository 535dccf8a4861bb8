// PosApp: the sale, and the loyalty cache it reads and lowers.
#include <fmt/format.h>

#include "pos_core/app/branch_figures.hpp"
#include "pos_core/app/pos_app.hpp"
#include "pos_core/base/text.hpp"
#include "pos_core/drawer/kick.hpp"
#include "pos_core/logging/log.hpp"
#include "pos_core/service/sales/submit.hpp"
#include "pos_core/types/invoice.hpp"
#include "pos_core/types/sale.hpp"

namespace pos_core::app {

namespace {

constexpr logging::Target kLog{"pos_core::app::sell"};

// The amount the stored sale shows under the loyalty mode; zero without one.
Decimal redeemed_amount(const types::InvoiceView& view) {
  // The first loyalty payment whose amount parses wins; one that does not parse is passed over and
  // the search goes on. The sign is dropped, so "-5.00" and "5.00" both give 5.00.
  for (const auto& p : view.payments)
    if (p.mode_of_payment == service::loyalty::kLoyaltyMode)
      if (auto d = Decimal::from_plain_text(text::trim(p.amount))) return d->abs();
  return Decimal();
}

}  // namespace

void PosApp::keep_loyalty_balance(service::loyalty::LoyaltyBalance balance) {
  std::lock_guard lock(loyalty_mu_);
  // Copied out first, because the next line moves the balance and its id string with it.
  std::string key = balance.customer_local_id;
  loyalty_.insert_or_assign(std::move(key), std::move(balance));
}

std::optional<service::loyalty::LoyaltyBalance> PosApp::loyalty_balance(std::string_view customer_local_id) const {
  std::lock_guard lock(loyalty_mu_);
  // Hands out a copy, so the caller holds nothing inside the map once the lock is released.
  if (auto it = loyalty_.find(customer_local_id); it != loyalty_.end()) return it->second;
  return std::nullopt;
}

Result<types::InvoiceView> PosApp::sell(const types::SaleInput& sale, const json::Value& invoice_data,
                                        const std::vector<Approval>& approvals) {
  const std::optional<std::string> cashier = TRY(session_gate(true));
  // Needed only when a customer is named and the on-account field is not blank. A failed refresh
  // is logged and the sale goes on.
  if (sale.customer && !text::trim(sale.on_account.value_or("")).empty())
    if (auto fresh = refresh_branch_credit(*this, text::trim(*sale.customer)); !fresh)
      kLog.info("branch credit not refreshed: " + fresh.error().message);
  Taken taken = TRY(take_verified(approvals));

  // A snapshot: the loyalty lock is not held during the database work below. It stays empty when
  // the cache has no entry for the customer.
  std::optional<service::loyalty::LoyaltyBalance> balance;
  if (sale.loyalty && sale.customer) balance = loyalty_balance(text::trim(*sale.customer));

  struct Stored {
    service::sales::SubmittedSale sale;
    std::optional<drawer::DrawerTarget> drawer;
  };
  const service::sales::SaleContext ctx{clock(), cashier, balance, registry().invoice_extenders,
                                        invoice_data.is_object() ? &invoice_data : nullptr, deps_.shift_rule};
  auto stored = with_db([&](db::Connection& conn) -> Result<Stored> {
    auto submitted = TRY(service::sales::submit_sale_approved(conn, ctx, sale, taken.approvals()));
    // The drawer is chosen from the payments of the submitted view, not from those in the input.
    std::vector<types::PaymentInput> paid;
    for (const auto& p : submitted.view.payments) paid.push_back({p.mode_of_payment, p.amount, {}, {}});
    auto target = drawer::cash_kick_target(conn, paid);
    return Stored{std::move(submitted), std::move(target)};
  });
  if (!stored) return std::unexpected(std::move(stored).error());  // `taken` gives the approvals back
  types::InvoiceView& view = stored->sale.view;

  // The sale is already stored here, so a failure is only logged; returning it would report a
  // completed sale as failed.
  if (auto done = taken.done(stored->sale.used); !done)
    kLog.warn(fmt::format("sale {}: approvals used but not recorded: {}", view.summary.local_id, done.error().message));

  if (sale.loyalty && view.customer_local_id) {
    const Decimal amount = redeemed_amount(view);
    std::lock_guard lock(loyalty_mu_);
    // Looked up again, since the entry may have been replaced since the snapshot. A customer
    // without an entry gets none.
    if (auto it = loyalty_.find(*view.customer_local_id); it != loyalty_.end())
      it->second = it->second.after_redeeming(sale.loyalty->points, amount);
  }

  // Before the sync worker is woken: a sale it hands on at once would
  // otherwise no longer be taken off the figures the tills get.
  reemit_branch_stock(*this, view);
  refresh_counts();
  sync_now();
  // The result is dropped on purpose: a drawer that does not open leaves the sale standing.
  if (stored->drawer) (void)kick_drawer(*stored->drawer, view.cashier, "sale", view.summary.local_id);
  // `view` is a reference into `stored`, so without the move the invoice would be copied.
  return std::move(view);
}

}  // namespace pos_core::app
