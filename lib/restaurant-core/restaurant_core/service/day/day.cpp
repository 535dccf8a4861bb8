// The till's business day on the restaurant service: the day facts, the
// billing guard, opening the day, the continuation into an unclosed day, the
// Day Open status and the re-queue of a missing day-open record. See
// restaurant.hpp.
#include "pos_core/base/white_space.hpp"
#include "pos_core/logging/log.hpp"
#include "pos_core/repo/audit.hpp"
#include "pos_core/repo/device.hpp"
#include "pos_core/repo/outbox.hpp"
#include "pos_core/repo/profile.hpp"
#include "pos_core/repo/shift.hpp"
#include "pos_core/service/shifts/open.hpp"
#include "pos_core/service/shifts/rules.hpp"
#include "pos_core/service/shifts/view.hpp"
#include "restaurant_core/day/business_day.hpp"
#include "restaurant_core/day/day_open.hpp"
#include "restaurant_core/env/ctx.hpp"
#include "restaurant_core/service/restaurant.hpp"
#include "restaurant_core/store/meta.hpp"
#include "restaurant_core/views/status.hpp"

namespace restaurant_core::service {

namespace json = pos_core::json;
namespace logging = pos_core::logging;
namespace repo = pos_core::repo;
using namespace day_close;
using pos_core::db::Connection;
using pos_core::types::ShiftView;

namespace {

constexpr logging::Target kLog{"restaurant_core::service::day"};
// last_closed searches this many shifts and no more; a closed shift beyond them counts as no
// closed shift.
constexpr std::uint32_t kRecentShifts = 5;

RestError not_configured() { return RestError(ErrorCode::NotConfigured, std::string(env::kNotConfigured)); }

// The detail of the newest audit row of a shift for one event; none when
// there is no row or its detail is not JSON.
RestResult<std::optional<json::Value>> newest_detail(Connection& conn, std::string_view event_type,
                                                     std::string_view shift_id) {
  // A shift can hold several rows of one event, for example one per approval, so the highest id
  // decides and older rows are ignored.
  auto text = TRY(conn.query_text(
      "SELECT detail_json FROM audit_event WHERE event_type = ?1 AND entity_type = ?2 AND entity_id = ?3 "
      "ORDER BY id DESC LIMIT 1",
      event_type, kShiftEntity, shift_id));
  if (!text) return std::optional<json::Value>{};
  auto detail = json::parse(*text);
  if (!detail) return std::optional<json::Value>{};
  return std::optional<json::Value>(std::move(*detail));
}

// A missing detail, a detail that is not an object, an absent key and a value that is not text all
// give none. A null written by views::text_or_null therefore reads back as none instead of failing
// the caller.
std::optional<std::string> string_member(const std::optional<json::Value>& detail, std::string_view key) {
  if (!detail || !detail->is_object()) return std::nullopt;
  const json::Value* v = detail->find(key);
  if (!v || !v->is_string()) return std::nullopt;
  return v->as_string();
}

}  // namespace

// ---- shifts and day facts -------------------------------------------------------

RestResult<std::optional<ShiftView>> Restaurant::current_shift() const {
  auto shift = app_->current_shift();
  if (!shift) return error::fail(RestError(shift.error()));
  return std::move(*shift);
}

RestResult<std::vector<ShiftView>> Restaurant::list_shifts(std::uint32_t limit) const {
  auto shifts = app_->list_shifts(limit);
  if (!shifts) return error::fail(RestError(shifts.error()));
  return std::move(*shifts);
}

// Collects the facts the other day methods decide on in a single database call. The business date
// comes from the clock and the shift's date from its opening time, both worked out with the same
// day start, so the two can be compared. A till without a profile fails here as not configured,
// and so does each method that calls this one.
RestResult<DayOf> Restaurant::day_of(const std::optional<ShiftView>& shift) const {
  const pos_core::clock::Instant now = clock().now();
  return db([&](Connection& conn) -> RestResult<DayOf> {
    auto profile = TRY(repo::profile::load(conn));
    if (!profile) return error::fail(not_configured());
    // Without stored settings this is a null value, which still goes through start_of and flag_on
    // like any other settings.
    const json::Value settings = TRY(store::restaurant_settings(conn)).value_or(json::Value());
    const business_day::DayStart start = business_day::start_of(settings);
    DayOf day;
    day.business_date = business_day::date_text(business_day::of_instant(*profile, clock(), now, start));
    day.business_day_start = business_day::start_text(start);
    // The shift's date stays unset when there is no shift or its opening time gives no date.
    // behind() is then false, so an unknown date does not count as an earlier day.
    if (shift)
      if (auto d = business_day::of_iso(*profile, clock(), shift->opened_at, start))
        day.shift_business_date = business_day::date_text(*d);
    day.counter_name = counter_name(TRY(repo::device::load(conn)));
    day.cash_mode = pos_core::service::shifts::cash_mode(profile->bootstrap.payment_methods);
    day.required = flag_on(settings, "day_open_required");
    return day;
  });
}

// Takes the first closed shift in the order list_shifts gives, so "last" rests on that order. None
// is a normal answer, not an error.
RestResult<std::optional<ShiftView>> Restaurant::last_closed() const {
  auto shifts = TRY(list_shifts(kRecentShifts));
  for (auto& s : shifts)
    if (s.status == pos_core::types::ShiftStatus::Closed) return std::optional<ShiftView>(std::move(s));
  return std::optional<ShiftView>{};
}

// The date compared is the business day the shift was opened on, not the day it was closed. A
// shift opened on 2024-05-01 and closed after the next business day began answers true for
// 2024-05-01 and false for 2024-05-02.
RestResult<bool> Restaurant::closed_on(std::string_view date, const std::optional<ShiftView>& shift) const {
  if (!shift) return false;
  const DayOf day = TRY(day_of(shift));
  return day.shift_business_date && *day.shift_business_date == date;
}

// A continuation holds for one business date only, so the date is matched inside each row's
// detail. All rows of the shift are walked, because a day left open for longer can be continued
// once per date and the newest row need not be the one asked for. A row that does not parse is
// skipped and does not end the search.
RestResult<bool> Restaurant::continued_for(std::string_view shift_id, std::string_view date) const {
  return db([&](Connection& conn) -> RestResult<bool> {
    auto st = TRY(conn.prepare(
        "SELECT detail_json FROM audit_event WHERE event_type = ?1 AND entity_type = ?2 AND entity_id = ?3"));
    TRY(st.bind_all(kDayContinued, kShiftEntity, shift_id));
    while (TRY(st.step())) {
      auto detail = json::parse(st.text(0));
      if (!detail || !detail->is_object()) continue;
      const json::Value* d = detail->find("business_date");
      if (d && d->is_string() && d->as_string() == date) return true;
    }
    return false;
  });
}

// The guard for billing. It passes when the settings do not require an opened day; otherwise it
// needs an open shift, and a shift of an earlier business day also needs a continuation recorded
// for today's date.
RestResult<void> Restaurant::require_day_open() const {
  // Only the open shift's id and opening time matter here: its row, not its
  // whole view with the takings of every sale so far.
  const auto shift = TRY(db([&](Connection& conn) -> RestResult<std::optional<ShiftView>> {
    auto open = repo::shift::current(conn);
    if (!open) return error::fail(RestError(open.error()));
    if (!*open) return std::optional<ShiftView>{};
    // The other fields keep their default values. day_of reads opened_at and continued_for gets
    // local_id; code added below that reads another field must fill it here first.
    ShiftView v;
    v.local_id = (*open)->local_id;
    v.opened_at = (*open)->opened_at;
    return std::optional<ShiftView>(std::move(v));
  }));
  const DayOf day = TRY(day_of(shift));
  if (!day.required) return {};
  if (!shift) return error::fail(RestError(ErrorCode::Validation, std::string(kOpenTheDayFirst)));
  // behind() is true only when the shift's date is set, which is what allows the dereference in
  // the message. The audit lookup runs only for a shift that is behind.
  if (day.behind() && !TRY(continued_for(shift->local_id, day.business_date)))
    return error::fail(RestError(ErrorCode::Validation, std::string(kCloseEarlierDay) + " " + *day.shift_business_date));
  return {};
}

// Records on a database call of its own. day_opened does not use it, because its audit row has to
// be written on the event transaction's connection to stand or fall with the new shift.
RestResult<void> Restaurant::audit(std::string_view event_type, std::string_view shift_id, const json::Value& detail,
                                   std::optional<std::string_view> actor) const {
  const pos_core::clock::Instant now = clock().now();
  return db([&](Connection& conn) -> RestResult<void> {
    TRY(repo::audit::record(conn, event_type, kShiftEntity, shift_id, detail, actor, now));
    return {};
  });
}

// Only the cash mode is needed from the day facts, so no shift is passed. None means there is no
// recent closed shift or that its count has no row for the cash mode, which differs from a counted
// zero.
RestResult<std::optional<std::string>> Restaurant::last_counted_cash() const {
  const DayOf day = TRY(day_of(std::nullopt));
  const auto last = TRY(last_closed());
  if (!last) return std::optional<std::string>{};
  return counted_for(*last, day.cash_mode);
}

// ---- the Day Open screen ----------------------------------------------------------

RestResult<DayOpenStatus> Restaurant::day_open_status() const {
  TRY(reader());
  auto shift = TRY(current_shift());
  auto last = TRY(last_closed());
  DayOf day = TRY(day_of(shift));
  DayOpenStatus status;
  status.required = day.required;
  status.business_date = day.business_date;
  status.business_day_start = std::move(day.business_day_start);
  status.shift_business_date = day.shift_business_date;
  status.cash_mode = day.cash_mode;
  status.counter_name = std::move(day.counter_name);
  status.behind = day.behind();
  if (last) status.last_counted_cash = counted_for(*last, day.cash_mode);
  // Without an open shift there is no id to look up, and the answer is simply false.
  status.continued = shift ? TRY(continued_for(shift->local_id, day.business_date)) : false;
  status.closed_today = TRY(closed_on(day.business_date, last));
  // The shift and the last closed shift are moved only here, since the lines above still read
  // them.
  status.shift = std::move(shift);
  status.last_closed = std::move(last);
  return status;
}

// Lets billing go on in a shift of an earlier business day with a manager's approval. The shift
// stays open and keeps its own date; the only thing written is the audit row that require_day_open
// later finds through continued_for.
RestResult<DayOpenStatus> Restaurant::continue_open_day(const DayOpenApproval& approval) const {
  const auto user = TRY(actor());
  const auto shift = TRY(current_shift());
  if (!shift) return error::fail(RestError(ErrorCode::Validation, std::string(kNoDayOpen)));
  const DayOf day = TRY(day_of(shift));
  // Refused before the PIN is checked, so no approval is taken for a day that needs none.
  if (!day.required || !day.behind()) return error::fail(RestError(ErrorCode::Validation, std::string(kDayIsToday)));
  const auto manager = TRY(manager_pin_here_for(approval.approver, approval.pin, kApproveContinue));
  json::Value detail = json::Value::object();
  detail.push_member("approved_by", manager.user);
  // This is the key and value continued_for matches, and it must be today's date, not the shift's.
  // For a shift of 2024-05-01 continued on 2024-05-02 the row holds 2024-05-02; on 2024-05-03 the
  // guard stops billing again until a new approval.
  detail.push_member("business_date", day.business_date);
  detail.push_member("shift_business_date", views::text_or_null(day.shift_business_date));
  detail.push_member("shift_number", shift->shift_number);
  detail.push_member("user", views::text_or_null(user));
  TRY(audit(kDayContinued, shift->local_id, detail, manager.user));
  kLog.info("billing continues into a day not closed",
            {logging::text("shift", shift->shift_number), logging::text("by", manager.user)});
  return day_open_status();
}

// ---- opening the day ---------------------------------------------------------------

RestResult<ShiftView> Restaurant::open_day(std::string_view opening_float,
                                           const std::optional<DayOpenApproval>& approval) const {
  // A blank float means zero, so it follows the zero rule below instead of failing as an amount.
  std::string opening(pos_core::white_space::trim(opening_float));
  if (opening.empty()) opening = "0";
  const pos_core::Decimal amount = TRY(dec(opening, kOpeningCash));
  if (amount.is_negative()) return error::fail(RestError(ErrorCode::Validation, std::string(kNegativeOpening)));

  // Held from the check for an open shift until the new one is written. reconcile_day_open takes
  // the same lock, so it cannot look at the shift halfway through an open.
  const auto held = day_locks_.day();
  const auto open = TRY(current_shift());
  const DayOf day = TRY(day_of(open));
  if (open)
    return error::fail(RestError(ErrorCode::Validation,
                                 day.behind() ? earlier_day_still_open(day.counter_name, *day.shift_business_date)
                                              : day_already_open(day.counter_name, day.business_date)));
  // When the day is not required, the manager check on the signed-in user takes the place of the
  // PIN and reason, and no approval row is written.
  if (!day.required) {
    TRY(require_manager());
    const auto last = TRY(last_counted_cash());
    return day_opened(opening, last, std::nullopt, false, day.business_date);
  }

  TRY(actor());
  const auto last = TRY(last_counted_cash());
  const bool closed_today = TRY(closed_on(day.business_date, TRY(last_closed())));
  // Approval is needed unless one of two cases applies, and neither does once today's day was
  // already closed. A float of zero passes whatever was counted last. Otherwise the float must
  // equal the last count: after a count of 150, opening with 150 passes and opening with 100 needs
  // a manager. A float above zero with no earlier count also needs one.
  bool needed = true;
  if (!closed_today && amount.is_zero()) needed = false;
  else if (!closed_today && last) needed = TRY(dec(*last, kLastCountedCash)) != amount;

  std::optional<std::pair<views::ManagerApproval, std::string>> taken;
  if (needed) {
    // Fails as a permission error whose text names the case: a reopened day, a first day or a
    // float that differs from the last count. Nothing has been written yet, so the call can be
    // repeated with an approval.
    if (!approval) {
      std::string text = closed_today ? "Day already opened and closed for " + day.counter_name + " on " +
                                            shown_date(day.business_date) +
                                            ": opening it again needs a manager's PIN and a reason"
                         : !last  ? std::string(kFirstDay)
                                  : "Opening the day with " + opening + " instead of the " + *last +
                                        " counted at the last close needs a manager's PIN and a reason";
      return error::fail(RestError(ErrorCode::Permission, std::move(text)));
    }
    // The reason is checked before the PIN, so a reason of the wrong length fails without the PIN
    // being tried.
    std::string reason = TRY(open_reason(approval->reason));
    auto manager = TRY(manager_pin_here_for(approval->approver, approval->pin, kApproveOpening));
    taken.emplace(std::move(manager), std::move(reason));
  }
  // When no approval was needed, taken is empty even if the caller sent one; such an approval is
  // neither checked nor recorded.
  return day_opened(opening, last, taken, closed_today, day.business_date);
}

// Writes the shift, the approval's audit row and the Day Open record inside one enqueue, so an
// error in a later step does not leave a shift without its approval. The caller must hold the day
// lock and have settled whether an approval is needed; this method does not check either.
RestResult<ShiftView> Restaurant::day_opened(std::string_view opening, const std::optional<std::string>& last_counted,
                                             const std::optional<std::pair<views::ManagerApproval, std::string>>& approval,
                                             bool reopen, std::string_view business_date) const {
  const auto signed_in = app_->session_gate(true);
  if (!signed_in) return error::fail(RestError(signed_in.error()));
  return enqueue([&](pos_core::app::EventTx& events) -> RestResult<ShiftView> {
    Connection& conn = events.conn();
    auto row = pos_core::service::shifts::open_shift_in(conn, opening, *signed_in, clock());
    if (!row) return error::fail(RestError(row.error()));
    const pos_core::clock::Instant now = clock().now();
    auto profile = TRY(repo::profile::load(conn));
    if (!profile) return error::fail(not_configured());
    // A new shift has no activity: its view is made from the row.
    const ShiftView shift = pos_core::service::shifts::open_view(*row, {}, &*profile);
    if (approval) {
      const auto& [manager, reason] = *approval;
      json::Value detail = json::Value::object();
      detail.push_member("approved_by", manager.user);
      detail.push_member("business_date", std::string(business_date));
      detail.push_member("last_counted_cash", views::text_or_null(last_counted));
      detail.push_member("opened_by", shift.cashier);
      detail.push_member("opening_float", shift.opening_float);
      detail.push_member("reason", reason);
      detail.push_member("reopen", reopen);
      detail.push_member("shift_number", shift.shift_number);
      TRY(repo::audit::record(conn, kDayOpenApproved, kShiftEntity, shift.local_id, detail, manager.user, now));
    }
    const json::Value settings = TRY(store::restaurant_settings(conn)).value_or(json::Value());
    // With syncing off the shift is complete as it is, and no record is queued.
    if (!flag_on(settings, "day_open_sync")) return shift;
    // The business date is the one open_day based its checks on, not a fresh reading, so the
    // record agrees with them even if the day turns in between. The final false marks a first
    // record; reconcile_day_open passes true.
    day_open::Facts facts{std::string(business_date), std::nullopt, std::nullopt, last_counted, false};
    if (approval) {
      facts.approved_by = approval->first.user;
      facts.reason = approval->second;
    }
    TRY(day_open::queue(events, shift, *profile, facts));
    return shift;
  });
}

// ---- the day-open record's re-queue -----------------------------------------------

RestResult<void> Restaurant::reconcile_day_open() const {
  const auto held = day_locks_.day();
  const auto shift = TRY(current_shift());
  if (!shift) return {};
  const bool missing = TRY(db([&](Connection& conn) -> RestResult<bool> {
    const json::Value settings = TRY(store::restaurant_settings(conn)).value_or(json::Value());
    if (!flag_on(settings, "day_open_sync")) return false;
    // Only the presence of a record counts; its state is not looked at.
    return !TRY(repo::outbox::latest_for(conn, day_open::kAggregateType, shift->local_id));
  }));
  if (!missing) return {};
  // The record carries the date the shift was opened on, so a shift of 2024-05-01 found on
  // 2024-05-02 is still queued for 2024-05-01. Without that date nothing is queued, rather than a
  // record for the wrong day.
  const DayOf day = TRY(day_of(shift));
  if (!day.shift_business_date) {
    kLog.warn("Day Open not queued again: the shift's business date is unknown",
              {logging::text("shift", shift->shift_number)});
    return {};
  }
  // The shift being repaired is still open, so the count comes from a closed shift and not from
  // this one.
  const auto last = TRY(last_counted_cash());
  const bool queued = TRY(enqueue([&](pos_core::app::EventTx& events) -> RestResult<bool> {
    Connection& conn = events.conn();
    // A shift without an opening audit row, or one whose row says it was opened automatically,
    // gets no record. That is a normal result, not an error.
    const auto opened = TRY(newest_detail(conn, kShiftOpened, shift->local_id));
    if (!opened) return false;
    if (const json::Value* automatic = opened->is_object() ? opened->find("auto") : nullptr;
        automatic && automatic->is_bool() && automatic->as_bool())
      return false;
    // The approver and the reason are read back from the row day_opened wrote, so the key names
    // there and here must stay the same. A shift opened without approval has no such row, and both
    // facts are none.
    const auto approved = TRY(newest_detail(conn, kDayOpenApproved, shift->local_id));
    auto profile = TRY(repo::profile::load(conn));
    if (!profile) return error::fail(not_configured());
    day_open::Facts facts{*day.shift_business_date, string_member(approved, "approved_by"),
                          string_member(approved, "reason"), last, true};
    return day_open::queue(events, *shift, *profile, facts);
  }));
  // Written once the record is committed, so the line never tells of a
  // record that was rolled back.
  if (queued)
    kLog.warn("Day Open queued again: the open had no event", {logging::text("shift", shift->shift_number)});
  return {};
}

void Restaurant::reconcile_day_open_later() const {
  // A weak hold: a service dropped before the task runs is not kept alive
  // by it, so the core's pool is joined with the service instead of being
  // left to a worker still running after its owner went.
  spawn(*app_, "day open reconcile", [weak = weak_from_this()] {
    // The locked pointer keeps the service alive until the reconcile has finished.
    const auto self = weak.lock();
    if (!self) return;
    if (auto done = self->reconcile_day_open(); !done) kLog.debug("day open reconcile: " + done.error().message);
  });
}

}  // namespace restaurant_core::service
