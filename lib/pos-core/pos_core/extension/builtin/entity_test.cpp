/*
 * Runs JSON pages through the built-in entity handlers against a test database and compares the
 * stored rows and error texts. The fixture turns the JSON into a page, finds the handler by name
 * in its registry, applies the page in a transaction and commits only on success; small query
 * helpers then read the outcome back. The context is rebuilt for each page from the cached
 * profile, the PIN key and the clock, so a test changes these between pulls to steer the next one.
 * Prices, customers and pricing rules need the profile cached first.
 */
#include "pos_core/extension/builtin/entity.hpp"

#include <gtest/gtest.h>

#include "pos_core/base/pin.hpp"
#include "pos_core/extension/builtin/expense_aggregate.hpp"
#include "pos_core/extension/registry.hpp"
#include "pos_core/repo/batch.hpp"
#include "pos_core/repo/cashier.hpp"
#include "pos_core/repo/customer.hpp"
#include "pos_core/repo/outbox.hpp"
#include "pos_core/repo/profile.hpp"
#include "pos_core/repo/settings.hpp"
#include "tavelo_testing/cashiers.hpp"
#include "tavelo_testing/parsed_json.hpp"
#include "tavelo_testing/sample_bootstrap.hpp"
#include "tavelo_testing/test_db.hpp"

namespace pos_core::extension::builtin {
namespace {

using tavelo_testing::parsed;
using tavelo_testing::TestDb;

// GoogleTest builds a new fixture object for each test, so a registry or PIN key set by one test
// is not seen by the next.
class PulledPage : public ::testing::Test {
 protected:
  // Checks with EXPECT because ASSERT returns from the enclosing function, which GoogleTest does
  // not support in a constructor.
  PulledPage() {
    auto r = Registry::build(Extensions{});
    EXPECT_TRUE(r);
    registry_ = *r;
  }

  // Loads the profile anew on each call, so a profile cached between two pulls is seen by the
  // second. With none cached, c.profile is left unset, which the tests of the missing profile
  // error rely on.
  PullCtx ctx(std::string_view entity) {
    PullCtx c;
    c.entity = std::string(entity);
    c.registry = registry_.get();
    auto p = repo::profile::load(db_.conn());
    EXPECT_TRUE(p);
    if (p && *p) c.profile = std::move(**p);
    c.pin_key = pin_key_;
    c.now = db_.clock().now();
    return c;
  }

  // Applies one page in its own transaction, as the pull phase does: commit
  // on success, roll back on any error.
  Result<void> pull(std::string_view entity, std::string_view records, std::vector<std::string> tombstones = {}) {
    erp::wire::PullPage page;
    page.entity = std::string(entity);
    const json::Value list = parsed(records);
    for (const auto& v : list.as_array()) page.records.push_back(v);
    page.tombstones = std::move(tombstones);
    auto handler = registry_->entity(entity);
    EXPECT_TRUE(handler) << entity;
    auto tx = db::Tx::begin(db_.conn());
    EXPECT_TRUE(tx);
    // The context is built here, after the transaction has begun, so the profile is read on the
    // same connection that the handler then writes to.
    auto r = handler->apply(db_.conn(), page, ctx(entity));
    if (r) {
      EXPECT_TRUE(tx->commit());
    }
    return r;
  }

  // A NULL or a missing row reads as -1, which no COUNT returns, so an expected 0 or 1 cannot be
  // met by a row that is not there.
  std::int64_t count(std::string_view sql) { return db_.conn().query_int64(sql)->value_or(-1); }
  // Items the search index finds for a query.
  std::int64_t hits(std::string_view query) {
    // The query is pasted into the SQL text and so must not contain a single quote. Search syntax
    // such as gin* or chai OR mocha passes through.
    return count("SELECT COUNT(*) FROM item_fts WHERE item_fts MATCH '" + std::string(query) + "'");
  }
  // Gives nullopt for NULL. In SQL one NULL operand makes a whole || chain NULL, so the queries
  // below wrap nullable columns in COALESCE or IFNULL.
  std::optional<std::string> text(std::string_view sql) { return *db_.conn().query_text(sql); }

  TestDb db_;
  std::shared_ptr<const Registry> registry_;
  // Empty unless a test sets it; cashier pages pulled without it keep the server's hash as sent.
  std::optional<staff::pin::PinKey> pin_key_;
};

TEST_F(PulledPage, AFailingRecordLeavesNoTraceOfThePage) {
  // Two good units come before the blank name, so a count of 0 means their inserts were undone as
  // well. The two spaces also show that a name is judged blank after trimming, not just when it is
  // empty.
  auto r = pull("uom", R"([{"name":"Nos"},{"name":"Kg"},{"name":"  "},{"name":"Box"}])");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), error::internal("uom record without name"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM uom"), 0);
}

TEST_F(PulledPage, UnreadableRecordsNameTheEntity) {
  // A string or a number is neither an object nor an array, so the reader refuses it. For these
  // two only the prefix is checked; the missing item_code further down also pins the reader's own
  // message.
  auto r = pull("uom", R"(["Nos"])");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ErrorKind::Internal);
  EXPECT_TRUE(r.error().message.starts_with("invalid uom record: ")) << r.error().message;
  r = pull("item", R"([5])");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message.starts_with("invalid item record: ")) << r.error().message;
  r = pull("item", R"([{"item_name":"no code"}])");
  EXPECT_EQ(r.error().message, "invalid item record: missing field `item_code`");
}

