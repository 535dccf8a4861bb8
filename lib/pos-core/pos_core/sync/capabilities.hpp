// Facts the till keeps about its server and its branch.
//
// `refresh_capabilities` (once per run of the process while all goes well):
// "sync.get_sync_capabilities" with {}; the features "fawtara" and
// "verify_page" go to the device row and the site time zone to the device
// row and the cached profile, in one transaction; only then is the status's
// `caps_refreshed` set. A failed call or an unreadable answer is logged at
// info ("capabilities not refreshed: ..."); a failed store is silent; both
// leave the flag clear so the next cycle asks again.
//
// `keep_device_directory` (a paired till, after a successful heartbeat): when
// the application brings the branch parts and the answer's "devices" is an
// array, the directory `branch_device` is replaced whole by its readable
// entries (ids trimmed, 1 to 64 bytes; names trimmed, not blank, cut to 140
// characters; a later entry for the same id in any letter case wins). An
// unreadable list is logged at info ("the master's device list was not
// understood"), a failed store at warning ("branch device names not kept:
// ..."); the old directory then stays.
#pragma once

#include <string_view>

#include "pos_core/erp/transport.hpp"
#include "pos_core/json/value.hpp"
#include "pos_core/sync/context.hpp"

namespace pos_core::sync {

inline constexpr std::size_t kMaxDeviceIdBytes = 64;
inline constexpr std::size_t kMaxDeviceNameChars = 140;

void refresh_capabilities(const SyncCtx& ctx, const erp::ErpTransport& transport);
void keep_device_directory(const SyncCtx& ctx, const json::Value& heartbeat_answer, clock::Instant at);

}  // namespace pos_core::sync
