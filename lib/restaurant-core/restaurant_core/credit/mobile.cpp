/*
 * Finds a customer by telephone number by reducing both the wanted and the stored numbers to a
 * national form and comparing those. SQL only narrows and orders the candidates; the comparison
 * runs here row by row, and the first match is then loaded in full by its local id.
 */
#include "restaurant_core/credit/mobile.hpp"

#include "pos_core/repo/customer.hpp"

namespace restaurant_core::credit {

namespace {
constexpr std::size_t kFewestDigits = 6;
constexpr std::size_t kMostDigits = 20;
}  // namespace

std::string national_number(std::string_view digits, std::string_view country_digits) {
  std::string_view rest = digits;
  if (rest.size() >= 2 && rest.starts_with("00")) rest.remove_prefix(2);
  // The length condition keeps a national number that happens to begin with the country digits:
  // with 966, the nine digits 966123456 stay whole, while 966501234567 loses its first three.
  if (!country_digits.empty() && rest.size() > country_digits.size() + 6 && rest.starts_with(country_digits))
    rest.remove_prefix(country_digits.size());
  while (!rest.empty() && rest.front() == '0') rest.remove_prefix(1);
  return std::string(rest);
}

pos_core::Result<std::optional<pos_core::types::CustomerView>> same_mobile_in(
    pos_core::db::Connection& conn, std::string_view mobile, std::string_view country_digits,
    std::optional<std::string_view> walk_in) {
  using Found = std::optional<pos_core::types::CustomerView>;
  const std::string digits = pos_core::repo::customer::phone_digits(mobile);
  if (digits.size() < kFewestDigits || digits.size() > kMostDigits) return Found{};
  const std::string wanted = national_number(digits, country_digits);
  std::optional<std::string> match;
  {
    // A NULL ?1 switches the walk-in filter off, and rows without a server name pass it. The first
    // sort key is 0 for rows with a server name and 1 for the others.
    auto st = TRY(conn.prepare(
        "SELECT local_id, mobile_no FROM customer WHERE disabled = 0 AND coalesce(mobile_no, '') <> '' "
        "AND (?1 IS NULL OR erp_name IS NULL OR erp_name <> ?1) "
        "ORDER BY (coalesce(erp_name, '') = ''), customer_name_lc, local_id"));
    TRY(st.bind(1, walk_in));
    while (TRY(st.step())) {
      const std::string theirs = pos_core::repo::customer::phone_digits(st.text(1));
      if (theirs.size() < kFewestDigits) continue;
      if (national_number(theirs, country_digits) == wanted) {
        match = st.text(0);
        // The query order decides between several customers with one number, so the first match is
        // final.
        break;
      }
    }
  }
  if (!match) return Found{};
  auto row = TRY(pos_core::repo::customer::get(conn, *match));
  if (!row) return Found{};
  return Found(row->view());
}

}  // namespace restaurant_core::credit
