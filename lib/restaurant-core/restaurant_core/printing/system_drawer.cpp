/*
 * Chooses between the network path and lp for the drawer's pulse, and turns plain spooler and tool
 * failures into the core's error kinds: validation for a name that cannot be used, offline for the
 * rest.
 */
#include "restaurant_core/printing/system_drawer.hpp"

#include <fmt/format.h>

#include "pos_core/base/text.hpp"

namespace restaurant_core::printing {

namespace {

namespace error = pos_core::error;
using pos_core::drawer::DrawerTarget;

pos_core::CoreError lp_failed(std::string_view why) { return error::offline(fmt::format("lp failed: {}", why)); }

}  // namespace

pos_core::Result<std::vector<std::string>> SystemDrawer::list_printers() const {
  auto names = spooler::installed(*tools_);
  if (!names) return error::fail(error::offline(names.error()));
  return std::move(*names);
}

pos_core::Result<void> SystemDrawer::send(const DrawerTarget& target, std::span<const std::uint8_t> bytes) const {
  if (target.kind == DrawerTarget::Kind::Network) return pos_core::drawer::send_network(target, bytes);
  // Tested before clean_queue_name, whose text for an empty name speaks of an installed printer
  // and not of the drawer.
  if (pos_core::text::is_blank(target.name))
    return error::fail(error::validation(std::string(pos_core::drawer::kNoPrinter)));
  auto queue = spooler::clean_queue_name(target.name);
  if (!queue) return error::fail(error::validation(queue.error()));
  auto run = tools_->run("lp", {"-d", *queue, "-o", "raw"}, bytes, lp_limit_);
  if (!run) {
    // The limit is kept in milliseconds, so the text rounds down: 1500 ms reads as 1 second.
    if (run.error().kind == spooler::ToolFailure::TimedOut)
      return error::fail(lp_failed(fmt::format(
          "the print system did not answer within {} seconds",
          std::chrono::duration_cast<std::chrono::seconds>(lp_limit_).count())));
    return error::fail(error::offline(run.error().text));
  }
  if (run->status != 0) return error::fail(lp_failed(pos_core::text::trim(run->err)));
  return {};
}

}  // namespace restaurant_core::printing
