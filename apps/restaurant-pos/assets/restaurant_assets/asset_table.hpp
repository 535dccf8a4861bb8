// The web front ends' files embedded in the executable: a read-only table keyed by the exact
// request path ("/index.html", "/assets/index-….js", "/kds/index.html", …), each entry holding
// its MIME type and its Brotli-compressed bytes, with equal files sharing one stored body.
// The till's build is served from "/", the kitchen display's from "/kds/".
//
// Callers may rely on: lookups are exact and case-sensitive (no normalising of "..", "//",
// query strings or fragments: the caller strips the query and fragment of a request first);
// `decompress` gives the file's bytes exactly as built; the table never changes while the
// program runs, so every function here is safe to call from any thread.
//
// Every page is served with `content_security_policy()` as its Content-Security-Policy
// response header; the pages carry no policy of their own (the kitchen display's files are
// also served to browsers by the outlet hub, which sends the same header).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos_core/base/error.hpp"

namespace restaurant_assets::asset_table {

struct Asset {
  std::string_view path;
  std::string_view mime;
  std::string_view brotli;  // the stored, compressed bytes
  std::size_t size = 0;     // the length of the file once decompressed
  std::size_t body = 0;     // which stored body; equal files share one
};

// The entry for `path`, or none.
std::optional<Asset> find(std::string_view path);

// Every entry, sorted by path.
std::vector<Asset> all();

// The number of distinct stored bodies.
std::size_t body_count();

// The file's bytes. Fails (Internal) only when the stored stream is damaged.
pos_core::Result<std::string> decompress(const Asset& asset);

// The policy every page is served with, as one header value.
std::string_view content_security_policy();

}  // namespace restaurant_assets::asset_table
