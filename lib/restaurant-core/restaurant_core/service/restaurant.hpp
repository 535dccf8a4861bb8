// The restaurant service: the one object every restaurant command, loop and
// hub request of the process works through, over the POS core.
//
// Gates: `actor` names the user a change is made for (the signed-in
// cashier, else the till's ERP user) and refuses with Locked "The till is
// locked. Enter your PIN to continue." while the PIN lock is on and nobody
// is signed in; `reader` is the same gate for commands that mostly read.
//
// Database: `db(f)` runs f(connection) under the core's database lock;
// `enqueue(f)` runs f(EventTx&) inside one "BEGIN IMMEDIATE" transaction,
// committed when f succeeds, and hands back f's own RestError unchanged
// (other failures converted from the core's); after a commit that queued
// outbox events it recounts the outbox and wakes the sync worker.
//
// Order changes: `order_event` is the road of every change of an order made
// on this till. On a paired till the change is first checked against the
// shares of an equal split this till holds on the order's bill, which the
// hub does not know of (`shares_held_here`, orders::check_shares_held: a
// refusal there sends and stores nothing), then offered to the outlet
// hub (`HubLink`); otherwise, or when no hub takes it, `apply_local`
// applies it here in one transaction (till context, restaurant mode, the
// engine, the order store and its outbox event), then announces it with
// `changed`. `apply_prepared` applies a change a paired till had prepared
// for its hub, keeping the prepared event. Both keep the orders they wrote
// parsed between changes (store/order_cache.hpp), so the next change of the
// same order does not parse its state again unless another path wrote it.
//
// Reading: `get_order` / `list_orders` first let a paired till refresh its
// copies from the hub (never failing the read), then read the local store;
// `get_order_local` / `list_orders_local` read only the store. Scopes:
// "kitchen" (live orders and, of those modified in the last 24 hours, the
// ones the kitchen still shows), "recent" (live orders and every order
// modified in the last 24 hours), anything else the live orders. Outside
// the kitchen scope `list_orders` also answers each order's `grand_total`
// but a void one's: what the guest pays, taxes included: what a paid or
// closed order's invoices took (its invoiced total), else as its bill
// prices it (bills::order_totals).
//
// The hub's answers of those reads (`written_list` for a scope, as
// `list_orders_local` lists it; `written_orders` for the orders asked for
// that exist, in the order asked) are made of the records kept written by
// each order's version (store/written_orders.hpp): only an order written
// since its record was last kept is read and written again, and the answer
// shares the kept texts.
//
// Notices: `changed` sends "orders://changed" with the orders' ids through
// the observer's sink, publishes the change to the paired devices when this
// till is the outlet hub (topics "role:pos" and one "station:<name>" per
// kitchen station touched, 32 topics at most) and wakes the sync worker.
// `publish_status` puts a changed hub status on the hub's channel; it is the
// one place that compares with the status last published.
//
// Firing: `order_fire` offers the fire to the outlet hub on a paired till
// (`HubLink::order_fire`); otherwise `fire_local` plans, applies and queues
// it here in one transaction, builds the kitchen print context in that same
// transaction and, in the kitchen-ticket mode "auto", prints the new
// tickets through `print_new_kots` only after the commit, with the
// connection free again (fire.cpp).
//
// Kitchen printing (kitchen_print.cpp): `print_kots` prints tickets (by the
// outlet's printer routes, one slip per printer, when it has routes or a
// default kitchen printer; else the whole ticket on its station's printer)
// and never fails: every ticket gets its result. `print_plan` prints one
// slip and records what the printer got; `keep_slips` and
// `queue_failed_prints` keep what failed in the kitchen print queue;
// `print_new_kots` does all of that for fired tickets and marks the ones
// that printed on the order ("kot_printed"); a failure of that mark is
// logged ("printed tickets not marked printed: ...") and the order is
// answered as it was, since the tickets are on paper. `print_here` prints
// one ticket again. `print_order_kots` prints an order's tickets that
// never printed and have no kept slip (on the hub for a paired till), each
// under its queue claim; `kitchen_printers` is the printers view. Kitchen
// printers are reached only at local network addresses
// (`kitchen::address_problem`), checked before any connection; messages
// name them by `kitchen::printer_label`. Bookkeeping failures around a
// print are logged at warn and change no result.
//
// Hub printing (hub_kitchen.cpp, hub_kitchen.hpp): on the outlet hub,
// `print_till_kots` prints a paired till's tickets (a fire that reached the
// hub only in the mode "auto"), `hub_print_kots` answers "print_kots" from
// what the hub printed or keeps and prints the rest under their claims, and
// `hub_reprint_slip` answers "reprint_slip" with the hub's queue.
//
// Station printers (station_printers.cpp): `printers_status` tells which
// kitchen stations this device can print for, on a paired till after
// `adopt_hub_printers` took the missing station printers from the hub;
// `copy_hub_printers` copies the hub's network printers for a manager.
//
// Close, transfer, void: `order_close` / `order_transfer` answer the first
// order of the change; `order_void` needs a named approver to stand behind
// the void on every till (`manager_approves`: the PIN in the payload's
// "approver_pin", taken out before the change, the signed-in manager, or a
// grant of `verify_manager_pin` for this void of this order; one grant, one
// void); the "order_voided" audit row of the lines the void cancelled is
// written in the void's own transaction where this till applies it
// (queue.hpp), else, for a void the outlet hub applied, once the hub
// answered (`record_void`). Money taken on the bill holds the order: a
// close is refused, a whole-order void needs a manager and is that money's
// refund (orders/refund.hpp): the shares held on the bill are recorded as
// refunded (`store::refund_bill`, on a paired till after the hub applied
// it), the order's receipts on this till are returned through the core's
// return road in the void's own transaction (`void_with_returns`: a refused
// void stores no return; receipts of another till, and any receipt on a
// paired till, refuse the void here), and a refund slip prints
// (`print_refund_slip`). A void gives back only what its dialog showed (the
// payload's "refunds", the rows of the bill's "taken"): when what it would
// give back differs it is refused (Conflict "Part of this order was paid
// since: look at the void again", orders/void_refunds.hpp), here for every
// row and by the engine, in the void's transaction on whichever till applies
// it, for the shares held. Every check of a void runs before anything of it
// is stored. A whole-order void sends void slips for every line the kitchen
// had. A void's dry run (the payload's "dry_run" true, 1 or "1", taken out
// first; a value its schema refuses is refused so, before anything) asks
// before any PIN whether the order's state lets the void go: no PIN is
// checked and no approver needed; the order's refusals of the void itself
// (paid or closed, a dish on shares this till holds, a bill paid on another
// till, a paired till's order with invoices, a change of the order the
// outlet hub refused waiting in a paired till's outbox, another device
// holding a part of the bill for payment: its busy message) answer as the
// void would, and
// otherwise the order as it stands (also where the void would give back
// shares this till kept or sales the hub refused); nothing is written on
// any road (the hub's bill and refusals are read, not kept, and nothing is
// sent to the hub), and the void itself decides again at its commit.
//
// Bills (bill.cpp): `compute_bill_as` turns a bill request into the bill
// view and the context it was computed from: on a paired till it first
// checks its copy of the order against the hub ("get_orders") and asks the
// hub for the order's holds and bill progress ("get_bill"), going on with
// its own copies when the hub cannot be reached; then it loads the bill
// context, cuts the parts, prices each part with lines as a cart
// (`quote_part`: without a session when `unattended`, else as the signed-in
// cashier, refused with Locked while the till is locked) and adds the House
// Account credit of earlier parts. Nothing is written on a stand-alone till.
// `equal_split` tells whether the bill is paid in equal parts;
// `device_ident` is this device's id and name (NotConfigured "Set up this
// till with an outlet first" on a till that is not registered).
//
// Prices (pricing.cpp): `price_new_lines` writes the channel rate into the
// new lines of a "create" or "update" payload; `order_set_pricing` changes
// an order's type and provider and reprices its lines as one "update"
// (its dry run, asked before any PIN, answers the order as this till
// stores it or the refusals no PIN changes: the order paid, closed or with
// a payment, on a paired till a dish on shares this till holds or a change
// of the order the outlet hub refused waiting in its outbox; no manager is
// checked and nothing is written or sent);
// `menu_prices` answers every enabled item's channel rate (null for an
// item without one); `admin_size_options` checks and previews an item's
// sizes for the manager who edits it.
//
// Till status: `app_status` builds the status view and refreshes the
// observer's branch status and staff roles and the site names (kept in
// the shared change state, where every error text hides them);
// `hub_status` is the link status view over a fresh application status,
// handed to the observer first so the order paths see the role just read;
// `count_charges` recounts open charge checks; `reset_device` takes a
// stand-alone till back to set-up (status.cpp).
//
// First sign-in (sign_in.cpp): `setup_find_site` asks the device gateway,
// then every site of the server directory at once (`sites::probe_all`),
// and signs the till in at the one site found (`sign_in_found`: the core's
// connect, the profiles' restaurant modes kept, the site kept as the known
// site); `setup_register` refuses a profile the sign-in listed with
// Restaurant Mode off, registers through the core and checks the stored
// bootstrap's mode; `sign_in_again` renews the credentials through the
// core. The password goes only to the gateway and to sites whose address
// normalises (127.0.0.1 with a test probe) and is never logged or kept.
//
// Manager access (staff_access.cpp): approvers hold a role of the settings'
// "void_approver_roles" ("Restaurant Manager" when none); a signed-in
// approver is always granted; `settings_unlock` opens a 900 s settings
// grant for the session's user, dropped by `lock` and by a look after it
// expired or was opened for another user. On a paired till
// `verify_manager_pin` sends the PIN to the hub (`hub_approval`, never a
// check here) and keeps the hub's token as that manager's 300 s hub grant,
// which the next void or price change naming the manager uses up; on
// other tills, with an action and an order, it keeps a one-use
// `ManagerGrant`.
//
// Outlet editing (admin/): `admin_unlock` checks a manager's PIN on this
// till (an empty PIN is refused even for the signed-in manager) and keeps an
// `admin::AdminGrant` for the signed-in user for 900 s; `admin_manager` and
// `admin_access` read it (dropping it once expired or foreign) and fall back
// on the signed-in manager; `lock`, `reset_to_pair`, `unpair_from_hub` and
// the staff sign-in drop it. `admin_data` reads the editor's choices from
// the local masters only. `admin_call` needs the grant itself (its PIN goes
// to the server), refuses on a paired till, and posts through
// `admin::AdminHttp` with this device's id.
//
// Business day (day.cpp): a till's business day is its open cashier shift,
// opened by `open_day` through the core's `open_shift` and read through its
// `current_shift` and `list_shifts`; what the day is (open, behind,
// continued, closed today) is worked out on each call from the shifts, the clock, the restaurant settings and the
// shift's audit rows (`day_of`, day_close.hpp). `require_day_open` is the
// guard settling a bill and recording an expense call first: with
// "day_open_required" on it refuses while no shift is open ("Open the day
// first: enter the opening cash on Day Open") and while the open shift
// belongs to an earlier business date that no manager let billing continue
// into ("Close the earlier day in Day Close first, or a manager lets billing
// continue into it: <YYYY-MM-DD>"). `continue_open_day` is that manager's
// grant: one "day_continued_unclosed" audit row of the shift for today's
// business date, written only while the rule is on and the shift is behind,
// after the manager's PIN passed on this till. `open_day` reads the opening
// cash (blank is 0; "Opening cash: not an amount", "Opening cash cannot be
// negative"), then under the day lock refuses while a shift is open; with
// the rule off it needs a manager's access; with it on, a signed-in
// session, and a manager's PIN and a reason (3 to 140 characters, checked
// before the PIN) for a non-zero opening that differs from the cash the
// last close counted or has none to compare with, and for any opening of a
// business date already closed. The shift, the approval's
// "day_open_approved" row and, with "day_open_sync" on, the queued day-open
// record are one transaction (`day_opened` writes the last two in it): the
// answer is the shift only when all of it is stored. `day_open_status` is the Day
// Open screen's view (reads only). `reconcile_day_open` queues the
// day-open record again, flagged recovered, for an open shift opened through
// Day Open whose record never reached the outbox (at most once per shift);
// The service's opening runs it once; `reconcile_day_open_later` runs it as
// a background task after each idle online sync report (holding the service
// weakly); both log a failure at debug. The day's
// work is kept apart by `day_locks()` (day_locks.hpp): opening the day and
// the re-queue hold the day lock; the continuation and the status take none.
//
// Background tasks (publications) run on the core's task pool; when it
// refuses a task the debug line "no runtime: background task not started"
// is logged and the task is dropped.
//
// Thread safety: every member may be called from any thread. The database
// steps are serialised by the core's lock; the role, the cut-off flag and
// the last published status are each read under their own mutex for one
// test, never across a wait.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <variant>
#include <vector>

