/*
 * Turns the order lines of one kitchen ticket into print plans and collects the data its slips
 * share. Planning first picks the ticket's lines and pairs each with its item group chain. A
 * forced run may then rebuild plans from past dispatches; otherwise each line is resolved to route
 * ids, gathered by endpoint, and the gathered groups are named and sorted. The remaining functions
 * are lookups over the caller's records, where the first match decides. Nothing is kept between
 * calls.
 */
#include "restaurant_core/service/bill/slips.hpp"

#include <algorithm>
#include <map>

#include "pos_core/base/text.hpp"
#include "restaurant_core/values.hpp"

namespace restaurant_core::service::slips {

namespace json = pos_core::json;
using kitchen::Routes;

namespace {

// A member that is a JSON string, as it stands.
std::optional<std::string> string_at(const json::Value& obj, std::string_view key) {
  // A missing member and one of another type both give nullopt, while an empty string is returned
  // as an empty string.
  const json::Value* v = values::member(obj, key);
  if (!v || !v->is_string()) return std::nullopt;
  return v->as_string();
}

struct Selected {
  std::string line_id;
  std::string item_code;
  // Borrowed from the print context, or from a static empty list, so a Selected must not outlive
  // that context. select_lines always sets it, and printer_ids dereferences it unchecked.
  const std::vector<std::string>* chain = nullptr;
};

std::vector<Selected> select_lines(std::span<const record::OrderLineRecord> lines, const record::KotRecord& ticket,
                                   const PrintCtx& ctx, const std::optional<std::vector<std::string>>& selected) {
  static const std::vector<std::string> kNoChain;
  std::vector<Selected> out;
  for (const record::OrderLineRecord& l : lines) {
    if (!l.kot || *l.kot != ticket.local_id) continue;
    // No selection means every line of the ticket, but a selection that is present and empty
    // matches none.
    if (selected && std::find(selected->begin(), selected->end(), l.line_id) == selected->end()) continue;
    auto chain = ctx.group_chains.find(l.item_code);
    out.push_back(Selected{l.line_id, l.item_code, chain == ctx.group_chains.end() ? &kNoChain : &chain->second});
  }
  return out;
}

std::vector<Plan> from_history(const std::vector<Selected>& chosen, const std::vector<kot_queue::Dispatch>& history,
                               const PrintCtx& ctx) {
  std::vector<Plan> out;
  // Plans keep the history's order, and their lines follow the order of the chosen lines. A line
  // found in two dispatches appears in both plans. Printer name and key stay as dispatched; only
  // the route is looked up afresh and may be absent.
  for (const kot_queue::Dispatch& d : history) {
    Plan plan{.printer_name = d.printer_name, .printer_key = d.printer_key};
    for (const Selected& s : chosen)
      if (std::find(d.lines.begin(), d.lines.end(), s.line_id) != d.lines.end()) plan.lines.push_back(s.line_id);
    if (plan.lines.empty()) continue;
    plan.route = route_for(ctx.routes, d.printer_key, d.printer_name);
    out.push_back(std::move(plan));
  }
  return out;
}

std::vector<std::string> outlet_default(const Routes& routes, const PrintCtx& ctx) {
  // An empty result means the line goes to no printer and adds nothing to any slip.
  if (ctx.default_printer && !ctx.default_printer->empty() && routes.active(*ctx.default_printer))
    return {*ctx.default_printer};
  return {};
}

std::vector<std::string> printer_ids(const Selected& line, const Routes& routes, const kitchen::StationRoute& station,
                                     const PrintCtx& ctx) {
  // All ids listed for the item are returned, so one line can go to several printers. The search
  // stops at the first level that has a listing.
  if (const auto* ids = routes.by_item(line.item_code)) return *ids;
  for (const std::string& group : *line.chain)
    if (const auto* ids = routes.by_group(group)) return *ids;
  // A known but inactive kitchen printer goes straight to the outlet default, and printer_name is
  // not tried. Only an id that no route has falls through to printer_name.
  if (station.kitchen_printer && !station.kitchen_printer->empty() && routes.by_id(*station.kitchen_printer)) {
    if (routes.active(*station.kitchen_printer)) return {*station.kitchen_printer};
    return outlet_default(routes, ctx);
  }
  if (station.printer_name && !pos_core::text::is_blank(*station.printer_name)) {
    const std::string_view trimmed = pos_core::text::trim(*station.printer_name);
    if (const std::string* id = routes.by_name(trimmed)) {
      if (routes.active(*id)) return {*id};
      return outlet_default(routes, ctx);
    }
    return {*station.printer_name};
  }
  return outlet_default(routes, ctx);
}

struct Group {
  std::string endpoint{};
  std::vector<std::string> lines{};
  // Counts lines per route id, not per endpoint, to decide which route names the slip. Each group
  // gets a count as soon as it is made, so the list is never empty when read.
  std::vector<std::pair<std::string, int>> counts{};  // in the order first counted
};

}  // namespace

std::vector<Plan> plan_slips(std::span<const record::OrderLineRecord> lines, const record::KotRecord& ticket,
                             const PrintCtx& ctx, const json::Value& station_record,
                             const std::optional<std::vector<std::string>>& selected, bool forced) {
  const std::vector<Selected> chosen = select_lines(lines, ticket, ctx, selected);
  if (forced && !ctx.dispatches.empty()) {
    // A forced ticket without a history entry is routed like any other. An entry that shares no
    // line with the selection still ends here, with no plans.
    auto history = ctx.dispatches.find(ticket.local_id);
    if (history != ctx.dispatches.end()) return from_history(chosen, history->second, ctx);
  }
  auto station = kitchen::read_station(station_record);
  if (!station || station->print_kot == 0 || (station->kds != 0 && !ctx.kot_print_with_kds)) return {};
  const Routes routes = Routes::make(ctx.routes);

  std::vector<Group> groups;
  std::map<std::string, std::size_t, std::less<>> group_of;
  for (const Selected& line : chosen) {
    for (const std::string& id : printer_ids(line, routes, *station, ctx)) {
      const std::string endpoint = routes.endpoint_key(id);
      // The map holds positions because groups may reallocate as it grows. A new endpoint is given
      // the current size, which is the index the push_back below fills.
      auto [it, fresh] = group_of.try_emplace(endpoint, groups.size());
      if (fresh) groups.push_back(Group{.endpoint = endpoint});
      Group& g = groups[it->second];
      // Two routes at one endpoint can both bring the same line: it is listed once but counted for
      // each route. With L1 and L2 from route A and L2 from route B, the lines are L1, L2 and the
      // counts A 2, B 1, so A names the slip.
      if (std::find(g.lines.begin(), g.lines.end(), line.line_id) == g.lines.end()) g.lines.push_back(line.line_id);
      auto counted = std::find_if(g.counts.begin(), g.counts.end(), [&](const auto& c) { return c.first == id; });
      if (counted == g.counts.end()) g.counts.emplace_back(id, 1);
      else ++counted->second;
    }
  }

  struct Slip {
    std::pair<std::int64_t, std::string> sort_key;
    std::string route_id;
    // Points into groups, which must not grow once slips are being built.
    const Group* group;
  };
  std::vector<Slip> slips;
  for (const Group& g : groups) {
    const auto* best = &g.counts.front();
    for (const auto& c : g.counts)
      if (c.second > best->second || (c.second == best->second && routes.header_key(c.first) < routes.header_key(best->first)))
        best = &c;
    slips.push_back(Slip{routes.header_key(best->first), best->first, &g});
  }
  // Endpoints are unique among the groups, so the second comparison settles every tie between
  // equal header keys.
  std::stable_sort(slips.begin(), slips.end(), [](const Slip& a, const Slip& b) {
    if (a.sort_key != b.sort_key) return a.sort_key < b.sort_key;
    return a.group->endpoint < b.group->endpoint;
  });

  std::vector<Plan> out;
  for (const Slip& s : slips) {
    Plan plan{.printer_name = routes.display_name(s.route_id),
              .printer_key = kitchen::printer_key(s.group->endpoint),
              .lines = s.group->lines};
    // A printer known by name only matches no route id, and its plan keeps an empty route.
    for (const kitchen::PrinterRoute& r : ctx.routes)
      if (r.id == s.route_id) {
        plan.route = r;
        break;
      }
    out.push_back(std::move(plan));
  }
  return out;
}

const json::Value* station_of(std::span<const json::Value> stations, const record::KotRecord& ticket) {
  if (!ticket.station) return nullptr;
  for (const json::Value& s : stations) {
    const json::Value* name = values::member(s, "name");
    if (name && name->is_string() && name->as_string() == *ticket.station) return &s;
  }
  return nullptr;
}

std::optional<std::string> table_label(const record::OrderRecord& order, std::span<const json::Value> tables) {
  if (!order.table) return std::nullopt;
  for (const json::Value& t : tables) {
    const json::Value* name = values::member(t, "name");
    if (!name || !name->is_string() || name->as_string() != *order.table) continue;
    const json::Value* label = values::member(t, "table_label");
    if (label && label->is_string()) return label->as_string();
    // The first record with the table's name decides, even when it has no usable label; later
    // records are not tried.
    return std::nullopt;
  }
  return std::nullopt;
}

SlipEnv slip_env(const record::OrderRecord& order, const PrintCtx& ctx, const json::Value& station,
                 const pos_core::text_raster::TextRaster* raster) {
  SlipEnv env;
  env.second_language = string_at(station, "second_language");
  env.table_label = table_label(order, ctx.tables);
  env.raster = raster;
  if (env.second_language)
    env.names = printing::second_language_names(*env.second_language, ctx.translations, ctx.modifier_groups,
                                                ctx.item_names_ar);
  env.station_name = string_at(station, "station_name").value_or("");
  env.rtl = env.second_language == "ar";
  return env;
}

std::optional<kitchen::PrinterRoute> route_for(std::span<const kitchen::PrinterRoute> routes,
                                               std::string_view printer_key, std::string_view printer_name) {
  // All routes are tried by key before any is tried by name. A slip whose key fits the second
  // route and whose name fits the first therefore gets the second.
  for (const kitchen::PrinterRoute& r : routes)
    if (kitchen::printer_key(kitchen::endpoint_key(r)) == printer_key) return r;
  for (const kitchen::PrinterRoute& r : routes)
    if (r.name == printer_name) return r;
  return std::nullopt;
}

}  // namespace restaurant_core::service::slips
