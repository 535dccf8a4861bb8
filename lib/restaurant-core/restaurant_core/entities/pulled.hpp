// The restaurant's pulled entities: the server's restaurant master records
// and its copy of orders, written page by page inside the pull's
// transaction.
//
// `MasterEntity` stores one master record type in `rest_master` (by name;
// tombstones delete). Its pages also keep outlet-wide state in step:
// - "restaurant_floor": a changed outlet (the profile's restaurant section
//   "outlet") clears every master but the expense categories and suppliers,
//   and, when an outlet was known before, those two with their pull cursors;
//   a changed list of translation languages clears the item translations
//   and their cursor; a changed set of price lists clears the channel prices
//   and their cursor. The last seen values live in rest_meta ("outlet",
//   "translation_languages", "pricing_price_lists").
// - "kitchen_printer": skipped while `Shared::skip_kitchen_printers`.
// - "kitchen_station": after the page, the shared set of enabled station
//   names is rebuilt from every stored station (a record whose "disabled"
//   is a JSON integer other than 0 is left out).
// - "restaurant_floor" also drops the provisional rows of accepted item
//   edits whose server rows are stored (`outlet_edit::drop_provisional`),
//   before the price-list key is compared.
// - A table, or an item's channel price, size group or link record, with an
//   unsent outlet edit here is not written over (or deleted from under) the
//   edit: it goes into the record's kept server copy (`outlet_edit::set_aside`,
//   `set_aside_tombstone`).
// - "item_image": each record goes through `item_images::apply` (its
//   thumbnail kept as a file beside the database); a tombstone deletes the
//   record, and its files go at the next `item_images::sweep`.
// `kMasterEntities` lists the twelve types in registration order; six of
// them are optional on the server.
//
// `OrderEntity` ("restaurant_order") merges the server's orders into the
// order store: a paired till only marks them for a refresh from its hub; an
// order with unsent changes here, or whose invoiced total here is above the
// server's while its bill is still on its way, is kept as it is; otherwise
// the pulled state replaces the stored one (sync state "synced", the
// server's name and modified time), its table letter moved to a free one
// when another live order at the table holds it. Tombstones delete orders
// without unsent changes and their bill progress. The ids written or deleted
// are appended to `Shared`'s changed list.
//
// Errors are the core's (restaurant errors converted); any error leaves the
// page and its cursor unstored. Thread safety: the objects hold only their
// name and the shared state; `apply` runs on the caller's connection.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "pos_core/extension/interfaces.hpp"
#include "restaurant_core/entities/shared.hpp"

namespace restaurant_core::entities {

inline constexpr std::array<std::string_view, 12> kMasterEntities = {
    "restaurant_floor", "restaurant_section", "restaurant_table", "kitchen_station",
    "kitchen_printer",  "modifier_group",     "item_modifier",    "item_translation",
    "delivery_driver",  "service_provider",   "channel_price",    "item_image"};

inline constexpr std::string_view kOrderEntity = "restaurant_order";

// What the restaurant's entities answer alike: kept for the paired tills on
// the hub, nothing to do when the server lacks them.
class RestaurantEntity : public pos_core::extension::PullEntity {
 public:
  bool relayed() const override { return true; }
  pos_core::Result<void> on_unsupported(pos_core::db::Connection&, pos_core::clock::Instant) const override {
    return {};
  }
};

class MasterEntity final : public RestaurantEntity {
 public:
  MasterEntity(std::string_view name, std::shared_ptr<Shared> shared) : name_(name), shared_(std::move(shared)) {}

  std::string_view name() const override { return name_; }
  bool optional() const override;
  pos_core::Result<void> apply(pos_core::db::Connection& conn, const pos_core::erp::wire::PullPage& page,
                               const pos_core::extension::PullCtx& ctx) const override;

 private:
  std::string name_;
  std::shared_ptr<Shared> shared_;
};

class OrderEntity final : public RestaurantEntity {
 public:
  explicit OrderEntity(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

  std::string_view name() const override { return kOrderEntity; }
  bool optional() const override { return false; }
  pos_core::Result<void> apply(pos_core::db::Connection& conn, const pos_core::erp::wire::PullPage& page,
                               const pos_core::extension::PullCtx& ctx) const override;

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace restaurant_core::entities
