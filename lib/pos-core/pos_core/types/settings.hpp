// The till's local settings record, stored as one JSON object under the key
// "app_settings" of the `settings` table.
//
// Reading is strict (an unreadable object is refused with the reader's
// message); the settings store turns any refusal into the defaults. Four keys
// are required in the stored object; every other key and every key of the
// part records falls back to its default when absent.
//
// Plain values; safe to copy between threads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pos_core/json/record.hpp"

namespace pos_core::types {

// JSON carries the words listed further down, not these positions. Enumerators may change places
// freely, but changing a word makes an object stored with the old word unreadable.
enum class ReceiptLanguage { Bilingual, En, Ar };
enum class UiLanguage { En, Ar };
enum class DisplayLanguage { En, Ar, Bilingual };
enum class StockPolicy { Warn, Block };
enum class DrawerConnection { Printer, Network };
enum class ScaleValueType { Weight, Price };

// The initialisers double as the fallbacks for absent keys. A stored part of {"enabled":true}
// still ends up with the ten prefixes and a plu_length of 5.
struct ScaleBarcodeSettings {
  bool enabled = false;
  std::vector<std::string> prefixes{"20", "21", "22", "23", "24", "25", "26", "27", "28", "29"};
  std::uint32_t plu_length = 5;
  ScaleValueType value_type = ScaleValueType::Weight;
  // None is a state of its own and differs from 0, so test for a value before reading it.
  std::optional<std::uint32_t> value_decimals;

  // Empty braces run the member initialisers, so the result holds the ten prefixes and not an
  // empty list.
  static ScaleBarcodeSettings defaults() { return {}; }
  bool operator==(const ScaleBarcodeSettings&) const = default;
};

struct CashDrawerSettings {
  bool enabled = false;
  DrawerConnection connection = DrawerConnection::Printer;
  // Nothing in this record ties host to connection. A Network drawer can be read with no host, so
  // code that uses it must check first.
  std::optional<std::string> host;
  std::optional<std::string> printer_name;
  std::uint32_t port = 9100;
  bool open_on_cash = true;
  bool operator==(const CashDrawerSettings&) const = default;
};

struct CustomerDisplaySettings {
  bool enabled = false;
  std::optional<std::string> monitor;
  bool fullscreen = true;
  DisplayLanguage language = DisplayLanguage::Bilingual;
  std::optional<std::string> welcome_message;
  bool show_promotions = true;
  bool operator==(const CustomerDisplaySettings&) const = default;
};

struct PrintingSettings {
  bool silent = false;
  std::optional<std::string> receipt_printer;
  std::optional<std::string> a4_printer;
  bool operator==(const PrintingSettings&) const = default;
};

// A default-constructed value is a complete record. A key added later needs an initialiser here
// that suits tills whose stored object lacks it.
struct Settings {
  // The sixteen-bit type sets the range accepted on reading: 65535 fits, while 65536 is refused
  // and not wrapped to 0.
  std::uint16_t receipt_width = 80;
  ReceiptLanguage receipt_language = ReceiptLanguage::Bilingual;
  bool auto_print = false;
  std::optional<std::string> receipt_footer;
  std::uint32_t sync_interval_seconds = 30;
  StockPolicy stock_policy = StockPolicy::Warn;
  ScaleBarcodeSettings scale_barcode;
  std::uint32_t auto_lock_minutes = 0;
  CashDrawerSettings cash_drawer;
  UiLanguage ui_language = UiLanguage::En;
  CustomerDisplaySettings customer_display;
  std::uint32_t near_expiry_days = 90;
  bool print_batch_on_receipt = true;
  PrintingSettings printing;
  // Equality goes down into the part records and compares prefixes in order, so the same prefixes
  // listed in another order make two settings unequal.
  bool operator==(const Settings&) const = default;
};

}  // namespace pos_core::types

