/*
 * Tests picture names, content checks and the life of kept pictures against a real database
 * folder. The fixture's `keep` sends a record through `apply`, while `files` and `listed` show the
 * two sides that must agree: the folder and what `images` returns. The last two tests belong
 * together: one is a writer that skips itself unless an environment variable is set, and the other
 * starts this same program as that writer, kills it and checks what is left.
 */
#include "restaurant_core/item_images/item_images.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "pos_core/base/base64.hpp"
#include "restaurant_core/item_images/pictures.hpp"
#include "restaurant_core/store/masters.hpp"
#include "restaurant_testing/outlet.hpp"
#include "restaurant_testing/pictures.hpp"

namespace restaurant_core::item_images {
namespace {

namespace json = pos_core::json;
namespace fs = std::filesystem;
using restaurant_testing::jpeg_picture;
using restaurant_testing::png_picture;
using restaurant_testing::with_size;

TEST(ItemPictureNames, FromTheSlugHashAndFilteredVersion) {
  EXPECT_EQ(file_name("Burger 1", "2.5", kJpeg), "Burger_1-c23c54d3-25.jpg");
  EXPECT_EQ(file_name("A/B", "1", kPng), "A_B-a0b010e1-1.png");
  EXPECT_EQ(file_name("A?B", "1", kPng), "A_B-a0df1cf1-1.png");
  // The first 13 characters are "TEA-", eight hash digits and "-", so the rest is the filtered
  // version and the extension.
  EXPECT_EQ(file_name("TEA", "2025-03-09 10:00:00", kJpeg).substr(13), "20250309100000.jpg");
  // Dots and slashes in the code become "_" and those in the version are dropped, so neither can
  // lead out of the folder. The nine characters from position 5 are the hash and its dash; of the
  // 40 nines, 32 remain.
  EXPECT_EQ(file_name("../x", std::string(40, '9') + "/..", kJpeg), "___x-" + file_name("../x", "", kJpeg).substr(5, 9) +
                                                                          std::string(32, '9') + ".jpg");
  EXPECT_EQ(file_name("\xd8\xb4\xd8\xa7\xd9\x8a", "1", kJpeg).substr(0, 4), "___-");
  const std::string long_a = std::string(60, 'A') + "0123456789";
  const std::string long_b = std::string(60, 'A') + "9876543210";
  // Both codes share their first 60 characters and so the whole slug; only the hash of the full
  // code tells the two names apart.
  EXPECT_EQ(file_name(long_a, "1", kJpeg).substr(0, 61), std::string(60, 'A') + "-");
  EXPECT_NE(file_name(long_a, "1", kJpeg), file_name(long_b, "1", kJpeg));
}

// Each case gives two expectations, because `mime_of` looks only at the first bytes while
// `readable` also needs a header the decoder accepts and dimensions within the limits.
TEST(ItemPictureContent, TypesAndTheDecodersRead) {
  const std::string png = png_picture(3, 2);
  const std::string jpeg = jpeg_picture(3, 2);
  struct Case {
    std::string name;
    std::string bytes;
    std::optional<std::string_view> mime;
    std::optional<std::string_view> readable;
  };
  // The size cases sit on both sides of the limits. 8192 is the longest side allowed. 6000 x 6000
  // is 36,000,000 pixels and passes; 6400 x 6400 is 40,960,000 and fails on the total of
  // 40,000,000, though each side is short enough.
  const Case cases[] = {
      {"png", png, kPng, kPng},
      {"jpeg", jpeg, kJpeg, kJpeg},
      {"jpeg start only", "\xFF\xD8\xFF", kJpeg, std::nullopt},
      {"jpeg start and junk", std::string("\xFF\xD8\xFF") + std::string(200, 'x'), kJpeg, std::nullopt},
      {"two bytes", "\xFF\xD8", std::nullopt, std::nullopt},
      {"png signature and junk", png.substr(0, 8) + std::string(100, 'x'), kPng, std::nullopt},
      {"gif", "GIF89a\x01\x00\x01\x00", std::nullopt, std::nullopt},
      {"png 8192 wide", with_size(png, 8192, 1), kPng, kPng},
      {"png 8193 wide", with_size(png, 8193, 1), kPng, std::nullopt},
      {"jpeg 8193 high", with_size(jpeg, 1, 8193), kJpeg, std::nullopt},
      {"jpeg 6000 x 6000", with_size(jpeg, 6000, 6000), kJpeg, kJpeg},
      {"jpeg 6400 x 6400", with_size(jpeg, 6400, 6400), kJpeg, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(mime_of(c.bytes), c.mime);
    EXPECT_EQ(readable(c.bytes), c.readable);
  }
}

TEST(ItemPictureContent, ThumbnailsOfOneTo512KiB) {
  const std::string jpeg = jpeg_picture(2, 2);
  // Zero bytes after the picture fill it up to exactly the limit. It still reads as a JPEG because
  // only the header is decoded.
  const std::string at_limit = jpeg + std::string(kMaxThumbnail - jpeg.size(), '\0');
  // The space and the newline around the text check that `decode` trims before the strict Base64
  // decoding.
  auto kept = decode(" " + pos_core::base64::encode(at_limit) + "\n");
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->mime, kJpeg);
  EXPECT_EQ(kept->bytes.size(), kMaxThumbnail);
  // One byte more, 524,289 in all, is refused.
  EXPECT_FALSE(decode(pos_core::base64::encode(at_limit + '\0')));
  EXPECT_FALSE(decode(""));
  // This works only while the encoded picture ends in "="; if its size were a multiple of three,
  // nothing would be removed and the text would decode.
  std::string unpadded = pos_core::base64::encode(png_picture(1, 1));
  while (unpadded.ends_with("=")) unpadded.pop_back();
  EXPECT_FALSE(decode(unpadded)) << "padding is required";
  EXPECT_FALSE(decode(pos_core::base64::encode("GIF89a\x01\x00\x01\x00")));
}

// Every test gets a new fixture and so its own database. The helpers read the folder and the
// records afresh at each call, so they can be used before and after a sweep or a rollback.
class KeptPictures : public ::testing::Test {
 protected:
  KeptPictures() { restaurant_testing::seed_outlet(db_.conn(), now(), json::Value(nullptr)); }
  pos_core::clock::Instant now() { return db_.clock().now(); }
  fs::path folder() { return db_.dir() / "item-images"; }
  // Names are sorted because a directory is listed in no fixed order; a folder not created yet
  // counts as empty.
  std::vector<std::string> files() {
    std::vector<std::string> out;
    if (!fs::exists(folder())) return out;
    for (const auto& e : fs::directory_iterator(folder())) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  // An absent version or picture is sent as JSON null, which `apply` treats as no picture. A
  // failed assertion here ends only this helper, and the calling test goes on.
  void keep(std::string_view code, std::optional<std::string> version, const std::optional<std::string>& picture,
            std::string_view kind = "photo") {
    json::Value r = json::Value::object();
    r.push_member("name", std::string(code));
    r.push_member("item_code", std::string(code));
    r.push_member("version", version ? json::Value(*version) : json::Value(nullptr));
    r.push_member("thumbnail", picture ? json::Value(pos_core::base64::encode(*picture)) : json::Value(nullptr));
    r.push_member("kind", std::string(kind));
    auto applied = apply(db_.conn(), r, now());
    ASSERT_TRUE(applied) << applied.error().message;
  }
  // One line per picture, such as "A/B 1 photo data:image/png": the URL is cut at the ";" so that
  // expectations stay short and the content is compared separately.
  std::vector<std::string> listed() {
    auto got = images(db_.conn());
    EXPECT_TRUE(got) << got.error().message;
    std::vector<std::string> out;
    if (got)
      for (const auto& i : *got)
        out.push_back(i.item_code + " " + i.version + " " + i.kind + " " + i.data_url.substr(0, i.data_url.find(';')));
    return out;
  }

  restaurant_testing::RestaurantDb db_;
};

// Follows two items through saving, replacing, sweeping and losing their pictures. The kind is
// sent as "CutOut" to show that letter case does not matter.
TEST_F(KeptPictures, FilesBesideTheDatabaseAndTheRecordsWithoutThumbnails) {
  const std::string png = png_picture(4, 4);
  keep("Burger 1", "2.5", jpeg_picture(4, 4), "CutOut");
  keep("A/B", "1", png);
  EXPECT_EQ(files(), (std::vector<std::string>{"A_B-a0b010e1-1.png", "Burger_1-c23c54d3-25.jpg"}));
  auto record = store::master(db_.conn(), kEntity, "Burger 1");
  // The first check is that the lookup succeeded, the second that it found a record.
  ASSERT_TRUE(record && *record);
  EXPECT_EQ((*record)->find("thumbnail"), nullptr);
  EXPECT_EQ(*(*record)->find("file"), json::Value("Burger_1-c23c54d3-25.jpg"));
  EXPECT_EQ(*(*record)->find("mime"), json::Value("image/jpeg"));
  EXPECT_EQ(listed(), (std::vector<std::string>{"A/B 1 photo data:image/png", "Burger 1 2.5 cutout data:image/jpeg"}));
  auto got = images(db_.conn());
  ASSERT_TRUE(got);
  EXPECT_EQ((*got)[0].data_url, "data:image/png;base64," + pos_core::base64::encode(png));
  EXPECT_EQ(versions(db_.conn()), (std::map<std::string, std::string>{{"A/B", "1"}, {"Burger 1", "2.5"}}));

  // A new version is written beside the old one, which goes at the sweep.
  keep("A/B", "2", png);
  // Three files: the Burger picture and versions 1 and 2 of A/B.
  EXPECT_EQ(files().size(), 3u);
  std::ofstream(folder() / "A_B-a0b010e1-3.part") << "half";
  sweep(db_.conn());
  EXPECT_EQ(files(), (std::vector<std::string>{"A_B-a0b010e1-2.png", "Burger_1-c23c54d3-25.jpg"}));

  // No version, a thumbnail that does not read, a removal: no picture.
  keep("A/B", std::nullopt, png);
  // The bytes start like a JPEG but have no readable header, so the record is stored with a null
  // file even though it has a version.
  keep("Burger 1", "3", std::string("\xFF\xD8\xFF") + std::string(64, 'x'));
  EXPECT_EQ(*store::master(db_.conn(), kEntity, "A/B")->value().find("file"), json::Value(nullptr));
  EXPECT_TRUE(versions(db_.conn())->empty());
  EXPECT_TRUE(listed().empty());
  // No record names a file any more, so the sweep empties the folder.
  sweep(db_.conn());
  EXPECT_TRUE(files().empty());
}

// The file of version 2 is written before the rollback and lies beside that of version 1. The
// rollback brings back the record of version 1, which must still find its file; this is why
// `apply` deletes nothing.
TEST_F(KeptPictures, ARolledBackWriteLeavesTheKeptPicture) {
  const std::string old_picture = png_picture(2, 2);
  keep("TEA", "1", old_picture);
  ASSERT_TRUE(db_.conn().exec("BEGIN IMMEDIATE"));
  keep("TEA", "2", png_picture(3, 3));
  sweep(db_.conn());  // inside a transaction: nothing is deleted
  ASSERT_TRUE(db_.conn().exec("ROLLBACK"));
  EXPECT_EQ(listed(), (std::vector<std::string>{"TEA 1 photo data:image/png"}));
  auto got = images(db_.conn());
  EXPECT_EQ((*got)[0].data_url, "data:image/png;base64," + pos_core::base64::encode(old_picture));
  // Outside the transaction the sweep does run, and it removes the file of version 2, which no
  // committed record names.
  sweep(db_.conn());
  EXPECT_EQ(files(), (std::vector<std::string>{file_name("TEA", "1", kPng)}));
}

TEST_F(KeptPictures, ADeletedFileHidesThePictureAndATombstoneForgetsIt) {
  keep("TEA", "1", png_picture(2, 2));
  fs::remove(folder() / file_name("TEA", "1", kPng));
  EXPECT_TRUE(listed().empty());
  // `versions` does not open files, so the item is still listed although its picture is gone.
  EXPECT_EQ(versions(db_.conn())->size(), 1u);
  keep("MILK", "1", png_picture(2, 2));
  ASSERT_TRUE(forget(db_.conn(), "MILK"));
  sweep(db_.conn());
  EXPECT_TRUE(files().empty());
  EXPECT_TRUE(listed().empty());
}

// The writer a crash test kills: when TAVELO_PICTURE_WRITER_DIR names a data
// folder, it saves new pictures of TEA there, one transaction each, until it
// is killed (or after 100,000 saves); otherwise it does nothing.
TEST(PictureWriterChild, SavesUntilKilled) {
  const char* dir = std::getenv("TAVELO_PICTURE_WRITER_DIR");
  if (!dir) GTEST_SKIP() << "run by KeptPictures.AKilledWriterLeavesTheOldPictureOrTheNew";
  tavelo_testing::FakeClock clock;
  pos_core::db::Connection conn = restaurant_testing::open_restaurant(dir, clock);
  // The pictures differ in size and type, so successive saves also switch between ".png" and
  // ".jpg".
  const std::string pictures[] = {png_picture(40, 30), jpeg_picture(64, 48), png_picture(200, 100)};
  for (int i = 1; i <= 100'000; ++i) {
    json::Value r = json::Value::object();
    // No "item_code" is sent, so `apply` takes the code from the name.
    r.push_member("name", "TEA");
    r.push_member("version", std::to_string(i));
    r.push_member("thumbnail", pos_core::base64::encode(pictures[i % 3]));
    // The file is in place before the commit, so a kill between the two leaves an extra file but
    // no committed record without its picture.
    ASSERT_TRUE(conn.exec("BEGIN IMMEDIATE"));
    ASSERT_TRUE(apply(conn, r, clock.now()));
    ASSERT_TRUE(conn.exec("COMMIT"));
  }
}

TEST_F(KeptPictures, AKilledWriterLeavesTheOldPictureOrTheNew) {
  keep("TEA", "0", png_picture(2, 2));
  // The environment list only points into this string, so it must live until the child has been
  // started.
  const std::string var = "TAVELO_PICTURE_WRITER_DIR=" + db_.dir().string();
  std::vector<char*> env;
  for (char** e = environ; *e; ++e) env.push_back(*e);
  env.push_back(const_cast<char*>(var.c_str()));
  env.push_back(nullptr);
  // On Linux this link leads to the running test program, which is started again with a filter
  // that selects only the writer.
  std::string self = fs::read_symlink("/proc/self/exe").string();
  std::string filter = "--gtest_filter=PictureWriterChild.SavesUntilKilled";
  char* argv[] = {self.data(), filter.data(), nullptr};
  pid_t child = 0;
  ASSERT_EQ(posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, env.data()), 0);
  // Wait (bounded) until the writer has saved a few pictures, then kill it mid-stream.
  std::int64_t seen = 0;
  // At most 4000 waits of 5 ms, about 20 seconds. Progress is read through this process's own
  // connection, so it counts only saves the writer has committed.
  for (int tries = 0; tries < 4000 && seen < 25; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    auto v = versions(db_.conn());
    if (v && v->contains("TEA")) seen = std::stoll(v->at("TEA"));
  }
  ::kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // A writer that ended by itself, by a failed assertion or by finishing its loop, would prove
  // nothing about a kill.
  ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended before it was killed";
  EXPECT_GE(seen, 25);

  auto stored = store::master(db_.conn(), kEntity, "TEA");
  ASSERT_TRUE(stored && *stored);
  // Read from the record after the kill, since the writer may have committed more saves after
  // `seen` was last updated.
  const std::string version = (*stored)->find("version")->as_string();
  const std::string file = (*stored)->find("file")->as_string();
  auto got = images(db_.conn());
  ASSERT_TRUE(got);
  ASSERT_EQ(got->size(), 1u) << "the committed record's file is there";
  EXPECT_EQ((*got)[0].version, version);
  const std::string url = (*got)[0].data_url;
  auto bytes = pos_core::base64::decode(url.substr(url.find(',') + 1));
  ASSERT_TRUE(bytes);
  EXPECT_TRUE(readable(*bytes)) << "a whole picture, never a part";
  // Removes the files of earlier versions, a partial file and a finished file whose record was not
  // committed, whichever the kill left behind.
  sweep(db_.conn());
  EXPECT_EQ(files(), (std::vector<std::string>{file}));
}

}  // namespace
}  // namespace restaurant_core::item_images
