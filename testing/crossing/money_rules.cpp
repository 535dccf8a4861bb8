#include "crossing/money_rules.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <set>
#include <stdexcept>

#include "pos_core/base/decimal.hpp"
#include "pos_core/base/money.hpp"
#include "pos_core/json/value.hpp"
#include "restaurant_core/bill/quote.hpp"
#include "restaurant_core/bill/request.hpp"
#include "restaurant_core/engine/model.hpp"
#include "restaurant_core/store/bill.hpp"
#include "restaurant_core/store/orders.hpp"
#include "restaurant_core/store/relay_refusals.hpp"
#include "restaurant_testing/dishes_paid_twice.hpp"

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
  Decimal held_here;      // payments held on its bill, in this device's drawer
  Decimal held_elsewhere; // of another device, as the hub keeps them
  std::string lines;      // "L1 1x68.00 sent; ..." for the digest
  std::string table;
  std::string paid_parts;
};

const Decimal kVat = *Decimal::from_text("1.15");

// The receipts of an order in the outlet's rows: the stand-alone till's or
// the hub's own sales linked to it, the sales of paired tills the hub holds
// that name it, and the returns against any of these.
struct Receipts {
  Decimal gross, net;
};

Decimal amount_of(const std::string& text) {
  auto d = Decimal::from_text(text);
  if (!d) throw std::runtime_error("money rules: not an amount: " + text);
  return *d;
}

constexpr std::string_view kRelayedSales =
    "SELECT aggregate_local_id FROM sync_outbox WHERE origin_device_id IS NOT NULL AND aggregate_type = 'Sales "
    "Invoice' AND json_extract(payload_json, '$.is_return') = 0 AND json_extract(payload_json, "
    "'$.extensions.tavelo_restaurant.order_local_id') = ";

// The paired tills' sales the hub's relay refused, still standing: the
// guest paid twice, and the till's sale waits on both devices' lists to be
// given back; it is no receipt of the order's bill meanwhile.
std::set<std::string> standing_refusals(SampleOutlet& outlet) {
  std::set<std::string> out;
  if (!outlet.paired()) return out;
  auto refused = outlet.main().r().db(
      [](Connection& conn) { return restaurant_core::store::relay_refusals_standing(conn); });
  if (refused)
    for (const auto& r : *refused) out.insert(r.sale.invoice);
  return out;
}

Receipts receipts_of(SampleOutlet& outlet, const std::string& order) {
  SampleTill& books = outlet.main();
  const std::string own = "SELECT invoice_local_id FROM rest_invoice_lines WHERE order_local_id = '" + order + "'";
  const std::string relayed = std::string(kRelayedSales) + "'" + order + "'";
  const std::set<std::string> refused = standing_refusals(outlet);
  Receipts r;
  const Rows sold = rows(books, "SELECT COALESCE(SUM(rounded_total_minor), 0) FROM sales_invoice WHERE is_return = 0 "
                                "AND local_id IN (" + own + ")");
  const Rows returned = rows(books, "SELECT COALESCE(SUM(rounded_total_minor), 0) FROM sales_invoice WHERE "
                                    "is_return = 1 AND return_against_local_id IN (" + own + " UNION " + relayed + ")");
  r.gross = minor(sold.at(0).at(0));
  r.net = r.gross + minor(returned.at(0).at(0));
  for (const auto& row : rows(books, "SELECT json_extract(payload_json, '$.client_totals.rounded_total'), "
                                     "json_extract(payload_json, '$.is_return'), aggregate_local_id FROM sync_outbox "
                                     "WHERE origin_device_id IS NOT NULL AND aggregate_type = 'Sales Invoice' AND ("
                                     "aggregate_local_id IN (" + relayed + ") OR json_extract(payload_json, "
                                     "'$.return_against_local_id') IN (" + own + " UNION " + relayed + "))")) {
    if (row.at(1) == "0" && refused.contains(row.at(2))) continue;
    const Decimal amount = amount_of(row.at(0));
    if (row.at(1) == "0") r.gross += amount;
    r.net += amount;
  }
  return r;
}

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
  return f;
}

