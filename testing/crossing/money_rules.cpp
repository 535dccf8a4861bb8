#include "crossing/money_rules.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <stdexcept>

#include "pos_core/base/decimal.hpp"
#include "pos_core/base/money.hpp"
#include "pos_core/json/value.hpp"
#include "restaurant_core/bill/quote.hpp"
#include "restaurant_core/bill/request.hpp"
#include "restaurant_core/engine/model.hpp"
#include "restaurant_core/store/bill.hpp"
#include "restaurant_core/store/orders.hpp"

namespace crossing {

namespace json = pos_core::json;
using pos_core::Decimal;
using pos_core::db::Connection;
using Rows = std::vector<std::vector<std::string>>;

namespace {

Rows rows(SampleTill& till, const std::string& sql) {
  auto read = till.r().app().with_db([&](Connection& conn) -> pos_core::Result<Rows> {
    auto st = TRY(conn.prepare(sql));
    Rows out;
    while (TRY(st.step())) {
      std::vector<std::string> row;
      for (int i = 0; i < st.column_count(); ++i) row.push_back(st.is_null(i) ? std::string("null") : st.text(i));
      out.push_back(std::move(row));
    }
    return out;
  });
  if (!read) throw std::runtime_error("money rules: " + sql + ": " + read.error().message);
  return std::move(*read);
}

std::string money(const Decimal& d) { return pos_core::money::fmt(d, 2); }
Decimal minor(std::string_view text) { return Decimal::from_minor(std::stoll(std::string(text)), 2); }

// What an order's figures are, read from its rows.
struct Figures {
  std::string status;
  Decimal charges;        // its live lines with VAT
  Decimal receipts_net;   // its sales less the returns against them
  Decimal receipts;       // its sales
  Decimal held_here;      // payments held on its bill, of this till
  Decimal held_elsewhere; // of another device
  std::string lines;      // "L1 1x68.00 sent; ..." for the digest
  std::string table;
  std::string paid_parts;
};

const Decimal kVat = *Decimal::from_text("1.15");

Figures figures_of(SampleTill& till, const std::string& order) {
  Figures f;
  auto read = till.r().db([&](Connection& conn) -> restaurant_core::RestResult<void> {
    auto row = TRY(restaurant_core::store::load_order(conn, order));
    if (!row) return {};
    const auto& state = row->state;
    f.status = state.status;
    f.table = state.table.value_or("-");
    Decimal sub;
    for (const auto& line : state.lines) {
      const Decimal amount = TRY(restaurant_core::engine::model::line_amount(line));
      sub += amount;
      f.lines += fmt::format("{}{} {} {}x{} {}", f.lines.empty() ? "" : "; ", line.line_id, line.item_code,
                             line.qty.to_string(), line.rate.to_string(), line.status);
      if (line.share_count > 1) f.lines += fmt::format(" in {} shares", line.share_count);
    }
    f.charges = (sub * kVat).round_dp(2);
    auto bill = TRY(restaurant_core::store::load_stored_bill(conn, order));
    if (bill) {
      f.held_here = restaurant_core::store::taken(*bill);
      f.held_elsewhere = restaurant_core::store::taken_elsewhere(*bill);
      for (const auto& [part, invoice] : bill->paid) f.paid_parts += (f.paid_parts.empty() ? "" : ",") + part;
    }
    return {};
  });
  if (!read) throw std::runtime_error("money rules: order " + order + ": " + read.error().message);
  const std::string sales =
      "SELECT invoice_local_id FROM rest_invoice_lines WHERE order_local_id = '" + order + "'";
  const Rows net = rows(till, "SELECT (SELECT COALESCE(SUM(rounded_total_minor), 0) FROM sales_invoice WHERE is_return = 0 "
                              "AND local_id IN (" + sales + ")) + (SELECT COALESCE(SUM(rounded_total_minor), 0) FROM "
                              "sales_invoice WHERE is_return = 1 AND return_against_local_id IN (" + sales + "))");
  f.receipts_net = minor(net.at(0).at(0));
  const Rows gross = rows(till, "SELECT COALESCE(SUM(rounded_total_minor), 0) FROM sales_invoice WHERE is_return = 0 "
                                "AND local_id IN (" + sales + ")");
  f.receipts = minor(gross.at(0).at(0));
  return f;
}

std::vector<std::string> orders_of(SampleTill& till) {
  std::vector<std::string> out;
  for (const auto& row : rows(till, "SELECT local_id FROM rest_order ORDER BY local_id")) out.push_back(row.at(0));
  return out;
}

bool open_status(std::string_view s) { return s == "open" || s == "billed" || s == "draft"; }

// The X report's payments by mode against the receipts' payments net by
// mode and the payments held on bills; none when they agree.
std::optional<std::string> x_report_problem(SampleTill& till) {
  std::map<std::string, Decimal> books;
  for (const auto& row : rows(till, "SELECT mode_of_payment, SUM(amount_minor) FROM sales_invoice_payment GROUP BY "
                                    "mode_of_payment"))
    books[row.at(0)] += minor(row.at(1));
  for (const auto& row : rows(till, "SELECT payments_json FROM rest_bill")) {
    auto list = json::parse(row.at(0));
    if (!list || !list->is_array()) continue;
    for (const json::Value& p : list->as_array()) {
      const json::Value* mode = p.find("mode_of_payment");
      const json::Value* amount = p.find("amount");
      if (mode && mode->is_string() && amount && amount->is_string())
        books[mode->as_string()] += *Decimal::from_text(amount->as_string());
    }
  }
  std::erase_if(books, [](const auto& m) { return m.second.is_zero(); });
  std::map<std::string, Decimal> x;
  auto report = till.r().day_report(std::nullopt, false);
  if (report) {
    for (const auto& p : report->report.payments) x[p.label] += *Decimal::from_text(p.amount);
  } else if (!books.empty()) {
    return "no X report (" + report.error().message + ") with payments taken";
  }
  std::erase_if(x, [](const auto& m) { return m.second.is_zero(); });
  if (x == books) return std::nullopt;
  const auto list = [](const std::map<std::string, Decimal>& m) {
    std::string out;
    for (const auto& [mode, amount] : m) out += (out.empty() ? "" : ", ") + mode + " " + money(amount);
    return out.empty() ? std::string("none") : out;
  };
  return "the X report's payments are " + list(x) + ", the receipts net and the shares held " + list(books);
}

// The bill screen's road to pay what is due on an open order: each due part
// of the split its bill is locked in, else the whole bill, by card.
}  // namespace

std::vector<std::string> pay_due(SampleTill& till, const std::string& order) {
  std::vector<std::string> broken;
  auto whole = till.bill(R"({"mode":"none"})", order);
  if (!whole) return {order + ": the bill screen does not open: " + whole.error().message};
  const bool locked = whole->locked;
  const std::string split = locked ? json::to_string(json::Codec<restaurant_core::bill::SplitRequest>::write(whole->split)) : R"({"mode":"none"})";
  auto view = locked ? till.bill(split, order) : std::move(whole);
  if (!view) return {order + ": the bill screen does not open its split: " + view.error().message};
  std::vector<std::pair<std::string, std::string>> due;
  if (view->equal_amounts) {
    for (std::size_t i = 0; i < view->equal_amounts->size(); ++i) {
      const std::string id = fmt::format("part-{}", i + 1);
      if (std::find(view->paid_parts.begin(), view->paid_parts.end(), id) == view->paid_parts.end())
        due.emplace_back(id, (*view->equal_amounts)[i]);
    }
  } else {
    for (const auto& part : view->parts)
      if (!part.paid) due.emplace_back(part.id, part.quote.payable);
  }
  if (due.empty() && restaurant_core::bill::dec(view->due).is_positive())
    broken.push_back(fmt::format("{}: {} due and no part of its bill to pay it in", order, view->due));
  for (const auto& [part, amount] : due) {
    const Outcome paid = till.settle(split, part, R"([{"modeOfPayment":"Card","amount":")" + amount +
                                                      R"(","reference":"slip 11"}])", "", order);
    if (!paid.ok) broken.push_back(order + ": " + part + " (" + amount + " due) cannot be paid: " + paid.text);
  }
  return broken;
}

