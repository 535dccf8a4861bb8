/*
 * Turns each change the core reports into a named event with a JSON text and hands it to the
 * outlets of the hub. The UiEvents reports share one path, send, which calls EventHub::emit and
 * turns a failure into a warning; UiEvents::emit returns the failure to its caller instead.
 */
#include "tavelo_restaurant_lib/events.hpp"

#include "pos_core/logging/log.hpp"

namespace tavelo_restaurant_lib::events {

namespace json = pos_core::json;

namespace {
constexpr pos_core::logging::Target kLog{"tavelo_restaurant_lib"};
}

void EventHub::add(std::shared_ptr<const EventOutlet> outlet) {
  if (!outlet) return;
  std::lock_guard lock(mu_);
  outlets_.push_back(std::move(outlet));
}

std::expected<void, std::string> EventHub::emit(std::string_view event, std::string_view payload) const {
  std::vector<std::shared_ptr<const EventOutlet>> outlets;
  {
    std::lock_guard lock(mu_);
    // Copying the shared pointers keeps the outlets alive during delivery, and an outlet may call
    // back into the hub without deadlocking on mu_.
    outlets = outlets_;
  }
  std::expected<void, std::string> result;
  for (const auto& outlet : outlets) {
    auto sent = outlet->deliver(event, payload);
    // With two outlets failing, the first text is kept and the second dropped; an empty list
    // leaves result a success.
    if (!sent && result) result = std::move(sent);
  }
  return result;
}

std::string orders_changed_payload(std::span<const std::string> local_ids) {
  std::string out = "{\"localIds\":[";
  for (std::size_t i = 0; i < local_ids.size(); ++i) {
    if (i) out += ',';
    // Adds the quotes and escapes the id: b"c comes out as "b\"c".
    json::write_string(local_ids[i], out);
  }
  out += "]}";
  return out;
}

void UiEvents::orders_changed(std::span<const std::string> local_ids) const {
  send(kOrdersChanged, orders_changed_payload(local_ids), "could not emit orders change: ");
}

void UiEvents::hub_status(const json::Value& view) const {
  send(kHubStatus, json::to_string(view), "could not emit hub status: ");
}

void UiEvents::session_changed(const json::Value& view) const {
  send(kSessionChanged, json::to_string(view), "could not emit session change: ");
}

void UiEvents::qr_changed() const { send(kQrChanged, "{}", "could not emit QR change: "); }

void UiEvents::devices_changed() const { send(kHubDevices, "{}", "could not emit paired devices change: "); }

std::expected<void, std::string> UiEvents::emit(std::string_view event, std::string_view payload) const {
  return hub_->emit(event, payload);
}

void UiEvents::send(std::string_view event, std::string_view payload, std::string_view warning) const {
  if (auto sent = hub_->emit(event, payload); !sent) kLog.warn(std::string(warning) + sent.error());
}

}  // namespace tavelo_restaurant_lib::events
