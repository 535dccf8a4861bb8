/*
 * Sets up a till database through the fixture and, unless told otherwise, starts the application
 * on it. The constructor writes the device, cashiers, profile and settings first and starts last,
 * so the application opens a database that already holds them. Failures reported through give_up
 * end the process, so callers get no error to check.
 */
#include "tavelo_testing/sale_app.hpp"

#include <cstdio>
#include <cstdlib>

#include "pos_core/json/record.hpp"
#include "pos_core/repo/device.hpp"
#include "pos_core/repo/settings.hpp"
#include "tavelo_testing/sample_bootstrap.hpp"
#include "tavelo_testing/cashiers.hpp"

namespace tavelo_testing {

namespace {

// The views need not end in a null character, so each is printed with its own length.
[[noreturn]] void give_up(std::string_view what, std::string_view why) {
  std::fprintf(stderr, "sale app: %.*s: %.*s\n", static_cast<int>(what.size()), what.data(),
               static_cast<int>(why.size()), why.data());
  std::abort();
}

}  // namespace

void three_payment_methods(pos_core::json::Value& raw) {
  auto methods = pos_core::json::parse(
      R"([{"mode_of_payment":"Card","type":"Bank","default":false},{"mode_of_payment":"Cash A","type":"Cash",)"
      R"("default":false},{"mode_of_payment":"Cash B","type":"Cash","default":true}])");
  if (!methods) give_up("payment methods", "not JSON");
  raw.set("payment_methods", std::move(*methods));
}

SaleApp::SaleApp(SaleAppOptions options) : precision_(static_cast<std::uint32_t>(options.precision)) {
  const auto now = clock().now();
  if (!pos_core::repo::device::ensure(conn(), now) ||
      !pos_core::repo::device::save_connection(conn(), "https://erp.example.com", "cashier@example.com", "15.0",
                                               false, false, now) ||
      !pos_core::repo::device::save_registration(conn(), {"DEV-1", "A1", "Riyadh Main", "T1-"}, "Till 1", now))
    give_up("device", "not registered");
  cashiers_pulled(conn());
  // The order decides who wins: the sales profile first, then the payment methods, then the
  // caller's edit, which can therefore override both.
  cache_profile(conn(), now, options.precision, [&](pos_core::json::Value& raw) {
    sales_profile(raw, false);
    three_payment_methods(raw);
    if (options.edit) options.edit(raw);
  });
  save_settings(options.settings);
  fx_.set_drawer(options.drawer);
  if (options.start) start_app();
}

void SaleApp::start_app() {
  auto app = fx_.start();
  if (!app) give_up("start", app.error().message);
  app_ = std::move(*app);
}

void SaleApp::exec(std::string_view sql) {
  if (auto r = conn().exec(sql); !r) give_up(sql, r.error().message);
}

// A failed statement aborts, but a query that succeeds without giving a number counts as 0, so a 0
// does not prove that a row was found.
std::int64_t SaleApp::count(std::string_view sql) {
  auto n = conn().query_int64(sql);
  if (!n) give_up(sql, n.error().message);
  return n->value_or(0);
}

void SaleApp::save_settings(const pos_core::types::Settings& settings) {
  auto r = pos_core::repo::settings::set_raw(conn(), pos_core::repo::settings::kAppSettingsKey,
                                            pos_core::json::to_text(settings), clock().now());
  if (!r) give_up("settings", r.error().message);
}

}  // namespace tavelo_testing
