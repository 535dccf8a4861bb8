// The printer status view and the adoption of the outlet hub's printers.
// See station_printers.hpp.
#include "restaurant_core/service/kitchen/station_printers.hpp"

#include <algorithm>
#include <map>

#include <fmt/format.h>

#include "pos_core/base/text.hpp"
#include "pos_core/logging/log.hpp"
#include "restaurant_core/env/ctx.hpp"
#include "restaurant_core/kitchen/kitchen.hpp"
#include "restaurant_core/kitchen/kot_queue.hpp"
#include "restaurant_core/printing/kitchen_printers.hpp"
#include "restaurant_core/printing/kitchen_tickets.hpp"
#include "restaurant_core/printing/kot_layout.hpp"
#include "restaurant_core/printing/options.hpp"
#include "restaurant_core/service/kitchen/kitchen_queue.hpp"
#include "restaurant_core/service/restaurant.hpp"
#include "restaurant_core/store/masters.hpp"
#include "restaurant_core/store/meta.hpp"
#include "restaurant_core/values.hpp"

namespace restaurant_core::service {

namespace json = pos_core::json;
using pos_core::db::Connection;
using printing::PrinterConfig;

namespace {

// Builds the printer status view in two halves: one database step gathers stations, printers,
// routes, options and failed queue rows into a snapshot, and a plain function then turns that
// snapshot into entries without the connection. Between the two, a paired till may ask the hub for
// printers its stations name and it lacks, and the snapshot is read again only when something was
// saved. The manager's copy uses the same merge and address check, but replaces printers of equal
// name. Calls to the hub are made outside the database steps, so waiting for it does not hold the
// connection.
constexpr pos_core::logging::Target kLog{"restaurant_core::service::station_printers"};

// A missing key, a record that is no object and a value that is no text all read as absent, so a
// printer_name of 7 names no printer. Empty text is still a value, and nothing is trimmed here.
std::optional<std::string> string_at(const json::Value& record, std::string_view key) {
  const json::Value* v = record.is_object() ? record.find(key) : nullptr;
  if (!v || !v->is_string()) return std::nullopt;
  return v->as_string();
}

// A value that cannot be read as a check leaves the station enabled. The lookup needs an object,
// which is why counts() tests is_object() first.
bool disabled(const json::Value& station) { return values::check(station.find("disabled")).value_or(false); }

// Kept kitchen rows whose last try reached a printer that did not print
// (no answer, no paper, a failure): the printer is down until one prints.
bool printer_down(const kot_queue::QueuedPrint& row) {
  // A stored reason wins; without one it is derived from the error text. "other" only fills in for
  // a row with no error, which the test below turns down anyway.
  const std::string reason =
      row.job.reason.value_or(row.job.last_error ? kitchen_print::reason_of(*row.job.last_error)
                                                 : std::string("other"));
  // A row with no attempts says nothing about its printer. The two excluded reasons concern the
  // setup, which has_printer and missing_problem judge from the current settings instead of from
  // an old row.
  return row.job.attempts > 0 && row.job.last_error && reason != "not_set_up" && reason != "unsafe_address";
}

// What the status view reads in one database step.
struct StatusInputs {
  bool kot_print_with_kds = true;
  // The outlet's kitchen printer routes or default printer decide where
  // tickets go; without them each station prints on its named printer.
  bool routed = false;
  std::vector<json::Value> stations;
  std::vector<PrinterConfig> printers;
  printing::PrintOptions options;
  // The last error of the newest kept row per printer that is down.
  std::map<std::string, std::string> down;

  // Both missing_names and status_of filter with this, so the hub is asked only about printers of
  // stations the view can show.
  bool counts(const json::Value& station) const {
    return station.is_object() && !disabled(station) && printing::station_prints_tickets(station, kot_print_with_kds);
  }
  // The outlet's kitchen printer records: a ticket for a printer one of
  // them names goes where that record says, as printing resolves it.
  std::vector<kitchen::PrinterRoute> routes;

