// Bill photos: the decoder of a photo sent as Base64 text, and the files
// an expense keeps next to its database in the folder "expense-photos".
//
// What callers may rely on:
// - `decode` reads only the content: strict Base64 (trimmed at both ends),
//   then at least three bytes starting FF D8 FF, then at most `max_bytes`.
//   A text longer than `max_bytes` needs in Base64 is refused by its length
//   before anything is decoded. Refusals are Validation "The bill photo
//   does not read as a picture", "The bill photo must be a JPEG picture"
//   and "The bill photo is too big (<KB> KB at most)".
// - File names come only from the local id's stem (its first 64
//   characters, each other than an ASCII letter, digit or "-" made "_"),
//   so no name can leave the folder. The folder is 0700, the files 0600,
//   and a file is never opened through a symbolic link.
// - `keep_photo` writes the staged file and flushes it and its folder to
//   disk before it returns, so a committed row never lacks its bytes;
//   `promote` (after the commit) renames it into place and never fails.
// - A database without a file (in memory) has no folder: the photo is
//   dropped with a warning and the expense is stored without it.
//
// Run inside the caller's database task (the connection's lock held), so
// file operations of one till never overlap.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "pos_core/base/error.hpp"
#include "pos_core/db/connection.hpp"
#include "pos_core/expenses/record.hpp"

namespace pos_core::expenses {

namespace photos {

inline constexpr std::string_view kFolder = "expense-photos";
inline constexpr std::string_view kNotPicture = "The bill photo does not read as a picture";
inline constexpr std::string_view kNotJpeg = "The bill photo must be a JPEG picture";

Result<std::string> decode(std::string_view text, std::uint64_t max_bytes);

std::optional<std::filesystem::path> dir_of(db::Connection& conn);
std::string stem_of(std::string_view local_id);
std::string file_name(std::string_view local_id);
std::string part_name(std::string_view local_id, std::string_view digest);

// Renames the staged file of (local id, digest) to the final name; a
// missing staged file does nothing, a failed rename is logged.
void promote(db::Connection& conn, std::string_view local_id, std::string_view digest);

// On the outlet hub: whether the hub's outbox holds a "POS Expense" event of
// this expense that the calling device itself pushed (the one check before
// a paired till's photo is relayed).
Result<bool> relayed_for(db::Connection& conn, std::string_view local_id, std::string_view device_id);

// Writes `bytes` to `path` (0600, no link followed, replacing a plain
// file) and flushes the file and its folder; the system's error text on
// failure.
std::optional<std::string> write_private(const std::filesystem::path& path, std::string_view bytes);

}  // namespace photos

// Stages the photo for the row being written and sets its digest and
// state "pending"; Internal "the bill photo was not kept: <why>".
Result<void> keep_photo(db::Connection& conn, ExpenseRow& row, const std::optional<std::string>& bytes);

// After the row is written: a new photo starts with no attempts and no
// error (on the host's table).
Result<void> new_photo_tries(db::Connection& conn, std::string_view table, const ExpenseRow& row, bool photo_given);

}  // namespace pos_core::expenses
