// The POS core's one application object.
//
// Every command, service operation, hub request and background loop reaches
// the database, the ERP transport, the secrets, the sync status, the staff
// session, the PIN keys, the held manager approvals and the extension
// registry through the one `PosApp`, created once at start-up by
// `from_connection` and held by std::shared_ptr for the life of the process.
//
// Construction, in order (only steps 1 to 9 can fail; the connection, the
// facts and the services are released on failure):
//   1. checks the extensions and builds the registry (registry.hpp);
//   2. brings the module migration sets up to date;
//   3-4. makes sure the device row exists;
//   5. takes over the leases an earlier run left behind (one process holds
//      the data folder, so that run has ended): frees the push lease and
//      puts every leased outbox row back to retry, due now, logging "took
//      over the outbox leases of an earlier run" with their count;
//   6-9. reads the outbox counts, the PIN lock flag (staff/session.hpp:
//      on for a paired till, and for a registered one until its cashier
//      list has come) and builds the first session view (nobody is signed
//      in after a start);
//   10. opens the ERP transport from the key pair stored in the keychain
//      under the device's server address; a store failure, a missing or
//      malformed entry or a transport that cannot be built is logged as a
//      warning and leaves the till without a transport;
//   11. creates the sync status with the counts; a registered till without a
//      transport starts in NeedsAttention with "Server credentials are
//      missing; reconnect this till";
//   15. keeps the device gateway endpoint (none when it cannot be made);
//   17. seals the stored PIN hashes under the current PIN key (never fails).
// The outlet-hub discovery, push state and hub runtime (see "outlet hub"
// below) and the caches of returns and loyalty join the object with the
// subsystems that own them.
//
// Database access: `with_db(f)` runs f(connection) on the calling thread
// with the one connection's mutex held and gives f's result; an exception
// escaping f is a bug, logged as a panic and answered Internal "database
// task failed: <what>". `enqueue_with(f)` does the same inside "BEGIN
// IMMEDIATE" with an EventTx (events checked against the registry, all of
// them stamped with the time read before the transaction) and commits when
// f succeeds; any failure rolls everything back. After a commit that queued
// events it refreshes the sync counts and wakes the sync worker. Nothing may
// wait on the network or a printer inside either, and neither may be called
// from inside the other (that is refused, never a deadlock). A step taken
// for an outlet hub's caller first checks that the caller is still admitted
// ("outlet hub: a caller's writes" below).
//
// Staff sessions and PINs (the methods below say what each does):
// - the session view and application status (staff_session.cpp), the
//   refresh, idle lock and session loop (same file);
// - PIN keys in the keychain and the sealing of stored hashes (pin_keys.cpp);
// - the PIN check with its lock-outs, the session gate, unlock and lock, the
//   checks for actions and for paired devices (pin_check.cpp);
// - the typing guard of the PIN pad (pin_typing_guard.cpp);
// - manager approvals (approvals.cpp).
// PBKDF2 work (PIN checks, new hashes, keyless typing seals) runs on the
// calling thread with no database step open, so the connection's mutex is
// held only for the short steps between derivations. Callers run these
// methods on task-pool threads, never on the window's thread. No PIN, PIN
// prefix, hash or key ever reaches the log or an error text.
//
// Locks, each held only as said: the connection's mutex (one step at a
// time); `typing_lock` and `check_lock`, held across a whole typing check or
// PIN check (always `typing_lock` first, then `check_lock`); the PIN key
// cache, held across the keychain calls that choose or make the key; the
// session, proved-PIN and held-approvals locks, held for in-memory steps
// only. Observers are called with no lock held.
//
// Thread safety: every method may be called from any thread. The transport
// sits behind a read-write lock (readers copy the handle, so a call in
// flight keeps the transport it started with).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "pos_core/app/branch_link.hpp"
#include "pos_core/app/event_tx.hpp"
#include "pos_core/app/retail.hpp"
#include "pos_core/app/return_cache.hpp"
#include "pos_core/app/task_pool.hpp"
#include "pos_core/app/wakeup.hpp"
#include "pos_core/base/clock.hpp"
#include "pos_core/base/error.hpp"
#include "pos_core/base/pin.hpp"
#include "pos_core/db/connection.hpp"
#include "pos_core/device/credentials.hpp"
#include "pos_core/device/gateway.hpp"
#include "pos_core/device/update.hpp"
#include "pos_core/drawer/drawer.hpp"
#include "pos_core/erp/answers.hpp"
#include "pos_core/erp/transport.hpp"
#include "pos_core/extension/registry.hpp"
#include "pos_core/hub/discovery.hpp"
#include "pos_core/hub/host.hpp"
#include "pos_core/hub/push.hpp"
#include "pos_core/hub/runtime.hpp"
#include "pos_core/json/value.hpp"
#include "pos_core/repo/cashier.hpp"
#include "pos_core/repo/device.hpp"
#include "pos_core/service/approvals.hpp"
#include "pos_core/service/customers/input.hpp"
#include "pos_core/service/loyalty.hpp"
#include "pos_core/service/shifts/close.hpp"
#include "pos_core/service/shifts/rules.hpp"
#include "pos_core/staff/pin_typing.hpp"
#include "pos_core/sync/dismissal.hpp"
#include "pos_core/sync/shared.hpp"
#include "pos_core/types/app_status.hpp"
#include "pos_core/types/return_source.hpp"
#include "pos_core/types/session_view.hpp"
#include "pos_core/types/views.hpp"

namespace pos_core::service::sales {
struct CartTotals;
}
namespace pos_core::service::returns {
struct ReturnInput;
}
namespace pos_core::app {
struct ReturnRequest;  // app/return_request.hpp
}
namespace pos_core::types {
struct CartInput;
struct SaleInput;
struct InvoiceView;
struct ReceiptData;
}