// An array is read by position: name, parent, lft, rgt, modified, Arabic name. A field inserted in
// the middle of the record type would therefore shift the values of records sent as arrays.
TEST_F(PulledPage, ARecordAsAnArrayInFieldOrderLandsLikeTheObject) {
  ASSERT_TRUE(pull("item_group", R"([{"name":"Mains","parent_item_group":"All","lft":2,"rgt":5,"modified":"m1",
                                      "item_group_name_ar":" أطباق "}])"));
  const auto as_object = text("SELECT json_array(name, parent_item_group, lft, rgt, modified_server, name_ar) "
                              "FROM item_group");
  // The table is emptied so that the next select can only see the row written from the array.
  ASSERT_TRUE(db_.conn().exec("DELETE FROM item_group"));
  ASSERT_TRUE(pull("item_group", R"([["Mains","All",2,5,"m1"," أطباق "]])"));
  EXPECT_EQ(text("SELECT json_array(name, parent_item_group, lft, rgt, modified_server, name_ar) FROM item_group"),
            as_object);
  // The two forms could agree and both be wrong, so the literal pins the values too. It also shows
  // that the Arabic name has lost its outer spaces.
  EXPECT_EQ(as_object, R"(["Mains","All",2,5,"m1","أطباق"])");
}

TEST_F(PulledPage, EmptyPagesAndUnknownTombstonesChangeNothing) {
  ASSERT_TRUE(pull("item", "[]", {"NEVER-HAD-IT"}));
  ASSERT_TRUE(pull("uom", "[]"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM item"), 0);
  // For batches even an empty page has an effect: its arrival is what records that the server
  // offers them.
  ASSERT_TRUE(pull("batch", "[]"));
  EXPECT_EQ(*repo::settings::get_raw(db_.conn(), repo::batch::kSupportedSetting), "1");
}

TEST_F(PulledPage, PricesNeedTheCachedProfileUnitsDoNot) {
  auto r = pull("item_price", R"([{"name":"P1","item_code":"A","price_list_rate":"1.5"}])");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), error::internal("item_price needs the POS Profile, which is not cached"));
  // The key is checked before the profile is asked for.
  r = pull("item_price", R"([{"name":" ","item_code":"A"}])");
  EXPECT_EQ(r.error().message, "item_price record without name or item_code");
  EXPECT_TRUE(pull("uom", R"([{"name":"Nos"}])"));

  // With three decimals 1.2345 is 1234.5 minor units, and the expected 1234 shows the half going
  // down. Two decimals would give 123, so the result also proves that the profile's precision is
  // used.
  tavelo_testing::cache_profile(db_.conn(), db_.clock().now(), 3);
  ASSERT_TRUE(pull("item_price", R"([{"name":"P1","item_code":"A","uom":"Nos","price_list_rate":"1.2345"}])"));
  EXPECT_EQ(count("SELECT price_list_rate_minor FROM item_price WHERE name = 'P1'"), 1234);
  ASSERT_TRUE(pull("item_price", "[]", {"P1"}));
  // A deleted row would read as -1 here, so 1 means that the tombstone kept the price and only
  // disabled it.
  EXPECT_EQ(count("SELECT disabled FROM item_price WHERE name = 'P1'"), 1);
}

// Holds the records of item "HELD" and its price rows, noting each it was asked about.
class HoldHeldItem final : public PulledRecordHold {
 public:
  // Returning true keeps the stored row as it is, and false lets the record be written. The answer
  // rests on item_code alone, so an item and its prices are held together.
  Result<bool> set_aside(db::Connection&, std::string_view entity, const json::Value& record,
                         const PullCtx& ctx) const override {
    // The pointer is null when the record has no such field, hence the test of code before each
    // use.
    const json::Value* code = record.find("item_code");
    asked.push_back(std::string(entity) + ":" + (code && code->is_string() ? code->as_string() : "?") + ":" +
                    (ctx.entity == entity ? "ctx" : "other"));
    return code && code->is_string() && code->as_string() == "HELD";
  }
  // Mutable because set_aside is const and still has to note its calls.
  mutable std::vector<std::string> asked;
};

TEST_F(PulledPage, AHeldItemOrPriceIsLeftAsStoredAndTheRestOfThePageWritten) {
  // The test keeps its own shared pointer so that it can read the noted calls after the pages have
  // run.
  auto hold = std::make_shared<HoldHeldItem>();
  Extensions e;
  e.record_hold = hold;
  auto built = Registry::build(e);
  ASSERT_TRUE(built);
  // Both pull() and ctx() go through registry_, so replacing it puts the hold in force for the
  // pages that follow.
  registry_ = *built;
  tavelo_testing::cache_profile(db_.conn(), db_.clock().now(), 2);
  // The stored name and price differ from the pulled ones, so an overwrite would show: the pulled
  // rate of 5 would become 500 minor units in place of 900.
  ASSERT_TRUE(db_.conn().exec(
      "INSERT INTO item (item_code, item_name, stock_uom, is_stock_item, disabled, updated_at) "
      "VALUES ('HELD', 'Edited here', 'Nos', 0, 0, 'x');"
      "INSERT INTO item_price (name, item_code, uom, price_list_rate_minor, currency, disabled, updated_at) "
      "VALUES ('P-HELD', 'HELD', 'Nos', 900, 'SAR', 0, 'x')"));
  ASSERT_TRUE(pull("item", R"([{"item_code":"HELD","item_name":"From the site","stock_uom":"Nos"},
                               {"item_code":"FREE","item_name":"Free","stock_uom":"Nos"}])"));
  ASSERT_TRUE(pull("item_price", R"([{"name":"P-HELD","item_code":"HELD","uom":"Nos","price_list_rate":"5"},
                                     {"name":"P-FREE","item_code":"FREE","uom":"Nos","price_list_rate":"6"}])"));
  EXPECT_EQ(text("SELECT item_name FROM item WHERE item_code = 'HELD'"), "Edited here");
  EXPECT_EQ(text("SELECT item_name FROM item WHERE item_code = 'FREE'"), "Free");
  EXPECT_EQ(count("SELECT price_list_rate_minor FROM item_price WHERE name = 'P-HELD'"), 900);
  EXPECT_EQ(count("SELECT price_list_rate_minor FROM item_price WHERE name = 'P-FREE'"), 600);
  // One question per record, in page order, whether the answer was to hold or not, and each with a
  // context for the same entity.
  EXPECT_EQ(hold->asked, (std::vector<std::string>{"item:HELD:ctx", "item:FREE:ctx", "item_price:HELD:ctx",
                                                   "item_price:FREE:ctx"}));
}

