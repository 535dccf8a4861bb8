/*
 * Builds the name people see for an order by trying sources in a fixed order and taking the first
 * that is not blank. All optional texts go through one trimming helper, so a blank value falls
 * through just like an absent one.
 */
#include "restaurant_core/orders/order_name.hpp"

#include "pos_core/base/text.hpp"

namespace restaurant_core::order_name {

namespace {

std::optional<std::string> trimmed_text(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const std::string_view t = pos_core::text::trim(*text);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

}  // namespace

std::string code(const record::OrderRecord& order) {
  if (auto number = trimmed_text(order.order_number)) return *number;
  const std::string& id = order.local_id;
  // An id of four characters or fewer is used whole.
  std::string out = id.size() > 4 ? id.substr(id.size() - 4) : id;
  // Only a to z change; digits and other bytes stay, whatever the locale.
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::optional<std::string> table_text(const record::OrderRecord& order, const std::optional<std::string>& table_label) {
  if (auto own = trimmed_text(order.table_order_label)) return own;
  if (auto label = trimmed_text(table_label)) return label;
  return trimmed_text(order.table);
}

std::optional<std::string> guest(const record::OrderRecord& order) { return trimmed_text(order.customer_name); }

std::string name(const record::OrderRecord& order, const std::optional<std::string>& table_label) {
  // A table name stands alone, without "#" or the guest.
  if (auto table = table_text(order, table_label)) return *table;
  std::string out = "#";
  out += code(order);
  if (auto who = guest(order)) out += " " + *who;
  return out;
}

}  // namespace restaurant_core::order_name