namespace pos_core::app {

// The application's own facts, fixed for the run.
struct AppInfo {
  std::filesystem::path data_dir;
  std::string app_version;
  std::string platform = "linux";
  // The server address the set-up screens offer first.
  std::optional<std::string> default_server_url;
  // The address the outlet hub's server listens on when a manager turns it
  // on; none: every IPv4 interface.
  std::optional<hub::IpAddress> hub_listen;
};

// The injected services.
struct Deps {
  std::shared_ptr<const device::credentials::SecretStore> secrets;
  std::shared_ptr<const erp::TransportFactory> transports;
  std::shared_ptr<const clock::Clock> clock;
  std::shared_ptr<const sync::SyncObserver> observer;
  std::function<std::chrono::milliseconds(std::chrono::milliseconds)> jitter = sync::full_jitter;
  extension::Extensions extensions;
  // The pool of one-shot tasks; none: the application makes its own.
  std::shared_ptr<TaskPool> tasks;
  // Sends the cash drawer's pulse; none: every kick fails (and is audited).
  std::shared_ptr<const drawer::DrawerPort> drawer;
  // How sales, returns, receipts and expenses find their cashier shift (the
  // restaurant opens one automatically).
  service::shifts::ShiftRule shift_rule = service::shifts::ShiftRule::AutoOpen;
  // The outlet's other tills' invoices (branch_link.hpp); none: a paired
  // till asks its hub over its transport and the hub asks the server itself.
  std::shared_ptr<const BranchLink> branch;
  // How the outlet hub is announced on the LAN; none: it is not announced.
  std::shared_ptr<const hub::HubDiscovery> discovery;
};

// The staff session as the application keeps it in memory.
struct SessionState {
  clock::Moment last_activity;
  std::optional<std::string> user;
  std::optional<types::SessionView> view;
  bool lock_enabled = false;
};

inline constexpr std::string_view kCredentialsMissing = "Server credentials are missing; reconnect this till";
inline constexpr std::string_view kConnectFirst = "Connect this till to the tavelo erp server first";

// Keychain accounts of the PIN keys.
inline constexpr std::string_view kPinSealKeyAccount = "pin_seal_key";
inline constexpr std::string_view kPinHashKeyAccount = "pin_hash_key";

// Failure events the PIN checks record.
inline constexpr std::string_view kPinCheckFailed = "cashier_pin_check_failed";
inline constexpr std::string_view kUnlockFailed = "cashier_unlock_failed";

inline constexpr std::chrono::seconds kSessionLoopPeriod{15};

inline constexpr std::string_view kTillLocked = "The till is locked. Enter your PIN to continue.";
inline constexpr std::string_view kPinKeyMissing =
    "This till cannot check PINs until it syncs with the server; connect it to the internet";

using service::approvals::Approval;
using service::approvals::ApprovalAction;
using service::approvals::ApprovalPolicy;
using service::approvals::Taken;

class PosApp : public std::enable_shared_from_this<PosApp>, public hub::HubHost {
 public:
  static Result<std::shared_ptr<PosApp>> from_connection(db::Connection conn, AppInfo info, Deps deps);

  PosApp(const PosApp&) = delete;
  PosApp& operator=(const PosApp&) = delete;
  ~PosApp() override;

  // ---- database ----

  template <class F>
  auto with_db(F&& f) -> std::invoke_result_t<F&, db::Connection&> {
    using R = std::invoke_result_t<F&, db::Connection&>;
    if (in_db_task()) return std::unexpected(nested_db_task());
    std::lock_guard lock(db_mu_);
    DbTaskMark mark;
    HoldTimer timer(db_hold_longest_);
    try {
      return db_step(f);
    } catch (...) {
      return R(std::unexpected(failed_db_task(std::current_exception())));
    }
  }

  // The longest time one database step held the connection since the last
  // call (diagnostics and benchmarks); resets it.
  std::chrono::nanoseconds take_longest_db_hold() {
    return std::chrono::nanoseconds(db_hold_longest_.exchange(0, std::memory_order_relaxed));
  }

  // with_db only when the connection is free at once (the supervisor never
  // waits for the database): none when it is busy, also inside another
  // database step, or when f threw (logged as a panic).
  template <class F>
  auto try_with_db(F&& f) -> std::optional<std::invoke_result_t<F&, db::Connection&>> {
    if (in_db_task()) return std::nullopt;
    std::unique_lock lock(db_mu_, std::try_to_lock);
    if (!lock.owns_lock()) return std::nullopt;
    DbTaskMark mark;
    try {
      return db_step(f);
    } catch (...) {
      (void)failed_db_task(std::current_exception());
      return std::nullopt;
    }
  }

  template <class F>
  auto enqueue_with(F&& f) -> std::invoke_result_t<F&, EventTx&> {
    using R = std::invoke_result_t<F&, EventTx&>;
    std::int64_t queued = 0;
    const clock::Instant at = deps_.clock->now();
    R result = with_db([&](db::Connection& conn) -> R {
      auto tx = db::Tx::begin(conn);
      if (!tx) return std::unexpected(std::move(tx).error());
      EventTx events(conn, at, event_check());
      R r = f(events);
      if (!r) return r;  // the transaction rolls back as it goes
      if (auto c = tx->commit(); !c) return std::unexpected(std::move(c).error());
      queued = events.count();
      return r;
    });
    if (result && queued > 0) events_queued();
    return result;
  }

  // ---- ERP transport ----

  std::shared_ptr<const erp::ErpTransport> transport() const;
  void set_transport(std::shared_ptr<const erp::ErpTransport> transport);
  // NotConfigured "Connect this till to the tavelo erp server first".
  Result<std::shared_ptr<const erp::ErpTransport>> require_transport() const;
  // A paired till (role terminal) speaks to its outlet hub over the link
  // pinned to the hub's fingerprint (BadResponse "the branch master's
  // certificate fingerprint is missing" without one); any other till uses
  // the transport factory.
  static erp::ErpResult<std::shared_ptr<const erp::ErpTransport>> make_transport(
      const Deps& deps, const repo::device::DeviceRow& device, std::string_view server_url,
      const erp::ApiCredentials& credentials);

  // True only when the server last answered; unknown counts as maybe.
  bool is_online() const;
  bool may_be_online() const;

  // ---- sync status (pos_app_sync.cpp) ----

  // The status phase; Idle also clears the credential flag.
  void set_phase(types::SyncPhase phase);
  // Logs "sync stopped: <message>" and records the phase and the message.
  void stop(types::SyncPhase phase, std::string_view message);
  // Records a failed server call at the clock's now (SyncShared).
  void on_transport_error(const erp::ErpError& error);
  // Recounts the queued and blocked outbox events and publishes them; a
  // database failure keeps the previous counts, without a log.
  void refresh_counts();
  // Wakes the sync worker (a wake-up while it is busy is kept).
  void sync_now() { sync_.wake_worker(); }
  // Checks an own event against the registry and the local id rule, then
  // numbers and hashes it in a transaction of its own without storing it
  // (a paired till sends it to its hub first and stores it afterwards).
  Result<repo::outbox::PreparedEvent> prepare_event(repo::outbox::NewEvent event);

  // ---- refused changes (refused_changes.cpp) ----

  // The outbox newest first, at most 1000 rows; done rows only with
  // `include_done`.
  Result<std::vector<repo::outbox::OutboxRow>> list_outbox(bool include_done);
  // A manager's retry of one event: Validation "Invalid event id" for a
  // malformed id; otherwise, in a transaction of its own, the event is made
  // due now unless leased or done (sync::requeue, audited
  // "sync_retry_requested" with {"event_id"}); then the counts are read
  // again and the worker woken. Gives the status after it.
  Result<sync::SyncStatus> retry_event(std::string_view event_id, const sync::BranchStore* branch = nullptr);
  // A manager's dismissal of one refused event (sync/dismissal.hpp), after
  // the checks that change nothing: the id, the reason (trimmed, 1 to 140
  // characters, "Reason"), an approver role with text ("Name the roles that
  // may approve a dismissal"), the session gate (its cashier is the audit
  // actor), the event ("Sync event not found"; not blocked: "Only a refused
  // (blocked) change can be dismissed"), then the approver's PIN for the
  // roles. One transaction; then the counts are read again and the worker
  // woken.
  Result<sync::DismissOutcome> dismiss_event(std::string_view event_id, std::string_view approver,
                                             std::string_view pin, std::string_view reason,
                                             const std::vector<std::string>& roles,
                                             const sync::BranchStore* branch = nullptr);

