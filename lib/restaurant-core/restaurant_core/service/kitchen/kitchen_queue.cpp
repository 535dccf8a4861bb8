// The kitchen print queue at work: printing a kept or queued row, settling
// its outcome, reprints, the queue views and the retry loop. See
// restaurant.hpp and kitchen_queue.hpp.
#include "restaurant_core/service/kitchen/kitchen_queue.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "pos_core/logging/log.hpp"
#include "pos_core/repo/device.hpp"
#include "pos_core/repo/pin_attempt.hpp"
#include "pos_core/base/text.hpp"
#include "restaurant_core/printing/kitchen_printers.hpp"
#include "restaurant_core/service/restaurant.hpp"

namespace restaurant_core::service {

namespace json = pos_core::json;
namespace logging = pos_core::logging;
using pos_core::db::Connection;
using kitchen_print::Failed;
using kitchen_print::Outcome;
using kitchen_print::Printed;
using kitchen_print::Waiting;
using kot_queue::KotPrintJob;
using kot_queue::QueuedPrint;

namespace {

constexpr logging::Target kLog{"restaurant_core::service::kitchen_queue"};

// The pointer leads into `order.kots`, so it holds only while that order lives unchanged; null
// means the order has no such ticket.
const record::KotRecord* ticket_in(const record::OrderRecord& order, std::string_view kot) {
  for (const record::KotRecord& k : order.kots)
    if (k.local_id == kot) return &k;
  return nullptr;
}

// Builds {"local_id": order, "ops": [{"op": "kot_printed", "kot": kot}]}, the update both print
// paths hand to `apply_local` once a ticket is on paper.
json::Value kot_printed_payload(std::string_view order, std::string_view kot) {
  json::Value op = json::Value::object();
  op.push_member("op", "kot_printed");
  op.push_member("kot", std::string(kot));
  json::Value ops = json::Value::array();
  ops.push(std::move(op));
  json::Value payload = json::Value::object();
  payload.push_member("local_id", std::string(order));
  payload.push_member("ops", std::move(ops));
  return payload;
}

// The tickets a hub's "print_kots" answer names; anything else names none.
bool answer_names(const std::optional<json::Value>& answer, std::string_view kot) {
  if (!answer || !answer->is_array()) return false;
  for (const json::Value& e : answer->as_array()) {
    const json::Value* k = e.is_object() ? e.find("kot") : nullptr;
    if (k && k->is_string() && k->as_string() == kot) return true;
  }
  return false;
}

// "to" is written as null when no printer was chosen, so the member is present in every request.
json::Value slip_key(std::string_view kot, std::string_view kind, std::string_view printer_key,
                     const std::optional<std::string>& to) {
  json::Value args = json::Value::object();
  args.push_member("kot", std::string(kot));
  args.push_member("kind", std::string(kind));
  args.push_member("printer_key", std::string(printer_key));
  args.push_member("to", to ? json::Value(*to) : json::Value());
  return args;
}

// NotFound alone is not enough, as a missing record can carry the same kind; the match rests on
// the exact words "Unknown command" in the message.
bool unknown_method(const RestError& e) {
  return e.kind == ErrorCode::NotFound && e.message.find("Unknown command") != std::string::npos;
}

}  // namespace

// ---- free parts ------------------------------------------------------------------

namespace kitchen_print {

// An update 5 seconds old gives 15 and one 27 seconds old gives 0. A time ahead of `now` is not
// capped: 10 seconds ahead gives 30.
std::optional<std::int64_t> next_try_seconds(std::string_view updated_at, pos_core::clock::Instant now) {
  const auto at = pos_core::repo::pin_attempt::parse(updated_at);
  if (!at) return std::nullopt;
  const auto since = std::chrono::duration_cast<std::chrono::seconds>(now - *at).count();
  return std::max<std::int64_t>(0, kRetryEvery.count() - since);
}

// Any unknown text falls through to a ticket, so input from outside must pass `valid_kind` first,
// as `reprint_slip` does.
kot_queue::Kind kind_of(std::string_view kind) {
  if (kind == "cancel") return kot_queue::Kind::Cancel;
  if (kind == "void") return kot_queue::Kind::Void;
  return kot_queue::Kind::Ticket;
}

bool valid_kind(std::string_view kind) { return kind == "ticket" || kind == "cancel" || kind == "void"; }

// The first matching group wins, so the order of the tests matters: "printer not set up,
// connection refused" is "not_set_up", not "no_answer". Waiting texts pass through here too:
// `kNotOwnOrder` holds "not reachable" and reads as "no_answer", while `kHubLacksTicket` matches
// nothing and reads as "other".
std::string reason_of(std::string_view last_error) {
  const std::string text = pos_core::text::lower(last_error);
  auto has = [&](std::initializer_list<std::string_view> words) {
    return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return text.find(w) != std::string::npos; });
  };
  if (has({"not a local network address"})) return "unsafe_address";
  if (has({"paper"})) return "paper_out";
  if (has({"not set up", "not configured", "no printer"})) return "not_set_up";
  if (has({"no answer", "not reachable", "unreachable", "time out", "timed out", "timeout", "refused", "offline",
           "connect", printing::kNotAcceptedInTime}))
    return "no_answer";
  return "other";
}

}  // namespace kitchen_print

