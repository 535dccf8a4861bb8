// The offline pricing rules and item groups the promotions read (tables
// `pricing_rule`, `item_group`), and the text rule their pulled rows use.
//
// `blank_to_none` gives the text trimmed of white space, or none when it is
// absent or blank. `clear` empties both tables. Free functions over the
// caller's connection; database failures are Internal "database error: ".
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "pos_core/db/connection.hpp"
#include "pos_core/base/error.hpp"

namespace pos_core::repo::promotion {

std::optional<std::string> blank_to_none(const std::optional<std::string>& text);

Result<void> clear(db::Connection& conn);

}  // namespace pos_core::repo::promotion