std::vector<std::string> money_rules(SampleTill& till) {
  till.service().drain();
  std::vector<std::string> broken;
  if (auto x = x_report_problem(till)) broken.push_back(*x);
  const auto sound_when_done = [&](const std::string& order, const Figures& f) {
    if (f.status == "paid" || f.status == "closed") {
      // A closed order's guest has left: a return of its bill after the
      // close is a refund, booked as a return, and the order stays closed.
      const Decimal& taken = f.status == "closed" ? f.receipts : f.receipts_net;
      if (taken != f.charges)
        broken.push_back(fmt::format("{} {}: receipts{} {}, its dishes charge {}", order, f.status,
                                     f.status == "closed" ? "" : " net of returns", money(taken), money(f.charges)));
      if (!(f.held_here + f.held_elsewhere).is_zero())
        broken.push_back(fmt::format("{} {}: {} held on its bill", order, f.status,
                                     money(f.held_here + f.held_elsewhere)));
    } else if (f.status == "void") {
      if (!f.receipts_net.is_zero())
        broken.push_back(fmt::format("{} void: receipts net of returns {}", order, money(f.receipts_net)));
      if (!f.held_here.is_zero())
        broken.push_back(fmt::format("{} void: {} held on its bill", order, money(f.held_here)));
    }
  };
  for (const std::string& order : orders_of(till)) {
    const Figures f = figures_of(till, order);
    if (!open_status(f.status)) {
      sound_when_done(order, f);
      continue;
    }
    auto view = till.bill(R"({"mode":"none"})", order);
    if (!view) {
      broken.push_back(order + " " + f.status + ": the bill screen does not open: " + view.error().message);
      continue;
    }
    const Decimal paid = restaurant_core::bill::dec(view->paid);
    const Decimal due = restaurant_core::bill::dec(view->due);
    if (paid + due != f.charges)
      broken.push_back(fmt::format("{} {}: paid {} and due {} on its bill, its dishes charge {}", order, f.status,
                                   money(paid), money(due), money(f.charges)));
    auto unpaid = pay_due(till, order);
    broken.insert(broken.end(), unpaid.begin(), unpaid.end());
    const Figures after = figures_of(till, order);
    if (after.status != "paid") {
      broken.push_back(fmt::format("{}: {} after what was due was paid ({} taken, its dishes charge {})", order,
                                   after.status, money(after.receipts_net), money(after.charges)));
      continue;
    }
    sound_when_done(order, after);
  }
  if (auto x = x_report_problem(till)) broken.push_back("once the rest was paid, " + *x);
  return broken;
}

