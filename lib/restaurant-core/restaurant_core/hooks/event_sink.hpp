// Where the restaurant's interface events go. The application shell
// implements it (emitting to its window); tests record the calls.
//
//   orders_changed(ids)   "orders://changed" with {"localIds": ids}
//   hub_status(status)    "hub://status" with the link status
//   session_changed(view) "session://changed" with the session view
//   qr_changed()          "qr://changed" with {}
//   devices_changed()     "hub://devices" with {}: on the outlet hub, its
//                         paired devices changed (paired, let back in,
//                         removed, connected or gone quiet)
//
// `orders_changed_data` is the payload of "orders://changed".
//
// Implementations are shared and called from any thread; they must not
// block (the shell hands the event to its main loop and returns).
#pragma once

#include <string>
#include <vector>

#include "pos_core/json/value.hpp"
#include "restaurant_core/views/status.hpp"

namespace restaurant_core::hooks {

class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void orders_changed(const std::vector<std::string>& ids) const = 0;
  virtual void hub_status(const views::HubStatus& status) const = 0;
  virtual void session_changed(const views::SessionView& view) const = 0;
  virtual void qr_changed() const = 0;
  virtual void devices_changed() const = 0;
};

pos_core::json::Value orders_changed_data(const std::vector<std::string>& ids);

}  // namespace restaurant_core::hooks
