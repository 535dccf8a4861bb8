// Printing an order's new kitchen tickets, as firing hands them over: what
// one ticket's print gave (`PrintedKot`, with one `PrintedSlip` for each
// printer that took part of it) and the interface `KotPrinter` through which
// the fire sends the tickets to the kitchen.
//
// The fire calls `KotPrinter::print_kots` only after its transaction has
// committed and with no database connection or lock held: printing waits on
// printers, and nothing may wait on a printer while the connection's mutex
// or a transaction is held. A printer never fails the call: each ticket's
// trouble is reported in its own `PrintedKot` ("ok" false, with the problem
// when there is one), one result per ticket, in the order of the tickets.
//
// `NoKotPrinters` is the printer of a till that has no kitchen printer set
// up: no ticket ever prints. A ticket whose station prints paper tickets
// and names a printer answers "ok" false with that printer and the problem
// "Printer <name> is not set up on this device"; a ticket of a station that
// names no printer, prints no paper, is unknown, or a ticket fired while
// the kitchen-ticket mode is "off" answers "ok" false with no printer and no
// problem. It never claims a print that did not happen.
//
// JSON: `PrintedKot` is written "kot", "station", "printer", "ok", then
// "problem" only when there is one, "unconfirmed" only when true and
// "slips" only when not empty; `PrintedSlip` "printer", "printerKey",
// "lines", "ok", then "problem", "reason" and "unconfirmed" likewise. Read
// back (a peer's answer), "kot", "station" and "ok" (of a slip "printer",
// "printerKey", "lines" and "ok") are required, the others take their defaults, unknown
// keys are ignored and a key given twice is refused.
//
// Plain records and const, stateless printers; safe from any thread.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pos_core/json/record.hpp"
#include "pos_core/json/value.hpp"
#include "restaurant_core/record.hpp"

namespace restaurant_core::printing {

// The print of the part of a ticket that one printer took.
struct PrintedSlip {
  std::string printer{};
  std::string printer_key{};
  std::vector<std::string> lines{};
  bool ok = false;
  std::optional<std::string> problem{};
  // "unsafe_address", "not_set_up", "paper_out", "no_answer" or "other".
  std::optional<std::string> reason{};
  bool unconfirmed = false;
  bool operator==(const PrintedSlip&) const = default;
};

// The print of one kitchen ticket.
struct PrintedKot {
  std::string kot{};      // the ticket's local id
  std::string station{};  // empty when the ticket has none
  std::optional<std::string> printer{};
  bool ok = false;
  std::optional<std::string> problem{};
  bool unconfirmed = false;
  std::vector<PrintedSlip> slips{};
  bool operator==(const PrintedKot&) const = default;
};

// What printing needs to know of the outlet's kitchen besides the tickets.
struct KotPrintSettings {
  // The kitchen station records (JSON objects with "name", "printer_name",
  // "print_kot", "kds", ...).
  std::vector<pos_core::json::Value> stations;
  // The outlet's "kot_print_with_kds": stations with a kitchen display
  // print paper too.
  bool kot_print_with_kds = false;
  // The print option kotMode: "auto", "manual" or "off".
  std::string kot_mode = "auto";
};

class KotPrinter {
 public:
  virtual ~KotPrinter() = default;
  // One result per ticket of `order`, in the order of `tickets`. Called with
  // no database connection or transaction held.
  virtual std::vector<PrintedKot> print_kots(const record::OrderRecord& order,
                                             std::span<const record::KotRecord> tickets,
                                             const KotPrintSettings& settings) const = 0;
};

class NoKotPrinters final : public KotPrinter {
 public:
  std::vector<PrintedKot> print_kots(const record::OrderRecord& order, std::span<const record::KotRecord> tickets,
                                     const KotPrintSettings& settings) const override;
};

// Whether the station prints paper tickets: not when its "print_kot" is the
// integer 0, nor, unless `kot_print_with_kds`, when its "kds" is an integer
// other than 0; a record that is not an object does.
bool station_prints_tickets(const pos_core::json::Value& station, bool kot_print_with_kds);

// "Printer " + name + " is not set up on this device".
std::string not_set_up(std::string_view printer_name);

// JSON writers of the keys written only when they say something.
inline pos_core::json::Value true_or_null(bool on) { return on ? pos_core::json::Value(true) : pos_core::json::Value(); }
pos_core::json::Value slips_or_null(const std::vector<PrintedSlip>& slips);

}  // namespace restaurant_core::printing

namespace pos_core::json {

template <>
struct Record<restaurant_core::printing::PrintedSlip> {
  using T = restaurant_core::printing::PrintedSlip;
  static constexpr std::string_view name = "PrintedSlip";
  static constexpr auto fields = std::tuple{
      field("printer", &T::printer, Need::Required),
      field("printerKey", &T::printer_key, Need::Required),
      field("lines", &T::lines, Need::Required),
      field("ok", &T::ok, Need::Required),
      field("problem", &T::problem, Need::Default).skip_null(),
      field("reason", &T::reason, Need::Default).skip_null(),
      field("unconfirmed", &T::unconfirmed, Need::Default, &Codec<bool>::read,
            &restaurant_core::printing::true_or_null)
          .skip_null(),
  };
};

template <>
struct Record<restaurant_core::printing::PrintedKot> {
  using T = restaurant_core::printing::PrintedKot;
  using Slips = std::vector<restaurant_core::printing::PrintedSlip>;
  static constexpr std::string_view name = "PrintedKot";
  static constexpr auto fields = std::tuple{
      field("kot", &T::kot, Need::Required),
      field("station", &T::station, Need::Required),
      field("printer", &T::printer, Need::Default),
      field("ok", &T::ok, Need::Required),
      field("problem", &T::problem, Need::Default).skip_null(),
      field("unconfirmed", &T::unconfirmed, Need::Default, &Codec<bool>::read,
            &restaurant_core::printing::true_or_null)
          .skip_null(),
      field("slips", &T::slips, Need::Default, &Codec<Slips>::read, &restaurant_core::printing::slips_or_null)
          .skip_null(),
  };
};

}  // namespace pos_core::json
