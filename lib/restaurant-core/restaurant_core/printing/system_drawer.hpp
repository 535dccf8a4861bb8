// The cash drawer's port on this computer: the pulse to a network printer
// over TCP (pos_core::drawer::send_network), or to an installed printer as
// a raw job through the print system's `lp`.
//
// An installed printer's name is cleaned with the queue-name rule first
// (spooler::clean_queue_name: a name beginning with "-", white space inside,
// control characters, / \ ? ' " # or more than 256 characters give "The
// printer's name contains characters that cannot be used"; an empty one
// "Choose the printer the cash drawer is connected to"), so no name can
// reach `lp` as an option. `lp -d NAME -o raw` then runs through the print
// tools (argv only, never a shell) with the pulse on its standard input,
// within `lp_limit` (30 seconds): a run that passes it is killed by its PID
// and fails "lp failed: the print system did not answer within 30 seconds";
// a non-zero exit fails "lp failed: " + its standard error, trimmed; a
// missing `lp` is the system's own error text. Success means lp took the
// job; it is not followed.
//
// `list_printers`: `lpstat -e` (spooler::installed): the names trimmed,
// sorted by their lower-case form, exact repeats dropped; no lpstat gives
// an empty list.
//
// Stateless apart from the shared tools; safe from any thread. Every call
// blocks its thread within the bounds above.
#pragma once

#include <chrono>
#include <memory>

#include "pos_core/drawer/drawer.hpp"
#include "restaurant_core/printing/spooler.hpp"

namespace restaurant_core::printing {

class SystemDrawer final : public pos_core::drawer::DrawerPort {
 public:
  explicit SystemDrawer(std::shared_ptr<const spooler::PrintTools> tools,
                        std::chrono::milliseconds lp_limit = spooler::kLpLimit)
      : tools_(std::move(tools)), lp_limit_(lp_limit) {}

  pos_core::Result<std::vector<std::string>> list_printers() const override;
  pos_core::Result<void> send(const pos_core::drawer::DrawerTarget& target,
                              std::span<const std::uint8_t> bytes) const override;

 private:
  std::shared_ptr<const spooler::PrintTools> tools_;
  std::chrono::milliseconds lp_limit_;
};

}  // namespace restaurant_core::printing
