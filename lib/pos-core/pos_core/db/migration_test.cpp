/*
 * These tests hold the migration runner and the built-in migration lists to their contracts. One
 * group compares the carried SQL texts with recorded checksums and header lines, another feeds
 * hand-made history rows to the pure planning and naming functions, and the last runs small
 * batches against in-memory SQLite databases. The database tests read the outcome back through
 * schema_version, sqlite_master or the module history table, so they check what was stored and not
 * only what was returned. Each test builds its own data and connection, so none depends on the
 * order in which they run.
 */
#include "pos_core/db/migration.hpp"

#include <gtest/gtest.h>

#include "pos_core/json/canonical.hpp"
#include "pos_core/db/migrations/core.hpp"
#include "tavelo_testing/fake_clock.hpp"

namespace pos_core::db {
namespace {

// One expected entry of the core list. The checksum is written out as a literal, so an edited text
// cannot bring its own new expectation along.
struct Pin {
  std::int64_t version;
  std::string_view name;
  std::string_view checksum;
};

// Released migrations never change: a failure here means a released text was
// edited. Add a new migration at the end of the list instead.
TEST(MigrationList, CoreChecksumsArePinned) {
  // A migration appended to the core list needs a row here too, in the same position. The versions
  // go from 32 straight to 36, as they do in the list, so after the first 32 rows the version is
  // no longer the index plus one.
  const Pin pins[] = {
      {1, "0001_initial", "8d4c5f8944d2631438b82bef57430da48bd7d12719cd6d7ef1e6ae47e299aeec"},
      {2, "0002_shifts_held_bills", "6c93b3d11dbfeac5c243aff7cc1554346696b946b21d87d064df65733bea1ff7"},
      {3, "0003_cashiers", "6dd668b6e9c5a7c669509e1886ec6eb1c7bf7e316cc42340b576946e8491b0d5"},
      {4, "0004_counter_features", "cad518acd2c0e57f260035d7f7d0fdc763bc8919895547b1a5457824bebd1c72"},
      {5, "0005_promotions", "8e9a333e31271c59bc8e7bac7be417f23fe0f28b1f65d32eb89bca50d4bd4ae4"},
      {6, "0006_fawtara_status", "e179f26be20654fc1da7acd1f18a36424664e42742e0203e85919af93542b0cd"},
      {7, "0007_site_timezone", "34904e840b8138bfab53c3aca8f707a9c46528f0cb2cda7a9b6186bb97002926"},
      {8, "0008_branch_hub", "6b9c6454eb13ed76f821e69eac0e5a8ba3ee6a679e3ad1878653bb60181f8c69"},
      {9, "0009_batches", "957b4de6b67976506349c3e14b068c3f6bf61a0b20d798124004f52e983c0d0d"},
      {10, "0010_item_batch_flags", "e8214f8c8076b659f469188f08530cb9cedc6efafb68b5b2ff923167fc71ece4"},
      {11, "0011_tax_rows", "e4ca9a062bc857410f9e85f2ca01c379947a03f1196e028ebf8f05fdb2c765a1"},
      {12, "0012_payment_terminals", "9223490e658c46726ab90ce4078e9d8911eb5e94c77963e4757f7823f7909145"},
      {13, "0013_whole_number_uoms", "ace608c1d734719208e97676b6d4a9ea6ddc53ecdc9f6070ce69bfa0d6bbdc29"},
      {14, "0014_item_group_name_ar", "eb6d65a52027e8942e6410622e55274ba077409954037ed31f954a9c3590db33"},
      {15, "0015_cashier_roles", "72d8c00e309356faac0b68903b4b0dca99688f2dc482b3cf4aafbe23832b0bd3"},
      {16, "0016_pin_lockout", "ca7f75b6d4f60747d7b0da7b10461d7e1fb38b1c7f3d1b0b7828161f190eef6f"},
      {17, "0017_device_access", "eb62cf94acdf642f2124fcbb7328ab50bdaeeedcd67f9eb218bf35cc75ab5257"},
      {18, "0018_hub_repair_remote_pins", "ac31458b109466d86694cf7d8f22b2f1c978556a82e2e7509ad1096fe6bfd41d"},
      {19, "0019_shift_paid_out", "4e9c4f517107d09425d92c36578b57565290a1dadb3091e0b89ef7bbcd358bad"},
      {20, "0020_cashier_pin_source", "11b68a0e99be82232b9bf0983ac92aabe3f2e62c6a478d1732e830831738a2c8"},
      {21, "0021_expenses", "bd2a766e86ba617b492624e362c5cab9c12091c92e19553fb2937321075766fb"},
      {22, "0022_credit", "0a501e7f13b01dca76788e54999204c4a2dda36425fcb7c8d892f598aeedd9eb"},
      {23, "0023_receive_payment", "cc2a7cec458aa163d9a5f02e2baa6fded25e63fca02db2dfb1b7baae3a22b1e3"},
      {24, "0024_receipt_controls", "fdc6ff2f310881ff912ee1dcadc12f1f500f6d1d57a853a3da912bbda87eba60"},
      {25, "0025_receipt_invoices", "02ff1d6fa6e490c9e960f66f2a97850c2ba7cdccab885f222d70de70f798e34c"},
      {26, "0026_customer_credit_flag", "b658d8e8372984c42bda0c1d62dbd7a4cd15fbdaa1228b3f4891c5def2cbfb33"},
      {27, "0027_customer_location", "46d31fdc374622ce66e577713b6346a2e77d051fe1fc6f6f9a0f740efadf99a5"},
      {28, "0028_customer_credit_overdue", "ff18b634c8c76a1c2fbb48d8ebc6e972b6a54f16bfe1f71fc9af25e4d032cbce"},
      {29, "0029_facility_undo", "a8f69cdd47c8155511426d3c20da87e63002a8d0b2b5261e6d13f1fab92c1e5c"},
      {30, "0030_item_search_writes", "4098d78ddc6add24c63b55da00386b65879b6d751c5fdf3c2aa4395aa191e251"},
      {31, "0031_outbox_counts", "0367fffbf9a85c2db8712bc8728b26d7d79c165ab1654c0bda083b8425e792bd"},
      {32, "0032_outbox_unsent_index", "0d5c8b8c0c062c5112fb2ce25afcde82edcbb9b80e9eefec4c659431b105db82"},
      {36, "0036_outbox_document_index", "971cc560237f917520c834df081fa2c336022b25dfa7bc4afa51d79649ff25a5"},
      {37, "0037_branch_stock_and_search", "fb80334bfc9f7fed6300ef6a1b2dd5f559f83088d565472cbdc335eed77eab64"},
      {38, "0038_outbox_counts_with_sequence", "73cf73391f0e56b3caafa88a2909541b24d64f057fd43d955c0ce28f0fef3d48"},
      {39, "0039_outbox_dependency_mark", "3a3829be9b4629f8cd5959d22bb67f00d6e4d3990e8e31878bf0bf710da95b24"},
      {40, "0040_shift_drawer_share", "fd945ec92696aaa6bd49335169220790a1466a15b8a04eccc6fd7a231ac4563a"},
  };
  const auto& core = migrations::core();
  // The loop below uses one index for both sequences. A differing length must end the test here,
  // or the loop could read past the end of pins.
  ASSERT_EQ(core.size(), std::size(pins));
  for (std::size_t i = 0; i < core.size(); ++i) {
    EXPECT_EQ(core[i].version, pins[i].version);
    EXPECT_EQ(core[i].name, pins[i].name);
    // The digest is taken over the text with CR LF folded, so a checkout that changes line endings
    // still matches. Any other changed byte, even inside an SQL comment, fails and prints the
    // migration's name.
    EXPECT_EQ(checksum(core[i].sql), pins[i].checksum) << core[i].name;
  }
}

// Module names are checked along with the texts because history rows are stored under them. A
// renamed set would no longer find its own rows.
TEST(MigrationList, ModuleSetChecksumsArePinned) {
  auto hub = migrations::hub_push_set();
  EXPECT_EQ(hub.module, "pos_core_hub_push");
  // The size is asserted before element 0 is read, so a set that became empty fails here instead
  // of being indexed out of range.
  ASSERT_EQ(hub.migrations.size(), 1u);
  EXPECT_EQ(hub.migrations[0].name, "0001_push_channel");
  EXPECT_EQ(checksum(hub.migrations[0].sql), "111505a459bb562d11e63c4d9443a2e1b257ad5b011174e51790d80a4a5543b1");

  auto branch = migrations::branch_set();
  EXPECT_EQ(branch.module, "pos_core_branch");
  ASSERT_EQ(branch.migrations.size(), 2u);
  EXPECT_EQ(branch.migrations[0].name, "0001_relay_results_terminal_bootstrap");
  EXPECT_EQ(branch.migrations[1].name, "0002_branch_device_directory");
  EXPECT_EQ(checksum(branch.migrations[0].sql), "b1187358b905e580d507a05e403ecd7a116bdb83e0f11d16c31de7413d54b21b");
  EXPECT_EQ(checksum(branch.migrations[1].sql), "3b7a34305dd7289811d8486c917eadf82f910dbb75fbc853e42a13a14d6ed8a8");
}

// The header form depends on the version and is part of the checksummed text, so the differences
// are kept as exceptions here and not evened out in the SQL.
TEST(MigrationList, TextsOpenWithTheirHeaderLine) {
  const auto& core = migrations::core();
  for (const auto& m : core) {
    // These two texts are required not to carry the common header, so adding one to them fails as
    // well.
    if (m.version == 10 || m.version == 29) {
      EXPECT_FALSE(m.sql.starts_with("-- Tavelo POS local schema")) << m.name;
    } else if (m.version == 1) {
      EXPECT_TRUE(m.sql.starts_with("-- Tavelo POS local schema v1.\n")) << m.name;
    } else {
      // Versions 2 to 16 put a colon after the number and later ones a full stop: 16 expects
      // "v16:" and 17 expects "v17.". The closing mark also keeps a short number from matching a
      // longer one, as "v3" would match "v30".
      std::string head = "-- Tavelo POS local schema v" + std::to_string(m.version) + (m.version <= 16 ? ":" : ".");
      EXPECT_TRUE(m.sql.starts_with(head)) << m.name;
    }
  }
}

TEST(MigrationChecksum, OnlyCrLfPairsAreFolded) {
  std::string lf = "CREATE TABLE a (x);\nCREATE TABLE b (y);\n";
  std::string crlf = "CREATE TABLE a (x);\r\nCREATE TABLE b (y);\r\n";
  EXPECT_EQ(checksum(lf), checksum(crlf));
  // Comparing with the plain SHA-256 of the LF text shows that LF is the form being hashed and
  // that nothing else is mixed into the digest.
  EXPECT_EQ(checksum(lf), json::canonical::sha256_hex(lf));
  EXPECT_NE(checksum("a\rb"), checksum("ab"));       // a lone CR stays
  EXPECT_NE(checksum("a\rb"), checksum("a\nb"));
  // Only the second CR stands directly before the LF, so one pair is folded and the first CR
  // stays. Folding is a single pass: the CR LF it leaves behind is not folded again.
  EXPECT_EQ(checksum("a\r\r\nb"), json::canonical::sha256_hex("a\r\nb"));  // CR CR LF -> CR LF
  EXPECT_NE(checksum(lf), checksum("CREATE TABLE a (x);\nCREATE TABLE b (z);\n"));
  // A SHA-256 digest is 32 bytes, so its hex form has 64 characters even for empty input.
  EXPECT_EQ(checksum("").size(), 64u);
}

TEST(MigrationModuleName, Rule) {
  struct Case {
    std::string name;
    bool valid;
  };
  // The lengths sit on both sides of each limit: 1 and 64 pass, 0 and 65 fail. The last name holds
  // a two-byte UTF-8 letter, whose bytes both lie outside the permitted set.
  const Case cases[] = {
      {"pos_core_branch", true}, {"a", true}, {"rest_2", true}, {std::string(64, 'x'), true},
      {"Pos_core", false}, {"pos-core", false}, {"", false}, {std::string(65, 'x'), false},
      {"pos core", false}, {"caf\xc3\xa9", false},
  };
  for (const auto& c : cases) EXPECT_EQ(valid_module(c.name), c.valid) << c.name;
}

TEST(MigrationModuleName, DebugQuoted) {
  EXPECT_EQ(debug_quoted("Bad-Name"), "\"Bad-Name\"");
  // The quote, the backslash and the line feed each become a two-character escape inside the added
  // outer quotes, so a name with control characters still prints on one line.
  EXPECT_EQ(debug_quoted("a\"b\\c\n"), "\"a\\\"b\\\\c\\n\"");
}

// The smallest list that has a first, a middle and a last migration, which the gap cases need. The
// string views point at literals, which live as long as the program, so copies of the vector stay
// valid.
std::vector<Migration> three() {
  return {{1, "0001_a", "CREATE TABLE a (x);"}, {2, "0002_b", "CREATE TABLE b (x);"},
          {3, "0003_c", "CREATE TABLE c (x);"}};
}

// Builds the row that a correct earlier run would have recorded for this migration. The name is
// copied because a history row owns its strings while a migration only views them.
HistoryRow row(const Migration& m) { return {m.version, std::string(m.name), checksum(m.sql)}; }

TEST(MigrationPending, TailIsPendingInOrder) {
  auto known = three();
  auto p = pending({row(known[0])}, known, "");
  ASSERT_TRUE(p) << p.error().message;
  ASSERT_EQ(p->size(), 2u);
  EXPECT_EQ((*p)[0].version, 2);
  EXPECT_EQ((*p)[1].version, 3);
  // A complete history is a success with an empty list, not an error. That is the normal case when
  // an up-to-date database is opened.
  auto none = pending({row(known[0]), row(known[1]), row(known[2])}, known, "");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

TEST(MigrationPending, RefusesWithLabelledMessages) {
  auto known = three();
  struct Case {
    std::vector<HistoryRow> rows;
    std::string label;
    std::string message;
  };
  // The rows cover the three refusals. Version 4 or 7 is not among the known 1 to 3; a different
  // text for version 1 gives another checksum; rows 1 and 3 leave 2 pending below the highest
  // applied version, as row 2 alone leaves 1. The renamed row also shows that the mismatch message
  // takes the name from the history and not from the known list, where it is 0001_a.
  const Case cases[] = {
      {{row(known[0]), {4, "0004_future", "x"}}, "", "database schema version 4 (0004_future) is newer than this app supports"},
      {{{1, "0001_renamed", checksum("CREATE TABLE a (y);")}}, "", "migration 0001_renamed checksum mismatch; refusing to open the database"},
      {{row(known[0]), row(known[2])}, "", "migration history has gaps; refusing to migrate"},
      {{row(known[1])}, "mod: ", "mod: migration history has gaps; refusing to migrate"},
      {{{7, "0007_x", "y"}}, "mod: ", "mod: database schema version 7 (0007_x) is newer than this app supports"},
  };
  for (const auto& c : cases) {
    auto p = pending(c.rows, known, c.label);
    ASSERT_FALSE(p) << c.message;
    EXPECT_EQ(p.error().kind, ErrorKind::Internal);
    EXPECT_EQ(p.error().message, c.message);
  }
}

// A recorded migration is recognised by version and checksum alone. The differing name is accepted
// and versions 2 and 3 stay pending.
TEST(MigrationPending, StoredNameIsNotCompared) {
  auto known = three();
  auto p = pending({{1, "0001_other_name", checksum(known[0].sql)}}, known, "");
  ASSERT_TRUE(p) << p.error().message;
  EXPECT_EQ(p->size(), 2u);
}

TEST(MigrationApply, FailingStepLeavesNothingOfItself) {
  tavelo_testing::FakeClock clock;
  auto conn = Connection::open_memory();
  ASSERT_TRUE(conn);
  // The first three are committed in a run of their own, so the second run has only version 4 to
  // apply and whatever changes afterwards comes from that one.
  ASSERT_TRUE(migrate_with(*conn, three(), {}, clock));
  std::vector<Migration> known = three();
  // Only the third statement fails. The new table and the inserted row before it have already
  // taken effect by then, so the checks below can tell a real rollback from a batch that never
  // started.
  known.push_back({4, "0004_broken", "CREATE TABLE d (x); INSERT INTO a VALUES (1); INSERT INTO nowhere VALUES (1);"});
  auto r = migrate_with(*conn, known, {}, clock);
  ASSERT_FALSE(r);
  // The message names the migration and then carries SQLite's own error text.
  EXPECT_EQ(r.error().message, "migration 0004_broken failed: no such table: nowhere");
  EXPECT_EQ(*schema_version(*conn), 3);
  // SQLite undoes schema changes on rollback like any other write, so table d must be gone as well
  // as the row in a.
  EXPECT_EQ(*conn->query_int64("SELECT COUNT(*) FROM sqlite_master WHERE name = 'd'"), 0);
  EXPECT_EQ(*conn->query_int64("SELECT COUNT(*) FROM a"), 0);
  // The failed run must also close the transaction it opened, or the write lock would stay with
  // this connection.
  EXPECT_FALSE(conn->in_transaction());
}

TEST(MigrationApply, HookRunsOnlyWhenSomethingIsPendingOnAHistory) {
  tavelo_testing::FakeClock clock;
  auto conn = Connection::open_memory();
  ASSERT_TRUE(conn);
  int calls = 0;
  // The hook only counts its calls and reports success, so the runs go on as they would without
  // it.
  BeforeMigrate hook = [&](Connection&) -> Result<void> {
    ++calls;
    return {};
  };
  auto known = three();
  std::vector<Migration> first(known.begin(), known.begin() + 1);
  ASSERT_TRUE(migrate_with(*conn, first, hook, clock));
  EXPECT_EQ(calls, 0);  // empty history
  ASSERT_TRUE(migrate_with(*conn, known, hook, clock));
  // Two migrations were pending, yet the count rises by one: the hook runs once for a run, not
  // once for each migration.
  EXPECT_EQ(calls, 1);
  ASSERT_TRUE(migrate_with(*conn, known, hook, clock));
  EXPECT_EQ(calls, 1);  // nothing pending
}

TEST(MigrationApply, HookFailureStopsBeforeAnything) {
  tavelo_testing::FakeClock clock;
  auto conn = Connection::open_memory();
  ASSERT_TRUE(conn);
  auto known = three();
  // Version 1 is applied first because the hook is skipped on an empty history, and the failure
  // below would then never occur.
  ASSERT_TRUE(migrate_with(*conn, {known[0]}, {}, clock));
  BeforeMigrate hook = [](Connection&) -> Result<void> { return error::fail(error::io("disk full")); };
  auto r = migrate_with(*conn, known, hook, clock);
  ASSERT_FALSE(r);
  // The hook's error comes back unchanged, without the "migration ... failed" wording, since no
  // migration had been started.
  EXPECT_EQ(r.error().message, "io error: disk full");
  EXPECT_EQ(*schema_version(*conn), 1);
}

TEST(MigrationModule, RecordsUnderTheModuleAndChecksTheName) {
  tavelo_testing::FakeClock clock;
  auto conn = Connection::open_memory();
  ASSERT_TRUE(conn);
  MigrationSet set{"shop", three()};
  ASSERT_TRUE(migrate_module(*conn, set, {}, clock));
  auto st = conn->prepare("SELECT module, version, name, checksum, applied_at FROM module_migration_history ORDER BY version");
  ASSERT_TRUE(st);
  int n = 0;
  while (*st->step()) {
    EXPECT_EQ(st->text(0), "shop");
    EXPECT_EQ(st->int64(1), n + 1);
    // Rows arrive by version and the set counts 1, 2, 3, so row n belongs to migrations[n].
    EXPECT_EQ(st->text(3), checksum(set.migrations[n].sql));
    // The stamp comes from the clock passed in, not from the system or from SQLite, which is why a
    // fixed value can be expected for each row.
    EXPECT_EQ(st->text(4), "2026-01-05T07:08:09.000Z");
    ++n;
  }
  // Without this count the test would also pass if the query returned no rows and the loop body
  // never ran.
  EXPECT_EQ(n, 3);

  auto bad = migrate_module(*conn, MigrationSet{"Bad-Name", three()}, {}, clock);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "invalid migration module \"Bad-Name\"");

  // The module name must stay "shop" so that the rows recorded above are found. Under another name
  // the history would be empty and nothing would be compared.
  MigrationSet changed{"shop", three()};
  // Only the middle text changes. Version 1 still matches, and the error must name version 2 with
  // the module as its prefix, even though nothing is pending.
  changed.migrations[1].sql = "CREATE TABLE b (changed);";
  auto mismatch = migrate_module(*conn, changed, {}, clock);
  ASSERT_FALSE(mismatch);
  EXPECT_EQ(mismatch.error().message, "shop: migration 0002_b checksum mismatch; refusing to open the database");
}

}  // namespace
}  // namespace pos_core::db
