// The business day's X report (the day so far) and Z report (the day
// closed) as one record, DayReport, with its parts.
//
// Amounts are decimal texts already formatted for printing; counts are
// unsigned. `dec` reads such a text back: trimmed and parsed, zero when it
// is empty or does not parse; it never fails. Plain values; safe to copy
// between threads.
//
// `build` makes the report of one shift from the till's local records (the
// shift's invoices that the server has not refused, their lines, taxes,
// payments and orders, the audit log, the expenses and the House Account
// records): "X" while the shift is open, "Z" once it is closed. A return
// without a settlement link of its own (a void's refund) belongs to the
// order of the sale it returns (store/receipts.hpp): its bill row names that
// order and its provider takes it in the provider sales. The sales
// the server refused are counted apart and their payments are in the
// payments and the drawer; while the shift is open, so are the shares of
// bills paid in equal parts not invoiced yet. The payments and the drawer
// count what this drawer took (pos_core repo/shift.hpp `drawer_takings`): a
// share another device took for a bill this till invoiced is left out, one
// this till took for a bill invoiced elsewhere is in. It only
// reads, takes no lock and keeps no state; run it inside one database task.
// Unreadable stored values never fail it (they count as zero or are shown as
// stored); database failures are Internal "database error: " + the text.
//
// `close_record` is the detail of the shift's newest "day_closed" audit row:
// none without a row, JSON null when the stored text is not JSON.
//
// The JSON form (camelCase keys, in the order of the Record tables below)
// is what the interface receives; `credit` is left out when there is none.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos_core/base/clock.hpp"
#include "pos_core/base/decimal.hpp"
#include "pos_core/db/connection.hpp"
#include "pos_core/json/record.hpp"
#include "pos_core/json/value.hpp"
#include "pos_core/repo/profile.hpp"
#include "pos_core/types/views.hpp"
#include "restaurant_core/error.hpp"
#include "restaurant_core/day/provider_sales.hpp"

