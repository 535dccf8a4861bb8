/*
 * Checks the till's drawer settings into a target, and writes bytes to a target that is on the
 * network. A target made from settings has a trimmed, non-empty name; send_network takes its
 * target as given and leaves the host check to the TCP printer.
 */
#include "pos_core/drawer/drawer.hpp"

#include <fmt/format.h>

#include "pos_core/base/text.hpp"
#include "pos_core/escpos/transport.hpp"

namespace pos_core::drawer {

namespace {
constexpr std::chrono::seconds kSendTimeout{3};
}

std::string DrawerTarget::text() const {
  if (kind == Kind::Network) return fmt::format("{}:{}", name, port);
  return "printer " + name;
}

Result<DrawerTarget> target(const types::CashDrawerSettings& settings) {
  if (settings.connection == types::DrawerConnection::Network) {
    const std::string host(text::trim(settings.host.value_or("")));
    if (host.empty()) return error::fail(error::validation(std::string(kNoHost)));
    // Tested on the wide settings value, before the cast below: 70000 cut to 16 bits would be 4464
    // and look like a usable port.
    if (settings.port == 0 || settings.port > 65535) return error::fail(error::validation(std::string(kBadPort)));
    return DrawerTarget::network(host, static_cast<std::uint16_t>(settings.port));
  }
  const std::string name(text::trim(settings.printer_name.value_or("")));
  if (name.empty()) return error::fail(error::validation(std::string(kNoPrinter)));
  return DrawerTarget::printer(name);
}

Result<void> send_network(const DrawerTarget& target, std::span<const std::uint8_t> bytes) {
  if (target.kind != DrawerTarget::Kind::Network)
    return error::fail(error::internal("a printer drawer target sent over the network"));
  auto printer = TRY(escpos::TcpPrinter::make(target.name, target.port));
  // Set before send, so that a printer which connects but stops reading cannot hold the calling
  // thread.
  printer.set_io_timeout(kSendTimeout);
  return printer.send(bytes);
}

}  // namespace pos_core::drawer
