// The stored form of the embedded asset table, as the generator writes it.
//
// Only `asset_table.cpp` and the generated source include this; everyone else uses
// `asset_table.hpp`. The entries are sorted by path (byte order) and each names one stored
// body; several entries may name the same body. Immutable data: safe from any thread.
#pragma once

#include <cstddef>

namespace restaurant_assets::asset_table::data {

struct StoredBody {
  const char* brotli;       // the Brotli stream
  std::size_t brotli_size;  // its length in bytes
  std::size_t size;         // the length of the file it decompresses to
};

struct StoredEntry {
  const char* path;  // "/index.html", "/kds/assets/…"
  const char* mime;  // the Content-Type to answer with
  std::size_t body;  // index into `bodies`
};

extern const StoredBody bodies[];
extern const std::size_t body_count;
extern const StoredEntry entries[];
extern const std::size_t entry_count;

}  // namespace restaurant_assets::asset_table::data