// A dish is paid once: no order line (whole, or the same share of it) is on
// two parts of the bill whose sales stand, as the device's bill progress
// keeps what each paid part held. Each dish paid twice, in words.
std::vector<std::string> dishes_paid_twice(SampleTill& till, const std::string& order) {
  auto standing = till.r().db([&](Connection& conn) { return restaurant_core::store::standing_bill(conn, order); });
  if (!standing) return {order + ": its bill does not read: " + standing.error().message};
  if (!*standing) return {};
  return restaurant_testing::dishes_paid_twice(order, **standing);
}

std::vector<std::string> orders_of(SampleTill& till) {
  std::vector<std::string> out;
  for (const auto& row : rows(till, "SELECT local_id FROM rest_order ORDER BY local_id")) out.push_back(row.at(0));
  return out;
}

bool open_status(std::string_view s) { return s == "open" || s == "billed" || s == "draft"; }

// The X report's payments by mode against the receipts' payments net by
// mode, the payments held on bills and the shares moved between the
// drawers (a share another device took that this till's invoice carries is
// out of its drawer, one it took that another device's invoice carries is
// in); none when they agree.
std::optional<std::string> x_report_problem(SampleTill& till) {
  std::map<std::string, Decimal> books;
  for (std::string_view table : {"sales_invoice_payment", "shift_drawer_share"})
    for (const auto& row : rows(till, fmt::format("SELECT mode_of_payment, SUM(amount_minor) FROM {} GROUP BY "
                                                  "mode_of_payment",
                                                  table)))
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

// The bill screen's road to pay what is due on an open order on one device:
// each due part of the split its bill is locked in, else the whole bill, by
// card.
std::vector<std::string> pay_due_on(SampleTill& till, const std::string& order, std::vector<Tender>* took) {
  std::vector<std::string> broken;
  const std::string where = till.name() + ": " + order;
  auto whole = till.bill(R"({"mode":"none"})", order);
  if (!whole) return {where + ": the bill screen does not open: " + whole.error().message};
  const bool locked = whole->locked;
  const std::string split = locked ? json::to_string(json::Codec<restaurant_core::bill::SplitRequest>::write(whole->split)) : R"({"mode":"none"})";
  auto view = locked ? till.bill(split, order) : std::move(whole);
  if (!view) return {where + ": the bill screen does not open its split: " + view.error().message};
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
    broken.push_back(fmt::format("{}: {} due and no part of its bill to pay it in", where, view->due));
  for (const auto& [part, amount] : due) {
    // Each slip its own reference, so that a tender is found once.
    static std::atomic<int> slips{0};
    const std::string reference = fmt::format("slip due {}", ++slips);
    const Outcome reserved = till.reserve(split, part, order);
    const Outcome paid = reserved.ok ? till.settle(split, part, R"([{"modeOfPayment":"Card","amount":")" + amount +
                                                                    R"(","reference":")" + reference + R"("}])",
                                                   "", order)
                                     : reserved;
    if (!paid.ok) broken.push_back(where + ": " + part + " (" + amount + " due) cannot be paid: " + paid.text);
    if (paid.ok && took) took->push_back({till.name(), "Card", amount, reference});
  }
  return broken;
}

// Where the rest of an order is paid: on the paired till that holds the
// bill's equal shares (a hold of the hub that does not lapse), else on the
// stand-alone till or the hub.
SampleTill& road_of(SampleOutlet& outlet, const std::string& order) {
  for (SampleTill* till : outlet.paired_tills())
    if (outlet.main().count("SELECT COUNT(*) FROM rest_bill_hold WHERE order_local_id = '" + order +
                           "' AND device_id = '" + std::string(till->as().device_id) + "' AND expires_at IS NULL") > 0)
      return *till;
  return outlet.main();
}

