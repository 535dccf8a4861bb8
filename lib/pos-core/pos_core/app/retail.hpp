// What the house-account services learn about a return before or after it is
// made: the credit quote (`ReturnCredit`), the settlement probe (`Probe`),
// and the rule that lets them keep their own estimate when the server cannot
// answer (`leaves_estimate`).
//
// Plain values and a pure function; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "pos_core/erp/error.hpp"

namespace pos_core::app::retail {

struct ReturnCredit {
  std::string total;
  std::string credited_to_account;
  std::string refund;
  std::string over_on_account;
  bool whole_to_account = false;  // a non-zero return wholly credited
  bool credited_by_default = false;
  bool operator==(const ReturnCredit&) const = default;
};

struct Probe {
  std::optional<std::int64_t> on_account_minor;
  std::optional<std::string> server_name;
  std::int64_t credited_minor = 0;        // already credited back by returns
  std::int64_t return_total_minor = 0;    // this return, positive
  std::int64_t open_credited_minor = 0;   // this till's returns neither synced nor refused
  std::uint32_t precision = 2;
  bool server_source = false;
  bool credit_extension = false;
  bool operator==(const Probe&) const = default;
};

// True when the server was unreachable, timed out, answered 503 or not
// found, or lacks the method.
bool leaves_estimate(const erp::ErpError& error);

}  // namespace pos_core::app::retail
