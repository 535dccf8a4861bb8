// What every restaurant command reaches the running core through: the one
// `AppState`, registered once the start-up has opened the service and
// shared by every command for the life of the process.
//
// It holds the restaurant service (`restaurant`: orders, the change
// observer, the shared change state), the POS application object under it
// (`pos`, the same object as `restaurant->app()`: database, ERP transport,
// session, task pool), and the start-up inputs the service's later commands
// read (receipt fonts, the server-directory and sign-in gateway endpoints,
// each absent when refused at start-up).
//
// Holds shared, thread-safe objects and values fixed after the start-up;
// safe to share between threads.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "pos_core/app/pos_app.hpp"
#include "pos_core/device/gateway.hpp"
#include "pos_core/text_raster/font.hpp"
#include "restaurant_core/service/restaurant.hpp"
#include "tavelo_restaurant_lib/production.hpp"

namespace tavelo_restaurant_lib {

struct AppState {
  std::shared_ptr<restaurant_core::service::Restaurant> restaurant;
  std::shared_ptr<pos_core::app::PosApp> pos;
  std::vector<pos_core::text_raster::Font> fonts;
  std::optional<production::DirectoryEndpoint> server_directory;
  std::optional<pos_core::device::gateway::GatewayEndpoint> gateway;
};

}  // namespace tavelo_restaurant_lib