// Whether the hub removed `till`.
bool removed_by_hub(SampleOutlet& outlet, SampleTill& till) {
  return outlet.main().count("SELECT COUNT(*) FROM hub_terminal WHERE revoked = 1 AND device_id = '" +
                             std::string(till.as().device_id) + "'") > 0;
}

// A sync problem of a device names the order.
bool names_order(SampleTill& d, const std::string& order) {
  auto problems = d.r().sync_problems();
  if (!problems) return false;
  for (const auto& p : *problems)
    if (p.local_id == order) return true;
  return false;
}

bool shown_problem(SampleOutlet& outlet, const std::string& order) {
  for (SampleTill* d : outlet.devices())
    if (names_order(*d, order)) return true;
  return false;
}

// Money a paired till took on the order stands in its drawer: a problem
// of it is shown on both devices, the hub and each paired till that holds
// a sale of the order no return was made against.
bool shown_on_both(SampleOutlet& outlet, const std::string& order) {
  if (!names_order(outlet.main(), order)) return false;
  for (SampleTill* till : outlet.paired_tills())
    if (till->count("SELECT COUNT(*) FROM sales_invoice s JOIN rest_invoice_lines l ON l.invoice_local_id = "
                    "s.local_id WHERE s.is_return = 0 AND l.order_local_id = '" + order + "' AND NOT EXISTS "
                    "(SELECT 1 FROM sales_invoice r WHERE r.is_return = 1 AND r.return_against_local_id = "
                    "s.local_id)") > 0 &&
        !names_order(*till, order))
      return false;
  return true;
}

}  // namespace

std::vector<std::string> pay_due(SampleOutlet& outlet, const std::string& order, SampleTill* on,
                                 std::vector<Tender>* took) {
  auto broken = pay_due_on(on ? *on : road_of(outlet, order), order, took);
  const auto synced = outlet.sync();
  broken.insert(broken.end(), synced.begin(), synced.end());
  return broken;
}

