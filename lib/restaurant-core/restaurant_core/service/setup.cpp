/*
 * Builds the restaurant's handlers around one shared state, then opens the database and turns them
 * into a running service. Setup::make creates the objects and registers them in the extensions,
 * often keeping a typed pointer to the same object beside the registration. Setup::open uses those
 * pointers once the core and the Restaurant exist, to hand over the clock and the link back to the
 * service. The order inside open matters: what needs the bare connection runs before it moves into
 * the core, and what needs the service runs after.
 */
#include "restaurant_core/service/setup.hpp"

#include "pos_core/db/open.hpp"
#include "pos_core/logging/log.hpp"
#include "pos_core/repo/device.hpp"
#include "restaurant_core/bill/charges.hpp"
#include "restaurant_core/credit/cancel_refusals.hpp"
#include "restaurant_core/day/day_open.hpp"
#include "restaurant_core/entities/pulled.hpp"
#include "restaurant_core/expenses/host.hpp"
#include "restaurant_core/hub/devices.hpp"
#include "restaurant_core/hub/restaurant_hub.hpp"
#include "restaurant_core/service/hub/hub_methods.hpp"
#include "restaurant_core/service/live/live_hub.hpp"
#include "restaurant_core/item_images/item_images.hpp"
#include "restaurant_core/outbox/rules.hpp"
#include "restaurant_core/outlet_edit/edits.hpp"
#include "restaurant_core/outlet_edit/site_copy.hpp"
#include "restaurant_core/qr/decisions.hpp"
#include "restaurant_core/qr/entity.hpp"
#include "restaurant_core/store/schema.hpp"

