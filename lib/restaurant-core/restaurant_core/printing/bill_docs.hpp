// What every print of a bill or receipt shares, and the guest bill.
//
// `PrintSetup` is loaded once per job (`load_setup`, inside one database
// step): the outlet's company header, currency, the local print time
// ("%Y-%m-%d %H:%M" in the site's zone), its service providers, the name of
// the cashier asked for (none when blank or unknown), the bill printer
// (`bill_printer` of kitchen_printers.hpp), the label of the table asked for
// (a table without a master record only loses its label), whether the
// default tax template has rows and includes any in the printed rate, the
// print options and the payment modes' Arabic names.
//
// `guest_bills` makes one bilingual guest bill per part still to pay that
// has lines, in the bill's order, labelled "Seat <n>" or, with two or more
// papers, "Bill <i> of <n>" (positions among the papers printed).
//
// `guest_rows` names an order without a table on its bill and receipt:
// "Order" with "#" and its number as the kitchen ticket prints it, the
// guest's name, and for a delivery the guest's phone and the address as
// typed, each when given (`order_name`).
//
// `kDrawerPulse` is the ESC/POS pulse that opens the cash drawer (pin 2,
// 50 ms on, 500 ms off); a job that opens the drawer starts with it.
// `failed` is the outcome of a print that did not reach a printer.
//
// Plain values and pure functions apart from `load_setup`, which runs on the
// caller's connection.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos_core/base/clock.hpp"
#include "pos_core/db/connection.hpp"
#include "pos_core/types/profile_view.hpp"
#include "restaurant_core/bill/quote.hpp"
#include "restaurant_core/error.hpp"
#include "restaurant_core/pricing/pricing.hpp"
#include "restaurant_core/printing/doc.hpp"
#include "restaurant_core/printing/options.hpp"
#include "restaurant_core/printing/printers.hpp"
#include "restaurant_core/printing/test_page.hpp"
#include "restaurant_core/orders/record.hpp"

namespace restaurant_core::printing {

inline constexpr std::array<std::uint8_t, 5> kDrawerPulse{0x1B, 0x70, 0x00, 0x19, 0xFA};
inline constexpr std::string_view kNoBillPrinter = "No bill printer is set up on this device";
inline constexpr std::string_view kNothingToPrint = "Nothing to print";

struct PrintSetup {
  pos_core::types::CompanyView company;
  std::string currency;
  std::string printed_at;
  std::vector<pricing::ServiceProviderView> providers;
  std::optional<std::string> cashier_name;
  std::optional<PrinterConfig> printer;
  std::optional<std::string> table_label;
  bool taxed = false;
  bool prices_include_tax = false;
  PrintOptions print_options;
  doc::ModeNames modes{};  // the payment modes' Arabic names
};

PrintOutcome failed(std::optional<std::string> printer, std::string problem);

RestResult<PrintSetup> load_setup(pos_core::db::Connection& conn, const pos_core::clock::Clock& clock,
                                  const std::optional<std::string>& table_id,
                                  const std::optional<std::string>& cashier);

std::vector<doc::Block> guest_rows(const record::OrderRecord& order);

std::vector<doc::Doc> guest_bills(const bill::BillView& view, const record::OrderRecord& order,
                                  const PrintSetup& setup, std::uint32_t money);

}  // namespace restaurant_core::printing
