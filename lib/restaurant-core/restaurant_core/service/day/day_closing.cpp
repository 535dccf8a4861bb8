// Closing the business day on the restaurant service: the floor snapshot of
// the live orders, the day close, the day report of a shift (built, printed
// on the bill printer) and the day status before a close. See restaurant.hpp.
#include <algorithm>
#include <map>

#include "pos_core/base/white_space.hpp"
#include "pos_core/logging/log.hpp"
#include "pos_core/repo/audit.hpp"
#include "pos_core/repo/cashier.hpp"
#include "pos_core/repo/pin_attempt.hpp"
#include "pos_core/repo/invoice.hpp"
#include "pos_core/repo/profile.hpp"
#include "restaurant_core/day/business_day.hpp"
#include "restaurant_core/env/ctx.hpp"
#include "restaurant_core/bill/hold_bill.hpp"
#include "restaurant_core/printing/kitchen_printers.hpp"
#include "restaurant_core/printing/report_docs.hpp"
#include "restaurant_core/day/provider_sales.hpp"
#include "restaurant_core/orders/order_name.hpp"
#include "restaurant_core/orders/record.hpp"
#include "pos_core/base/money.hpp"
#include "restaurant_core/service/bill/bills.hpp"
#include "restaurant_core/service/restaurant.hpp"
#include "restaurant_core/store/bill.hpp"
#include "restaurant_core/store/masters.hpp"
#include "restaurant_core/store/meta.hpp"
#include "restaurant_core/store/orders.hpp"
#include "restaurant_core/store/standing.hpp"
#include "restaurant_core/views/status.hpp"