#include "pos_core/app/pos_app.hpp"
#include "pos_core/app/return_request.hpp"
#include "pos_core/app/wakeup.hpp"
#include "pos_core/expenses/check.hpp"
#include "pos_core/expenses/view.hpp"
#include "pos_core/json/value.hpp"
#include "pos_core/repo/outbox.hpp"
#include "pos_core/service/sales/priced.hpp"
#include "pos_core/types/cart.hpp"
#include "restaurant_core/admin/access.hpp"
#include "restaurant_core/admin/local_data.hpp"
#include "restaurant_core/outlet_edit/local_item.hpp"
#include "restaurant_core/outlet_edit/saves.hpp"
#include "restaurant_core/item_images/item_images.hpp"
#include "restaurant_core/bill/quote.hpp"
#include "restaurant_core/bill/request.hpp"
#include "restaurant_core/entities/shared.hpp"
#include "restaurant_core/env/app_db.hpp"
#include "restaurant_core/error.hpp"
#include "restaurant_core/hooks/observer.hpp"
#include "restaurant_core/orders/apply.hpp"
#include "restaurant_core/printing/connector.hpp"
#include "restaurant_core/printing/fonts.hpp"
#include "restaurant_core/printing/kitchen_tickets.hpp"
#include "restaurant_core/printing/options.hpp"
#include "restaurant_core/printing/test_page.hpp"
#include "restaurant_core/orders/record.hpp"
#include "restaurant_core/service/day/day_close.hpp"
#include "restaurant_core/service/day/day_locks.hpp"
#include "restaurant_core/service/orders/fire_result.hpp"
#include "restaurant_core/service/day/sales_reports.hpp"
#include "restaurant_core/expenses/upload.hpp"
#include "restaurant_core/service/expenses/approval.hpp"
#include "restaurant_core/service/bill/bills.hpp"
#include "restaurant_core/service/bill/bill_print.hpp"
#include "restaurant_core/service/bill/screen_holds.hpp"
#include "restaurant_core/service/bill/settlement.hpp"
#include "restaurant_core/service/orders/refund.hpp"
#include "restaurant_core/printing/doc.hpp"
#include "restaurant_core/bill/settle.hpp"
#include "restaurant_core/pricing/sizes.hpp"
#include "restaurant_core/service/kitchen/hub_kitchen.hpp"
#include "restaurant_core/qr/rules.hpp"
#include "restaurant_core/qr/settings.hpp"
#include "restaurant_core/service/qr/qr_service.hpp"
#include "restaurant_core/service/hub/hub_link.hpp"
#include "restaurant_core/service/order_turns.hpp"
#include "restaurant_core/store/bill.hpp"
#include "restaurant_core/service/kitchen/kitchen_print.hpp"
#include "restaurant_core/service/kitchen/kitchen_queue.hpp"
#include "restaurant_core/service/orders/owners.hpp"
#include "restaurant_core/service/bill/payments.hpp"
#include "restaurant_core/service/hold.hpp"
#include "restaurant_core/bill/holds.hpp"
#include "restaurant_core/bill/ledger.hpp"
#include "restaurant_core/service/printing/print_ctx.hpp"
#include "restaurant_core/service/bill/slips.hpp"
#include "restaurant_core/service/kitchen/station_printers.hpp"
#include "restaurant_core/site/directory.hpp"
#include "restaurant_core/site/gateway.hpp"
#include "restaurant_core/site/site_probe.hpp"
#include "restaurant_core/site/sites.hpp"
#include "restaurant_core/hub/replies.hpp"
#include "restaurant_core/hub/restaurant_hub.hpp"
#include "restaurant_core/store/order_cache.hpp"
#include "restaurant_core/store/written_orders.hpp"
#include "restaurant_core/store/bill.hpp"
#include "restaurant_core/store/orders.hpp"
#include "restaurant_core/store/relay_refusals.hpp"
#include "restaurant_core/views/app_status.hpp"
#include "restaurant_core/views/connect.hpp"
#include "restaurant_core/views/manager.hpp"
#include "restaurant_core/views/outlet_hub.hpp"
#include "restaurant_core/views/status.hpp"
#include "restaurant_core/views/sync_problems.hpp"

namespace restaurant_core::service {

inline constexpr std::string_view kLocked = "The till is locked. Enter your PIN to continue.";
inline constexpr std::string_view kChannelExtension = ::restaurant_core::hub::kExtensionName;
using ::restaurant_core::hub::kMaxTopics;

// The topics of an order change on the hub's channel.
using ::restaurant_core::hub::order_topics;

// Whether a kitchen list still shows the order (`window`: the kitchen
// window's time text).
bool kitchen_keeps(const store::OrderRow& row, std::string_view window);

inline constexpr std::string_view kGrantNeeded =
    "Enter the manager's PIN again: the outlet hub has to check it for this void";
inline constexpr std::string_view kVoidPinNeeded = "Enter the manager's PIN to approve this void";
inline constexpr std::string_view kPricePinNeeded = "Enter the manager's PIN to approve this price change";
inline constexpr std::chrono::seconds kManagerGrantLife{600};
// How long a paired till keeps the hub's approval before it asks for the
// manager's PIN again.
inline constexpr std::chrono::seconds kHubGrantLife{300};
inline constexpr std::string_view kHubDidNotCheck =
    "The outlet hub did not check this manager's PIN for this till: enter it again";
inline constexpr std::string_view kPairedTillOnly = "Only a paired till may do this";
// The actions a manager's grant is bound to.
inline constexpr std::string_view kVoidAction = "order_void";
// The payload key of a void's dry run (see order_void above).
inline constexpr std::string_view kVoidDryRunKey = "dry_run";
// The payload key of a void by which a till the hub removed gave back what
// it held; only the void itself sets it (a caller's is taken out).
inline constexpr std::string_view kGivenBackKey = "given_back";
inline constexpr std::string_view kPricingAction = "order_set_pricing";
// The payload key of a void that carries the approving manager's PIN; it is
// taken out before the change is made, so that no PIN is ever stored or sent.
inline constexpr std::string_view kApproverPinKey = "approver_pin";

// What a fire is asked to fire: the interface's request, or the rest of a
// fire a paired till had planned for its hub (the event already prepared,
// then the events planned after it). `may_have_reached_hub`: the prepared
// event was sent and its answer lost, so the hub may have printed its
// tickets; here they print with the reprint banner.
struct FireRequest {
  pos_core::json::Value payload;
};
struct PlannedFire {
  std::string local_id;
  pos_core::repo::outbox::PreparedEvent prepared;
  pos_core::json::Value prepared_payload;
  std::vector<pos_core::json::Value> after;
  bool may_have_reached_hub = false;
};
using FireInput = std::variant<FireRequest, PlannedFire>;

// A manager's one-use approval of one action on one order, given by
// `verify_manager_pin` once the PIN passed (at the outlet hub on a paired
// till); it lasts kManagerGrantLife.
struct ManagerGrant {
  std::string approver;
  std::string action;
  std::string order_local_id;
  pos_core::clock::Instant expires{};
};

// Whether the outlet's restaurant settings switch Restaurant Mode on: an
// object whose "enabled" is the JSON value true.
bool restaurant_mode_on(const std::optional<pos_core::json::Value>& settings);

inline constexpr std::chrono::seconds kSettingsGrantLife{900};
inline constexpr std::string_view kDefaultApproverRole = "Restaurant Manager";
inline constexpr std::string_view kChooseManager = "Choose a manager and enter the PIN";
inline constexpr std::size_t kMaxManagerPinBytes = 32;

// What first sign-in asks outside the till, given once at start-up: the
// device gateway (none when its address was refused), the server directory
// (none likewise), the built-in server offered when neither gives a list,
// and the probe that asks listed sites.
struct SignInParts {
  std::optional<gateway::GatewayEndpoint> gateway;
  std::optional<directory::DirectoryEndpoint> directory;
  std::shared_ptr<const sites::SiteProbe> probe;
  // How long one site's check may take.
  std::chrono::milliseconds check_limit = sites::kCheckLimit;
};

// The unlock of the device settings a manager's PIN opened for the session
// of `for_user` until `until`.
struct SettingsGrant {
  views::ManagerApproval manager;
  std::optional<std::string> for_user;
  pos_core::clock::Instant until{};
};

// The provider asked of `order_set_pricing`: not given (keep it), none
// (remove it) or a name.
struct ProviderChange {
  bool given = false;
  std::optional<std::string> name;
};

// Starts a one-shot task on the core's pool, or logs that it did not.
void spawn(const pos_core::app::PosApp& app, std::string name, pos_core::app::TaskPool::Task task);

class Restaurant : public std::enable_shared_from_this<Restaurant> {
 public:
  struct Parts {
    std::shared_ptr<pos_core::app::PosApp> app;
    std::shared_ptr<hooks::RestaurantObserver> observer;
    std::shared_ptr<entities::Shared> shared;
    std::shared_ptr<const HubLink> hub;
    // The one road of every job to a printer; none: network printers only,
    // one job at a time.
    std::shared_ptr<const printing::PrinterConnector> connector{};
    // The print fonts loaded at start-up; none: no fonts.
    std::shared_ptr<const printing::PrintFonts> fonts{};
    // The invoice extender that stores a settlement with its sale; none:
    // settlement is refused.
    std::shared_ptr<const settle::SettleExtender> settle{};
  };
  explicit Restaurant(Parts parts);

