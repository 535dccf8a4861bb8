/*
 * Reads pricing rules and item groups from SQLite into the types the promotions work with. A
 * query's rows go one by one through `rule_from_row`, whose reader checks each column's storage
 * class before taking the value, so corrupt data ends in an error rather than a silently converted
 * number. Columns are addressed by position, which ties the function to the order of
 * `kRuleColumns`. Failures travel up through TRY, and a failed load returns no partial list.
 */
#include "pos_core/repo/promotion.hpp"

#include <sqlite3.h>

#include <fmt/format.h>

#include "pos_core/base/text.hpp"
#include "pos_core/repo/invoice.hpp"

namespace pos_core::repo::promotion {

namespace {

using promotions::Rule;

// Reads columns in order, refusing a value the database holds in a storage
// class the column is not read as.
class RowReader {
 public:
  // Keeps a reference only, so the statement must outlive the reader and stay on the row being
  // read.
  RowReader(const db::Statement& st, std::uint32_t precision) : st_(st), precision_(precision) {}

  // The check has to come before the read: SQLite converts values on access, and the column's
  // reported type is undefined after such a conversion.
  Result<std::string> text(int col) {
    TRY(expect(col, SQLITE_TEXT, false));
    return st_.text(col);
  }
  Result<std::optional<std::string>> opt_text(int col) {
    TRY(expect(col, SQLITE_TEXT, true));
    return st_.opt_text(col);
  }
  Result<std::int64_t> integer(int col) {
    TRY(expect(col, SQLITE_INTEGER, false));
    return st_.int64(col);
  }
  Result<bool> flag(int col) { return TRY(integer(col)) != 0; }
  // Quantities and percentages are stored as decimal text, so an integer or real in such a column
  // is refused, not converted.
  Result<Decimal> decimal_text(int col) { return invoice::dec(TRY(text(col))); }
  // Scales a whole number of minor units: 1250 at precision 2 is 12.50. The precision must match
  // the one used when the row was stored.
  Result<Decimal> minor(int col) { return Decimal::from_minor(TRY(integer(col)), precision_); }

 private:
  // Without this, SQLite would turn text such as "abc" in an integer column into 0 with no error.
  // Null passes only where the caller allows it.
  Result<void> expect(int col, int type, bool null_ok) {
    const int found = sqlite3_column_type(st_.raw(), col);
    if (found == type || (null_ok && found == SQLITE_NULL)) return {};
    return error::fail(error::database(fmt::format(
        "Invalid column type {} at index: {}, name: {}", type_name(found), col,
        sqlite3_column_name(st_.raw(), col))));
  }
  static std::string_view type_name(int t) {
    switch (t) {
      case SQLITE_INTEGER: return "Integer";
      case SQLITE_FLOAT: return "Real";
      case SQLITE_TEXT: return "Text";
      case SQLITE_BLOB: return "Blob";
      default: return "Null";
    }
  }

  const db::Statement& st_;
  std::uint32_t precision_;
};

}  // namespace

Result<std::optional<Rule>> rule_from_row(const db::Statement& st, std::uint32_t precision) {
  RowReader r(st, precision);
  // These two columns are read ahead of the others so that a rule of an unknown kind is dropped
  // before the rest of its row is checked. A wrong storage class in either of them is still an
  // error.
  const auto apply_on = promotions::parse_apply_on(TRY(r.text(4)));
  const auto kind = promotions::parse_price_or_product(TRY(r.text(19)));
  if (!apply_on || !kind) return std::optional<Rule>{};
  Rule rule;
  rule.apply_on = *apply_on;
  rule.price_or_product_discount = *kind;
  rule.name = TRY(r.text(0));
  rule.title = TRY(r.opt_text(1));
  rule.disabled = TRY(r.flag(2));
  rule.priority = TRY(r.integer(3));
  rule.items = promotions::read_items(TRY(r.text(5)));
  rule.item_groups = promotions::read_names(TRY(r.text(6)));
  rule.brands = promotions::read_names(TRY(r.text(7)));
  rule.mixed_conditions = TRY(r.flag(8));
  rule.is_cumulative = TRY(r.flag(9));
  rule.applicable_for = TRY(r.opt_text(10));
  rule.customer = TRY(r.opt_text(11));
  rule.customer_group = TRY(r.opt_text(12));
  rule.min_qty = TRY(r.decimal_text(13));
  rule.max_qty = TRY(r.decimal_text(14));
  rule.min_amt = TRY(r.minor(15));
  rule.max_amt = TRY(r.minor(16));
  rule.valid_from = TRY(r.opt_text(17));
  rule.valid_upto = TRY(r.opt_text(18));
  // A null column leaves the member at its default; only a present text is parsed.
  if (auto rd = TRY(r.opt_text(20))) rule.rate_or_discount = promotions::parse_rate_or_discount(*rd);
  rule.rate = TRY(r.minor(21));
  rule.discount_percentage = TRY(r.decimal_text(22));
  rule.discount_amount = TRY(r.minor(23));
  rule.apply_discount_on_rate = TRY(r.flag(24));
  rule.apply_multiple_pricing_rules = TRY(r.flag(25));
  rule.for_price_list = TRY(r.opt_text(26));
  rule.warehouse = TRY(r.opt_text(27));
  rule.threshold_percentage = TRY(r.decimal_text(28));
  rule.same_item = TRY(r.flag(29));
  rule.free_item = TRY(r.opt_text(30));
  rule.free_qty = TRY(r.decimal_text(31));
  rule.free_item_uom = TRY(r.opt_text(32));
  rule.free_item_rate = TRY(r.minor(33));
  rule.round_free_qty = TRY(r.flag(34));
  rule.is_recursive = TRY(r.flag(35));
  rule.recurse_for = TRY(r.decimal_text(36));
  rule.apply_recursion_over = TRY(r.decimal_text(37));
  rule.promotional_scheme = TRY(r.opt_text(38));
  return std::optional<Rule>{std::move(rule)};
}

Result<std::vector<Rule>> enabled_rules(db::Connection& conn, std::uint32_t precision) {
  auto st = TRY(conn.prepare(fmt::format("SELECT {} FROM pricing_rule WHERE disabled = 0 ORDER BY name", kRuleColumns)));
  std::vector<Rule> rules;
  // A row that yields no rule is skipped, but a row that fails to read ends the whole load with
  // its error.
  while (TRY(st.step()))
    if (auto rule = TRY(rule_from_row(st, precision))) rules.push_back(std::move(*rule));
  return rules;
}

Result<promotions::ItemGroupTree> load_item_groups(db::Connection& conn) {
  // No order is asked for, so a group may reach the tree before its parent does.
  auto st = TRY(conn.prepare("SELECT name, parent_item_group FROM item_group"));
  promotions::ItemGroupTree tree;
  while (TRY(st.step())) tree.add(st.text(0), st.opt_text(1));
  return tree;
}

std::optional<std::string> blank_to_none(const std::optional<std::string>& t) {
  if (!t) return std::nullopt;
  const std::string_view trimmed = text::trim(*t);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

Result<void> clear(db::Connection& conn) { return conn.exec("DELETE FROM pricing_rule; DELETE FROM item_group"); }

}  // namespace pos_core::repo::promotion
