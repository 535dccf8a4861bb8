// The records and small rules of the till's business day: the day facts
// every day operation computes first (`DayOf`), the manager's approval of an
// opening, a continuation or a short count (`DayOpenApproval`), the Day Open screen's status
// (`DayOpenStatus`), and the refusal texts and readers that opening and
// closing the day share.
//
// - `DayOf::behind`: the open shift's business date is known and sorts
//   before today's (a shift dated after today is not behind).
// - `shown_date` writes a "%Y-%m-%d" text as "%d-%m-%Y" and any other text
//   unchanged; the refusal texts show dates that way.
// - `dec` reads staff-typed money (trimmed decimal text); its refusal is
//   Validation "<label>: not an amount".
// - `open_reason` joins the reason's words with single spaces and takes 3 to
//   140 characters, else Validation kReasonLength.
// - `without_mode` drops every row of one mode of payment (exact name) from a
//   shift's expected, counted and difference lists.
// - `counter_name` is the device name when it holds a non-blank character
//   (kept as stored), else the short id, else the empty text; `counted_for`
//   the amount a shift counted for one mode.
// - `flag_on`: a restaurant setting is on only when it is the JSON value true.
//
// Closing the day (`Restaurant::close_day`) works from the floor snapshot
// (`Floor`: the live orders sorted into those not paid, the paid tables still
// to clear and the bills paid in equal parts not finished) and these steps:
// - `clean_reason` joins the reason's words with single spaces; none when
//   nothing is left, Validation when it is longer than 300 characters;
// - `blocks_open_orders`: the setting "open_orders_at_day_close" reads
//   "block" (trimmed, any letter case); anything else carries them over;
// - `counted_rows` leaves out the counts entered for the provider mode and
//   appends that mode at its expected amount;
// - `count_differs` compares every expected row with the first counted row
//   of its mode (trimmed), as numbers; a count missing is zero;
//   `count_short` tells whether any such count is below its expected amount:
//   a short count is approved by a manager's PIN typed for this close
//   (`CloseDayInput::approval`, one use) or by the manager signed in who
//   closes it, never by a settings grant opened earlier, and that manager
//   is the close's approver;
// - `close_note` joins the reason, the carried orders and the approval with
//   ". " and keeps the first 500 characters;
// - `carried_amount` sums what is left to pay on the carried orders.
//
// Plain values and pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos_core/base/decimal.hpp"
#include "pos_core/json/record.hpp"
#include "pos_core/json/value.hpp"
#include "pos_core/repo/device.hpp"
#include "pos_core/types/views.hpp"
#include "restaurant_core/day/day_report.hpp"
#include "restaurant_core/error.hpp"
#include "restaurant_core/printing/test_page.hpp"

namespace restaurant_core::service::day_close {

inline constexpr std::string_view kShiftEntity = "Tavelo POS Shift";
inline constexpr std::string_view kDayContinued = "day_continued_unclosed";
inline constexpr std::string_view kDayOpenApproved = "day_open_approved";
inline constexpr std::string_view kShiftOpened = "shift_opened";

inline constexpr std::string_view kOpenTheDayFirst = "Open the day first: enter the opening cash on Day Open";
inline constexpr std::string_view kCloseEarlierDay =
    "Close the earlier day in Day Close first, or a manager lets billing continue into it:";
inline constexpr std::string_view kNoDayOpen = "No day is open on this till";
inline constexpr std::string_view kDayIsToday = "The open day is today's: billing goes on";
inline constexpr std::string_view kReasonLength = "Give the reason for the opening cash (3 to 140 characters)";
inline constexpr std::string_view kOpeningCash = "Opening cash";
inline constexpr std::string_view kLastCountedCash = "Last counted cash";
inline constexpr std::string_view kNegativeOpening = "Opening cash cannot be negative";
inline constexpr std::string_view kFirstDay = "Opening this till's first day needs a manager's PIN and a reason";
inline constexpr std::string_view kApproveOpening = "approve the opening cash";
inline constexpr std::string_view kApproveContinue = "let billing continue into a day not closed";

struct DayOf {
  std::string business_date;
  std::string business_day_start;
  std::string cash_mode;
  std::string counter_name;
  std::optional<std::string> shift_business_date;
  bool required = false;