  pos_core::app::PosApp& app() const { return *app_; }
  const hooks::RestaurantObserver& observer() const { return *observer_; }
  entities::Shared& shared() const { return *shared_; }
  const pos_core::clock::Clock& clock() const { return app_->clock(); }

  // ---- gates ----
  RestResult<std::optional<std::string>> actor() const;
  RestResult<std::optional<std::string>> reader() const;

  // ---- database ----
  template <class F>
  auto db(F&& f) const {
    return env::with_db(*app_, std::forward<F>(f));
  }

  template <class F>
  auto enqueue(F&& step) const -> RestResult<typename std::invoke_result_t<F&, pos_core::app::EventTx&>::value_type> {
    // The core recounts the outbox and wakes the sync worker after a commit
    // that queued events.
    auto r = TRY(env::enqueue_with(*app_, std::forward<F>(step)));
    return std::move(r.value);
  }

  // ---- order changes ----
  RestResult<orders::Applied> order_event(std::optional<std::string> actor, std::string_view operation,
                                          pos_core::json::Value payload) const;
  RestResult<orders::Applied> apply_local(std::optional<std::string> actor, std::string_view operation,
                                          pos_core::json::Value payload) const;
  RestResult<void> shares_held_here(const std::optional<std::string>& actor, std::string_view operation,
                                    const pos_core::json::Value& payload) const;
  RestResult<orders::Applied> apply_prepared(const pos_core::repo::outbox::PreparedEvent& prepared,
                                             pos_core::json::Value payload) const;

  // ---- orders left paid (orders/settled.cpp, see orders/settled.hpp) ----
  // Closes the orders left paid (of `table` when given); `when` is the
  // audit row's "start" or "table". Nothing on a paired till.
  RestResult<std::vector<record::OrderRecord>> close_left_paid(const std::optional<std::string>& table,
                                                               std::string_view when) const;

  // ---- close, transfer, void (void.cpp) ----
  RestResult<record::OrderRecord> order_close(pos_core::json::Value payload, std::optional<std::string> actor) const;
  RestResult<record::OrderRecord> order_transfer(pos_core::json::Value payload,
                                                 std::optional<std::string> actor) const;
  RestResult<record::OrderRecord> order_void(pos_core::json::Value payload, std::optional<std::string> actor) const;
  // The return of one receipt of a voided order, whole, as the plan gives
  // it back (by the server's copy `copy` when one was had): what is still on
  // the customer's account credited back, the rest in the plan's modes,
  // with the manager's `return` approval when the outlet asks for one.
  // Stores nothing.
  RestResult<pos_core::app::ReturnRequest> return_request(
      const refunds::Receipt& receipt, const std::optional<pos_core::erp::wire::ServerInvoice>& copy,
      std::string_view approver, const std::optional<std::string>& pin,
      const std::optional<std::string>& reason) const;
  // What a whole-order void of the order gives back (orders/refund.hpp), by
  // the given server copies of its receipts (by the receipt's local id),
  // and the currency's places; `server_copies` fetches those copies (none
  // while the till is offline), each outside any database step.
  RestResult<std::pair<refunds::RefundPlan, std::uint32_t>> void_plan(
      std::string_view local_id, const std::map<std::string, pos_core::erp::wire::ServerInvoice>& copies) const;
  std::map<std::string, pos_core::erp::wire::ServerInvoice> server_copies(const refunds::RefundPlan& plan) const;
  // A whole-order void with the returns of the order's receipts, as one
  // transaction (PosApp::submit_returns_with): the returns, the void event
  // (every check of the engine) and its outbox event committed together or
  // not at all; the caller checked the order's holds first. Answers the change and the returns'
  // receipt numbers; after the commit the change is announced and the void
  // slips are printed.
  RestResult<std::pair<orders::Applied, std::vector<std::string>>> void_with_returns(
      std::optional<std::string> actor, pos_core::json::Value payload,
      const std::vector<pos_core::app::ReturnRequest>& returns) const;
  // A whole-order void on a paired till of an order paid or closed while
  // this till holds shares of its bill that no invoice carries (the bill
  // was paid on another device without them, bill_refresh.hpp): with a
  // manager's approval and what the dialog showed (the payload's
  // "refunds"), those shares are given
  // back (`store::refund_bill`), the hub told ("bill_share_returned") and a
  // refund slip printed; the order stays as it is. None when this till
  // holds nothing of the bill, once the hub's bill was read again. Its dry
  // run (`dry_run`) reads the hub's bill without keeping it, asks no
  // approver and writes nothing: the order as it is when a share would go
  // back.
  RestResult<std::optional<record::OrderRecord>> give_back_kept_shares(
      const record::OrderRecord& order, const std::optional<std::string>& approver,
      const std::optional<std::string>& actor, const pos_core::json::Value& payload, bool dry_run) const;
  // The refund slip of a voided order on the bill printer; the drawer opens
  // for the cash of held shares. Never fails (logged).
  void print_refund_slip(const record::OrderRecord& order, const refunds::RefundPlan& plan,
                         const std::vector<std::string>& returned, const std::optional<std::string>& reason,
                         std::string_view approver, const std::optional<std::string>& actor,
                         std::uint32_t places) const;
  // The money taken on the order's bill that no invoice holds yet; without
  // `approved` a positive amount is the Conflict that holds the order.
  RestResult<pos_core::Decimal> taken_holds(std::string_view local_id, bool approved) const;
  // Writes the "order_voided" row of the lines the void cancelled
  // (orders/void_record.hpp) in a step of its own, for a void the outlet
  // hub applied: the lines the hub says it cancelled, else those live in
  // this till's `before` and cancelled `after`; never fails (a failed write
  // is logged). A void applied on this till writes it in its own
  // transaction (queue.hpp).
  void record_void(const std::optional<std::string>& actor, const std::optional<std::string>& approver,
                   const std::optional<record::OrderRecord>& before, const record::OrderRecord& after,
                   const std::optional<std::vector<std::string>>& cancelled_on_hub) const;
  // Manager grants: `has_grant` first drops the expired ones; `use_grant`
  // drops one matching grant.
  void add_grant(ManagerGrant grant) const;
  bool has_grant(std::string_view approver, std::string_view action, std::string_view order_local_id) const;
  void use_grant(std::string_view approver, std::string_view action, std::string_view order_local_id) const;
  // Spends the grant a change used: the manager's hub grant on a paired
  // till, else the matching grant.
  void spend_grant(std::string_view approver, std::string_view action, std::string_view order_local_id) const;
  // The grant a command took (`manager_approves` answered true), spent when
  // the command ends, whether its change went through or was refused: a
  // refused command leaves no approval behind for the next one, which asks
  // for the manager's PIN again.
  class TakenGrant {
   public:
    TakenGrant(const Restaurant& r, bool taken, std::string_view approver, std::string_view action,
               std::string_view order_local_id)
        : r_(taken ? &r : nullptr), approver_(approver), action_(action), order_(order_local_id) {}
    ~TakenGrant() {
      if (r_) r_->spend_grant(approver_, action_, order_);
    }
    TakenGrant(const TakenGrant&) = delete;
    TakenGrant& operator=(const TakenGrant&) = delete;

   private:
    const Restaurant* r_;
    std::string approver_, action_, order_;
  };
  // Whether the manager named as approver of `action` on the order stands
  // behind it. On a paired till: the manager's PIN given with the request
  // (checked at the hub, which keeps the manager's hub grant) or an unexpired
  // hub grant of that manager; no self-approval. Elsewhere: the PIN checked
  // here, the manager being the signed-in user, or a grant. Never a name
  // alone: otherwise Permission `refusal`. Answers true when a grant is to
  // be spent (`TakenGrant`) once the command ends.
  RestResult<bool> manager_approves(std::string_view approver, const std::optional<std::string>& pin,
                                    std::string_view action, std::string_view order_local_id,
                                    std::string_view refusal) const;

  // ---- firing (fire.cpp) ----
  RestResult<FireResult> order_fire(pos_core::json::Value payload, std::optional<std::string> actor) const;
  RestResult<FireResult> fire_local(std::optional<std::string> actor, FireInput input) const;