namespace pos_core::json {

TAVELO_ENUM_TEXT(types::ReceiptLanguage, "ReceiptLanguage",
                 {{E::Bilingual, "bilingual"}, {E::En, "en"}, {E::Ar, "ar"}});
TAVELO_ENUM_TEXT(types::UiLanguage, "UiLanguage", {{E::En, "en"}, {E::Ar, "ar"}});
// The words match those of ReceiptLanguage, but the types are separate; a word added to one list
// is not accepted by the other.
TAVELO_ENUM_TEXT(types::DisplayLanguage, "DisplayLanguage",
                 {{E::En, "en"}, {E::Ar, "ar"}, {E::Bilingual, "bilingual"}});
// Words match by exact letter case: "Block" is refused, and the message offers `warn` or `block`
// in the order of this list.
TAVELO_ENUM_TEXT(types::StockPolicy, "StockPolicy", {{E::Warn, "warn"}, {E::Block, "block"}});
TAVELO_ENUM_TEXT(types::DrawerConnection, "DrawerConnection",
                 {{E::Printer, "printer"}, {E::Network, "network"}});
TAVELO_ENUM_TEXT(types::ScaleValueType, "ScaleValueType", {{E::Weight, "weight"}, {E::Price, "price"}});

template <>
struct Record<types::ScaleBarcodeSettings> {
  using T = types::ScaleBarcodeSettings;
  static constexpr std::string_view name = "ScaleBarcodeSettings";
  // No field here names a Need, so an empty object reads as the plain defaults.
  static constexpr auto fields = std::tuple{
      field("enabled", &T::enabled),
      field("prefixes", &T::prefixes),
      field("pluLength", &T::plu_length),
      field("valueType", &T::value_type),
      field("valueDecimals", &T::value_decimals),
  };
};

template <>
struct Record<types::CashDrawerSettings> {
  using T = types::CashDrawerSettings;
  static constexpr std::string_view name = "CashDrawerSettings";
  static constexpr auto fields = std::tuple{
      field("enabled", &T::enabled),        field("connection", &T::connection),
      field("host", &T::host),              field("printerName", &T::printer_name),
      field("port", &T::port),              field("openOnCash", &T::open_on_cash),
  };
};

template <>
struct Record<types::CustomerDisplaySettings> {
  using T = types::CustomerDisplaySettings;
  static constexpr std::string_view name = "CustomerDisplaySettings";
  static constexpr auto fields = std::tuple{
      field("enabled", &T::enabled),
      field("monitor", &T::monitor),
      field("fullscreen", &T::fullscreen),
      field("language", &T::language),
      field("welcomeMessage", &T::welcome_message),
      field("showPromotions", &T::show_promotions),
  };
};

template <>
struct Record<types::PrintingSettings> {
  using T = types::PrintingSettings;
  static constexpr std::string_view name = "PrintingSettings";
  static constexpr auto fields = std::tuple{
      field("silent", &T::silent),
      field("receiptPrinter", &T::receipt_printer),
      field("a4Printer", &T::a4_printer),
  };
};

// Stands after the records of its parts because C++ wants a specialisation declared before the
// first use that would instantiate it.
template <>
struct Record<types::Settings> {
  using T = types::Settings;
  // This text shows up in refusals, as in "expected struct Settings with 14 elements".
  static constexpr std::string_view name = "Settings";
  // A member missing from this table is neither read nor written. Renaming a key loses the stored
  // value silently when the field has a default, since the old key is then ignored as unknown; a
  // renamed required key makes the whole object refused. In the array form the fifth element is
  // the last required one, so an array must reach syncIntervalSeconds, with null standing in for
  // no footer.
  static constexpr auto fields = std::tuple{
      field("receiptWidth", &T::receipt_width, Need::Required),
      field("receiptLanguage", &T::receipt_language, Need::Required),
      field("autoPrint", &T::auto_print, Need::Required),
      field("receiptFooter", &T::receipt_footer, Need::Optional),
      field("syncIntervalSeconds", &T::sync_interval_seconds, Need::Required),
      field("stockPolicy", &T::stock_policy),
      field("scaleBarcode", &T::scale_barcode),
      field("autoLockMinutes", &T::auto_lock_minutes),
      field("cashDrawer", &T::cash_drawer),
      field("uiLanguage", &T::ui_language),
      field("customerDisplay", &T::customer_display),
      field("nearExpiryDays", &T::near_expiry_days),
      field("printBatchOnReceipt", &T::print_batch_on_receipt),
      field("printing", &T::printing),
  };
};

}  // namespace pos_core::json
