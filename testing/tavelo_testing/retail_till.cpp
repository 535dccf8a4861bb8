#include "tavelo_testing/retail_till.hpp"

#include <cstdio>
#include <cstdlib>

#include "pos_core/base/clock.hpp"
#include "pos_core/repo/invoice.hpp"
#include "pos_core/repo/paid_out.hpp"
#include "tavelo_testing/parsed_json.hpp"
#include "tavelo_testing/sale_app.hpp"
#include "tavelo_testing/sample_invoice.hpp"
#include "tavelo_testing/sample_bootstrap.hpp"
#include "tavelo_testing/cashiers.hpp"

namespace tavelo_testing {

namespace {

[[noreturn]] void broken(std::string_view what) {
  std::fprintf(stderr, "RetailTill: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

}  // namespace

RetailTill::RetailTill(RetailTillOptions options) {
  const auto now = clock().now();
  if (!pos_core::repo::device::ensure(conn(), now) ||
      !pos_core::repo::device::save_connection(conn(), "https://erp.example.com", "cashier@example.com", "15.0",
                                               false, false, now) ||
      !pos_core::repo::device::save_registration(
          conn(), {"DEV-1", "A1", "Main POS", "T1-"}, "Till 1", now)) {
    broken("cannot register the device");
  }
  cashiers_pulled(conn());
  cache_profile(conn(), now, options.precision, [&](pos_core::json::Value& raw) {
    pos_core::json::Value* profile = raw.find("profile");
    profile->set("name", pos_core::json::Value("Main POS"));
    profile->set("company", pos_core::json::Value("Tavelo Foods"));
    three_payment_methods(raw);
    if (options.edit) options.edit(raw);
  });
}

std::shared_ptr<pos_core::app::PosApp> RetailTill::start_app(pos_core::service::shifts::ShiftRule rule) {
  auto d = deps();
  d.shift_rule = rule;
  auto app = pos_core::app::PosApp::from_connection(connect(), info(), std::move(d));
  EXPECT_TRUE(app) << app.error().message;
  return app ? *app : nullptr;
}

pos_core::repo::device::DeviceRow RetailTill::device() {
  auto row = pos_core::repo::device::load(conn());
  if (!row || !*row) broken("no device row");
  return **row;
}

pos_core::repo::profile::Profile RetailTill::profile() {
  auto p = pos_core::repo::profile::load(conn());
  if (!p || !*p) broken("no cached profile");
  return std::move(**p);
}

std::int64_t RetailTill::counter(std::string_view name) {
  auto v = conn().query_int64("SELECT value FROM local_counter WHERE name = ?1", name);
  if (!v) broken(v.error().message);
  return v->value_or(0);
}

namespace {

pos_core::Decimal amount_of(std::string_view text) {
  auto d = pos_core::Decimal::from_text(text);
  if (!d) broken(d.error().message);
  return *d;
}

}  // namespace

void RetailTill::sale(std::string_view shift_local_id, std::string_view local_id, std::string_view total,
                      const std::vector<Paid>& payments, std::string_view taxes, bool is_return) {
  auto inv = sample_sale(local_id, std::string("T1-") + std::string(local_id));
  inv.is_return = is_return;
  inv.shift_local_id = std::string(shift_local_id);
  inv.totals.rounded_total = inv.totals.grand_total = amount_of(total);
  inv.totals.total_taxes = amount_of(taxes);
  for (const auto& p : payments) {
    pos_core::repo::invoice::NewInvoicePayment row;
    row.mode_of_payment = p.mode;
    row.amount = row.tendered = amount_of(p.amount);
    inv.payments.push_back(std::move(row));
  }
  if (auto r = pos_core::repo::invoice::insert(conn(), inv, clock().now()); !r) broken(r.error().message);
}

void RetailTill::paid_out(std::string_view shift_local_id, std::string_view local_id, std::string_view mode,
                          std::string_view amount, bool cancelled) {
  const auto now = clock().now();
  if (auto r = pos_core::repo::paid_out::record(
          conn(), {std::string(local_id), std::string(shift_local_id), std::string(mode), amount_of(amount), 2}, now);
      !r) {
    broken(r.error().message);
  }
  if (cancelled) {
    if (auto r = pos_core::repo::paid_out::cancel(conn(), local_id, now); !r) broken(r.error().message);
  }
}

void RetailTill::receipt(std::string_view shift_local_id, std::string_view local_id, std::string_view mode,
                         std::int64_t amount_minor) {
  const std::string at = pos_core::clock::iso(clock().now());
  auto r = conn().execute(
      "INSERT INTO account_receipt (local_id, shift_local_id, customer_key, customer_name, mode_of_payment, "
      "amount_minor, currency_precision, created_at, updated_at) VALUES (?1, ?2, 'CUST-1', 'Noor', ?3, ?4, 2, ?5, ?5)",
      local_id, shift_local_id, mode, amount_minor, at);
  if (!r) broken(r.error().message);
}

}  // namespace tavelo_testing
