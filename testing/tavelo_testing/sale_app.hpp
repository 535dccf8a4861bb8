// A registered till with a PosApp, set up for sales: device short id A1 and
// offline prefix T1- (ERP user "cashier@example.com"), the sales profile of
// SalesTill (one VAT 15% template, no required approvals) with the payment
// methods Card (Bank), Cash A (Cash) and Cash B (Cash, the default), the
// default customer "Walk-in Customer", the given till settings and cash
// drawer port (the restaurant's shift rule: a sale opens a shift when none
// is open). `edit` changes the raw bootstrap before it is cached.
//
// One thread at a time for the writers; the application is as thread-safe
// as ever.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "pos_core/app/pos_app.hpp"
#include "pos_core/json/value.hpp"
#include "pos_core/types/settings.hpp"
#include "tavelo_testing/fake_app.hpp"
#include "tavelo_testing/sales_till.hpp"

namespace tavelo_testing {

struct SaleAppOptions {
  std::int64_t precision = 2;
  std::function<void(pos_core::json::Value&)> edit;
  pos_core::types::Settings settings;
  std::shared_ptr<const pos_core::drawer::DrawerPort> drawer;
  // false: the database is set up and no application is started (for a
  // test that starts its own, in another process).
  bool start = true;
};

class SaleApp {
 public:
  explicit SaleApp(SaleAppOptions options = {});

  pos_core::app::PosApp& app() { return *app_; }
  std::shared_ptr<pos_core::app::PosApp> handle() const { return app_; }
  AppFixture& fixture() { return fx_; }
  // The test's own connection to the database.
  pos_core::db::Connection& conn() { return fx_.conn(); }
  FakeClock& clock() { return fx_.clock(); }

  // Starts the application (the constructor does unless told not to).
  void start_app();

  void item(const TestItem& item) { insert_item(conn(), item, precision_, rows_); }
  void exec(std::string_view sql);
  // The number the query's first column gives.
  std::int64_t count(std::string_view sql);
  void save_settings(const pos_core::types::Settings& settings);

 private:
  AppFixture fx_;
  std::uint32_t precision_ = 2;
  int rows_ = 0;
  std::shared_ptr<pos_core::app::PosApp> app_;
};

// The raw bootstrap's payment methods replaced by Card (Bank), Cash A
// (Cash) and Cash B (Cash, default).
void three_payment_methods(pos_core::json::Value& raw);

}  // namespace tavelo_testing
