/*
 * Exercises the customer repository on TestDb databases: local inserts and lookups, the search
 * name, the credit flag, and the undo of a credit facility that was refused. The helpers play the
 * other writers of these tables: one writes customer rows as a pull would, one writes outbox rows,
 * and enable runs the repository's facility calls in the order they depend on. The refusal tests
 * take a Facility snapshot before and after and compare the two whole. Times come from the test
 * clock, which enable moves forward so that successive writes can be told apart.
 */
#include "pos_core/repo/customer.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tavelo_testing/test_db.hpp"

namespace pos_core::repo::customer {
namespace {

using namespace std::chrono_literals;
using tavelo_testing::TestDb;

// The text fields set here all differ, so two columns swapped in the insert or the read show up
// when whole rows are compared. The server name and the credit flag stay unset; a test that needs
// them sets them itself.
CustomerRow local_customer(std::string id, std::string name = "Ali") {
  CustomerRow r;
  r.local_id = std::move(id);
  r.customer_name = std::move(name);
  r.mobile_no = "+968 9123 4567";
  r.email_id = "ali@example.com";
  r.tax_id = "OM123";
  r.sync_state = types::DocSyncState::Queued;
  r.location = "Souq, shop 4";
  return r;
}

// A failed ASSERT returns from this helper alone and the calling test carries on, so the first
// failure printed is the one to look at.
void insert(TestDb& db, const CustomerRow& row) {
  auto r = insert_local(db.conn(), row, db.clock().now());
  ASSERT_TRUE(r) << r.error().message;
}

// A pulled customer row as the pull writes it (the pull is not this module's).
void pulled(TestDb& db, const char* local_id, const char* erp_name, std::optional<int> credit,
            std::optional<std::int64_t> limit, const char* at) {
  // The server name also fills both name columns, and ?5 serves as creation, update and limit
  // time. On a second call with the same local id only the credit columns and updated_at change,
  // which is how a test plays a later pull.
  auto r = db.conn().execute(
      "INSERT INTO customer (local_id, erp_name, customer_name, customer_name_lc, sync_state, created_at, "
      "updated_at, credit_enabled, credit_limit_minor, credit_limit_updated_at, customer_group) "
      "VALUES (?1, ?2, ?2, ?2, 'synced', ?5, ?5, ?3, ?4, ?5, NULL) "
      "ON CONFLICT (local_id) DO UPDATE SET credit_enabled = ?3, credit_limit_minor = ?4, "
      "credit_limit_updated_at = ?5, updated_at = ?5",
      local_id, erp_name, credit, limit, at);
  ASSERT_TRUE(r) << r.error().message;
}

// The flag is kept as a nullable integer, so NULL, 0 and 1 stay distinct. The defaulted comparison
// treats two empty fields as equal, which lets a test check that NULLs came back as NULLs.
struct Facility {
  std::optional<std::int64_t> enabled;
  std::optional<std::int64_t> limit;
  std::optional<std::string> limit_at;
  bool operator==(const Facility&) const = default;
};

// Uses EXPECT because ASSERT returns without a value and so does not compile in a function that
// returns one. The customer must exist.
Facility facility_of(TestDb& db, const char* local_id) {
  auto st = db.conn().prepare(
      "SELECT credit_enabled, credit_limit_minor, credit_limit_updated_at FROM customer WHERE local_id = ?1");
  EXPECT_TRUE(st);
  EXPECT_TRUE(st->bind(1, local_id));
  EXPECT_TRUE(*st->step());
  return {st->opt_int64(0), st->opt_int64(1), st->opt_text(2)};
}

// Same shape as facility_of, so what an undo row would put back can be compared directly with what
// a customer held. The undo row must still be there; a refusal deletes it.
Facility undo_values(TestDb& db, const char* event_id) {
  auto st = db.conn().prepare(
      "SELECT prev_credit_enabled, prev_limit_minor, prev_limit_updated_at FROM facility_undo WHERE event_id = ?1");
  EXPECT_TRUE(st);
  EXPECT_TRUE(st->bind(1, event_id));
  EXPECT_TRUE(*st->step()) << event_id;
  return {st->opt_int64(0), st->opt_int64(1), st->opt_text(2)};
}

// Shared by all the tests of the process and never reset, so each queued event gets a higher
// number than the one before, even in another database. A test cannot count on a particular value.
std::int64_t next_sequence = 1;

void queue_event(TestDb& db, const char* event_id, const std::string& aggregate_local_id,
                 const char* state = "pending", std::optional<std::string> created_at = std::nullopt,
                 std::optional<std::string> origin = std::nullopt, std::optional<std::string> erp_name = std::nullopt,
                 std::optional<std::string> error_code = std::nullopt) {
  // Without an explicit time the event is as old as the test clock's present. The text form is the
  // one clock::iso gives, so ages can be worked out from it.
  const std::string at = created_at.value_or(clock::iso(db.clock().now()));
  auto r = db.conn().execute(
      "INSERT INTO sync_outbox (event_id, aggregate_type, aggregate_local_id, operation, payload_json, "
      "payload_hash, sequence_no, label, state, created_at, updated_at, origin_device_id, aggregate_erp_name, "
      "last_error_code) VALUES (?1, ?2, ?3, 'update', '{}', 'h', ?4, 'facility', ?5, ?6, ?6, ?7, ?8, ?9)",
      event_id, kFacilityAggregateType, aggregate_local_id, next_sequence++, state, at, origin, erp_name,
      error_code);
  ASSERT_TRUE(r) << r.error().message;
}

// A manager's enable at this till, as the house-account service runs it.
void enable(TestDb& db, const char* event_id, const char* local_id, std::int64_t limit) {
  // Moves past the time of whatever wrote the customer last, so the flag's updated_at differs from
  // the earlier one.
  db.clock().advance(1s);
  queue_event(db, event_id, std::string(kFacilityIdPrefix) + local_id);
  auto& c = db.conn();
  // Must come before the two writes below: it records the values that they replace.
  ASSERT_TRUE(save_facility_undo(c, event_id, local_id));
  ASSERT_TRUE(set_credit_enabled(c, local_id, db.clock().now()));
  db.clock().advance(1s);
  // A limit of 0 means the enable sets the flag alone and leaves the limit and its time as they
  // were.
  if (limit != 0) {
    ASSERT_TRUE(set_local_limit(c, local_id, limit, db.clock().now()));
  }
  // Comes last, once the customer holds the values of this event. Afterwards applied_updated_at
  // equals the customer's updated_at.
  ASSERT_TRUE(mark_facility_applied(c, event_id));
}

TEST(Customers, InsertLocalAndRead) {
  TestDb db;
  CustomerRow row = local_customer("c-1", "ÉCOLE Ωmega Straße");
  // Set to false and not left empty, so the round trip also shows that false is not read back as
  // NULL.
  row.credit_enabled = false;
  // A server name and the disabled mark are not taken over by a local insert; the expected row
  // below has them reset.
  row.erp_name = "ignored";
  row.disabled = true;
  insert(db, row);

  auto got = get(db.conn(), "c-1");
  // The outer check is for a database failure, the inner one for no such row; both must hold
  // before the double dereference.
  ASSERT_TRUE(got && *got);
  CustomerRow want = row;
  want.erp_name = std::nullopt;
  want.disabled = false;
  EXPECT_EQ(**got, want);
  EXPECT_EQ(*db.conn().query_text("SELECT customer_name_lc FROM customer"), "école ωmega straße");
  EXPECT_EQ(*db.conn().query_text("SELECT created_at = updated_at FROM customer"), "1");

  // The local id is already taken, so the insert fails and leaves the first row alone. The rfind
  // call with position 0 tests that the message starts with the prefix.
  auto again = insert_local(db.conn(), row, db.clock().now());
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind, ErrorKind::Internal);
  EXPECT_EQ(again.error().message.rfind("database error: ", 0), 0u);