  // ---- kitchen printing (kitchen_print.cpp); called with no connection held ----
  std::vector<printing::PrintedKot> print_kots(const record::OrderRecord& order,
                                               std::span<const record::KotRecord> tickets, const PrintCtx& ctx,
                                               const std::optional<std::vector<std::string>>& void_lines,
                                               bool cancel) const;
  kitchen_print::PrintedOrder print_new_kots(const record::OrderRecord& order,
                                             std::span<const record::KotRecord> tickets, const PrintCtx& ctx,
                                             const std::optional<std::string>& actor) const;
  printing::PrintedSlip print_plan(const record::OrderRecord& order, const record::KotRecord& ticket,
                                   const PrintCtx& ctx, const slips::SlipEnv& env, const slips::Plan& plan,
                                   bool printed_before, kot_queue::Kind kind) const;
  void keep_slips(std::span<const printing::PrintedSlip> slips, const record::OrderRecord& order,
                  const record::KotRecord& ticket, kot_queue::Kind kind) const;
  RestResult<void> queue_failed_prints(std::span<const printing::PrintedKot> printed,
                                       std::string_view order_local_id) const;
  kitchen_print::Outcome print_here(const record::OrderRecord& order, const record::KotRecord& ticket,
                                    const std::optional<std::vector<std::string>>& void_lines, bool cancel) const;
  RestResult<kitchen_print::PrintedOrder> print_order_kots(std::string_view local_id) const;
  RestResult<kitchen_print::KitchenPrintersView> kitchen_printers() const;

  // ---- the kitchen print queue at work (kitchen_queue.cpp, void_slips.cpp) ----
  // Each queued row is printed under its `kitchen_print::Claim`, taken by
  // the caller of `print_kept_slip` / `print_queued` and held across
  // `settle`. `print_kept_slip` re-plans a kept slip (printer key set) from
  // current data, to `to` instead of its own printer when given;
  // `print_queued` prints any row by its shape (kept slip, cancel or void
  // slip from its stored ticket, whole ticket from the current order, on a
  // paired till through the hub); neither fails as a call. Only an order
  // that no longer exists ends a row unprinted; a failing read gives
  // `Failed` and keeps it. `settle` writes an outcome into the queue and
  // logs a failure ("print queue not updated: ...").
  kitchen_print::Outcome print_kept_slip(const kot_queue::QueuedPrint& job, const std::optional<std::string>& to,
                                         bool reprint) const;
  kitchen_print::Outcome print_queued(const kot_queue::QueuedPrint& row) const;
  void settle(const kot_queue::QueuedPrint& row, const kitchen_print::Outcome& outcome) const;
  // One row now (validation: kBadKind, kStationOnly); a key this till does
  // not hold is passed to the hub on a paired till. Answers the queue jobs.
  RestResult<std::vector<kot_queue::KotPrintJob>> reprint_slip(std::string_view kot, std::string_view kind,
                                                               std::string_view printer_key,
                                                               const std::optional<std::string>& to) const;
  // This till's rows as jobs, each completed from its order (read once per
  // row) and with its seconds to the next try.
  RestResult<std::vector<kot_queue::KotPrintJob>> kot_queue_local() const;
  RestResult<kitchen_print::KitchenQueueView> kitchen_queue() const;
  RestResult<std::vector<kot_queue::KotPrintJob>> kot_print_queue() const;
  // One retry pass over this till's queue; tells the screens which orders
  // it touched; answers the queue jobs after it.
  RestResult<std::vector<kot_queue::KotPrintJob>> retry_kot_prints() const;
  RestResult<kitchen_print::KitchenQueueView> reprint_all_kot_slips() const;
  // The retry loop: a pass every kRetryEvery of the service clock while the
  // queue holds rows, the first kRetryEvery after start; runs until `stop`.
  // The waits end early on `kot_print_wakeup()` to look at the clock again
  // (a test moving a fake clock notifies it). `watch` sees every round.
  void run_kot_print_loop(std::stop_token stop,
                          const std::function<void(const kitchen_print::KotLoopRound&)>& watch = {}) const;
  pos_core::app::Wakeup& kot_print_wakeup() const { return kot_wake_; }
  // The void slips of lines voided on printed tickets, on the printers
  // that had them; what failed is kept. Never fails (logged).
  // The lines a void cancels: its "line_ids", or for a whole-order void
  // every line of the stored order not cancelled yet.
  std::vector<std::string> lines_a_void_cancels(const pos_core::json::Value& payload) const;
  std::vector<printing::PrintedKot> print_void_slips(const record::OrderRecord& order,
                                                     std::span<const std::string> voided) const;

  // ---- the outlet hub's printing for paired tills (hub_kitchen.cpp) ----
  RestResult<kitchen_print::PrintedOrder> print_till_kots(record::OrderRecord order,
                                                          std::vector<record::KotRecord> tickets,
                                                          bool automatic) const;
  RestResult<std::vector<printing::PrintedKot>> hub_print_kots(const pos_core::json::Value& request) const;
  RestResult<std::vector<kot_queue::KotPrintJob>> hub_reprint_slip(const pos_core::json::Value& request) const;

  // ---- printing settings and checks (printing.cpp) ----
  const printing::PrinterConnector& connector() const { return *connector_; }
  const printing::PrintFonts& fonts() const { return *fonts_; }
  RestResult<std::vector<printing::PrinterConfig>> printer_settings() const;
  RestResult<std::vector<printing::PrinterConfig>> save_printer_settings(
      const std::vector<printing::PrinterConfig>& printers) const;
  RestResult<printing::PrintOptions> print_options() const;
  RestResult<printing::PrintOptions> save_print_options(const printing::PrintOptions& options) const;
  RestResult<printing::PaperStatusView> printer_paper_status(const printing::PrinterConfig& printer) const;
  RestResult<std::vector<std::string>> installed_printers() const;
  RestResult<printing::PrintOutcome> test_print(const printing::PrinterConfig& printer) const;

  // ---- station printers and the outlet hub's printers (station_printers.cpp) ----
  // The hub's stored printer list; none when the hub cannot be reached.
  RestResult<std::optional<std::vector<printing::PrinterConfig>>> hub_printers() const;
  // Adds the hub's printers of these names that this paired till lacks;
  // true only when printers were added and stored. Never fails: failures
  // are logged.
  bool adopt_hub_printers(const std::vector<std::string>& names) const;
  RestResult<std::vector<printing::PrinterConfig>> copy_hub_printers() const;
  RestResult<std::vector<PrinterStatus>> printers_status() const;

  // ---- bills (bill.cpp) ----
  RestResult<std::pair<bill::BillView, bills::BillCtx>> compute_bill_as(const bill::BillRequest& request,
                                                                        bool unattended) const;
  RestResult<pos_core::service::sales::CartTotals> quote_part(const pos_core::types::CartInput& cart,
                                                              bool unattended) const;
  RestResult<bool> equal_split(const bill::BillRequest& request) const;
  RestResult<std::pair<std::string, std::string>> device_ident() const;

  // ---- settlement (settlement.cpp) ----
  RestResult<SettleResult> settle_bill(const SettleInput& input) const;
  // On the hub, "bill_check": a paired till's part, about to be sold, as
  // the hub's order and bill make it in the order's turn: held by that
  // till or free, the order open, the part not paid here, the same cart;
  // else refused as the till's own sale would be (settlement.hpp). With
  // the till's "sale_id" the sale is accepted: the till's hold of the part
  // no longer lapses and carries the sale (holds::accept) until its money
  // reaches the hub; the same sale id asked again is answered as accepted.
  // "withdraw" true with the sale id gives the acceptance back (the till
  // did not store the sale).
  RestResult<void> hub_bill_check(const payments::Caller& caller, const pos_core::json::Value& args) const;
  // A settlement holds the settle lock for its whole run (an update install
  // waits for none to be running).
  bool settlement_running() const;

  // ---- House Account cancels (credit_cancel/cancel.cpp) ----
  // Held by one cancel of a House Account bill at a time, from its kept
  // answer's look-up to its answer (printing included).
  printing::FifoLock& credit_cancel_lock() const { return credit_cancel_lock_; }
  // A restaurant method of the outlet hub; none when the hub cannot be
  // reached (a paired till only). A refusal saying the hub has not confirmed
  // this device is kept first (`learn_from_refusal`, hold.cpp).
  RestResult<std::optional<pos_core::json::Value>> call_hub(std::string_view method,
                                                            const pos_core::json::Value& args) const;

  // ---- the bill printer (bill_print.cpp) ----
  // Never fails: every problem is an outcome (a network printer that did not
  // take the job worded as on the kitchen's paper, printing::slip_failure).
  // Nothing sends a failed job again: its problem ends with `again` (where
  // to print it again).
  printing::PrintOutcome print_docs_with(const std::optional<printing::PrinterConfig>& printer,
                                         const std::vector<printing::doc::Doc>& docs, bool kick_drawer,
                                         std::string_view again = printing::kAgainFromTheBill) const;
  // Opens the cash drawer on the bill printer; failures are logged only.
  void open_cash_drawer() const;

  // ---- the sales report (sales_reports.cpp) ----
  // Managers only; built in one database call, printed on request.
  RestResult<sales_reports::SalesReportResult> sales_report(const sales_reports::SalesReportInput& input) const;
  RestResult<printing::PrintOutcome> print_guest_bill(const bill::BillView& view,
                                                      const record::OrderRecord& order) const;
  RestResult<record::OrderRecord> mark_billed(std::string_view order_local_id,
                                              const std::optional<std::string>& actor) const;
  RestResult<PrintBillResult> print_bill_as(const bill::BillRequest& request, std::optional<bool> print) const;
  RestResult<std::vector<OrderReceipt>> order_receipts(std::string_view order_local_id) const;
  // The receipt of a stored invoice (`reprint`: marked as a copy;
  // `kick_drawer`: the same job opens the drawer first).
  RestResult<printing::PrintOutcome> print_receipt_with(std::string_view invoice_local_id, bool reprint,
                                                        bool kick_drawer) const;
  // A copy printed from the interface; with receipts off, an outcome that
  // says so.
  RestResult<printing::PrintOutcome> print_receipt(std::string_view invoice_local_id) const;

