// Closing the open shift with what the cashier counted.
//
// `close_shift` is the database step of the closing: the device and profile
// required, the notes cleaned (label "Notes", at most 500 characters), at
// most 20 counted rows, then one "BEGIN IMMEDIATE" transaction that reads
// the open shift and its activity, checks every counted row against the
// expected modes, closes the row with one `shift_payment` row per expected
// mode, queues the "Tavelo POS Shift" document (store controls included)
// and writes the "shift_closed" audit row; the view of the closed shift,
// made from what was written (nothing is read after the commit), is its
// answer. The clock is read once, before the transaction.
//
// Counted rows, in the order given: the mode is trimmed and must be one of
// the expected modes byte for byte; its amount is read at the shift's
// precision under the mode as label; the shift's cash mode may not be
// negative (other modes may); no mode twice. A mode left out is refused
// when it is the cash mode or something was expected in it, else counts 0.
//
// `also`, when given, writes what the caller records with the closing (its
// own audit row, say) inside the same transaction, after the closing's own
// rows, given the shift's local id and number; its failure rolls the whole
// closing back and is the answer.
//
// Every refusal is a Validation error and nothing of the closing remains;
// a shift that is no longer open is never closed again ("No shift is open").
//
// Thread safety: as the connection (one thread at a time).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos_core/base/clock.hpp"
#include "pos_core/base/error.hpp"
#include "pos_core/db/connection.hpp"
#include "pos_core/types/views.hpp"

namespace pos_core::service::shifts {

inline constexpr std::size_t kMaxCountedRows = 20;
inline constexpr std::size_t kMaxNotes = 500;

// What the caller writes with the closing: (connection, shift local id,
// shift number).
using AlsoOnClose = std::function<Result<void>(db::Connection&, std::string_view, std::string_view)>;

Result<types::ShiftView> close_shift(db::Connection& conn, const std::vector<types::ShiftAmount>& counted,
                                     std::optional<std::string_view> notes,
                                     const std::optional<std::string>& signed_in, const clock::Clock& clock,
                                     const AlsoOnClose& also = {});

}  // namespace pos_core::service::shifts
