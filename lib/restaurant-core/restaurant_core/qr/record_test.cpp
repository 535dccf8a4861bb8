/*
 * Checks the lenient field readers, the stored JSON form, the merge of server copies into
 * `rest_qr`, the reading back of rows, and the pull entity that feeds pages into that merge. The
 * tests run against the database of a `restaurant_testing::Till` and look at columns with plain
 * SQL, so a fault in `parse_row` cannot hide one in `upsert`. Table-driven tests that write build
 * a new till for each case; the merge and pull tests instead carry one till through ordered steps,
 * where each step relies on the row or flag the one before left.
 */
#include "restaurant_core/qr/record.hpp"

#include <gtest/gtest.h>

#include "restaurant_core/qr/entity.hpp"
#include "restaurant_testing/till.hpp"

namespace restaurant_core::qr {
namespace {

namespace json = pos_core::json;
using std::chrono::seconds;

// A text that does not parse is reported but does not stop the test, and a default value is
// returned; ASSERT macros cannot be used in a function that returns a value.
json::Value qr_json(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : json::Value();
}

std::string stored_record(pos_core::db::Connection& conn, std::string_view name) {
  auto t = conn.query_text("SELECT record_json FROM rest_qr WHERE name = ?1", name);
  return t && *t ? **t : "<none>";
}

// SQL cannot bind a column name as a parameter, so `col` is joined into the statement and must be
// a literal from the test; `name` is bound. A failed query shows as "<error>", apart from a NULL's
// "<null>".
std::string stored_col(pos_core::db::Connection& conn, std::string_view col, std::string_view name) {
  auto t = conn.query_text("SELECT " + std::string(col) + " FROM rest_qr WHERE name = ?1", name);
  if (!t) return "<error>";
  return *t ? **t : "<null>";
}

// Both readers run on the same value because they differ on it: the text " 7 " reads as the
// integer 7 but keeps its spaces as text. One past the largest 64-bit integer reads as 0, neither
// wrapped nor clamped, while its text keeps all digits.
TEST(QrFieldReaders, LenientIntegersAndTexts) {
  struct Case {
    std::string_view json;
    std::int64_t as_int;
    std::string_view as_text;
  };
  const Case cases[] = {
      {R"("12")", 12, "12"},       {R"(" 7 ")", 7, " 7 "},
      {"7", 7, "7"},               {R"("7.0")", 0, "7.0"},
      {"7.5", 0, "7.5"},           {R"("abc")", 0, "abc"},
      {R"("+5")", 5, "+5"},        {R"("-5")", -5, "-5"},
      {R"("+")", 0, "+"},          {R"("-")", 0, "-"},
      {"12.5", 0, "12.5"},         {"1e3", 0, "1000.0"},
      {"null", 0, ""},             {"true", 0, "true"},
      {"[1,2]", 0, "[1,2]"},       {R"({"a":1})", 0, R"({"a":1})"},
      {"-9223372036854775808", std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
      {"9223372036854775807", std::numeric_limits<std::int64_t>::max(), "9223372036854775807"},
      {"9223372036854775808", 0, "9223372036854775808"},
      {R"("9223372036854775808")", 0, "9223372036854775808"},
      {R"("-9223372036854775808")", std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
  };
  for (const auto& c : cases) {
    const auto v = qr_json(c.json);
    EXPECT_EQ(de_int(v), c.as_int) << c.json;
    EXPECT_EQ(de_text(v), c.as_text) << c.json;
  }
}

TEST(QrRecords, StoredFormIsTypedAndInFieldOrder) {
  struct Case {
    std::string_view extra;
    std::string_view expect_in_stored;
  };
  // The comma that ends each expected piece pins the whole value: `"request_no":7,` would not
  // match a stored 70 or 7.5.
  const Case cases[] = {
      {R"("request_no":"12")", R"("request_no":12,)"},
      {R"("request_no":" 7 ")", R"("request_no":7,)"},
      {R"("request_no":7)", R"("request_no":7,)"},
      {R"("request_no":"7.0")", R"("request_no":0,)"},
      {R"("request_no":7.5)", R"("request_no":0,)"},
      {R"("request_no":"abc")", R"("request_no":0,)"},
      {R"("subtotal":12.5,"total":"12.50")", R"("subtotal":"12.5","total":"12.50",)"},
      {R"("subtotal":12.5)", R"("subtotal":"12.5","total":"",)"},
  };
  for (const auto& c : cases) {
    // Each case needs an empty table. The copies share the name QR-1 and have neither status nor
    // stamp, so on a shared till the second one would count as unchanged and `upsert` would return
    // false.
    restaurant_testing::Till till;
    const std::string text = R"({"name":"QR-1","extra_key":1,)" + std::string(c.extra) + "}";
    auto changed = upsert(till.conn(), qr_json(text), till.clock().now());
    ASSERT_TRUE(changed) << changed.error();
    EXPECT_TRUE(*changed);
    const std::string stored = stored_record(till.conn(), "QR-1");
    EXPECT_NE(stored.find(c.expect_in_stored), std::string::npos) << c.extra << " -> " << stored;
    // The stored text is written from the typed record, not copied from the server's text, so
    // unknown keys are lost.
    EXPECT_EQ(stored.find("extra_key"), std::string::npos);
  }
  restaurant_testing::Till till;
  ASSERT_TRUE(upsert(till.conn(),
                     qr_json(R"({"name":"QR-2","kind":"order","lines":[{"item_code":"TEA","qty":2,"modifiers":[1]}]})"),
                     till.clock().now()));
  // Comparing the full text pins the key order and the defaults: the number 2 is stored as "2",
  // the absent line number as 0, absent optional texts as null and absent amounts as "".
  EXPECT_EQ(stored_record(till.conn(), "QR-2"),
            R"({"name":"QR-2","kind":"order","status":"","request_no":0,"table":null,"table_label":null,)"
            R"("guest_name":null,"guest_phone":null,"language":null,"lines":[{"line_no":0,"item_code":"TEA",)"
            R"("item_name":null,"item_name_ar":null,"qty":"2","uom":null,"rate":"","amount":"","modifiers":[1],)"
            R"("notes":null}],"subtotal":"","total":"","created_at":null,"expires_at":null,"decided_at":null,)"
            R"("decided_by":null,"reject_reason":null,"order_local_id":null,"modified":null})");
}

TEST(QrRecords, UnreadableRecordsAreRefusedAndBlankNamesSkipped) {
  struct Case {
    std::string_view json;
    bool refused;
  };
  // Leniency covers only numbers and amounts, so a phone sent as the number 5 is refused. A null
  // is fine for an optional field such as `guest_phone`, but not for the lists `lines` and
  // `modifiers`. One line without `item_code` refuses the whole record.
  const Case cases[] = {
      {R"({"kind":"order"})", true},
      {R"({"name":"Q","lines":[{"qty":"1"}]})", true},
      {R"({"name":"Q","guest_phone":5})", true},
      {R"({"name":"Q","lines":null})", true},
      {R"({"name":"Q","lines":[{"item_code":"X","modifiers":null}]})", true},
      {R"("just text")", true},
      {R"({"name":"   "})", false},
      {R"({"name":"Q","guest_phone":null})", false},
  };
  for (const auto& c : cases) {
    restaurant_testing::Till till;
    auto r = upsert(till.conn(), qr_json(c.json), till.clock().now());
    if (c.refused) {
      ASSERT_FALSE(r) << c.json;
      EXPECT_EQ(r.error().kind, ErrorCode::Validation);
      // `rfind` with position 0 tests for a prefix; what follows is the JSON reader's own text and
      // is left open.
      EXPECT_EQ(r.error().message.rfind("bad qr_request record: ", 0), 0u) << r.error().message;
    } else {
      ASSERT_TRUE(r) << c.json;
    }
  }
  restaurant_testing::Till till;
  auto blank = upsert(till.conn(), qr_json(R"({"name":" \t "})"), till.clock().now());
  // A blank name is a success that changed nothing, not an error, so one such record does not fail
  // the page it came in.
  ASSERT_TRUE(blank);
  EXPECT_FALSE(*blank);
  EXPECT_EQ(stored_record(till.conn(), " \t "), "<none>");
}

TEST(QrRecords, TheMergeKeepsALocalDecisionOnlyWhileTheServerSaysPending) {
  restaurant_testing::Till till;
  auto& conn = till.conn();
  const auto first = till.clock().now();
  ASSERT_TRUE(upsert(conn, qr_json(R"({"name":"Q1","status":"pending","modified":"m1","guest_name":"A"})"), first));
  EXPECT_EQ(stored_col(conn, "first_seen", "Q1"), pos_core::clock::iso(first));

  // The same copy again, and one that differs only in the guest's name, write nothing.
  till.clock().advance(seconds(5));
  // The second copy brings a new guest name under the old status and stamp. Only those two are
  // compared, so the stored record keeps guest "A" and `updated_at` stays at the first time.
  for (std::string_view same : {R"({"name":"Q1","status":"pending","modified":"m1","guest_name":"A"})",
                                R"({"name":"Q1","status":"pending","modified":"m1","guest_name":"B"})"}) {
    auto r = upsert(conn, qr_json(same), till.clock().now());
    ASSERT_TRUE(r);
    EXPECT_FALSE(*r);
  }
  EXPECT_EQ(stored_col(conn, "updated_at", "Q1"), pos_core::clock::iso(first));
  EXPECT_NE(stored_record(conn, "Q1").find(R"("guest_name":"A")"), std::string::npos);

  // A stored modified stamp against none differs.
  auto no_stamp = upsert(conn, qr_json(R"({"name":"Q1","status":"pending"})"), till.clock().now());
  // Both sides say "pending", so the missing stamp alone makes this a change. The stale-copy rule
  // does not apply because the row is not decided on the server's side.
  ASSERT_TRUE(no_stamp);
  EXPECT_TRUE(*no_stamp);

  ASSERT_TRUE(conn.execute("UPDATE rest_qr SET local_status = 'approved', decision_json = '{}' WHERE name = 'Q1'"));
  // The row has no stamp at this point, so "m2" differs and the row is really written. With an
  // unchanged copy the decision would survive without the merge being tested.
  ASSERT_TRUE(upsert(conn, qr_json(R"({"name":"Q1","status":"pending","modified":"m2"})"), till.clock().now()));
  EXPECT_EQ(stored_col(conn, "local_status", "Q1"), "approved");
  EXPECT_EQ(stored_col(conn, "decision_json", "Q1"), "{}");

  // The clock moves on so that the new `updated_at` can be told from `first_seen`, which must keep
  // the first time.
  till.clock().advance(seconds(5));
  ASSERT_TRUE(upsert(conn, qr_json(R"({"name":"Q1","status":"approved","modified":"m3","decided_by":"Sara"})"),
                     till.clock().now()));
  // The server's status ends the local decision even when both say "approved"; from here the
  // server's copy alone counts.
  EXPECT_EQ(stored_col(conn, "local_status", "Q1"), "<null>");
  EXPECT_EQ(stored_col(conn, "decision_json", "Q1"), "<null>");
  EXPECT_EQ(stored_col(conn, "status", "Q1"), "approved");
  EXPECT_EQ(stored_col(conn, "first_seen", "Q1"), pos_core::clock::iso(first));
  EXPECT_EQ(stored_col(conn, "updated_at", "Q1"), pos_core::clock::iso(till.clock().now()));
}

// Copies of one request that reach the till out of order: the feed's answer
// and a pull page are fetched apart from the decision's push, and the one
// fetched before the server decided can be applied after the server's
// answer (or its decided copy) was stored. A "pending" copy that is not newer
// than the decided row changes nothing; a newer one, or a status change the
// server made without a new stamp, is taken as before.
TEST(QrRecords, AStalePendingCopyDoesNotUndoTheServersDecision) {
  struct Case {
    const char* what;
    const char* decided;  // how the row came to its decided state
    const char* copy;     // the late copy
    const char* status;   // the row's status after it
    const char* modified;
  };
  // Stamps have a fixed width, so comparing them as text orders them by time. A pending copy at
  // :01 against a decided row at :01 or :02 is not newer and is dropped, as is one with no stamp;
  // at :03 it reopens the request. "expired" is not "pending", so it is taken even at an equal
  // stamp.
  const Case cases[] = {
      {"the server's answer to the decision, then the copy fetched before it", "answer",
       R"({"name":"Q1","status":"pending","modified":"2026-01-05 07:00:01.000001"})", "approved",
       "2026-01-05 07:00:01.000001"},
      {"the decided copy, then an older pending one", "copy",
       R"({"name":"Q1","status":"pending","modified":"2026-01-05 07:00:01.000001"})", "approved",
       "2026-01-05 07:00:02.000002"},
      {"the decided copy, then a pending one without a stamp", "copy", R"({"name":"Q1","status":"pending"})",
       "approved", "2026-01-05 07:00:02.000002"},
      {"the decided copy, then the request reopened by the server", "copy",
       R"({"name":"Q1","status":"pending","modified":"2026-01-05 07:00:03.000003"})", "pending",
       "2026-01-05 07:00:03.000003"},
      {"the server's answer, then the server's own status at the same stamp", "answer",
       R"({"name":"Q1","status":"expired","modified":"2026-01-05 07:00:01.000001"})", "expired",
       "2026-01-05 07:00:01.000001"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    restaurant_testing::Till till;
    auto& conn = till.conn();
    const auto now = till.clock().now();
    ASSERT_TRUE(upsert(conn, qr_json(R"({"name":"Q1","status":"pending","modified":"2026-01-05 07:00:01.000001"})"),
                       now));
    // Decided here, then the server reports it decided.
    ASSERT_TRUE(conn.execute("UPDATE rest_qr SET local_status = 'approved', decision_json = '{}' WHERE name = 'Q1'"));
    // The two ways leave different stamps. The answer changes only the status and leaves the row
    // at :01, equal to the late copy's stamp; the decided copy goes through `upsert` and moves the
    // row to :02.
    if (std::string_view(c.decided) == "answer") {
      ASSERT_TRUE(conn.execute("UPDATE rest_qr SET status = 'approved', local_status = NULL WHERE name = 'Q1'"));
    } else {
      auto decided = upsert(
          conn, qr_json(R"({"name":"Q1","status":"approved","modified":"2026-01-05 07:00:02.000002"})"), now);
      ASSERT_TRUE(decided);
      ASSERT_TRUE(*decided);
    }
    // Only success is asserted, not the returned flag, since some cases change the row and others
    // must not.
    ASSERT_TRUE(upsert(conn, qr_json(c.copy), now));
    EXPECT_EQ(stored_col(conn, "status", "Q1"), c.status);
    EXPECT_EQ(stored_col(conn, "modified", "Q1"), c.modified);
    EXPECT_EQ(stored_col(conn, "local_status", "Q1"), "<null>");
  }
}

TEST(QrRecords, StoredRowsReadBack) {
  struct Case {
    std::string_view record;
    std::optional<std::string> decision;
    bool readable;
    bool has_decision;
  };
  // The second decision has no `line_ids`, which reads as an empty list. A garbage decision costs
  // only the decision, but a garbage record, or one with a repeated key, fails the row.
  const Case cases[] = {
      {R"({"name":"Q"})", std::nullopt, true, false},
      {R"({"name":"Q"})", R"({"status":"done","by":null,"at":"2025-01-01T00:00:00.000Z","order_local_id":null,"reason":null})",
       true, true},
      {R"({"name":"Q"})", "garbage", true, false},
      {"garbage", std::nullopt, false, false},
      {R"({"name":"Q","name":"R"})", std::nullopt, false, false},
  };
  for (const auto& c : cases) {
    auto row = parse_row({std::string(c.record), "pending", std::nullopt, c.decision, "2025-01-01T00:00:00.000Z"});
    ASSERT_EQ(row.has_value(), c.readable) << c.record;
    if (!row) {
      EXPECT_EQ(row.error().kind, ErrorCode::Internal);
      continue;
    }
    EXPECT_EQ(row->decision.has_value(), c.has_decision) << c.decision.value_or("-");
    EXPECT_EQ(row->first_seen, "2025-01-01T00:00:00.000Z");
  }
  QrDecision d{"approved", "Sara", "2025-01-01T00:00:00.000Z", "qr-Q", {"qr-Q-1"}, std::nullopt};
  EXPECT_EQ(decision_json(d), R"({"status":"approved","by":"Sara","at":"2025-01-01T00:00:00.000Z",)"
                              R"("order_local_id":"qr-Q","line_ids":["qr-Q-1"],"reason":null})");
  // The server's status is still "pending" here, so `status_in_force` can give "approved" only
  // from the local status.
  auto back = parse_row({R"({"name":"Q"})", "pending", "approved", decision_json(d), "x"});
  ASSERT_TRUE(back);
  EXPECT_EQ(back->decision, d);
  EXPECT_EQ(back->status_in_force(), "approved");
}

pos_core::erp::wire::PullPage qr_page(std::vector<std::string_view> records, std::vector<std::string> tombstones = {}) {
  pos_core::erp::wire::PullPage p;
  p.entity = std::string(kQrEntity);
  for (auto r : records) p.records.push_back(qr_json(r));
  p.tombstones = std::move(tombstones);
  return p;
}

struct QrPull {
  restaurant_testing::Till till;
  // Each `apply` builds a new `QrEntity`, so the changed flag has to live in this shared object to
  // be seen after the call.
  std::shared_ptr<entities::Shared> shared = std::make_shared<entities::Shared>();
  pos_core::Result<void> apply(const pos_core::erp::wire::PullPage& page) {
    pos_core::extension::PullCtx ctx;
    ctx.entity = std::string(kQrEntity);
    ctx.now = till.clock().now();
    return QrEntity(shared).apply(till.conn(), page, ctx);
  }
  std::int64_t rows() {
    auto n = till.conn().query_int64("SELECT COUNT(*) FROM rest_qr");
    // A failed count gives -1, which no expected row count can match.
    return n && *n ? **n : -1;
  }
};

TEST(QrEntityPull, PagesStoreRecordsDeleteTombstonesAndRaiseTheFlag) {
  QrPull p;
  EXPECT_EQ(QrEntity(p.shared).name(), "qr_request");
  EXPECT_TRUE(QrEntity(p.shared).optional());
  EXPECT_TRUE(QrEntity(p.shared).relayed());

  ASSERT_TRUE(p.apply(qr_page({R"({"name":"A","status":"pending"})", R"({"name":"  "})", R"({"name":"B"})"})));
  EXPECT_EQ(p.rows(), 2);
  EXPECT_TRUE(p.shared->take_qr_changed());

  // Nothing changed: no flag.
  ASSERT_TRUE(p.apply(qr_page({R"({"name":"A","status":"pending"})"})));
  // This also shows that taking the flag clears it: it was raised and taken after the first page,
  // and the unchanged page did not raise it again.
  EXPECT_FALSE(p.shared->take_qr_changed());

  // Tombstones of names not stored still raise it.
  ASSERT_TRUE(p.apply(qr_page({}, {"nobody"})));
  EXPECT_TRUE(p.shared->take_qr_changed());
  ASSERT_TRUE(p.apply(qr_page({}, {"A"})));
  EXPECT_EQ(p.rows(), 1);

  // An unreadable record fails the page as a core validation error.
  auto bad = p.apply(qr_page({R"({"name":"C"})", R"({"kind":"order"})"}));
  ASSERT_FALSE(bad);
  // The entity turns the module's own error into a core error, so the kind is checked against
  // `pos_core::ErrorKind` here, not `ErrorCode`.
  EXPECT_EQ(bad.error().kind, pos_core::ErrorKind::Validation);
  EXPECT_EQ(bad.error().message.rfind("bad qr_request record: ", 0), 0u);
}

TEST(QrEntityPull, APairedTillKeepsNoRequests) {
  QrPull p;
  ASSERT_TRUE(p.till.conn().execute("UPDATE device_profile SET role = 'terminal'"));
  // The page holds a record and a tombstone because either would raise the flag on a till that
  // keeps requests.
  ASSERT_TRUE(p.apply(qr_page({R"({"name":"A","status":"pending"})"}, {"B"})));
  EXPECT_EQ(p.rows(), 0);
  EXPECT_FALSE(p.shared->take_qr_changed());
}

}  // namespace
}  // namespace restaurant_core::qr
