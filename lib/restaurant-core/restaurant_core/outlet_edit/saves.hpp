// The outlet editor's saves on this till: a table, a service provider or a
// menu item checked against the local masters, written into them at once as
// a provisional record, and handed back as the outbox event to queue in the
// same transaction (aggregate type, local id, payload, label).
//
// - `save_table`: `AdminTableInput::check`, then `table_payload` and
//   `apply_table`. The record's name is the local id.
// - `save_provider`: refused unless the restaurant settings' "schema_version"
//   is 7 or more ("Update tavelo_restaurant on ERPNext to 0.5.1 to add
//   providers from the till, or add them in ERPNext (Tavelo Service
//   Provider)"); then `AdminProviderInput::check`, the commission type
//   ("Choose a percentage or a fixed amount"), the amount (plain decimal
//   text, 0 or more, at most the currency precision's decimals after its
//   trailing zeros), the provider changed ("Service provider <n> not found"),
//   no other provider called the same (ASCII case ignored: "Another service
//   provider is called <n>"); a new one sorts after the last. The local id is
//   the provider's name when `event_id_ok`, else "P-" + the 64-bit FNV-1a of
//   its bytes in lowercase hexadecimal without leading zeros.
// - `save_item`: the names, group, unit and tax template checked against the
//   outlet, the prices by `AdminItemPrices::check` at the currency
//   precision, a code drawn ("M-...") for a new item, the shared providers'
//   prices judged, the sizes when the input has them (only with the feature
//   "item_sizes"; "Update tavelo_restaurant on ERPNext to add sizes from the
//   till" otherwise), then `apply_item`.
// - `provider_records`: every provider as the editor lists it, by sort
//   order, then name.
//
// A refusal is Validation (NotFound for a missing table) and leaves the
// caller's transaction to be rolled back; store failures as the stores give
// them. Free functions over the caller's transaction; one thread at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos_core/db/connection.hpp"
#include "pos_core/json/schema_fwd.hpp"
#include "pos_core/json/value.hpp"
#include "restaurant_core/admin/edit_input.hpp"
#include "restaurant_core/env/ctx.hpp"
#include "restaurant_core/error.hpp"
#include "restaurant_core/outlet_edit/local_item.hpp"

namespace restaurant_core::admin {

struct AdminProviderRecord {
  std::string name;
  std::string provider_name;
  std::optional<std::string> provider_name_ar;
  std::string price_list;
  bool enabled = true;
  std::int64_t sort_order = 0;
  std::string commission_percent;
  std::string commission_type;
  std::string commission_amount;
  bool pending = false;
  bool operator==(const AdminProviderRecord&) const = default;
};

pos_core::json::Value to_json(const AdminProviderRecord& record);
// {"itemCode", "itemName", "itemNameAr", "itemGroup", "uom",
// "itemTaxTemplate", "disabled", "prices", "sizes" (each {"name", "nameAr",
// "price", "priceDelta", "isDefault"}), "sizeGroup",
// "sharedPricesEditable"}.
pos_core::json::Value to_json(const AdminItem& item);
// What those write.
pos_core::json::schema::Schema provider_record_schema();
pos_core::json::schema::Schema admin_item_schema();

}  // namespace restaurant_core::admin

namespace restaurant_core::outlet_edit {

inline constexpr std::int64_t kProviderSchema = 7;

struct SavedEdit {
  std::string aggregate_type;
  std::string local_id;
  // The record's name as the editor knows it (the item's code for an item).
  std::string name;
  pos_core::json::Value payload;
  std::string label;
};

// "P-" + FNV-1a of the name, unless the name is an event id itself.
std::string provider_local_id(std::string_view name);

RestResult<SavedEdit> save_table(pos_core::db::Connection& conn, const env::Ctx& ctx,
                                 const admin::AdminTableInput& input, std::string_view manager);
RestResult<SavedEdit> save_provider(pos_core::db::Connection& conn, const env::Ctx& ctx,
                                    const admin::AdminProviderInput& input, std::string_view manager);
RestResult<SavedEdit> save_item(pos_core::db::Connection& conn, const env::Ctx& ctx,
                                const admin::AdminItemInput& input, std::string_view manager);

RestResult<std::vector<admin::AdminProviderRecord>> provider_records(pos_core::db::Connection& conn);

}  // namespace restaurant_core::outlet_edit
