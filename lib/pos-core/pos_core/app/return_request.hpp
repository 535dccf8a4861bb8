// One return of several stored as one change (PosApp::submit_returns_with):
// the return as the returns service takes it, with the manager's approval
// offered for it (none when the outlet asks for none).
//
// Plain value; no thread rules of its own.
#pragma once

#include <optional>

#include "pos_core/service/approvals.hpp"
#include "pos_core/service/returns/plan.hpp"

namespace pos_core::app {

struct ReturnRequest {
  service::returns::ReturnInput input;
  std::optional<service::approvals::Approval> approval;
};

}  // namespace pos_core::app