TEST_F(PulledPage, ItemsGetAUnitAndANameAndTombstonesDisableThem) {
  // The blank unit becomes Nos, the empty name falls back to the item code, and the barcode is
  // stored without its spaces.
  ASSERT_TRUE(pull("item", R"([{"item_code":"A1","item_name":"","stock_uom":"  ",
                                "barcodes":[{"barcode":" 123 ","uom":"Nos"}]}])"));
  EXPECT_EQ(text("SELECT stock_uom || '|' || item_name FROM item WHERE item_code = 'A1'"), "Nos|A1");
  EXPECT_EQ(count("SELECT COUNT(*) FROM item_barcode WHERE barcode = '123'"), 1);
  auto r = pull("item", R"([{"item_code":"   "}])");
  EXPECT_EQ(r.error(), error::internal("item record without item_code"));
  ASSERT_TRUE(pull("item", "[]", {"A1"}));
  EXPECT_EQ(count("SELECT disabled FROM item WHERE item_code = 'A1'"), 1);
  // Disabling an item leaves its barcode rows in place.
  EXPECT_EQ(count("SELECT COUNT(*) FROM item_barcode"), 1);
}

// The item search index's stored rows: its segments, document sizes and
// segment index, as one text.
std::string search_index_rows(TestDb& db) {
  // Reads the FTS5 index's own tables, since a search gives the same hits whether the index was
  // left alone or rewritten with the same words. The rows are sorted and the binary columns turned
  // into hex so that two readings can be compared as text.
  auto t = db.conn().query_text(
      "SELECT (SELECT group_concat(id || ':' || hex(block), ',') FROM (SELECT * FROM item_fts_data ORDER BY id)) "
      "|| '|' || (SELECT group_concat(id || ':' || hex(sz), ',') FROM (SELECT * FROM item_fts_docsize ORDER BY id)) "
      "|| '|' || (SELECT group_concat(segid || ':' || hex(term) || ':' || pgno, ',') "
      "FROM (SELECT * FROM item_fts_idx ORDER BY segid, term))");
  // group_concat over no rows is NULL and would make the whole text NULL, so this also fails if
  // one of the three tables is empty.
  EXPECT_TRUE(t && *t);
  return t && *t ? **t : std::string();
}

TEST_F(PulledPage, ARenamedItemIsFoundByItsNewNameOnly) {
  // Both names contain Tea. The count for it falling from 2 to 1 after the rename shows that only
  // A1's old words leave the index.
  ASSERT_TRUE(pull("item", R"([{"item_code":"A1","item_name":"Cardamom Tea","item_name_ar":"شاي بالهيل"},
                               {"item_code":"B1","item_name":"Mint Tea"}])"));
  EXPECT_EQ(hits("cardamom"), 1);
  EXPECT_EQ(hits("tea"), 2);
  ASSERT_TRUE(pull("item", R"([{"item_code":"A1","item_name":"Ginger Latte","item_name_ar":"لاتيه"}])"));
  EXPECT_EQ(hits("ginger"), 1);
  EXPECT_EQ(hits("gin*"), 1);
  EXPECT_EQ(hits("latte"), 1);
  EXPECT_EQ(hits("لاتيه"), 1);
  EXPECT_EQ(hits("cardamom"), 0);
  // A prefix search matches any indexed word that starts with card, so it would also reveal a
  // remnant of the old name.
  EXPECT_EQ(hits("card*"), 0);
  EXPECT_EQ(hits("بالهيل"), 0);
  EXPECT_EQ(hits("tea"), 1);
  // The index's rowid is the item's id, which is how a hit leads back to its item row.
  EXPECT_EQ(text("SELECT i.item_code FROM item_fts f JOIN item i ON i.id = f.rowid WHERE item_fts MATCH 'ginger'"),
            "A1");
  // Only the Arabic name changes: found by it, the English name stays.
  ASSERT_TRUE(pull("item", R"([{"item_code":"A1","item_name":"Ginger Latte","item_name_ar":"زنجبيل"}])"));
  EXPECT_EQ(hits("زنجبيل"), 1);
  EXPECT_EQ(hits("لاتيه"), 0);
  EXPECT_EQ(hits("ginger"), 1);
  // The Arabic name goes away.
  ASSERT_TRUE(pull("item", R"([{"item_code":"A1","item_name":"Ginger Latte"}])"));
  EXPECT_EQ(hits("زنجبيل"), 0);
  EXPECT_EQ(hits("ginger"), 1);
  // Adds no row: this is the FTS5 command that checks the index, and the statement fails when it
  // finds an inconsistency.
  EXPECT_TRUE(db_.conn().exec("INSERT INTO item_fts (item_fts) VALUES ('integrity-check')"));
}

