// Menu item pictures kept on this till: the "item_image" master records
// (pulled, or answered by the server when a manager saves a picture) with
// their thumbnails as files in the folder "item-images" beside the database.
//
// - `text(value)`: a string's trimmed text when not blank; none otherwise.
// - `folder_of(conn)`: "<database folder>/item-images"; none for a database
//   without a file (pictures then stay in the records as Base64 text).
// - `file_name(code, version, mime)`: slug (the first 60 characters of the
//   code, each but [A-Za-z0-9-] made "_") + "-" + the low 32 bits of the
//   code's FNV-1a in 8 hexadecimal digits + "-" + the first 32 ASCII letters
//   and digits of the version + ".png" or ".jpg". Nothing else of the code
//   or version reaches a path.
// - `decode(text)`: strict Base64 (trimmed) of 1 to `kMaxThumbnail` bytes
//   that the decoders read as a PNG or JPEG (`pictures::readable`); none
//   otherwise.
// - `apply(conn, record, at)`: stores the record without its "thumbnail":
//   with a decodable thumbnail and a version the file is written (".part",
//   flushed, renamed into place) and named in "file" with "version" and
//   "mime"; otherwise "version" and "file" are null. A failed write is
//   logged ("item picture <code> not kept: <why>") and stored as no
//   picture. Nothing is deleted here: an item's older files stay until
//   `sweep`, so a transaction that rolls back never leaves its committed
//   record without its file.
// - `forget(conn, name)`: a pulled tombstone: the record deleted (its files
//   go at the next `sweep`).
// - `sweep(conn)`: outside a transaction only, deletes every ".part" file
//   and every file no stored record names. Failures are ignored.
// - `versions(conn)`: item code -> version of every record with a picture
//   (a "file" or a "thumbnail"), the later record winning.
// - `images(conn)`: the pictures as data URLs, by item code (stable); a
//   record whose file or thumbnail does not read is left out.
//
// Run inside the caller's database task (the connection's lock held), so
// the file operations of one till never overlap. Failures: the store's.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos_core/base/clock.hpp"
#include "pos_core/db/connection.hpp"
#include "pos_core/json/schema_fwd.hpp"
#include "pos_core/json/value.hpp"
#include "restaurant_core/error.hpp"

namespace restaurant_core::item_images {

inline constexpr std::string_view kEntity = "item_image";
inline constexpr std::string_view kFolder = "item-images";
inline constexpr std::size_t kMaxThumbnail = 524'288;
inline constexpr std::size_t kMaxPicture = 1'048'576;

struct Picture {
  std::string bytes;
  std::string mime;
};

struct ItemImage {
  std::string item_code;
  std::string version;
  std::string data_url;
  std::string kind;
  bool operator==(const ItemImage&) const = default;
};

pos_core::json::Value to_json(const ItemImage& image);
pos_core::json::schema::Schema item_image_schema();

std::optional<std::string> text(const pos_core::json::Value* value);
std::optional<std::filesystem::path> folder_of(pos_core::db::Connection& conn);
std::string file_name(std::string_view item_code, std::string_view version, std::string_view mime);
std::optional<Picture> decode(std::string_view text);

RestResult<void> apply(pos_core::db::Connection& conn, const pos_core::json::Value& record,
                       pos_core::clock::Instant at);
RestResult<void> forget(pos_core::db::Connection& conn, std::string_view name);
void sweep(pos_core::db::Connection& conn);
RestResult<std::map<std::string, std::string>> versions(pos_core::db::Connection& conn);
RestResult<std::vector<ItemImage>> images(pos_core::db::Connection& conn);

}  // namespace restaurant_core::item_images
