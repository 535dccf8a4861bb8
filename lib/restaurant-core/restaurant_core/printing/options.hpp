// This device's print options: whether and when kitchen tickets, bills and
// receipts print, how many copies, whether tickets fall back to the bill
// printer, and where the screen goes after a payment.
//
// JSON (stored and answered, compact, in this order): {"kotMode" auto |
// manual | off, "kotCopies" 1-3, "kotOnBillPrinter" bool, "billMode" always |
// ask | never, "receiptMode" always | ask | never, "receiptCopies" 1-2,
// "afterPay" order | floor}. Read: missing keys take their defaults, unknown
// keys are ignored, a mode must be one of its names (or {"name": null}),
// copies a JSON integer 0-255, an array of the values in order reads too.
//
// `load_print_options` reads the `rest_meta` row "print_options" afresh:
// no row gives the defaults silently; a row that does not read or fails
// `validate` gives all the defaults and the warning "print options not read:
// printing as by default"; only a database failure is an error. `validate`
// checks "Kitchen ticket copies: 1 to 3", then "Receipt copies: 1 to 2".
// `copies_of` repeats a document back to back in one job.
//
// Plain values and free functions over the caller's connection.
#pragma once

#include <cstdint>

#include "pos_core/db/connection.hpp"
#include "pos_core/escpos/builder.hpp"
#include "pos_core/json/record.hpp"
#include "restaurant_core/error.hpp"

namespace restaurant_core::printing {

enum class KotMode { Auto, Manual, Off };
enum class BillMode { Always, Ask, Never };
enum class ReceiptMode { Always, Ask, Never };
enum class AfterPay { Order, Floor };

struct PrintOptions {
  KotMode kot_mode = KotMode::Auto;
  std::uint8_t kot_copies = 1;
  bool kot_on_bill_printer = false;
  BillMode bill_mode = BillMode::Always;
  ReceiptMode receipt_mode = ReceiptMode::Always;
  std::uint8_t receipt_copies = 1;
  AfterPay after_pay = AfterPay::Order;

  RestResult<void> validate() const;
  bool operator==(const PrintOptions&) const = default;
};

inline constexpr std::string_view kPrintOptionsKey = "print_options";

RestResult<PrintOptions> load_print_options(pos_core::db::Connection& conn);
// Checks, stores and reads back (one hold of the connection).
RestResult<PrintOptions> save_print_options(pos_core::db::Connection& conn, const PrintOptions& options);
pos_core::escpos::Bytes copies_of(pos_core::escpos::Bytes document, std::uint8_t copies);

}  // namespace restaurant_core::printing

namespace pos_core::json {

TAVELO_ENUM_TEXT(restaurant_core::printing::KotMode, "KotMode",
                 {{E::Auto, "auto"}, {E::Manual, "manual"}, {E::Off, "off"}});
TAVELO_ENUM_TEXT(restaurant_core::printing::BillMode, "BillMode",
                 {{E::Always, "always"}, {E::Ask, "ask"}, {E::Never, "never"}});
TAVELO_ENUM_TEXT(restaurant_core::printing::ReceiptMode, "ReceiptMode",
                 {{E::Always, "always"}, {E::Ask, "ask"}, {E::Never, "never"}});
TAVELO_ENUM_TEXT(restaurant_core::printing::AfterPay, "AfterPay", {{E::Order, "order"}, {E::Floor, "floor"}});

template <>
struct Record<restaurant_core::printing::PrintOptions> {
  using T = restaurant_core::printing::PrintOptions;
  static constexpr std::string_view name = "PrintOptions";
  static constexpr auto fields = std::tuple{
      field("kotMode", &T::kot_mode, Need::Default),
      field("kotCopies", &T::kot_copies, Need::Default),
      field("kotOnBillPrinter", &T::kot_on_bill_printer, Need::Default),
      field("billMode", &T::bill_mode, Need::Default),
      field("receiptMode", &T::receipt_mode, Need::Default),
      field("receiptCopies", &T::receipt_copies, Need::Default),
      field("afterPay", &T::after_pay, Need::Default),
  };
};

}  // namespace pos_core::json
