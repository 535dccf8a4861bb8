// Test pauses: named points where a command can be held between what it
// read and what it writes, so that an end-to-end test has another command
// commit inside that window on every run rather than once in many.
//
// In the programs nothing is installed: `pause_point` reads one atomic
// pointer and returns. Only a test, or a test build of the headless core
// (testing/hub_e2e/paused_core_hook.cpp), installs a handler, once, before
// the first command; it is called on the command's own thread with no lock
// of the restaurant service or the database held, and returns when the
// command may go on.
//
// Points (each where a command has read what it decides from and has not
// yet written; with the order's turn held, service/order_turns.hpp):
//   kSettleAfterRead    `Restaurant::settle_bill`, once it read and priced
//                       the bill (on a paired till after it held its part
//                       on the hub), before its checks and the rest of its
//                       reservation.
//   kSettleBeforeSale   `Restaurant::settle_bill` of a part that becomes an
//                       invoice, after its bill was read and its part
//                       reserved, just before the sale is stored.
//   kSettleBeforeShare  the same for a share of an equal split that makes
//                       no invoice yet, just before the share is stored.
//   kSettleAccepted     `Restaurant::settle_bill` on a paired till, once
//                       its hub accepted the sale or the share (or could
//                       not be reached), before it is stored here.
//   kChangeBeforeApply  `Restaurant::order_event`, after its owner and
//                       held-share checks, before the change is sent to
//                       the outlet hub or applied here.
//   kVoidBeforeApply    `Restaurant::order_void`, after what goes back was
//                       worked out and checked against the dialog, before
//                       the void (and its returns) is stored.
//   kCloseBeforeApply   `Restaurant::order_close`, after the bill's money
//                       was checked, before the close is stored.
//   kCancelBeforeReturn a House Account bill's cancel, after its plan,
//                       before its return is stored.
//   kHubChangeBeforeRecord  the outlet hub's road of a paired till's
//                       change, after its owner and hold checks, before it
//                       is recorded.
//   kOrderTurnWaits     a command about to wait for an order's turn that
//                       another command holds.
//   kSettleWaits        a settlement (or a day close) about to wait for the
//                       settle lock another one holds.
//   kCancelWaits        a House Account bill's cancel about to wait for the
//                       cancel of another screen.
//
// Thread safety: any thread.
#pragma once

#include <string_view>

namespace restaurant_core::hooks {

inline constexpr std::string_view kSettleAfterRead = "settle_bill.after_read";
inline constexpr std::string_view kSettleBeforeSale = "settle_bill.before_sale";
inline constexpr std::string_view kSettleBeforeShare = "settle_bill.before_share";
inline constexpr std::string_view kSettleAccepted = "settle_bill.accepted";
inline constexpr std::string_view kChangeBeforeApply = "order_event.before_apply";
inline constexpr std::string_view kVoidBeforeApply = "order_void.before_apply";
inline constexpr std::string_view kCloseBeforeApply = "order_close.before_apply";
inline constexpr std::string_view kCancelBeforeReturn = "credit_cancel.before_return";
inline constexpr std::string_view kHubChangeBeforeRecord = "hub_order_change.before_record";
inline constexpr std::string_view kOrderTurnWaits = "order_turn.waits";
inline constexpr std::string_view kSettleWaits = "settle_bill.waits";
inline constexpr std::string_view kCancelWaits = "credit_cancel.waits";

using PauseHandler = void (*)(std::string_view point);

void install_pause_handler(PauseHandler handler);
void pause_point(std::string_view point);

}  // namespace restaurant_core::hooks
