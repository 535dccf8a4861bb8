// The till's own printer list: network printers reached over raw TCP and
// printers installed on the computer, reached through a print queue.
//
// `PrinterConfig` is the printer record every printing path uses. JSON,
// written: "name", "connection" ("network" or "installed"), "host", "port",
// "queue" (null when none), "profile", "receipt", in that order. Read: an
// object ("name" and "profile" required; "connection" network, "host"
// empty, "port" 9100, "queue" none and "receipt" false when absent; unknown
// keys skipped; a key twice refused; "connection" also as {"network": null})
// or an array of the values in field order (at least through "profile").
//
// Storage: one `rest_meta` row "printers" holding the compact JSON array
// (no row: an empty list). `load_printers` reads it whole: any failure is
// Internal "serialization error: " + the reader's text, and nothing is
// repaired. `validate_printer` checks one printer (name, queue or address,
// profile), `save_printers` every printer in list order together with the
// uniqueness of the trimmed names ("Every printer needs a name of its own",
// case-sensitive), then that at most one prints bills ("Only one printer
// prints bills and receipts"), and stores the list as given (names untrimmed).
//
// `normalise_host` is the one form of a network printer's host for
// comparing printers (locks, routes): trimmed, ASCII lower-cased, an IPv6
// literal in its canonical text.
//
// Free functions over the caller's connection; plain records.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos_core/db/connection.hpp"
#include "pos_core/escpos/profile.hpp"
#include "pos_core/json/record.hpp"
#include "restaurant_core/error.hpp"

namespace restaurant_core::printing {

enum class PrinterConnection { Network, Installed };

struct PrinterConfig {
  std::string name;
  PrinterConnection connection = PrinterConnection::Network;
  std::string host;
  std::uint16_t port = 9100;
  std::optional<std::string> queue;
  pos_core::escpos::PrinterProfile profile;
  bool receipt = false;
  bool operator==(const PrinterConfig&) const = default;
};

inline constexpr std::string_view kPrintersKey = "printers";
inline constexpr std::string_view kChooseInstalled = "Choose the installed printer";
inline constexpr std::string_view kBadQueueName = "The printer's name contains characters that cannot be used";

// The limits of printer lists and options read from storage.
pos_core::json::ParseLimits settings_limits();

RestResult<std::vector<PrinterConfig>> load_printers(pos_core::db::Connection& conn);
RestResult<void> validate_printer(const PrinterConfig& printer);
RestResult<void> save_printers(pos_core::db::Connection& conn, const std::vector<PrinterConfig>& printers);

std::string normalise_host(std::string_view host);

}  // namespace restaurant_core::printing

namespace pos_core::json {

TAVELO_ENUM_TEXT(restaurant_core::printing::PrinterConnection, "PrinterConnection",
                 {{E::Network, "network"}, {E::Installed, "installed"}});

template <>
struct Record<restaurant_core::printing::PrinterConfig> {
  using T = restaurant_core::printing::PrinterConfig;
  static constexpr std::string_view name = "PrinterConfig";
  static constexpr auto fields = std::tuple{
      field("name", &T::name, Need::Required),
      field("connection", &T::connection, Need::Optional),
      field("host", &T::host, Need::Optional),
      field("port", &T::port, Need::Optional),
      field("queue", &T::queue, Need::Optional),
      field("profile", &T::profile, Need::Required),
      field("receipt", &T::receipt, Need::Default),
  };
};

}  // namespace pos_core::json