// ---- printing one row ------------------------------------------------------------

Outcome Restaurant::print_kept_slip(const QueuedPrint& job, const std::optional<std::string>& to, bool reprint) const {
  const kot_queue::Kind kind = kitchen_print::kind_of(job.job.kind);
  record::OrderRecord order;
  record::KotRecord ticket;
  // A cancel or void slip prints from the order and ticket kept with the row, so it can still
  // print when the order can no longer be read. Without that copy it takes the live order, as a
  // ticket does.
  if (kind != kot_queue::Kind::Ticket && job.ticket) {
    order = job.ticket->first;
    ticket = job.ticket->second;
  } else {
    auto read = get_order_local(job.job.order_local_id);
    if (!read) {
      // Printed here means there is nothing left to print: `settle` then takes the row off the
      // queue. Any other read error keeps the row for a later try.
      if (read.error().kind == ErrorCode::NotFound) return Printed{};
      return Failed{read.error().message, std::nullopt};
    }
    order = std::move(*read);
    const record::KotRecord* found = ticket_in(order, job.job.kot_local_id);
    if (!found) return Printed{};
    ticket = *found;
  }
  // These checks hold for tickets alone. A cancelled ticket must not reach the kitchen, and a
  // refused order waits in the queue; cancel and void slips go out regardless.
  if (kind == kot_queue::Kind::Ticket) {
    if (ticket.status == "cancelled") return Printed{};
    auto refused = db([&](Connection& conn) { return kot_queue::order_refused(conn, order.local_id); });
    if (!refused) return Failed{refused.error().message, std::nullopt};
    if (*refused) return Waiting{std::string(kitchen_print::kRefusedWait)};
  }
  auto ctx = db([&](Connection& conn) { return load_print_ctx(conn, clock(), order); });
  if (!ctx) return Failed{ctx.error().message, std::nullopt};
  const json::Value* station = slips::station_of(ctx->stations, ticket);
  if (!station) return Printed{};

  slips::Plan plan;
  // A void prints the row's voided lines. Other kinds print the lines kept on the row, and an
  // empty list there means all lines of the ticket.
  if (kind == kot_queue::Kind::Void) plan.lines = job.void_lines;
  else if (!job.job.lines.empty()) plan.lines = job.job.lines;
  else plan.lines = kitchen_print::ticket_lines(order.lines, ticket.local_id);
  if (to) {
    // The chosen name is looked up first among the active routes, then among the till's own
    // printers, and a route wins when both match. A name known only as a till printer, say "Bar",
    // gets its key from "local:Bar". The row itself keeps its old key, and `settle` uses that one,
    // so printing elsewhere still clears the original row.
    for (const kitchen::PrinterRoute& r : ctx->routes)
      if (r.name == *to && r.active) {
        plan.route = r;
        break;
      }
    const bool till_printer = std::any_of(ctx->printers.begin(), ctx->printers.end(),
                                          [&](const printing::PrinterConfig& p) { return p.name == *to; });
    if (!plan.route && !till_printer)
      return Failed{fmt::format("Printer {} is not an active printer", kitchen::printer_label(*to)), "other"};
    plan.printer_key = kitchen::printer_key(plan.route ? kitchen::endpoint_key(*plan.route) : "local:" + *to);
    plan.printer_name = *to;
  } else {
    plan.printer_key = job.job.printer_key;
    plan.printer_name = job.job.printer_name.value_or("");
    // The route is looked up afresh among the current routes by the row's key and name, rather
    // than being stored with the row.
    plan.route = slips::route_for(ctx->routes, plan.printer_key, plan.printer_name);
  }

  // `raster` stays a named local because `env` is built with a pointer to its content, which must
  // remain valid until `print_plan` has returned.
  const auto raster = fonts_->raster();
  slips::SlipEnv env = slips::slip_env(order, *ctx, *station, raster ? &*raster : nullptr);
  env.labels = printing::KotLabels{};
  // Only a reprint of a ticket can count as printed before. The retry pass comes in with `reprint`
  // false, so its slips never do.
  const bool before = kind == kot_queue::Kind::Ticket && reprint &&
                      kitchen_print::printed_before(*ctx, ticket.local_id, plan.printer_key, plan.lines);
  const printing::PrintedSlip slip = print_plan(order, ticket, *ctx, env, plan, before, kind);
  if (!slip.ok) return Failed{kot_queue::problem_text(slip.problem), slip.reason};
  // The print is recorded only for a ticket with no print on record, so later slips of the same
  // ticket add no second mark. A failed record is only logged: the paper is already out, and
  // answering Failed would keep the row and print it again.
  if (kind == kot_queue::Kind::Ticket && ticket.print_count == 0 && !ticket.printed_at) {
    auto applied = apply_local(std::nullopt, "update", kot_printed_payload(order.local_id, ticket.local_id));
    if (!applied) kLog.warn("reprinted ticket not recorded: " + applied.error().message);
  }
  return Printed{};
}

