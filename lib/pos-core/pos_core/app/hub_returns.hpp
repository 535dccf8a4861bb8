// "returns.get_invoice_for_return" on the outlet hub: the invoice a paired
// till takes a return against, with what the outlet's other tills already
// returned, also while the server is out of reach.
//
// `branch_return_lookup(app, number, leave_out)`: a branch copy of a sale
// with that number (offline number or server name in any ASCII case, or its
// local id exactly); with a server name and a connection the server's
// answer with the branch's returns added, else (no name, no connection, the
// server out of reach or without it) the copy itself. Without a copy, the
// server's answer with the branch's returns added, none when the server has
// no such invoice. Returns recorded by `leave_out` (the asking till, which
// counts its own) are not counted. The server's reachability is noted in
// the sync status.
//
// `hub_return_lookup(app, till, params)`: the method ("invoice is
// required", "Invoice number is too long" past 140 characters).
//
// Thread safety: any thread; no database step is held over a server call.
#pragma once

#include <expected>
#include <optional>
#include <string_view>

#include "pos_core/app/pos_app.hpp"
#include "pos_core/hub/dispatch.hpp"

namespace pos_core::app {

inline constexpr std::size_t kMaxReturnNumberChars = 140;

std::expected<std::optional<json::Value>, hub::service::HubError> branch_return_lookup(
    PosApp& app, std::string_view number, std::optional<std::string_view> leave_out);
hub::service::HubReply hub_return_lookup(PosApp& app, const hub::service::TerminalCtx& till, const json::Value& params);

}  // namespace pos_core::app