  // ---- payment holds and bill holds (payments.cpp, see payments.hpp) ----
  RestResult<payments::PaymentHold> hold_part(const bill::BillRequest& request, std::string_view part_id,
                                              bool started) const;
  // With a `screen`, the part is held for that screen of this till too
  // (screen_holds.hpp), before it is held for this device.
  RestResult<payments::PaymentHold> reserve_bill_part(const bill::BillRequest& request, std::string_view part_id,
                                                      std::string_view screen = {}) const;
  // NotFound "Bill part <id> not found" unless the bill of the request shows
  // that part (an equal split's share by its one spelling).
  RestResult<void> bill_has_part(const bill::BillRequest& request, std::string_view part_id) const;
  RestResult<void> release_bill_part(const bill::BillRequest& request, std::string_view part_id,
                                     std::string_view screen = {}) const;
  // The parts of the order the other screens of this till hold, for `screen`
  // (none without one); a screen's reservation and release tell the others.
  std::vector<ScreenHolds::Other> other_screens(std::string_view order_local_id, std::string_view screen) const;
  RestResult<void> override_bill_hold(std::string_view order_local_id, std::string_view part_id,
                                      std::string_view approver, std::string_view pin,
                                      bool dry_run = false) const;
  RestResult<holds::Hold> hub_reserve(const holds::HoldRequest& request) const;
  RestResult<void> hub_release(std::string_view order_local_id, std::string_view part_id,
                               const std::optional<std::string>& device_id,
                               const std::optional<std::string>& approver, bool dry_run = false) const;
  RestResult<pos_core::json::Value> hub_bill_reserve(const payments::Caller& caller,
                                                     const pos_core::json::Value& args) const;
  RestResult<void> hub_bill_release(const payments::Caller& caller, const pos_core::json::Value& args) const;
  // The order's holds on the hub (`holds::list`; not `prune`: `holds::standing`).
  RestResult<std::vector<holds::Hold>> hub_holds(std::string_view order_local_id, bool prune = true) const;
  RestResult<pos_core::json::Value> hub_holds_of(const std::vector<std::string>& order_local_ids) const;

  // ---- equal shares a paired till took, known to the hub (shares_known.cpp,
  //      store/elsewhere.hpp) ----
  // On the hub: "bill_share" records the calling till's share (in the
  // order's turn; answers {"recorded": bool}; a share refused as the
  // part or the order is paid is kept named among the hub's sync problems,
  // `store::keep_refused`); "bill_share_returned" drops the till's shares
  // it gave back, and ends its refused ones; `hub_bill_for` is the order's
  // bill as that device reads it ("get_bill", ledger::seen_by).
  RestResult<pos_core::json::Value> hub_bill_share(const payments::Caller& caller,
                                                   const pos_core::json::Value& args) const;
  RestResult<void> hub_bill_share_returned(const payments::Caller& caller, const pos_core::json::Value& args) const;
  RestResult<ledger::BillSeen> hub_bill_for(std::string_view order_local_id, std::string_view device_id) const;
  // On a paired till: each share this till holds on the bill of an order
  // open, paid or closed here that `hub` (the hub's progress as this till
  // keeps it; none: as stored here) does not carry as this till took it
  // (`store::carries_share`), sent to the hub. A hub that cannot be
  // reached, or that refuses, leaves the share here (logged); the next read
  // of the bill sends it again.
  void tell_hub_of_shares(std::string_view order_local_id, const std::optional<store::BillProgress>& hub) const;
  void keep_holds(std::string_view order_local_id, const std::vector<holds::Hold>& list) const;
  void bill_changed(std::string_view order_local_id) const;
  // The own-orders rule: only the orders this till opened. `own_orders_only_offline`
  // applies it; `own_order_while_cut_off` only on a paired till cut off from
  // its hub (every other till, and a paired till that reaches its hub, bills
  // any order).
  RestResult<void> own_orders_only_offline(std::string_view order_local_id) const;
  RestResult<void> own_order_while_cut_off(std::string_view order_local_id) const;
  RestResult<void> hub_owner_check(const std::optional<std::string>& device, std::string_view operation,
                                   const pos_core::json::Value& payload) const;
  RestResult<owners::Verdict> hub_owner_check_payment(std::string_view order_local_id,
                                                      const std::optional<std::string>& device) const;
  RestResult<std::optional<hold_bill::HoldOverride>> override_order_hold(std::string_view order_local_id,
                                                                         std::string_view approver,
                                                                         std::string_view pin,
                                                                         std::string_view reason,
                                                                         bool dry_run = false) const;
  RestResult<std::optional<hold_bill::HoldOverride>> hub_grant_override(std::string_view order_local_id,
                                                                        std::string_view device_id,
                                                                        std::string_view approver,
                                                                        std::string_view reason) const;
  std::optional<hold_bill::HoldOverride> hold_marker(std::string_view order_local_id) const;
  // A whole-order void carries this till's hold override of the order
  // ("hold_override"), when it has one.
  void add_hold_override(pos_core::json::Value& payload) const;
  void carry_hold_override(const std::optional<payments::CarriedOverride>& carried) const;
  RestResult<void> hub_queue_report(const std::optional<payments::Caller>& caller,
                                    const pos_core::json::Value& args) const;
  RestResult<payments::OrderOwners> order_owners() const;
  // The money question of a paired till's own order (service/bill/till_answers.cpp,
  // bill/till_answers.hpp). On the hub, `ask_owner` puts it to the till on its event feed,
  // waits for its answer (`hub_bill_answer`, "bill_answer" of the question's device only) in
  // the bound, and decides (owners::after_asking). On a paired till, `answer_hub_ask` answers
  // a question put to it: taking while a payment is under way on its copy or a sale of the
  // order is stored here and not yet at the hub; with what it took for the order that no
  // invoice at the hub holds (`copy_takings`: for one order, its sales not at the hub and its
  // shares in no invoice; for every order, its sales not at the hub; amounts in the outlet's
  // places).
  owners::Verdict ask_owner(const owners::Ask& ask) const;
  RestResult<void> hub_bill_answer(const payments::Caller& caller, const pos_core::json::Value& args) const;
  void answer_hub_ask(std::string_view question, std::string_view order_local_id) const;
  RestResult<std::map<std::string, std::string, std::less<>>> copy_takings(
      const std::optional<std::string>& order_local_id) const;

  // ---- prices (pricing.cpp) ----
  RestResult<pos_core::json::Value> price_new_lines(std::string_view operation, pos_core::json::Value payload) const;
  RestResult<record::OrderRecord> order_set_pricing(std::string_view local_id,
                                                    const std::optional<std::string>& order_type,
                                                    const ProviderChange& provider,
                                                    const std::optional<std::string>& approver,
                                                    const std::optional<std::string>& approver_pin = {},
                                                    bool dry_run = false) const;
  RestResult<std::map<std::string, std::optional<std::string>>> menu_prices(
      std::string_view order_type, const std::optional<std::string>& provider) const;
  RestResult<std::vector<sizes::SizeOption>> admin_size_options(const std::vector<sizes::SizeInput>& sizes,
                                                                std::string_view default_price) const;

  // ---- the outlet hub's set-up (hub/hub_setup.cpp, hub/devices.cpp) ----
  //
  // Each needs the manager (`require_manager`, or `manager_may` where no
  // session check is asked) before anything is read or drawn.
  // `hub_enable_with(port)`: a paired till is refused ("This till is paired
  // with the outlet hub; unpair it before making it the hub"); the core's
  // switch on 0.0.0.0 with the announcement; the audit
  // "outlet_hub_enabled"; answers the outlet hub view. `hub_disable`: the
  // hub only; the core's switch off; the audit "outlet_hub_disabled".
  // `device_pairing_code` / `device_repair_code(terminal)`: the hub only; a
  // repair code only for a removed terminal ("Device not found" otherwise).
  // `paired_devices`: the hub only, every device in the registry's order.
  // `rename_device`: the checked name (`devices::device_name`) on a device
  // not removed ("Device not found or already removed"), never a name the
  // hub or another of its devices goes by (Validation, the free one offered:
  // pos_core::hub::device_names::name_taken), with the audit
  // "device_renamed". `revoke_device(terminal, confirmed)`: a device that
  // holds money of the hub's bills (`device_holdings`) is removed only once
  // confirmed, else Conflict "<device> holds <amount> by <modes> of Order
  // <n> (<status>)[, ...]: once removed it gives that back on its own
  // screen. Confirm to remove it", nothing changed; then the core's
  // removal, the audit "device_removed_holding" with what it held, and the
  // list (hub/removal.cpp).
  // `device_holdings(terminal)`: a manager's read of what that device holds
  // of the hub's bills, by order (store::held_by), then each sale the hub
  // accepted from it and never received (holds::accepted_list; status
  // "accepted", named "(a sale this hub accepted and never received)" in
  // the removal's words); `device_holds(devices)` the same of each listed
  // device, by device id, for the device list.
  RestResult<views::OutletHubView> hub_enable_with(std::optional<std::uint16_t> port) const;
  RestResult<views::OutletHubView> hub_disable() const;
  RestResult<views::OutletHubView> outlet_hub_view() const;
  RestResult<pos_core::types::PairingCode> device_pairing_code() const;
  RestResult<pos_core::types::PairingCode> device_repair_code(std::string_view terminal_id) const;
  RestResult<std::vector<pos_core::types::PairedTerminalView>> paired_devices() const;
  RestResult<std::vector<pos_core::types::PairedTerminalView>> rename_device(std::string_view terminal_id,
                                                                             std::string_view name) const;
  RestResult<std::vector<pos_core::types::PairedTerminalView>> revoke_device(std::string_view terminal_id,
                                                                             bool confirmed = false) const;
  RestResult<std::vector<views::HeldShare>> device_holdings(std::string_view terminal_id) const;
  RestResult<views::DeviceHolds> device_holds(const std::vector<pos_core::types::PairedTerminalView>& devices) const;
  // `confirm_device`: the core's confirmation, then the audit
  // "device_confirmed"; answers the confirmed device.
  RestResult<pos_core::types::PairedTerminalView> confirm_device(std::string_view terminal_id,
                                                                 std::string_view device_type) const;
  // `kds_pairing_code(station, name)`: a code for a kitchen display of one
  // enabled station (no manager needed). `paired_screens` / `revoke_screen`:
  // the manager lists and removes screens on the hub.
  RestResult<pos_core::types::ScreenCode> kds_pairing_code(std::string_view station, std::string_view name) const;
  RestResult<std::vector<pos_core::types::PairedScreen>> paired_screens() const;
  RestResult<std::vector<pos_core::types::PairedScreen>> revoke_screen(std::string_view client_id) const;
  RestResult<pos_core::types::TillRole> till_role() const;
  RestResult<void> require_hub() const;
  RestResult<void> audit_hub(std::string_view event_type, std::string_view entity_id, pos_core::json::Value detail,
                             std::string_view actor) const;

