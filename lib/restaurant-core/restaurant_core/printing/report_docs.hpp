// The business day's X and Z reports and the six sales reports as printable
// documents.
//
// `day_report_doc` lays a DayReport out as "DAY CLOSE - SALES REPORT" (a Z
// report) or "SALES SO FAR (DAY OPEN)" (any other kind): the heading, the
// totals, the payment modes, the House Account part, the numbered provider,
// channel and item sections (numbered 3 on in the order they print, leaving
// out those with nothing to show), cash and card, voids and refunds, the
// expenses and the closing line (the close's note, English as stored; a note
// that holds Arabic printed sentence run by sentence run, so that its Arabic
// reads right to left and its English left to right). `sales_report_doc` lays a SalesReport out
// as the report of one SalesReportKind. Every label has its Arabic line, a
// payment mode in it by the outlet's Arabic name (`modes`,
// doc::mode_names; the mode itself without one); the document is bilingual
// when the company data has Arabic texts. Business dates print as
// "YYYY-MM-DD", as the times beside them do. The records
// carry their amounts formatted; only the item and category totals are
// summed here.
//
// Pure functions; safe from any thread.
#pragma once

#include "pos_core/types/profile_view.hpp"
#include "restaurant_core/day/day_report.hpp"
#include "restaurant_core/printing/doc.hpp"
#include "restaurant_core/day/sales_report.hpp"

namespace restaurant_core::printing {

doc::Doc day_report_doc(const day_report::DayReport& report, const pos_core::types::CompanyView& company,
                        const doc::ModeNames& modes = {});

doc::Doc sales_report_doc(const sales_report::SalesReport& report, sales_report::SalesReportKind kind,
                          const pos_core::types::CompanyView& company, const doc::ModeNames& modes = {});

}  // namespace restaurant_core::printing
