// The expense categories and suppliers the outlet offers, built from the
// master records the host stores (pulled from the server).
//
// Each list keeps every stored object with a usable "id" (a trimmed string
// or a number's text), named by its "title" (else its id), sorted stably by
// the Unicode lower-case form of the name. Inactive categories stay in the
// list, marked; suppliers have no active flag. A failed read of the stored
// records is the caller's error; no partial list is returned.
//
// Runs on the caller's connection; safe from any thread with its own.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "pos_core/expenses/host.hpp"

namespace pos_core::expenses {

inline constexpr std::string_view kCategoryEntity = "expense_category";
inline constexpr std::string_view kSupplierEntity = "expense_supplier";

struct CategoryView {
  std::string id;
  std::string name;
  std::optional<std::string> name_ar;
  bool active = true;

  bool operator==(const CategoryView&) const = default;
};

struct SupplierView {
  std::string id;
  std::string name;
  bool is_cash_supplier = false;

  bool operator==(const SupplierView&) const = default;
};

Result<std::vector<CategoryView>> categories(const ExpenseHost& host, db::Connection& conn);
Result<std::vector<SupplierView>> suppliers(const ExpenseHost& host, db::Connection& conn);

}  // namespace pos_core::expenses