  // ---- till status (status.cpp) ----
  RestResult<views::AppStatus> app_status() const;
  RestResult<views::HubStatus> hub_status() const;
  void count_charges() const;
  RestResult<views::AppStatus> reset_device() const;
  // The name of the server site at `server_url`, else the non-blank
  // fallback, else none.
  RestResult<std::optional<std::string>> site_name(std::string_view server_url,
                                                   const std::optional<std::string>& fallback) const;
  RestResult<void> clear_outlet_data() const;
  const sites::SiteNames& site_names() const { return shared_->sites(); }
  // Teaches the site names every entry's (address, name).
  void learn_sites(const std::vector<directory::ServerEntry>& servers) const;

  // ---- first sign-in and device set-up (sign_in.cpp) ----
  // Set once by the start-up before any command runs.
  void set_sign_in(SignInParts parts);
  RestResult<directory::ServerDirectory> server_directory() const;
  RestResult<views::ConnectResult> setup_find_site(std::string_view username, std::string_view password) const;
  RestResult<std::optional<directory::ServerEntry>> gateway_site(const std::string& user,
                                                                 const std::string& password) const;
  RestResult<views::ConnectResult> sign_in_found(const directory::ServerEntry& site, const std::string& user,
                                                 const std::string& password) const;
  RestResult<views::AppStatus> setup_register(std::string_view pos_profile, std::string_view device_name) const;
  RestResult<views::HubStatus> sign_in_again(std::string_view password) const;
  // The restaurant mode of each profile the last sign-in listed.
  std::optional<std::optional<bool>> restaurant_mode(std::string_view profile) const;

  // ---- outlet views (outlet.cpp) ----
  // The outlet's master data in one object and its change marker, each in
  // one database step and one read transaction; no session needed. The
  // version is computed again only after the connection wrote something.
  RestResult<pos_core::json::Value> outlet_snapshot() const;
  RestResult<std::string> outlet_version() const;

  // ---- manager access (staff_access.cpp) ----
  RestResult<std::vector<std::string>> approver_roles() const;
  RestResult<std::optional<views::ManagerApproval>> session_manager(const std::optional<std::string>& user) const;
  RestResult<views::ManagerAccess> manager_access() const;
  RestResult<views::ManagerApproval> manager_may() const;
  RestResult<views::ManagerApproval> require_manager() const;
  RestResult<std::vector<std::string>> approver_roles_for(std::string_view user, std::string_view verb) const;
  RestResult<std::pair<std::string, std::vector<std::string>>> manager_pin_input_for(std::string_view user,
                                                                                      std::string_view pin,
                                                                                      std::string_view verb) const;
  RestResult<views::ManagerApproval> manager_pin_here_for(std::string_view user, std::string_view pin,
                                                          std::string_view verb) const;
  // With an action and an order, the approval is also kept as a one-use
  // grant of that action on that order.
  RestResult<views::ManagerApproval> verify_manager_pin(std::string_view user, std::string_view pin,
                                                        const std::optional<std::string>& action = {},
                                                        const std::optional<std::string>& order_local_id = {}) const;
  RestResult<views::ManagerAccess> settings_unlock(std::string_view user, std::string_view pin) const;
  // Drops both the settings grant and the outlet editor's grant.
  void clear_settings_grant() const;
  // The lock screen's lock: both grants dropped, then the core's lock.
  void lock() const;

  // ---- approvals through the outlet hub (staff/hub_approvals.cpp) ----
  //
  // On a paired till, `hub_approval` (the user trimmed and both checked by
  // `manager_pin_input_for`) closes the PIN typing run, sends "approve"
  // {"user", "pin"} to the hub (unreachable: Offline kPinNeedsHub; a refusal
  // as the hub gave it; an unreadable answer Internal "serialization error:
  // ...") and keeps the token as the manager's hub grant for kHubGrantLife,
  // replacing that manager's earlier one. `hub_grant` first drops every
  // expired grant (at its expiry it is expired), then gives the manager's
  // token; `use_hub_grant` drops the manager's grant. The grant only tells
  // whether to ask for the PIN again: the hub's row decides.
  RestResult<HubApproval> hub_approval(std::string_view user, std::string_view pin) const;
  std::optional<std::string> hub_grant(std::string_view user) const;
  void use_hub_grant(std::string_view user) const;
  // On the outlet hub, for the paired till the hub authenticated (none: a
  // screen, Permission "Only a paired till may do this"): the manager and
  // PIN checked against the hub's staff and lock-outs (wrong PINs count
  // against that till), then a one-use token issued to that till's device
  // id for 12 hours (approvals.hpp). The PIN is compared through the core's
  // PIN hashes only; it is never stored or logged.
  RestResult<HubApproval> hub_approve(const std::optional<payments::Caller>& caller, std::string_view user,
                                      std::string_view pin) const;
  // Spends one token of that device and manager for `used_for`; true when it
  // was open (not used, not expired) and now is used.
  RestResult<bool> hub_take_approval(std::string_view device_id, std::string_view approver, std::string_view token,
                                     std::string_view used_for) const;
  // The approval a paired till's order change needs on the hub: the oldest
  // open token of that device and the change's approver is spent for the
  // event (`approvals::approve_change`); answers the approver, none when the
  // change names none.
  RestResult<std::optional<std::string>> hub_change_approval(std::string_view device_id, std::string_view event_id,
                                                             std::string_view operation,
                                                             const pos_core::json::Value& payload) const;
  // The hub's answer to a paired till's "hold_override": "local_id" and
  // "approver" texts (Validation "local_id and approver are required"), the
  // reason cleaned (`hold_bill::clean_reason`), the token "approval" spent
  // for "hold_override:<order>" (else Permission kHubDidNotCheck), then
  // `hub_grant_override` for the calling till.
  RestResult<std::optional<hold_bill::HoldOverride>> hub_hold_override(const payments::Caller& caller,
                                                                       const pos_core::json::Value& args) const;

  // ---- the paired till's standing on the hub (hold.cpp, see hold.hpp) ----
  RestResult<std::optional<hold::HubAccess>> hub_access() const;
  void keep_access(hold::HubAccess access) const;
  void learn_from_refusal(const RestError& error) const;
  RestResult<std::optional<hold::HubAccess>> report_queue() const;
  // A paired till's withdrawal of a sale its hub may have accepted and this
  // till did not store ("bill_check" with "withdraw"): sent at once; kept
  // (rest_meta "hub_withdrawals", at most 200) while the hub cannot be
  // reached, and sent again after each queue report until the hub answers
  // it (settlement.cpp).
  void withdraw_on_hub(pos_core::json::Value args) const;
  void send_withdrawals() const;
  RestResult<std::vector<std::string>> unsent_orders() const;

  // ---- outlet editing (admin/admin_access.cpp, admin/admin_call.cpp) ----
  RestResult<admin::AdminAccess> admin_access() const;
  RestResult<admin::AdminAccess> admin_unlock(std::string_view user, std::string_view pin) const;
  // The manager on whose authority an outlet edit is made: the manager of a
  // valid grant for the signed-in user, else the signed-in manager, else
  // Permission "A manager's PIN is needed to change outlet settings".
  RestResult<std::string> admin_manager() const;
  RestResult<admin::AdminData> admin_data() const;
  // One direct call of the server's settings method `method` with the
  // grant's manager and PIN and this device's id added to `args`.
  RestResult<pos_core::json::Value> admin_call(std::string_view method, const pos_core::json::Value& args) const;

  // ---- outlet edits saved on this till (admin/admin_save.cpp) ----
  // Each save names the manager first (`admin_manager`), then checks, writes
  // the provisional record and queues its outbox event in one transaction
  // (outlet_edit/saves.hpp); the sync worker is woken after the commit.
  RestResult<admin::AdminItem> admin_get_item(std::string_view item_code) const;
  RestResult<std::string> admin_save_table(const admin::AdminTableInput& input) const;
  RestResult<std::string> admin_save_provider(const admin::AdminProviderInput& input) const;
  RestResult<std::string> admin_save_item(const admin::AdminItemInput& input) const;
  RestResult<std::vector<admin::AdminProviderRecord>> admin_providers() const;

  // ---- item pictures (admin/admin_images.cpp) ----
  // `admin_save_item_image` checks the picture (Base64, 1 MiB at most, a
  // PNG or JPEG its decoder reads), sends it (or its removal) through
  // `admin_call` "save_item_image" and keeps the answered thumbnail on this
  // till (item_images/item_images.hpp; a failure there is only logged).
  // `admin_item_image` asks the server for one item's picture.
  // `item_images` lists the pictures kept here, offline too.
  RestResult<admin::ItemImageAnswer> admin_save_item_image(const admin::ItemImageInput& input) const;
  RestResult<admin::ItemImageAnswer> admin_item_image(std::string_view item_code) const;
  RestResult<std::vector<item_images::ItemImage>> item_images() const;

