// Core migration 7. Released text: never edit; add a new migration instead.
#pragma once
#include <string_view>

namespace pos_core::db::migrations {

inline constexpr std::string_view k0007_site_timezone = R"sql(-- Tavelo POS local schema v7: site time zone.

ALTER TABLE device_profile ADD COLUMN site_timezone TEXT;
ALTER TABLE profile_cache ADD COLUMN site_timezone TEXT;
)sql";

}  // namespace pos_core::db::migrations
