// The till's append-only audit log (`audit_event`).
//
// `record` appends one row: the event type (snake_case), the entity type and
// id, the detail as canonical compact JSON (keys in byte order; JSON null is
// stored as the text null), the actor (NULL when absent) and the time as
// clock::iso text, so readers may compare `created_at` ranges as text and
// read details with SQLite's JSON functions. Nothing updates or deletes rows.
// Runs in the caller's transaction, if any; begins none.
//
// Thread safety: as the connection.
#pragma once

#include <optional>
#include <string_view>

#include "pos_core/base/clock.hpp"
#include "pos_core/db/connection.hpp"
#include "pos_core/base/error.hpp"
#include "pos_core/json/value.hpp"

namespace pos_core::repo::audit {

Result<void> record(db::Connection& conn, std::string_view event_type, std::string_view entity_type,
                    std::string_view entity_id, const json::Value& detail, std::optional<std::string_view> actor,
                    clock::Instant at);

}  // namespace pos_core::repo::audit
