#include "pos_core/expenses/cash.hpp"

#include <gtest/gtest.h>

namespace pos_core::expenses {
namespace {

using erp::wire::BootstrapPayment;

TEST(ExpenseCash, ModesThatCountAsCash) {
  const std::vector<BootstrapPayment> with_cash = {
      {"Card", "Bank", false}, {"Petty", "Cash", false}, {"Till Cash", "Cash", true}, {"Cash", "Bank", false}};
  const std::vector<BootstrapPayment> without_cash = {{"Card", "Bank", true}, {"Wallet", "Phone", false}};
  struct Case {
    const std::vector<BootstrapPayment>* methods;
    const char* mode;
    bool cash;
  };
  const Case cases[] = {
      {&with_cash, "Petty", true},       // type Cash
      {&with_cash, "Till Cash", true},   // type Cash and the shift's cash mode
      {&with_cash, "Card", false},
      {&with_cash, "Cash", false},       // a Bank method named Cash, not the shift's mode
      {&with_cash, "petty", false},      // names match byte for byte
      {&without_cash, "Cash", true},     // no Cash-type method: the literal "Cash"
      {&without_cash, "Card", false},
      {&without_cash, "Unknown", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_cash(*c.methods, c.mode), c.cash) << c.mode;
}

}  // namespace
}  // namespace pos_core::expenses
