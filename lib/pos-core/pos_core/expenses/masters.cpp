/*
 * Turns the host's stored JSON records into the lists of categories and suppliers to choose from.
 * Both functions read the records, skip those that are no object or have no usable id, and pass
 * the rest through the shared sort.
 */
#include "pos_core/expenses/masters.hpp"

#include <algorithm>

#include "pos_core/base/text.hpp"
#include "pos_core/extension/builtin/expense_aggregate.hpp"

namespace pos_core::expenses {

namespace {

template <class View>
void sort_by_name(std::vector<View>& list) {
  std::vector<std::pair<std::string, View>> keyed;
  keyed.reserve(list.size());
  // The key is computed once per entry, not in every comparison. Reading v.name beside
  // std::move(v) is fine, because the move itself happens only after both arguments are evaluated.
  for (auto& v : list) keyed.emplace_back(pos_core::text::lower(v.name), std::move(v));
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  list.clear();
  for (auto& [key, v] : keyed) list.push_back(std::move(v));
}

}  // namespace

Result<std::vector<CategoryView>> categories(const ExpenseHost& host, db::Connection& conn) {
  auto records = TRY(host.masters(conn, kCategoryEntity));
  std::vector<CategoryView> out;
  for (const json::Value& r : records) {
    if (!r.is_object()) continue;
    auto id = text(r.find("id"));
    if (!id) continue;
    auto title = text(r.find("title"));
    out.push_back({*id, title.value_or(*id), text(r.find("name_ar")), !flag(r.find("disabled"))});
  }
  sort_by_name(out);
  return out;
}

Result<std::vector<SupplierView>> suppliers(const ExpenseHost& host, db::Connection& conn) {
  auto records = TRY(host.masters(conn, kSupplierEntity));
  std::vector<SupplierView> out;
  for (const json::Value& r : records) {
    if (!r.is_object()) continue;
    auto id = text(r.find("id"));
    if (!id) continue;
    auto title = text(r.find("title"));
    // The cash supplier mark stays false, as the record alone does not decide it.
    out.push_back({*id, title.value_or(*id), false});
  }
  sort_by_name(out);
  return out;
}

}  // namespace pos_core::expenses