  // ---- refused changes (sync_problems.cpp) ----
  // Every check that changes nothing comes first, in this order: the
  // approver and PIN texts ("Choose a manager and enter the PIN": a blank
  // approver, a PIN outside 1 to 32 bytes), the caller's session, the
  // command's own checks and the approver's roles ("retry refused changes",
  // "dismiss refused changes"); only then the PIN, so a refusal before it
  // counts no wrong PIN. Re-queues are one transaction each.
  RestResult<std::vector<views::SyncProblem>> sync_problems() const;
  // On a paired till, before its problems are listed: the void orders whose
  // bill here names shares another device took are read again from the hub
  // ("get_bill", at most 50); a device the hub's bill no longer names has
  // given its shares back (or a manager ended them there), and its rows go
  // here too. The hub not reached keeps them; failures keep them.
  void forget_shares_given_back() const;
  RestResult<views::RetryOutcome> retry_sync_event(std::string_view event_id, std::string_view approver,
                                                   std::string_view pin) const;
  RestResult<views::RetryOutcome> retry_all_sync_events(std::string_view approver, std::string_view pin) const;
  // Re-queues the held ids in order, then the refused one; gives the refused
  // id followed by the held ids. The first failure ends it (the events
  // re-queued before it stay so).
  RestResult<std::vector<std::string>> requeue_refused(std::string_view event_id,
                                                       const std::vector<std::string>& retry_set) const;
  RestResult<pos_core::sync::DismissOutcome> dismiss_sync_event(std::string_view event_id, std::string_view approver,
                                                                std::string_view pin, std::string_view reason) const;
  RestResult<pos_core::sync::DismissOutcome> dismiss_charge_problem(std::string_view invoice_local_id,
                                                                    std::string_view approver, std::string_view pin,
                                                                    std::string_view reason) const;
  // A manager's end of a "held" problem ("held:<order>:<device>") of another
  // device: the manager's PIN for "dismiss refused changes", then, in the
  // order's turn and one transaction, that device's shares leave the hub's
  // record of the bill (store::return_elsewhere) and the audit
  // "held_share_ended" keeps what it held ({device, device_id, amount,
  // modes, reason}). The money stays where it is: that device gives it back
  // by its void. A device this hub removed holds nothing more of the bill:
  // its holds of the order end with it. NotFound "<device> holds nothing of
  // order <id> on this hub's records"; this device's own entry: Validation
  // "Invalid event id" (hub/removal.cpp).
  RestResult<pos_core::sync::DismissOutcome> end_held_problem(std::string_view order_local_id,
                                                              std::string_view device_id, std::string_view approver,
                                                              std::string_view pin, std::string_view reason) const;
  // ---- a paired till's sale the hub's relay refused (sync/relay_problems.cpp,
  //      store/relay_refusals.hpp) ----
  // The refusals that stand: on the hub its own record, each sale's device
  // named (the hub's own by its name); on a paired till its own, as the hub
  // last answered them ("relay_refusals", kept in rest_meta; the hub not
  // reached keeps the copy), less the sales given back here in full. Not
  // `keep`: the hub's answer is read and the copy left as it is.
  RestResult<std::vector<store::RelayRefusal>> relay_refusals_here(bool keep = true) const;
  // "relay_refusals" on the hub: {"refusals": the caller's refused sales,
  // "charges": the caller's sales the hub took after their orders were no
  // longer open there (charges::taken_after)}. On the paired till, `keep`
  // takes that "charges" into its own bill checks (charges::keep_taken_after;
  // its sales given back in full left out) and counts them again, so that
  // both devices list each; failures are logged, never returned.
  RestResult<pos_core::json::Value> hub_relay_refusals(const payments::Caller& caller) const;
  void keep_taken_after(const pos_core::json::Value& told) const;
  // The refusals as "held" problems ("refused:<invoice>", "Order <number> ·
  // bill <receipt>"; "held" with "paidElsewhere" and "refused": {"invoice",
  // "receiptNo", "deviceName", "amount", "modes"} of the sale that paid the
  // part), in words that name both sales; dismissible only on the hub.
  // (and first the removed till's unsent sales, below).
  RestResult<std::vector<views::SyncProblem>> relay_refusal_problems(std::uint32_t places) const;
  // On a till the hub removed, its sales of the outlet's orders the hub never
  // received (store/unsent_sales.hpp) as "held" problems ("unsent:<invoice>",
  // "Order <number> · bill <receipt>"; "held" here, with "unsent":
  // {"receiptNo"}), in words that give the void as the road; none elsewhere.
  RestResult<std::vector<views::SyncProblem>> unsent_sale_problems(std::uint32_t places) const;
  // A manager's end of a refusal on the hub, in words (the manager's PIN for
  // "dismiss refused changes"; the audit "invoice_relay_refused_ended" keeps
  // what that till took). NotFound "Sync problem refused:<invoice> not
  // found"; on a paired till Validation "A manager ends it on the outlet hub".
  RestResult<pos_core::sync::DismissOutcome> end_relay_problem(std::string_view invoice_local_id,
                                                               std::string_view approver, std::string_view pin,
                                                               std::string_view reason) const;
  // The whole-order void, on a paired till, of an order whose sale here the
  // hub refused, or on a till the hub removed whose sale of it the hub never
  // received: with a manager's approval and what the dialog showed,
  // those sales are returned (refund slip printed) and nothing else; the
  // order stays as it is (its dry run answers it as it is). None when no
  // refused sale of the order is here.
  RestResult<std::optional<record::OrderRecord>> give_back_refused_sales(
      const record::OrderRecord& order, const std::optional<std::string>& approver,
      const std::optional<std::string>& pin, const std::optional<std::string>& actor,
      const pos_core::json::Value& payload, bool dry_run) const;
  // A manager's end of an "accepted" problem ("accepted:<order>:<sale id>",
  // sync/unreceived.hpp): a sale the hub accepted from a paired till that
  // is no longer connected and never received. Only on the outlet hub
  // (Validation "A manager ends it on the outlet hub"); the manager's PIN
  // (or the signed-in manager's one-use approval) for "dismiss refused
  // changes"; then, in the order's turn and one transaction, that till's
  // hold of the part is released as a manager's release frees it and the
  // audit "accepted_sale_ended" names the sale ({device, device_id, sale_id,
  // part_id, amount, modes, accepted_at, reason}). The money stays where it
  // is: with that till, if it took it. NotFound "Sync problem <id> not
  // found" when no such acceptance stands; the till connected again:
  // Conflict as a release is refused ("<device> is taking ... Ask at
  // <device>").
  RestResult<pos_core::sync::DismissOutcome> end_accepted_problem(std::string_view order_local_id,
                                                                  std::string_view sale_id, std::string_view approver,
                                                                  std::string_view pin, std::string_view reason) const;
  // ---- expenses (expenses/expenses.cpp) ----
  // The restaurant's expense host (expenses in "rest_expense").
  const pos_core::expenses::ExpenseHost& expense_host() const;
  // The 200 most recently created expenses, newest first (reader gate).
  RestResult<std::vector<pos_core::expenses::ExpenseView>> expense_list() const;
  // One expense's view; NotFound "Expense not found". No gate of its own.
  RestResult<pos_core::expenses::ExpenseView> expense_view(std::string_view local_id) const;
  // Records, changes or deletes an expense with its shift paid-out, its
  // "POS Expense" event and its audit row in one transaction, under the day
  // lock; the acting user, the open day (add only) and the manager's PIN
  // are checked before the lock is taken. A change or a delete needs the
  // manager's PIN; an add needs it where the outlet says so. A staged photo
  // becomes final only after the commit (`photo_committed`).
  RestResult<pos_core::expenses::ExpenseView> expense_add(
      const pos_core::expenses::ExpenseInput& input,
      const std::optional<expenses::ExpenseApproval>& approval) const;
  RestResult<pos_core::expenses::ExpenseView> expense_edit(
      std::string_view local_id, const pos_core::expenses::ExpenseInput& input,
      const std::optional<expenses::ExpenseApproval>& approval) const;
  RestResult<pos_core::expenses::ExpenseView> expense_delete(
      std::string_view local_id, std::string_view reason,
      const std::optional<expenses::ExpenseApproval>& approval) const;
  // Puts a pending photo's staged file in place; nothing for a missing
  // expense.
  RestResult<void> photo_committed(std::string_view local_id) const;
  // The expense form's set-up and amount quote (reader gate in the
  // commands); they write nothing.
  RestResult<pos_core::json::Value> expense_setup() const;
  RestResult<pos_core::json::Value> expense_quote(std::string_view total, bool with_vat,
                                                  const std::optional<std::string>& tax) const;
  // One upload run of the waiting bill photos through `send` (at most 10,
  // oldest first; stops at the first one that finds nobody to answer), then
  // the photo folder cleared. `photos_after_sync` runs it unless another run
  // holds the photo upload lock; its failure is logged at info.
  RestResult<void> photo_round(const ::restaurant_core::expenses::PhotoSend& send) const;
  void photos_after_sync(const ::restaurant_core::expenses::PhotoSend& send) const;
  // The same run through `send_expense_photo`; `photos_after_sync_later`
  // starts it as a background task (holding the service weakly), as the
  // observer does after each idle online sync report.
  void photos_after_sync() const;
  void photos_after_sync_later() const;
  // Sends one photo request (expenses/photo_send.cpp). A paired till asks
  // its hub ("expense_photo" over the hub link: none when the hub cannot
  // be reached); the others post it straight to the server's attach method
  // through the admin HTTP client with this till's endpoint and key:
  // NotConfigured "Set up this till with an outlet first" without one,
  // none when the server cannot be reached (the client's Offline).
  RestResult<std::optional<pos_core::json::Value>> send_expense_photo(const pos_core::json::Value& request) const;
  // The outlet hub's relay of a paired till's photo ("expense_photo"):
  // "local_id", "photo" and "sha256" (texts, not blank: "KEY is required");
  // Permission "This till did not record that expense" unless the hub's
  // outbox holds a "POS Expense" event of that local id relayed from
  // `device_id`; the photo checked against the hub's own size limit; then
  // forwarded with the hub's device id through its ERP transport (Offline
  // "The outlet hub is not connected to ERPNext" without one). The
  // server's answer is the answer; nothing is stored.
  RestResult<pos_core::json::Value> hub_expense_photo(std::string_view device_id,
                                                      const pos_core::json::Value& args) const;

  // ---- business day (day.cpp) ----
  const DayLocks& day_locks() const { return day_locks_; }
  // This till's open shift, and its shifts newest first (by opening time,
  // then number), at most `limit` taken between 1 and 200.
  RestResult<std::optional<pos_core::types::ShiftView>> current_shift() const;
  RestResult<std::vector<pos_core::types::ShiftView>> list_shifts(std::uint32_t limit) const;
  RestResult<day_close::DayOf> day_of(const std::optional<pos_core::types::ShiftView>& shift) const;
  // The newest closed shift among this till's five latest.
  RestResult<std::optional<pos_core::types::ShiftView>> last_closed() const;
  RestResult<bool> closed_on(std::string_view date, const std::optional<pos_core::types::ShiftView>& shift) const;
  RestResult<bool> continued_for(std::string_view shift_id, std::string_view date) const;
  RestResult<void> require_day_open() const;
  // One audit row about a shift (entity "Tavelo POS Shift"), now.
  RestResult<void> audit(std::string_view event_type, std::string_view shift_id, const pos_core::json::Value& detail,
                         std::optional<std::string_view> actor) const;
  // What the last close counted for the cash mode, as stored.
  RestResult<std::optional<std::string>> last_counted_cash() const;
  RestResult<day_close::DayOpenStatus> day_open_status() const;
  RestResult<day_close::DayOpenStatus> continue_open_day(const day_close::DayOpenApproval& approval) const;
  // Opens the business day: this till's shift with the counted opening cash.
  RestResult<pos_core::types::ShiftView> open_day(std::string_view opening_float,
                                                  const std::optional<day_close::DayOpenApproval>& approval) const;
  // Opens the shift and, in the same transaction, writes the approval's
  // audit row and the day-open record.
  RestResult<pos_core::types::ShiftView> day_opened(
      std::string_view opening, const std::optional<std::string>& last_counted,
      const std::optional<std::pair<views::ManagerApproval, std::string>>& approval, bool reopen,
      std::string_view business_date) const;
  RestResult<void> reconcile_day_open() const;
  void reconcile_day_open_later() const;