std::vector<std::string> money_rules(SampleOutlet& outlet, std::vector<Tender>* took) {
  // A paired till the hub removed is no longer a device of the outlet: its
  // copies are not the hub's, its pushes are refused, and what it holds it
  // gives back on its own screen. Only its drawer is checked then
  // (tenders_stand_once).
  std::vector<SampleTill*> devices{&outlet.main()}, linked, gone;
  for (SampleTill* till : outlet.paired_tills()) (removed_by_hub(outlet, *till) ? gone : linked).push_back(till);
  devices.insert(devices.end(), linked.begin(), linked.end());
  const bool removed = !gone.empty();
  const auto of_outlet = [&](std::vector<std::string> lines) {
    for (SampleTill* till : gone)
      std::erase_if(lines, [&](const std::string& l) {
        return l.starts_with(till->name() + " still has") || l.starts_with("the hub refused documents of " + till->name()) ||
               l.starts_with(till->name() + "'s ") || l.starts_with(till->name() + " holds order");
      });
    return lines;
  };
  std::vector<std::string> broken = of_outlet(outlet.sync());
  const bool pair = outlet.paired() != nullptr;
  const auto named = [&](SampleTill& d, const std::string& text) { return pair ? d.name() + ": " + text : text; };
  for (SampleTill* d : devices)
    if (auto x = x_report_problem(*d)) broken.push_back(named(*d, *x));
  const auto each_dish_once = [&] {
    for (SampleTill* d : devices)
      for (const std::string& order : orders_of(*d))
        for (const std::string& twice : dishes_paid_twice(*d, order)) broken.push_back(named(*d, twice));
  };
  each_dish_once();
  // A sale the relay refused is no receipt only while every device lists it.
  for (const std::string& invoice : standing_refusals(outlet))
    for (SampleTill* d : devices) {
      const auto listed = d->r().relay_refusals_here();
      const bool shown = listed && std::ranges::any_of(*listed, [&](const auto& r) { return r.sale.invoice == invoice; });
      if (!shown) broken.push_back(named(*d, fmt::format("the hub's refusal of sale {} is not listed", invoice)));
    }
  const auto sound_when_done = [&](SampleTill& d, const std::string& order, const Figures& f) {
    const Receipts r = receipts_of(outlet, order);
    if (f.status == "paid" || f.status == "closed") {
      // A closed order's guest has left: a return of its bill after the
      // close is a refund, booked as a return, and the order stays closed.
      const Decimal& taken = f.status == "closed" ? r.gross : r.net;
      if (taken != f.charges)
        broken.push_back(named(d, fmt::format("{} {}: receipts{} {}, its dishes charge {}", order, f.status,
                                              f.status == "closed" ? "" : " net of returns", money(taken),
                                              money(f.charges))));
      if (!(f.held_here + f.held_elsewhere).is_zero())
        broken.push_back(named(d, fmt::format("{} {}: {} held on its bill", order, f.status,
                                              money(f.held_here + f.held_elsewhere))));
    } else if (f.status == "void") {
      if (!r.net.is_zero() && !(pair ? shown_on_both(outlet, order) : shown_problem(outlet, order)))
        broken.push_back(named(d, fmt::format("{} void: receipts net of returns {}", order, money(r.net))));
      if (!f.held_here.is_zero() && !shown_problem(outlet, order))
        broken.push_back(named(d, fmt::format("{} void: {} held on its bill", order, money(f.held_here))));
    }
  };
  if (!linked.empty()) {
    for (SampleTill* till : linked) {
      // What a paired till took is at the hub, as it holds it.
      for (const auto& row : rows(*till, "SELECT local_id, offline_number FROM sales_invoice ORDER BY offline_number"))
        if (outlet.main().count("SELECT COUNT(*) FROM sync_outbox WHERE origin_device_id IS NOT NULL AND "
                                "aggregate_type = 'Sales Invoice' AND aggregate_local_id = '" + row.at(0) + "'") == 0)
          broken.push_back(till->name() + "'s receipt " + row.at(1) + " is not at the hub");
    }
    // The other devices' shares the hub keeps are what the paired tills
    // hold (the removed one's too, until it gives them back: the hub keeps
    // them then as the till's).
    if (!removed)
      for (const std::string& order : orders_of(outlet.main())) {
        const Figures at_hub = figures_of(outlet.main(), order);
        Decimal held;
        std::string by;
        for (SampleTill* till : linked) {
          const Figures there = figures_of(*till, order);
          held += there.held_here;
          by += (by.empty() ? "" : ", ") + till->name() + " " + money(there.held_here);
        }
        if (at_hub.held_elsewhere != held)
          broken.push_back(fmt::format("{}: the hub keeps {} of the paired tills' shares on its bill, they hold {}",
                                       order, money(at_hub.held_elsewhere), by));
      }
    const auto differ = of_outlet(outlet.copies_differ());
    broken.insert(broken.end(), differ.begin(), differ.end());
  }
  // Each device's figures as they stand; then the open orders' rest paid
  // and every device's figures again.
  std::vector<std::string> open;
  for (SampleTill* d : devices)
    for (const std::string& order : orders_of(*d)) {
      const Figures f = figures_of(*d, order);
      if (!open_status(f.status)) {
        sound_when_done(*d, order, f);
        continue;
      }
      auto view = d->bill(R"({"mode":"none"})", order);
      if (!view) {
        broken.push_back(named(*d, order + " " + f.status + ": the bill screen does not open: " + view.error().message));
        continue;
      }
      const Decimal paid = restaurant_core::bill::dec(view->paid);
      const Decimal due = restaurant_core::bill::dec(view->due);
      if (paid + due != f.charges)
        broken.push_back(named(*d, fmt::format("{} {}: paid {} and due {} on its bill, its dishes charge {}", order,
                                               f.status, money(paid), money(due), money(f.charges))));
      if (std::find(open.begin(), open.end(), order) == open.end()) open.push_back(order);
    }
  for (const std::string& order : open) {
    auto unpaid = of_outlet(pay_due(outlet, order, removed ? &outlet.main() : nullptr, took));
    broken.insert(broken.end(), unpaid.begin(), unpaid.end());
    for (SampleTill* d : devices) {
      const Figures after = figures_of(*d, order);
      if (after.status != "paid") {
        const Receipts r = receipts_of(outlet, order);
        broken.push_back(named(*d, fmt::format("{}: {} after what was due was paid ({} taken, its dishes charge {})",
                                               order, after.status, money(r.net), money(after.charges))));
        continue;
      }
      sound_when_done(*d, order, after);
    }
  }
  for (SampleTill* d : devices)
    if (auto x = x_report_problem(*d)) broken.push_back(named(*d, "once the rest was paid, " + *x));
  each_dish_once();
  return broken;
}

