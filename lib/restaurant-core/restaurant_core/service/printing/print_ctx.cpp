/*
 * Collects what the kitchen slips of one order need into a PrintCtx: first per line and per
 * ticket, then the printer setup and master records. The helpers in the unnamed namespace turn a
 * blank or unknown value into an empty optional or a fallback label, so a TRY ends the build on a
 * read that failed and not on data that is absent. load_print_ctx loads the till context itself
 * and hands over to print_ctx, which a caller already holding a context calls directly.
 */
#include "restaurant_core/service/printing/print_ctx.hpp"

#include <date/date.h>

#include "pos_core/base/text.hpp"
#include "pos_core/repo/cashier.hpp"
#include "pos_core/repo/catalog.hpp"
#include "restaurant_core/pricing/pricing.hpp"
#include "restaurant_core/printing/kitchen_printers.hpp"
#include "restaurant_core/store/masters.hpp"

namespace restaurant_core::service {

namespace json = pos_core::json;
using pos_core::db::Connection;

namespace {

// The time is floored to the minute, so the text never runs ahead of the clock: 14:05:59 gives
// "14:05".
std::string local_text(const pos_core::clock::Clock& clock, const env::Ctx& ctx, const char* format) {
  const auto local = clock.local_now(ctx.profile.time_zone());
  return date::format(format, date::floor<std::chrono::minutes>(local.local));
}

RestResult<std::optional<std::string>> waiter_name(Connection& conn, const std::optional<std::string>& waiter) {
  if (!waiter || pos_core::text::is_blank(*waiter)) return std::optional<std::string>{};
  auto cashier = TRY(pos_core::repo::cashier::get(conn, pos_core::text::trim(*waiter)));
  // An id without a cashier record, or with a blank name in it, gives no name; the id itself is
  // not used instead.
  if (!cashier || pos_core::text::is_blank(cashier->full_name)) return std::optional<std::string>{};
  return std::optional<std::string>(cashier->full_name);
}

RestResult<std::optional<std::pair<std::string, std::optional<std::string>>>> provider_of(
    Connection& conn, const std::optional<std::string>& platform) {
  using Label = std::pair<std::string, std::optional<std::string>>;
  if (!platform || pos_core::text::is_blank(*platform)) return std::optional<Label>{};
  const std::string name(pos_core::text::trim(*platform));
  auto record = TRY(store::master(conn, "service_provider", name));
  if (record)
    if (auto view = pricing::provider_view(*record)) return std::optional<Label>(Label{view->provider_name, view->provider_name_ar});
  // A platform without a usable record still gets a label, its own trimmed name, with no Arabic
  // one.
  return std::optional<Label>(Label{name, std::nullopt});
}

}  // namespace

RestResult<PrintCtx> print_ctx(Connection& conn, const env::Ctx& ctx, const pos_core::clock::Clock& clock,
                               const record::OrderRecord& order) {
  PrintCtx p;
  for (const record::OrderLineRecord& line : order.lines) {
    auto item = TRY(pos_core::repo::catalog::get_item(conn, line.item_code));
    // A line whose item is not in the catalogue adds no key to any of the three item maps, so
    // readers must look a code up and allow for its absence.
    if (!item) continue;
    p.group_chains[line.item_code] = store::group_chain(ctx.item_groups, item->item_group);
    if (item->item_name_ar && !pos_core::text::is_blank(*item->item_name_ar))
      p.item_names_ar[line.item_code] = *item->item_name_ar;
    p.item_names[line.item_code] = item->item_name;
  }
  for (const record::KotRecord& kot : order.kots) {
    auto rows = TRY(kot_queue::dispatch_for(conn, kot.local_id));
    if (!rows.empty()) p.dispatches[kot.local_id] = std::move(rows);
  }
  p.printers = TRY(printing::load_printers(conn));
  p.stations = ctx.station_records;
  // The routes take their addresses from p.printers, so the printers have to be loaded before this
  // line.
  p.routes = printing::with_device_addresses(ctx.printers, p.printers);
  p.default_printer = ctx.default_printer;
  p.printed_at = local_text(clock, ctx, "%d/%m/%Y %H:%M");
  p.kot_print_with_kds = env::flag(ctx.settings, "kot_print_with_kds", true);
  p.options = TRY(printing::load_print_options(conn));
  p.translations = TRY(store::masters(conn, "item_translation"));
  p.modifier_groups = TRY(store::masters(conn, "modifier_group"));
  p.tables = TRY(store::masters(conn, "restaurant_table"));
  p.waiter_name = TRY(waiter_name(conn, order.waiter));
  p.provider = TRY(provider_of(conn, order.source_platform));
  p.time = local_text(clock, ctx, "%H:%M");
  return p;
}

RestResult<PrintCtx> load_print_ctx(Connection& conn, const pos_core::clock::Clock& clock,
                                    const record::OrderRecord& order) {
  auto ctx = TRY(env::Ctx::load(conn, std::nullopt, clock));
  return print_ctx(conn, ctx, clock, order);
}

}  // namespace restaurant_core::service