namespace restaurant_core::service {

namespace app = pos_core::app;
namespace ext = pos_core::extension;

namespace {

constexpr pos_core::logging::Target kLog{"restaurant_core::service::setup"};

// The branch status the till starts with: its role from the device row and,
// on a paired till, its hub as last known (not yet reached).
pos_core::types::BranchStatus starting_branch(const std::optional<pos_core::repo::device::DeviceRow>& device) {
  // Without a device row, as on a new database, the default status is returned unchanged.
  pos_core::types::BranchStatus b;
  if (!device) return b;
  b.role = device->role;
  // Only a terminal with a stored address gets a hub link. A terminal row with an address but no
  // hub name yields a link whose name is empty; a hub or standalone row keeps its role and no
  // link, even if an address is stored.
  if (b.role == pos_core::types::TillRole::Terminal && device->hub_address)
    b.hub = pos_core::types::BranchHubLink{device->hub_name.value_or(""), *device->hub_address, std::nullopt, false,
                                           false, device->hub_fingerprint, std::nullopt};
  return b;
}

}  // namespace

ext::Identifiers identifiers() {
  ext::Identifiers ids;
  // Setup::open takes the file name from the extensions, so another name here makes the next start
  // open a different file and leave the existing data behind.
  ids.database_file = "tavelo-restaurant.db";
  ids.method_prefixes.default_prefix = "tavelo_pos_api.api.";
  ids.method_prefixes.extra = {"tavelo_restaurant.api."};
  ids.keychain_service = "com.tavelo.restaurant";
  ids.mdns_service = "_tavelo-restaurant._tcp.local.";
  ids.update_check_method = "tavelo_restaurant.api.update.check";
  ids.update_download_method = "tavelo_restaurant.api.update.download";
  ids.device_type = "restaurant_pos";
  return ids;
}

// The values guarded by a test survive if they were set before the call; the others are
// overwritten. Setup::make calls this last and open does not call it again, so changes made to the
// returned Setup's extensions stay in force.
void apply_settings(ext::Extensions& ext) {
  if (ext.pin_hashing.mode != pos_core::staff::pin::PinHashing::Mode::Fixed)
    ext.pin_hashing = pos_core::staff::pin::PinHashing::calibrated();
  if (!ext.device_pin_limit) ext.device_pin_limit = ext::DevicePinCap{kDevicePinWindow, kDevicePinFailures};
  ext.idle_boot_clock = true;
  ext.device_directory = true;
  if (!ext.terminal_bootstrap_ttl) ext.terminal_bootstrap_ttl = std::chrono::seconds(60);
  ext.approval_mode = kApprovalMode;
  ext.enable_branch();
}

Setup Setup::make(std::shared_ptr<const hooks::EventSink> sink) {
  Setup s;
  // Must come first: the observer, the order handler and the entities below receive this same
  // pointer, and a second Shared would split their counters and state.
  s.shared = std::make_shared<entities::Shared>();
  s.observer = std::make_shared<hooks::RestaurantObserver>(std::move(sink), s.shared);
  s.orders = std::make_shared<aggregate::OrderAggregate>(s.shared);
  s.channel = std::make_shared<HubChannel>();
  // A paired till routes its changes live to its hub; the hub publishes on
  // its own channel.
  s.hub = std::make_shared<live::LiveHub>(s.channel);
  s.restaurant_hub = std::make_shared<const ::restaurant_core::hub::RestaurantHub>(s.shared);
  // The list hands the object to the core, while s.restaurant_hub keeps the typed pointer open
  // needs to link it. The order, settlement, relay and outlet edit handlers are held twice for the
  // same reason; replacing only one of the two would leave the core with an object that open does
  // not set up.
  s.extensions.hub_extensions.push_back(s.restaurant_hub);
  s.extensions.identifiers = identifiers();
  s.extensions.terminal_access = std::make_shared<devices::RestaurantAccess>();
  for (std::string_view name : entities::kMasterEntities)
    s.extensions.entities.push_back(std::make_shared<entities::MasterEntity>(name, s.shared));
  s.extensions.entities.push_back(std::make_shared<entities::OrderEntity>(s.shared));
  s.extensions.entities.push_back(std::make_shared<qr::QrEntity>(s.shared));
  s.extensions.aggregates.push_back(s.orders);
  s.extensions.aggregates.push_back(std::make_shared<day_open::DayOpenAggregate>());
  s.extensions.aggregates.push_back(std::make_shared<qr::QrAggregate>(s.shared));
  for (std::string_view type : {outlet_edit::kTableType, outlet_edit::kItemType, outlet_edit::kProviderType}) {
    s.outlet_edits.push_back(std::make_shared<outlet_edit::OutletEditAggregate>(type));
    s.extensions.aggregates.push_back(s.outlet_edits.back());
  }
  s.extensions.expense_host = std::make_shared<const ::restaurant_core::expenses::RestaurantExpenseHost>();
  s.settle = std::make_shared<settle::SettleExtender>(s.shared);
  s.extensions.invoice_extenders.push_back(s.settle);
  s.relay = std::make_shared<settle::SettleRelay>(s.shared);
  s.extensions.invoice_relays.push_back(s.relay);
  s.extensions.refusal_policy = std::make_shared<credit::CancelRefusals>();
  s.extensions.record_hold = std::make_shared<outlet_edit::PulledItemHold>();
  s.extensions.add_migration_set(store::migration_set());
  apply_settings(s.extensions);
  return s;
}

// Setup is taken by value, but its members are mostly shared pointers, so a caller that keeps a
// copy still refers to the same handlers. Each TRY returns the error at once, and the local
// connection closes with it.
pos_core::Result<std::shared_ptr<Restaurant>> Setup::open(Setup setup, app::AppInfo info, const DepsMaker& make_deps) {
  app::Deps deps = TRY(make_deps(setup.extensions));
  // Whatever make_deps put into these two fields is replaced, so the core and the links below work
  // with the same extension and observer objects.
  deps.extensions = setup.extensions;
  deps.observer = setup.observer;
  // Checked before the database is touched, because opening it dereferences the clock.
  if (!deps.clock) return pos_core::error::fail(pos_core::error::internal("the application needs its clock"));

  auto conn = TRY(pos_core::db::open_with(info.data_dir, setup.extensions.identifiers.database_file,
                                           setup.extensions.migration_sets(), *deps.clock));
  // Runs after the migrations, since the rules are triggers on tables that have to exist first.
  TRY(outbox::ensure(conn));
  // The device row and the open charge count are read here because conn is moved into the core
  // further down and cannot be used afterwards.
  const auto device = TRY(pos_core::repo::device::load(conn));
  setup.observer->set_branch(starting_branch(device));
  auto charges = charges::open_count(conn);
  if (!charges) return pos_core::error::fail(error::to_core(charges.error()));
  setup.shared->set_open_charges(*charges);

  // Copied before deps is moved; the handlers below need the clock, and deps.clock can no longer
  // be relied on after the move.
  auto clock = deps.clock;
  auto core = TRY(app::PosApp::from_connection(std::move(conn), std::move(info), std::move(deps)));
  setup.orders->set_clock(clock);
  for (const auto& edits : setup.outlet_edits) edits->set_clock(clock);
  if (setup.channel) setup.channel->link(core);
  if (setup.settle) setup.settle->set_clock(clock);
  if (setup.relay) setup.relay->set_clock(clock);
  auto restaurant =
      std::make_shared<Restaurant>(Restaurant::Parts{core, setup.observer, setup.shared, setup.hub,
                                                     setup.connector, setup.fonts, setup.settle});
  setup.observer->link(restaurant);
  // The hub link may be another HubLink implementation; the cast then gives null and there is
  // nothing to link.
  if (auto live = std::dynamic_pointer_cast<const live::LiveHub>(setup.hub)) live->link(restaurant);
  setup.orders->link(restaurant);
  if (setup.restaurant_hub) setup.restaurant_hub->link(std::make_shared<const HubMethods>(restaurant));
  // Once at opening, before the service is handed out (a few reads).
  if (auto done = restaurant->reconcile_day_open(); !done)
    kLog.debug("day open reconcile: " + done.error().message);
  // Orders a stop left paid on their tables are closed before anyone works.
  if (auto closed = restaurant->close_left_paid(std::nullopt, "start"); !closed)
    kLog.warn("orders left paid not closed: " + closed.error().message);
  // Item picture files left by an interrupted write or superseded before a
  // stop go now.
  (void)restaurant->db([](pos_core::db::Connection& conn) -> RestResult<void> {
    item_images::sweep(conn);
    // Reports success whatever the sweep did, and the outer result is dropped too, so leftover
    // pictures cannot stop the start. The two steps before it only log their errors.
    return {};
  });
  return restaurant;
}

}  // namespace restaurant_core::service