  // ---- time, session, update ----

  clock::Moment moment() const;
  // (lock flag, signed-in user), copied under the session lock.
  std::pair<bool, std::optional<std::string>> session_snapshot() const;
  SessionState session_state() const;

  // The updater's endpoint: none for a till that is not registered or has no
  // usable stored credentials; database and store failures are returned.
  Result<std::optional<device::update::UpdateEndpoint>> update_endpoint();

  // ---- session view and application status (staff_session.cpp) ----

  // The view for the current session state (lock flag and signed-in user).
  Result<types::SessionView> session_view();
  // Builds the view and, when it differs from the one last published, keeps
  // it and hands it to the observer's on_session. Failures stay silent.
  void publish_session();
  Result<types::AppStatus> app_status();
  // The roles of the enabled cashier (the id trimmed); none otherwise.
  Result<std::vector<std::string>> staff_roles(std::string_view user);
  // Every enabled cashier's roles, by user id in byte order.
  Result<std::map<std::string, std::vector<std::string>>> all_staff_roles();
  // One audit row (entity type "Cashier", entity id and actor the user);
  // a failed write is logged as "could not record <event>: <text>" and goes
  // no further.
  void audit_session(std::string_view user, std::string_view event, json::Value details);
  // The device's branch status: its role and, on a paired till, the link to
  // its outlet hub; on the hub, the stored configuration and paired tills.
  Result<types::BranchStatus> branch_status();

  // ---- refresh, idle lock and session loop (staff_session.cpp) ----

  // After the cashier list or the till's set-up changed (a pull, register,
  // pairing, reset, unpairing, the hub switched on or off): the lock flag
  // anew (staff::session::lock_on), and the signed-in cashier signed out
  // (audited "cashier_locked", reason "cashier_removed", while the lock is
  // on) unless still enabled with a valid PIN hash.
  void refresh_session();
  // Signs the cashier out after "autoLockMinutes" idle minutes (0: never),
  // audited "cashier_locked" with reason "idle"; true when it did.
  bool check_idle_lock();
  // Until stop is requested: wait `period`, then check_idle_lock; a check
  // never overlaps the next.
  void run_session_loop(std::stop_token stop, std::chrono::nanoseconds period = kSessionLoopPeriod);
  // Ends the session loop's current wait at once (its next check runs now).
  void wake_session_loop() { session_wake_.notify(); }

  // ---- PIN keys (pin_keys.cpp) ----

  // The current PIN key: the shared key in "pin_seal_key" when it reads,
  // else the till's own in "pin_hash_key" (made on first need). None in the
  // plain mode and when the keychain cannot give a key (logged). Cached
  // until the shared key changes.
  std::optional<staff::pin::PinKey> pin_key();
  // Keeps the server's or hub's shared key; when it changed, forgets the
  // cached key and seals the stored hashes again. Internal "the server's PIN
  // key is not a key" for text that is not one.
  Result<void> keep_pin_seal_key(std::string_view text);
  // The key of a sign-in answer, if any; failures are logged, never returned.
  void keep_login_pin_key(const erp::LoginResult& answer);
  // Asks for every cashier again and answers Auth kPinKeyMissing.
  CoreError pin_key_missing();
  // Seals plain stored hashes (cashiers, and the hub's relayed cashier
  // records) under the current key; hashes sealed under another key make the
  // next sync pull every cashier again. Never fails (problems are logged).
  void seal_stored_pins();

  // ---- PIN checks (pin_check.cpp) ----

  // The counted check of one PIN typed on this till: lock-outs of the
  // cashier and of the device first, then the comparison; a right PIN
  // clears the cashier's count and upgrades the stored hash, a wrong one is
  // counted and audited under `failure_event`.
  Result<repo::cashier::CashierRow> check_pin(std::string_view user, std::string_view pin,
                                              std::string_view failure_event);
  // The same for a PIN sent by the paired device `caller` ("terminal:<id>",
  // "client:<id>") to this outlet hub: wrong PINs count against the caller.
  Result<repo::cashier::CashierRow> check_pin_as(std::string_view user, std::string_view pin,
                                                 std::string_view failure_event,
                                                 std::optional<std::string_view> caller);
  // Validation "Too many attempts, try again in N s" while the cashier or the
  // device is locked out; counts nothing.
  Result<void> pin_lockout(std::string_view user);
  // Compares without counting; an unknown cashier costs one derivation too.
  Result<bool> pin_matches(std::string_view user, std::string_view pin);
  // The proved-PIN memo of the typing guard (taken at most once, within 5 s).
  void remember_proved(std::string_view user, std::string_view pin);
  bool take_proved(std::string_view user, std::string_view pin);
  // The signed-in cashier (none with the PIN lock off), or Locked; `touch`
  // counts as activity.
  Result<std::optional<std::string>> session_gate(bool touch);
  // The lock screen's commands (the restaurant answers with its status and
  // drops its own settings grant before `lock`). `unlock` settles the typing
  // run, checks the PIN (failures audited "cashier_unlock_failed") and signs
  // the cashier in ("cashier_unlocked"); `lock` signs out whoever is signed
  // in while the PIN lock is on ("cashier_locked", reason "manual").
  Result<void> unlock(std::string_view user, std::string_view pin);
  void lock();
  // A manager's PIN for an action: the counted check, then the first of
  // `roles` the cashier holds; Auth "<name> may not approve this" otherwise.
  Result<repo::cashier::CashierView> verify_pin_for(std::string_view user, std::string_view pin,
                                                    const std::vector<std::string>& roles);

  // ---- the PIN typing guard (pin_typing_guard.cpp) ----

  // The typing sealer, with the keychain's typing key when there is one.
  staff::pin_typing::Sealer pin_sealer();
  // The pad's check at 4 or 5 digits.
  Result<bool> pin_check(std::string_view user, std::string_view pin);
  // Settles the typing run before a final PIN's check.
  Result<void> end_typing(std::string_view user, std::string_view pin);

  // ---- manager approvals (approvals.cpp) ----