Outcome Restaurant::print_queued(const QueuedPrint& row) const {
  // A row with a printer key is one printer's slip and prints from here without asking the hub,
  // even on a paired till. An empty key stands for a whole ticket, or a whole cancel or void,
  // handled below.
  if (!row.job.printer_key.empty()) return print_kept_slip(row, std::nullopt, false);
  if (row.job.kind == "cancel") {
    // With no copy kept on the row there is nothing to print from, so the row counts as done and
    // leaves the queue.
    if (!row.ticket) return Printed{};
    return print_here(row.ticket->first, row.ticket->second, std::nullopt, true);
  }
  if (row.job.kind == "void") {
    if (!row.ticket) return Printed{};
    return print_here(row.ticket->first, row.ticket->second, row.void_lines, false);
  }

  auto read = get_order_local(row.job.order_local_id);
  if (!read) {
    if (read.error().kind == ErrorCode::NotFound) return Printed{};
    return Failed{read.error().message, std::nullopt};
  }
  const record::OrderRecord order = std::move(*read);
  const record::KotRecord* found = ticket_in(order, row.job.kot_local_id);
  // A ticket already printed by another path, or cancelled since it was queued, is dropped here
  // instead of reaching the kitchen twice or in vain.
  if (!found || found->print_count > 0 || found->status == "cancelled") return Printed{};
  const record::KotRecord ticket = *found;
  auto refused = db([&](Connection& conn) { return kot_queue::order_refused(conn, order.local_id); });
  if (!refused) return Failed{refused.error().message, std::nullopt};
  if (*refused) return Waiting{std::string(kitchen_print::kRefusedWait)};

  // A paired till asks the hub first, so that the two do not both print the ticket. Three answers
  // differ: an error is a failure, an empty answer means the hub is out of reach, and a value must
  // name this ticket to count as printed.
  if (role() == pos_core::types::TillRole::Terminal) {
    json::Value ids = json::Value::array();
    ids.push(ticket.local_id);
    json::Value args = json::Value::object();
    args.push_member("local_id", order.local_id);
    args.push_member("kot_ids", std::move(ids));
    auto answer = hub_->call("print_kots", args);
    if (!answer) return Failed{answer.error().message, std::nullopt};
    if (*answer) {
      if (!answer_names(*answer, ticket.local_id)) return Waiting{std::string(kitchen_print::kHubLacksTicket)};
      // No "kot_printed" update is applied on this path; the order is fetched again from the hub
      // that printed it.
      refresh_from_hub({order.local_id});
      return Printed{};
    }
    // The hub is out of reach: only this till's own orders print here.
    auto device = db([](Connection& conn) { return pos_core::repo::device::load(conn); });
    if (!device) return Failed{device.error().message, std::nullopt};
    // Without a device record, ownership cannot be shown, so the ticket waits just as another
    // device's order does.
    if (!*device || order.device != (*device)->device_id) return Waiting{std::string(kitchen_print::kNotOwnOrder)};
  }

  Outcome printed = print_here(order, ticket, std::nullopt, false);
  // Only a real print is recorded. Waiting or Failed goes back unchanged for `settle` to store on
  // the row.
  if (std::holds_alternative<Printed>(printed)) {
    auto applied = apply_local(std::nullopt, "update", kot_printed_payload(order.local_id, ticket.local_id));
    if (!applied) kLog.warn("reprinted ticket not recorded: " + applied.error().message);
  }
  return printed;
}

