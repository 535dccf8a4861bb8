/*
 * Forwards each report to the shared `UiEvents`: order ids go through as they come, while the hub
 * status and the session view are first turned into JSON by `views::to_json`.
 */
#include "tavelo_restaurant_lib/ui_sink.hpp"

namespace tavelo_restaurant_lib {

namespace views = restaurant_core::views;

void UiSink::orders_changed(const std::vector<std::string>& ids) const { ui_->orders_changed(ids); }

void UiSink::hub_status(const views::HubStatus& status) const { ui_->hub_status(views::to_json(status)); }

void UiSink::session_changed(const views::SessionView& view) const { ui_->session_changed(views::to_json(view)); }

void UiSink::qr_changed() const { ui_->qr_changed(); }

void UiSink::devices_changed() const { ui_->devices_changed(); }

}  // namespace tavelo_restaurant_lib
