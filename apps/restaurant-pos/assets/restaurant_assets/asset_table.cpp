/*
 * Looks up embedded files by binary search and unpacks them on request. `find` and `all` both pass
 * stored rows through `view_of`, which joins an entry to its body and returns views into the
 * static tables, so the compressed bytes aren't copied. Memory for a file's contents is allocated
 * only in `decompress`, which takes the `Asset` that a lookup returned.
 */
#include "restaurant_assets/asset_table.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "restaurant_assets/asset_table_data.hpp"

namespace restaurant_assets::asset_table {
namespace {

Asset view_of(const data::StoredEntry& e) {
  const data::StoredBody& b = data::bodies[e.body];
  return Asset{
      .path = e.path,
      .mime = e.mime,
      .brotli = std::string_view(b.brotli, b.brotli_size),
      .size = b.size,
      .body = e.body,
  };
}

}  // namespace

std::optional<Asset> find(std::string_view path) {
  const data::StoredEntry* first = data::entries;
  const data::StoredEntry* last = data::entries + data::entry_count;
  // Gives the first entry not less than `path`, which works only while the entries stay in byte
  // order.
  const data::StoredEntry* it = std::lower_bound(
      first, last, path, [](const data::StoredEntry& e, std::string_view p) { return std::string_view(e.path) < p; });
  // The search may stop at a neighbour: "/index.htm" can land on "/index.html", and this
  // comparison turns that into no result.
  if (it == last || std::string_view(it->path) != path) return std::nullopt;
  return view_of(*it);
}

std::vector<Asset> all() {
  std::vector<Asset> out;
  out.reserve(data::entry_count);
  for (std::size_t i = 0; i < data::entry_count; ++i) out.push_back(view_of(data::entries[i]));
  return out;
}

std::size_t body_count() { return data::body_count; }

pos_core::Result<std::string> decompress(const Asset& asset) {
  std::string out(asset.size, '\0');
  // In: the room in the buffer. Out: the bytes written, so a stream that ends short is caught
  // below.
  std::size_t decoded = asset.size;
  // An empty file still has a (tiny) Brotli stream; a zero-sized buffer needs a valid pointer.
  std::uint8_t spare = 0;
  std::uint8_t* dest = asset.size == 0 ? &spare : reinterpret_cast<std::uint8_t*>(out.data());
  const BrotliDecoderResult r = BrotliDecoderDecompress(
      asset.brotli.size(), reinterpret_cast<const std::uint8_t*>(asset.brotli.data()), &decoded, dest);
  if (r != BROTLI_DECODER_RESULT_SUCCESS || decoded != asset.size) {
    return pos_core::error::fail(pos_core::error::internal(
        std::string("embedded asset ") + std::string(asset.path) + " could not be decompressed"));
  }
  return out;
}

std::string_view content_security_policy() {
  return "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; font-src 'self' data:; "
         "connect-src ipc: http://ipc.localhost";
}

}  // namespace restaurant_assets::asset_table
