// The restaurant service's bill printer (see restaurant.hpp): guest bills,
// the drawer, the receipts of an order. Nothing waits on a printer while the
// connection is held.
#include "restaurant_core/service/bill/bill_print.hpp"

#include <fmt/format.h>

#include "pos_core/escpos/builder.hpp"
#include "pos_core/json/schema.hpp"
#include "pos_core/logging/log.hpp"
#include "pos_core/repo/invoice_view.hpp"
#include "restaurant_core/printing/bill_docs.hpp"
#include "restaurant_core/printing/kitchen_printers.hpp"
#include "restaurant_core/printing/receipt.hpp"
#include "restaurant_core/printing/spooler.hpp"
#include "pos_core/types/receipt_data.hpp"
#include "restaurant_core/service/queue.hpp"
#include "restaurant_core/service/restaurant.hpp"

namespace restaurant_core::service {

namespace json = pos_core::json;
using pos_core::db::Connection;

namespace {
constexpr pos_core::logging::Target kLog{"restaurant_core::service::bill_print"};
}

// The field names here must stay the same as those to_json writes for PrintBillResult; a change to
// one needs the same change in the other.
pos_core::json::schema::Schema print_bill_result_schema() {
  return pos_core::json::schema::named("PrintBillResult", [] {
    using namespace pos_core::json::schema;
    using pos_core::json::schema::text;
    return object({field("order", of<record::OrderRecord>()), field("print", nullable(of<printing::PrintOutcome>()))});
  });
}

// Describes what to_json writes for an OrderReceipt, so the four names have to change together
// with it.
pos_core::json::schema::Schema order_receipt_schema() {
  return pos_core::json::schema::named("OrderReceipt", [] {
    using namespace pos_core::json::schema;
    using pos_core::json::schema::text;
    return object({field("invoiceLocalId", text()), field("receiptNo", text()), field("total", decimal()),
                   field("postedAt", text())});
  });
}

json::Value to_json(const PrintBillResult& result) {
  json::Value out = json::Value::object();
  out.push_member("order", json::to_value(result.order));
  // An absent outcome is written as null, not left out, which is why the schema has the field as
  // nullable.
  out.push_member("print", result.print ? json::to_value(*result.print) : json::Value());
  return out;
}

json::Value to_json(const OrderReceipt& receipt) {
  json::Value out = json::Value::object();
  out.push_member("invoiceLocalId", receipt.invoice_local_id);
  out.push_member("receiptNo", receipt.receipt_no);
  out.push_member("total", receipt.total);
  out.push_member("postedAt", receipt.posted_at);
  return out;
}

// Printing trouble comes back as a failed PrintOutcome and not as an error, so a caller can still
// report that the rest of its work was done. `again` is handed to the wording of a failed send.
printing::PrintOutcome Restaurant::print_docs_with(const std::optional<printing::PrinterConfig>& printer,
                                                   const std::vector<printing::doc::Doc>& docs,
                                                   bool kick_drawer, std::string_view again) const {
  if (!printer) return printing::failed(std::nullopt, std::string(printing::kNoBillPrinter));
  if (docs.empty()) return printing::failed(printer->name, std::string(printing::kNothingToPrint));
  // The raster stays in a local because render_all takes a pointer to it; without one it gets
  // null.
  const auto raster = fonts_->raster();
  auto rendered = printing::doc::render_all(printer->profile, docs, raster ? &*raster : nullptr);
  if (!rendered) return printing::failed(printer->name, rendered.error().message);
  pos_core::escpos::Bytes job;
  // The pulse goes first and in the same job as the paper, so both leave with one send. Since
  // rendering has already succeeded by now, a document that cannot be rendered does not open the
  // drawer.
  if (kick_drawer) job.assign(printing::kDrawerPulse.begin(), printing::kDrawerPulse.end());
  job.insert(job.end(), rendered->begin(), rendered->end());
  auto sent = connector_->send(*printer, job);
  if (!sent) {
    // A network printer the transport could not hand the job to is named,
    // and its cause worded, as on the kitchen's paper (never its address);
    // other texts (the print queues') stay whole.
    std::string problem = sent.error().message;
    // All three tests must hold: a network printer, an Offline error, and this exact phrase in the
    // message. The last one ties the code to the transport's wording; a message without the phrase
    // passes through unchanged.
    if (printer->connection == printing::PrinterConnection::Network && sent.error().kind == ErrorCode::Offline &&
        problem.find(" is not reachable: ") != std::string::npos)
      problem = printing::slip_failure(printer->name, sent.error(), printing::quoted_names(*printer)).message;
    kLog.warn(fmt::format("bill printer {}: {}", printer->name, problem));
    return printing::failed(printer->name, printing::spooler::not_resent(problem, again));
  }
  // A delivery the connector could not confirm still counts as a success; the last field tells the
  // caller about the doubt.
  return printing::PrintOutcome{true, printer->name, std::nullopt, *sent == printing::Delivery::Unconfirmed};
}

// Best effort, with no answer to the caller. A failed lookup, no bill printer or a job that cannot
// be built ends it quietly; a failed send is logged.
void Restaurant::open_cash_drawer() const {
  auto printer = db([](Connection& conn) { return printing::bill_printer(conn); });
  if (!printer || !*printer) return;
  auto job = pos_core::escpos::EscPos::make((*printer)->profile);
  if (!job) return;
  job->raw(printing::kDrawerPulse);
  const pos_core::escpos::Bytes bytes = std::move(*job).into_bytes();
  if (auto sent = connector_->send(**printer, bytes); !sent)
    kLog.warn(fmt::format("cash drawer on {} not opened: {}", (*printer)->name, sent.error().message));
}

// Loads the setup and the currency precision in two db calls that are both over before anything is
// sent. The drawer stays shut, as a guest bill takes no money. A missing printer gives a failed
// outcome, while a failed load gives an error.
RestResult<printing::PrintOutcome> Restaurant::print_guest_bill(const bill::BillView& view,
                                                                const record::OrderRecord& order) const {
  const auto setup = TRY(db([&](Connection& conn) { return printing::load_setup(conn, clock(), order.table, order.waiter); }));
  const std::uint32_t money = TRY(db([&](Connection& conn) -> RestResult<std::uint32_t> {
    return TRY(env::Ctx::load(conn, std::nullopt, clock())).currency_precision;
  }));
  return print_docs_with(setup.printer, printing::guest_bills(view, order, setup, money), false);
}

// Checks neither the actor nor the receipt mode; print_receipt does that before calling it. The
// receipt data comes from the app, and the order's lines and record are added where this till has
// them.
RestResult<printing::PrintOutcome> Restaurant::print_receipt_with(std::string_view invoice_local_id, bool reprint,
                                                                  bool kick_drawer) const {
  auto data = app_->get_receipt(invoice_local_id, reprint);
  if (!data) return error::fail(RestError(data.error()));
  const auto lines = TRY(db([&](Connection& conn) { return settle::load_invoice_lines(conn, invoice_local_id); }));
  std::optional<record::OrderRecord> order;
  // An invoice without stored lines, or whose order cannot be read here, still prints; the table
  // is then simply unknown to the setup.
  if (lines)
    if (auto found = get_order_local(lines->order_local_id)) order = std::move(*found);
  const std::optional<std::string> table = order ? order->table : std::nullopt;
  // The invoice gives an unknown cashier as empty text, which is turned into "no value" so that
  // load_setup is not asked for a cashier with an empty name.
  const std::optional<std::string> cashier =
      data->invoice.cashier.empty() ? std::nullopt : std::optional<std::string>(data->invoice.cashier);
  // Lets a single db call return both the setup and the receipt settings.
  struct Loaded {
    printing::PrintSetup setup;
    printing::ReceiptSettings settings;
  };
  const auto loaded = TRY(db([&](Connection& conn) -> RestResult<Loaded> {
    Loaded out{TRY(printing::load_setup(conn, clock(), table, cashier)), {}};
    const env::Ctx ctx = TRY(env::Ctx::load(conn, std::nullopt, clock()));
    out.settings = printing::receipt_settings(ctx.settings);
    return out;
  }));
  const printing::doc::Doc receipt = printing::receipt_doc(
      {*data, lines, order, loaded.setup, loaded.settings, loaded.setup.cashier_name});
  // A setting of 0 still prints one receipt. With 3, the same document is repeated three times in
  // one job, so the drawer pulse, if wanted, is sent once and not per copy.
  const std::size_t copies = std::max<std::size_t>(loaded.setup.print_options.receipt_copies, 1);
  return print_docs_with(loaded.setup.printer, std::vector<printing::doc::Doc>(copies, receipt), kick_drawer);
}

// The actor is asked for only so that its failure stops the call. Receipts switched off give a
// failed outcome with kReceiptsOff, not an error. What is printed here is marked as a reprint and
// leaves the drawer shut.
RestResult<printing::PrintOutcome> Restaurant::print_receipt(std::string_view invoice_local_id) const {
  TRY(actor());
  const auto options = TRY(print_options());
  if (options.receipt_mode == printing::ReceiptMode::Never)
    return printing::failed(std::nullopt, std::string(kReceiptsOff));
  return print_receipt_with(invoice_local_id, true, false);
}

// An order already billed is returned as it is, so printing a bill twice records one event.
// Otherwise an update goes out as {"local_id":"O-1","ops":[{"op":"bill"}]}, and the first order of
// the answer is returned.
RestResult<record::OrderRecord> Restaurant::mark_billed(std::string_view order_local_id,
                                                        const std::optional<std::string>& actor) const {
  auto order = TRY(get_order(order_local_id));
  if (order.status == "billed") return order;
  json::Value ops = json::Value::array();
  json::Value op = json::Value::object();
  op.push_member("op", "bill");
  ops.push(std::move(op));
  json::Value payload = json::Value::object();
  payload.push_member("local_id", std::string(order_local_id));
  payload.push_member("ops", std::move(ops));
  return first(TRY(order_event(actor, "update", std::move(payload))));
}

// The order of steps matters. The bill is computed and the ownership check passed before the order
// is marked, so a refused request leaves its status alone. Paper comes last: the order stays
// billed even when the printer fails.
RestResult<PrintBillResult> Restaurant::print_bill_as(const bill::BillRequest& request,
                                                      std::optional<bool> print) const {
  const auto acting = TRY(actor());
  // Priced as attended, so a locked till is stopped here, before anything is changed.
  auto computed = TRY(compute_bill_as(request, false));
  TRY(own_order_while_cut_off(request.order_local_id));
  PrintBillResult out{TRY(mark_billed(request.order_local_id, acting)), std::nullopt};
  const auto options = TRY(print_options());
  // An absent `print` means yes, but the setting Never wins even over an explicit true; `print`
  // then stays empty in the answer.
  if (print.value_or(true) && options.bill_mode != printing::BillMode::Never)
    out.print = TRY(print_guest_bill(computed.first, out.order));
  return out;
}

// Lists the order's sales receipts, oldest first; the invoice id settles equal times so that the
// list keeps a stable order.
RestResult<std::vector<OrderReceipt>> Restaurant::order_receipts(std::string_view order_local_id) const {
  TRY(actor());
  return db([&](Connection& conn) -> RestResult<std::vector<OrderReceipt>> {
    auto st = conn.prepare(
        "SELECT invoice_local_id FROM rest_invoice_lines WHERE order_local_id = ?1 ORDER BY created_at, "
        "invoice_local_id");
    if (!st) return error::fail(RestError(st.error()));
    if (auto b = st->bind_all(order_local_id); !b) return error::fail(RestError(b.error()));
    // The ids are read to the end before any header is loaded, which keeps the row loop free of
    // other queries.
    std::vector<std::string> ids;
    while (true) {
      auto step = st->step();
      if (!step) return error::fail(RestError(step.error()));
      if (!*step) break;
      ids.push_back(st->text(0));
    }
    std::vector<OrderReceipt> out;
    for (const auto& id : ids) {
      auto header = pos_core::repo::invoice::load_header(conn, id);
      if (!header) return error::fail(RestError(header.error()));
      // A line whose invoice has no header here is passed over, while a read that fails ends the
      // whole call.
      if (!*header) continue;
      const auto summary = (*header)->summary();
      // Returns belong to the order too but are not receipts to offer, so they are left out.
      if (summary.is_return) continue;
      out.push_back({summary.local_id, summary.offline_number, summary.grand_total,
                     summary.posting_date + " " + summary.posting_time});
    }
    return out;
  });
}

}  // namespace restaurant_core::service
