// PosApp's cashier-shift operations: the session gate, then one database
// step through service::shifts.
#include "pos_core/app/pos_app.hpp"
#include "pos_core/service/required_text.hpp"
#include "pos_core/service/shifts/close.hpp"
#include "pos_core/service/shifts/open.hpp"
#include "pos_core/service/shifts/view.hpp"

namespace pos_core::app {

// A refused session returns before the database step begins. Inside the step the device is
// required first, then the profile, and an error from either leaves before a shift is opened. The
// profile is kept because open_view needs it for the answer.
Result<types::ShiftView> PosApp::open_shift(std::string_view opening_float) {
  const auto signed_in = TRY(session_gate(true));
  return with_db([&](db::Connection& conn) -> Result<types::ShiftView> {
    TRY(service::require_device(conn));
    const auto profile = TRY(service::require_profile(conn));
    const auto row = TRY(service::shifts::open_shift(conn, opening_float, signed_in, clock()));
    // Committed: the answer reads nothing more (a new shift has no activity).
    return service::shifts::open_view(row, {}, &profile);
  });
}

Result<types::ShiftView> PosApp::close_shift(const std::vector<types::ShiftAmount>& counted,
                                             std::optional<std::string_view> notes,
                                             const service::shifts::AlsoOnClose& also) {
  const auto signed_in = TRY(session_gate(true));
  auto closed = with_db([&](db::Connection& conn) {
    return service::shifts::close_shift(conn, counted, notes, signed_in, clock(), also);
  });
  // Runs after the database step has returned, and only when the shift was closed; a failed close
  // skips it and passes its error on.
  if (closed) events_queued();
  return closed;
}

// Unlike opening and closing, this and list_shifts have no session gate of their own.
Result<std::optional<types::ShiftView>> PosApp::current_shift() {
  return with_db([](db::Connection& conn) { return service::shifts::current_view(conn); });
}

Result<std::vector<types::ShiftView>> PosApp::list_shifts(std::uint32_t limit) {
  return with_db([limit](db::Connection& conn) { return service::shifts::list_shifts(conn, limit); });
}

}  // namespace pos_core::app
