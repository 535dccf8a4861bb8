// The outlet hub's running services as the application keeps them: the
// HTTPS server with the port it bound, the LAN advertisement (none when not
// advertised) and the addresses the hub is reached under.
//
// Dropping the runtime withdraws the advertisement and then stops the
// server, which closes the port and ends every open connection.
//
// Owned by one holder (the application, under its own mutex).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pos_core/hub/discovery.hpp"
#include "pos_core/hub/server.hpp"

namespace pos_core::hub {

struct HubRuntime {
  std::unique_ptr<server::Server> server;
  std::uint16_t port = 0;
  std::vector<std::string> addresses;
  // Declared last: withdrawn before the server stops.
  std::unique_ptr<Advertisement> advertisement;
};

}  // namespace pos_core::hub