namespace restaurant_core::day_report {

struct Amount {
  std::string label;
  std::string amount;
  bool operator==(const Amount&) const = default;
};

struct OverrideCount {
  std::string kind;
  std::uint32_t count = 0;
  bool operator==(const OverrideCount&) const = default;
};

struct ChannelTotal {
  std::string order_type;
  std::optional<std::string> platform;
  std::uint32_t bills = 0;
  std::string amount;
  bool operator==(const ChannelTotal&) const = default;
};

struct ItemTotal {
  std::string name;
  std::optional<std::string> name_ar;
  std::string qty;
  std::string amount;
  std::string key{};  // the item code
  bool operator==(const ItemTotal&) const = default;
};

struct BusinessDayTotal {
  std::string date;  // "YYYY-MM-DD"
  std::uint32_t bills = 0;
  std::string total;
  bool operator==(const BusinessDayTotal&) const = default;
};

struct BillRow {
  std::string invoice_local_id;
  std::string receipt_no;
  std::string at;             // posting date, " ", hours and minutes
  std::string business_date;  // empty when it cannot be worked out
  std::optional<std::string> order;
  std::optional<std::string> order_type;
  std::string total;
  bool is_return = false;
  std::vector<std::string> modes;
  // Some of the bill is on a House Account (added later: a stored report
  // without it reads as none).
  bool on_account = false;
  bool operator==(const BillRow&) const = default;
};

struct ExpenseLine {
  std::string expense_no;
  std::optional<std::string> paid_to;
  std::optional<std::string> bill_no;
  std::string categories;
  std::string mode_of_payment;
  std::string amount;  // at the expense's own currency precision
  std::string local_id{};
  std::string categories_ar{};
  bool cash = false;
  // A bill photo is kept with the expense (added later: a stored report
  // without it reads as none).
  bool has_photo = false;
  bool operator==(const ExpenseLine&) const = default;
};

struct CreditSection {
  std::uint32_t sold_count = 0;
  std::string sold;
  std::uint32_t collected_count = 0;
  std::vector<Amount> collected;  // label: the mode of payment
  std::string collected_cash;
  std::uint32_t cancelled_count = 0;
  std::string cancelled_to_account;
  std::string refunded_cash;
  bool operator==(const CreditSection&) const = default;
};

using pos_core::types::ShiftAmount;
using provider_sales::ProviderSale;

struct DayReport {
  std::string kind;  // "X" or "Z"
  std::string shift_number;
  std::string business_date_from;
  std::string business_date_to;
  std::string business_day_start;  // "HH:MM"
  std::string opened_at;
  std::optional<std::string> closed_at;
  std::string printed_at;
  std::string profile_name;
  std::string device_short;
  std::optional<std::string> closed_by;
  std::optional<std::string> approved_by;
  std::string currency;
  bool taxed = false;
  std::uint32_t bills = 0;
  std::string discounts;
  std::string service_charge;
  std::string tips;
  std::string net_sales;
  std::vector<Amount> tax_rows;
  std::string rounding;
  std::string sales_total;
  std::uint32_t refunds_count = 0;
  std::string refunds_total;
  std::string net_total;
  std::vector<Amount> payments;
  std::vector<ProviderSale> provider_sales;
  std::uint32_t provider_sales_bills = 0;
  std::string provider_sales_total;
  std::uint32_t voids_count = 0;
  std::string voids_amount;
  std::vector<OverrideCount> overrides;
  std::vector<ChannelTotal> channels;
  std::vector<ItemTotal> items;
  bool item_sales_shown = false;
  std::vector<BusinessDayTotal> business_days;
  std::string cash_mode;
  std::string cash_label;
  std::string opening_float;
  std::vector<ShiftAmount> expected;
  std::optional<std::vector<ShiftAmount>> counted;
  std::optional<std::vector<ShiftAmount>> difference;
  std::uint32_t carried_orders = 0;
  std::string carried_amount;
  std::optional<std::string> notes;
  std::vector<ExpenseLine> expenses;
  std::vector<Amount> expenses_by_mode;
  std::string expenses_total;
  std::string expected_cash;
  std::string cash_sales;
  std::string cash_expenses;
  std::optional<CreditSection> credit;
  // Members added after the first printed layout; their place in the JSON
  // is given by the Record table.
  std::string shift_local_id;
  std::string device_name;
  std::string opened_by;
  std::uint32_t precision = 2;
  std::string gross;
  std::string tax_total;
  std::string voids_qty;
  std::vector<BillRow> bill_list;
  std::string net_cash;
  // Sales the server refused: left out of the sales figures, but their
  // payments are in the drawer (payments, expected) until they are retried.
  std::uint32_t refused_count = 0;
  std::string refused_total{};
  // Shares of bills paid in equal parts whose one invoice is not made yet:
  // their payments are in the drawer too.
  std::uint32_t open_bills = 0;
  std::string open_bills_total{};
  // What went back to guests, mode by mode: the return invoices' payments,
  // the shares of voided bills given back before any invoice (those apart as
  // well: how many bills and how much) and, last, what returns credited back
  // to House Accounts (money_taken::kAccountMode). Together they are the
  // refunds (`refunds_total`, negative) and the bill refunds.
  std::vector<Amount> refunds_by_mode{};
  std::uint32_t bill_refunds = 0;
  std::string bill_refunds_total{};
  // What went on House Accounts, as money taken (money_taken::on_account:
  // sales' parts less what returns credited back), and how many sales put
  // any there. With `payments` it adds up to `net_total` when no money is
  // held apart (refused sales, open bills, shares of a bill paid on several
  // devices of the outlet, which `payments` counts in the drawer that took
  // them).
  std::string on_account{};
  std::uint32_t on_account_bills = 0;
  bool operator==(const DayReport&) const = default;
};

pos_core::Decimal dec(std::string_view text);

// One sold line's gross and its own discount. Stored amounts already carry
// the share of the bill discount spread on the line (`bill_share`), which
// the bill's discount counts: the gross is the amount before that share,
// plus the line's own discount (a discount percentage that priced it below
// the list rate: list rate x qty less the amount before the bill's share,
// never below 0). A return counts at its amount, with no discount.
struct LineFigures {
  pos_core::Decimal gross;
  pos_core::Decimal discount;
};
LineFigures line_figures(bool is_return, const pos_core::Decimal& qty, const pos_core::Decimal& list_rate,
                         const pos_core::Decimal& amount, const pos_core::Decimal& bill_share,
                         std::string_view discount_percentage);

// The payments taken on bills paid in equal parts whose invoice is not made
// yet (the payment rows of every stored bill progress), by mode in the order
// met, with the number of such bills.
struct HeldPayments {
  std::vector<std::pair<std::string, pos_core::Decimal>> by_mode;
  std::uint32_t bills = 0;
  pos_core::Decimal total;
};
RestResult<HeldPayments> held_payments(pos_core::db::Connection& conn);
// The shift's expected amounts with the held payments added, mode by mode
// (a mode not listed yet is appended).
std::vector<ShiftAmount> with_held(std::vector<ShiftAmount> expected, const HeldPayments& held,
                                   std::uint32_t precision);

// The refunds of a shift by mode (the return invoices' payment rows, then
// the shares given back by voids, money_taken::bill_refunds of the shift's
// span, then the returns' credits to House Accounts), with the number and
// total of those voided bills.
struct Refunds {
  std::vector<std::pair<std::string, pos_core::Decimal>> by_mode;
  std::uint32_t bills = 0;
  pos_core::Decimal bills_total;
};
RestResult<Refunds> refunds_of(pos_core::db::Connection& conn, const pos_core::types::ShiftView& shift);

RestResult<DayReport> build(pos_core::db::Connection& conn, std::string_view device_name,
                            std::string_view device_short, const pos_core::repo::profile::Profile& profile,
                            const pos_core::clock::Clock& clock, const pos_core::types::ShiftView& shift);

RestResult<std::optional<pos_core::json::Value>> close_record(pos_core::db::Connection& conn,
                                                              std::string_view shift_local_id);

// A stored UTC time as the site's local "%Y-%m-%d %H:%M"; the text as stored when unreadable.
std::string local_text(const pos_core::repo::profile::Profile& profile, const pos_core::clock::Clock& clock,
                       std::string_view text);

// The staff member's full name, or the user id itself when no full name is known; none for a
// blank id.
RestResult<std::optional<std::string>> name_of(pos_core::db::Connection& conn, const std::optional<std::string>& id);

// The sections read beside the invoices.
struct AuditRow {
  pos_core::json::Value detail;  // null when the stored text is not JSON
  std::optional<std::string> actor;
};
RestResult<std::vector<AuditRow>> audit_rows(pos_core::db::Connection& conn, std::string_view event_type,
                                             std::string_view from, const std::optional<std::string>& to);

struct ExpenseSection {
  std::vector<ExpenseLine> lines;
  pos_core::Decimal total;
  std::vector<Amount> by_mode;
};
// The shift's live expenses in recording order, their total and the total
// of each mode of payment (first appearance order).
RestResult<ExpenseSection> expense_lines(pos_core::db::Connection& conn,
                                         const pos_core::repo::profile::Profile& profile,
                                         std::string_view shift_local_id, std::uint32_t precision);

// A mode of payment counted as drawer cash: a cash mode of the profile that
// is not the service-provider mode.
bool cash_mode_of(const pos_core::repo::profile::Profile& profile, const std::optional<std::string>& provider_mode,
                  std::string_view mode);

struct Cancels {
  std::uint32_t count = 0;
  pos_core::Decimal refunded;  // positive
};
RestResult<Cancels> cancels_of(pos_core::db::Connection& conn, std::string_view shift_local_id,
                               std::uint32_t precision, const std::optional<std::string>& provider_mode,
                               const pos_core::repo::profile::Profile& profile);
std::optional<CreditSection> credit_section(const pos_core::types::ShiftView& shift, std::uint32_t precision,
                                            const std::optional<std::string>& provider_mode,
                                            const pos_core::repo::profile::Profile& profile,
                                            const Cancels& cancels);

}  // namespace restaurant_core::day_report