  Result<Approval> approve_for(ApprovalAction action, std::optional<std::string_view> subject,
                               std::optional<std::string_view> approver, std::optional<std::string_view> pin);
  Result<Taken> authorize(ApprovalAction action, std::optional<std::string_view> subject,
                          const std::vector<ApprovalAction>& also, const std::optional<Approval>& offered);
  Result<Taken> take_verified(const std::vector<Approval>& wanted);
  Taken take(const std::vector<Approval>& wanted);
  std::vector<Approval> given(const std::vector<Approval>& list);
  void give_back(std::vector<Approval> list);
  Result<void> may_approve(std::string_view user, const std::vector<std::string>& roles);
  Result<ApprovalPolicy> approval_policy();
  Result<std::optional<std::string>> resolve_acting_user(std::optional<std::string_view> given);

  // ---- cart quotes (quotes.cpp) ----

  // A signed-in, unlocked session required; only supplied approvals that are
  // fresh and held here reach the pricing; the customer must pass
  // validate_id ("Invalid customer id") unless it is blank.
  Result<service::sales::CartTotals> quote_cart(const types::CartInput& cart);
  Result<service::sales::CartTotals> quote_cart_for(const types::CartInput& cart,
                                                    std::optional<std::string_view> customer);
  Result<service::sales::CartTotals> quote_cart_approved(const types::CartInput& cart,
                                                         std::optional<std::string_view> customer,
                                                         const std::vector<Approval>& approvals);

  // ---- the sale (sell.cpp) ----

  // Stores a priced cart as a sale (service::sales::submit_sale_approved)
  // for the signed-in cashier (the session gate first), with the approvals
  // sent along that this till holds, fresh, and the loyalty balance cached
  // for the sale's customer. After the commit: the approvals used are
  // recorded (a failure only logged), the cached balance is lowered by what
  // was redeemed, the outbox counts are refreshed and the sync worker woken,
  // and the cash drawer is kicked when the sale moved cash (its answer does
  // not change the sale's). `invoice_data` is the client's extension
  // entries (an object, or null).
  Result<types::InvoiceView> sell(const types::SaleInput& sale, const json::Value& invoice_data,
                                  const std::vector<Approval>& approvals);

  // The loyalty cache: customers' balances by customer local id, each kept
  // with the time it was read from the server. Copies in and out under the
  // cache's own lock, never while the connection is held.
  void keep_loyalty_balance(service::loyalty::LoyaltyBalance balance);
  std::optional<service::loyalty::LoyaltyBalance> loyalty_balance(std::string_view customer_local_id) const;

  // ---- the cash drawer (drawer/kick.cpp) ----

  // The pulse to `target`, then its audit row for the document
  // `entity_id`; Validation "The cash drawer did not open: <why>" when it
  // was not delivered. Never call it inside a database step.
  Result<void> kick_drawer(const drawer::DrawerTarget& target, std::optional<std::string_view> actor,
                           std::string_view reason, std::string_view entity_id);

  // ---- cashier shifts (shifts.cpp) ----

  // Opens a shift with the typed float for the signed-in cashier (else the
  // device's server user); the session gate first, with activity recorded.
  Result<types::ShiftView> open_shift(std::string_view opening_float);
  // The open shift's view, none when no shift is open (no session gate).
  Result<std::optional<types::ShiftView>> current_shift();
  // Closes the open shift with the counted amount of each mode and queues
  // its document, `also` writing the caller's own record of the closing in
  // the same transaction (service::shifts::close_shift); the session gate
  // first; after the commit the outbox counts are refreshed and the sync
  // worker is woken.
  Result<types::ShiftView> close_shift(const std::vector<types::ShiftAmount>& counted,
                                       std::optional<std::string_view> notes,
                                       const service::shifts::AlsoOnClose& also = {});
  // Recent shifts, newest first, `limit` held to 1..200 (no session gate).
  Result<std::vector<types::ShiftView>> list_shifts(std::uint32_t limit);
  // The rule every document passes to service::shifts::shift_for_sale.
  service::shifts::ShiftRule shift_rule() const { return deps_.shift_rule; }

  // ---- customers made at the till (customers.cpp) ----

  // Stores and queues a new customer. An approval in the input must be a
  // credit_facility approval of exactly this customer, held by this till
  // and fresh (it is taken for the operation and recorded as used after the
  // commit); anything else is ApprovalRequired. Once the customer is
  // committed the answer is its view: a failure after the commit (recording
  // the approval, the outbox counts, the wake-up) is logged at warn.
  Result<types::CustomerView> create_customer(service::customers::NewCustomerInput input);

  // ---- returns (returns.cpp) ----

  // The sold invoice by the number typed (offline number or server name,
  // any case): this till's sale with the server's copy when one can be had,
  // else the server's (or the outlet hub's) invoice. The number is at most
  // 140 characters without control characters; the sign-in gate first.
  Result<types::ReturnSource> find_invoice_for_return(std::string_view number);
  // One invoice as the server (on the outlet hub: the branch) knows it, kept
  // in the return cache under the name it came back with. Marks the sync
  // status online on an answer, offline when unreachable or timed out.
  erp::ErpResult<erp::wire::ServerInvoice> fetch_server_invoice(std::string_view name);
  std::optional<erp::wire::ServerInvoice> cached_return(std::string_view name) const {
    return return_cache_.get(name);
  }
  // Another till's invoice with the short id of the till that made it
  // (the id checked first, "Invalid invoice id"): none on a stand-alone till
  // or when the hub holds no such invoice; a paired till asks its hub
  // ("hub.get_invoice"), Offline "This invoice is not on this till and the
  // branch master is offline" when it cannot reach it, the hub's other
  // refusals as they are. No database step is open during the call.
  Result<std::optional<BranchInvoice>> branch_invoice(std::string_view local_id);
  // A return of a local sale must still name that sale's server name.
  Result<void> check_return_source(const service::returns::ReturnInput& input);
  // Stores and queues a return (see returns.cpp for the order of steps).
  // Once the return is committed its view is the answer: what fails after
  // the commit (recording the approvals, the outbox counts, the wake-up, the
  // drawer) is logged at warn. Approvals taken for a failed submission are
  // given back.
  Result<types::InvoiceView> submit_return_inner(const service::returns::ReturnInput& input,
                                                 const std::optional<Approval>& approval, bool cash_allowed);
  // What a caller stores together with its returns: called inside their
  // transaction once every return is written, with their views in the order
  // asked; its events are queued through the handle. A failure rolls every
  // return back with the caller's writes.
  using WithReturns = std::function<Result<void>(EventTx&, const std::vector<types::InvoiceView>&)>;
  // Several returns and the caller's own writes (`with`, when given) as one
  // change: the steps of submit_return_inner for each return (every source
  // checked and every approval taken before any network call), then one
  // transaction holding them all, committed only when `with` succeeds;
  // nothing is stored when any part refuses, and the approvals go back.
  // After the commit, as for one return. Validation "Select at least one
  // line to return" for an empty list.
  Result<std::vector<types::InvoiceView>> submit_returns_with(const std::vector<ReturnRequest>& returns,
                                                              bool cash_allowed, const WithReturns& with);
  // Database steps of the house-account services around a return.
  static Result<retail::ReturnCredit> quote_return_credit(db::Connection& conn,
                                                          const service::returns::ReturnInput& input,
                                                          const std::optional<erp::wire::ServerInvoice>& held);
  static Result<retail::Probe> settle_return_credit(db::Connection& conn, const service::returns::ReturnInput& input,
                                                    const std::optional<erp::wire::ServerInvoice>& held);