namespace {

SampleTill* device_named(SampleOutlet& outlet, const std::string& name) {
  for (SampleTill* d : outlet.devices())
    if (d->name() == name) return d;
  return nullptr;
}

std::string sql_text(std::string_view text) {
  std::string out;
  for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out;
}

// The sync problems a device lists, in their words.
std::vector<std::string> problem_words(SampleTill& device) {
  std::vector<std::string> out;
  auto problems = device.r().sync_problems();
  if (!problems) return {"not read: " + problems.error().message};
  for (const auto& p : *problems) out.push_back(p.kind + " " + p.local_id + " " + p.error.value_or(""));
  return out;
}

}  // namespace

std::vector<std::string> tenders_stand_once(SampleOutlet& outlet, const std::vector<Tender>& took) {
  std::vector<std::string> broken;
  outlet.drain();
  SampleTill& hub = outlet.main();
  std::map<std::string, std::vector<std::string>> problems;
  for (SampleTill* d : outlet.devices()) problems[d->name()] = problem_words(*d);
  const auto named_in_problem = [&](const std::string& device, const Tender& t) {
    for (const std::string& words : problems[device])
      if (words.find(t.amount) != std::string::npos && words.find(t.mode) != std::string::npos) return true;
    return false;
  };
  for (const Tender& t : took) {
    // A tender with no slip reference (cash) is counted in its drawer only.
    if (t.reference.empty()) continue;
    const std::string what = fmt::format("{} {} by {} ({})", t.device, t.amount, t.mode, t.reference);
    // The invoices at the hub: its own and those it relayed, each once.
    const std::int64_t invoiced =
        hub.count("SELECT COUNT(*) FROM sync_outbox WHERE aggregate_type = 'Sales Invoice' AND "
                  "json_extract(payload_json, '$.is_return') = 0 AND instr(payload_json, '\"" + sql_text(t.reference) +
                  "\"') > 0");
    if (invoiced > 1) {
      broken.push_back(fmt::format("{} stands in {} invoices at the hub", what, invoiced));
      continue;
    }
    if (invoiced == 1) continue;
    SampleTill* device = device_named(outlet, t.device);
    const std::int64_t minor_amount = amount_of(t.amount).to_minor_units(2).value_or(0);
    const bool refunded =
        device && (device->count("SELECT COUNT(*) FROM audit_event WHERE event_type = 'bill_payments_refunded' AND "
                                 "instr(detail_json, '\"" + t.amount + "\"') > 0") > 0 ||
                   device->count(fmt::format("SELECT COUNT(*) FROM sales_invoice_payment p JOIN sales_invoice i ON "
                                             "i.local_id = p.invoice_local_id WHERE i.is_return = 1 AND "
                                             "p.mode_of_payment = '{}' AND p.amount_minor = {}",
                                             t.mode, -minor_amount)) > 0);
    if (refunded) continue;
    // A problem shown on both devices: the hub and the one that took it.
    if (named_in_problem(hub.name(), t) && named_in_problem(t.device, t)) continue;
    std::string shown;
    for (SampleTill* d : outlet.devices())
      shown += fmt::format("\n      {} lists: {}", d->name(),
                           problems[d->name()].empty() ? std::string("no problem")
                                                       : fmt::format("{}", fmt::join(problems[d->name()], " | ")));
    broken.push_back(fmt::format("{} is in no invoice at the hub, no refund on {}, and no problem on both devices "
                                 "names it{}",
                                 what, t.device, shown));
  }
  // Each drawer: what it took by mode, less what it gave back.
  for (SampleTill* d : outlet.devices()) {
    std::map<std::string, Decimal> drawer;
    for (const Tender& t : took)
      if (t.device == d->name()) drawer[t.mode] += amount_of(t.amount);
    for (const auto& row : rows(*d, "SELECT p.mode_of_payment, SUM(p.amount_minor) FROM sales_invoice_payment p JOIN "
                                    "sales_invoice i ON i.local_id = p.invoice_local_id WHERE i.is_return = 1 GROUP "
                                    "BY p.mode_of_payment"))
      drawer[row.at(0)] += minor(row.at(1));
    // Shares given back before any invoice held them.
    for (const auto& row : rows(*d, "SELECT json_extract(p.value, '$.mode_of_payment'), json_extract(p.value, "
                                    "'$.amount') FROM audit_event a, json_each(a.detail_json, '$.payments') p WHERE "
                                    "a.event_type = 'bill_payments_refunded'"))
      if (row.at(0) != "null" && row.at(1) != "null") drawer[row.at(0)] -= amount_of(row.at(1));
    std::erase_if(drawer, [](const auto& m) { return m.second.is_zero(); });
    std::map<std::string, Decimal> x;
    auto report = d->r().day_report(std::nullopt, false);
    if (report)
      for (const auto& p : report->report.payments) x[p.label] += *Decimal::from_text(p.amount);
    std::erase_if(x, [](const auto& m) { return m.second.is_zero(); });
    if (x == drawer) continue;
    const auto list = [](const std::map<std::string, Decimal>& m) {
      std::string out;
      for (const auto& [mode, amount] : m) out += (out.empty() ? "" : ", ") + mode + " " + money(amount);
      return out.empty() ? std::string("none") : out;
    };
    broken.push_back(fmt::format("{}'s X counts {}, its drawer took {}", d->name(), list(x), list(drawer)));
  }
  return broken;
}

