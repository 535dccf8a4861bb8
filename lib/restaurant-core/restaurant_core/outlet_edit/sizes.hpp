// An item's sizes in the local masters, written when a menu item edit is
// applied on this till before the server has seen it.
//
// The sizes live in one "modifier_group" record "SIZE-<item code>" (a
// required single choice, one option "SIZE-<code>-<n>" per size with its
// price difference from the default price) that the item's "item_modifier"
// record lists first among its groups. `apply_sizes` writes them from an
// edit's payload: no "sizes" array leaves them alone; an empty list disables
// the group (never deletes it) and takes it out of the item's groups; a list
// is checked by `sizes::size_options` and rewrites the group whole.
// `item_modifier_record` is the item's link record: the one named by the
// item code, else the first whose "item_code" is the code.
//
// Failures: the size refusals (Validation), Internal "serialization error:
// " for a size that does not read, the store's errors. Free functions over
// the caller's connection or transaction; one thread at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "pos_core/base/clock.hpp"
#include "pos_core/db/connection.hpp"
#include "pos_core/json/value.hpp"
#include "restaurant_core/error.hpp"

namespace restaurant_core::outlet_edit {

RestResult<std::optional<pos_core::json::Value>> item_modifier_record(pos_core::db::Connection& conn,
                                                                     std::string_view item_code);

RestResult<void> apply_sizes(pos_core::db::Connection& conn, const pos_core::json::Value& payload,
                             std::string_view item_code, std::uint32_t precision, pos_core::clock::Instant now);

}  // namespace restaurant_core::outlet_edit