  // An unknown key is a successful answer with nothing in it, not an error. CUST-1 is found only
  // once the pull below has written it.
  EXPECT_FALSE(*get(db.conn(), "c-2"));
  EXPECT_FALSE(*get_by_erp_name(db.conn(), "CUST-1"));
  pulled(db, "c-9", "CUST-1", std::nullopt, std::nullopt, "2026-01-01T00:00:00.000Z");
  auto by_name = get_by_erp_name(db.conn(), "CUST-1");
  ASSERT_TRUE(by_name && *by_name);
  EXPECT_EQ((*by_name)->local_id, "c-9");
  EXPECT_EQ((*by_name)->sync_state, types::DocSyncState::Synced);
  EXPECT_EQ((*by_name)->credit_enabled, std::nullopt);
}

TEST(Customers, SearchNameLowerCasedInFullUnicode) {
  struct Case {
    const char* name;
    const char* lower;
  };
  const Case cases[] = {
      {"ÉCOLE Ωmega", "école ωmega"},
      {"ОЛЕГ", "олег"},
      {"ΟΔΟΣ ΣΑΣ", "οδος σας"},  // capital sigma at a word's end is the final sigma
      {"İSTANBUL", "i\xCC\x87stanbul"},
      {"محمد Ali", "محمد ali"},
      {"bad \xFF byte", "bad \xEF\xBF\xBD byte"},  // invalid UTF-8 becomes U+FFFD
  };
  TestDb db;
  int n = 0;
  for (const auto& c : cases) {
    const std::string id = "c-" + std::to_string(++n);
    insert(db, local_customer(id, c.name));
    EXPECT_EQ(*db.conn().query_text("SELECT customer_name_lc FROM customer WHERE local_id = ?1", id), c.lower)
        << c.name;
  }
}

TEST(Customers, ViewCopiesShownFields) {
  CustomerRow row = local_customer("c-1");
  row.erp_name = "CUST-1";
  row.credit_enabled = true;
  types::CustomerView v = row.view();
  EXPECT_EQ(v.local_id, "c-1");
  EXPECT_EQ(v.erp_name, "CUST-1");
  EXPECT_EQ(v.customer_name, "Ali");
  EXPECT_EQ(v.mobile_no, "+968 9123 4567");
  EXPECT_EQ(v.tax_id, "OM123");
  EXPECT_EQ(v.sync_state, types::DocSyncState::Queued);
  EXPECT_EQ(v.credit_enabled, true);
  EXPECT_EQ(v.location, "Souq, shop 4");
  // The row has no source for the two overdue fields, so the view leaves them empty.
  EXPECT_EQ(v.overdue, std::nullopt);
  EXPECT_EQ(v.oldest_unpaid, std::nullopt);
}

TEST(Customers, CreditFlagByEitherKey) {
  TestDb db;
  // The time only has to be some text here, as the lookup of the flag does not depend on it.
  pulled(db, "c-1", "CUST-1", 1, std::nullopt, "t");
  pulled(db, "c-2", "CUST-2", 0, std::nullopt, "t");
  pulled(db, "c-3", "CUST-3", std::nullopt, std::nullopt, "t");
  struct Case {
    const char* local_id;
    std::optional<std::string_view> erp_name;
    std::optional<bool> want;
  };
  // In the second case the local id finds c-2 with flag 0 and the server name finds CUST-1 with
  // flag 1; the answer false shows that c-2 was used. An empty result stands both for a NULL flag
  // and for no matching customer, so callers cannot tell these apart.
  const Case cases[] = {
      {"", "CUST-1", true},        // by server name only
      {"c-2", "CUST-1", false},    // two rows match: the local id wins
      {"c-1", std::nullopt, true},
      {"c-3", std::nullopt, std::nullopt},  // NULL flag
      {"", std::nullopt, std::nullopt},
      {"nobody", "NOBODY", std::nullopt},
  };
  for (const auto& c : cases) {
    auto f = credit_flag(db.conn(), c.local_id, c.erp_name);
    ASSERT_TRUE(f);
    EXPECT_EQ(*f, c.want) << c.local_id << " / " << (c.erp_name ? *c.erp_name : "none");
  }
}

TEST(Customers, GroupAsStoredUnlessBlank) {
  TestDb db;
  struct Case {
    std::optional<std::string> stored;
    std::optional<std::string> want;
  };
  // Blanks only decide whether there is a group at all; a group with other text keeps its
  // surrounding spaces, so " VIP " is not trimmed.
  const Case cases[] = {{"   ", std::nullopt}, {" VIP ", " VIP "}, {std::nullopt, std::nullopt}, {"", std::nullopt}};
  int n = 0;
  for (const auto& c : cases) {
    const std::string id = "c-" + std::to_string(++n);
    insert(db, local_customer(id));
    // Written with SQL so that blank, empty and NULL values reach the column exactly as given.
    ASSERT_TRUE(db.conn().execute("UPDATE customer SET customer_group = ?2 WHERE local_id = ?1", id, c.stored));
    EXPECT_EQ(*customer_group(db.conn(), id), c.want) << id;
  }
  EXPECT_EQ(*customer_group(db.conn(), "missing"), std::nullopt);
}

TEST(Customers, PhoneDigits) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Only the digits 0 to 9 stay, in their order, so the plus sign, spaces, brackets and hyphen all
  // go. Text without such digits gives an empty string.
  const Case cases[] = {
      {"+968 (9123) 45-67", "96891234567"},
      {"\u0660\u0661\u0662\u0663 55", "55"},  // Arabic-Indic digits are dropped
      {"no digits", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(phone_digits(c.in), c.out) << c.in;
}

TEST(Customers, FacilityPendingWindow) {
  struct Case {
    const char* what;
    const char* state;
    std::chrono::seconds age;
    std::optional<std::string> origin;
    std::optional<std::string> erp_name;
    std::optional<std::string> error_code;
    const char* aggregate_suffix;
    bool want;
  };
  // An event counts as pending when it was queued by this till (no origin device), is for this
  // customer and is at most 24 hours old. A done event still counts while it has neither a server
  // name nor an error code, since its outcome is not known. The limit is inclusive: 24 x 3600 =
  // 86'400 seconds is inside, 86'401 is outside.
  const Case cases[] = {
      {"fresh pending event", "pending", 10s, {}, {}, {}, "c-1", true},
      {"just inside 24 hours", "retry", 86'400s, {}, {}, {}, "c-1", true},
      {"24 hours and a second old", "pending", 86'401s, {}, {}, {}, "c-1", false},
      {"relayed for another till", "pending", 10s, "till-2", {}, {}, "c-1", false},
      {"refused or dismissed", "done", 10s, {}, {}, "dismissed", "c-1", false},
      {"confirmed", "done", 10s, {}, "CUST-1", {}, "c-1", false},
      {"sent without a final word", "done", 10s, {}, {}, {}, "c-1", true},
      {"another customer", "pending", 10s, {}, {}, {}, "c-2", false},
  };
  for (const auto& c : cases) {
    // A new database for each case, so the answer can come only from the one event queued below.
    TestDb db;
    const std::string created = clock::iso(db.clock().now() - c.age);
    queue_event(db, "e-1", std::string(kFacilityIdPrefix) + c.aggregate_suffix, c.state, created, c.origin,
                c.erp_name, c.error_code);
    // The id is passed with spaces around it and must still match the event stored for c-1.
    auto p = facility_pending(db.conn(), std::string_view("  c-1 "), db.clock().now());
    ASSERT_TRUE(p) << c.what;
    EXPECT_EQ(*p, c.want) << c.what;
  }
  TestDb db;
  // The event's id is the prefix plus a blank, so a lookup that did not rule out blank ids could
  // match it. A blank or absent customer id must give false.
  queue_event(db, "e-1", std::string(kFacilityIdPrefix) + " ");
  EXPECT_FALSE(*facility_pending(db.conn(), std::string_view("  "), db.clock().now()));
  EXPECT_FALSE(*facility_pending(db.conn(), std::nullopt, db.clock().now()));
}

TEST(Customers, LimitLeavesUpdatedAtAlone) {
  TestDb db;
  insert(db, local_customer("c-1"));
  // With the insert at time T, the flag is written at T+1s and the limit at T+2s. So updated_at
  // must be T+1s and the limit's own time T+2s; had the limit write touched updated_at, the two
  // would be equal and the last time check would fail.
  enable(db, "e-1", "c-1", 5000);
  auto applied = db.conn().query_text("SELECT applied_updated_at FROM facility_undo WHERE event_id = 'e-1'");
  auto updated = db.conn().query_text("SELECT updated_at FROM customer WHERE local_id = 'c-1'");
  auto limit_at = db.conn().query_text("SELECT credit_limit_updated_at FROM customer WHERE local_id = 'c-1'");
  ASSERT_TRUE(applied && *applied && updated && *updated && limit_at && *limit_at);
  EXPECT_EQ(**applied, **updated);
  EXPECT_NE(**limit_at, **updated);  // the limit was set a second after the flag
  EXPECT_EQ(facility_of(db, "c-1").enabled, 1);
  EXPECT_EQ(facility_of(db, "c-1").limit, 5000);
}

TEST(Customers, RefusalPutsBackEvenNulls) {
  TestDb db;
  insert(db, local_customer("c-1"));  // no flag, no limit, no limit time
  const Facility before = facility_of(db, "c-1");
  ASSERT_EQ(before, (Facility{}));
  enable(db, "e-1", "c-1", 5000);
  // The undo must write NULL back where the column was NULL, not 0 or false, and then drop its
  // undo row.
  ASSERT_TRUE(undo_refused_facility(db.conn(), "e-1"));
  EXPECT_EQ(facility_of(db, "c-1"), before);
  EXPECT_EQ(*db.conn().query_int64("SELECT COUNT(*) FROM facility_undo"), 0);
  // A second refusal of the same event, or of one that changed nothing here, does nothing.
  ASSERT_TRUE(undo_refused_facility(db.conn(), "e-1"));
  ASSERT_TRUE(undo_refused_facility(db.conn(), "unknown"));
  EXPECT_EQ(facility_of(db, "c-1"), before);
}

TEST(Customers, PullAfterEnableWinsOverRefusal) {
  TestDb db;
  pulled(db, "c-1", "CUST-1", 0, 100, "2026-01-05T07:00:00.000Z");
  enable(db, "e-1", "c-1", 5000);
  // A pull after the enable brings newer server values: the row goes from 0/100 to 1/5000 by the
  // enable and to 1/7000 by the pull. Putting back 0/100 on refusal would overwrite what the
  // server said last.
  pulled(db, "c-1", "CUST-1", 1, 7000, "2026-01-05T09:00:00.000Z");
  ASSERT_TRUE(undo_refused_facility(db.conn(), "e-1"));
  // The extra parentheses are needed because the macro would otherwise split the braces at their
  // commas.
  EXPECT_EQ(facility_of(db, "c-1"), (Facility{1, 7000, "2026-01-05T09:00:00.000Z"}));
}

TEST(Customers, LaterEnableInheritsWhatARefusalPutsBack) {
  TestDb db;
  pulled(db, "c-1", "CUST-1", 0, 100, "2026-01-05T07:00:00.000Z");
  const Facility before_a = facility_of(db, "c-1");
  enable(db, "A", "c-1", 5000);
  // B's undo row is saved while A's values are in place, so at this point it would put back a
  // limit of 5000.
  enable(db, "B", "c-1", 9000);
  const Facility after_b = facility_of(db, "c-1");
  ASSERT_EQ(after_b.limit, 9000);

  // Refusing A while B stands on top changes only B's undo row, from 1/5000 to 0/100. Without that
  // hand-over, refusing B next would bring back 5000, the limit that had itself been refused.
  ASSERT_TRUE(undo_refused_facility(db.conn(), "A"));
  EXPECT_EQ(facility_of(db, "c-1"), after_b);  // B's values stay
  EXPECT_EQ(undo_values(db, "B"), before_a);   // B now puts back what was there before A

  ASSERT_TRUE(undo_refused_facility(db.conn(), "B"));
  EXPECT_EQ(facility_of(db, "c-1"), before_a);
}

TEST(Customers, UndoRowNeedsTheCustomer) {
  TestDb db;
  // Without the customer there is nothing to save: the call succeeds and writes no row. The
  // updates below likewise succeed without touching anything.
  ASSERT_TRUE(save_facility_undo(db.conn(), "e-1", "missing"));
  EXPECT_EQ(*db.conn().query_int64("SELECT COUNT(*) FROM facility_undo"), 0);
  ASSERT_TRUE(set_credit_enabled(db.conn(), "missing", db.clock().now()));
  ASSERT_TRUE(set_local_limit(db.conn(), "missing", 5, db.clock().now()));
  ASSERT_TRUE(mark_facility_applied(db.conn(), "e-1"));

  insert(db, local_customer("c-1"));
  ASSERT_TRUE(save_facility_undo(db.conn(), "e-2", "c-1"));
  // One undo row per event: a second save fails, so the values recorded first cannot be replaced
  // by ones the event itself wrote.
  auto twice = save_facility_undo(db.conn(), "e-2", "c-1");
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().message.rfind("database error: ", 0), 0u);
}

}  // namespace
}  // namespace pos_core::repo::customer
