/*
 * Accepts a listening port of 1024 or more, or 0 when the bind address is loopback, and answers
 * any other port with a validation error.
 */
#include "pos_core/hub/admin.hpp"

namespace pos_core::hub::admin {

namespace {

bool loopback(const IpAddress& ip) {
  if (!ip.v6) return ip.bytes[0] == 127;
  for (int i = 0; i < 15; ++i)
    if (ip.bytes[i] != 0) return false;
  return ip.bytes[15] == 1;
}

}  // namespace

Result<void> validate_port(std::uint16_t port, const IpAddress& bind) {
  if (port >= 1024 || (port == 0 && loopback(bind))) return {};
  return error::fail(error::validation("Choose a port between 1024 and 65535"));
}

}  // namespace pos_core::hub::admin
