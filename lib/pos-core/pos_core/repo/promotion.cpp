#include "pos_core/repo/promotion.hpp"

#include "pos_core/base/text.hpp"

namespace pos_core::repo::promotion {

std::optional<std::string> blank_to_none(const std::optional<std::string>& t) {
  if (!t) return std::nullopt;
  const std::string_view trimmed = text::trim(*t);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

Result<void> clear(db::Connection& conn) { return conn.exec("DELETE FROM pricing_rule; DELETE FROM item_group"); }

}  // namespace pos_core::repo::promotion