  // ---- closing the day (day_closing.cpp) ----
  // The live orders of the floor, read in one step (reads only).
  RestResult<day_close::Floor> floor() const;
  // Closes the business day: a manager's close of the open shift with the
  // counts, holding the settlement lock for the whole run and the day lock
  // until the shift close returns, its "day_closed" audit row written in
  // the close's own transaction; then the Z report, printed when asked. A printer problem is in the outcome.
  RestResult<day_close::DayReportResult> close_day(const day_close::CloseDayInput& input) const;
  // The day report of one shift ("X" while open, "Z" once closed); printing
  // it on the bill printer never fails on a printer problem (the outcome
  // tells it).
  RestResult<day_report::DayReport> report_of(const pos_core::types::ShiftView& shift) const;
  RestResult<printing::PrintOutcome> print_report(const day_report::DayReport& report) const;
  // The report of the open shift (no id, or a blank one) or of one of this
  // till's 200 newest shifts (the id exact), printed when asked.
  RestResult<day_close::DayReportResult> day_report(const std::optional<std::string>& shift_local_id,
                                                    bool print) const;
  // This till's closed shifts among its `limit` newest (1 to 200), for a
  // manager, newest first.
  RestResult<std::vector<day_close::DayCloseRow>> day_closes(std::uint32_t limit) const;
  // Outbox rows (not sent yet, refused by the server).
  RestResult<std::pair<std::uint32_t, std::uint32_t>> outbox_counts() const;
  RestResult<day_close::DayStatus> day_status() const;

  // ---- the outlet hub's reads behind its order methods for paired devices
  //      (service/hub/order_write_methods.cpp) ----
  // `hub_check_order`: the hub's stored row of an order, none without one.
  // `hub_table_letter`: a free letter number of block 0 (1 to 26) at the
  // table, the named order not counting (the till context's failure, such as
  // "Set up this till with an outlet first", as it is). `hub_bill`: the
  // order's stored bill progress, none when it was never billed. Each is one
  // database step.
  RestResult<std::optional<store::OrderRow>> hub_check_order(std::string_view local_id) const;
  RestResult<std::int64_t> hub_table_letter(std::string_view table, std::string_view order_local_id) const;
  RestResult<std::optional<store::BillProgress>> hub_bill(std::string_view order_local_id) const;

  // ---- reading ----
  RestResult<record::OrderRecord> get_order(std::string_view local_id) const;
  RestResult<record::OrderRecord> get_order_local(std::string_view local_id) const;
  RestResult<std::vector<record::OrderRecord>> list_orders(std::string_view scope) const;
  RestResult<std::vector<record::OrderRecord>> list_orders_local(std::string_view scope) const;
  RestResult<pos_core::json::WrittenArray> written_list(std::string_view scope) const;
  RestResult<pos_core::json::WrittenArray> written_orders(const std::vector<std::string>& local_ids) const;

  // ---- notices ----
  // The interface is told, the hub publishes, and the sync worker is woken
  // when the change left an event to send (`queued`); a paired till's change
  // the hub applied left none (its event is stored as done here).
  void changed(const std::vector<record::OrderRecord>& orders, bool queued = true) const;
  void publish_orders(std::vector<std::string> ids, const std::vector<std::string>& stations) const;
  void publish_pulled(std::vector<std::string> ids) const;
  void publish_status(const views::HubStatus& status) const;
  // Has a paired till fetch the hub's copies of these orders again.
  void refresh_from_hub(const std::vector<std::string>& ids) const;

  // ---- guest QR requests (qr/) ----
  // Lists, views and decides on the outlet hub or a stand-alone till; a
  // paired till relays "qr_list", "qr_quote", "qr_approve", "qr_reject" and
  // "qr_done" to its hub and refuses with kQrHubOffline while the hub is
  // away. `qr_quote` answers what the bill charges for the dishes the same
  // approval input would add (staff's quantities and choices): the lines
  // the approval makes, priced for the order they go to (the chosen open
  // order's type and provider, else a dine-in order). Into a stored order
  // (the chosen one, or the request's own that an approval cut off before
  // its decision made) it is what that order's bill grows by with the
  // lines the approval would still add (`bills::bill_growth`), else the bill
  // of a new order of them (`bills::lines_quote`); it decides nothing and
  // writes nothing.
  RestResult<std::optional<qr::QrSettings>> qr_settings() const;
  RestResult<qr::QrSettings> qr_enabled() const;
  RestResult<qr::QrRow> qr_row(std::string_view name) const;
  RestResult<std::vector<qr::QrRequestView>> qr_list() const;
  RestResult<std::vector<qr::QrRequestView>> qr_list_here() const;
  RestResult<qr::QrRequestView> qr_view(std::string_view name) const;
  RestResult<QrQuote> qr_quote(const qr::QrApproveInput& input) const;
  RestResult<QrQuote> qr_quote_here(const qr::QrApproveInput& input) const;
  RestResult<QrApproveResult> qr_approve(const qr::QrApproveInput& input) const;
  RestResult<QrApproveResult> qr_approve_here(const qr::QrApproveInput& input, std::optional<std::string> by) const;
  RestResult<qr::QrRequestView> qr_done(std::string_view request) const;
  RestResult<qr::QrRequestView> qr_reject(std::string_view request, std::string_view reason) const;
  RestResult<qr::QrRequestView> qr_decide_here(std::string_view request, std::string_view op,
                                               std::optional<std::string> by, std::optional<std::string> reason) const;
  // The outlet hub's answer to a paired till's QR method.
  RestResult<pos_core::json::Value> hub_qr(std::string_view method, const pos_core::json::Value& params) const;
  // The feed: one pass; the loop (until `stop`; `sleep` waits, none: the
  // service's own wake-up); the hub's notice to its followers.
  RestResult<void> qr_feed_once() const;
  void run_qr_feed_loop(std::stop_token stop, const QrSleep& sleep = {}) const;
  void publish_qr() const;
  // The feed client; before one is set, HTTPS without pinning.
  void set_qr_feed(std::shared_ptr<const QrFeed> feed) const;

  // ---- an order's commands, one at a time (order_turns.hpp) ----
  // The turn of these orders on this process, waited for; every command
  // that writes an order or its money takes it before its reads.
  OrderTurns::Turn order_turn(std::vector<std::string> order_local_ids) const {
    return turns_.take(std::move(order_local_ids));
  }

  // ---- state ----
  pos_core::types::TillRole role() const { return observer_->role(); }
  // A paired till whose link to its hub is known to be down.
  bool cut_off_now() const;
  // A paired till whose hub refused its credentials since they last worked:
  // it was removed (pos_core::app::removed_from_hub).
  bool removed_from_hub() const;

 private:
  // The day close under the settlement lock: its checks, the shift close
  // under the day lock and the audit row.
  RestResult<pos_core::types::ShiftView> close_day_shift(const day_close::CloseDayInput& input,
                                                         const views::ManagerApproval& manager,
                                                         const std::optional<std::string>& acting) const;
  // Closes the approver's PIN typing run, then checks the PIN for the roles.
  RestResult<void> approve_refused_retry(std::string_view approver, std::string_view pin,
                                         const std::vector<std::string>& roles) const;
  // Whether this paired till's copy of the order can be billed as it is.
  bool copy_is_complete(const std::string& local_id) const;
  // The order's payment holds as the bill shows them. On a paired till the
  // hub's bill is read again and kept (bill_refresh.hpp); not `keep`, only
  // its holds are read and nothing is stored or sent (on the hub the lapsed
  // holds are left out, not deleted).
  RestResult<std::vector<bill::HoldView>> bill_holds(const std::string& local_id, bool keep = true) const;
  // The same holds as they stand (the hub's on a paired till), each with the
  // split it names.
  RestResult<std::vector<holds::Hold>> order_holds(const std::string& local_id, bool keep = true) const;

  std::shared_ptr<pos_core::app::PosApp> app_;
  std::shared_ptr<hooks::RestaurantObserver> observer_;
  std::shared_ptr<entities::Shared> shared_;
  std::shared_ptr<const HubLink> hub_;
  // The orders this till's own changes last wrote, parsed (see
  // store/order_cache.hpp).
  mutable store::OrderCache order_cache_;
  // The records the hub's order reads answer, written (see
  // store/written_orders.hpp).
  mutable store::WrittenOrders written_;
  std::shared_ptr<const printing::PrinterConnector> connector_;
  std::shared_ptr<const printing::PrintFonts> fonts_;
  mutable std::mutex grants_mu_;
  mutable std::vector<ManagerGrant> grants_;
  // Which screen of this till pays which part (screen_holds.hpp).
  mutable ScreenHolds screen_holds_;
  mutable std::mutex published_mu_;
  mutable std::optional<views::HubStatus> published_;
  mutable std::mutex sign_in_mu_;
  SignInParts sign_in_;
  mutable std::mutex modes_mu_;
  mutable std::map<std::string, std::optional<bool>, std::less<>> restaurant_modes_;
  mutable std::mutex version_mu_;
  // The outlet version and the connection's change count it was made at.
  mutable std::optional<std::pair<std::int64_t, std::string>> version_cache_;
  mutable std::mutex grant_mu_;
  mutable std::optional<SettingsGrant> settings_grant_;
  // A paired till's hub grants: the manager's user to the hub's token and
  // when the grant ends.
  mutable std::mutex hub_grants_mu_;
  mutable std::unordered_map<std::string, std::pair<std::string, pos_core::clock::Instant>> hub_grants_;
  DayLocks day_locks_;
  // Held by one bill photo upload run at a time.
  mutable std::mutex photo_upload_mu_;
  std::shared_ptr<const settle::SettleExtender> settle_;
  OrderTurns turns_;
  mutable printing::FifoLock settle_lock_;
  mutable printing::FifoLock credit_cancel_lock_;
  mutable std::atomic<bool> settling_{false};
  mutable pos_core::app::Wakeup kot_wake_;
  mutable QrState qr_;
};

}  // namespace restaurant_core::service
