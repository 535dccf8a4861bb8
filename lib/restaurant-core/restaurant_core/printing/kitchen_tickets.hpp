// What printing a kitchen ticket gave: `PrintedKot` for the ticket, with
// one `PrintedSlip` for each printer that took part of it when the ticket
// was printed by the outlet's printer routes. Kitchen printing reports each
// ticket's trouble in its own result ("ok" false, with the problem when
// there is one) and never claims a print that did not happen.
//
// JSON: `PrintedKot` is written "kot", "station", "printer", "ok", then
// "problem" and "reason" only when there is one, "unconfirmed" only when true and
// "slips" only when not empty; `PrintedSlip` "printer", "printerKey",
// "lines", "ok", then "problem", "reason" and "unconfirmed" likewise. Read
// back (a peer's answer), "kot", "station" and "ok" (of a slip "printer",
// "lines" and "ok"; "printerKey" reads empty when missing) are required, the others take their defaults, unknown
// keys are ignored and a key given twice is refused.
//
// Plain records; safe from any thread.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pos_core/json/record.hpp"
#include "pos_core/json/value.hpp"
#include "restaurant_core/orders/record.hpp"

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
  // The class of the problem, as a slip's.
  std::optional<std::string> reason{};
  bool unconfirmed = false;
  std::vector<PrintedSlip> slips{};
  bool operator==(const PrintedKot&) const = default;
};

// Whether the station prints paper tickets: not when its "print_kot" is the
// integer 0, nor, unless `kot_print_with_kds`, when its "kds" is an integer
// other than 0; a record that is not an object does.
bool station_prints_tickets(const pos_core::json::Value& station, bool kot_print_with_kds);

// "Printer " + name + " is not set up on this device".
std::string not_set_up(std::string_view printer_name);

// "No printer is set up for " + station: a station that prints tickets and
// names no printer this till could use.
std::string no_printer(std::string_view station_name);

// JSON writers of the keys written only when they say something.
inline pos_core::json::Value true_or_null(bool on) { return on ? pos_core::json::Value(true) : pos_core::json::Value(); }
pos_core::json::Value slips_or_null(const std::vector<PrintedSlip>& slips);
// What `slips_or_null` writes when there are slips.
pos_core::json::schema::Schema slips_schema();

}  // namespace restaurant_core::printing

namespace pos_core::json {

template <>
struct Record<restaurant_core::printing::PrintedSlip> {
  using T = restaurant_core::printing::PrintedSlip;
  static constexpr std::string_view name = "PrintedSlip";
  static constexpr auto fields = std::tuple{
      field("printer", &T::printer, Need::Required),
      field("printerKey", &T::printer_key, Need::Default),
      field("lines", &T::lines, Need::Required),
      field("ok", &T::ok, Need::Required),
      field("problem", &T::problem, Need::Default).skip_null(),
      field("reason", &T::reason, Need::Default).skip_null(),
      field("unconfirmed", &T::unconfirmed, Need::Default, &Codec<bool>::read,
            &restaurant_core::printing::true_or_null)
          .skip_null()
          .described(&schema::boolean),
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
      field("reason", &T::reason, Need::Default).skip_null(),
      field("unconfirmed", &T::unconfirmed, Need::Default, &Codec<bool>::read,
            &restaurant_core::printing::true_or_null)
          .skip_null()
          .described(&schema::boolean),
      field("slips", &T::slips, Need::Default, &Codec<Slips>::read, &restaurant_core::printing::slips_or_null)
          .skip_null()
          .described(&restaurant_core::printing::slips_schema),
  };
};

}  // namespace pos_core::json
