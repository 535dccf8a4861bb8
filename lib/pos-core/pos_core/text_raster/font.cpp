/*
 * Turns font bytes or a font file into a Font, parsing them with HarfBuzz only to check them and
 * then dropping that parse. Loading reads the whole file and hands the bytes to from_bytes, so
 * both ways in meet the same test before the private constructor runs.
 */
#include "pos_core/text_raster/font.hpp"

#include <hb.h>

#include <fstream>
#include <system_error>

namespace pos_core::text_raster {

namespace {

// A missing table comes back as an empty blob, so its length is the test; the reference is
// released either way.
bool has_table(hb_face_t* face, hb_tag_t tag) {
  hb_blob_t* table = hb_face_reference_table(face, tag);
  const bool present = hb_blob_get_length(table) > 0;
  hb_blob_destroy(table);
  return present;
}

bool usable(const std::string& bytes, std::uint32_t index) {
  if (bytes.empty() || bytes.size() > kMaxFontBytes) return false;
  // The blob borrows the bytes without copying them, and the size limit above keeps the cast to
  // unsigned from cutting the length.
  hb_blob_t* blob = hb_blob_create(bytes.data(), static_cast<unsigned>(bytes.size()),
                                   HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  bool ok = index < hb_face_count(blob);
  if (ok) {
    hb_face_t* face = hb_face_create(blob, index);
    ok = hb_face_get_glyph_count(face) > 0 && has_table(face, HB_TAG('h', 'e', 'a', 'd')) &&
         has_table(face, HB_TAG('c', 'm', 'a', 'p'));
    hb_face_destroy(face);
  }
  hb_blob_destroy(blob);
  return ok;
}

}  // namespace

Result<Font> Font::from_bytes(std::string bytes, std::uint32_t index) {
  if (!usable(bytes, index)) return error::fail(error::validation("The font data is not a usable OpenType font"));
  return Font(std::make_shared<const std::string>(std::move(bytes)), index);
}

Result<Font> Font::load(const std::filesystem::path& path, std::uint32_t index) {
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec) return error::fail(error::io(path.string() + ": " + ec.message()));
  if (size > kMaxFontBytes) return error::fail(error::io(path.string() + ": file too large for a font"));
  std::ifstream in(path, std::ios::binary);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  // A file that shrank since its size was taken fails here; an empty one passes and is refused by
  // from_bytes.
  if (!in.read(bytes.data(), static_cast<std::streamsize>(size)))
    return error::fail(error::io(path.string() + ": read failed"));
  return from_bytes(std::move(bytes), index);
}

}  // namespace pos_core::text_raster