  // Names are compared byte for byte and the first match wins. The pointer leads into routes, so
  // it holds only while that vector is unchanged.
  const kitchen::PrinterRoute* route_named(std::string_view name) const {
    for (const kitchen::PrinterRoute& r : routes)
      if (r.name == name) return &r;
    return nullptr;
  }
  bool has_printer(std::string_view name) const {
    if (std::any_of(printers.begin(), printers.end(), [&](const PrinterConfig& p) { return p.name == name; }))
      return true;
    const kitchen::PrinterRoute* route = route_named(name);
    return route && printing::connection_for(*route, printers).has_value();
  }
  // Why tickets for this printer cannot print: the record's own problem
  // where one names it, else that no printer of the name is set up here.
  std::string missing_problem(std::string_view name) const {
    // A record that resolves or does not exist falls through to the plain message; one that fails
    // supplies its own error.
    if (const kitchen::PrinterRoute* route = route_named(name))
      if (auto target = printing::connection_for(*route, printers); !target) return target.error().message;
    return printing::not_set_up(name);
  }
};

// Any failing read ends the step with its error, so callers get a whole snapshot or none.
RestResult<StatusInputs> read_status_inputs(Connection& conn) {
  StatusInputs in;
  const auto settings = TRY(store::restaurant_settings(conn));
  in.stations = TRY(store::masters(conn, "kitchen_station"));
  in.printers = TRY(printing::load_printers(conn));
  in.options = TRY(printing::load_print_options(conn));
  // Without stored settings the default of true stands, and the routes below are read from an
  // empty value.
  if (settings) in.kot_print_with_kds = env::flag(*settings, "kot_print_with_kds", true);
  const auto routes = TRY(env::kitchen_printers(conn, settings ? *settings : json::Value()));
  // Either one is enough: a default printer with no routes already means that a station without a
  // printer name is no problem.
  in.routed = !routes.printers.empty() || routes.default_printer.has_value();
  in.routes = routes.printers;
  // Rows come oldest first: the newest failure of a printer is the one kept.
  for (const kot_queue::QueuedPrint& row : TRY(kot_queue::list(conn)))
    if (row.job.printer && printer_down(row)) in.down[*row.job.printer] = *row.job.last_error;
  return in;
}

// The printer names the counting stations give that this list lacks, each
// once, in station order.
std::vector<std::string> missing_names(const StatusInputs& in) {
  // A vector with a linear search keeps station order, which a set would lose. Names are trimmed
  // before they are compared, so "Grill" and " Grill " are asked for once.
  std::vector<std::string> names;
  for (const json::Value& station : in.stations) {
    if (!in.counts(station)) continue;
    auto name = string_at(station, "printer_name");
    if (!name) continue;
    std::string trimmed(pos_core::text::trim(*name));
    if (trimmed.empty() || std::find(names.begin(), names.end(), trimmed) != names.end()) continue;
    names.push_back(std::move(trimmed));
  }
  std::erase_if(names, [&](const std::string& n) { return in.has_printer(n); });
  return names;
}

std::vector<PrinterStatus> status_of(const StatusInputs& in) {
  std::vector<PrinterStatus> out;
  // Only the view is emptied here; printers_status has already run the adoption by this point,
  // whatever the ticket mode.
  if (in.options.kot_mode == printing::KotMode::Off) return out;
  // The option alone is not enough: with no printer carrying the bill flag, stations are judged by
  // their own printers.
  const bool bill_takes_tickets =
      in.options.kot_on_bill_printer &&
      std::any_of(in.printers.begin(), in.printers.end(), [](const PrinterConfig& p) { return p.receipt; });
  for (const json::Value& station : in.stations) {
    if (!in.counts(station)) continue;
    auto name = string_at(station, "printer_name");
    // Only an absent or non-text name comes here. Empty text counts as a name and is looked up
    // further down.
    if (!name) {
      // A station that prints tickets on no printer at all: its tickets
      // wait, so it counts as a printer that is not there.
      if (in.routed) continue;
      // The entry carries the record's name, while the problem text prefers station_name and falls
      // back to name: a station "Grill" labelled GRILL is reported under "Grill" with GRILL in the
      // message.
      const auto station_name = string_at(station, "name");
      PrinterStatus entry{.name = "", .station = station_name, .ok = bill_takes_tickets};
      if (!entry.ok)
        entry.problem =
            printing::no_printer(printing::text_at(station, "station_name").value_or(station_name.value_or("")));
      out.push_back(std::move(entry));
      continue;
    }
    PrinterStatus entry{.name = *name, .station = string_at(station, "name")};
    // The name is looked up as stored, spaces included, and the entry repeats it unchanged.
    entry.ok = bill_takes_tickets || in.has_printer(*name);
    if (!entry.ok) entry.problem = in.missing_problem(*name);
    // Queue errors are consulted only for an entry that is ok so far, so an old print failure does
    // not hide the message that the printer is missing. They count even when the bill printer
    // takes the tickets.
    if (auto down = in.down.find(*name); entry.ok && down != in.down.end()) {
      entry.ok = false;
      entry.problem = down->second;
    }
    out.push_back(std::move(entry));
  }
  return out;
}

}  // namespace

// ---- free parts ------------------------------------------------------------------

std::optional<std::set<std::string>> kitchen_names(Connection& conn, const pos_core::clock::Clock& clock) {
  auto ctx = env::Ctx::load(conn, std::nullopt, clock);
  if (!ctx || (ctx->printers.empty() && !ctx->default_printer)) return std::nullopt;
  // Trimmed on this side because merge_hub_printers_checked trims the hub's name before looking it
  // up; the two must stay alike or a kitchen printer would slip past the address check.
  std::set<std::string> names;
  for (const kitchen::PrinterRoute& r : ctx->printers) names.emplace(pos_core::text::trim(r.name));
  for (const json::Value& station : ctx->station_records)
    if (auto name = string_at(station, "printer_name")) names.emplace(pos_core::text::trim(*name));
  return names;
}

// Works on a copy of the local list. The search also covers printers appended earlier in the loop,
// so of two hub printers sharing a name the first stays under keep_local and the last wins
// otherwise.
std::vector<PrinterConfig> merge_hub_printers(std::span<const PrinterConfig> local, std::span<const PrinterConfig> hub,
                                              bool keep_local) {
  std::vector<PrinterConfig> out(local.begin(), local.end());
  for (const PrinterConfig& p : hub) {
    // Skipped before the name search, so an installed hub printer can neither add an entry nor
    // replace a local one.
    if (p.connection == printing::PrinterConnection::Installed) continue;
    PrinterConfig copy{.name = p.name,
                       .connection = printing::PrinterConnection::Network,
                       .host = p.host,
                       .port = p.port,
                       .queue = p.queue,
                       .profile = p.profile,
                       .receipt = false};
    auto same = std::find_if(out.begin(), out.end(), [&](const PrinterConfig& mine) { return mine.name == p.name; });
    if (same == out.end()) {
      out.push_back(std::move(copy));
    } else if (!keep_local) {
      copy.receipt = same->receipt;
      *same = std::move(copy);
    }
  }
  return out;
}

std::vector<PrinterConfig> merge_hub_printers_checked(std::span<const PrinterConfig> local,
                                                      std::span<const PrinterConfig> hub, bool keep_local,
                                                      const std::optional<std::set<std::string>>& names) {
  if (!names) return merge_hub_printers(local, hub, keep_local);
  // A refused printer is dropped before the merge, so a local one of the same name stays as it is
  // even when keep_local is off.
  std::vector<PrinterConfig> kept;
  for (const PrinterConfig& p : hub) {
    if (p.connection == printing::PrinterConnection::Network &&
        names->contains(std::string(pos_core::text::trim(p.name))) && kitchen::address_problem(p.host, p.port)) {
      kLog.warn(fmt::format("printer {} from the outlet hub not adopted: not a local network address",
                            kitchen::printer_label(p.name)));
      continue;
    }
    kept.push_back(p);
  }
  return merge_hub_printers(local, kept, keep_local);
}

// ---- the hub's printers -------------------------------------------------------------

RestResult<std::optional<std::vector<PrinterConfig>>> Restaurant::hub_printers() const {
  auto answer = TRY(hub_->call("printer_settings", json::Value::object()));
  // No answer gives an empty optional, distinct from an answered empty list and from an error.
  // copy_hub_printers reports it as offline; adopt_hub_printers just gives up.
  if (!answer) return std::optional<std::vector<PrinterConfig>>{};
  auto printers = json::Codec<std::vector<PrinterConfig>>::read(*answer);
  if (!printers) return error::fail(error::serialization(printers.error()));
  return std::optional<std::vector<PrinterConfig>>(std::move(*printers));
}

// Failures are logged or passed over, never returned, so the status view still works without the
// hub. True means the stored list grew and an earlier snapshot is stale.
bool Restaurant::adopt_hub_printers(const std::vector<std::string>& names) const {
  if (role() != pos_core::types::TillRole::Terminal || names.empty()) return false;
  auto hub = hub_printers();
  if (!hub) {
    kLog.info(fmt::format("hub printers not copied: {}", hub.error().message));
    return false;
  }
  if (!*hub) return false;
  std::vector<PrinterConfig> wanted;
  for (const PrinterConfig& p : **hub)
    if (std::find(names.begin(), names.end(), p.name) != names.end()) wanted.push_back(p);
  if (wanted.empty()) return false;

  auto added = db([&](Connection& conn) -> RestResult<bool> {
    // Read afresh in the step that saves, because the hub call ran outside it; merging into the
    // older snapshot could undo a change made meanwhile.
    const auto mine = TRY(printing::load_printers(conn));
    const auto merged = merge_hub_printers_checked(mine, wanted, true, kitchen_names(conn, clock()));
    // With keep_local on, the merge can only append, so an equal size means nothing new and the
    // save is skipped.
    if (merged.size() <= mine.size()) return false;
    TRY(printing::save_printers(conn, merged));
    return true;
  });
  if (!added) {
    kLog.warn(fmt::format("hub printers not saved: {}", added.error().message));
    return false;
  }
  if (*added) kLog.info("station printers copied from the outlet hub");
  return *added;
}

RestResult<std::vector<PrinterConfig>> Restaurant::copy_hub_printers() const {
  // The order of checks decides the error: permission first, then the role, and only then is the
  // hub called.
  TRY(require_manager());
  if (role() != pos_core::types::TillRole::Terminal)
    return error::fail(RestError(ErrorCode::Validation, std::string(kNotPaired)));
  auto hub = TRY(hub_printers());
  if (!hub) return error::fail(RestError(ErrorCode::Offline, std::string(kHubNotReachable)));
  return db([&](Connection& conn) -> RestResult<std::vector<PrinterConfig>> {
    const auto names = kitchen_names(conn, clock());
    const auto mine = TRY(printing::load_printers(conn));
    TRY(printing::save_printers(conn, merge_hub_printers_checked(mine, *hub, false, names)));
    // Reads the list back, so the caller gets what is stored and not the merge result.
    return printing::load_printers(conn);
  });
}

// ---- the status view -------------------------------------------------------------

RestResult<std::vector<PrinterStatus>> Restaurant::printers_status() const {
  auto in = TRY(db([](Connection& conn) { return read_status_inputs(conn); }));
  // The first snapshot predates the saved printers, so without a second read they would still show
  // as missing.
  if (adopt_hub_printers(missing_names(in))) in = TRY(db([](Connection& conn) { return read_status_inputs(conn); }));
  return status_of(in);
}

}  // namespace restaurant_core::service