  bool behind() const;
  bool operator==(const DayOf&) const = default;
};

struct DayOpenApproval {
  std::string approver;
  std::string pin;
  std::optional<std::string> reason;
};

struct DayOpenStatus {
  bool required = false;
  std::optional<pos_core::types::ShiftView> shift;
  std::string business_date;
  std::string business_day_start;
  std::optional<std::string> shift_business_date;
  std::string cash_mode;
  std::optional<pos_core::types::ShiftView> last_closed;
  std::optional<std::string> last_counted_cash;
  bool behind = false;
  bool continued = false;
  std::string counter_name;
  bool closed_today = false;
  bool operator==(const DayOpenStatus&) const = default;
};

// One live order as the day status and the day close show it.
struct OpenOrderView {
  std::string local_id;
  std::string label;
  std::optional<std::string> table;
  std::string order_type;
  std::string status;
  std::uint32_t lines = 0;
  std::string total;  // what the guest pays, taxes included (the subtotal if it cannot be priced)
  std::string paid;
  std::optional<std::string> held_by;  // on the outlet hub only
  bool operator==(const OpenOrderView&) const = default;
};

// The live orders of the floor, each list in ascending local id.
struct Floor {
  std::vector<OpenOrderView> open_orders;      // not paid
  std::vector<OpenOrderView> tables_to_clear;  // paid, still on the floor
  std::vector<OpenOrderView> part_paid;        // of open_orders: equal parts not finished
  bool operator==(const Floor&) const = default;
};

struct CloseDayInput {
  std::vector<pos_core::types::ShiftAmount> counted;
  std::optional<std::string> reason;
  bool carry_over = false;
  bool print = false;
  // A short count's approval: the manager and the PIN typed for this close
  // (its reason is not read; the close has its own).
  std::optional<DayOpenApproval> approval{};
};

// A day report and, when it was printed, how the printing went.
struct DayReportResult {
  day_report::DayReport report;
  std::optional<printing::PrintOutcome> print;
  // The reply's compact JSON: {"report", "print"}, print null when not printed.
  std::string body() const;
  // What `body` writes.
  static pos_core::json::schema::Schema schema();
};

// What the day-close screen shows before a manager closes the day.
struct DayStatus {
  std::optional<pos_core::types::ShiftView> shift;
  std::optional<day_report::DayReport> report;
  std::string business_date;
  std::string business_day_start;
  std::optional<std::string> shift_business_date;
  std::vector<OpenOrderView> open_orders;
  std::vector<OpenOrderView> tables_to_clear;
  std::vector<OpenOrderView> part_paid;
  std::uint32_t unsynced = 0;
  std::uint32_t refused = 0;
  std::string cash_mode;
  std::optional<pos_core::types::ShiftView> last_closed;
};

// One day close of this till: the closed shift, the business dates it
// covered, its times in the outlet's zone and who approved the close.
struct DayCloseRow {
  pos_core::types::ShiftView shift;
  std::string business_date_from;  // empty when it cannot be worked out
  std::string business_date_to;
  std::string opened_at;  // "%Y-%m-%d %H:%M", or as stored when unreadable
  std::optional<std::string> closed_at;
  std::optional<std::string> approved_by;
};

inline constexpr std::size_t kCloseReasonMax = 300;
inline constexpr std::size_t kCloseNoteMax = 500;
inline constexpr std::string_view kDayClosed = "day_closed";
inline constexpr std::string_view kNothingToClose = "No bill since the last day close: there is nothing to close";
inline constexpr std::string_view kNoBillSinceClose = "No bill since the last day close";
inline constexpr std::string_view kGiveTheReason = "The count differs from what was expected: give the reason";
inline constexpr std::string_view kShortNeedsPin =
    "The count is short of what was expected: a manager approves the shortage with their PIN now";
inline constexpr std::string_view kApproveShortage = "approve a short count at the day close";

RestResult<std::optional<std::string>> clean_reason(const std::optional<std::string>& reason);
bool blocks_open_orders(const pos_core::json::Value& settings);
// Conflict when the floor stands in the way of a close (part-paid bills;
// open orders under the block rule or without carrying them over).
RestResult<void> check_floor(const Floor& floor, bool block, bool carry_over);
std::vector<pos_core::types::ShiftAmount> counted_rows(const std::vector<pos_core::types::ShiftAmount>& counted,
                                                       const std::optional<std::string>& provider_mode,
                                                       const std::vector<pos_core::types::ShiftAmount>& expected);
RestResult<bool> count_differs(const std::vector<pos_core::types::ShiftAmount>& expected,
                               const std::vector<pos_core::types::ShiftAmount>& counted);
// The same comparison: whether any mode was counted below what it expects.
RestResult<bool> count_short(const std::vector<pos_core::types::ShiftAmount>& expected,
                             const std::vector<pos_core::types::ShiftAmount>& counted);
std::string close_note(const std::optional<std::string>& reason, const std::vector<OpenOrderView>& carried,
                       std::string_view manager_name);
pos_core::Decimal carried_amount(const std::vector<OpenOrderView>& carried);

std::string shown_date(std::string_view text);
std::string day_already_open(std::string_view till, std::string_view date);
std::string earlier_day_still_open(std::string_view till, std::string_view date);
RestResult<pos_core::Decimal> dec(std::string_view text, std::string_view label);
RestResult<std::string> open_reason(const std::optional<std::string>& reason);
pos_core::types::ShiftView without_mode(pos_core::types::ShiftView shift, const std::optional<std::string>& mode);

std::string counter_name(const std::optional<pos_core::repo::device::DeviceRow>& device);
std::optional<std::string> counted_for(const pos_core::types::ShiftView& shift, std::string_view mode);
bool flag_on(const pos_core::json::Value& settings, std::string_view key);

}  // namespace restaurant_core::service::day_close

