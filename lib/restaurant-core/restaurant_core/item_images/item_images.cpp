/*
 * Turns incoming item picture records into stored master records plus picture files beside the
 * database, and reads them back as versions or data URLs. `apply` decodes the thumbnail, writes
 * the file and only then stores the record that names it. `sweep` goes the other way: it gathers
 * the names in the stored records and deletes the files that none of them uses. `versions` and
 * `images` start from the stored records, not from a listing of the folder. For a database without
 * a file there is no folder, so the thumbnail stays in the record and `images` decodes it from
 * there.
 */
#include "restaurant_core/item_images/item_images.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <system_error>

#include <fmt/format.h>

#include "pos_core/base/base64.hpp"
#include "pos_core/base/text.hpp"
#include "pos_core/expenses/photos.hpp"
#include "pos_core/json/schema.hpp"
#include "pos_core/logging/log.hpp"
#include "restaurant_core/item_images/pictures.hpp"
#include "restaurant_core/store/masters.hpp"
#include "restaurant_core/values.hpp"

namespace restaurant_core::item_images {

namespace json = pos_core::json;
namespace fs = std::filesystem;
namespace logging = pos_core::logging;
using pos_core::db::Connection;

namespace {

constexpr logging::Target kLog{"restaurant_core::item_images"};
constexpr std::size_t kSlugChars = 60;
constexpr std::size_t kVersionChars = 32;

bool ascii_alnum(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// The item code of a record: its "item_code", else its "name".
std::optional<std::string> code_of(const json::Value& record) {
  // A blank or non-text "item_code" counts as absent here, so the name takes over in that case
  // too.
  if (auto code = text(values::member(record, "item_code"))) return code;
  return text(values::member(record, "name"));
}

// Writes the picture as "<name without extension>.part", flushed, then
// renames it to `name`; the system's text on failure.
std::optional<std::string> write_file(const fs::path& folder, const std::string& name, std::string_view bytes) {
  std::error_code ec;
  // An existing folder is no error here, so the first picture creates the folder and later ones
  // reuse it.
  fs::create_directories(folder, ec);
  if (ec) return ec.message();
  const fs::path final_path = folder / name;
  fs::path part = final_path;
  // The partial file lies in the same folder as the final one, so the rename stays within one file
  // system and a reader finds no half-written file under the final name.
  part.replace_extension(".part");
  if (auto failure = pos_core::expenses::photos::write_private(part, bytes)) return failure;
  fs::rename(part, final_path, ec);
  if (ec) {
    fs::remove(part, ec);
    return ec.message();
  }
  return std::nullopt;
}

// None means the file could not be opened or read; an empty file gives an empty string instead,
// which `images` then drops because `mime_of` finds no type in it.
std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

}  // namespace

pos_core::json::schema::Schema item_image_schema() {
  // The lambda needs its own using-declaration for the schema's `text`: with the using-directive
  // alone, lookup would stop at this namespace's `text(const json::Value*)`.
  return pos_core::json::schema::named("ItemImage", [] {
    using namespace pos_core::json::schema;
    using pos_core::json::schema::text;
    return object({field("itemCode", text()), field("version", text()), field("dataUrl", text()), field("kind", text())});
  });
}

// The member names must match the fields of `item_image_schema`; change both together.
json::Value to_json(const ItemImage& image) {
  json::Value o = json::Value::object();
  o.push_member("itemCode", image.item_code);
  o.push_member("version", image.version);
  o.push_member("dataUrl", image.data_url);
  o.push_member("kind", image.kind);
  return o;
}

std::optional<std::string> text(const json::Value* value) { return values::trimmed_text(value); }

std::optional<fs::path> folder_of(Connection& conn) {
  const fs::path db = conn.file_path();
  if (db.empty()) return std::nullopt;
  return db.parent_path() / kFolder;
}

std::string file_name(std::string_view code, std::string_view version, std::string_view mime) {
  std::string slug;
  std::size_t chars = 0;
  // `chars` counts characters while `i` counts bytes. The lead byte gives the length of a UTF-8
  // sequence, so three two-byte Arabic letters become "___" and not six underscores. A sequence
  // cut off at the end only moves `i` past the size, which ends the loop.
  for (std::size_t i = 0; i < code.size() && chars < kSlugChars; ++chars) {
    const unsigned char c = static_cast<unsigned char>(code[i]);
    std::size_t length = 1;
    if (c >= 0xF0) length = 4;
    else if (c >= 0xE0) length = 3;
    else if (c >= 0xC0) length = 2;
    slug += (length == 1 && (ascii_alnum(code[i]) || code[i] == '-')) ? code[i] : '_';
    i += length;
  }
  std::string kept;
  for (char c : version)
    if (ascii_alnum(c) && kept.size() < kVersionChars) kept += c;
  // The hash covers the whole code, not the slug, so codes that share a slug still get different
  // names: "A/B" gives "A_B-a0b010e1" and "A?B" gives "A_B-a0df1cf1".
  const auto hash = static_cast<std::uint32_t>(values::fnv1a64(code));
  return fmt::format("{}-{:08x}-{}.{}", slug, hash, kept, mime == kPng ? "png" : "jpg");
}

std::optional<Picture> decode(std::string_view encoded) {
  auto bytes = pos_core::base64::decode(pos_core::text::trim(encoded));
  // The size limit is checked before the picture decoders see the bytes.
  if (!bytes || bytes->empty() || bytes->size() > kMaxThumbnail) return std::nullopt;
  const auto mime = readable(*bytes);
  if (!mime) return std::nullopt;
  return Picture{std::move(*bytes), std::string(*mime)};
}

// A record that is not an object or has no code is skipped as a success, so it does not stop the
// caller. The rest works on a copy, and a thumbnail that does not decode still stores the record,
// only without a picture.
RestResult<void> apply(Connection& conn, const json::Value& record, pos_core::clock::Instant at) {
  if (!record.is_object()) return {};
  const auto code = code_of(record);
  if (!code) return {};
  json::Value copy = record;
  // Taken as a string of its own before the member is erased, because it is decoded and perhaps
  // put back further down.
  const auto thumbnail = text(copy.find("thumbnail"));
  std::erase_if(copy.as_object(), [](const json::Member& m) { return m.key == "thumbnail"; });
  copy.set("item_code", *code);
  if (!copy.find("name")) copy.set("name", *code);
  const auto version = text(copy.find("version"));
  const auto picture = thumbnail ? decode(*thumbnail) : std::nullopt;
  const auto folder = folder_of(conn);
  if (!picture || !version) {
    copy.set("version", json::Value(nullptr));
    copy.set("file", json::Value(nullptr));
  } else {
    copy.set("version", *version);
    copy.set("mime", picture->mime);
    if (!folder) {
      // Without a folder the checked Base64 text goes back into the record, the only place left
      // for it; `images` reads it from there.
      copy.set("thumbnail", *thumbnail);
    } else {
      const std::string name = file_name(*code, *version, picture->mime);
      if (auto failure = write_file(*folder, name, picture->bytes)) {
        kLog.warn(fmt::format("item picture {} not kept: {}", *code, *failure));
        // The version is cleared along with the file, so `versions` does not report a picture that
        // was not kept.
        copy.set("version", json::Value(nullptr));
        copy.set("file", json::Value(nullptr));
      } else {
        copy.set("file", name);
      }
    }
  }
  // Line up the key with what is stored: the name is trimmed, and a blank or non-text name falls
  // back to the code.
  const std::string key = text(copy.find("name")).value_or(*code);
  copy.set("name", key);
  return store::upsert_master(conn, kEntity, copy, at);
}

RestResult<void> forget(Connection& conn, std::string_view name) { return store::delete_master(conn, kEntity, name); }

void sweep(Connection& conn) {
  // Inside a transaction the records may show a change that is later rolled back; deleting by them
  // could remove the file of the record that comes back.
  if (conn.in_transaction()) return;
  const auto folder = folder_of(conn);
  if (!folder) return;
  auto records = store::masters(conn, kEntity);
  // If the records cannot be read, nothing may be deleted: with an empty set of names every file
  // would look unused.
  if (!records) return;
  std::set<std::string> named;
  for (const json::Value& r : *records)
    if (auto file = text(values::member(r, "file"))) named.insert(*file);
  std::error_code ec;
  std::vector<fs::path> stale;
  // Paths are collected first and removed afterwards, so the folder does not change under the
  // iterator. A folder that does not exist sets `ec` and ends the loop at once.
  for (fs::directory_iterator it(*folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!named.contains(name) || it->path().extension() == ".part") stale.push_back(it->path());
  }
  for (const fs::path& p : stale) fs::remove(p, ec);
}

// Looks at the records only: an item whose file has vanished from the folder is still listed here,
// while `images` leaves it out.
RestResult<std::map<std::string, std::string>> versions(Connection& conn) {
  std::map<std::string, std::string> out;
  for (const json::Value& r : TRY(store::masters(conn, kEntity))) {
    const auto code = text(values::member(r, "item_code"));
    const auto version = text(values::member(r, "version"));
    if (!code || !version) continue;
    if (!text(values::member(r, "file")) && !text(values::member(r, "thumbnail"))) continue;
    out[*code] = *version;
  }
  return out;
}

RestResult<std::vector<ItemImage>> images(Connection& conn) {
  const auto folder = folder_of(conn);
  std::vector<ItemImage> out;
  for (const json::Value& r : TRY(store::masters(conn, kEntity))) {
    const auto code = text(values::member(r, "item_code"));
    const auto version = text(values::member(r, "version"));
    if (!code || !version) continue;
    std::optional<std::string> bytes;
    // A named file takes precedence, and if it cannot be read the thumbnail is not tried. Without
    // a folder the name is ignored and the thumbnail is used.
    if (auto file = text(values::member(r, "file")); file && folder) {
      // Only a name `file_name` could have made is opened.
      if (file->find('/') != std::string::npos || file->starts_with(".")) continue;
      bytes = read_file(*folder / *file);
    } else if (auto thumbnail = text(values::member(r, "thumbnail"))) {
      if (auto picture = decode(*thumbnail)) bytes = std::move(picture->bytes);
    }
    if (!bytes) continue;
    // The type comes from the bytes and not from the record's "mime", so the data URL matches its
    // content.
    const auto mime = mime_of(*bytes);
    if (!mime) continue;
    const auto kind = text(values::member(r, "kind"));
    ItemImage image;
    image.item_code = *code;
    image.version = *version;
    image.data_url = "data:" + std::string(*mime) + ";base64," + pos_core::base64::encode(*bytes);
    // "CutOut" in any letter case becomes "cutout"; a missing or unknown kind becomes "photo".
    image.kind = kind && pos_core::text::ascii_lower(*kind) == "cutout" ? "cutout" : "photo";
    out.push_back(std::move(image));
  }
  std::stable_sort(out.begin(), out.end(), [](const ItemImage& a, const ItemImage& b) { return a.item_code < b.item_code; });
  return out;
}

}  // namespace restaurant_core::item_images
