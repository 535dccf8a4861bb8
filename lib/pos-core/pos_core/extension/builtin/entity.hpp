// The core's own pulled master entities: one `Entity` object per name.
//
// Each pulled page is applied inside the pull phase's transaction: every
// record in order (read from an object by key or from an array by position;
// anything else, or a record the reader refuses, fails the page with
// Internal "invalid <entity> record: <reader's message>"; a blank key fails
// it with the entity's own text such as "uom record without name"), then
// every tombstone, which disables or deletes the local row (never a record
// missing from the pages). The first failure ends the page and the caller
// rolls it back, so a page lands whole or not at all.
//
//   item, item_price, stock, batch   the catalogue (items with barcodes and
//                                    units, prices in minor units at the
//                                    profile's precision, stock levels,
//                                    batches; batch also records that the
//                                    server offers batches)
//   pricing_rule                     one flattened row per rule
//   uom, item_group                  units and the item group tree
//   expense_category, _supplier      the expense host's master lists
//   expense_booking                  the server's booking of sent expenses
//   customer                         server customers merged with the ones
//                                    made on the till: a record whose
//                                    tavelo_local_id names a till customer
//                                    without a server name (or with this
//                                    one) updates that row; credit limits in
//                                    minor units (text that is no number:
//                                    none); tombstones disable by server name
//   cashier                          the staff who sign in with a PIN: the
//                                    server's PIN hash sealed under the
//                                    pull's PIN key (the stored seal kept
//                                    when the same server hash comes again
//                                    under the same key; stored as sent
//                                    without a key or when it cannot be
//                                    sealed), roles trimmed and without
//                                    repeats ("[]" for a disabled cashier);
//                                    tombstones disable and clear the hash
//                                    and roles. Lock-outs and sessions are
//                                    not touched.
//
// item_price, customer and pricing_rule need the cached POS profile for
// every record (Internal "<entity> needs the POS Profile, which is not
// cached").
//
// Thread safety: shared and stateless; runs on the caller's connection.
#pragma once

#include <memory>
#include <string_view>

#include "pos_core/expenses/host.hpp"
#include "pos_core/extension/interfaces.hpp"

namespace pos_core::extension::builtin {

struct EntitySpec {
  std::string_view name;
  bool optional;
};

// The built-in entities in the order the registry lists them.
inline constexpr EntitySpec kEntities[] = {
    {"item", false},         {"item_price", false},   {"customer", false},     {"stock", false},
    {"batch", true},         {"cashier", true},       {"item_group", true},    {"pricing_rule", true},
    {"uom", true},           {"expense_category", true}, {"expense_supplier", true}, {"expense_booking", true},
};

class Entity final : public PullEntity {
 public:
  Entity(std::string_view name, std::shared_ptr<const expenses::ExpenseHost> host, bool optional)
      : name_(name), host_(std::move(host)), optional_(optional) {}

  std::string_view name() const override { return name_; }
  bool optional() const override { return optional_; }
  Result<void> apply(db::Connection& conn, const erp::wire::PullPage& page, const PullCtx& ctx) const override;
  bool relayed() const override { return true; }
  // batch: the setting "batch_entity_supported" = "0"; cashier: the list
  // has come and is empty (repo::cashier::none_offered); others: nothing.
  Result<void> on_unsupported(db::Connection& conn, clock::Instant now) const override;

 private:
  std::string_view name_;
  std::shared_ptr<const expenses::ExpenseHost> host_;
  bool optional_;
};

}  // namespace pos_core::extension::builtin
