// Migration 11 of the restaurant module set "tavelo_restaurant". Released text: never edit; add a new migration instead.
#pragma once
#include <string_view>

namespace restaurant_core::store::migrations {

inline constexpr std::string_view k0011_channel_price_item = R"sql(-- Tavelo restaurant local schema v11: channel prices found by their item.

CREATE INDEX rest_master_channel_item ON rest_master (entity, TRIM(json_extract(record_json, '$.item_code')))
    WHERE entity = 'channel_price';
)sql";

}  // namespace restaurant_core::store::migrations