namespace pos_core::json {

#define TAVELO_DAY_RECORD(Type, ...)                          \
  template <>                                                 \
  struct Record<restaurant_core::day_report::Type> {          \
    using T = restaurant_core::day_report::Type;              \
    static constexpr std::string_view name = #Type;           \
    static constexpr auto fields = std::tuple{__VA_ARGS__};   \
  };

TAVELO_DAY_RECORD(Amount, field("label", &T::label, Need::Required), field("amount", &T::amount, Need::Required))
TAVELO_DAY_RECORD(OverrideCount, field("kind", &T::kind, Need::Required), field("count", &T::count, Need::Required))
TAVELO_DAY_RECORD(ChannelTotal, field("orderType", &T::order_type, Need::Required),
                  field("platform", &T::platform, Need::Optional), field("bills", &T::bills, Need::Required),
                  field("amount", &T::amount, Need::Required))
TAVELO_DAY_RECORD(ItemTotal, field("key", &T::key, Need::Required), field("name", &T::name, Need::Required),
                  field("nameAr", &T::name_ar, Need::Optional), field("qty", &T::qty, Need::Required),
                  field("amount", &T::amount, Need::Required))
TAVELO_DAY_RECORD(BillRow, field("invoiceLocalId", &T::invoice_local_id, Need::Required),
                  field("receiptNo", &T::receipt_no, Need::Required), field("at", &T::at, Need::Required),
                  field("businessDate", &T::business_date, Need::Required),
                  field("order", &T::order, Need::Optional), field("orderType", &T::order_type, Need::Optional),
                  field("total", &T::total, Need::Required), field("isReturn", &T::is_return, Need::Required),
                  field("modes", &T::modes, Need::Required), field("onAccount", &T::on_account, Need::Default))
TAVELO_DAY_RECORD(BusinessDayTotal, field("date", &T::date, Need::Required), field("bills", &T::bills, Need::Required),
                  field("total", &T::total, Need::Required))
TAVELO_DAY_RECORD(ExpenseLine, field("localId", &T::local_id, Need::Required),
                  field("expenseNo", &T::expense_no, Need::Required), field("paidTo", &T::paid_to, Need::Optional),
                  field("billNo", &T::bill_no, Need::Optional), field("categories", &T::categories, Need::Required),
                  field("categoriesAr", &T::categories_ar, Need::Required),
                  field("modeOfPayment", &T::mode_of_payment, Need::Required), field("cash", &T::cash, Need::Required),
                  field("amount", &T::amount, Need::Required), field("hasPhoto", &T::has_photo, Need::Default))
TAVELO_DAY_RECORD(CreditSection, field("soldCount", &T::sold_count, Need::Required),
                  field("sold", &T::sold, Need::Required), field("collectedCount", &T::collected_count, Need::Required),
                  field("collected", &T::collected, Need::Required),
                  field("collectedCash", &T::collected_cash, Need::Required),
                  field("cancelledCount", &T::cancelled_count, Need::Required),
                  field("cancelledToAccount", &T::cancelled_to_account, Need::Required),
                  field("refundedCash", &T::refunded_cash, Need::Required))
TAVELO_DAY_RECORD(
    DayReport, field("kind", &T::kind, Need::Required), field("shiftLocalId", &T::shift_local_id, Need::Required),
    field("shiftNumber", &T::shift_number, Need::Required),
    field("businessDateFrom", &T::business_date_from, Need::Required),
    field("businessDateTo", &T::business_date_to, Need::Required),
    field("businessDayStart", &T::business_day_start, Need::Required),
    field("openedAt", &T::opened_at, Need::Required), field("closedAt", &T::closed_at, Need::Optional),
    field("printedAt", &T::printed_at, Need::Required), field("profileName", &T::profile_name, Need::Required),
    field("deviceName", &T::device_name, Need::Required), field("deviceShort", &T::device_short, Need::Required),
    field("openedBy", &T::opened_by, Need::Required), field("closedBy", &T::closed_by, Need::Optional),
    field("approvedBy", &T::approved_by, Need::Optional), field("currency", &T::currency, Need::Required),
    field("precision", &T::precision, Need::Required), field("taxed", &T::taxed, Need::Required),
    field("bills", &T::bills, Need::Required), field("gross", &T::gross, Need::Required),
    field("discounts", &T::discounts, Need::Required), field("serviceCharge", &T::service_charge, Need::Required),
    field("tips", &T::tips, Need::Required), field("netSales", &T::net_sales, Need::Required),
    field("taxRows", &T::tax_rows, Need::Required), field("taxTotal", &T::tax_total, Need::Required),
    field("rounding", &T::rounding, Need::Required), field("salesTotal", &T::sales_total, Need::Required),
    field("refundsCount", &T::refunds_count, Need::Required),
    field("refundsTotal", &T::refunds_total, Need::Required), field("netTotal", &T::net_total, Need::Required),
    field("payments", &T::payments, Need::Required), field("providerSales", &T::provider_sales, Need::Required),
    field("providerSalesBills", &T::provider_sales_bills, Need::Required),
    field("providerSalesTotal", &T::provider_sales_total, Need::Required),
    field("voidsCount", &T::voids_count, Need::Required), field("voidsQty", &T::voids_qty, Need::Required),
    field("voidsAmount", &T::voids_amount, Need::Required), field("overrides", &T::overrides, Need::Required),
    field("channels", &T::channels, Need::Required), field("items", &T::items, Need::Required),
    field("itemSalesShown", &T::item_sales_shown, Need::Required), field("billList", &T::bill_list, Need::Required),
    field("businessDays", &T::business_days, Need::Required), field("cashMode", &T::cash_mode, Need::Required),
    field("openingFloat", &T::opening_float, Need::Required), field("expected", &T::expected, Need::Required),
    field("counted", &T::counted, Need::Optional), field("difference", &T::difference, Need::Optional),
    field("carriedOrders", &T::carried_orders, Need::Required),
    field("carriedAmount", &T::carried_amount, Need::Required), field("notes", &T::notes, Need::Optional),
    field("expenses", &T::expenses, Need::Required), field("expensesTotal", &T::expenses_total, Need::Required),
    field("expensesByMode", &T::expenses_by_mode, Need::Required),
    field("expectedCash", &T::expected_cash, Need::Required), field("cashSales", &T::cash_sales, Need::Required),
    field("cashExpenses", &T::cash_expenses, Need::Required), field("netCash", &T::net_cash, Need::Required),
    field("cashLabel", &T::cash_label, Need::Required), field("refusedCount", &T::refused_count, Need::Default),
    field("refusedTotal", &T::refused_total, Need::Default), field("openBills", &T::open_bills, Need::Default),
    field("openBillsTotal", &T::open_bills_total, Need::Default),
    field("refundsByMode", &T::refunds_by_mode, Need::Default), field("billRefunds", &T::bill_refunds, Need::Default),
    field("billRefundsTotal", &T::bill_refunds_total, Need::Default),
    field("onAccount", &T::on_account, Need::Default), field("onAccountBills", &T::on_account_bills, Need::Default),
    field("credit", &T::credit, Need::Optional).skip_null())

#undef TAVELO_DAY_RECORD

}  // namespace pos_core::json
