// The till's key-value store of local values (table `settings`) and its own
// settings record stored there under "app_settings".
//
// `get` never fails on a stored value: a record that does not read is
// replaced by the defaults as a whole, without report. It then completes the
// scale-barcode decimals (3 for weights, the cached profile's currency
// precision held to 0-6 for prices). Only database failures are returned.
//
// Functions take the caller's connection (or open transaction) and begin
// nothing themselves; the connection's own thread rules apply.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "pos_core/base/clock.hpp"
#include "pos_core/db/connection.hpp"
#include "pos_core/base/error.hpp"
#include "pos_core/types/settings.hpp"

namespace pos_core::repo::settings {

inline constexpr std::string_view kAppSettingsKey = "app_settings";

Result<std::optional<std::string>> get_raw(db::Connection& conn, std::string_view key);
Result<void> set_raw(db::Connection& conn, std::string_view key, std::string_view value,
                     clock::Instant at);
Result<types::Settings> get(db::Connection& conn);

// The stored text read as a Settings record, or the defaults when it does not
// read; the scale decimals are not completed here.
types::Settings read_or_default(std::optional<std::string_view> stored);

}  // namespace pos_core::repo::settings
