// What every restaurant command reaches the running core through: the one
// `AppState`, registered once the start-up has opened the service and
// shared by every command for the life of the process.
//
// It holds the POS application object (database, ERP transport, session,
// task pool). The restaurant service joins it when it is opened here.
//
// Holds shared, thread-safe objects; safe to share between threads.
#pragma once

#include <memory>

#include "pos_core/app/pos_app.hpp"

namespace tavelo_restaurant_lib {

struct AppState {
  std::shared_ptr<pos_core::app::PosApp> pos;
};

}  // namespace tavelo_restaurant_lib