// Turns an outcome into the row's next state: Printed and Requeued take it off, Waiting and Failed
// keep it with a text for the screens. It answers nothing; a failed write is only logged.
void Restaurant::settle(const QueuedPrint& row, const Outcome& outcome) const {
  const auto now = clock().now();
  const KotPrintJob& j = row.job;
  auto done = db([&](Connection& conn) -> RestResult<void> {
    if (std::holds_alternative<Printed>(outcome)) {
      // A void row is settled by the lines that were read with it and printed, not by removing the
      // row outright.
      if (j.kind == "void") return kot_queue::void_printed(conn, j.kot_local_id, j.printer_key, row.void_lines);
      return kot_queue::remove_slip(conn, j.kot_local_id, j.kind, j.printer_key);
    }
    if (std::holds_alternative<kitchen_print::Requeued>(outcome))
      return kot_queue::remove_slip(conn, j.kot_local_id, j.kind, j.printer_key);
    // Waiting is stored without a reason, so the queue view works one out from the text.
    if (const auto* w = std::get_if<Waiting>(&outcome))
      return kot_queue::failed(conn, j.kot_local_id, j.kind, j.printer_key, w->text, std::nullopt, now);
    // Failed is taken as the only outcome left, and `std::get` throws on any other: a new outcome
    // needs its own branch above.
    const auto& f = std::get<Failed>(outcome);
    return kot_queue::failed(conn, j.kot_local_id, j.kind, j.printer_key, f.error, f.reason, now);
  });
  if (!done)
    kLog.warn("print queue not updated: " + done.error().message,
              {logging::text("kot", j.kot_local_id), logging::text("kind", j.kind)});
}

// ---- reprints and passes ---------------------------------------------------------

RestResult<std::vector<KotPrintJob>> Restaurant::reprint_slip(std::string_view kot, std::string_view kind,
                                                              std::string_view printer_key,
                                                              const std::optional<std::string>& to) const {
  if (!kitchen_print::valid_kind(kind))
    return error::fail(RestError(ErrorCode::Validation, std::string(kitchen_print::kBadKind)));
  // An empty key names a whole ticket, which may go to several stations, so it cannot be
  // redirected to one printer.
  if (to && printer_key.empty())
    return error::fail(RestError(ErrorCode::Validation, std::string(kitchen_print::kStationOnly)));
  auto get = [&] { return db([&](Connection& conn) { return kot_queue::get(conn, kot, kind, printer_key); }); };
  const auto first = TRY(get());
  if (!first) {
    // Rows of a paired till's orders that the hub printed live on the hub;
    // the forwarded reprint is answered there, whatever it does.
    if (role() == pos_core::types::TillRole::Terminal) {
      auto sent = hub_->call("reprint_slip", slip_key(kot, kind, printer_key, to));
      if (!sent) kLog.debug("reprint not taken by the outlet hub: " + sent.error().message);
    }
    return kot_print_queue();
  }
  {
    // The claim keeps this reprint and the retry loop from printing the same row at once. If
    // another holder has it, nothing is printed and the current queue is answered. The inner block
    // holds the claim until the row is settled and frees it before the queue is read.
    auto claim = kitchen_print::Claim::of(kot, kind, printer_key);
    if (!claim) return kot_print_queue();
    // The row is read again under the claim, since a retry pass may have printed and removed it
    // after the first read.
    const auto row = TRY(get());
    if (!row) return kot_print_queue();
    const Outcome outcome = row->job.printer_key.empty() ? print_queued(*row) : print_kept_slip(*row, to, true);
    settle(*row, outcome);
  }
  return kot_print_queue();
}