  // ---- receipts and invoices of the outlet (receipt_data.cpp) ----

  // The receipt data of one sales invoice (receipt::receipt_from_view with
  // the three flags): the session gate with activity recorded, the id checked
  // ("Invalid invoice id") before any read; this till's invoice when a
  // `sales_invoice` row has the id, else another till's through
  // `branch_invoice`; NotFound "Invoice not found" when neither has it.
  Result<types::ReceiptData> get_receipt_with(std::string_view local_id, bool reprint, bool a4, bool record);
  // get_receipt_with with A4 off and record on.
  Result<types::ReceiptData> get_receipt(std::string_view local_id, bool reprint);
  // The invoice view of this till's invoice, else another till's; reads only.
  Result<types::InvoiceView> get_invoice(std::string_view local_id);

  // ---- outlet hub: callers, screens, extension calls, push log ----
  //      (hub_channel.cpp; the server reaches these through hub::HubHost)
  //
  // `hub_caller` finds who calls from an Authorization "token ID:SECRET" or
  // the "hub_client" cookie: paired tills first (a wrong secret or no row:
  // auth; a removed till: 403 "This till was removed from the branch master;
  // pair it again"; an admitted one is touched with its address), then
  // screens (a removed screen: 403 "This screen was removed from the branch
  // master; pair it again"; touched at most every 30 s). An id that exists
  // nowhere costs the same digest as a wrong secret.
  // `hub_client_session` pairs a screen in one IMMEDIATE transaction: a live
  // code (unused, not expired, under 5 wrong tries) is marked used and the
  // screen stored and audited "screen_paired"; otherwise every live code
  // counts the wrong try, codes a day past expiry are deleted, and the answer
  // is "Too many wrong pairing codes; show a new pairing code on the branch
  // master" while a locked code is live, else "The pairing code is wrong,
  // expired or already used" (the counting is committed).
  // `hub_ext_call` runs an extension's command for the caller (a screen only
  // for the extension it was paired for); a till's call that carries an
  // event must have it recorded in the branch events by that till, else 500
  // "The branch master did not record this till's change".
  // `hub_subscribe` builds the caller's filter (the extension's topics for it
  // and its personal topic) and where it resumes (push/cursor.hpp);
  // `hub_events_page` reads up to `limit` matching events in batches of 200
  // rows. `hub_events_poll` is the method "hub.events" (a PollWait while
  // nothing came, up to 15 s). `hub_publish` appends an event of a
  // registered extension (pruning every 128th publish) and wakes readers;
  // `hub_push_wake` wakes them after appends made elsewhere.
  // Every withdrawal of a pairing (a till revoked, unpaired or let back in,
  // a screen removed or signed out) is told to the running server through
  // `withdraw_device` (`withdrawals_`), which ends that device's
  // connections at once.

  hub::HubServing hub_serving() const override;
  hub::HubResult<hub::HubCaller> hub_caller(std::optional<std::string_view> authorization,
                                            std::optional<std::string_view> cookie,
                                            const std::optional<hub::IpAddress>& peer) override;
  Result<bool> hub_caller_valid(const hub::HubCaller& caller) override;
  hub::HubResult<hub::ClientCtx> hub_client_session(const hub::ScreenPairing& pairing) override;
  Result<void> hub_client_sign_out(std::string_view client_id, clock::Instant now) override;
  hub::HubResult<std::shared_ptr<const extension::HubExtension>> ext_for_caller(std::string_view ext,
                                                                               const hub::HubCaller& caller) const;
  hub::HubResult<extension::hub::HubAnswer> hub_ext_call(const hub::HubCaller& caller, std::string_view ext,
                                                         std::string_view command, const json::Value& params) override;
  hub::HubResult<hub::push::Subscription> hub_subscribe(const hub::HubCaller& caller, std::string_view ext,
                                                        const std::optional<std::vector<std::string>>& topics,
                                                        std::optional<std::string_view> after) override;
  Result<hub::push::EventBatch> hub_events_page(const hub::push::Subscription& subscription, std::int64_t cursor,
                                                std::size_t limit) override;
  hub::service::HubReply hub_events_poll(const hub::HubCaller& caller, const json::Value& args);
  Result<std::int64_t> hub_publish(const hub::push::PushEvent& event);
  Result<void> hub_push_wake();
  Result<std::int64_t> hub_prune_events();
  std::shared_ptr<hub::push::PushState> hub_push() const { return push_; }

  // ---- outlet hub: a caller's writes (hub_acting.cpp) ----
  //
  // While a hub request of a paired till or a screen runs on a thread (a
  // `HubActing` lives there: the dispatcher enters one for the till it
  // authenticated, `hub_ext_call` for its caller), every database step of
  // that thread first looks, under the connection's lock, whether the
  // caller is still admitted (its row there, not removed, and for a till
  // still the credential it proved: a till readmitted with a repair code
  // since has a new one, and the old credential's requests count as
  // removed). Once its removal
  // has been committed, the step runs read-only: reads answer as before, no
  // write lands, and a step that fails then fails with Auth kTillRemoved
  // (kScreenRemoved for a screen), which the hub answers 403. The first
  // step that wrote while the caller was admitted marks the request as
  // landed: its later steps (the tickets of a fire it stored, say) are not
  // checked again, and `withdraw_device(key)`, through which every
  // withdrawal of a pairing reaches the server, first waits (at most 30 s)
  // for the device's landed requests to end. So once a removal has been
  // answered, no request of that device writes anything: the ones that
  // began to write before it have ended, the others write nothing.
  // The removal itself ("hub.unpair", a screen's sign-out) runs outside.
  class HubActing {
   public:
    HubActing(PosApp& app, const hub::HubCaller& caller);
    ~HubActing();
    HubActing(const HubActing&) = delete;
    HubActing& operator=(const HubActing&) = delete;

   private:
    friend class PosApp;
    // None when the same caller's scope is already entered on this thread.
    PosApp* app_ = nullptr;
    std::string key_;
    std::string id_;
    std::string credential_;  // a till's credential salt
    bool screen_ = false;
    bool landed_ = false;
    HubActing* outer_ = nullptr;
  };
  // Tells the running server that a device's pairing was withdrawn (it ends
  // the device's connections), once the device's requests that already
  // wrote have ended. Called after the withdrawal's commit.
  void withdraw_device(const std::string& key);

