// A stamp of the outlet's master data as one connection sees it, so the till
// context can keep what it read from those tables until they change.
//
// The watched tables are the ones `Ctx::load` reads its snapshot from
// (`kWatched`). On first use for a connection, `stamp` registers the SQL
// function rest_master_mark() on it and creates, in that connection's TEMP
// schema, the one-row table temp.rest_master_mark and an AFTER INSERT /
// UPDATE / DELETE trigger per watched table that sets the row to a new mark.
// Marks come from one process-wide counter and are never handed out twice.
//
// A stamp is the mark with the connection's `data_version` (commits of any
// other connection) and the main schema's `schema_version` (a table dropped
// and made again loses its triggers: the next stamp after such a change
// creates them again). Two equal stamps of one connection mean the watched
// tables hold the same rows:
// - every write through this connection sets a new mark, in the writer's
//   transaction: a rollback (whole, to a savepoint, or of one statement)
//   takes the mark back to the one of the rows it restores, and a later
//   write gets a mark never seen before;
// - a write of another connection changes `data_version`;
// - when the TEMP objects themselves were rolled back with the transaction
//   that made them, they are made again with a new mark.
// None when the stamp cannot be read or the watch cannot be set up (then the
// caller must read the tables afresh).
//
// The per-connection slot a cache keeps its entry in is one of the
// connection's own (pos_core/db/connection_slot.hpp): it goes with the
// connection, so a later connection at the same address never sees it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "pos_core/db/connection.hpp"

namespace restaurant_core::env {

inline constexpr std::array<std::string_view, 5> kWatched = {"profile_cache", "device_profile", "rest_master",
                                                             "cashier", "item_group"};

struct MasterStamp {
  std::int64_t mark = 0;
  std::int64_t data_version = 0;
  std::int64_t schema_version = 0;
  bool operator==(const MasterStamp&) const = default;
};

// The watch's per-connection slot: what a cache keeps for the connection.
// `value` is owned by the caller's type-erased cache; `mu` guards it.
struct MasterSlot {
  std::mutex mu;
  std::optional<MasterStamp> stamp;
  std::shared_ptr<const void> value;
  bool watching = false;  // rest_master_mark() is registered on the connection (under `mu`)
};

// The stamp of the watched tables on `conn`; none when it cannot be read.
std::optional<MasterStamp> master_stamp(pos_core::db::Connection& conn);

// The slot of `conn` (made with the watch); none when the watch could not be
// set up.
MasterSlot* master_slot(pos_core::db::Connection& conn);

}  // namespace restaurant_core::env