RestResult<std::vector<KotPrintJob>> Restaurant::retry_kot_prints() const {
  // This list only says which rows to visit. Each is claimed and read again before printing, so
  // rows settled meanwhile or held by a reprint are skipped.
  const auto rows = TRY(db([](Connection& conn) { return kot_queue::list(conn); }));
  std::vector<std::string> touched;
  for (const QueuedPrint& listed : rows) {
    auto claim = kitchen_print::Claim::of(listed);
    if (!claim) continue;
    const auto row = TRY(db([&](Connection& conn) {
      return kot_queue::get(conn, listed.job.kot_local_id, listed.job.kind, listed.job.printer_key);
    }));
    if (!row) continue;
    settle(*row, print_queued(*row));
    // Each order is listed once whatever the outcome, since a failed try changes its row as well.
    if (std::find(touched.begin(), touched.end(), row->job.order_local_id) == touched.end())
      touched.push_back(row->job.order_local_id);
  }
  if (!touched.empty()) observer_->sink().orders_changed(touched);
  // On a paired till this asks the hub for its rows too, so every pass that gets this far makes a
  // hub call.
  return kot_print_queue();
}

RestResult<kitchen_print::KitchenQueueView> Restaurant::reprint_all_kot_slips() const {
  // This till's rows go first, and an error there ends the call before the hub is asked. Hub
  // failures afterwards do not fail it.
  TRY(retry_kot_prints());
  if (role() == pos_core::types::TillRole::Terminal) {
    auto answer = hub_->call("kot_queue", json::Value::object());
    if (answer && *answer) {
      if (auto jobs = json::Codec<std::vector<KotPrintJob>>::read(**answer)) {
        for (const KotPrintJob& j : *jobs) {
          // The hub's rows are sent one by one, each to its own printer, so one refusal does not
          // hold up the rest.
          auto sent = hub_->call("reprint_slip", slip_key(j.kot_local_id, j.kind, j.printer_key, std::nullopt));
          if (!sent) kLog.debug("reprint not taken by the outlet hub: " + sent.error().message);
        }
      }
    }
  }
  return kitchen_queue();
}

// ---- views -----------------------------------------------------------------------

RestResult<std::vector<KotPrintJob>> Restaurant::kot_queue_local() const {
  auto rows = TRY(db([](Connection& conn) { return kot_queue::list(conn); }));
  const auto now = clock().now();
  std::vector<KotPrintJob> out;
  out.reserve(rows.size());
  for (QueuedPrint& row : rows) {
    KotPrintJob& job = row.job;
    // Cancel rows keep what was stored with them. Other rows take number, table and print number
    // from the live order when it can be read, and keep their stored values when it cannot.
    if (job.kind != "cancel") {
      if (auto order = get_order_local(job.order_local_id)) {
        job.order_number = order->order_number;
        job.table = order->table;
        const record::KotRecord* t = ticket_in(*order, job.kot_local_id);
        job.printed_no = t ? t->printed_no : std::nullopt;
        if (job.lines.empty() && job.kind == "ticket") job.lines = kitchen_print::ticket_lines(order->lines, job.kot_local_id);
      }
    }
    // Reached when the live order gave no lines: a void shows its voided lines, other kinds those
    // of the copy kept with the row.
    if (job.lines.empty()) {
      if (job.kind == "void") job.lines = row.void_lines;
      else if (row.ticket) job.lines = kitchen_print::ticket_lines(row.ticket->first.lines, job.kot_local_id);
    }
    // Every kept row is tried by the same 20-second pass, a whole ticket too.
    job.next_try_seconds = kitchen_print::next_try_seconds(row.updated_at, now);
    // A stored reason wins; a row that has no error yet gets none.
    if (!job.reason && job.last_error) job.reason = kitchen_print::reason_of(*job.last_error);
    job.on_hub = false;
    out.push_back(std::move(job));
  }
  return out;
}