namespace restaurant_core::service {

namespace json = pos_core::json;
namespace logging = pos_core::logging;
namespace repo = pos_core::repo;
namespace ws = pos_core::white_space;
using namespace day_close;
using pos_core::db::Connection;
using pos_core::types::ShiftView;

namespace {

constexpr logging::Target kLog{"restaurant_core::service::day_closing"};

// The floor's label of each table that has one, by table name.
RestResult<std::map<std::string, std::string, std::less<>>> table_labels(Connection& conn) {
  std::map<std::string, std::string, std::less<>> labels;
  // A row without a text name or a text label is skipped, and so is a label that is blank once
  // trimmed. Such a table is absent from the map, which `floor_label` treats as having no label.
  // `emplace` keeps the first label if a name comes twice.
  for (const json::Value& t : TRY(store::masters(conn, "restaurant_table"))) {
    if (!t.is_object()) continue;
    const json::Value* name = t.find("name");
    const json::Value* label = t.find("table_label");
    if (!name || !name->is_string() || !label || !label->is_string()) continue;
    const std::string_view trimmed = ws::trim(label->as_string());
    if (!trimmed.empty()) labels.emplace(name->as_string(), std::string(trimmed));
  }
  return labels;
}

// The label is passed on when the order has a table and that table is in the map; in the other
// cases `order_name::name` gets none and has to name the order from its own record.
std::string floor_label(const record::OrderRecord& order,
                        const std::map<std::string, std::string, std::less<>>& labels) {
  std::optional<std::string> label;
  if (order.table)
    if (auto it = labels.find(*order.table); it != labels.end()) label = it->second;
  return order_name::name(order, label);
}

// A part whose second value is empty counts as not finished. An order without bill progress, or
// whose list of parts is empty, gives false, so it is not reported as part paid.
bool part_left_open(const std::optional<store::BillProgress>& progress) {
  return progress && std::ranges::any_of(progress->paid, [](const auto& part) { return part.second.empty(); });
}

}  // namespace

// Sorts the live orders in one pass over one connection. A paid order goes to `tables_to_clear`;
// any other goes to `open_orders`, with a copy in `part_paid` when a part is unfinished. A row
// that cannot be read fails the whole snapshot, so a close is not decided on an incomplete floor.
// The time is read once, so every hold is judged at the same instant.
RestResult<Floor> Restaurant::floor() const {
  const pos_core::clock::Instant now = clock().now();
  const bool hub = role() == pos_core::types::TillRole::Hub;
  return db([&](Connection& conn) -> RestResult<Floor> {
    auto profile = TRY(repo::profile::load(conn));
    if (!profile) return error::fail(RestError(ErrorCode::NotConfigured, std::string(env::kNotConfigured)));
    const std::uint32_t places = repo::invoice::clamp_precision(profile->bootstrap.profile.currency_precision);
    const auto labels = TRY(table_labels(conn));
    Floor floor;
    for (const store::OrderRow& row : TRY(store::list_orders(conn, std::nullopt))) {
      const record::OrderRecord order = TRY(record::order_record(row.state, places, row.erp_name, row.modified));
      OpenOrderView view;
      view.local_id = order.local_id;
      view.label = floor_label(order, labels);
      view.table = order.table;
      view.order_type = order.order_type;
      view.status = order.status;
      // Cancelled lines are left out: an order of three lines with one cancelled shows 2.
      view.lines = static_cast<std::uint32_t>(
          std::ranges::count_if(order.lines, [](const auto& line) { return line.status != "cancelled"; }));
      view.total = order.subtotal;
      // What stands paid: a bill given back in full is not.
      view.paid = record::fmt(TRY(store::standing_paid(conn, row.state)), places);
      // There is no TRY here on purpose of the fallback: an order that cannot be priced keeps the
      // subtotal set above, and the rest of the floor is still listed.
      if (order.status == "open" || order.status == "billed")
        if (auto totals = bills::order_totals(conn, order.local_id, clock()))
          view.total = pos_core::money::fmt(totals->total, places);
      // Holds are looked up on the hub alone; on another till `held_by` stays unset, which does
      // not mean that nobody holds the order.
      if (hub)
        if (auto held = TRY(hold_bill::hold_of(conn, order.local_id, std::nullopt, now, shared_->holds(), false)))
          view.held_by = held->device_name;
      // Paid orders leave the loop here, so they cannot reach the part-paid check or block a close
      // as open orders.
      if (order.status == "paid") {
        floor.tables_to_clear.push_back(std::move(view));
        continue;
      }
      // Unlike the pricing above, an error here fails the snapshot. When there are no bill totals,
      // the figures set earlier stay.
      if (part_left_open(TRY(store::standing_bill(conn, order.local_id)))) {
        // What the bill asks and what was paid on it, both with taxes.
        if (auto bill = TRY(bills::bill_totals(conn, order.local_id, clock()))) {
          view.total = pos_core::money::fmt(bill->total, places);
          view.paid = pos_core::money::fmt(bill->paid, places);
        }
        // Copied, not moved: the same view is still needed for `open_orders` below.
        floor.part_paid.push_back(view);
      }
      floor.open_orders.push_back(std::move(view));
    }
    return floor;
  });
}

// The manager and the acting user are settled before the lock is taken, so a refused caller does
// not hold up settlement. The lock is a local object and is released on every way out, errors
// included.
RestResult<DayReportResult> Restaurant::close_day(const CloseDayInput& input) const {
  const views::ManagerApproval manager = TRY(require_manager());
  const std::optional<std::string> acting = TRY(actor());
  // Settlement first: no bill is settled into the shift while it closes,
  // and none until the close has answered (its report and print included).
  const SettleLockHeld settling(settle_lock_, settling_);
  const ShiftView closed = TRY(close_day_shift(input, manager, acting));
  // The day is closed from here on: a failure below answers the command but
  // undoes nothing, and the report can be fetched again.
  DayReportResult result{TRY(report_of(closed)), std::nullopt};
  if (input.print) result.print = TRY(print_report(result.report));
  return result;
}

// The close, the report on request and the day status all build their report here, so a shift's
// figures come from one place. The till's name and short id come from the app status, the rest
// from the database; a till without a device or a profile is refused as not configured.
RestResult<day_report::DayReport> Restaurant::report_of(const ShiftView& shift) const {
  auto status = app_->app_status();
  if (!status) return error::fail(RestError(status.error()));
  if (!status->device) return error::fail(RestError(ErrorCode::NotConfigured, std::string(env::kNotConfigured)));
  const std::string name = status->device->device_name.value_or("");
  const std::string short_id = status->device->device_short;
  return db([&](Connection& conn) -> RestResult<day_report::DayReport> {
    auto profile = TRY(repo::profile::load(conn));
    if (!profile) return error::fail(RestError(ErrorCode::NotConfigured, std::string(env::kNotConfigured)));
    return day_report::build(conn, name, short_id, *profile, clock(), shift);
  });
}

// The printer and the outlet's details are read in two short database calls that end before
// printing starts, so neither callback is still running while the printer is at work.
RestResult<printing::PrintOutcome> Restaurant::print_report(const day_report::DayReport& report) const {
  const auto printer = TRY(db([](Connection& conn) { return printing::bill_printer(conn); }));
  struct Outlet {
    pos_core::types::CompanyView company;
    printing::doc::ModeNames modes;
  };
  const auto outlet = TRY(db([](Connection& conn) -> RestResult<Outlet> {
    auto profile = TRY(repo::profile::load(conn));
    if (!profile) return error::fail(RestError(ErrorCode::NotFound, "No outlet"));
    return Outlet{profile->company_view(), printing::doc::mode_names(profile->bootstrap.payment_methods)};
  }));
  return print_docs_with(printer, {printing::day_report_doc(report, outlet.company, outlet.modes)}, false,
                         printing::kAgainFromTheReport);
}

RestResult<DayReportResult> Restaurant::day_report(const std::optional<std::string>& shift_local_id,
                                                   bool print) const {
  // Called for its refusal; the user it returns is not needed.
  TRY(actor());
  // An id of blanks counts as no id, so "  " asks for the report of the current shift.
  const std::string wanted(ws::trim(shift_local_id.value_or("")));
  std::optional<ShiftView> shift;
  if (!wanted.empty()) {
    // The search covers what `list_shifts(200)` returns; an id outside that list is answered with
    // NotFound.
    for (auto& s : TRY(list_shifts(200)))
      if (s.local_id == wanted) {
        shift = std::move(s);
        break;
      }
    if (!shift) return error::fail(RestError(ErrorCode::NotFound, "Shift " + wanted + " not found"));
  } else {
    shift = TRY(current_shift());
    if (!shift) return error::fail(RestError(ErrorCode::Validation, std::string(kNoBillSinceClose)));
  }
  DayReportResult result{TRY(report_of(*shift)), std::nullopt};
  if (print) result.print = TRY(print_report(result.report));
  return result;
}

RestResult<std::vector<DayCloseRow>> Restaurant::day_closes(std::uint32_t limit) const {
  TRY(require_manager());
  std::vector<ShiftView> closed;
  // The limit is brought into 1 to 200 (0 becomes 1, 500 becomes 200) and counts shifts read, not
  // rows returned: a limit of 10 that meets one open shift gives at most 9 closes.
  for (auto& s : TRY(list_shifts(std::clamp<std::uint32_t>(limit, 1, 200))))
    if (s.status == pos_core::types::ShiftStatus::Closed) closed.push_back(std::move(s));
  return db([&](Connection& conn) -> RestResult<std::vector<DayCloseRow>> {
    auto profile = TRY(repo::profile::load(conn));
    if (!profile) return error::fail(RestError(ErrorCode::NotConfigured, std::string(env::kNotConfigured)));
    const business_day::DayStart start =
        business_day::start_of(TRY(store::restaurant_settings(conn)).value_or(json::Value()));
    // A time whose business date cannot be worked out gives no date instead of an error, so one
    // bad row does not hide the other closes.
    const auto date_of = [&](std::string_view at) -> std::optional<std::string> {
      if (auto d = business_day::of_iso(*profile, clock(), at, start)) return business_day::date_text(*d);
      return std::nullopt;
    };
    const auto shown = [&](const std::string& at) { return day_report::local_text(*profile, clock(), at); };
    std::vector<DayCloseRow> rows;
    for (auto& shift : closed) {
      DayCloseRow row;
      const auto from = date_of(shift.opened_at);
      const auto to = shift.closed_at ? date_of(*shift.closed_at) : std::nullopt;
      row.business_date_from = from.value_or("");
      // The end date is used when both dates are known and it sorts after the start. Opened on
      // 2025-03-07 and closed on 2025-03-08 it gives the 8th; a close dated 2025-03-06 gives the
      // 7th again. With no start date both stay empty.
      row.business_date_to = from && to && *to > *from ? *to : row.business_date_from;
      row.opened_at = shown(shift.opened_at);
      if (shift.closed_at) row.closed_at = shown(*shift.closed_at);
      // Reads back the "approved_by" that `close_day_shift` stores. A close without that record,
      // or without a text there, is still listed, with no approver.
      const auto detail = TRY(day_report::close_record(conn, shift.local_id));
      if (detail && detail->is_object())
        if (const json::Value* by = detail->find("approved_by"); by && by->is_string())
          row.approved_by = TRY(day_report::name_of(conn, by->as_string()));
      // Moved last, because the id and times above are read from `shift`.
      row.shift = std::move(shift);
      rows.push_back(std::move(row));
    }
    return rows;
  });
}

// Returns the unsynced count first and the refused count second; `day_status` unpacks them in that
// order. Two pending rows, one leased and one blocked give 3 and 1. A row in any other state is in
// neither count.
RestResult<std::pair<std::uint32_t, std::uint32_t>> Restaurant::outbox_counts() const {
  return db([](Connection& conn) -> RestResult<std::pair<std::uint32_t, std::uint32_t>> {
    const auto unsynced =
        TRY(conn.query_int64("SELECT COUNT(*) FROM sync_outbox WHERE state IN ('pending', 'retry', 'leased')"));
    const auto refused = TRY(conn.query_int64("SELECT COUNT(*) FROM sync_outbox WHERE state = 'blocked'"));
    return std::pair{static_cast<std::uint32_t>(unsynced.value_or(0)), static_cast<std::uint32_t>(refused.value_or(0))};
  });
}

RestResult<DayStatus> Restaurant::day_status() const {
  TRY(reader());
  const auto mode = TRY(db([](Connection& conn) { return provider_sales::outlet_provider_mode(conn); }));
  DayStatus status;
  const auto open = TRY(current_shift());
  if (open) {
    // The drawer also holds the shares of bills not invoiced yet.
    const auto held = TRY(db([](Connection& conn) { return day_report::held_payments(conn); }));
    // The 2 is a stand-by for a till without a profile; `floor()` below then refuses the whole
    // status as not configured.
    const std::uint32_t places = TRY(db([](Connection& conn) -> RestResult<std::uint32_t> {
      auto profile = TRY(repo::profile::load(conn));
      return profile ? repo::invoice::clamp_precision(profile->bootstrap.profile.currency_precision) : 2u;
    }));
    // Works on a copy: `open` must keep its stored amounts, because the report further down is
    // built from it.
    ShiftView shown = *open;
    // The held shares go in before the provider's mode is taken out, so a row they leave for that
    // mode is dropped too.
    shown.expected = day_report::with_held(std::move(shown.expected), held, places);
    status.shift = without_mode(std::move(shown), mode);
  }
  if (auto last = TRY(last_closed())) status.last_closed = without_mode(std::move(*last), mode);
  // `this->` is needed: the new variable `floor` already hides the method of that name in its own
  // initializer.
  Floor floor = TRY(this->floor());
  status.open_orders = std::move(floor.open_orders);
  status.tables_to_clear = std::move(floor.tables_to_clear);
  status.part_paid = std::move(floor.part_paid);
  std::tie(status.unsynced, status.refused) = TRY(outbox_counts());
  if (open) status.report = TRY(report_of(*open));
  DayOf day = TRY(day_of(status.shift));
  status.business_date = std::move(day.business_date);
  status.business_day_start = std::move(day.business_day_start);
  status.shift_business_date = std::move(day.shift_business_date);
  status.cash_mode = std::move(day.cash_mode);
  return status;
}

// Every check comes before `close_shift`, so a refusal leaves the shift as it was. The order
// decides which refusal staff see first: no open shift, then the floor, the reason's length, a
// difference without a reason, and last the approval of a short count.
RestResult<ShiftView> Restaurant::close_day_shift(const CloseDayInput& input, const views::ManagerApproval& manager,
                                                  const std::optional<std::string>& acting) const {
  // Held from reading the shift to the end of `close_shift`, so the checks and the close fall
  // under one lock. It sits in an optional so that it can be let go before the function ends; an
  // early return releases it as well.
  auto day = std::make_optional(day_locks_.day());

  const auto open = TRY(current_shift());
  if (!open) return error::fail(RestError(ErrorCode::Validation, std::string(kNothingToClose)));
  const Floor floor = TRY(this->floor());
  const bool block = TRY(db([](Connection& conn) -> RestResult<bool> {
    return blocks_open_orders(TRY(store::restaurant_settings(conn)).value_or(json::Value()));
  }));
  TRY(check_floor(floor, block, input.carry_over));
  const std::optional<std::string> reason = TRY(clean_reason(input.reason));
  const std::optional<std::string> provider_mode =
      TRY(db([](Connection& conn) { return provider_sales::outlet_provider_mode(conn); }));
  // The provider's mode is entered at its expected amount, so it cannot cause a difference. With
  // Card 200 and provider 50 expected, a count of Card 200 and provider 0 becomes 200 and 50 and
  // passes as equal.
  const std::vector<pos_core::types::ShiftAmount> counted = counted_rows(input.counted, provider_mode, open->expected);
  // A difference either way needs a reason. With 100 expected, a count of 105 needs the reason
  // alone; a count of 95 needs the reason and then the approval below.
  if (TRY(count_differs(open->expected, counted)) && !reason)
    return error::fail(RestError(ErrorCode::Validation, std::string(kGiveTheReason)));
  // A short count is the approving manager's to answer for: with the PIN
  // typed for this close, or the manager signed in closing it. A manager
  // who opened the settings earlier does not stand behind it.
  views::ManagerApproval approver = manager;
  if (TRY(count_short(open->expected, counted))) {
    // A typed PIN goes first, and if it is refused the close ends there instead of falling back to
    // the signed-in manager. An approval with an empty PIN counts as none given.
    if (input.approval && !input.approval->pin.empty())
      approver = TRY(manager_pin_here_for(input.approval->approver, input.approval->pin, kApproveShortage));
    else if (auto self = TRY(session_manager(acting)))
      approver = std::move(*self);
    else
      return error::fail(RestError(ErrorCode::Permission, std::string(kShortNeedsPin)));
  }
  // Empty unless the caller asked to carry orders over; the note, the ids, the count and the
  // amount below all come from this one list.
  const std::vector<OpenOrderView> carried = input.carry_over ? floor.open_orders : std::vector<OpenOrderView>{};
  const std::string note = close_note(reason, carried, approver.full_name);

  // The day's own record of the close ("day_closed", which the reports
  // read) is written in the closing's transaction: a close is stored with
  // it or not at all.
  json::Value ids = json::Value::array();
  for (const auto& o : carried) ids.push(o.local_id);
  const pos_core::clock::Instant now = clock().now();
  // The callback captures locals by reference, which holds because it runs inside this call. An
  // error it returns stops the close.
  auto closed_shift = app_->close_shift(
      counted, note,
      [&](Connection& conn, std::string_view shift_id, std::string_view shift_number) -> pos_core::Result<void> {
        json::Value detail = json::Value::object();
        // The approver and the closer can be two people: when a manager types a PIN on a cashier's
        // session, "approved_by" is the manager and "closed_by" the cashier. `day_closes` looks up
        // "approved_by" by this exact key.
        detail.push_member("approved_by", approver.user);
        detail.push_member("carried", ids);
        // Stored as text, so the amount does not pass through a floating-point JSON number.
        detail.push_member("carried_amount", carried_amount(carried).normalize().to_string());
        detail.push_member("carried_orders", static_cast<unsigned long long>(carried.size()));
        detail.push_member("carry_over", input.carry_over);
        detail.push_member("closed_by", views::text_or_null(acting));
        detail.push_member("reason", views::text_or_null(reason));
        detail.push_member("shift_number", std::string(shift_number));
        return repo::audit::record(conn, kDayClosed, kShiftEntity, shift_id, detail,
                                   std::optional<std::string_view>(approver.user), now);
      });
  // Let go before the result is looked at, so success and failure alike go on without it. The
  // report and the print that follow in `close_day` run under the settlement lock but not this
  // one.
  day.reset();
  if (!closed_shift) return error::fail(RestError(closed_shift.error()));
  const ShiftView closed = std::move(*closed_shift);
  kLog.info("day closed", {logging::text("shift", closed.shift_number),
                           logging::text("carried", std::to_string(carried.size()))});
  return closed;
}

}  // namespace restaurant_core::service
