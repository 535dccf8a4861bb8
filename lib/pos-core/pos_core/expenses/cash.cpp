/*
 * Looks up the mode among the methods; the first one of that name decides by its type, else the
 * shift's cash mode.
 */
#include "pos_core/expenses/cash.hpp"

#include "pos_core/service/shifts/rules.hpp"

namespace pos_core::expenses {

bool is_cash(const std::vector<erp::wire::BootstrapPayment>& methods, std::string_view mode) {
  for (const auto& m : methods)
    if (m.mode_of_payment == mode) {
      if (m.type == "Cash") return true;
      break;
    }
  return mode == service::shifts::cash_mode(methods);
}

}  // namespace pos_core::expenses