RestResult<kitchen_print::KitchenQueueView> Restaurant::kitchen_queue() const {
  // Only a failure to read this till's own rows fails the view. Trouble with the hub just sets
  // `hub`, and the local rows are still shown.
  kitchen_print::KitchenQueueView view{.jobs = TRY(kot_queue_local())};
  if (role() != pos_core::types::TillRole::Terminal) return view;
  auto answer = hub_->call("kot_queue", json::Value::object());
  if (!answer) {
    view.hub = unknown_method(answer.error()) ? "older" : "unreachable";
    return view;
  }
  if (!*answer) {
    view.hub = "unreachable";
    return view;
  }
  auto jobs = json::Codec<std::vector<KotPrintJob>>::read(**answer);
  if (!jobs) {
    view.hub = "older";
    return view;
  }
  for (KotPrintJob& j : *jobs) {
    // The hub marks its own rows false when it answers, so the flag must be set here, on the
    // asking till.
    j.on_hub = true;
    view.jobs.push_back(std::move(j));
  }
  view.hub = "answered";
  return view;
}

// The hub's rows are included on a paired till, but whether it answered is lost; callers that need
// that use `kitchen_queue`.
RestResult<std::vector<KotPrintJob>> Restaurant::kot_print_queue() const {
  auto view = TRY(kitchen_queue());
  return std::move(view.jobs);
}

// ---- the retry loop --------------------------------------------------------------

void Restaurant::run_kot_print_loop(std::stop_token stop,
                                    const std::function<void(const kitchen_print::KotLoopRound&)>& watch) const {
  // The first pass comes a full interval after the start, not at once.
  auto due = clock().now() + kitchen_print::kRetryEvery;
  if (watch) watch(kitchen_print::KotLoopRound{.at = due - kitchen_print::kRetryEvery, .started = true});
  std::optional<std::string> last_failure;
  while (!stop.stop_requested()) {
    const auto now = clock().now();
    if (now < due) {
      // The wait can end early, on a wake or a stop, so the time is checked again. Woken at 12
      // seconds with the pass due at 20, the loop waits the other 8.
      kot_wake_.wait_for(due - now, stop);
      continue;
    }
    kitchen_print::KotLoopRound round{.at = now};
    auto rows = db([](Connection& conn) -> RestResult<bool> {
      // Counting first spares an empty queue the whole pass, including its hub call on a paired
      // till.
      auto count = TRY(conn.query_int64("SELECT COUNT(*) FROM rest_kot_print"));
      return count.value_or(0) > 0;
    });
    if (!rows) {
      // A broken queue would stop every kitchen retry unseen: said once,
      // and again only when the failure changes.
      round.read_error = rows.error().message;
      if (last_failure != rows.error().message)
        kLog.warn("kitchen print queue not read: " + rows.error().message);
      last_failure = rows.error().message;
    } else {
      // A good read forgets the last failure, so the same error is logged again if it returns
      // later.
      last_failure.reset();
      round.had_rows = *rows;
      if (*rows) {
        round.passed = true;
        auto pass = retry_kot_prints();
        if (!pass) {
          round.pass_error = pass.error().message;
          kLog.info("unprinted tickets not retried: " + pass.error().message);
        }
      }
    }
    // The interval counts from the end of the round, so slow printing never makes passes pile up:
    // a round begun at 0 that takes 7 seconds is followed by one at 27.
    due = clock().now() + kitchen_print::kRetryEvery;
    if (watch) watch(round);
  }
}

}  // namespace restaurant_core::service