// Only the English and Arabic names count as searched text. A change of group, unit, flags, date,
// barcodes or conversion factors must leave the index rows exactly as they were.
TEST_F(PulledPage, AnItemPulledWithTheSameSearchedTextKeepsItsSearchRows) {
  const std::string first =
      R"([{"item_code":"A1","item_name":"Cardamom Tea","item_name_ar":"شاي","item_group":"Drinks",
           "stock_uom":"Nos","barcodes":[{"barcode":"111","uom":"Nos"}],
           "uoms":[{"uom":"Box","conversion_factor":"12"}],"modified":"2026-01-05 10:00:00"},
          {"item_code":"B1","item_name":"Mint Tea"}])";
  struct Case {
    std::string label;
    std::string again;       // the record pulled again
    bool index_changes;      // whether the searched text changed
  };
  const Case cases[] = {
      {"the same record", first, false},
      {"other group, unit, flags and date",
       R"([{"item_code":"A1","item_name":"Cardamom Tea","item_name_ar":"شاي","item_group":"Hot",
            "stock_uom":"Kg","disabled":1,"has_batch_no":1,"modified":"2026-02-01 09:00:00"}])",
       false},
      {"other barcodes and units",
       R"([{"item_code":"A1","item_name":"Cardamom Tea","item_name_ar":"شاي",
            "barcodes":[{"barcode":"222"}],"uoms":[{"uom":"Box","conversion_factor":"6"}]}])",
       false},
      {"a new name", R"([{"item_code":"A1","item_name":"Cardamom Chai","item_name_ar":"شاي"}])", true},
      {"a new Arabic name", R"([{"item_code":"A1","item_name":"Cardamom Tea","item_name_ar":"قهوة"}])", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case starts without items and pulls the first page again, so the changes of one case do
    // not reach the next.
    ASSERT_TRUE(db_.conn().exec("DELETE FROM item; DELETE FROM item_barcode; DELETE FROM item_uom"));
    ASSERT_TRUE(pull("item", first));
    // Taken after the first page, so only the second pull can account for a difference.
    const std::string before = search_index_rows(db_);
    // Moves the time on so that updated_at can tell the second write from the first.
    db_.clock().advance(std::chrono::seconds(5));
    ASSERT_TRUE(pull("item", c.again));
    // Compares stored index rows and not hits, because removing and adding the same words again
    // would find the same items yet could leave different rows behind.
    EXPECT_EQ(search_index_rows(db_) != before, c.index_changes);
    // The rest of the row follows the record all the same.
    EXPECT_EQ(text("SELECT updated_at FROM item WHERE item_code = 'A1'"), clock::iso(db_.clock().now()));
    // Every case keeps the word Cardamom in the name, so exactly one hit is right whether or not
    // the index changed.
    EXPECT_EQ(count("SELECT COUNT(*) FROM item_fts WHERE item_fts MATCH 'cardamom'"), 1);
    EXPECT_TRUE(db_.conn().exec("INSERT INTO item_fts (item_fts) VALUES ('integrity-check')"));
  }
  // The record of the last case has no item_group, so the Drinks of the first page is now NULL: a
  // field missing from the record clears its column and does not keep the old value.
  EXPECT_EQ(text("SELECT item_group FROM item WHERE item_code = 'A1'"), std::nullopt);
}

