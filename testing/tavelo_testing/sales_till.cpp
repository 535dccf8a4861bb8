/*
 * Prepares a database for pricing carts and fills it with rows through plain SQL. The constructor
 * caches an edited sample profile, then loads it back, and the stock writer takes its warehouse
 * from that loaded copy. The free writers take a connection, so other fixtures can use them
 * without a SalesTill; they need the caller's precision and row counter, which the members pass
 * from their own fields. Every statement goes through a check that aborts on failure, so a test
 * never runs on a half-written set-up.
 */
#include "tavelo_testing/sales_till.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>

#include "pos_core/base/money.hpp"
#include "tavelo_testing/sample_bootstrap.hpp"

namespace tavelo_testing {

namespace {

// Takes any result type whose error has a message. It only checks: the caller still dereferences
// the result itself afterwards, as insert_price does with *minor.
template <class R>
void must(const R& r, std::string_view what) {
  if (r) return;
  std::fprintf(stderr, "sales till: %.*s: %s\n", static_cast<int>(what.size()), what.data(), r.error().message.c_str());
  std::abort();
}

// Makes an SQL literal. No value becomes NULL without quotes, while an empty string becomes '' and
// stays distinct from NULL. A single quote inside is doubled, so O'Neil becomes 'O''Neil'.
std::string sql_text(std::optional<std::string_view> s) {
  if (!s) return "NULL";
  std::string out = "'";
  for (char c : *s) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

pos_core::json::Value parsed(std::string_view text) {
  auto v = pos_core::json::parse(text);
  if (!v) std::abort();
  return std::move(*v);
}

}  // namespace

void sales_profile(pos_core::json::Value& raw, bool included) {
  // raw must already have a "profile" member, since the result of find is used directly. In the
  // format text, doubled braces stand for literal ones; the lone {} takes the 1 or 0 of the
  // included flag.
  raw.find("profile")->set(
      "tax_templates",
      parsed(fmt::format(R"([{{"name":"VAT 15% - AF","title":"VAT 15%","is_default":1,"taxes":[)"
                         R"({{"charge_type":"On Net Total","account_head":"VAT - AF","description":"VAT",)"
                         R"("rate":"15","included_in_print_rate":{}}}]}}])",
                         included ? 1 : 0)));
  // The same tax row as in the template above, here in the top-level list. Both take the flag from
  // the same argument, so the two places agree on whether the price includes the tax.
  raw.set("taxes", parsed(fmt::format(R"([{{"idx":1,"charge_type":"On Net Total","account_head":"VAT - AF",)"
                                      R"("description":"VAT","rate":"15","included_in_print_rate":{}}}])",
                                      included ? 1 : 0)));
  // Replaces the whole approvals object, so the sample's max_discount_percent of 20 goes away
  // together with its required actions.
  raw.set("approvals", parsed(R"({"required":[]})"));
  raw.find("profile")->set("allow_rate_change", pos_core::json::Value(1));
  raw.find("profile")->set("allow_discount_change", pos_core::json::Value(1));
}

// The one precision goes both into the cached profile and into precision_, which later scales the
// price rows. If the two differed, stored minor units would not match the profile's currency.
SalesTill::SalesTill(SalesTillOptions options) : precision_(static_cast<std::uint32_t>(options.precision)) {
  cache_profile(db_.conn(), db_.clock().now(), options.precision, [&](pos_core::json::Value& raw) {
    sales_profile(raw, options.included_tax);
    if (options.edit) options.edit(raw);
  });
  auto p = pos_core::repo::profile::load(db_.conn());
  must(p, "load profile");
  // Loading can succeed and still find no profile, so this is a second check after the one for a
  // failed load.
  if (!*p) std::abort();
  profile_ = std::move(**p);
}

std::string SalesTill::today() { return profile_.today(db_.clock()); }

void SalesTill::exec(std::string_view sql) { must(db_.conn().exec(sql), sql); }

void SalesTill::item(const TestItem& i) { insert_item(db_.conn(), i, precision_, rows_); }

// The factor is written as quoted text, like the names, so "12" reaches the statement as '12'.
void SalesTill::uom(std::string_view item_code, std::string_view uom, std::string_view factor) {
  exec(fmt::format("INSERT INTO item_uom (item_code, uom, conversion_factor) VALUES ({}, {}, {})", sql_text(item_code),
                   sql_text(uom), sql_text(factor)));
}

void SalesTill::whole_number_uom(std::string_view uom) {
  exec(fmt::format("INSERT INTO uom (name, must_be_whole_number, updated_at) VALUES ({}, 1, 't')", sql_text(uom)));
}

void SalesTill::price(std::string_view item_code, std::optional<std::string_view> uom, std::string_view rate) {
  insert_price(db_.conn(), item_code, uom, rate, precision_, rows_);
}

// The row belongs to the warehouse of the loaded profile. Its name uses the same counter as the
// price rows: after a first price P1, the next stock row is S2.
void SalesTill::stock(std::string_view item_code, std::string_view actual_qty) {
  exec(fmt::format("INSERT INTO stock_snapshot (name, item_code, warehouse, actual_qty, as_of) VALUES "
                   "('S{}', {}, {}, {}, '2026-01-01T00:00:00.000Z')",
                   ++rows_, sql_text(item_code), sql_text(profile_.bootstrap.profile.warehouse), sql_text(actual_qty)));
}

// The price row is written after the item, and only when a price is given. It carries no unit,
// which leaves its uom NULL.
void insert_item(pos_core::db::Connection& conn, const TestItem& i, std::uint32_t precision, int& rows) {
  const std::string sql =
      fmt::format("INSERT INTO item (item_code, item_name, item_name_ar, item_group, stock_uom, is_stock_item, "
                  "disabled, brand, has_batch, updated_at) VALUES ({}, {}, NULL, {}, {}, {}, {}, {}, {}, 't')",
                  sql_text(i.code), sql_text("Item " + i.code), sql_text(i.group), sql_text(i.stock_uom),
                  i.stock_item ? 1 : 0, i.disabled ? 1 : 0,
                  sql_text(i.brand ? std::optional<std::string_view>(*i.brand) : std::nullopt), i.has_batch ? 1 : 0);
  must(conn.exec(sql), sql);
  if (i.price) insert_price(conn, i.code, std::nullopt, *i.price, precision, rows);
}

void insert_price(pos_core::db::Connection& conn, std::string_view item_code, std::optional<std::string_view> uom,
                  std::string_view rate, std::uint32_t precision, int& rows) {
  // Prices are stored in minor units: "12.50" at precision 2 is written as 1250. rate must be
  // valid decimal text, because the parsed value is used directly.
  auto minor = pos_core::money::to_minor(*pos_core::Decimal::from_text(rate), precision);
  must(minor, "price");
  const std::string sql =
      fmt::format("INSERT INTO item_price (name, item_code, uom, price_list_rate_minor, currency, updated_at) "
                  "VALUES ('P{}', {}, {}, {}, 'SAR', 't')",
                  ++rows, sql_text(item_code), sql_text(uom), *minor);
  must(conn.exec(sql), sql);
}

void SalesTill::rule(std::string_view name, std::string_view columns, std::string_view values) {
  insert_rule(db_.conn(), name, columns, values);
}

// Text in columns and values goes into the statement unquoted, so string values must bring their
// own quotes and both lists need the same length. For example, name R with column
// discount_percentage and value 10 gives the values 'R', 't', 'Item Code', 'Price', 10.
void insert_rule(pos_core::db::Connection& conn, std::string_view name, std::string_view columns,
                 std::string_view values) {
  std::string cols = "name, updated_at";
  std::string vals = sql_text(name) + ", 't'";
  // The default is left out when the caller names the column, so that it is not listed twice in
  // the INSERT. The next check does the same for the other default.
  if (columns.find("apply_on") == std::string_view::npos) {
    cols += ", apply_on";
    vals += ", 'Item Code'";
  }
  if (columns.find("price_or_product_discount") == std::string_view::npos) {
    cols += ", price_or_product_discount";
    vals += ", 'Price'";
  }
  if (!columns.empty()) {
    cols += fmt::format(", {}", columns);
    vals += fmt::format(", {}", values);
  }
  const std::string sql = fmt::format("INSERT INTO pricing_rule ({}) VALUES ({})", cols, vals);
  must(conn.exec(sql), sql);
}

void SalesTill::group(std::string_view name, std::optional<std::string_view> parent) {
  exec(fmt::format("INSERT INTO item_group (name, parent_item_group, updated_at) VALUES ({}, {}, 't')", sql_text(name),
                   sql_text(parent)));
}

// Only the ids and the group vary. Each customer is named 'C', so tests have to tell them apart by
// local_id or erp_name.
void SalesTill::customer(std::string_view local_id, std::optional<std::string_view> erp_name,
                         std::optional<std::string_view> group) {
  exec(fmt::format("INSERT INTO customer (local_id, erp_name, customer_name, customer_name_lc, customer_group, "
                   "sync_state, created_at, updated_at) VALUES ({}, {}, 'C', 'c', {}, 'synced', 't', 't')",
                   sql_text(local_id), sql_text(erp_name), sql_text(group)));
}

pos_core::types::CartLineInput cart_line(std::string code, std::string qty, std::string discount,
                                         std::optional<std::string> rate) {
  pos_core::types::CartLineInput l;
  l.item_code = std::move(code);
  l.qty = std::move(qty);
  l.discount_percentage = std::move(discount);
  l.rate = std::move(rate);
  return l;
}

}  // namespace tavelo_testing
