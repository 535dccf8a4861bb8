// The outlet hub's side of a paired till's settlement: the restaurant's
// invoice relay. A paired till settles a bill part itself and sends the sales
// invoice through the hub; the invoice carries the restaurant's invoice data
// (bill/settle.hpp) under "extensions" -> "tavelo_restaurant", and the core
// hands that value to `SettleRelay::relayed` inside a savepoint of the
// transaction that stores the relayed invoice (a failure rolls back only
// what the relay wrote; the invoice is kept and the failure audited
// "invoice_relay_failed" by the core).
//
// For a sale whose data holds a "bill" object the relay:
//   1. reads the settlement back (`read_settlement`);
//   2. records it with the till's own operation on the hub's rows as they
//      stand (`record_settlement` with `OnFinished::Keep`): a part the hub
//      records as paid by another invoice is never changed by a later
//      settlement: nothing of the sale is recorded on the bill and the
//      refusal is kept as a problem (store/relay_refusals.hpp: the order,
//      the till's sale and the one that paid the part), "orders://changed"
//      appended and the order marked changed; the relay answers success,
//      so the event stays taken and the till learns of the problem from
//      the hub's list of refusals, not from its push. An invoice recorded before
//      changes nothing more (no hold released, no event); whether the
//      order is paid now is the hub's own decision, from its order and
//      bill, never the till's "settles_order"; a sale of an order no longer
//      open on the hub (voided, paid or closed while the till could not
//      reach it) is kept on the order, whose status stays. Then the bill's
//      holds are released (`release_holds`);
//   3. when the till billed from its own copy (copy lines) and the hub
//      finds the order paid by it (a copy that lacked a line leaves that
//      line due on the hub's order), or the hub had voided the order by
//      merging it, opens a charge check and checks it against the hub's
//      order at once; for a sale of an order no longer open otherwise,
//      records the check of money taken after it (`charges::
//      record_taken_after`), which the manager finds among the sync
//      problems; either way recounts the checks with a gap;
//   4. appends "orders://changed" to the hub's push log ("role:pos" and the
//      order's kitchen stations, in line order, that make valid topics; at
//      most 32 topics), then marks the order changed and stores the new gap
//      count in the shared state.
// Data without a "bill" object changes nothing (logged at info level: the
// hub's order follows the server later).
//
// A return (handed to the relay whether or not it carries data of the
// restaurant) is recorded with the till's own operation
// (`settle::record_return` with the sales the document names under
// "return_against_local_id" and "return_against"): a paid order it makes
// due again is billed again on the hub; a refused sale it gives back in
// full ends that refusal ("given_back"); for each order it answers (one not
// closed whose sale the return gave back in full), "orders://changed" is
// appended to the push log as for a settlement, and the orders are marked
// changed.
//
// `read_settlement` reads the data field by field, the first failure
// reported: "order_local_id" and "bill"."part_id" (texts, trimmed, not
// empty; else Validation "bill.<key> is missing"), "shares" (entries that
// are not {"line_id": text, "share_no": 0..4294967295} skipped),
// "bill"."payable", "amount", "earlier_amount" (decimal text; not a text:
// 0; text that is no decimal: Validation "bill.<key> is not an amount"),
// "equal_parts" (its text entries), "request" (any JSON, null when absent), "copy_lines"
// (kept only when every entry reads as a copy line), and what the paid part
// held (the invoice data's "line_ids", each line whole or the shares of it
// that "shares" names; none without line ids), which the hub keeps with its
// bill progress as the till does. None without a "bill" object. `receipt_of` is "bill"."receipt_no" when a non-empty text.
//
// Thread safety: `relayed` runs on the hub's database worker with the
// connection's mutex held; the clock is behind its own mutex, held only to
// read it; the shared state is thread-safe.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "pos_core/base/clock.hpp"
#include "pos_core/db/connection.hpp"
#include "pos_core/extension/interfaces.hpp"
#include "pos_core/json/value.hpp"
#include "restaurant_core/bill/settle.hpp"
#include "restaurant_core/entities/shared.hpp"
#include "restaurant_core/error.hpp"

namespace restaurant_core::settle {

inline constexpr std::string_view kNoBill = "a till's invoice without its bill: the hub's order follows ERPNext";
inline constexpr std::string_view kOrdersChanged = "orders://changed";

RestResult<std::optional<Settlement>> read_settlement(std::string_view invoice_local_id,
                                                      const pos_core::json::Value& data);

std::optional<std::string> receipt_of(const pos_core::json::Value& bill);

class SettleRelay final : public pos_core::extension::InvoiceRelay {
 public:
  explicit SettleRelay(std::shared_ptr<entities::Shared> shared) : shared_(std::move(shared)) {}
  std::string_view name() const override { return kExtenderName; }
  pos_core::Result<void> relayed(pos_core::db::Connection& conn, const pos_core::json::Value& invoice,
                                 const pos_core::json::Value& entry) const override;

  void set_clock(std::shared_ptr<const pos_core::clock::Clock> clock) const;

 private:
  RestResult<void> relay(pos_core::db::Connection& conn, const pos_core::json::Value& invoice,
                         const pos_core::json::Value& entry) const;
  RestResult<void> relay_return(pos_core::db::Connection& conn, const pos_core::json::Value& invoice) const;
  RestResult<void> keep_refused(pos_core::db::Connection& conn, const Settlement& settlement,
                                const pos_core::json::Value& bill, const std::string& reason,
                                pos_core::clock::Instant now) const;
  RestResult<pos_core::clock::Instant> clock_now() const;
  std::shared_ptr<entities::Shared> shared_;
  mutable std::mutex clock_mu_;
  mutable std::shared_ptr<const pos_core::clock::Clock> clock_;
};

}  // namespace restaurant_core::settle
