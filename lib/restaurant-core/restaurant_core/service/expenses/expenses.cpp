// The restaurant's expense commands: list, view, add, edit, delete, the
// photo put in place after a commit, the form set-up and the quote.
#include <fmt/format.h>

#include "pos_core/base/money.hpp"
#include "pos_core/expenses/photos.hpp"
#include "pos_core/logging/log.hpp"
#include "pos_core/expenses/queue.hpp"
#include "pos_core/expenses/setup.hpp"
#include "pos_core/repo/audit.hpp"
#include "pos_core/repo/device.hpp"
#include "pos_core/repo/paid_out.hpp"
#include "pos_core/repo/shift.hpp"
#include "pos_core/service/shifts/open.hpp"
#include "restaurant_core/env/ctx.hpp"
#include "restaurant_core/expenses/host.hpp"
#include "restaurant_core/service/restaurant.hpp"

namespace restaurant_core::service {

namespace {

namespace ex = pos_core::expenses;
using pos_core::db::Connection;
using pos_core::json::Value;
using error::ErrorCode;

// The tests select the audit and outbox rows of an expense by this same text, so a change here
// must be made there too.
constexpr std::string_view kExpenseEntity = "POS Expense";
constexpr std::string_view kApproveVerb = "approve expenses";
constexpr std::string_view kPinToAdd = "A manager's PIN is needed to add an expense on this outlet";
// Bound as the LIMIT of expense_list: with 250 expenses stored, the 50 oldest do not appear in the
// list.
constexpr std::size_t kListLimit = 200;
constexpr pos_core::logging::Target kPhotoLog{"restaurant_core::expenses::upload"};

RestError no_profile() { return RestError(ErrorCode::NotConfigured, std::string(env::kNotConfigured)); }

// A till without a profile becomes a NotConfigured error here, so the reading commands get a
// profile by value and need no null check of their own. The writing commands use ex::profile_of
// inside their transaction instead.
RestResult<pos_core::repo::profile::Profile> profile_here(Connection& conn) {
  auto profile = TRY(pos_core::repo::profile::load(conn));
  if (!profile) return error::fail(no_profile());
  return std::move(*profile);
}

// The writing commands call this before they open a transaction, so a locked till is refused with
// nothing started.
RestResult<std::string> acting_user(const Restaurant& r) {
  auto user = TRY(r.actor());
  if (!user) return error::fail(RestError(ErrorCode::Locked, "Unlock the till first"));
  return std::move(*user);
}

// The approving manager's user id, once the PIN passed here.
RestResult<std::optional<std::string>> approving_manager(const Restaurant& r,
                                                         const std::optional<expenses::ExpenseApproval>& approval) {
  // No approval is not yet a refusal. Each command decides later: an add asks for the manager only
  // when the settings say so, an edit or a delete always does through required_manager. A wrong
  // PIN, however, fails at once, even where no approval was needed.
  if (!approval) return std::optional<std::string>{};
  auto manager = TRY(r.manager_pin_here_for(approval->approver, approval->pin, kApproveVerb));
  return std::optional<std::string>(std::move(manager.user));
}

// A change or a delete needs its manager.
RestResult<std::string> required_manager(const std::optional<std::string>& manager) {
  if (!manager) return error::fail(RestError(ErrorCode::Permission, std::string(ex::kApproverNeeded)));
  // A PIN that passed is not enough by itself: the user id behind it must also be accepted as an
  // approver.
  TRY(ex::approver_ok(*manager));
  return *manager;
}

RestResult<pos_core::repo::device::DeviceRow> registered_device(Connection& conn) {
  auto device = TRY(pos_core::repo::device::load(conn));
  // One empty field of these four is enough to count as not set up. expense_add relies on this
  // when it dereferences device_short without a check.
  if (!device || !device->server_url || !device->device_short || !device->pos_profile || !device->offline_prefix)
    return error::fail(no_profile());
  return std::move(*device);
}

// Whole minor units at the given precision: 100.00 at precision 2 gives 10000. A failed conversion
// goes back as the error.
RestResult<std::int64_t> minor(const pos_core::Decimal& amount, std::uint32_t precision) {
  return TRY(pos_core::money::to_minor(amount, precision));
}

// The row's typed content replaced by the check's, at the row's precision.
RestResult<void> fill_from(ex::ExpenseRow& row, const ex::Checked& c) {
  // row.precision must be set before the call, since the three amounts below are converted with
  // it. The id, shift, business date, user, currency, creation time and photo are not touched,
  // which is how an edit keeps them.
  row.supplier = c.supplier;
  row.payee_name = c.payee_name;
  row.bill_no = c.bill_no;
  row.bill_date = c.bill_date;
  row.notes = c.notes;
  row.mode_of_payment = c.mode;
  // A failure here leaves the row half filled. Both callers then return from their transaction
  // callback, so such a row is not written.
  row.net_minor = TRY(minor(c.net, row.precision));
  row.tax_minor = TRY(minor(c.tax, row.precision));
  row.total_minor = TRY(minor(c.total, row.precision));
  row.lines = c.lines;
  row.taxes = c.taxes;
  return {};
}

std::optional<std::string> tax_template(const ex::ExpenseSettings& settings) {
  if (!settings.tax) return std::nullopt;
  return settings.tax->template_name;
}

// What the check needs of the outlet; no kept categories.
ex::CheckContext context_for(const ex::ExpenseHost& host, const pos_core::repo::profile::Profile& profile) {
  ex::CheckContext ctx;
  // The context holds a pointer, not a copy, so the profile must outlive it. Callers keep both as
  // locals of the same callback, the profile declared first.
  ctx.profile = &profile;
  ctx.settings = host.settings_of(profile);
  ctx.excluded_mode = host.excluded_mode(profile);
  return ctx;
}

RestResult<void> audit_expense(Connection& conn, std::string_view event, const ex::ExpenseRow& row, Value detail,
                               const std::string& actor, pos_core::clock::Instant now) {
  // Written on the connection of the running transaction, so the audit row is kept or rolled back
  // together with the expense it describes.
  TRY(pos_core::repo::audit::record(conn, event, kExpenseEntity, row.local_id, detail, actor, now));
  return {};
}

}  // namespace

const pos_core::expenses::ExpenseHost& Restaurant::expense_host() const {
  // One host serves every Restaurant object. It is built on the first call, which C++ makes
  // thread-safe for a local static, and the returned reference stays valid until the program ends.
  static const ::restaurant_core::expenses::RestaurantExpenseHost host;
  return host;
}

RestResult<std::vector<ex::ExpenseView>> Restaurant::expense_list() const {
  TRY(reader());
  return db([&](Connection& conn) -> RestResult<std::vector<ex::ExpenseView>> {
    const auto profile = TRY(profile_here(conn));
    std::vector<ex::ExpenseRow> rows;
    {
      // Names cannot be bound in SQL, so the columns and the table are formatted in and the limit
      // is bound. rowid settles equal created_at values, the later insert first. The inner block
      // ends the statement before ex::view uses the connection.
      auto st = TRY(conn.prepare(fmt::format("SELECT {} FROM {} ORDER BY created_at DESC, rowid DESC LIMIT ?1",
                                             ex::kColumns, expense_host().table())));
      TRY(st.bind(1, static_cast<std::int64_t>(kListLimit)));
      while (TRY(st.step())) rows.push_back(ex::row_of(st));
    }
    std::vector<ex::ExpenseView> out;
    out.reserve(rows.size());
    // One row that cannot be shown fails the whole list, as TRY leaves the callback with its
    // error.
    for (const auto& row : rows) out.push_back(TRY(ex::view(expense_host(), conn, profile, clock(), row)));
    return out;
  });
}

RestResult<ex::ExpenseView> Restaurant::expense_view(std::string_view local_id) const {
  return db([&](Connection& conn) -> RestResult<ex::ExpenseView> {
    const auto profile = TRY(profile_here(conn));
    // A cancelled expense must be found here too: expense_delete returns this view of the row it
    // has just cancelled.
    auto row = TRY(ex::load(conn, expense_host().table(), local_id));
    if (!row) return error::fail(RestError(ErrorCode::NotFound, std::string(ex::kExpenseNotFound)));
    return TRY(ex::view(expense_host(), conn, profile, clock(), *row));
  });
}

RestResult<void> Restaurant::photo_committed(std::string_view local_id) const {
  return db([&](Connection& conn) -> RestResult<void> {
    // Callers need not know whether a photo came with the input: a missing row, a row without a
    // photo or a photo no longer pending does nothing. A file that is still staged afterwards is
    // put in place by a later photo round.
    auto row = TRY(ex::load(conn, expense_host().table(), local_id));
    if (row && row->photo_sha256 && row->photo_state == "pending")
      ex::photos::promote(conn, row->local_id, *row->photo_sha256);
    return {};
  });
}

RestResult<ex::ExpenseView> Restaurant::expense_add(const ex::ExpenseInput& input,
                                                    const std::optional<expenses::ExpenseApproval>& approval) const {
  const std::string actor = TRY(acting_user(*this));
  TRY(require_day_open());
  const auto manager = TRY(approving_manager(*this, approval));
  // Held as a local until the method returns, so it covers the transaction, the photo step and the
  // final view. As a temporary it would end with this line.
  const auto held = day_locks().day();
  const ex::ExpenseHost& host = expense_host();
  // The callback is one transaction: an error returned from any step undoes all database writes
  // before it, an automatically opened shift included. Its value, the new id, is what the steps
  // after the commit work with.
  const std::string local_id = TRY(enqueue([&](pos_core::app::EventTx& tx) -> RestResult<std::string> {
    Connection& conn = tx.conn();
    const auto profile = TRY(ex::profile_of(conn));
    ex::CheckContext ctx = context_for(host, profile);
    // Runs before the PIN demand, so wrong input is reported first and the cashier does not fetch
    // a manager for an expense that would be refused anyway.
    const auto checked = TRY(ex::check(host, conn, ctx, input));
    if (!manager && ctx.settings.needs_pin_to_add)
      return error::fail(RestError(ErrorCode::Permission, std::string(kPinToAdd)));
    // An approval given where none was needed is still checked, because it is stored as
    // approved_by.
    if (manager) TRY(ex::approver_ok(*manager));
    const auto device = TRY(registered_device(conn));
    // Must stay ahead of shift_for_sale. With AutoOpen that call can open a shift itself, and the
    // rule that the day be opened first would then find one.
    if (host.day_open_required(conn) && !TRY(pos_core::repo::shift::current(conn)))
      return error::fail(RestError(ErrorCode::Validation, std::string(host.day_not_open())));
    const auto now = tx.at();
    const auto shift = TRY(pos_core::service::shifts::shift_for_sale(
        conn, actor, pos_core::service::shifts::ShiftRule::AutoOpen, device, profile, now));
    ex::ExpenseRow row;
    row.local_id = ex::new_local_id(*device.device_short);
    row.precision = ex::precision_of(profile);
    // The paid-out carries the expense's own local id. Edit and delete find it again by that id,
    // so the two must stay equal.
    TRY(pos_core::repo::paid_out::record(conn, {row.local_id, shift.local_id, checked.mode, checked.total, row.precision},
                                         now));
    row.shift_local_id = shift.local_id;
    // The host decides which business day the instant belongs to, and %F writes it as YYYY-MM-DD.
    // An edit copies the value, so an expense changed later stays on its first day.
    row.business_date = date::format("%F", host.business_day(profile, clock(), now));
    row.user = actor;
    row.approved_by = manager;
    row.currency = profile.bootstrap.profile.currency;
    TRY(fill_from(row, checked));
    row.created_at = row.updated_at = pos_core::clock::iso(now);
    // The file is only staged while the transaction is open. It goes to its final name in
    // photo_committed, after the commit, so a rollback cannot replace a photo already in place.
    TRY(ex::keep_photo(conn, row, checked.photo));
    TRY(ex::queue(tx, row, "submit", profile, tax_template(ctx.settings)));
    TRY(ex::write(conn, host.table(), row));
    // A new photo starts its upload count again at 0 with no error. Without one the earlier count
    // and error stay, which matters on an edit.
    TRY(ex::new_photo_tries(conn, host.table(), row, checked.photo.has_value()));
    Value detail = Value::object();
    detail.push_member("after", ex::to_json(row));
    TRY(audit_expense(conn, "expense_added", row, std::move(detail), actor, now));
    return row.local_id;
  }));
  TRY(photo_committed(local_id));
  // Comes after the commit, so the sync finds the queued event.
  app().sync_now();
  return expense_view(local_id);
}

RestResult<ex::ExpenseView> Restaurant::expense_edit(std::string_view local_id, const ex::ExpenseInput& input,
                                                     const std::optional<expenses::ExpenseApproval>& approval) const {
  const std::string actor = TRY(acting_user(*this));
  const auto manager = TRY(approving_manager(*this, approval));
  const auto held = day_locks().day();
  const ex::ExpenseHost& host = expense_host();
  TRY(enqueue([&](pos_core::app::EventTx& tx) -> RestResult<bool> {
    Connection& conn = tx.conn();
    // Asked before the expense is looked up: without an approval the answer is Permission, whether
    // or not the id exists.
    const std::string approver = TRY(required_manager(manager));
    const auto profile = TRY(ex::profile_of(conn));
    ex::CheckContext ctx = context_for(host, profile);
    const auto before = TRY(ex::live_row(conn, host.table(), local_id));
    // The check is told which categories the expense already carries, something context_for leaves
    // empty and an add does not need.
    for (const auto& line : before.lines) ctx.kept_categories.push_back(line.category);
    const auto checked = TRY(ex::check(host, conn, ctx, input));
    const auto paid_out = TRY(pos_core::repo::paid_out::load_open(conn, local_id));
    if (paid_out.cancelled) return error::fail(RestError(ErrorCode::Validation, std::string(ex::kExpenseDeleted)));
    const auto now = tx.at();
    // Converted at the precision stored with the paid-out, not the profile's current one, so the
    // new amount has the same unit as the one it replaces.
    const auto amount = TRY(pos_core::repo::paid_out::amount_minor(checked.mode, checked.total, paid_out.precision));
    TRY(pos_core::repo::paid_out::edit(conn, local_id, checked.mode, amount, now));
    // Starts as a copy, so whatever fill_from does not set stays as it was, and before remains
    // whole for the audit detail.
    ex::ExpenseRow row = before;
    row.approved_by = approver;
    TRY(fill_from(row, checked));
    row.updated_at = pos_core::clock::iso(now);
    TRY(ex::keep_photo(conn, row, checked.photo));
    TRY(ex::queue(tx, row, "amend", profile, tax_template(ctx.settings)));
    TRY(ex::write(conn, host.table(), row));
    TRY(ex::new_photo_tries(conn, host.table(), row, checked.photo.has_value()));
    Value detail = Value::object();
    detail.push_member("before", ex::to_json(before));
    detail.push_member("after", ex::to_json(row));
    detail.push_member("approved_by", approver);
    TRY(audit_expense(conn, "expense_changed", row, std::move(detail), actor, now));
    return true;
  }));
  TRY(photo_committed(local_id));
  app().sync_now();
  return expense_view(local_id);
}

RestResult<ex::ExpenseView> Restaurant::expense_delete(std::string_view local_id, std::string_view reason_text,
                                                       const std::optional<expenses::ExpenseApproval>& approval) const {
  // Comes first because it needs neither user nor database. It returns the tidied text: "  ab   cd
  // " becomes "ab cd", and that form is queued and audited.
  const std::string reason = TRY(ex::reason(reason_text));
  const std::string actor = TRY(acting_user(*this));
  const auto manager = TRY(approving_manager(*this, approval));
  const auto held = day_locks().day();
  const ex::ExpenseHost& host = expense_host();
  TRY(enqueue([&](pos_core::app::EventTx& tx) -> RestResult<bool> {
    Connection& conn = tx.conn();
    const std::string approver = TRY(required_manager(manager));
    const auto profile = TRY(ex::profile_of(conn));
    const auto settings = host.settings_of(profile);
    const auto before = TRY(ex::live_row(conn, host.table(), local_id));
    const auto paid_out = TRY(pos_core::repo::paid_out::load_open(conn, local_id));
    const auto now = tx.at();
    // A paid-out that is already cancelled does not stop the delete, unlike an edit, which is
    // refused in that case.
    if (!paid_out.cancelled) TRY(pos_core::repo::paid_out::cancel(conn, local_id, now));
    ex::ExpenseRow row = before;
    row.status = "cancelled";
    row.approved_by = approver;
    row.updated_at = pos_core::clock::iso(now);
    // The reason is not a field set on the row; it travels in the queued event and the audit
    // detail.
    TRY(ex::queue(tx, row, "cancel", profile, tax_template(settings), reason));
    TRY(ex::write(conn, host.table(), row));
    Value detail = Value::object();
    detail.push_member("before", ex::to_json(before));
    detail.push_member("reason", reason);
    detail.push_member("approved_by", approver);
    TRY(audit_expense(conn, "expense_deleted", row, std::move(detail), actor, now));
    return true;
  }));
  app().sync_now();
  return expense_view(local_id);
}

RestResult<Value> Restaurant::expense_setup() const {
  return db([&](Connection& conn) -> RestResult<Value> {
    const auto profile = TRY(profile_here(conn));
    return TRY(ex::setup(expense_host(), conn, profile));
  });
}

RestResult<Value> Restaurant::expense_quote(std::string_view total, bool with_vat,
                                            const std::optional<std::string>& tax) const {
  return db([&](Connection& conn) -> RestResult<Value> {
    // The database is used just to load the profile; a quote writes nothing.
    const auto profile = TRY(profile_here(conn));
    return TRY(ex::quote(expense_host(), profile, total, with_vat, tax));
  });
}

RestResult<void> Restaurant::photo_round(const ::restaurant_core::expenses::PhotoSend& send) const {
  namespace up = ::restaurant_core::expenses;
  const std::string_view table = expense_host().table();
  // Every database step of the round has its own db call, so none is open while send waits on the
  // network. An expense may therefore change between this read and the answer.
  const auto waiting = TRY(db([&](Connection& conn) { return up::pending_photos(conn, table); }));
  const std::string device_id = TRY(db([&](Connection& conn) -> RestResult<std::string> {
    auto device = TRY(pos_core::repo::device::load(conn));
    return device ? device->device_id : std::string();
  }));
  for (const auto& photo : waiting) {
    // Files are read one at a time, so the round holds one photo's bytes in memory. An empty
    // result covers a missing file and one whose digest does not match; the photo stays pending
    // and no attempt is counted.
    const auto bytes = TRY(db([&](Connection& conn) -> RestResult<std::optional<std::string>> {
      return up::load_photo(conn, photo);
    }));
    if (!bytes) {
      kPhotoLog.warn("bill photo file missing: not sent", {pos_core::logging::text("expense", photo.local_id)});
      continue;
    }
    // Three results are possible: an error is a refusal or failure, an empty optional means nobody
    // answered, and a value is the server's answer.
    const auto outcome = send(up::photo_request(device_id, photo, *bytes));
    if (outcome && !*outcome) break;  // nobody to answer now: the rest wait
    std::string failure;
    bool permanent = false;
    if (outcome) {
      const Value& answer = **outcome;
      // The key alone decides: {"file":null} counts as filed, while {"name":"x"} is a failed
      // attempt.
      if (answer.is_object() && answer.find("file")) {
        // Passes the photo as it was read at the start of the round, so a late success does not
        // mark a newer photo of the same expense as sent.
        TRY(db([&](Connection& conn) { return up::photo_sent(conn, table, photo, clock().now()); }));
        continue;
      }
      kPhotoLog.warn("bill photo: unexpected answer " + pos_core::json::to_string(answer),
                     {pos_core::logging::text("expense", photo.local_id)});
      failure = std::string(up::kNoFile);
    } else {
      failure = outcome.error().message;
      // A permanent failure, such as Validation or Permission, gives up on the first attempt.
      // Others stay pending until the twentieth.
      permanent = up::permanent_failure(outcome.error().kind);
      kPhotoLog.warn("bill photo not sent: " + failure, {pos_core::logging::text("expense", photo.local_id),
                                                         pos_core::logging::display("permanent", permanent ? "true" : "false")});
    }
    const bool given_up =
        TRY(db([&](Connection& conn) { return up::photo_failed(conn, table, photo, failure, permanent); }));
    if (given_up)
      kPhotoLog.warn("bill photo given up: " + failure, {pos_core::logging::text("expense", photo.local_id)});
  }
  // Also reached after the break above, so the folder is tidied when nobody answers. An error from
  // a TRY returns before it.
  return db([&](Connection& conn) { return up::clear_photos(conn, table, clock().now()); });
}

void Restaurant::photos_after_sync(const ::restaurant_core::expenses::PhotoSend& send) const {
  // One round runs at a time. A second caller returns at once instead of waiting, since two rounds
  // side by side could send the same photo twice.
  std::unique_lock lock(photo_upload_mu_, std::try_to_lock);
  if (!lock.owns_lock()) return;
  // The error stops here as a log line, because this method has no result to hand it back in.
  if (auto r = photo_round(send); !r) kPhotoLog.info("bill photos: " + r.error().message);
}

}  // namespace restaurant_core::service
