/*
 * Checks bill photos from text to file: decoding and its refusals, file names, staging and
 * promoting, and the check before a relay. The staging test is one chain: the digest that
 * keep_photo puts in the row is part of the staged file's name, and promote needs the same local
 * id and digest to find that file. The file tests use a database on disk, as the photo folder lies
 * beside it, except the last, whose database in memory has no folder.
 */
#include "pos_core/expenses/photos.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "pos_core/base/base64.hpp"
#include "pos_core/json/canonical.hpp"
#include "tavelo_testing/file_modes.hpp"
#include "tavelo_testing/test_db.hpp"

namespace pos_core::expenses {
namespace {

// Starts with the three bytes the decoder asks for and is otherwise filler, not a viewable
// picture. `size` must be at least 3, as the three writes are not checked.
std::string jpeg(std::size_t size) {
  std::string bytes(size, 'j');
  bytes[0] = '\xFF';
  bytes[1] = '\xD8';
  bytes[2] = '\xFF';
  return bytes;
}

TEST(BillPhotoDecode, ContentDecidesNeverTheName) {
  struct Case {
    const char* name;
    std::string text;
    std::uint64_t limit;
    const char* refusal;  // nullptr: accepted
  };
  const std::string png = base64::encode("\x89PNG\r\n\x1a\n rest of a picture");
  const std::string at_limit = base64::encode(jpeg(1048576));
  // The first two texts have the same length: 1048576 and 1048577 bytes both take 349526 groups of
  // three, so 1398104 characters. A check by length cannot tell them apart, so the second case
  // tests the size after decoding. The limit is shown in whole KB, rounded down: 1500 / 1024 gives
  // 1. Ten bytes encode to 16 characters ending in "==", so a cut to 15 leaves the padding short.
  const Case cases[] = {
      {"at the limit", at_limit, 1048576, nullptr},
      {"one byte over", base64::encode(jpeg(1048577)), 1048576, "The bill photo is too big (1024 KB at most)"},
      {"small limit", base64::encode(jpeg(1501)), 1500, "The bill photo is too big (1 KB at most)"},
      {"white space around", " \n" + base64::encode(jpeg(10)) + "\r\n ", 1048576, nullptr},
      {"white space inside", base64::encode(jpeg(10)).insert(4, " "), 1048576, "The bill photo does not read as a picture"},
      {"missing padding", base64::encode(jpeg(10)).substr(0, 15), 1048576, "The bill photo does not read as a picture"},
      {"a PNG", png, 1048576, "The bill photo must be a JPEG picture"},
      {"two bytes FF D8", base64::encode("\xFF\xD8"), 1048576, "The bill photo must be a JPEG picture"},
      {"empty", "", 1048576, "The bill photo must be a JPEG picture"},
      // Far longer than the limit needs: refused by its length, never decoded.
      {"huge and not even Base64", std::string(4000, '!'), 1500, "The bill photo is too big (1 KB at most)"},
  };
  for (const auto& c : cases) {
    auto r = photos::decode(c.text, c.limit);
    if (!c.refusal) {
      EXPECT_TRUE(r) << c.name << ": " << r.error().message;
    } else {
      // ASSERT ends the test when a text is wrongly accepted, since the next line reads an error
      // that would not exist.
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error(), error::validation(c.refusal)) << c.name;
    }
  }
}

TEST(BillPhotoNames, OnlyTheStemOfTheLocalId) {
  EXPECT_EQ(photos::file_name("EXP-T01main-9f3c07be51d24a68"), "EXP-T01main-9f3c07be51d24a68.jpg");
  EXPECT_EQ(photos::part_name("EXP-T01main-9f3c07be51d24a68", "3f2a9c00e1b7d455aaaa"),
            "EXP-T01main-9f3c07be51d24a68.3f2a9c00e1b7d455.part");
  // The é is two bytes in UTF-8 but becomes one "_", so replacing goes by character: "../" gives
  // three, and the "/" and é after the x give two.
  EXPECT_EQ(photos::stem_of("../x/\u00e9-1"), "___x__-1");
  EXPECT_EQ(photos::stem_of(std::string(70, 'a')), std::string(64, 'a'));
}

// A missing file reads as an empty string, so a comparison with expected bytes fails.
std::string read(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(BillPhotoFiles, StagedPrivatelyThenPromotedOnce) {
  tavelo_testing::TestDb db;
  ExpenseRow row;
  row.local_id = "EXP-T1-0123456789abcdef";
  const std::string bytes = jpeg(64);
  ASSERT_TRUE(keep_photo(db.conn(), row, std::nullopt));
  EXPECT_EQ(row.photo_state, "none");
  ASSERT_TRUE(keep_photo(db.conn(), row, bytes));
  EXPECT_EQ(row.photo_state, "pending");
  EXPECT_EQ(row.photo_sha256, json::canonical::sha256_hex(bytes));
  const auto dir = db.dir() / "expense-photos";
  const auto staged = dir / photos::part_name(row.local_id, *row.photo_sha256);
  EXPECT_EQ(tavelo_testing::mode_of(dir), 0700);
  EXPECT_EQ(tavelo_testing::mode_of(staged), 0600);
  EXPECT_EQ(read(staged), bytes);
  photos::promote(db.conn(), row.local_id, *row.photo_sha256);
  photos::promote(db.conn(), row.local_id, *row.photo_sha256);  // finds nothing staged: no change
  EXPECT_FALSE(std::filesystem::exists(staged));
  EXPECT_EQ(read(dir / photos::file_name(row.local_id)), bytes);

  // A link in the staged file's place is replaced, never written through.
  const auto target = db.dir() / "elsewhere";
  { std::ofstream(target) << "keep"; }
  // The copy keeps the local id, but other bytes give another digest and so another staged name,
  // where the link can be laid before keep_photo runs.
  ExpenseRow second = row;
  const std::string other = jpeg(32);
  std::filesystem::create_symlink(target, dir / photos::part_name(row.local_id, json::canonical::sha256_hex(other)));
  ASSERT_TRUE(keep_photo(db.conn(), second, other));
  EXPECT_EQ(read(target), "keep");
  EXPECT_EQ(read(dir / photos::part_name(row.local_id, *second.photo_sha256)), other);
}

TEST(BillPhotoRelay, OnlyTheTillThatPushedTheExpense) {
  tavelo_testing::TestDb db;
  ASSERT_TRUE(db.conn().execute(
      "INSERT INTO sync_outbox (event_id, aggregate_type, operation, aggregate_local_id, payload_json, "
      "payload_hash, label, origin_device_id, created_at, updated_at) "
      "VALUES ('e1', 'POS Expense', 'submit', 'EXP-A-1', '{}', 'x', 'l', 'dev-a', 't', 't')"));
  struct Case {
    const char* expense;
    const char* device;
    bool relayed;
  };
  // The second case has the right expense but another device, the third a known device but an
  // expense without an event: both must match.
  const Case cases[] = {{"EXP-A-1", "dev-a", true}, {"EXP-A-1", "dev-b", false}, {"EXP-B-1", "dev-a", false}};
  for (const auto& c : cases) EXPECT_EQ(photos::relayed_for(db.conn(), c.expense, c.device), c.relayed) << c.device;
}

TEST(BillPhotoFiles, NoFolderForADatabaseInMemory) {
  auto conn = db::Connection::open_memory();
  ASSERT_TRUE(conn);
  ExpenseRow row;
  row.local_id = "EXP-T1-0123456789abcdef";
  ASSERT_TRUE(keep_photo(*conn, row, jpeg(8)));
  EXPECT_EQ(row.photo_state, "none");
  EXPECT_FALSE(row.photo_sha256);
}

}  // namespace
}  // namespace pos_core::expenses
