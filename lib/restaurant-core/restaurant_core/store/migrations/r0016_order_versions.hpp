// Migration 16 of the restaurant module set "tavelo_restaurant". Released text: never edit; add a new migration instead.
#pragma once
#include <string_view>

namespace restaurant_core::store::migrations {

// Counts the writes of each order through triggers, so code writing rest_order need not do it, and
// a rolled-back write takes its version change back too. Existing orders are given version 1
// before the triggers are created. An order inserted, updated, deleted and inserted again goes
// through 1, 2, 3 and 4, because its version row outlives it and the last insert conflicts with
// that row. An update that changes local_id raises both the new id's version and the old one's.
inline constexpr std::string_view k0016_order_versions = R"sql(-- Tavelo restaurant local schema v16: a version for every order row, so that a copy of an order's record kept
-- by its version is known to be current, and the order lists' time bound read from an index.

CREATE TABLE rest_order_version (
    local_id TEXT PRIMARY KEY,
    version  INTEGER NOT NULL
) WITHOUT ROWID;

INSERT INTO rest_order_version (local_id, version) SELECT local_id, 1 FROM rest_order WHERE true;

-- Every write of an order row raises its version; a deleted row's version is raised too and kept, so an
-- order written again later never comes back to a version seen before.
CREATE TRIGGER rest_order_version_insert AFTER INSERT ON rest_order BEGIN
    INSERT INTO rest_order_version (local_id, version) VALUES (NEW.local_id, 1)
        ON CONFLICT (local_id) DO UPDATE SET version = version + 1;
END;

CREATE TRIGGER rest_order_version_update AFTER UPDATE ON rest_order BEGIN
    INSERT INTO rest_order_version (local_id, version) VALUES (NEW.local_id, 1)
        ON CONFLICT (local_id) DO UPDATE SET version = version + 1;
    UPDATE rest_order_version SET version = version + 1 WHERE local_id = OLD.local_id AND OLD.local_id <> NEW.local_id;
END;

CREATE TRIGGER rest_order_version_delete AFTER DELETE ON rest_order BEGIN
    UPDATE rest_order_version SET version = version + 1 WHERE local_id = OLD.local_id;
END;

CREATE INDEX rest_order_modified ON rest_order (modified);
)sql";

}  // namespace restaurant_core::store::migrations
