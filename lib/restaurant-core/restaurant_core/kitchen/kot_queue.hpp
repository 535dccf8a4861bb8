// The kitchen print queue of this till: what it still owes the kitchen
// printers (`rest_kot_print`) and which printer got which lines of each
// ticket (`rest_kot_dispatch`).
//
// A queue row is keyed by (ticket, kind, printer key): kind "ticket",
// "cancel" or "void"; an empty printer key for a whole ticket, a printer's
// key (kitchen.hpp) for one printer's kept slip. A dispatch row per
// (ticket, printer key) lists every line that printer printed of the ticket
// and only grows; `confirmed_at` is the last print the printer confirmed.
//
// - `list` / `get`: the rows, oldest first, each with its job as the screens
//   see it and, when its stored ticket JSON reads, the order and ticket it
//   holds and the void lines still owed. Unreadable stored texts give no
//   lines and no ticket; they never fail a read.
// - `dispatch_for`: a ticket's dispatch rows by print time, then key.
// - `order_refused`: whether the outbox holds a refused change of the order.
// - `remove` (every "ticket" row of a ticket), `remove_slip` (one row),
//   `failed` (one more failed attempt; no reason keeps the stored one),
//   `void_printed` (printed lines off a void row, the row gone when none is
//   left), `queue_void` (a whole ticket's void slip, lines merged),
//   `queue_cancel` (a whole ticket's cancellation slip, once).
// - The print flows' steps: `record_dispatch` (what a printer got),
//   `keep_slips` (a ticket's slip results: printed ones leave the queue,
//   failed ones are kept or counted again), `queue_failed_tickets` (whole
//   tickets after a print: a failed one is kept when it names a printer or
//   a problem; its class is read from the problem by the queue view), `last_confirmed` (the last confirmed print of
//   each printer name).
//
// Free functions over the caller's connection; each statement stands on its
// own (the callers' database step holds the connection's lock, and a step
// that stops at a failure keeps what it wrote before). Every value is bound
// as a parameter. Times are UTC "%Y-%m-%dT%H:%M:%S.mmmZ". Failures are
// Internal "database error: " + SQLite's text.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pos_core/base/clock.hpp"
#include "pos_core/db/connection.hpp"
#include "pos_core/json/record.hpp"
#include "restaurant_core/error.hpp"
#include "restaurant_core/printing/kitchen_tickets.hpp"
#include "restaurant_core/orders/record.hpp"

