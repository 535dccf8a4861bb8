// The bilingual sales receipt of a settled bill: the stored invoice as the
// POS core shows it (`ReceiptData`), with what only the restaurant knows:
// the order it settled (table, order number, service provider; an order
// without a table by its number and guest, `guest_rows`), the notes
// and parent links of its rows, the service-charge and tip rows, and the
// House Account block.
//
// `receipt_doc` lays the receipt out block by block. A copy printed again
// starts with "REPRINT"; amounts are printed as the invoice view gives them.
// Service-charge rows are the rows whose recorded note carries a percent
// or, when no note carries one, the rows of the configured service-charge
// item; the tips item's rows become "Tip". Both are set aside and printed
// after the items.
//
// Plain values and a pure function; safe from any thread.
#pragma once

#include <optional>
#include <string>

#include "pos_core/types/receipt_data.hpp"
#include "restaurant_core/printing/bill_docs.hpp"
#include "restaurant_core/printing/doc.hpp"
#include "restaurant_core/orders/record.hpp"
#include "restaurant_core/bill/settle.hpp"

namespace restaurant_core::printing {

// What the outlet's restaurant settings say about receipts.
struct ReceiptSettings {
  std::optional<std::string> service_item;
  std::optional<std::string> service_percent;
  std::optional<std::string> tips_item;
  bool party_lines = false;
};

ReceiptSettings receipt_settings(const pos_core::json::Value& settings);

struct ReceiptParts {
  const pos_core::types::ReceiptData& data;
  const std::optional<settle::InvoiceLines>& lines;
  const std::optional<record::OrderRecord>& order;
  const PrintSetup& setup;
  const ReceiptSettings& settings;
  const std::optional<std::string>& cashier_name;
};

doc::Doc receipt_doc(const ReceiptParts& parts);

}  // namespace restaurant_core::printing
