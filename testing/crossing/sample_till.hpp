// A stand-alone till of the sample outlet, in this process: the restaurant
// service's production start-up over a real SQLite file in a temporary
// folder (restaurant_testing::Service), with what the sample site would
// have given it at set-up stored as the pull stores it: the outlet's
// bootstrap with its House Accounts on (Olaya Bistro, VAT 15 %, Cash and
// Card), its restaurant settings, its menu and prices, tables, stations and
// modifiers, its manager Amal Rahman (PIN 1234) and its cashier Bilal Karim
// (PIN 2468, signed in), the walk-in customer and Noura Al Harbi
// (CUST-0001), a House Account customer.
//
// `sample_order()` makes the sample outlet's order O-1 at table G1 (Grilled
// Hammour 68.00 as L1, Greek Salad 21.00 as L2, Umm Ali 20.00 as L3, Water
// 3.00 as L4: 128.80 with VAT) and leaves it unfired; `other_order()`
// makes O-2 at G2, one Water.
//
// The commands are the service's own, called as its command dispatcher
// calls them with the JSON arguments a screen sends (`settle`, `update`,
// `void_order`, `transfer`, `close`, `fire`, `bill`, `reserve`, `cancel`,
// `approval`); each answers an `Outcome`: whether it was taken and, when it
// was not, the refusal's message.
//
// Thread safety: the commands may be called from any thread, as the
// service's; the rest belongs to the test's thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "pos_core/json/value.hpp"
#include "pos_core/service/approvals.hpp"
#include "restaurant_core/bill/quote.hpp"
#include "restaurant_core/service/restaurant.hpp"
#include "restaurant_testing/service.hpp"

namespace crossing {

inline constexpr std::string_view kOrder = "O-1";
inline constexpr std::string_view kManager = "amal@olaya-bistro.test";
inline constexpr std::string_view kManagerPin = "1234";
inline constexpr std::string_view kCashier = "bilal@olaya-bistro.test";
inline constexpr std::string_view kNoura = "CUST-0001";

struct Outcome {
  bool ok = false;
  std::string text;  // the refusal, or what the command left (a sale or a share, the order's status)
  bool operator==(const Outcome&) const = default;
};

std::string describe(const Outcome& o);

class SampleTill {
 public:
  SampleTill();

  restaurant_core::service::Restaurant& r() { return s_.restaurant(); }
  restaurant_testing::Service& service() { return s_; }

  void sample_order();
  // Another table's order: O-2 at G2, a Water (M1).
  Outcome other_order();

  // The bill screen's quote of `split` (a split request's JSON) for O-1.
  restaurant_core::RestResult<restaurant_core::bill::BillView> bill(std::string_view split,
                                                                    std::string_view order = kOrder);
  // The bill screen's reservation of a part before its payment dialog opens.
  Outcome reserve(std::string_view split, std::string_view part, std::string_view order = kOrder);
  // "settle_bill" of O-1's `part` in `split`, paid by `payments` (the JSON
  // array) with `extra` members after them (",\"credit\":{...}").
  Outcome settle(std::string_view split, std::string_view part, std::string_view payments,
                 std::string_view extra = "", std::string_view order = kOrder);
  Outcome update(std::string_view ops, std::string_view order = kOrder);
  // "order_void" of the payload's members after "local_id".
  Outcome void_order(std::string_view members, std::string_view order = kOrder);
  Outcome transfer(std::string_view members, std::string_view order = kOrder);
  Outcome close(std::string_view order = kOrder);
  Outcome fire(std::string_view members, std::string_view order = kOrder);
  // A manager's approval of the return of a House Account bill (the
  // sale's local id), as the cancel dialog asks for it first.
  std::optional<pos_core::service::approvals::Approval> approval(const std::string& sale);
  // "cancel_credit_bill" of the sale with the approval (as the dialog
  // sends it after it was given), under the screen's reference.
  Outcome cancel(const std::string& sale, const std::optional<pos_core::service::approvals::Approval>& approval,
                 const std::string& reference);

  // The local id of the order's House Account sale; empty when none.
  std::string house_account_sale(std::string_view order = kOrder);

 private:
  restaurant_testing::Service s_;
};

}  // namespace crossing
