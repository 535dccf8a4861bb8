// The records and small rules of printing kitchen tickets (the printing
// itself is `Restaurant`'s, kitchen_print.cpp).
//
// - `Outcome`: how printing one ticket or kept slip again went: `Printed`
//   (or nothing left to print), `Requeued` (nothing printed; the failed
//   slips were kept again), `Waiting` (cannot print yet, with why) or
//   `Failed` (with the error and, when known, its class).
// - `Claim`: the in-flight hold of one queue row (ticket, kind, printer
//   key), taken by every path that prints a queued row or a ticket that may
//   have one, so that two of them never print the same row at once. One
//   process-wide set of keys under one mutex, held only for an insert or a
//   removal; a claim gives its key back when destroyed.
// - `printed_before`: whether the dispatch rows of the print context show
//   that this printer already got some of these lines.
// - `printed_answer`: an outlet hub's answer for a ticket from the rows its
//   queue still holds for it.
// - `PrintedOrder`: the order after a print and the print results, written
//   {"order", "printed"}.
// - `KitchenPrintersView`: the outlet's kitchen printers as this till sees
//   them: {"supported", "defaultPrinter", "printers"}, each printer {"id",
//   "name", "nameAr", "active", "connection" ("network" or "device"),
//   "address" ("host:port", "[v6]:port"; null for an installed printer or a
//   refused address), "addressRefused", "paper", "setUpHere", "itemCount",
//   "groupCount", "lastPrintedAt" (the last confirmed print, or null)}.
//
// Plain records and free functions; the claim set is safe from any thread.
#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "pos_core/json/record.hpp"
#include "restaurant_core/kitchen/kitchen.hpp"
#include "restaurant_core/kitchen/kot_queue.hpp"
#include "restaurant_core/printing/kitchen_tickets.hpp"
#include "restaurant_core/printing/printers.hpp"
#include "restaurant_core/orders/record.hpp"
#include "restaurant_core/service/printing/print_ctx.hpp"

namespace restaurant_core::service::kitchen_print {

struct Printed {};
struct Requeued {};
struct Waiting {
  std::string text;
};
struct Failed {
  std::string error;
  std::optional<std::string> reason;
};
using Outcome = std::variant<Printed, Requeued, Waiting, Failed>;

class Claim {
 public:
  static std::optional<Claim> of(std::string_view kot, std::string_view kind, std::string_view printer_key);
  static std::optional<Claim> of(const kot_queue::QueuedPrint& row);
  Claim(Claim&& other) noexcept : key_(std::move(other.key_)) { other.key_.clear(); }
  Claim& operator=(Claim&&) = delete;
  Claim(const Claim&) = delete;
  Claim& operator=(const Claim&) = delete;
  ~Claim();

 private:
  explicit Claim(std::string key) : key_(std::move(key)) {}
  std::string key_;
};

bool printed_before(const PrintCtx& ctx, std::string_view kot, std::string_view printer_key,
                    std::span<const std::string> lines);

printing::PrintedKot printed_answer(const record::KotRecord& ticket, std::span<const kot_queue::QueuedPrint> rows);

bool answers_name(std::span<const printing::PrintedKot> answers, std::string_view kot);

// The line ids of the ticket, in line order.
std::vector<std::string> ticket_lines(std::span<const record::OrderLineRecord> lines, std::string_view kot);

struct PrintedOrder {
  record::OrderRecord order{};
  std::vector<printing::PrintedKot> printed{};
  bool operator==(const PrintedOrder&) const = default;
};

struct KitchenPrinterRow {
  std::string id{};
  std::string name{};
  std::optional<std::string> name_ar{};
  bool active = false;
  std::string connection{};
  std::optional<std::string> address{};
  bool address_refused = false;
  std::string paper{};
  bool set_up_here = false;
  std::int64_t item_count = 0;
  std::int64_t group_count = 0;
  std::optional<std::string> last_printed_at{};
  bool operator==(const KitchenPrinterRow&) const = default;
};

struct KitchenPrintersView {
  bool supported = false;
  std::optional<std::string> default_printer{};
  std::vector<KitchenPrinterRow> printers{};
  bool operator==(const KitchenPrintersView&) const = default;
};

KitchenPrintersView printers_view(const pos_core::json::Value& settings,
                                  const std::optional<std::string>& default_printer,
                                  std::span<const kitchen::PrinterRoute> routes,
                                  std::span<const printing::PrinterConfig> printers,
                                  const std::map<std::string, std::string>& last_confirmed);

}  // namespace restaurant_core::service::kitchen_print

namespace pos_core::json {

template <>
struct Record<restaurant_core::service::kitchen_print::PrintedOrder> {
  using T = restaurant_core::service::kitchen_print::PrintedOrder;
  static constexpr std::string_view name = "PrintedOrder";
  static constexpr auto fields = std::tuple{
      field("order", &T::order, Need::Required),
      field("printed", &T::printed, Need::Required),
  };
};

template <>
struct Record<restaurant_core::service::kitchen_print::KitchenPrinterRow> {
  using T = restaurant_core::service::kitchen_print::KitchenPrinterRow;
  static constexpr std::string_view name = "KitchenPrinterRow";
  static constexpr auto fields = std::tuple{
      field("id", &T::id, Need::Required),
      field("name", &T::name, Need::Required),
      field("nameAr", &T::name_ar, Need::Optional),
      field("active", &T::active, Need::Required),
      field("connection", &T::connection, Need::Required),
      field("address", &T::address, Need::Optional),
      field("addressRefused", &T::address_refused, Need::Required),
      field("paper", &T::paper, Need::Required),
      field("setUpHere", &T::set_up_here, Need::Required),
      field("itemCount", &T::item_count, Need::Required),
      field("groupCount", &T::group_count, Need::Required),
      field("lastPrintedAt", &T::last_printed_at, Need::Optional),
  };
};

template <>
struct Record<restaurant_core::service::kitchen_print::KitchenPrintersView> {
  using T = restaurant_core::service::kitchen_print::KitchenPrintersView;
  static constexpr std::string_view name = "KitchenPrintersView";
  static constexpr auto fields = std::tuple{
      field("supported", &T::supported, Need::Required),
      field("defaultPrinter", &T::default_printer, Need::Optional),
      field("printers", &T::printers, Need::Required),
  };
};

}  // namespace pos_core::json
