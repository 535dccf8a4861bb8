/*
 * Reads and clears the stored cashiers and handles the pull cursor that marks their list as
 * received. Both row queries select the same five columns in the order read_row expects, and each
 * row passes through it. Whether the lock can be used is worked out from the enabled list, so a
 * disabled cashier's hash has no say there. The cursor functions share kEntity as their key, and
 * database failures travel up through TRY.
 */
#include "pos_core/repo/cashier.hpp"

#include "pos_core/base/pin.hpp"
#include "pos_core/json/value.hpp"
#include "pos_core/repo/outbox.hpp"

namespace pos_core::repo::cashier {

namespace {

// The entity the cashiers are pulled as.
constexpr std::string_view kEntity = "cashier";

// A list counts only when all its entries are strings: ["x",1] gives no roles at all, not x, so a
// half-readable text grants nothing.
std::vector<std::string> read_roles(std::string_view text) {
  auto v = json::parse(text);
  std::vector<std::string> roles;
  if (!v || !v->is_array()) return roles;
  for (const json::Value& e : v->as_array()) {
    if (!e.is_string()) return {};
    roles.push_back(e.as_string());
  }
  return roles;
}

// The indexes follow the SELECT lists of get and list_enabled; reorder the columns in all three
// places together.
CashierRow read_row(const db::Statement& st) {
  CashierRow r;
  r.user = st.text(0);
  r.full_name = st.text(1);
  r.enabled = st.int64(2) != 0;
  r.pin_hash = st.opt_text(3);
  r.roles = read_roles(st.text(4));
  return r;
}

}  // namespace

// has_pin tells only that the hash is well formed, so a stored text such as 1234 shows as no PIN.
CashierView CashierRow::view() const { return CashierView{user, full_name, staff::pin::is_valid_hash(pin_hash)}; }

bool CashierRow::has_role(std::string_view name) const {
  for (const auto& r : roles)
    if (r == name) return true;
  return false;
}

Result<std::optional<CashierRow>> get(db::Connection& conn, std::string_view user) {
  auto st = TRY(conn.prepare(
      "SELECT user, full_name, enabled, pin_hash, roles_json FROM cashier WHERE user = ?1"));
  TRY(st.bind(1, user));
  // An unknown user is a successful result holding an empty optional; only a database failure is
  // an error.
  if (!TRY(st.step())) return std::optional<CashierRow>{};
  return std::optional<CashierRow>(read_row(st));
}

Result<std::vector<CashierRow>> list_enabled(db::Connection& conn) {
  auto st = TRY(conn.prepare(
      "SELECT user, full_name, enabled, pin_hash, roles_json FROM cashier WHERE enabled = 1 "
      "ORDER BY full_name COLLATE NOCASE, user"));
  std::vector<CashierRow> out;
  while (TRY(st.step())) out.push_back(read_row(st));
  return out;
}

Result<bool> lock_enabled(db::Connection& conn) {
  auto rows = TRY(list_enabled(conn));
  for (const auto& r : rows)
    if (staff::pin::is_valid_hash(r.pin_hash)) return true;
  return false;
}

Result<bool> list_known(db::Connection& conn) {
  const auto known = TRY(conn.query_int64(
      "SELECT EXISTS (SELECT 1 FROM sync_cursor WHERE doctype = ?1) OR EXISTS (SELECT 1 FROM cashier)",
      std::string_view(kEntity)));
  return known.value_or(0) != 0;
}

Result<void> none_offered(db::Connection& conn, clock::Instant now) {
  return outbox::save_cursor(conn, kEntity, std::nullopt, now, "");
}

Result<void> repull(db::Connection& conn) {
  TRY(outbox::forget_cursor(conn, kEntity));
  return {};
}

Result<void> clear(db::Connection& conn) {
  TRY(conn.execute("DELETE FROM cashier"));
  return {};
}

// Only NULL hashes are left out; a malformed one is returned too, as no format check is made here.
Result<std::vector<std::pair<std::string, std::string>>> seal_stored(db::Connection& conn) {
  auto st = TRY(conn.prepare("SELECT user, pin_hash FROM cashier WHERE pin_hash IS NOT NULL"));
  std::vector<std::pair<std::string, std::string>> out;
  while (TRY(st.step())) out.emplace_back(st.text(0), st.text(1));
  return out;
}

}  // namespace pos_core::repo::cashier
