// The cash drawer: where its kick pulse goes and the port that sends it.
//
// The drawer hangs on a receipt printer's drawer connector and opens when
// that printer receives ESC p (kKickPulse: pin 0, 50 ms on, 500 ms off).
// `target(settings)` turns the till's cash-drawer settings into a
// DrawerTarget, Validation otherwise, the host tested before the port:
//   network: the host trimmed, not empty ("Enter the cash drawer printer's
//            host"); the port 1..65535 ("Cash drawer port must be between 1
//            and 65535");
//   printer: the printer name trimmed, not empty ("Choose the printer the
//            cash drawer is connected to").
// A target's `text()` is "HOST:PORT" or "printer NAME"; it is the only form
// in which a target reaches the log.
//
// `DrawerPort` sends bytes to a target and lists the computer's installed
// printers; both block, so callers run them on a pool thread and never with
// the database connection held. The system's port over the print tools is
// the restaurant's (restaurant_core/printing/system_drawer.hpp); its network
// half is `send_network` here: the printers' host rule (1 to 253 bytes of
// ASCII letters, digits, "-", ".", ":" and "_", else Validation "Printer
// address contains invalid characters"), resolution and connection within
// 3 seconds in all, the bytes written within 3 seconds (escpos/transport.hpp).
//
// Plain values and pure functions; the port's implementations are stateless
// and safe from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pos_core/base/error.hpp"
#include "pos_core/types/settings.hpp"

namespace pos_core::drawer {

inline constexpr std::array<std::uint8_t, 5> kKickPulse = {0x1B, 0x70, 0x00, 0x19, 0xFA};

struct DrawerTarget {
  enum class Kind { Printer, Network };
  Kind kind = Kind::Printer;
  std::string name;  // the printer's queue name, or the network printer's host
  std::uint16_t port = 0;  // network only

  static DrawerTarget printer(std::string queue) { return {Kind::Printer, std::move(queue), 0}; }
  static DrawerTarget network(std::string host, std::uint16_t port) { return {Kind::Network, std::move(host), port}; }
  std::string text() const;
  bool operator==(const DrawerTarget&) const = default;
};

inline constexpr std::string_view kNoHost = "Enter the cash drawer printer's host";
inline constexpr std::string_view kBadPort = "Cash drawer port must be between 1 and 65535";
inline constexpr std::string_view kNoPrinter = "Choose the printer the cash drawer is connected to";

Result<DrawerTarget> target(const types::CashDrawerSettings& settings);

class DrawerPort {
 public:
  virtual ~DrawerPort() = default;
  virtual Result<std::vector<std::string>> list_printers() const = 0;
  virtual Result<void> send(const DrawerTarget& target, std::span<const std::uint8_t> bytes) const = 0;
};

// The bytes to a network target (a printer target is Internal: a bug).
Result<void> send_network(const DrawerTarget& target, std::span<const std::uint8_t> bytes);

}  // namespace pos_core::drawer