  // ---- outlet hub: the method dispatcher (hub_dispatch.cpp) ----
  //
  // `hub_dispatch` answers "/api/method/NAME" in this order: this till must
  // be the hub (else 503 "This PC is not a branch master"); "hub.info"
  // without credentials; the update methods (after authentication) and the
  // extensions' methods (for any caller hub_caller finds); "hub.events"
  // while an extension is registered; then a paired till is authenticated,
  // "auth.login" refused, the confirmation gate asked, and the method
  // routed. A name of the routing table whose handler this hub does not have
  // yet answers 503 kNotYet (retryable, so a till keeps what it sent); any
  // other name 404 "Failed to get method for command " + its server name.
  // `hub_authenticate` checks a till's "token ID:SECRET" (tills only).
  // Every refusal of a caller's credential (none, an unknown id, a wrong
  // secret, a removed till or screen, a screen's where a till's is needed)
  // logs WARN "hub caller refused: " + why with the peer's address and the
  // id tried, never the secret, at most once a second per address.

  hub::service::HubReply hub_dispatch(const hub::service::HubRequest& request) override;
  hub::HubResult<hub::service::TerminalCtx> hub_authenticate(std::optional<std::string_view> authorization,
                                                             const std::optional<hub::IpAddress>& peer);
  void log_refused_caller(const std::optional<hub::IpAddress>& peer, std::string_view why,
                          std::optional<std::string_view> id);

  // ---- outlet hub: codes and the switch (hub_admin.cpp) ----
  //
  // `issue_code(for_terminal)` issues a six-digit pairing code (none) or a
  // repair code for one removed terminal, valid 600 s: the session gate
  // (Locked refused), the running services' addresses (none: Validation
  // "The branch master service is not running; turn it on first"), then one
  // transaction: the role must be hub (Validation "This till is not the
  // branch master"), the settings row must exist (Internal "branch master
  // settings are missing"), a repair code's terminal must be `repairable`
  // (its refusal as Validation), a code whose hash is still stored is drawn
  // again (up to 5 draws), the code's hash is stored with the audit row
  // "pairing_code_issued" or "repair_code_issued". Only the hash is kept.
  Result<types::PairingCode> issue_code(std::optional<std::string_view> for_terminal);

  // `hub_paired_terminals` lists every paired device (session gate first) in
  // the registry's order with its device-type facts. `hub_revoke_terminal`
  // removes one (the id checked by validate_id as "terminal id"): NotFound
  // "Terminal not found or already revoked" when no active row has it; the
  // audit "terminal_revoked" beside it; the branch status published.
  Result<std::vector<types::PairedTerminalView>> hub_paired_terminals();
  Result<void> hub_revoke_terminal(std::string_view terminal_id);
  // `hub_confirm_terminal(id, type)` fixes what a paired device is: the
  // application must tell devices apart, the trimmed type be one of its
  // types ("Unknown device type \"T\""), the device active ("Terminal not
  // found or revoked") and `may_confirm` allow it; the server registers it as
  // that type unless it is already (unreachable: Offline "Changing what a
  // device is needs tavelo erp; ..."); then one transaction stores type, who
  // and when with the audit "terminal_confirmed". Answers the device's view.
  Result<types::PairedTerminalView> hub_confirm_terminal(std::string_view terminal_id, std::string_view device_type);

  // ---- outlet hub: its screens (hub_screens.cpp) ----
  //
  // `hub_client_pairing_code(ext, kind, name, settings)`: the session gate,
  // a registered extension ("No hub extension \"X\""), a kind of 1 to 32
  // of a-z 0-9 _ ("Invalid screen kind"), the extension's own check of the
  // settings (as Validation), the name clamped (blank: the kind), the
  // settings at most 4096 bytes, the services running; then a six-digit
  // code valid 600 s stored as its hash beside what the screen will be,
  // with the audit "screen_code_issued" (a live code's hash is never taken
  // over; a used or expired one is cleared and drawn again, at most 20
  // draws). `hub_paired_screens` lists the screens, removed ones last;
  // `hub_revoke_screen` removes one (its stream is told "hub://revoked" at
  // its next check) with the audit "screen_revoked" on "Branch Screen".
  Result<types::ScreenCode> hub_client_pairing_code(std::string_view ext, std::string_view kind,
                                                    std::optional<std::string_view> name, const json::Value& settings);
  Result<std::vector<types::PairedScreen>> hub_paired_screens();
  Result<void> hub_revoke_screen(std::string_view client_id);

  // `hub_enable_with(port, bind, advertise)` makes this till the outlet hub,
  // or moves a serving hub to another port: a paired till is refused; a
  // serving hub asked for its own port (or none) changes nothing; otherwise
  // the server connection must be there, the port pass
  // `hub::admin::validate_port` (none: the stored port, else 8456), the
  // stored certificate is reused (else one is made under the device name),
  // the new server is started before a running one is let go (a port that
  // cannot be opened leaves the hub serving where it was), and one
  // transaction writes the settings row (created_at kept), on a new hub the
  // role with its pull cursors and relay log cleared, and the audit
  // "hub_enabled". Then the announcement (a failure is only logged), the
  // runtime swapped in, the sync worker woken and the branch status
  // published. A missing device is NotConfigured "Set this till up with
  // tavelo erp before making it the branch master".
  //
  // `hub_disable` (session gate: a locked till refused) sets the role back
  // to stand-alone with the audit "hub_disabled" while no till is paired
  // (else Validation "N terminals are paired with this branch master; revoke
  // them first (Settings → Branch terminals)"), then stops the services. The
  // settings row, the registry and the branch tables stay.
  Result<types::BranchStatus> hub_enable_with(std::optional<std::uint16_t> port, const hub::IpAddress& bind,
                                              bool advertise, hub::server::Limits limits = {});
  Result<types::BranchStatus> hub_disable();
  // Hands the current branch status to the observer when it differs from
  // the one handed last, the time of the last contact aside (a failure to
  // read it is logged), and then gives `hub_link_wake`.
  void publish_branch();
  // The wake-up of the loop that follows the outlet hub's feed on a paired
  // till: given by every change of the published branch status (the till
  // paired, repaired, moved to another hub address, unpaired or reset, the
  // hub found out of reach or back), after the observer has it, so that the
  // loop follows the new link at once instead of after its pause.
  Wakeup& hub_link_wake() { return hub_link_wake_; }

