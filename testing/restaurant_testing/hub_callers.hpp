// Callers of the restaurant's hub methods as the hub authenticated them: a
// paired till of a confirmed type (none: unconfirmed), and the Grill
// kitchen screen.
#pragma once

#include <optional>
#include <string>

#include "pos_core/extension/hub.hpp"
#include "pos_core/json/value.hpp"

namespace restaurant_testing {

inline pos_core::extension::hub::TerminalCaller paired_till(std::optional<std::string> type,
                                                            std::string device = "DEV-2") {
  pos_core::extension::hub::TerminalCaller t;
  t.terminal_id = "ht-1";
  t.name = "Bar till";
  t.device_id = std::move(device);
  t.confirmed_type = std::move(type);
  return t;
}

inline pos_core::extension::hub::ClientCtx grill_screen() {
  return pos_core::extension::hub::ClientCtx{"hc-1", "tavelo_restaurant", "kds", "Grill screen",
                                             *pos_core::json::parse(R"({"station":"Grill"})")};
}

}  // namespace restaurant_testing
