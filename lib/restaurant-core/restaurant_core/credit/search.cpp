/*
 * Lists customers for a search text in two steps: one query picks and orders the local ids, then
 * each customer is loaded and given its cached credit figures. The ids are collected first, so the
 * listing statement is gone before the loads run on the same connection.
 */
#include "restaurant_core/credit/search.hpp"

#include <string>

#include "pos_core/base/money.hpp"
#include "pos_core/repo/credit.hpp"
#include "pos_core/repo/customer.hpp"

namespace restaurant_core::credit {
namespace {

// ?1 walk-in server name or NULL, ?2 mode, ?3 contains-pattern or NULL,
// ?4 prefix-pattern.
constexpr std::string_view kListed =
    "SELECT local_id FROM customer WHERE disabled = 0 "
    "AND (?1 IS NULL OR erp_name IS NULL OR erp_name <> ?1) "
    "AND (CASE ?2 WHEN 1 THEN credit_enabled = 1 "
    "WHEN 2 THEN erp_name IS NOT NULL AND erp_name <> '' AND COALESCE(credit_enabled, 0) = 0 ELSE 1 END) "
    "AND (?3 IS NULL OR customer_name_lc LIKE ?3 ESCAPE '\\' OR mobile_no LIKE ?3 ESCAPE '\\' "
    "OR lower(tax_id) LIKE ?3 ESCAPE '\\' OR lower(erp_name) LIKE ?3 ESCAPE '\\') "
    "ORDER BY CASE WHEN customer_name_lc LIKE ?4 ESCAPE '\\' THEN 0 ELSE 1 END, customer_name_lc LIMIT ?5";

// Puts a backslash before each LIKE wildcard and before the backslash itself, so that "5%" becomes
// "5\%" and matches a literal percent sign. It works only together with the ESCAPE clauses in
// `kListed`.
std::string like_escaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\\' || c == '%' || c == '_') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

}  // namespace

pos_core::Result<std::vector<pos_core::types::CustomerView>> search_listed(
    pos_core::db::Connection& conn, std::string_view text, std::optional<std::string_view> walk_in, int mode,
    std::uint32_t precision) {
  const std::string escaped = like_escaped(text);
  std::optional<std::string> contains;
  // For an empty text this stays unset and binds NULL, which turns the text filter off.
  if (!text.empty()) contains = "%" + escaped + "%";
  std::vector<std::string> ids;
  {
    auto st = TRY(conn.prepare(kListed));
    TRY(st.bind(1, walk_in));
    TRY(st.bind(2, static_cast<std::int64_t>(mode)));
    TRY(st.bind(3, contains));
    // Bound for an empty text too: the pattern is then a bare "%", which puts every name in the
    // same group and leaves plain name order.
    TRY(st.bind(4, escaped + "%"));
    TRY(st.bind(5, kListedCustomers));
    while (TRY(st.step())) ids.push_back(st.text(0));
  }
  std::vector<pos_core::types::CustomerView> out;
  for (const auto& id : ids) {
    const auto row = TRY(pos_core::repo::customer::get(conn, id));
    // An id whose row is not found is left out, so the result can be shorter than the id list.
    if (!row) continue;
    pos_core::types::CustomerView v = row->view();
    if (const auto figures = TRY(pos_core::repo::credit::cached(conn, pos_core::repo::credit::CustomerKeys::of(*row)))) {
      // Without a cached overdue amount the view keeps what `view()` gave it; the oldest unpaid
      // date is taken over either way.
      if (figures->overdue_minor) v.overdue = pos_core::money::fmt_minor(*figures->overdue_minor, precision);
      v.oldest_unpaid = figures->oldest_unpaid;
    }
    out.push_back(std::move(v));
  }
  return out;
}

}  // namespace restaurant_core::credit
