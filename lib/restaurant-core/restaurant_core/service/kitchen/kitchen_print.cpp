// Printing kitchen tickets on this till's kitchen printers, keeping what
// failed in the kitchen print queue, and the kitchen printers view. See
// restaurant.hpp and kitchen_print.hpp.
#include "restaurant_core/service/kitchen/kitchen_print.hpp"

#include <algorithm>
#include <mutex>
#include <set>

#include <fmt/format.h>

#include "pos_core/logging/log.hpp"
#include "restaurant_core/printing/kitchen_printers.hpp"
#include "restaurant_core/printing/kot_layout.hpp"
#include "restaurant_core/service/restaurant.hpp"

namespace restaurant_core::service {

namespace json = pos_core::json;
using pos_core::db::Connection;
using printing::PrintedKot;
using printing::PrintedSlip;

namespace {

// Turns tickets into printer jobs and keeps account of what became of them. `print_kots` is the
// core: with routes or a default printer it plans slips and hands each to `print_plan`, otherwise
// it prints the whole ticket on the station's printer. It writes no queue rows itself;
// `print_new_kots` and `print_here` keep the failed slips, and `print_new_kots` also marks the
// tickets as printed through an order change. `print_order_kots` first takes a `Claim` on each
// ticket, in a set shared by the whole process, and holds it until the work is over. Database work
// runs in separate `db` steps around the sending.
constexpr pos_core::logging::Target kLog{"restaurant_core::service::kitchen_print"};

// Guards the set of `in_flight`. A static local is initialised once, on first use, also when
// threads race for it.
std::mutex& in_flight_mu() {
  static std::mutex mu;
  return mu;
}

// Keys of the rows being printed now, to be touched only under `in_flight_mu`. The set lives in
// memory, so no claim outlasts the process.
std::set<std::string, std::less<>>& in_flight() {
  static std::set<std::string, std::less<>> keys;
  return keys;
}

// Carries the plan's key and lines over, so that the slip can be kept for its printer and printed
// later with the same lines.
PrintedSlip failed_slip(const slips::Plan& plan, printing::SlipFailure failure) {
  return PrintedSlip{.printer = plan.printer_name,
                     .printer_key = plan.printer_key,
                     .lines = plan.lines,
                     .ok = false,
                     .problem = std::move(failure.message),
                     .reason = std::move(failure.reason)};
}

// A network printer from any list is used for a kitchen slip only at an
// address the rule lets through.
RestResult<void> check_address(const printing::PrinterConfig& printer, std::string_view slip_printer) {
  // Printers that are not on the network pass without a check. The message names the slip's
  // printer rather than `printer`, which may be the bill printer standing in for it.
  if (printer.connection == printing::PrinterConnection::Network && kitchen::address_problem(printer.host, printer.port))
    return error::fail(RestError(ErrorCode::Internal, fmt::format("Printer {}: not a local network address",
                                                                   kitchen::printer_label(slip_printer))));
  return {};
}

// A ticket of a station that prints tickets, with lines, that found no
// printer: it is kept and said, never passed over as if nothing were owed.
void no_printer_for(PrintedKot& result, const json::Value& station, const record::KotRecord& ticket) {
  // The station's own name comes first, then the one on the ticket, then an empty text. The result
  // gets a problem but no slips, so it counts as a whole ticket that failed.
  const std::string name = printing::text_at(station, "station_name").value_or(ticket.station.value_or(""));
  result.problem = printing::no_printer(name);
  result.reason = "not_set_up";
  kLog.warn(fmt::format("kitchen ticket {} not printed: {}", ticket.local_id, *result.problem));
}

// A ticket that no line of the order points to owes no paper, so a missing printer is no problem
// for it.
bool has_lines(const record::OrderRecord& order, const record::KotRecord& ticket) {
  return std::any_of(order.lines.begin(), order.lines.end(),
                     [&](const record::OrderLineRecord& l) { return l.kot && *l.kot == ticket.local_id; });
}

// One good slip is enough, even when `ok` is false. With the Grill's slip out and the Bar's
// failed, the ticket counts as printed and only the Bar's slip is left to do.
bool printed_anything(const PrintedKot& p) {
  return p.ok || std::any_of(p.slips.begin(), p.slips.end(), [](const PrintedSlip& s) { return s.ok; });
}

}  // namespace

// ---- free parts ------------------------------------------------------------------

namespace kitchen_print {

std::optional<Claim> Claim::of(std::string_view kot, std::string_view kind, std::string_view printer_key) {
  // A whole-ticket row has an empty printer key, so ticket "k1" gives "k1|ticket|". Its slip for
  // printer "p" gives "k1|ticket|p", which is a different claim.
  std::string key = fmt::format("{}|{}|{}", kot, kind, printer_key);
  std::lock_guard lock(in_flight_mu());
  // A key already in the set means that someone else holds it. The caller gets nothing at once and
  // does not wait.
  if (!in_flight().insert(key).second) return std::nullopt;
  return Claim(std::move(key));
}

std::optional<Claim> Claim::of(const kot_queue::QueuedPrint& row) {
  // The same key as a claim made from the parts, so a path that starts from a queue row and one
  // that starts from a ticket exclude each other.
  return of(row.job.kot_local_id, row.job.kind, row.job.printer_key);
}

Claim::~Claim() {
  // A claim with an empty key holds nothing and must not touch the set. Keys made by `of` are
  // never empty, since they contain the separators.
  if (key_.empty()) return;
  std::lock_guard lock(in_flight_mu());
  in_flight().erase(key_);
}

bool printed_before(const PrintCtx& ctx, std::string_view kot, std::string_view printer_key,
                    std::span<const std::string> lines) {
  auto rows = ctx.dispatches.find(std::string(kot));
  if (rows == ctx.dispatches.end()) return false;
  for (const kot_queue::Dispatch& d : rows->second) {
    if (d.printer_key != printer_key) continue;
    // One line in common is enough: if the printer got L1 and L2 before, a slip with L2 and L3
    // counts as printed before. An empty `lines` never does.
    for (const std::string& l : lines)
      if (std::find(d.lines.begin(), d.lines.end(), l) != d.lines.end()) return true;
  }
  return false;
}

PrintedKot printed_answer(const record::KotRecord& ticket, std::span<const kot_queue::QueuedPrint> rows) {
  PrintedKot out{.kot = ticket.local_id, .station = ticket.station.value_or("")};
  for (const kot_queue::QueuedPrint& q : rows) {
    // Only kept ticket slips of a named printer count. Whole-ticket rows, with their empty key,
    // and cancel or void slips are passed over.
    if (q.job.kot_local_id != ticket.local_id || q.job.kind != "ticket" || q.job.printer_key.empty()) continue;
    out.slips.push_back(PrintedSlip{.printer = q.job.printer_name.value_or(""),
                                    .printer_key = q.job.printer_key,
                                    .lines = q.job.lines,
                                    .ok = false,
                                    .problem = q.job.last_error,
                                    .reason = q.job.reason});
  }
  if (!out.slips.empty()) {
    out.printer = out.slips.front().printer;
    out.problem = out.slips.front().problem;
  }
  // True means that no slip is waiting, not that paper came out: a ticket with just a whole-ticket
  // row is answered as ok too.
  out.ok = out.slips.empty();
  return out;
}

bool answers_name(std::span<const PrintedKot> answers, std::string_view kot) {
  // Looks at the name only, so an answer that says the print failed counts as well.
  return std::any_of(answers.begin(), answers.end(), [&](const PrintedKot& p) { return p.kot == kot; });
}

std::vector<std::string> ticket_lines(std::span<const record::OrderLineRecord> lines, std::string_view kot) {
  std::vector<std::string> out;
  // Keeps the order of `lines`; lines not yet on a ticket are skipped.
  for (const record::OrderLineRecord& l : lines)
    if (l.kot && *l.kot == kot) out.push_back(l.line_id);
  return out;
}

KitchenPrintersView printers_view(const json::Value& settings, const std::optional<std::string>& default_printer,
                                  std::span<const kitchen::PrinterRoute> routes,
                                  std::span<const printing::PrinterConfig> printers,
                                  const std::map<std::string, std::string>& last_confirmed) {
  KitchenPrintersView view{.supported = kitchen::printers_supported(settings), .default_printer = default_printer};
  for (const kitchen::PrinterRoute& r : routes) {
    KitchenPrinterRow row{.id = r.id,
                          .name = r.name,
                          .name_ar = r.printer_name_ar,
                          .active = r.active,
                          .paper = r.paper == kitchen::Paper::Mm58 ? "58mm" : "80mm",
                          .item_count = static_cast<std::int64_t>(r.items.size()),
                          .group_count = static_cast<std::int64_t>(r.item_groups.size())};
    if (r.connection == kitchen::Conn::Network) {
      row.connection = "network";
      const std::string host = r.host.value_or("");
      // A refused address is flagged but not put into the row, and the printer then does not count
      // as set up. For the others, being set up says nothing about whether the printer answers.
      row.address_refused = kitchen::address_problem(host, r.port).has_value();
      if (!row.address_refused) {
        const std::string h = kitchen::normalise_host(host);
        // A colon within the host marks an IPv6 address, which needs brackets to keep the port
        // apart, as in "[host]:9100".
        row.address = h.find(':') != std::string::npos ? fmt::format("[{}]:{}", h, r.port) : fmt::format("{}:{}", h, r.port);
      }
      row.set_up_here = !row.address_refused;
    } else {
      row.connection = "device";
      // Set up here when this device has a printer of the name that the
      // printing road sends to (`check_address`): a network printer of the
      // name at an address the rule refuses gets no ticket, so it is not.
      row.set_up_here = std::any_of(printers.begin(), printers.end(), [&](const printing::PrinterConfig& p) {
        return p.name == r.name && check_address(p, r.name).has_value();
      });
    }
    // Looked up by name, so routes of the same name show the same time. A printer without a
    // confirmed print keeps the field unset.
    if (auto at = last_confirmed.find(r.name); at != last_confirmed.end()) row.last_printed_at = at->second;
    view.printers.push_back(std::move(row));
  }
  return view;
}

}  // namespace kitchen_print

// ---- printing ------------------------------------------------------------------

PrintedSlip Restaurant::print_plan(const record::OrderRecord& order, const record::KotRecord& ticket,
                                   const PrintCtx& ctx, const slips::SlipEnv& env, const slips::Plan& plan,
                                   bool printed_before, kot_queue::Kind kind) const {
  // A planned route decides the connection; a plan without one is looked up by its printer name in
  // this till's list.
  auto target = plan.route ? printing::connection_for(*plan.route, ctx.printers)
                           : printing::legacy_connection(plan.printer_name, ctx.printers);
  if (target) {
    // The refusal replaces the target, so it takes the same failure path as a printer that was not
    // found, and no connection is opened.
    if (auto checked = check_address(*target, plan.printer_name); !checked) target = std::unexpected(checked.error());
  }
  if (!target) {
    auto failure = printing::slip_failure(plan.printer_name, target.error());
    const printing::PrinterConfig* bill = printing::receipt_printer(ctx.printers);
    // The bill printer stands in only for a printer that is not set up here, and only with the
    // option on. A refused address has another reason and stays a failure.
    if (failure.reason != "not_set_up" || !ctx.options.kot_on_bill_printer || !bill)
      return failed_slip(plan, std::move(failure));
    // This step can give the bill printer a different address from the routes, so the address is
    // checked once more before use.
    target = printing::follow_server_address(*bill, ctx.routes);
    if (auto checked = check_address(*target, plan.printer_name); !checked)
      return failed_slip(plan, printing::slip_failure(plan.printer_name, checked.error()));
  }

  printing::KotJobInput input;
  input.station_name = env.station_name;
  input.item_names = ctx.item_names;
  input.second_language = env.names;
  input.time_text = ctx.time;
  input.labels = env.labels;
  input.table_label = env.table_label;
  input.fonts = env.raster;
  input.waiter_name = ctx.waiter_name;
  // Only a void slip is narrowed this way; for the other kinds the lines go in through the slip
  // target below.
  if (kind == kot_queue::Kind::Void) input.only_lines = plan.lines;
  if (ctx.provider) {
    input.provider_label = ctx.provider->first;
    if (env.second_language == "ar") input.provider_label_ar = ctx.provider->second;
  }
  // The Arabic printer name needs both a right-to-left slip and a route, since a plan without a
  // route has no such name.
  input.slip = printing::SlipTarget{.printer_name_ar = env.rtl && plan.route ? plan.route->printer_name_ar : std::nullopt,
                                    .lines = plan.lines,
                                    .printer_name = plan.printer_name,
                                    .date_time = ctx.printed_at,
                                    .printed_before = printed_before,
                                    .arabic = env.rtl};
  input.cancelled = kind == kot_queue::Kind::Cancel;
  auto job = printing::kot_job(target->profile, order, ticket, input);
  if (!job) {
    kLog.warn(fmt::format("kitchen ticket {} not laid out: {}", ticket.local_id, job.error().message));
    return failed_slip(plan, printing::slip_failure(plan.printer_name, job.error()));
  }
  // All copies are joined into one job. They succeed or fail together, and the printer gets one
  // connection.
  const auto bytes = printing::copies_of(std::move(*job), ctx.options.kot_copies);
  auto sent = connector_->send(*target, bytes);
  if (!sent) {
    kLog.warn(fmt::format("kitchen ticket {} not printed on {}: {}", ticket.local_id,
                          kitchen::printer_label(plan.printer_name), error::code_text(sent.error().kind)));
    // The slip's problem is built from the plan's printer name, also when the bill printer was the
    // target.
    return failed_slip(plan, printing::slip_failure(plan.printer_name, sent.error(), printing::quoted_names(*target)));
  }
  const bool unconfirmed = *sent == printing::Delivery::Unconfirmed;
  // Cancel and void slips are not recorded as dispatches. `printed_before` reads those rows, and
  // would otherwise take a cancel slip for an earlier print of the lines.
  if (kind == kot_queue::Kind::Ticket) {
    const auto now = clock().now();
    auto recorded = db([&](Connection& conn) {
      return kot_queue::record_dispatch(conn, ticket.local_id, plan.printer_key, plan.printer_name, plan.lines, now,
                                        !unconfirmed);
    });
    // Logged only: the slip is already on paper, and reporting a failure would keep it in the
    // queue to be printed again.
    if (!recorded) kLog.warn(fmt::format("what the printer got is not recorded: {}", recorded.error().message));
  }
  // An unconfirmed delivery still counts as ok, so the slip is not treated as failed; the doubt is
  // carried in the flag and in the dispatch row.
  return PrintedSlip{.printer = plan.printer_name,
                     .printer_key = plan.printer_key,
                     .lines = plan.lines,
                     .ok = true,
                     .unconfirmed = unconfirmed};
}

void Restaurant::keep_slips(std::span<const PrintedSlip> slips, const record::OrderRecord& order,
                            const record::KotRecord& ticket, kot_queue::Kind kind) const {
  const auto now = clock().now();
  // Takes the printed slips along with the failed ones. A database error is logged and not
  // returned, because the printing itself is over.
  auto kept = db([&](Connection& conn) { return kot_queue::keep_slips(conn, order, ticket, slips, kind, now); });
  if (!kept) kLog.warn(fmt::format("unprinted slips not kept: {}", kept.error().message));
}

RestResult<void> Restaurant::queue_failed_prints(std::span<const PrintedKot> printed,
                                                 std::string_view order_local_id) const {
  const auto now = clock().now();
  return db([&](Connection& conn) { return kot_queue::queue_failed_tickets(conn, printed, order_local_id, now); });
}

std::vector<PrintedKot> Restaurant::print_kots(const record::OrderRecord& order,
                                               std::span<const record::KotRecord> tickets, const PrintCtx& ctx,
                                               const std::optional<std::vector<std::string>>& void_lines,
                                               bool cancel) const {
  const printing::KotLabels labels;
  const std::optional<std::string> table = slips::table_label(order, ctx.tables);
  const auto raster = fonts_->raster();
  // Points into `raster`, which therefore has to live until the last ticket is laid out. Null when
  // there are no fonts.
  const pos_core::text_raster::TextRaster* fonts = raster ? &*raster : nullptr;
  // Cancel and void slips are printed even in the mode "off", because the kitchen may already hold
  // the ticket they take back.
  const bool forced = cancel || void_lines.has_value();
  const kot_queue::Kind kind =
      cancel ? kot_queue::Kind::Cancel : (void_lines ? kot_queue::Kind::Void : kot_queue::Kind::Ticket);
  const bool off = ctx.options.kot_mode == printing::KotMode::Off && !forced;
  // Chooses between two ways of printing for the whole call: slips by printer, or one whole ticket
  // on the station's printer.
  const bool routed = !ctx.routes.empty() || ctx.default_printer.has_value();

  std::vector<PrintedKot> out;
  out.reserve(tickets.size());
  for (const record::KotRecord& ticket : tickets) {
    PrintedKot result{.kot = ticket.local_id, .station = ticket.station.value_or("")};
    const json::Value* station = slips::station_of(ctx.stations, ticket);
    // The result has neither printer nor problem, which callers read as "nothing owed". Every
    // ticket still gets its entry, so `out` matches `tickets` one to one.
    if (!station || off) {
      out.push_back(std::move(result));
      continue;
    }
    if (routed) {
      const auto plans = slips::plan_slips(order.lines, ticket, ctx, *station, void_lines, forced);
      slips::SlipEnv env = slips::slip_env(order, ctx, *station, fonts);
      env.labels = labels;
      // Only a ticket can carry the reprint mark; cancel and void slips do not, even for a ticket
      // listed in `reprints`.
      const bool reprint = kind == kot_queue::Kind::Ticket && ctx.reprints.contains(ticket.local_id);
      for (const slips::Plan& plan : plans)
        result.slips.push_back(print_plan(order, ticket, ctx, env, plan, reprint, kind));
      // `all_of` is true for an empty list, so without the first test a ticket with no slips would
      // pass as printed.
      result.ok = !result.slips.empty() &&
                  std::all_of(result.slips.begin(), result.slips.end(), [](const PrintedSlip& s) { return s.ok; });
      if (!result.slips.empty()) result.printer = result.slips.front().printer;
      // The first slip with a problem speaks for the ticket. With the Grill fine and the Bar
      // silent, `printer` is "Grill" and `problem` is about the Bar.
      for (const PrintedSlip& s : result.slips)
        if (s.problem) {
          result.problem = s.problem;
          result.reason = s.reason;
          break;
        }
      // No plans can mean that nothing was due. It is a problem only for a ticket with lines at a
      // station that prints tickets.
      if (plans.empty() && kind == kot_queue::Kind::Ticket &&
          printing::station_prints_tickets(*station, ctx.kot_print_with_kds) && has_lines(order, ticket))
        no_printer_for(result, *station, ticket);
      // Set only when every slip went out; a ticket with a failed slip already has a problem to
      // show.
      result.unconfirmed = result.ok && std::any_of(result.slips.begin(), result.slips.end(),
                                                    [](const PrintedSlip& s) { return s.unconfirmed; });
      out.push_back(std::move(result));
      continue;
    }

    // Three outcomes: a printer to use, a named printer that this till lacks, or none at all. The
    // last is a problem only under the conditions tested below.
    auto chosen = printing::kot_printer(*station, ctx.kot_print_with_kds, ctx.printers, ctx.options.kot_on_bill_printer);
    if (auto* missing = std::get_if<printing::MissingPrinter>(&chosen)) {
      result.printer = missing->name;
      result.problem = printing::not_set_up(missing->name);
      result.reason = "not_set_up";
    } else if (std::holds_alternative<std::monostate>(chosen) && kind == kot_queue::Kind::Ticket &&
               printing::station_prints_tickets(*station, ctx.kot_print_with_kds) && has_lines(order, ticket)) {
      no_printer_for(result, *station, ticket);
    }
    const auto* printer = std::get_if<printing::PrinterConfig>(&chosen);
    if (!printer) {
      out.push_back(std::move(result));
      continue;
    }
    result.printer = printer->name;
    printing::KotJobInput input;
    input.station_name = printing::text_at(*station, "station_name").value_or("");
    const json::Value* language = station->find("second_language");
    if (language && language->is_string())
      input.second_language = printing::second_language_names(language->as_string(), ctx.translations,
                                                              ctx.modifier_groups, ctx.item_names_ar);
    input.arabic = language && language->is_string() && language->as_string() == "ar";
    input.item_names = ctx.item_names;
    input.time_text = ctx.time;
    input.labels = labels;
    input.table_label = table;
    input.fonts = fonts;
    input.waiter_name = ctx.waiter_name;
    // Empty unless this is a void, and then the whole ticket is laid out.
    input.only_lines = void_lines;
    if (ctx.provider) {
      input.provider_label = ctx.provider->first;
      if (input.arabic) input.provider_label_ar = ctx.provider->second;
    }
    input.cancelled = cancel;
    input.reprint = kind == kot_queue::Kind::Ticket && ctx.reprints.contains(ticket.local_id);
    auto job = printing::kot_job(printer->profile, order, ticket, input);
    if (!job) {
      kLog.warn(fmt::format("kitchen ticket {} not laid out: {}", ticket.local_id, job.error().message));
      result.problem = job.error().message;
      // A layout failure is not the printer's doing, so it gets the general reason and nothing is
      // sent.
      result.reason = "other";
      out.push_back(std::move(result));
      continue;
    }
    auto sent = connector_->send(*printer, printing::copies_of(std::move(*job), ctx.options.kot_copies));
    if (!sent) {
      // The connector's text may carry the printer's address: the problem
      // and the log name the printer by its label only.
      auto failure = printing::slip_failure(printer->name, sent.error(), printing::quoted_names(*printer));
      kLog.warn(fmt::format("kitchen ticket {} not printed: {}", ticket.local_id, failure.message));
      result.problem = std::move(failure.message);
      result.reason = std::move(failure.reason);
    } else {
      // No slip is added on this path, so callers go by `ok` and `problem` and treat the ticket as
      // a whole. No dispatch is recorded either.
      result.ok = true;
      result.unconfirmed = *sent == printing::Delivery::Unconfirmed;
    }
    out.push_back(std::move(result));
  }
  return out;
}

kitchen_print::PrintedOrder Restaurant::print_new_kots(const record::OrderRecord& order,
                                                       std::span<const record::KotRecord> tickets, const PrintCtx& ctx,
                                                       const std::optional<std::string>& actor) const {
  kitchen_print::PrintedOrder out{.order = order, .printed = print_kots(order, tickets, ctx, std::nullopt, false)};
  for (const PrintedKot& p : out.printed) {
    // Tickets without slips are left to `queue_failed_prints` below, which deals in whole tickets.
    if (p.slips.empty()) continue;
    for (const record::KotRecord& k : order.kots)
      if (k.local_id == p.kot) {
        keep_slips(p.slips, order, k, kot_queue::Kind::Ticket);
        break;
      }
  }
  if (auto queued = queue_failed_prints(out.printed, order.local_id); !queued)
    kLog.warn(fmt::format("unprinted tickets not kept: {}", queued.error().message));

  json::Value ops = json::Value::array();
  for (const PrintedKot& p : out.printed) {
    // Tickets of which nothing came out get no mark and can be printed later. A ticket with one
    // good slip gets it, because its failed slips have rows of their own.
    if (!printed_anything(p)) continue;
    json::Value op = json::Value::object();
    op.push_member("op", "kot_printed");
    op.push_member("kot", p.kot);
    ops.push(std::move(op));
  }
  // Without a mark to write there is no order change, and the order goes back as it came in.
  if (ops.as_array().empty()) return out;
  json::Value payload = json::Value::object();
  payload.push_member("local_id", order.local_id);
  payload.push_member("ops", std::move(ops));
  // The tickets are on paper and the order change that made them is
  // committed: a mark that cannot be written is logged, never a failure
  // of the print. A later print marks them.
  auto applied = apply_local(actor, "update", std::move(payload));
  if (!applied) {
    kLog.warn(fmt::format("printed tickets not marked printed: {}", applied.error().message));
    return out;
  }
  // The changed order replaces the caller's copy, so the returned `print_count` includes this
  // print.
  for (auto& o : applied->orders)
    if (o.local_id == order.local_id) {
      out.order = std::move(o);
      return out;
    }
  kLog.warn("printed tickets not marked printed: no order");
  return out;
}

kitchen_print::Outcome Restaurant::print_here(const record::OrderRecord& order, const record::KotRecord& ticket,
                                              const std::optional<std::vector<std::string>>& void_lines,
                                              bool cancel) const {
  // Loads the context in a step of its own, so the connection is free again before the printer is
  // spoken to.
  auto ctx = db([&](Connection& conn) { return load_print_ctx(conn, clock(), order); });
  if (!ctx) return kitchen_print::Failed{ctx.error().message, std::nullopt};
  auto printed = print_kots(order, std::span<const record::KotRecord>(&ticket, 1), *ctx, void_lines, cancel);
  if (printed.empty()) return kitchen_print::Printed{};
  const PrintedKot& p = printed.front();
  if (p.slips.empty()) {
    // Neither printer nor problem means that nothing was due, for example in the mode "off".
    // Answering `Failed` would leave the ticket waiting for a print that never comes.
    if (p.ok || (!p.printer && !p.problem)) return kitchen_print::Printed{};
    return kitchen_print::Failed{kot_queue::problem_text(p.problem), std::nullopt};
  }
  const kot_queue::Kind kind =
      cancel ? kot_queue::Kind::Cancel : (void_lines ? kot_queue::Kind::Void : kot_queue::Kind::Ticket);
  // Has to come before the outcome is returned: `Printed` and `Requeued` both rely on the failed
  // slips having rows of their own now.
  keep_slips(p.slips, order, ticket, kind);
  // One printed slip settles the ticket as a whole, since printing it all again would repeat that
  // slip. `Requeued` says that every slip failed.
  if (std::any_of(p.slips.begin(), p.slips.end(), [](const PrintedSlip& s) { return s.ok; }))
    return kitchen_print::Printed{};
  return kitchen_print::Requeued{};
}

// ---- commands ------------------------------------------------------------------

RestResult<kitchen_print::PrintedOrder> Restaurant::print_order_kots(std::string_view local_id) const {
  const auto who = TRY(actor());
  auto order = TRY(get_order(local_id));
  const auto kept = TRY(db([&](Connection& conn) -> RestResult<std::set<std::string>> {
    std::set<std::string> ids;
    // Tickets with a row for some printer are left to that row. Printing them whole would repeat
    // the slips that did come out.
    for (const kot_queue::QueuedPrint& q : TRY(kot_queue::list(conn)))
      if (q.job.order_local_id == local_id && !q.job.printer_key.empty()) ids.insert(q.job.kot_local_id);
    return ids;
  }));
  // Each ticket is printed under the claim of its whole-ticket queue row, so
  // a retry of that row cannot print it at the same moment; a ticket whose
  // row another path holds is left to that path.
  std::vector<record::KotRecord> tickets;
  // Lives until the function returns, so the claims cover the call to the hub and the local
  // printing, and are let go on every error path too.
  std::vector<kitchen_print::Claim> claims;
  for (const record::KotRecord& k : order.kots) {
    // A ticket counts as unprinted only with a count of 0 and no print time; either one alone
    // rules it out.
    if (k.print_count != 0 || k.printed_at || k.status == "cancelled" || kept.contains(k.local_id)) continue;
    auto claim = kitchen_print::Claim::of(k.local_id, "ticket", "");
    if (!claim) continue;
    claims.push_back(std::move(*claim));
    tickets.push_back(k);
  }
  // Also the result when every open ticket is claimed elsewhere: the order comes back with an
  // empty list and no error.
  if (tickets.empty()) return kitchen_print::PrintedOrder{.order = std::move(order)};

  if (role() == pos_core::types::TillRole::Terminal) {
    json::Value ids = json::Value::array();
    for (const auto& t : tickets) ids.push(t.local_id);
    json::Value args = json::Value::object();
    args.push_member("local_id", std::string(local_id));
    args.push_member("kot_ids", std::move(ids));
    // An error from the call ends the command. A call that succeeds without an answer goes on
    // below, where this till prints the tickets itself.
    auto answer = TRY(hub_->call("print_kots", args));
    if (answer) {
      auto printed = json::Codec<std::vector<PrintedKot>>::read(*answer);
      // An answer that cannot be read is an error and not a reason to print here, since the hub
      // may already have printed the tickets.
      if (!printed) return error::fail(error::serialization(printed.error()));
      // Reads the order again, because the copy above was taken before the hub was asked.
      return kitchen_print::PrintedOrder{.order = TRY(get_order(local_id)), .printed = std::move(*printed)};
    }
  }
  auto ctx = TRY(db([&](Connection& conn) { return load_print_ctx(conn, clock(), order); }));
  return print_new_kots(order, tickets, ctx, who);
}

RestResult<kitchen_print::KitchenPrintersView> Restaurant::kitchen_printers() const {
  return db([&](Connection& conn) -> RestResult<kitchen_print::KitchenPrintersView> {
    auto ctx = TRY(env::Ctx::load(conn, std::nullopt, clock()));
    const auto printers = TRY(printing::load_printers(conn));
    const auto confirmed = TRY(kot_queue::last_confirmed(conn));
    // Combines the routes with this device's printer list first, so the view shows the addresses
    // that result from both.
    const auto routes = printing::with_device_addresses(ctx.printers, printers);
    return kitchen_print::printers_view(ctx.settings, ctx.default_printer, routes, printers, confirmed);
  });
}

}  // namespace restaurant_core::service
