/*
 * Stores pulled items and prices in SQLite and answers lookups, unit conversions and price
 * questions from them. Writes go through ItemWriter, which compares an item's barcodes and units
 * with the stored ones before rewriting them, and can hold back search indexing until finish.
 * Pricing has two sources, a query per unit or rows loaded beforehand, and both feed
 * derived_price, which tries the unit's own row and then the stock unit's rate times a factor. The
 * same ranking of price rows stands in BestPrice and in the SQL of kPricedItems, so the two must
 * change together.
 */
#include "pos_core/repo/catalog.hpp"

#include <algorithm>
#include <type_traits>

#include "pos_core/base/money.hpp"
#include "pos_core/base/text.hpp"
#include "pos_core/json/value.hpp"

namespace pos_core::repo::catalog {

namespace {

// A stored decimal text, or none when it does not read.
std::optional<Decimal> stored_decimal(std::string_view text) {
  auto d = Decimal::from_text(pos_core::text::trim(text));
  if (!d) return std::nullopt;
  return *d;
}

// Turns a blank text into NULL, so readers of brand and tax_code meet one form of absent and not
// also an empty string.
std::optional<std::string> trimmed_or_null(const std::optional<std::string>& s) {
  if (!s) return std::nullopt;
  std::string_view t = pos_core::text::trim(*s);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

// An update on conflict keeps the row's id, where INSERT OR REPLACE would give a new one; the
// search index refers to items by that id. The parameter numbers follow the argument order in
// ItemWriter::write.
constexpr std::string_view kUpsertItem =
    "INSERT INTO item (item_code, item_name, item_name_ar, item_group, stock_uom, is_stock_item, "
    "disabled, item_tax_template, modified_server, updated_at, brand, has_batch, has_expiry, tax_code) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14) "
    "ON CONFLICT (item_code) DO UPDATE SET item_name = excluded.item_name, "
    "item_name_ar = excluded.item_name_ar, item_group = excluded.item_group, "
    "stock_uom = excluded.stock_uom, is_stock_item = excluded.is_stock_item, "
    "disabled = excluded.disabled, item_tax_template = excluded.item_tax_template, "
    "modified_server = excluded.modified_server, updated_at = excluded.updated_at, "
    "brand = excluded.brand, has_batch = excluded.has_batch, has_expiry = excluded.has_expiry, "
    "tax_code = excluded.tax_code";

// The barcode alone is the conflict key, so the row changes its owner, and its unit is overwritten
// even when the new one is NULL.
constexpr std::string_view kUpsertBarcode =
    "INSERT INTO item_barcode (barcode, item_code, uom) VALUES (?1, ?2, ?3) "
    "ON CONFLICT (barcode) DO UPDATE SET item_code = excluded.item_code, uom = excluded.uom";

constexpr std::string_view kUpsertPrice =
    "INSERT INTO item_price (name, item_code, uom, price_list_rate_minor, currency, valid_from, "
    "valid_upto, disabled, modified_server, updated_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 0, ?8, ?9) "
    "ON CONFLICT (name) DO UPDATE SET item_code = excluded.item_code, uom = excluded.uom, "
    "price_list_rate_minor = excluded.price_list_rate_minor, currency = excluded.currency, "
    "valid_from = excluded.valid_from, valid_upto = excluded.valid_upto, disabled = 0, "
    "modified_server = excluded.modified_server, updated_at = excluded.updated_at";

// The valid rows of one item and unit with their sort keys (see BestPrice).
constexpr std::string_view kPriceExact =
    "SELECT price_list_rate_minor, CASE WHEN uom = ?2 THEN 0 ELSE 1 END, COALESCE(valid_from, ''), name "
    "FROM item_price "
    "WHERE item_code = ?1 AND disabled = 0 "
    "AND (uom = ?2 OR (?3 AND (uom IS NULL OR uom = ''))) "
    "AND (currency IS NULL OR currency = '' OR currency = ?4) "
    "AND (valid_from IS NULL OR valid_from = '' OR valid_from <= ?5) "
    "AND (valid_upto IS NULL OR valid_upto = '' OR valid_upto >= ?5)";

// kPriceExact for every enabled item's stock unit at once.
constexpr std::string_view kPricedItems =
    "SELECT (SELECT p.price_list_rate_minor FROM item_price p "
    "WHERE p.item_code = i.item_code AND p.disabled = 0 "
    "AND (p.uom = i.stock_uom OR p.uom IS NULL OR p.uom = '') "
    "AND (p.currency IS NULL OR p.currency = '' OR p.currency = ?1) "
    "AND (p.valid_from IS NULL OR p.valid_from = '' OR p.valid_from <= ?2) "
    "AND (p.valid_upto IS NULL OR p.valid_upto = '' OR p.valid_upto >= ?2) "
    "ORDER BY CASE WHEN p.uom IS NULL OR p.uom = '' THEN 1 ELSE 0 END, COALESCE(p.valid_from, '') DESC, "
    "p.name ASC LIMIT 1), ";

// Used both when a rate is stored and when it is read back, so the minor units keep one scale.
// Capping on one side only would make the same integer stand for two amounts.
std::uint32_t held_precision(std::uint32_t precision) { return std::min(precision, Decimal::kMaxScale); }

// The filters of kPriceExact but for the unit, over the items of a JSON
// array of distinct codes (?1), with the unit and the sort keys as read. The
// array drives the join (CROSS JOIN keeps that order): each code is one
// index lookup, and no temporary table is built for an IN list.
constexpr std::string_view kValidPrices =
    "SELECT p.item_code, p.uom, p.price_list_rate_minor, COALESCE(p.valid_from, ''), p.name "
    "FROM json_each(?1) AS c CROSS JOIN item_price p ON p.item_code = c.value WHERE p.disabled = 0 "
    "AND (p.currency IS NULL OR p.currency = '' OR p.currency = ?2) "
    "AND (p.valid_from IS NULL OR p.valid_from = '' OR p.valid_from <= ?3) "
    "AND (p.valid_upto IS NULL OR p.valid_upto = '' OR p.valid_upto >= ?3)";

// Each code is written as a JSON string, so quotes or backslashes in a code cannot break the array
// that json_each reads. An empty span gives [].
std::string codes_json(std::span<const std::string> codes) {
  std::string out = "[";
  for (const std::string& c : codes) {
    // A length above 1 means that something already follows the opening bracket, so a comma is
    // due.
    if (out.size() > 1) out += ',';
    json::write_string(c, out);
  }
  out += ']';
  return out;
}

// The best of the price rows offered, in the order SQLite would sort them:
// the unit's own row (0) before a row without a unit (1), then valid_from
// descending ('' when undated), then the name ascending with NULL first, all
// texts compared as bytes. Rows are picked while stepping: an ORDER BY with
// LIMIT would make SQLite build a temporary b-tree on every call.
class BestPrice {
 public:
  // Keeps the offered row only if it ranks above the one held. For example, with a dated row
  // without a unit held (own 1), an undated row of the unit itself (own 0) replaces it, because
  // the dates are compared only when own is equal.
  void offer(std::int64_t own, std::int64_t minor, std::string_view from, std::optional<std::string_view> name) {
    if (best_) {
      if (own != best_->own) {
        if (own > best_->own) return;
      } else if (const int c = from.compare(best_->from); c != 0) {
        // Dates are compared as text, so the empty text of an undated row is below any dated one
        // and loses to it.
        if (c < 0) return;
      } else {
        // A missing name sorts first, so nothing can beat a held row without one once unit and
        // date are equal.
        if (!best_->name) return;
        // An equal name keeps the row already held.
        if (name && name->compare(*best_->name) >= 0) return;
      }
    }
    // The texts are copied because the views offered may point into the statement's current row,
    // which the next step replaces.
    best_ = Best{minor, own, std::string(from), name ? std::optional<std::string>(std::string(*name)) : std::nullopt};
  }
  std::optional<std::int64_t> minor() const { return best_ ? std::optional<std::int64_t>(best_->minor) : std::nullopt; }

 private:
  struct Best {
    std::int64_t minor = 0;
    std::int64_t own = 0;
    std::string from;
    std::optional<std::string> name;
  };
  std::optional<Best> best_;
};

// The item's rate in `uom` from `exact(unit, allow_no_uom)`, the minor rate
// of the unit's best row: the unit's own, else the stock unit's times the
// unit's factor.
template <class Exact>
Result<std::optional<Decimal>> derived_price(db::Connection& conn, const ItemRow& item, std::string_view uom,
                                             std::uint32_t precision, const Exact& exact) {
  // Every amount below uses this capped scale, the one upsert_price stored the rate with.
  const std::uint32_t dp = held_precision(precision);
  // Also serves as the permission to use rows without a unit: they price the stock unit, so for
  // any other unit they count only as the base of a derived rate.
  const bool stock_unit = uom == item.stock_uom;
  if (auto own = TRY(exact(uom, stock_unit))) return std::optional<Decimal>(Decimal::from_minor(*own, dp));
  if (stock_unit) return std::optional<Decimal>{};
  // The factor is looked up before the base rate, so a unit without a usable factor ends here and
  // costs no second price lookup.
  auto factor = TRY(conversion_factor(conn, item, uom));
  if (!factor) return std::optional<Decimal>{};
  auto base = TRY(exact(item.stock_uom, true));
  if (!base) return std::optional<Decimal>{};
  // With a base of 250 at 2 places and a factor of 0.05, 2.50 becomes 0.125 and rounds half to
  // even to 0.12. The product is rounded once, after the multiplication.
  auto derived = Decimal::checked_mul(Decimal::from_minor(*base, dp), *factor);
  if (!derived) return error::fail(error::validation("amount out of range"));
  return std::optional<Decimal>(money::round(*derived, dp));
}

}  // namespace

// The offsets mirror kItemColumns; a column added there must be added here at the same place. A
// query that puts columns of its own in front passes their count as first.
ItemRow item_from_row(const db::Statement& st, int first) {
  ItemRow r;
  r.item_code = st.text(first + 0);
  r.item_name = st.text(first + 1);
  r.item_name_ar = st.opt_text(first + 2);
  r.item_group = st.opt_text(first + 3);
  r.stock_uom = st.text(first + 4);
  r.is_stock_item = st.int64(first + 5) != 0;
  r.disabled = st.int64(first + 6) != 0;
  r.item_tax_template = st.opt_text(first + 7);
  r.brand = st.opt_text(first + 8);
  r.has_batch = st.int64(first + 9) != 0;
  r.has_expiry = st.int64(first + 10) != 0;
  r.tax_code = st.opt_text(first + 11);
  return r;
}

Result<ItemWriter> ItemWriter::open(db::Connection& conn, Search search) {
  ItemWriter w;
  w.conn_ = &conn;
  // The hold is a database row that is to vanish on rollback, so it is taken only inside a
  // transaction. Otherwise held_ stays false and finish has nothing to do.
  if (search == Search::AtFinish && conn.in_transaction()) {
    // Rows left listed by an earlier hold in this transaction are indexed by
    // this writer's finish.
    TRY(conn.execute("INSERT OR IGNORE INTO item_fts_hold (id) VALUES (1)"));
    w.held_ = true;
  }
  // The hold row is in place before these prepares, and destroying the writer does not remove it;
  // if one of them fails, the caller's rollback has to.
  w.upsert_ = TRY(conn.prepare(kUpsertItem));
  w.barcodes_ = TRY(conn.prepare("SELECT barcode, uom FROM item_barcode WHERE item_code = ?1"));
  w.delete_barcodes_ = TRY(conn.prepare("DELETE FROM item_barcode WHERE item_code = ?1"));
  w.upsert_barcode_ = TRY(conn.prepare(kUpsertBarcode));
  w.uoms_ = TRY(conn.prepare("SELECT uom, conversion_factor FROM item_uom WHERE item_code = ?1"));
  w.delete_uoms_ = TRY(conn.prepare("DELETE FROM item_uom WHERE item_code = ?1"));
  w.insert_uom_ =
      TRY(conn.prepare("INSERT OR REPLACE INTO item_uom (item_code, uom, conversion_factor) VALUES (?1, ?2, ?3)"));
  return w;
}

namespace {

// Binds the arguments, steps the statement to its end and resets it for the
// next use (every parameter is bound again then).
template <class... A>
Result<void> run_again(db::Statement& st, const A&... args) {
  TRY(st.bind_all(args...));
  auto done = st.run();
  // Reset comes before the outcome is returned, so a failed run also leaves the statement ready;
  // SQLite refuses to bind a statement that is still being stepped.
  st.reset();
  return done;
}

// The rows of a (key TEXT, value) query for one item, as a map.
template <class V>
Result<std::map<std::string, V>> stored_rows(db::Statement& st, std::string_view item_code) {
  // The loop below checks each step by hand because TRY would return on an error without resetting
  // the shared statement.
  TRY(st.bind(1, item_code));
  std::map<std::string, V> out;
  for (;;) {
    auto row = st.step();
    if (!row) {
      st.reset();
      return std::unexpected(std::move(row).error());
    }
    if (!*row) break;
    // Factors are read as plain text, while a barcode's unit stays optional, so that NULL and an
    // empty unit compare as different.
    if constexpr (std::is_same_v<V, std::string>)
      out.insert_or_assign(st.text(0), st.text(1));
    else
      out.insert_or_assign(st.text(0), st.opt_text(1));
  }
  st.reset();
  return out;
}

}  // namespace

// Updates the item row first and then brings barcodes and units in line, each only when they
// differ. These are several statements, so without the caller's transaction a failure midway
// leaves the earlier ones in effect.
Result<void> ItemWriter::write(const erp::wire::ItemRecord& item, clock::Instant at) {
  const std::string now = clock::iso(at);
  const std::string& name = pos_core::text::is_blank(item.item_name) ? item.item_code : item.item_name;
  TRY(run_again(upsert_, item.item_code, name, item.item_name_ar, item.item_group, item.stock_uom,
                item.is_stock_item, item.disabled, item.item_tax_template, item.modified, now,
                trimmed_or_null(item.brand), item.has_batch_no, item.has_expiry_date, trimmed_or_null(item.tax_code)));

  // The barcodes and units as the rewrite below leaves them (a repeated
  // barcode or unit keeps its last row); when the stored rows are exactly
  // these, the rewrite would change nothing and is left out.
  std::map<std::string, std::optional<std::string>> codes;
  for (const auto& row : item.barcodes) {
    std::string_view code = pos_core::text::trim(row.barcode);
    // Keys are the trimmed codes: " 123 " followed by "123" makes one entry, holding the unit of
    // the second row.
    if (!code.empty()) codes.insert_or_assign(std::string(code), row.uom);
  }
  // A barcode now owned by another item is missing from this item's stored map, so the maps differ
  // and the rewrite takes it over.
  if (TRY(stored_rows<std::optional<std::string>>(barcodes_, item.item_code)) != codes) {
    TRY(run_again(delete_barcodes_, item.item_code));
    // Walks the record in its own order, so a repeated barcode is upserted again and ends with its
    // last unit, as in the map compared above.
    for (const auto& row : item.barcodes) {
      std::string_view code = pos_core::text::trim(row.barcode);
      if (code.empty()) continue;
      TRY(run_again(upsert_barcode_, code, item.item_code, row.uom));
    }
  }

  std::map<std::string, std::string> factors;
  for (const auto& row : item.uoms) {
    if (pos_core::text::is_blank(row.uom) || !row.conversion_factor.is_positive()) continue;
    // Factors are compared as text, in the form they are stored in. A stored factor written in
    // another form, though equal in value, just causes a rewrite.
    factors.insert_or_assign(row.uom, money::fmt_plain(row.conversion_factor));
  }
  if (TRY(stored_rows<std::string>(uoms_, item.item_code)) != factors) {
    TRY(run_again(delete_uoms_, item.item_code));
    for (const auto& [uom, factor] : factors) TRY(run_again(insert_uom_, item.item_code, uom, factor));
  }
  return {};
}

// The 'delete' entries of a full-text table must repeat the texts that were indexed, so they come
// from the old_ columns of the pending table and not from the item's present row. The join to item
// leaves out listed ids whose item is gone.
Result<void> ItemWriter::finish() {
  if (!held_) return {};
  // Cleared before the batch runs, so a second call does nothing, even after a failure; the hold
  // is then lifted by the caller's rollback.
  held_ = false;
  // The texts the index holds go first, then every listed row as it is now.
  return conn_->exec(
      "INSERT INTO item_fts (item_fts, rowid, item_code, item_name, item_name_ar) "
      "SELECT 'delete', id, old_code, old_name, old_name_ar FROM item_fts_pending WHERE had_row = 1 ORDER BY id; "
      "INSERT INTO item_fts (rowid, item_code, item_name, item_name_ar) "
      "SELECT i.id, i.item_code, i.item_name, i.item_name_ar FROM item_fts_pending p JOIN item i ON i.id = p.id "
      "ORDER BY i.id; "
      "DELETE FROM item_fts_pending; DELETE FROM item_fts_hold;");
}

// Opens in the default mode, which indexes at once and leaves held_ false, so no finish is called.
// For many items, one shared writer saves preparing the statements again each time.
Result<void> upsert_item(db::Connection& conn, const erp::wire::ItemRecord& item, clock::Instant at) {
  auto writer = TRY(ItemWriter::open(conn));
  return writer.write(item, at);
}

Result<void> upsert_price(db::Connection& conn, const erp::wire::ItemPriceRecord& price, std::uint32_t precision,
                          clock::Instant now) {
  // Converted before the statement runs, so a rate out of range leaves the stored row as it was.
  // At precision 2, 12.345 is stored as 1234.
  const std::int64_t minor = TRY(money::to_minor(price.price_list_rate, held_precision(precision)));
  TRY(conn.execute(kUpsertPrice, price.name, price.item_code, price.uom, minor, price.currency, price.valid_from,
                   price.valid_upto, price.modified, clock::iso(now)));
  return {};
}

// Without a transaction of the caller's, the deletes take effect one after another, and a failure
// midway leaves the earlier tables empty. Rows that belong to an item go before the item itself.
Result<void> clear_catalogue(db::Connection& conn) {
  return conn.exec(
      "DELETE FROM item_barcode; DELETE FROM item_uom; DELETE FROM item_price; DELETE FROM stock_snapshot; "
      "DELETE FROM batch; DELETE FROM item; DELETE FROM uom;");
}

Result<std::optional<ItemRow>> get_item(db::Connection& conn, std::string_view item_code) {
  // Built once, on the first call, and reused by the later ones.
  static const std::string sql = std::string("SELECT ") + std::string(kItemColumns) +
                                 " FROM item i WHERE i.item_code = ?1";
  auto st = TRY(conn.prepare(sql));
  TRY(st.bind(1, item_code));
  if (!TRY(st.step())) return std::optional<ItemRow>{};
  return std::optional<ItemRow>(item_from_row(st));
}

Result<std::vector<Barcode>> barcodes(db::Connection& conn, std::string_view item_code) {
  auto st = TRY(conn.prepare("SELECT barcode, uom FROM item_barcode WHERE item_code = ?1 ORDER BY barcode"));
  TRY(st.bind(1, item_code));
  std::vector<Barcode> out;
  while (TRY(st.step())) out.emplace_back(st.text(0), st.opt_text(1));
  return out;
}

Result<std::map<std::string, Decimal>> uom_factors(db::Connection& conn, const ItemRow& item) {
  std::map<std::string, Decimal> out;
  // Goes in first, so a stored row that gives the stock unit a factor of, say, 2 cannot displace
  // the 1. This agrees with conversion_factor, which answers 1 for that unit without looking.
  out.emplace(item.stock_uom, Decimal(1));
  auto st = TRY(conn.prepare("SELECT uom, conversion_factor FROM item_uom WHERE item_code = ?1"));
  TRY(st.bind(1, item.item_code));
  while (TRY(st.step())) {
    auto factor = stored_decimal(st.text(1));
    if (!factor || !factor->is_positive()) continue;
    out.emplace(st.text(0), *factor);  // keeps an entry already there
  }
  return out;
}

Result<std::optional<Decimal>> conversion_factor(db::Connection& conn, const ItemRow& item, std::string_view uom) {
  if (uom == item.stock_uom) return std::optional<Decimal>(Decimal(1));
  auto text = TRY(conn.query_text("SELECT conversion_factor FROM item_uom WHERE item_code = ?1 AND uom = ?2",
                                  item.item_code, uom));
  if (!text) return std::optional<Decimal>{};
  auto factor = stored_decimal(*text);
  // A zero, negative or unreadable factor is treated like a missing one, so derived_price gives no
  // price rather than a zero or negative rate.
  if (!factor || !factor->is_positive()) return std::optional<Decimal>{};
  return factor;
}

Result<std::optional<std::int64_t>> price_minor_exact(db::Connection& conn, std::string_view item_code,
                                                      std::string_view uom, bool allow_no_uom,
                                                      std::string_view currency, std::string_view date) {
  auto st = TRY(conn.prepare(kPriceExact));
  // The order is that of ?1 to ?5 in kPriceExact. The date is compared as text and both ends are
  // included, so a row whose valid_upto equals the date still counts, and a row without a currency
  // fits any.
  TRY(st.bind_all(item_code, uom, allow_no_uom, currency, date));
  BestPrice best;
  while (TRY(st.step()))
    best.offer(st.int64(1), st.int64(0), st.text_view(2), st.is_null(3) ? std::nullopt
                                                                        : std::optional<std::string_view>(st.text_view(3)));
  return best.minor();
}

Result<std::optional<Decimal>> price_for(db::Connection& conn, const ItemRow& item, std::string_view uom,
                                         std::string_view currency, std::uint32_t precision,
                                         std::string_view date) {
  // derived_price may call this twice, once for the unit and once for the stock unit, so a derived
  // price costs two price queries and a factor lookup.
  return derived_price(conn, item, uom, precision, [&](std::string_view u, bool allow_no_uom) {
    return price_minor_exact(conn, item.item_code, u, allow_no_uom, currency, date);
  });
}

Result<ValidPrices> valid_prices(db::Connection& conn, std::span<const std::string> item_codes,
                                 std::string_view currency, std::string_view date) {
  ValidPrices out;
  // No codes means no statement is prepared.
  if (item_codes.empty()) return out;
  auto st = TRY(conn.prepare(kValidPrices));
  TRY(st.bind_all(codes_json(item_codes), currency, date));
  while (TRY(st.step())) {
    // Unit and name stay optional because a missing name ranks before any other; valid_from needs
    // no such care, as the query already turns NULL into an empty text.
    PriceRow row{st.opt_text(1), st.int64(2), st.text(3), st.opt_text(4)};
    out.by_item[st.text(0)].push_back(std::move(row));
  }
  return out;
}

Result<std::optional<Decimal>> price_for(db::Connection& conn, const ItemRow& item, std::string_view uom,
                                         std::uint32_t precision, const ValidPrices& prices) {
  // Looked up once for both calls of the lambda. An item that was not loaded gives no price, not
  // an error, and the database is not asked for it; only the factor may still be read from there.
  const auto rows = prices.by_item.find(item.item_code);
  return derived_price(conn, item, uom, precision,
                       [&](std::string_view u, bool allow_no_uom) -> Result<std::optional<std::int64_t>> {
                         BestPrice best;
                         if (rows == prices.by_item.end()) return best.minor();
                         // The filter of kPriceExact on unit, in memory.
                         for (const PriceRow& r : rows->second) {
                           // The values match the CASE in kPriceExact: 0 for the unit's own row, 1
                           // for one without a unit. Both forms of price_for rank alike only while
                           // these stay equal.
                           std::int64_t own = 0;
                           if (r.uom && *r.uom == u)
                             own = 0;
                           else if (allow_no_uom && (!r.uom || r.uom->empty()))
                             own = 1;
                           else
                             continue;
                           best.offer(own, r.minor, r.valid_from,
                                      r.name ? std::optional<std::string_view>(*r.name) : std::nullopt);
                         }
                         return best.minor();
                       });
}

Result<std::unordered_map<std::string, ItemRow>> get_items(db::Connection& conn,
                                                           std::span<const std::string> item_codes) {
  static const std::string sql = std::string("SELECT ") + std::string(kItemColumns) +
                                 " FROM json_each(?1) AS c CROSS JOIN item i ON i.item_code = c.value";
  std::unordered_map<std::string, ItemRow> out;
  if (item_codes.empty()) return out;
  auto st = TRY(conn.prepare(sql));
  TRY(st.bind(1, codes_json(item_codes)));
  while (TRY(st.step())) {
    ItemRow row = item_from_row(st);
    std::string code = row.item_code;
    // A code listed twice is read twice, but emplace keeps the first row, so the map holds it
    // once. Codes without an item are simply absent.
    out.emplace(std::move(code), std::move(row));
  }
  return out;
}

// The price comes from a subquery whose ORDER BY with LIMIT 1 has to rank rows as BestPrice::offer
// does; otherwise this list and price_for could show different prices for one item.
Result<std::vector<PricedItem>> enabled_items_with_prices(db::Connection& conn, std::string_view currency,
                                                          std::string_view date) {
  static const std::string sql = std::string(kPricedItems) + std::string(kItemColumns) +
                                 " FROM item i WHERE i.disabled = 0 ORDER BY i.item_name COLLATE NOCASE, i.item_code";
  auto st = TRY(conn.prepare(sql));
  TRY(st.bind_all(currency, date));
  std::vector<PricedItem> out;
  while (TRY(st.step())) {
    // The price is column 0, so the item's columns start at 1.
    PricedItem p{item_from_row(st, 1), std::nullopt};
    // NULL means that no valid price row was found and stays none; a stored rate of 0 is kept as a
    // real price.
    if (!st.is_null(0)) p.stock_price_minor = st.int64(0);
    out.push_back(std::move(p));
  }
  return out;
}

Result<bool> must_be_whole_number(db::Connection& conn, std::string_view uom) {
  auto flag = TRY(conn.query_int64("SELECT must_be_whole_number FROM uom WHERE name = ?1", uom));
  // A unit missing from the table counts as divisible, so a fractional quantity of it is accepted.
  return flag.has_value() && *flag != 0;
}

Result<std::optional<std::string>> whole_number_error(db::Connection& conn, std::string_view uom,
                                                      const Decimal& qty) {
  // Checked first, so the table is read only for fractional quantities. For example, 1.5 of a
  // whole-number unit gives the message, while 1.5 of any other gives none.
  if (qty.is_integer()) return std::optional<std::string>{};
  if (!TRY(must_be_whole_number(conn, uom))) return std::optional<std::string>{};
  // The message is the successful result's value; an error from this function means that the
  // lookup itself failed.
  return std::optional<std::string>("Quantity must be a whole number for " + std::string(uom));
}

}  // namespace pos_core::repo::catalog
