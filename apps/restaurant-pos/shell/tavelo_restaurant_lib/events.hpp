// Events from the core to the web interface.
//
// The core reports changes through `UiEvents`, which turns each report into
// a named event with a JSON payload and hands it to the `EventHub`; the hub
// delivers it to every `EventOutlet` it holds: the window's page (events
// run there through `evaluate_javascript` on the window's thread), the
// headless core's server-sent event stream, and in-process listeners.
// Events go one way only: nothing is acknowledged, nothing waits for a
// page, nothing is queued for a page that is not there.
//
//   orders_changed(ids)    "orders://changed"   {"localIds":[ids in order]}
//   hub_status(view)       "hub://status"       the hub status view's JSON
//   session_changed(view)  "session://changed"  {"locked":…,"staff":…}
//   qr_changed()           "qr://changed"       {}
//   devices_changed()      "hub://devices"      {}
//   emit(kUpdateStatus, …) "update://status"    the whole update status
//
// A delivery that fails is logged once at warn (target
// `tavelo_restaurant_lib`) with the operation's message and the failure's
// text ("could not emit orders change: …"), and not retried; the caller is
// never told. With no outlet at all nothing is sent and nothing is logged.
//
// Thread safety: every method may be called from any thread at once;
// outlets are added at start-up. The hub holds its lock only to copy its
// list, never while delivering. Outlets must not block.
#pragma once

#include <expected>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pos_core/json/value.hpp"

namespace tavelo_restaurant_lib::events {

inline constexpr std::string_view kOrdersChanged = "orders://changed";
inline constexpr std::string_view kHubStatus = "hub://status";
inline constexpr std::string_view kSessionChanged = "session://changed";
inline constexpr std::string_view kQrChanged = "qr://changed";
inline constexpr std::string_view kHubDevices = "hub://devices";
inline constexpr std::string_view kUpdateStatus = "update://status";

class EventOutlet {
 public:
  virtual ~EventOutlet() = default;
  // Hands the event on without waiting for its receiver; the failure's
  // text when it could not.
  virtual std::expected<void, std::string> deliver(std::string_view event, std::string_view payload) const = 0;
};

class EventHub {
 public:
  void add(std::shared_ptr<const EventOutlet> outlet);
  // Delivers to every outlet in the order they were added; the first
  // failure's text (every outlet is still tried).
  std::expected<void, std::string> emit(std::string_view event, std::string_view payload) const;

 private:
  mutable std::mutex mu_;
  std::vector<std::shared_ptr<const EventOutlet>> outlets_;
};

// {"localIds":[…]} written straight as text.
std::string orders_changed_payload(std::span<const std::string> local_ids);

class UiEvents {
 public:
  explicit UiEvents(std::shared_ptr<const EventHub> hub) : hub_(std::move(hub)) {}

  void orders_changed(std::span<const std::string> local_ids) const;
  void hub_status(const pos_core::json::Value& view) const;
  void session_changed(const pos_core::json::Value& view) const;
  void qr_changed() const;
  void devices_changed() const;
  // Any other event, as the update manager sends its status.
  std::expected<void, std::string> emit(std::string_view event, std::string_view payload) const;

 private:
  void send(std::string_view event, std::string_view payload, std::string_view warning) const;

  std::shared_ptr<const EventHub> hub_;
};

}  // namespace tavelo_restaurant_lib::events
