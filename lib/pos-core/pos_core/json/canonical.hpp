// The canonical JSON form and SHA-256 digests.
//
// The same value always gives the same bytes: object members sorted by key
// bytes (one per key; of a repeated key the last wins), no white space,
// two-character escapes for \b \t \n \f \r \" \\ and \u00xx for the other
// control characters, everything else as UTF-8. Outbox payloads are stored in
// this form beside sha256_hex of exactly those bytes, and peers recompute the
// digest, so the form must never change.
//
// Pure functions; safe from any thread.
#pragma once

#include <string>
#include <string_view>

#include "pos_core/json/value.hpp"

namespace pos_core::json::canonical {

// Appends the canonical text of `value` to `out`.
void write_value(const json::Value& value, std::string& out);
// Appends `text` as a canonical JSON string, quotes included.
void write_str(std::string_view text, std::string& out);
// The canonical text of `value`.
std::string to_string(const json::Value& value);

// SHA-256 of `bytes` as 64 lowercase hexadecimal characters.
std::string sha256_hex(std::string_view bytes);

}  // namespace pos_core::json::canonical