namespace pos_core::json {

template <>
struct Record<restaurant_core::service::day_close::OpenOrderView> {
  using T = restaurant_core::service::day_close::OpenOrderView;
  static constexpr std::string_view name = "OpenOrderView";
  static constexpr auto fields = std::tuple{
      field("localId", &T::local_id, Need::Required),
      field("label", &T::label, Need::Required),
      field("table", &T::table, Need::Optional),
      field("orderType", &T::order_type, Need::Required),
      field("status", &T::status, Need::Required),
      field("lines", &T::lines, Need::Required),
      field("total", &T::total, Need::Required),
      field("paid", &T::paid, Need::Required),
      field("heldBy", &T::held_by, Need::Optional),
  };
};

template <>
struct Record<restaurant_core::service::day_close::DayStatus> {
  using T = restaurant_core::service::day_close::DayStatus;
  static constexpr std::string_view name = "DayStatus";
  static constexpr auto fields = std::tuple{
      field("shift", &T::shift, Need::Optional),
      field("report", &T::report, Need::Optional),
      field("businessDate", &T::business_date, Need::Required),
      field("businessDayStart", &T::business_day_start, Need::Required),
      field("shiftBusinessDate", &T::shift_business_date, Need::Optional),
      field("openOrders", &T::open_orders, Need::Required),
      field("tablesToClear", &T::tables_to_clear, Need::Required),
      field("partPaid", &T::part_paid, Need::Required),
      field("unsynced", &T::unsynced, Need::Required),
      field("refused", &T::refused, Need::Required),
      field("cashMode", &T::cash_mode, Need::Required),
      field("lastClosed", &T::last_closed, Need::Optional),
  };
};

template <>
struct Record<restaurant_core::service::day_close::DayCloseRow> {
  using T = restaurant_core::service::day_close::DayCloseRow;
  static constexpr std::string_view name = "DayCloseRow";
  static constexpr auto fields = std::tuple{
      field("shift", &T::shift, Need::Required),
      field("businessDateFrom", &T::business_date_from, Need::Required),
      field("businessDateTo", &T::business_date_to, Need::Required),
      field("openedAt", &T::opened_at, Need::Required),
      field("closedAt", &T::closed_at, Need::Optional),
      field("approvedBy", &T::approved_by, Need::Optional),
  };
};

template <>
struct Record<restaurant_core::service::day_close::CloseDayInput> {
  using T = restaurant_core::service::day_close::CloseDayInput;
  static constexpr std::string_view name = "CloseDayInput";
  static constexpr auto fields = std::tuple{
      field("counted", &T::counted, Need::Required),
      field("reason", &T::reason, Need::Optional),
      field("carryOver", &T::carry_over, Need::Default),
      field("print", &T::print, Need::Default),
      field("approval", &T::approval, Need::Optional),
  };
};

template <>
struct Record<restaurant_core::service::day_close::DayOpenApproval> {
  using T = restaurant_core::service::day_close::DayOpenApproval;
  static constexpr std::string_view name = "DayOpenApproval";
  static constexpr auto fields = std::tuple{
      field("approver", &T::approver, Need::Required),
      field("pin", &T::pin, Need::Required),
      field("reason", &T::reason, Need::Optional),
  };
};

template <>
struct Record<restaurant_core::service::day_close::DayOpenStatus> {
  using T = restaurant_core::service::day_close::DayOpenStatus;
  static constexpr std::string_view name = "DayOpenStatus";
  static constexpr auto fields = std::tuple{
      field("required", &T::required, Need::Required),
      field("shift", &T::shift, Need::Optional),
      field("businessDate", &T::business_date, Need::Required),
      field("businessDayStart", &T::business_day_start, Need::Required),
      field("shiftBusinessDate", &T::shift_business_date, Need::Optional),
      field("cashMode", &T::cash_mode, Need::Required),
      field("lastClosed", &T::last_closed, Need::Optional),
      field("lastCountedCash", &T::last_counted_cash, Need::Optional),
      field("behind", &T::behind, Need::Required),
      field("continued", &T::continued, Need::Required),
      field("counterName", &T::counter_name, Need::Required),
      field("closedToday", &T::closed_today, Need::Required),
  };
};

}  // namespace pos_core::json