namespace {

// A device's books and its orders; of a paired till, whose orders and
// bills are the hub's copies (checked against the hub on their own), what
// its drawer holds on each order's bill.
std::string device_digest(SampleTill& till) {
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
    if (till.role() == Role::Paired)
      out += fmt::format("; {} held here {}", order, money(f.held_here));
    else if (till.role() == Role::Hub && open_status(f.status))
      // An open order as the floor and the bill screen show it, its bill by
      // its parts: whether the hub saw it paid before a return made it due
      // again ("billed"), and which split request its progress was opened
      // under, follow the order in which Till A's sale and the other
      // command reached the hub.
      out += fmt::format("; {} open at {}: {}; bill {}, held {}", order, f.table, f.lines,
                         till.bill_shown(order, false), money(f.held_here + f.held_elsewhere));
    else
      out += fmt::format("; {} {} at {}: {}; paid parts [{}], held {}", order, f.status, f.table, f.lines,
                         f.paid_parts, money(f.held_here + f.held_elsewhere));
  }
  return out;
}

}  // namespace

std::string digest(SampleOutlet& outlet) {
  outlet.drain();
  if (!outlet.paired()) return device_digest(outlet.main());
  std::string out;
  for (SampleTill* d : outlet.devices()) out += (out.empty() ? "" : "\n    ") + d->name() + ": " + device_digest(*d);
  return out;
}

}  // namespace crossing