namespace restaurant_core::kot_queue {

// Kind codes 0, 1 and 2.
enum class Kind { Ticket = 0, Cancel = 1, Void = 2 };
std::string_view kind_text(Kind kind);

struct Dispatch {
  std::string printer_key{};
  std::string printer_name{};
  std::vector<std::string> lines{};
  bool operator==(const Dispatch&) const = default;
};

// One queued print as the screens and paired tills see it. Its
// "printerKey" is always written (empty for a whole ticket), so that a
// screen hands back exactly the key of the slip it shows.
struct KotPrintJob {
  std::string kot_local_id{};
  std::string kind{};
  std::string order_local_id{};
  std::optional<std::string> order_number{};
  std::optional<std::string> table{};
  std::optional<std::string> station{};
  std::optional<std::string> printer{};
  std::optional<std::string> printed_no{};
  std::int64_t attempts = 0;
  std::optional<std::string> last_error{};
  std::string created_at{};
  std::string printer_key{};
  std::optional<std::string> printer_name{};
  std::optional<std::string> reason{};
  std::vector<std::string> lines{};
  std::optional<std::int64_t> next_try_seconds{};
  bool on_hub = false;
  bool operator==(const KotPrintJob&) const = default;
};

struct QueuedPrint {
  KotPrintJob job;
  std::optional<std::pair<record::OrderRecord, record::KotRecord>> ticket{};
  std::vector<std::string> void_lines{};
  std::string updated_at{};
};

RestResult<std::vector<QueuedPrint>> list(pos_core::db::Connection& conn);
RestResult<std::optional<QueuedPrint>> get(pos_core::db::Connection& conn, std::string_view kot, std::string_view kind,
                                           std::string_view printer_key);
RestResult<std::vector<Dispatch>> dispatch_for(pos_core::db::Connection& conn, std::string_view kot);
RestResult<bool> order_refused(pos_core::db::Connection& conn, std::string_view order_local_id);
RestResult<void> remove(pos_core::db::Connection& conn, std::string_view kot);
RestResult<void> remove_slip(pos_core::db::Connection& conn, std::string_view kot, std::string_view kind,
                             std::string_view printer_key);
RestResult<void> failed(pos_core::db::Connection& conn, std::string_view kot, std::string_view kind,
                        std::string_view printer_key, std::string_view last_error,
                        const std::optional<std::string>& reason, pos_core::clock::Instant now);
RestResult<void> void_printed(pos_core::db::Connection& conn, std::string_view kot, std::string_view printer_key,
                              std::span<const std::string> printed);
RestResult<void> queue_void(pos_core::db::Connection& conn, const record::OrderRecord& order,
                            const record::KotRecord& ticket, std::span<const std::string> lines,
                            const std::optional<std::string>& printer, std::string_view problem,
                            pos_core::clock::Instant now);

// A whole ticket's cancellation slip, written once with 0 attempts (a
// second call for the same ticket changes nothing).
RestResult<void> queue_cancel(pos_core::db::Connection& conn, const record::OrderRecord& order,
                              const record::KotRecord& ticket, pos_core::clock::Instant now);

RestResult<void> record_dispatch(pos_core::db::Connection& conn, std::string_view kot, std::string_view printer_key,
                                 std::string_view printer_name, std::span<const std::string> lines,
                                 pos_core::clock::Instant now, bool confirmed);
RestResult<void> keep_slips(pos_core::db::Connection& conn, const record::OrderRecord& order,
                            const record::KotRecord& ticket, std::span<const printing::PrintedSlip> slips, Kind kind,
                            pos_core::clock::Instant now);
RestResult<void> queue_failed_tickets(pos_core::db::Connection& conn, std::span<const printing::PrintedKot> printed,
                                      std::string_view order_local_id, pos_core::clock::Instant now);
RestResult<std::map<std::string, std::string>> last_confirmed(pos_core::db::Connection& conn);

// The problem, or "not printed".
std::string problem_text(const std::optional<std::string>& problem);

}  // namespace restaurant_core::kot_queue

namespace pos_core::json {

namespace kot_queue_detail {
inline Value lines_or_null(const std::vector<std::string>& v) {
  return v.empty() ? Value() : Codec<std::vector<std::string>>::write(v);
}
inline Value true_or_null(bool on) { return on ? Value(true) : Value(); }
}  // namespace kot_queue_detail

template <>
struct Record<restaurant_core::kot_queue::KotPrintJob> {
  using T = restaurant_core::kot_queue::KotPrintJob;
  static constexpr std::string_view name = "KotPrintJob";
  static constexpr auto fields = std::tuple{
      field("kotLocalId", &T::kot_local_id, Need::Required),
      field("kind", &T::kind, Need::Required),
      field("orderLocalId", &T::order_local_id, Need::Required),
      field("orderNumber", &T::order_number, Need::Optional),
      field("table", &T::table, Need::Optional),
      field("station", &T::station, Need::Optional),
      field("printer", &T::printer, Need::Optional),
      field("printedNo", &T::printed_no, Need::Optional),
      field("attempts", &T::attempts, Need::Required),
      field("lastError", &T::last_error, Need::Optional),
      field("createdAt", &T::created_at, Need::Required),
      field("printerKey", &T::printer_key, Need::Default),
      field("printerName", &T::printer_name, Need::Optional).skip_null(),
      field("reason", &T::reason, Need::Optional).skip_null(),
      field("lines", &T::lines, Need::Default, &Codec<std::vector<std::string>>::read, &kot_queue_detail::lines_or_null)
          .skip_null()
          .described(&schema::texts),
      field("nextTrySeconds", &T::next_try_seconds, Need::Optional).skip_null(),
      field("onHub", &T::on_hub, Need::Default, &Codec<bool>::read, &kot_queue_detail::true_or_null)
          .skip_null()
          .described(&schema::boolean),
  };
};

}  // namespace pos_core::json