  // ---- outlet hub: pairing a till (hub_pair.cpp) ----
  //
  // `hub_pair(args, peer)` is the method "hub.pair": the code (six digits),
  // device id, name, versions and claimed type checked; a code matching no
  // usable code counts a wrong try against every live code (logged at WARN
  // with the peer) and answers "The pairing code is wrong, expired or
  // already used", or "Too many wrong pairing codes; ..." once a live code
  // met 5; the hub's own device refused; a name the hub or another device
  // not removed goes by refused before the code is used
  // (hub::device_names::name_taken); a new pairing registers the till at
  // the ERP server, checks its answer (same device id, offline prefix of 1 to
  // 24 of A-Z a-z 0-9 _ -, a short code) before writing anything, then in one
  // IMMEDIATE transaction uses the code once and writes the row and the audit
  // "terminal_paired"; "repair": true lets a removed till back in under its
  // old id with a new secret (a repair code for that terminal, or with no
  // access rules installed its sent credentials). Answers the terminal id,
  // its secret (shown once), the hub's name, server address and fingerprint.
  hub::service::HubReply hub_pair(const json::Value& args, const std::optional<hub::IpAddress>& peer);

  // ---- outlet hub: a paired till about itself (hub_terminal.cpp) ----
  //
  // `hub_heartbeat` ("hub.heartbeat"): the till's last contact and pending
  // count ("pending" a whole number, a negative one 0, anything else keeps
  // the count) stored, the branch status published; answers the hub's time,
  // the relay log's head and, with the device directory on (and the till
  // confirmed where devices are told apart), every device once under its
  // latest name, the hub first. `hub_unpair` ("hub.unpair"): the till's row
  // revoked with the audit "terminal_unpaired"; {"ok": true}.
  // `hub_register_device` ("device.register_device"): the till's own device
  // only ("A till can only register its own device"), a new name stored;
  // answers the till's row, never asking the server. `hub_capabilities`
  // ("sync.get_sync_capabilities"): the hub in the server's capabilities
  // form. `hub_bootstrap_for` ("device.get_bootstrap"): the hub's own
  // bootstrap with the till's device, or (terminal_bootstrap_ttl set) the
  // till's own, served from the kept copy while fresh or while the server
  // cannot be reached; payment-terminal tokens only for a till the gate lets
  // have them. `fetch_terminal_bootstrap` fetches, checks and keeps a till's
  // bootstrap without its tokens; `with_terminal_secrets` puts the tokens
  // back from this hub's secret store.
  hub::service::HubReply hub_heartbeat(const hub::service::TerminalCtx& till, const json::Value& args);
  hub::service::HubReply hub_unpair(const hub::service::TerminalCtx& till);
  hub::service::HubReply hub_register_device(const hub::service::TerminalCtx& till, const json::Value& args);
  hub::service::HubReply hub_capabilities();
  hub::service::HubReply hub_bootstrap_for(const hub::service::TerminalCtx& till, const json::Value& args);
  erp::ErpResult<json::Value> fetch_terminal_bootstrap(std::string_view device_id);
  json::Value with_terminal_secrets(json::Value bootstrap) const;

  // ---- outlet hub: its services (hub_services.cpp) ----
  //
  // `start_branch_services_with(listen, advertise)` starts the hub's HTTPS
  // server (and its announcement) when the stored role is hub, a hub
  // configuration is stored and nothing runs yet; every failure is logged
  // (target pos_core::hub::admin: WARN "branch master settings unreadable: ",
  // ERROR "branch master certificate unusable: ", ERROR "branch master could
  // not listen: ", WARN "not advertised: ", WARN "pushed events not pruned:
  // ") and nothing is returned; INFO "branch master listening" with the port.
  // A port that cannot be opened (another program holds it, say) is tried
  // again in the background, after 1 s, then after twice the last wait up
  // to `kListenRetryMost`, for as long as the till is the hub and no server
  // runs (each failure after the first at DEBUG "branch master still cannot
  // listen: "); meanwhile the branch status names the problem
  // (`BranchService::problem`) and is published when it changes, and once
  // the port opens the hub serves as if it had just started.
  // `hub_addresses` are the running hub's LAN addresses (none when it does
  // not run); `hub_port` its bound port. `stop_branch_services` drops the
  // runtime (the server stops, the announcement is withdrawn). Turning the
  // hub on or off ends the retries; the switch and a retry never overlap.
  // The retries run on a thread the application owns; it holds the
  // application only during an attempt, so an owner that lets go of its last
  // reference meanwhile has the application end on that thread once the
  // attempt is over (the thread is then let go, not joined by itself). Each
  // attempt is logged at DEBUG "branch master tries its port again", and
  // what an attempt throws is logged as a panic and the retries go on.
  // `stop_listen_retries` ends them for good and joins the thread, waiting
  // for an attempt under way: the shutdown calls it with the other loops,
  // and the destructor does; never from the hub switch. An owner that goes
  // on to end the program calls it before it lets go, as the shutdown does:
  // an application left to end on the retry thread may still be ending there
  // when the program ends.

  void start_branch_services_with(const hub::IpAddress& listen, bool advertise,
                                  hub::server::Limits limits = {});
  std::optional<std::vector<std::string>> hub_addresses() const;
  std::optional<std::uint16_t> hub_port() const;
  void stop_branch_services();
  void stop_listen_retries();
  const hub::HubDiscovery& hub_discovery() const;
  // Why the hub's server does not run, while it is retrying; none otherwise.
  std::optional<types::ListenProblem> hub_listen_problem() const;
  static constexpr std::chrono::seconds kListenRetryFirst{1};
  static constexpr std::chrono::seconds kListenRetryMost{15};

  // ---- the parts it holds ----

  const AppInfo& info() const { return info_; }
  const Deps& deps() const { return deps_; }
  const clock::Clock& clock() const { return *deps_.clock; }
  const extension::Registry& registry() const { return *registry_; }
  std::shared_ptr<const extension::Registry> registry_handle() const { return registry_; }
  sync::SyncShared& sync() { return sync_; }
  const sync::SyncShared& sync() const { return sync_; }
  std::optional<device::gateway::GatewayEndpoint> gateway() const;
  TaskPool& tasks() const { return *tasks_; }
  std::shared_ptr<TaskPool> tasks_handle() const { return tasks_; }
  // Queues a one-shot task (false once the pool is shutting down).
  bool spawn(std::string name, TaskPool::Task task) const { return tasks_->post(std::move(name), std::move(task)); }

 private:
  PosApp(db::Connection conn, AppInfo info, Deps deps, std::shared_ptr<const extension::Registry> registry);

