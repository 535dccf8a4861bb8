// The restaurant service's start-up.
//
// `Setup::make` builds the restaurant's objects before the POS core exists:
// the shared change state, the observer around the shell's event sink, the
// order handler, the day-open record's handler and the three outlet edit
// handlers (outlet_edit/aggregate.hpp), the expense host (expenses/host.hpp:
// expenses in "rest_expense"), the pulled entities (the
// twelve masters and the orders), the restaurant's hub extension
// (hub/restaurant_hub.hpp), the invoice extender and the hub's settlement
// relay (bill/settle.hpp, hub/settle_relay.hpp), the hub link (a paired
// till's live link, live/live_hub.hpp, around the hub's event channel), and
// the extensions that hand them to the core: the restaurant's
// identifiers (database file "tavelo-restaurant.db", keychain service
// "com.tavelo.restaurant", method prefixes "tavelo_pos_api.api." and
// "tavelo_restaurant.api.", mDNS type "_tavelo-restaurant._tcp.local.",
// update methods, device type "restaurant_pos"), the migration set
// "tavelo_restaurant" and the restaurant's settings (`apply_settings`).
//
// `apply_settings` sets what the restaurant asks of the core: PINs hashed at
// the calibrated count and sealed (an application that chose a fixed count
// keeps it), a device-wide limit of 20 wrong PINs within 900 s (unless one is
// set already), the idle lock counted on the boot clock too, approval mode 2
// and branch support every 60 seconds.
//
// `Setup::open`, once per process on the thread that starts the
// application, before any background task exists:
//   1. builds the core's dependencies with `make_deps` (given a copy of the
//      extensions and the observer);
//   2. creates the data folder and opens "<data folder>/tavelo-restaurant.db",
//      brings the core's migrations and the module sets up to date (one
//      backup into "backups" before the first pending migration of a
//      database that held data, none for a new one);
//   3. installs the restaurant's outbox rules (outbox/rules.hpp), logging
//      "restaurant outbox rules created" with `made` when it created any;
//   4. builds the POS core over the connection;
//   5. gives the observer the till's role from the device row, so the order
//      paths see a paired till or the outlet hub as such from the first
//      change on (not only after the first branch event);
//   6. counts the open charge checks into the shared counters;
//   7. gives the order and outlet edit handlers the clock, links the hub's event channel to
//      the core, makes the `Restaurant`, links the observer, the order handler and the live hub
//      link to it and hands the restaurant's hub methods its photo relay (holding it weakly);
//   8. starts the day-open record's re-queue in the background.
// Any failure is returned as the core's error and nothing is kept open (the
// migrations and outbox rules already committed stay).
//
// Thread safety: `make` and `open` run on the start-up thread; the objects
// they build are shared and thread-safe.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "pos_core/app/pos_app.hpp"
#include "pos_core/extension/extensions.hpp"
#include "restaurant_core/aggregate/order_aggregate.hpp"
#include "restaurant_core/outlet_edit/aggregate.hpp"
#include "restaurant_core/entities/shared.hpp"
#include "restaurant_core/hooks/event_sink.hpp"
#include "restaurant_core/hooks/observer.hpp"
#include "restaurant_core/hub/restaurant_hub.hpp"
#include "restaurant_core/hub/settle_relay.hpp"
#include "restaurant_core/service/hub/hub_channel.hpp"
#include "restaurant_core/service/hub/hub_link.hpp"
#include "restaurant_core/service/restaurant.hpp"

namespace restaurant_core::service {

// Builds the core's dependencies; `deps.extensions` and `deps.observer` are
// filled by `open` afterwards.
using DepsMaker = std::function<pos_core::Result<pos_core::app::Deps>(const pos_core::extension::Extensions&)>;

// The restaurant's names toward the outside.
pos_core::extension::Identifiers identifiers();

inline constexpr std::chrono::seconds kDevicePinWindow{900};
inline constexpr std::uint32_t kDevicePinFailures = 20;
inline constexpr std::uint8_t kApprovalMode = 2;

// The restaurant's settings of the core, put into `ext`.
void apply_settings(pos_core::extension::Extensions& ext);

struct Setup {
  pos_core::extension::Extensions extensions;
  std::shared_ptr<entities::Shared> shared;
  std::shared_ptr<hooks::RestaurantObserver> observer;
  std::shared_ptr<aggregate::OrderAggregate> orders;
  // The handlers of the three outlet edit types.
  std::vector<std::shared_ptr<outlet_edit::OutletEditAggregate>> outlet_edits;
  std::shared_ptr<const HubLink> hub;
  // The hub's own event channel (inside the default `hub`), linked to the core once
  // it is built.
  std::shared_ptr<HubChannel> channel;
  // The restaurant's hub methods (registered with the core by `make`); their
  // photo relay is the service's, given once it exists.
  std::shared_ptr<const ::restaurant_core::hub::RestaurantHub> restaurant_hub;
  // The printer connector (kept as one job at a time per printer) and the
  // print fonts; none: network printers only, and no fonts.
  std::shared_ptr<const printing::PrinterConnector> connector;
  std::shared_ptr<const printing::PrintFonts> fonts;
  // The restaurant's invoice extender (registered with the core by `make`).
  std::shared_ptr<settle::SettleExtender> settle;
  // The hub's relay of paired tills' settlements (registered by `make`;
  // given the clock by `open` with the extender).
  std::shared_ptr<settle::SettleRelay> relay;

  static Setup make(std::shared_ptr<const hooks::EventSink> sink);
  static pos_core::Result<std::shared_ptr<Restaurant>> open(Setup setup, pos_core::app::AppInfo info,
                                                            const DepsMaker& make_deps);
};

}  // namespace restaurant_core::service
