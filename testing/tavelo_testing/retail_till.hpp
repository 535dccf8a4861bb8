// A registered till for the tests of shifts, sales documents and customers
// (header-only parts report through GoogleTest): a StaffFixture whose device
// has the short id A1 (server user "cashier@example.com", offline prefix
// "T1-") and whose cached profile "Main POS" of company "Tavelo Foods" sells
// in SAR at the given precision with the payment methods Card (type Bank),
// Cash A (type Cash) and Cash B (type Cash, default), plus whatever `edit`
// changes in the raw bootstrap.
//
// `start_app(rule)` builds the application with that shift rule. One test
// thread drives the fixture; the application has its own connection.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos_core/app/pos_app.hpp"
#include "pos_core/json/value.hpp"
#include "pos_core/repo/device.hpp"
#include "pos_core/repo/profile.hpp"
#include "pos_core/service/shifts/rules.hpp"
#include "tavelo_testing/staff_fixture.hpp"

namespace tavelo_testing {

struct RetailTillOptions {
  std::int64_t precision = 2;
  std::function<void(pos_core::json::Value&)> edit;
};

class RetailTill : public StaffFixture {
 public:
  explicit RetailTill(RetailTillOptions options = {});

  std::shared_ptr<pos_core::app::PosApp> start_app(
      pos_core::service::shifts::ShiftRule rule = pos_core::service::shifts::ShiftRule::AutoOpen);

  // Read through the test connection (the test fails on a database error).
  pos_core::repo::device::DeviceRow device();
  pos_core::repo::profile::Profile profile();
  // The stored value of a named counter, 0 when never drawn.
  std::int64_t counter(std::string_view name);

  // Activity of a shift, written through the test connection (the test
  // program aborts on a failed write): a sale or return of `total` (major
  // units, negative for a return) with its payment rows, tax
  // `taxes`; a paid-out of the drawer; a receipt on account in minor units.
  struct Paid {
    std::string mode;
    std::string amount;
  };
  void sale(std::string_view shift_local_id, std::string_view local_id, std::string_view total,
            const std::vector<Paid>& payments, std::string_view taxes = "0", bool is_return = false);
  void paid_out(std::string_view shift_local_id, std::string_view local_id, std::string_view mode,
                std::string_view amount, bool cancelled = false);
  void receipt(std::string_view shift_local_id, std::string_view local_id, std::string_view mode,
               std::int64_t amount_minor);
};

}  // namespace tavelo_testing