  struct DbTaskMark {
    DbTaskMark();
    ~DbTaskMark();
  };
  // Keeps the longest span between its making and its end in `longest`.
  struct HoldTimer {
    explicit HoldTimer(std::atomic<std::int64_t>& longest)
        : longest_(longest), start_(std::chrono::steady_clock::now()) {}
    ~HoldTimer() {
      const std::int64_t held =
          std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start_).count();
      std::int64_t cur = longest_.load(std::memory_order_relaxed);
      while (held > cur && !longest_.compare_exchange_weak(cur, held, std::memory_order_relaxed)) {
      }
    }
    std::atomic<std::int64_t>& longest_;
    std::chrono::steady_clock::time_point start_;
  };
  static bool in_db_task();
  static CoreError nested_db_task();
  // One database step, with the connection's lock held: for a hub caller
  // still admitted, or none, f as it is; for one removed meanwhile, f
  // read-only (see HubActing).
  template <class F>
  auto db_step(F& f) -> std::invoke_result_t<F&, db::Connection&> {
    using R = std::invoke_result_t<F&, db::Connection&>;
    HubActing* acting = acting_now();
    if (!acting || acting->landed_) return f(conn_);
    auto admitted = still_admitted(conn_, acting->screen_, acting->id_, acting->credential_);
    if (!admitted) return R(std::unexpected(std::move(admitted).error()));
    if (!*admitted) {
      ReadOnlyStep read_only(conn_);
      if (!read_only.on()) return R(std::unexpected(acting_removed(*acting)));
      R r = f(conn_);
      if (!r) return R(std::unexpected(acting_removed(*acting)));
      return r;
    }
    const std::int64_t before = conn_.total_changes();
    R r = f(conn_);
    if (conn_.total_changes() != before) acting_landed(*acting);
    return r;
  }
  // The hub caller acting on this thread, if any.
  static HubActing* acting_now();
  // Whether a paired till (`screen` false) or a screen is still admitted;
  // a till by the credential salt it proved, when given.
  static Result<bool> still_admitted(db::Connection& conn, bool screen, std::string_view id,
                                     std::string_view credential);
  static CoreError acting_removed(const HubActing& acting);
  void acting_landed(HubActing& acting);
  // "PRAGMA query_only" for as long as it lives.
  class ReadOnlyStep {
   public:
    explicit ReadOnlyStep(db::Connection& conn);
    ~ReadOnlyStep();
    ReadOnlyStep(const ReadOnlyStep&) = delete;
    ReadOnlyStep& operator=(const ReadOnlyStep&) = delete;
    bool on() const { return on_; }

   private:
    db::Connection& conn_;
    bool on_ = false;
  };
  static CoreError failed_db_task(const std::exception_ptr& e);
  EventCheck event_check() const;
  // After a committed transaction that queued events: refresh_counts, then
  // wake the sync worker.
  void events_queued();

  // The proved-PIN memo.
  struct ProvedPin {
    std::string user;
    std::string salt;
    std::string seal;
    clock::Moment taken;
  };
  struct LocalChecks;
  Result<LocalChecks> read_local_checks(std::string_view user, std::optional<std::string_view> caller,
                                        const clock::Moment& now);
  Result<std::optional<std::int64_t>> count_wrong_pin(std::string_view user, std::string_view failure_event,
                                                      const clock::Moment& now);
  Result<void> remote_pin_result(std::string_view caller, std::string_view user, std::string_view failure_event,
                                 bool matched, const clock::Moment& now);
  void rehash_pin(const repo::cashier::CashierRow& row, const staff::pin::StoredPin& stored, std::string_view pin,
                  const std::optional<staff::pin::PinKey>& key);
  std::optional<staff::pin::PinKey> choose_pin_key();
  // A typing run: in the settings table with a keyed sealer, else in memory.
  // Called with typing_lock_ held.
  Result<std::optional<staff::pin_typing::Run>> take_typing_run(std::string_view user, const clock::Moment& now,
                                                         bool remove);
  Result<void> keep_typing_run(std::string_view user, const staff::pin_typing::Run& run, bool keyed);
  Result<void> drop_typing_run(std::string_view user);

  // 1. the connection and its lock
  mutable std::mutex db_mu_;
  std::atomic<std::int64_t> db_hold_longest_{0};
  db::Connection conn_;
  AppInfo info_;
  Deps deps_;
  mutable std::shared_mutex transport_mu_;
  std::shared_ptr<const erp::ErpTransport> transport_;
  sync::SyncShared sync_;
  std::shared_ptr<const extension::Registry> registry_;
  mutable std::mutex session_mu_;
  SessionState session_;
  Wakeup session_wake_;
  Wakeup hub_link_wake_;
  hub::PeerLogLimit refused_callers_;
  // Held for a whole PIN check / typing check: typing_lock_ first.
  std::mutex check_lock_;
  std::mutex typing_lock_;
  std::once_flag sealer_once_;
  staff::pin_typing::Sealer sealer_;
  // Held across the keychain calls that choose or make the key.
  std::mutex pin_keys_mu_;
  std::optional<staff::pin::PinKey> pin_keys_;
  std::mutex proved_mu_;
  std::optional<ProvedPin> proved_pin_;
  std::mutex approvals_mu_;
  std::vector<Approval> approvals_;
  // Typing runs of a keyless sealer, never written to disk (typing_lock_).
  std::map<std::string, staff::pin_typing::Run> memory_runs_;
  mutable std::mutex loyalty_mu_;
  std::map<std::string, service::loyalty::LoyaltyBalance, std::less<>> loyalty_;
  mutable std::shared_mutex gateway_mu_;
  std::optional<device::gateway::GatewayEndpoint> gateway_;
  std::shared_ptr<TaskPool> tasks_;
  ReturnCache return_cache_;
  std::shared_ptr<hub::push::PushState> push_ = std::make_shared<hub::push::PushState>();
  // Devices whose pairing was withdrawn, told to the running hub server.
  std::shared_ptr<hub::Withdrawals> withdrawals_ = std::make_shared<hub::Withdrawals>();
  // Hub requests that wrote, by their device's key (HubActing).
  std::mutex landed_mu_;
  std::condition_variable landed_cv_;
  std::map<std::string, int> landed_;
  // The branch status last handed to the observer (without its last contact).
  std::mutex published_branch_mu_;
  std::optional<types::BranchStatus> published_branch_;
  // The hub's server while its port cannot be opened: the problem shown and
  // the control of the background retries (hub_services.cpp), and the lock
  // that keeps a retry apart from turning the hub on or off.
  enum class Serving { Served, NotWanted, Failed };
  struct ListenRetry;
  // `retry`: the stop of the background retry making this attempt; none for
  // the first start.
  Serving serve_branch(const hub::IpAddress& listen, bool advertise, const hub::server::Limits& limits,
                       const std::stop_token* retry);
  void retry_listening(const hub::IpAddress& listen, bool advertise, const hub::server::Limits& limits);
  void end_listen_retry();
  std::mutex hub_switch_mu_;
  mutable std::mutex listen_mu_;
  std::optional<types::ListenProblem> listen_problem_;
  std::shared_ptr<ListenRetry> listen_retry_;
  bool retries_closed_ = false;  // after stop_listen_retries (listen_mu_)
  // Declared last: the hub's services stop first when the object goes.
  mutable std::mutex hub_runtime_mu_;
  std::optional<hub::HubRuntime> hub_runtime_;
};

}  // namespace pos_core::app