TEST_F(PulledPage, APageIndexesItsItemsOnceAtItsEnd) {
  ASSERT_TRUE(pull("item", R"([{"item_code":"A1","item_name":"Old Tea"}])"));
  // A page that lists A1 twice and a new item twice: the last texts count.
  ASSERT_TRUE(pull("item", R"([{"item_code":"A1","item_name":"Green Tea"},
                               {"item_code":"N1","item_name":"Espresso"},
                               {"item_code":"A1","item_name":"Black Tea"},
                               {"item_code":"N1","item_name":"Ristretto"}])"));
  // The words that must be gone are of two kinds: old was indexed by an earlier page, while green
  // and espresso were replaced within this page and must not reach the index at its end.
  EXPECT_EQ(hits("black"), 1);
  EXPECT_EQ(hits("ristretto"), 1);
  EXPECT_EQ(hits("old"), 0);
  EXPECT_EQ(hits("green"), 0);
  EXPECT_EQ(hits("espresso"), 0);
  // Both tables must be empty once a page has landed; the same is checked below for a page that
  // fails.
  EXPECT_EQ(count("SELECT COUNT(*) FROM item_fts_hold"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM item_fts_pending"), 0);
  EXPECT_TRUE(db_.conn().exec("INSERT INTO item_fts (item_fts) VALUES ('integrity-check')"));

  // A page that fails part-way leaves the index and the hold as they were.
  const std::string before = search_index_rows(db_);
  // A renamed item and a new one are written before the blank code fails the page, so both kinds
  // of change have to be undone.
  auto r = pull("item", R"([{"item_code":"A1","item_name":"Chai"},{"item_code":"N2","item_name":"Mocha"},
                            {"item_code":"  "}])");
  EXPECT_FALSE(r);
  EXPECT_EQ(search_index_rows(db_), before);
  EXPECT_EQ(count("SELECT COUNT(*) FROM item_fts_hold"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM item_fts_pending"), 0);
  EXPECT_EQ(hits("chai OR mocha"), 0);
  // Items written afterwards outside a page are indexed at once.
  ASSERT_TRUE(db_.conn().exec(
      "INSERT INTO item (item_code, item_name, stock_uom, updated_at) VALUES ('X1', 'Flat White', 'Nos', 'x')"));
  // This row came from a plain INSERT and not through the item handler, so indexing cannot depend
  // on the handler having run.
  EXPECT_EQ(hits("flat"), 1);
}

TEST_F(PulledPage, StockQuantitiesArePlainAndARecordEnablesATombstonedRow) {
  // One quantity is sent as text and the other as a number. Both are stored without trailing
  // zeros: 5.000 becomes 5 and 0.50 becomes 0.5.
  ASSERT_TRUE(pull("stock", R"([{"name":"S1","item_code":"A","warehouse":"W","actual_qty":"5.000",
                                 "reserved_qty":0.50}])"));
  EXPECT_EQ(text("SELECT actual_qty || '|' || reserved_qty FROM stock_snapshot"), "5|0.5");
  ASSERT_TRUE(pull("stock", "[]", {"S1"}));
  EXPECT_EQ(count("SELECT disabled FROM stock_snapshot"), 1);
  // The record leaves out reserved_qty, so the stored 0.5 becomes 0. Its arrival also clears the
  // disabled flag that the tombstone set.
  ASSERT_TRUE(pull("stock", R"([{"name":"S1","item_code":"A","warehouse":"W","actual_qty":"7"}])"));
  EXPECT_EQ(text("SELECT disabled || '|' || actual_qty || '|' || reserved_qty FROM stock_snapshot"), "0|7|0");
  // as_of is the till's time at the pull; the record carries no time of its own.
  EXPECT_EQ(text("SELECT as_of FROM stock_snapshot"), clock::iso(db_.clock().now()));
  // A name alone is not enough: the blank item_code fails the record.
  EXPECT_EQ(pull("stock", R"([{"name":"S2","item_code":" "}])").error().message,
            "stock record without name or item_code");
}

TEST_F(PulledPage, BatchesCleanTheirDatesAndResetTheItemCursorOnce) {
  // The expiry date is cut to its date part. The manufacturing date is not in year-month-day form
  // and becomes NULL without failing the page.
  ASSERT_TRUE(pull("batch", R"([{"name":" B1 ","item_code":" A ","expiry_date":"2025-03-31T00:00:00",
                                 "manufacturing_date":"31/03/2025","qty":"2.50","disabled":1}])"));
  EXPECT_EQ(text("SELECT batch_no || '|' || item_code || '|' || expiry_date || '|' || "
                 "COALESCE(manufacturing_date, 'null') || '|' || qty || '|' || disabled FROM batch"),
            "B1|A|2025-03-31|null|2.5|1");
  // Tombstone names are trimmed before the lookup, and a batch is deleted where an item would only
  // be disabled.
  ASSERT_TRUE(pull("batch", "[]", {"  B1 "}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM batch"), 0);

  ASSERT_TRUE(db_.conn().execute("INSERT INTO sync_cursor (doctype, cursor) VALUES ('item', 'c')"));
  // Sets the setting to 0, so that the next batch page finds a server that has begun to offer
  // batches.
  ASSERT_TRUE(registry_->entity("batch")->on_unsupported(db_.conn(), db_.clock().now()));
  EXPECT_EQ(*repo::settings::get_raw(db_.conn(), repo::batch::kSupportedSetting), "0");
  // The change of the setting from 0 to 1 is what deletes the item cursor, even though the page
  // holds no batches.
  ASSERT_TRUE(pull("batch", "[]"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM sync_cursor WHERE doctype = 'item'"), 0);
  EXPECT_EQ(*repo::settings::get_raw(db_.conn(), repo::batch::kSupportedSetting), "1");
  // The cursor is put back with the setting already at 1. The next page must leave it there, or
  // each batch page would drop the item cursor again.
  ASSERT_TRUE(db_.conn().execute("INSERT INTO sync_cursor (doctype, cursor) VALUES ('item', 'c')"));
  ASSERT_TRUE(pull("batch", "[]"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM sync_cursor WHERE doctype = 'item'"), 1);
}

TEST_F(PulledPage, OnUnsupportedWritesOnlyForBatchAndCashiers) {
  // A server without cashiers has none for the till: their list has come, empty.
  ASSERT_FALSE(*repo::cashier::list_known(db_.conn()));
  ASSERT_TRUE(registry_->entity("cashier")->on_unsupported(db_.conn(), db_.clock().now()));
  // The batch setting is still absent, since on_unsupported acts on the entity's own name only.
  EXPECT_EQ(*repo::settings::get_raw(db_.conn(), repo::batch::kSupportedSetting), std::nullopt);
  EXPECT_TRUE(*repo::cashier::list_known(db_.conn()));
  EXPECT_EQ(count("SELECT COUNT(*) FROM cashier"), 0);
  // The empty list leaves its mark as a cursor row with a NULL cursor. That is how a list that
  // came empty differs from one that never came, as the cashier table has no rows in either case.
  EXPECT_EQ(count("SELECT COUNT(*) FROM sync_cursor WHERE doctype = 'cashier' AND cursor IS NULL"), 1);
  ASSERT_TRUE(registry_->entity("uom")->on_unsupported(db_.conn(), db_.clock().now()));
  // Still the one row written for cashiers: for uom the call returns without writing.
  EXPECT_EQ(count("SELECT COUNT(*) FROM sync_cursor"), 1);
}

TEST_F(PulledPage, PricingRulesAreFlattened) {
  tavelo_testing::cache_profile(db_.conn(), db_.clock().now(), 2);
  // One record with many things to tidy: padded names, a blank title, an entry with a blank
  // item_code, a null list and numbers sent as text.
  ASSERT_TRUE(pull("pricing_rule", R"([{"name":" R1 ","title":"  ","min_qty":"10.000","discount_amount":"7.125",
      "items":[{"item_code":" A1 ","uom":" Nos "},{"item_code":"  "},{"item_code":"B2"}],
      "item_groups":["Mains"],"brands":null,"priority":"3","disabled":0,"modified":"m"}])"));
  // json_array shows NULL and empty text apart: the blank title is null while the missing apply_on
  // is empty. The entry without a code is dropped, and a discount of 7.125 at two decimals is
  // 712.5 minor units, stored as 712.
  EXPECT_EQ(text("SELECT json_array(name, title, apply_on, items_json, item_groups_json, brands_json, min_qty, "
                 "discount_amount_minor, priority, modified_server) FROM pricing_rule"),
            R"(["R1",null,"","[{\"item_code\":\"A1\",\"uom\":\"Nos\"},{\"item_code\":\"B2\",\"uom\":null}]",)"
            R"("[\"Mains\"]","[]","10",712,3,"m"])");
  ASSERT_TRUE(pull("pricing_rule", R"([{"name":"R2"}])"));
  // A list that is not sent is stored as [], just like the null brands of R1.
  EXPECT_EQ(text("SELECT items_json FROM pricing_rule WHERE name = 'R2'"), "[]");
  db_.clock().advance(std::chrono::seconds(5));
  // R1 is disabled and stamped with the time of this pull. The name the till does not have is
  // passed over and does not fail the page.
  ASSERT_TRUE(pull("pricing_rule", "[]", {"R1", "NOT-HERE"}));
  EXPECT_EQ(count("SELECT disabled FROM pricing_rule WHERE name = 'R1'"), 1);
  EXPECT_EQ(text("SELECT updated_at FROM pricing_rule WHERE name = 'R1'"), clock::iso(db_.clock().now()));
  // The rate can be read as text and fails only when turned into minor units, as it exceeds a
  // 64-bit integer. Hence a validation error without the prefix for unreadable records.
  auto r = pull("pricing_rule", R"([{"name":"R3","rate":"99999999999999999999"}])");
  EXPECT_EQ(r.error(), error::validation("amount out of range"));
}

TEST_F(PulledPage, UnitsAndItemGroups) {
  // The text yes is accepted as true.
  ASSERT_TRUE(pull("uom", R"([{"name":" Kg ","must_be_whole_number":"yes"}])"));
  EXPECT_EQ(count("SELECT must_be_whole_number FROM uom WHERE name = 'Kg'"), 1);
  ASSERT_TRUE(pull("uom", "[]", {"Kg  "}));
  // A unit's tombstone deletes the row, and the trailing spaces in its name do not matter.
  EXPECT_EQ(count("SELECT COUNT(*) FROM uom"), 0);
  ASSERT_TRUE(pull("item_group", R"([{"name":"Drinks","parent_item_group":"  "}])"));
  // The tree bounds default to 0 when they are not sent, and a blank parent is stored as NULL.
  EXPECT_EQ(text("SELECT lft || '|' || rgt || '|' || COALESCE(parent_item_group, 'null') FROM item_group"), "0|0|null");
  ASSERT_TRUE(pull("item_group", "[]", {"Drinks"}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM item_group"), 0);
}

TEST_F(PulledPage, ExpenseMastersGoToTheHost) {
  // Five entries give three rows. The object with neither id nor name and the plain string are
  // skipped, whereas an unreadable unit or item fails its whole page.
  ASSERT_TRUE(pull("expense_category", R"([{"id":"C-1","name":"Fuel","active":false},{"name":"Tea"},
                                           {"other":1},"not an object",{"id":"C-3","active":true}])"));
  // The id takes over the name field, the sent name moves to title, and active false becomes
  // disabled 1. The other sent fields stay in the stored record.
  EXPECT_EQ(text("SELECT record_json FROM pos_expense_master WHERE entity = 'expense_category' AND name = 'C-1'"),
            R"({"active":false,"id":"C-1","name":"C-1","title":"Fuel","disabled":1})");
  // Without an id the name serves as both key and title.
  EXPECT_EQ(text("SELECT json_extract(record_json, '$.title') || '|' || disabled FROM pos_expense_master "
                 "WHERE name = 'Tea'"),
            "Tea|0");
  EXPECT_EQ(count("SELECT disabled FROM pos_expense_master WHERE name = 'C-3'"), 0);
  // Here the record sends disabled itself and not active; either one sets the flag.
  ASSERT_TRUE(pull("expense_supplier", R"([{"id":"S-1","name":"Acme","disabled":1}])"));
  EXPECT_EQ(count("SELECT disabled FROM pos_expense_master WHERE entity = 'expense_supplier'"), 1);
  ASSERT_TRUE(pull("expense_category", "[]", {"C-1"}));
  // Three rows had landed, so two remaining means that the tombstone deleted C-1.
  EXPECT_EQ(count("SELECT COUNT(*) FROM pos_expense_master WHERE entity = 'expense_category'"), 2);
}

TEST_F(PulledPage, ExpenseBookingsWaitForTheOutboxAndRepeatNothing) {
  // The expense already carries a server name, so the test can see the booking's name replace it.
  ASSERT_TRUE(db_.conn().execute(
      "INSERT INTO pos_expense (local_id, shift_local_id, business_date, user, mode_of_payment, currency, "
      "currency_precision, net_minor, tax_minor, total_minor, lines_json, taxes_json, erp_name, created_at, "
      "updated_at) VALUES ('E1', 'S', '2026-01-05', 'u', 'Cash', 'SAR', 2, 100, 0, 100, '[]', '[]', 'EXP-OLD', "
      "'t', 't')"));
  // Queues an event for E1, which stands for an expense whose sending is not finished.
  repo::outbox::NewEvent ev;
  ev.aggregate_type = "POS Expense";
  ev.operation = "submit";
  ev.aggregate_local_id = "E1";
  ev.label = "Expense";
  ev.payload = json::Value::object();
  auto id = repo::outbox::insert(db_.conn(), ev, db_.clock().now());
  ASSERT_TRUE(id) << id.error().message;
  const char* booking = R"([{"id":"E1","status":"Booked","name":"EXP-1"}])";
  // The page succeeds but the booking is not applied while the outbox event is open. The same
  // booking has to come again later to take effect.
  ASSERT_TRUE(pull("expense_booking", booking));
  EXPECT_EQ(text("SELECT COALESCE(booking, 'null') FROM pos_expense"), "null");

  // With the event done, the booking that was passed over before is now accepted.
  ASSERT_TRUE(db_.conn().execute("UPDATE sync_outbox SET state = 'done'"));
  db_.clock().advance(std::chrono::seconds(1));
  ASSERT_TRUE(pull("expense_booking", booking));
  EXPECT_EQ(text("SELECT booking || '|' || COALESCE(booking_error, 'null') || '|' || erp_name FROM pos_expense"),
            "Booked|null|EXP-1");
  const auto first = text("SELECT updated_at FROM pos_expense");
  // The time moves on before the same booking is pulled again, so a needless write would show up
  // as a new updated_at.
  db_.clock().advance(std::chrono::seconds(1));
  ASSERT_TRUE(pull("expense_booking", booking));
  EXPECT_EQ(text("SELECT updated_at FROM pos_expense"), first);
  // This record uses local_id in place of id, and its posting_error becomes the stored
  // booking_error. It sends no name, so EXP-1 stays.
  ASSERT_TRUE(pull("expense_booking", R"([{"local_id":"E1","status":"Failed","posting_error":"no account"}])"));
  EXPECT_EQ(text("SELECT booking || '|' || booking_error || '|' || erp_name FROM pos_expense"),
            "Failed|no account|EXP-1");
  // An unknown expense, an entry without an id, one without a status and a tombstone for E1 all
  // pass without an error, and the till's expense is not deleted.
  ASSERT_TRUE(pull("expense_booking", R"([{"id":"E2","status":"Booked"},{"status":"x"},{"id":"E1"}])", {"E1"}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM pos_expense"), 1);
}

TEST_F(PulledPage, AnOfflineCustomerMergesWithItsServerTwin) {
  tavelo_testing::cache_profile(db_.conn(), db_.clock().now(), 2);
  repo::customer::CustomerRow own;
  own.local_id = "L-1";
  own.customer_name = "Walk In";
  own.mobile_no = "0500";
  ASSERT_TRUE(repo::customer::insert_local(db_.conn(), own, db_.clock().now()));
  // Gives the till's row a waiting sync state and credit values, so that the merge has something
  // to overwrite.
  ASSERT_TRUE(db_.conn().execute("UPDATE customer SET sync_state = 'queued', credit_limit_minor = 700, credit_enabled = 1"));
  ASSERT_TRUE(pull("customer", R"([{"name":"CUST-1","customer_name":"Walk In","tavelo_local_id":"L-1","mobile_no":"0500"}])"));
  // One row means that the record updated the till's customer and did not add a second. The local
  // id is kept, and the server name and synced state are added.
  EXPECT_EQ(count("SELECT COUNT(*) FROM customer"), 1);
  EXPECT_EQ(text("SELECT local_id || '|' || erp_name || '|' || sync_state FROM customer"), "L-1|CUST-1|synced");
  // A server record without credit fields clears the local ones.
  EXPECT_EQ(count("SELECT COUNT(*) FROM customer WHERE credit_limit_minor IS NULL AND credit_enabled IS NULL"), 1);
  // Pulled again, it is found by its server name.
  ASSERT_TRUE(pull("customer", R"([{"name":"CUST-1","customer_name":"Walk-in Guest"}])"));
  EXPECT_EQ(text("SELECT local_id || '|' || customer_name FROM customer"), "L-1|Walk-in Guest");
  // A till row that already belongs to another server customer is left alone.
  ASSERT_TRUE(pull("customer", R"([{"name":"CUST-2","tavelo_local_id":"L-1"}])"));
  // CUST-2 gets a row of its own, with a local id other than L-1, although its record names L-1.
  EXPECT_EQ(count("SELECT COUNT(*) FROM customer"), 2);
  EXPECT_EQ(text("SELECT erp_name FROM customer WHERE local_id = 'L-1'"), "CUST-1");
  EXPECT_NE(text("SELECT local_id FROM customer WHERE erp_name = 'CUST-2'"), "L-1");
}

TEST_F(PulledPage, CustomerFieldsAsTheTillKeepsThem) {
  tavelo_testing::cache_profile(db_.conn(), db_.clock().now(), 2);
  // C3 comes as an array whose seventh place is the disabled flag.
  ASSERT_TRUE(pull("customer", R"([
      {"name":"C1","customer_name":"  ","credit_limit":"abc","tavelo_location":"  Riyadh  "},
      {"name":"C2","customer_name":"ÉLAN Café","credit_limit":" 250.5 ","credit_enabled":"1","location":""},
      ["C3","Third",null,null,null,null,1]])"));
  // A blank customer name falls back to the server name, a limit of abc means no limit, and the
  // location is taken from tavelo_location without its spaces.
  EXPECT_EQ(text("SELECT customer_name || '|' || customer_name_lc || '|' || IFNULL(credit_limit_minor, 'null') || "
                 "'|' || location FROM customer WHERE erp_name = 'C1'"),
            "C1|c1|null|Riyadh");
  // The lower-case name also converts É, which SQLite's built-in lower() leaves alone by default.
  // The padded 250.5 at two decimals is 25050, and an empty location is stored as NULL.
  EXPECT_EQ(text("SELECT customer_name_lc || '|' || credit_limit_minor || '|' || credit_enabled || '|' || "
                 "IFNULL(location, 'none') FROM customer WHERE erp_name = 'C2'"),
            "élan café|25050|1|none");
  EXPECT_EQ(count("SELECT disabled FROM customer WHERE erp_name = 'C3'"), 1);
  ASSERT_TRUE(pull("customer", "[]", {"C2", "never-seen"}));
  // C3 arrived disabled and C2 was disabled by its tombstone; the unknown name adds no row.
  EXPECT_EQ(count("SELECT COUNT(*) FROM customer WHERE disabled = 1"), 2);
  // A number too large for minor units is an error, unlike text that is no number, which only
  // means no limit.
  auto big = pull("customer", R"([{"name":"C4","credit_limit":"100000000000000000000"}])");
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error(), error::validation("amount out of range"));
  EXPECT_EQ(pull("customer", R"([{"name":" "}])").error(), error::internal("customer record without name"));
}

TEST_F(PulledPage, CustomersNeedTheProfile) {
  // The record has a usable name, so the failure comes from the profile, which this test does not
  // cache.
  EXPECT_EQ(pull("customer", R"([{"name":"C1"}])").error(),
            error::internal("customer needs the POS Profile, which is not cached"));
}

TEST_F(PulledPage, PulledCashierHashesAreSealedUnderTheTillsKey) {
  pin_key_ = staff::pin::PinKey::from_bytes(std::string(32, 'k'));
  const std::string server = tavelo_testing::server_pin_hash("2468");
  // The names and the hash are padded with spaces to show that they are trimmed before use.
  const std::string page = R"([{"name":" sara ","full_name":" Sara ","pin_hash":" )" + server + R"( "}])";
  ASSERT_TRUE(pull("cashier", page));
  const std::string stored = *text("SELECT pin_hash FROM cashier WHERE user = 'sara'");
  EXPECT_NE(stored, server);
  // Looks for a piece of the server's hash inside the stored text. A value that merely wrapped the
  // readable hash would differ from it and so pass the check above, but not this one.
  EXPECT_EQ(stored.find(staff::pin::PinHash::parse(server)->hash.substr(0, 4)), std::string::npos);
  auto parsed = staff::pin::StoredPin::parse(stored);
  ASSERT_TRUE(parsed && parsed->sealed());
  EXPECT_EQ(*parsed->key_id, pin_key_->id);
  // The original PIN must still match when the sealed value is checked with the key.
  EXPECT_EQ(parsed->check("2468", &*pin_key_), staff::pin::PinCheck::Match);
  // The tag depends on both the server's hash and the key, so a change of either can be noticed
  // without comparing sealed texts.
  EXPECT_EQ(text("SELECT pin_source FROM cashier"), pin_key_->source_tag(server));
  EXPECT_EQ(text("SELECT full_name || '|' || enabled FROM cashier"), "Sara|1");
  // The same server hash under the same key keeps what was stored.
  ASSERT_TRUE(db_.conn().execute("UPDATE cashier SET pin_hash = ?1",
                                 staff::pin::seal_new("2468", *pin_key_, 3000)));  // a till's own upgrade
  const std::string upgraded = *text("SELECT pin_hash FROM cashier");
  // The page still carries the old server hash, and pin_source was not touched by the update.
  // Sealing again here would undo the till's own upgrade with each pull.
  ASSERT_TRUE(pull("cashier", page));
  EXPECT_EQ(text("SELECT pin_hash FROM cashier"), upgraded);
  // Another key seals anew.
  pin_key_ = staff::pin::PinKey::from_bytes(std::string(32, 'n'));
  ASSERT_TRUE(pull("cashier", page));
  // The server's hash has not changed, so the other key alone is the reason for the new seal,
  // which also replaces the upgraded one.
  EXPECT_EQ(*staff::pin::StoredPin::parse(*text("SELECT pin_hash FROM cashier"))->key_id, pin_key_->id);
  // Without a key the server's text is kept as sent (trimmed), with no source.
  pin_key_.reset();
  ASSERT_TRUE(pull("cashier", page));
  EXPECT_EQ(text("SELECT pin_hash FROM cashier"), server);
  // The source is cleared along with the seal, so no tag of the earlier key stays beside the
  // unsealed text.
  EXPECT_EQ(text("SELECT pin_source FROM cashier"), std::nullopt);
}

TEST_F(PulledPage, CashierRolesAndTombstones) {
  pin_key_ = staff::pin::PinKey::from_bytes(std::string(32, 'k'));
  // A hash that cannot be sealed. It is stored below as sent and without a source, although a key
  // is set.
  const std::string wide = tavelo_testing::server_pin_hash("5555", 1000, "saltsaltsaltsalt", 64);
  const std::string long_role(141, 'r');
  ASSERT_TRUE(pull("cashier", R"([
      {"name":"sara","roles":[" Cashier","Cashier","","Manager",")" + long_role + R"(",7]},
      {"name":"off","enabled":0,"roles":["Manager"],"pin_hash":")" + wide + R"("},
      ["list","From A List",1,null,"2026-01-01",["Waiter"]]])"));
  // Of six entries two remain: the repeated role, the empty one, the one of 141 characters and the
  // number 7 are dropped without failing the page. The missing full name falls back to the user
  // name, and no hash was sent.
  EXPECT_EQ(text("SELECT roles_json || '|' || full_name || '|' || IFNULL(pin_hash, 'none') FROM cashier "
                 "WHERE user = 'sara'"),
            R"(["Cashier","Manager"]|sara|none)");
  // A cashier sent as disabled loses the roles but keeps the hash; only a tombstone clears that
  // too.
  EXPECT_EQ(text("SELECT roles_json || '|' || enabled || '|' || pin_hash || '|' || IFNULL(pin_source, 'null') "
                 "FROM cashier WHERE user = 'off'"),
            "[]|0|" + wide + "|null");
  // The array places are name, full name, enabled, PIN hash, modified and roles.
  EXPECT_EQ(text("SELECT roles_json || '|' || full_name || '|' || modified_server FROM cashier WHERE user = 'list'"),
            R"(["Waiter"]|From A List|2026-01-01)");
  ASSERT_TRUE(db_.conn().execute(
      "INSERT INTO pin_attempt (user, failures, lockouts, lockout_secs, last_failure_at) VALUES ('sara', 3, 1, 0, 't')"));
  ASSERT_TRUE(pull("cashier", "[]", {"off", "list", "never-seen"}));
  // The hash that survived enabled 0 is gone after the tombstone.
  EXPECT_EQ(text("SELECT enabled || '|' || roles_json || '|' || IFNULL(pin_hash, 'none') FROM cashier "
                 "WHERE user = 'off'"),
            "0|[]|none");
  // Tombstoned cashiers keep their rows, so all three pulled ones remain and the unknown name adds
  // none.
  EXPECT_EQ(count("SELECT COUNT(*) FROM cashier"), 3);
  EXPECT_EQ(count("SELECT failures FROM pin_attempt WHERE user = 'sara'"), 3);
  EXPECT_EQ(pull("cashier", R"([{"name":"  "}])").error(), error::internal("cashier record without name"));
}

}  // namespace
}  // namespace pos_core::extension::builtin
