// Migration 3 of the restaurant module set "tavelo_restaurant". Released text: never edit; add a new migration instead.
#pragma once
#include <string_view>

namespace restaurant_core::store::migrations {

// Separates what is still owed to the printers from what they were sent. The queue's key joins
// ticket, kind and printer, so one ticket can owe a whole-ticket print under the empty key and a
// void slip under a printer's key at once, while a second row for the same three is refused. The
// empty text stands in for "no single printer" because the key column is NOT NULL. The dispatch
// table has one row per ticket and printer, so further prints there must update it.
inline constexpr std::string_view k0003_kot_print = R"sql(-- Tavelo restaurant local schema v3: the kitchen print queue and what each kitchen printer got.

-- What this till still owes the kitchen printers: a ticket that did not
-- print, a cancellation slip, the slip of voided lines. An empty printer key
-- is the whole ticket; a printer's key is that printer's kept slip, whose
-- lines are fixed when it first failed.
CREATE TABLE rest_kot_print (
    kot_local_id    TEXT NOT NULL,
    kind            TEXT NOT NULL CHECK (kind IN ('ticket', 'cancel', 'void')),
    printer_key     TEXT NOT NULL DEFAULT '',
    order_local_id  TEXT NOT NULL,
    station         TEXT,
    printer         TEXT,
    lines_json      TEXT,
    reason          TEXT,
    ticket_json     TEXT,
    attempts        INTEGER NOT NULL DEFAULT 0,
    last_error      TEXT,
    created_at      TEXT NOT NULL,
    updated_at      TEXT NOT NULL,
    PRIMARY KEY (kot_local_id, kind, printer_key)
);
CREATE INDEX rest_kot_print_order ON rest_kot_print (order_local_id);

-- Which lines of a ticket each kitchen printer printed, so that void and
-- cancel slips follow them; confirmed_at stays NULL until the printer
-- confirmed a print.
CREATE TABLE rest_kot_dispatch (
    kot_local_id  TEXT NOT NULL,
    printer_key   TEXT NOT NULL,
    printer_name  TEXT NOT NULL,
    lines_json    TEXT NOT NULL,
    printed_at    TEXT NOT NULL,
    confirmed_at  TEXT,
    PRIMARY KEY (kot_local_id, printer_key)
);
)sql";

}  // namespace restaurant_core::store::migrations