std::string digest(SampleTill& till) {
  till.service().drain();
  std::string out;
  for (const auto& row : rows(till, "SELECT (SELECT COUNT(*) FROM sales_invoice WHERE is_return = 0), (SELECT COUNT(*) "
                                    "FROM sales_invoice WHERE is_return = 1), (SELECT COUNT(*) FROM sales_invoice_payment "
                                    "WHERE amount_minor < 0), (SELECT COUNT(*) FROM sync_outbox)"))
    out += fmt::format("sales {}, returns {}, refund rows {}, outbox {}", row[0], row[1], row[2], row[3]);
  out += "; audit";
  // A manager's PIN checked for a command stays checked whatever the command
  // then does.
  for (const auto& row : rows(till, "SELECT event_type, COUNT(*) FROM audit_event WHERE event_type <> "
                                    "'cashier_pin_verified' GROUP BY event_type ORDER BY event_type"))
    out += " " + row[0] + " " + row[1];
  out += "; receipts";
  for (const auto& row : rows(till, "SELECT i.offline_number, i.is_return, i.rounded_total_minor, "
                                    "COALESCE(l.order_local_id, '-') FROM sales_invoice i LEFT JOIN rest_invoice_lines l "
                                    "ON l.invoice_local_id = i.local_id ORDER BY i.offline_number"))
    out += " " + row[0] + (row[1] == "1" ? " return " : " ") + money(minor(row[2])) + " " + row[3];
  for (const std::string& order : orders_of(till)) {
    const Figures f = figures_of(till, order);
    out += fmt::format("; {} {} at {}: {}; paid parts [{}], held {}", order, f.status, f.table, f.lines, f.paid_parts,
                       money(f.held_here + f.held_elsewhere));
  }
  return out;
}

}  // namespace crossing
