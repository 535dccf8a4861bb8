// A till of the sample outlet, in this process: the restaurant
// service's production start-up over a real SQLite file in a temporary
// folder (restaurant_testing::ServiceStarter), with what the sample site
// would have given it at set-up stored as the pull stores it: the outlet's
// bootstrap with its House Accounts on (Olaya Bistro, VAT 15 %, Cash and
// Card), its restaurant settings, its menu and prices, tables, stations and
// modifiers, its manager Amal Rahman (PIN 1234) and its cashier Bilal Karim
// (PIN 2468, signed in), the walk-in customer and Noura Al Harbi
// (CUST-0001), a House Account customer.
//
// A till is stand-alone (`SampleTill()`, "Till"), or one of the outlet's
// pair (sample_outlet.hpp): the outlet hub ("Hub", device short H1, Till A
// paired to it as "Till A", dev-a, TA, and on a three-device outlet Till B as
// "Till B", dev-b, TB) or one of those paired tills (started over
// its folder once made a terminal of the hub, its transport to the hub
// given by the outlet).
//
// `sample_order()` makes the sample outlet's order O-1 at table G1 (Grilled
// Hammour 68.00 as L1, Greek Salad 21.00 as L2, Umm Ali 20.00 as L3, Water
// 3.00 as L4: 128.80 with VAT) and leaves it unfired; `other_order()`
// makes O-2 at G2, one Water.
//
// The commands are the service's own, called as its command dispatcher
// calls them with the JSON arguments a screen sends (`settle`, `update`,
// `void_order`, `transfer`, `close`, `fire`, `unsent_shown`, `bill`, `reserve`, `release`,
// `verify_manager`, `cancel`, `approval`, `override_hold`); each answers an `Outcome`: whether it was taken
// and, when it was not, the refusal's message.
//
// Thread safety: the commands may be called from any thread, as the
// service's; the rest belongs to the test's thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "pos_core/erp/transport.hpp"
#include "pos_core/json/value.hpp"
#include "pos_core/service/approvals.hpp"
#include "restaurant_core/bill/quote.hpp"
#include "restaurant_core/service/restaurant.hpp"
#include "restaurant_testing/service.hpp"
#include "tavelo_testing/fake_clock.hpp"
#include "tavelo_testing/hub_seed.hpp"
#include "tavelo_testing/temp_dir.hpp"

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

inline constexpr std::string_view kTillA = "dev-a";
inline constexpr std::string_view kTillB = "dev-b";

// Which paired till of the outlet a till is, or the hub pairs.
struct PairedTill {
  std::string_view name;
  std::string_view device_id;
  std::string_view device_short;
};
inline constexpr PairedTill kTillAPaired{"Till A", kTillA, "TA"};
inline constexpr PairedTill kTillBPaired{"Till B", kTillB, "TB"};

enum class Role { StandAlone, Hub, Paired };

class SampleTill {
 public:
  // A stand-alone till on its own clock.
  SampleTill();
  // A till of the outlet on the outlet's clock; a paired till (`as`, Till A
  // unless said) reaches its hub through `to_hub`; the hub pairs Till A and,
  // with `with_till_b`, Till B.
  SampleTill(Role role, std::shared_ptr<tavelo_testing::FakeClock> clock,
             std::shared_ptr<const pos_core::erp::ErpTransport> to_hub = nullptr, PairedTill as = kTillAPaired,
             bool with_till_b = false);
  ~SampleTill();
  SampleTill(const SampleTill&) = delete;
  SampleTill& operator=(const SampleTill&) = delete;

  restaurant_core::service::Restaurant& r() { return *r_; }
  // The till dropped and started again on its database file (its role, its
  // link to the hub, the cashier signed in again), as after it was killed.
  void reopen();
  Role role() const { return role_; }
  // "Till", "Hub", "Till A" or "Till B".
  const std::string& name() const { return name_; }
  // On the hub: Till A as the hub paired it (its credentials).
  const tavelo_testing::SeededTill& paired() const { return paired_; }
  // On the hub: Till B as the hub paired it, when it did.
  const tavelo_testing::SeededTill& paired_b() const { return paired_b_; }
  // On a paired till: which one it is.
  const PairedTill& as() const { return as_; }
  // Waits, bounded, until the background tasks started so far have finished.
  void drain();
  std::string text(std::string_view sql);
  std::int64_t count(std::string_view sql);

  void sample_order();
  // Another table's order: O-2 at G2, a Water (M1).
  Outcome other_order();

  // The bill screen's quote of `split` (a split request's JSON) for O-1.
  restaurant_core::RestResult<restaurant_core::bill::BillView> bill(std::string_view split,
                                                                    std::string_view order = kOrder);
  // The "refunds" member the whole-order void's dialog sends for O-1 (a
  // leading comma, for `void_order`): the rows the bill's "taken" shows.
  std::string refunds_shown();
  // The bill as the bill screen shows it asked as one bill: its split
  // (`with_split`: the request it is in, and whether it is locked in it),
  // total, paid and due, paid parts, and each part's amount and lines (by
  // line id).
  std::string bill_shown(std::string_view order = kOrder, bool with_split = true);
  // The bill screen's reservation of a part before its payment dialog opens.
  Outcome reserve(std::string_view split, std::string_view part, std::string_view order = kOrder);
  // What closing the payment dialog gives back: the part's reservation.
  Outcome release(std::string_view split, std::string_view part, std::string_view order = kOrder);
  // A manager's release of whichever device holds `part` (the hold's part:
  // "equal" for any share of an equal split), as the bill screen's release
  // dialog sends it with Amal Rahman's PIN.
  Outcome override_hold(std::string_view part, std::string_view order = kOrder);
  // "settle_bill" of O-1's `part` in `split`, paid by `payments` (the JSON
  // array) with `extra` members after them (",\"credit\":{...}").
  Outcome settle(std::string_view split, std::string_view part, std::string_view payments,
                 std::string_view extra = "", std::string_view order = kOrder);
  Outcome update(std::string_view ops, std::string_view order = kOrder);
  // "order_void" of the payload's members after "local_id".
  Outcome void_order(std::string_view members, std::string_view order = kOrder);
  Outcome transfer(std::string_view members, std::string_view order = kOrder);
  // "order_close" with `members` after "local_id" (",\"unsent\":[...]").
  Outcome close(std::string_view members = "", std::string_view order = kOrder);
  // The JSON list of the ids of the order's dishes not sent to the kitchen,
  // as this device's screen reads the order.
  std::string unsent_shown(std::string_view order = kOrder);
  Outcome fire(std::string_view members, std::string_view order = kOrder);
  // The manager approval dialog's check of a manager's PIN.
  Outcome verify_manager(std::string_view user, std::string_view pin);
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
  void start();
  void join_outlet();
  void seed(std::string_view device_short);
  Role role_;
  std::string name_;
  std::shared_ptr<tavelo_testing::FakeClock> clock_;
  tavelo_testing::TempDir dir_;
  std::unique_ptr<restaurant_testing::ServiceStarter> starter_;
  std::shared_ptr<restaurant_core::service::Restaurant> r_;
  tavelo_testing::SeededTill paired_;
  tavelo_testing::SeededTill paired_b_;
  PairedTill as_;
  std::shared_ptr<const pos_core::erp::ErpTransport> to_hub_;
};

}  // namespace crossing
