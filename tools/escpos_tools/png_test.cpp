/*
 * Checks the PNG code in two ways. Pictures made here go through the writer and back through the
 * reader and must return unchanged. Files assembled by hand, with a chunk builder separate from
 * the writer, feed the reader forms the writer does not produce, such as filtered rows, colour,
 * palettes and faulty data.
 */
#include "escpos_tools/png.hpp"

#include <zlib.h>

#include <gtest/gtest.h>

namespace escpos_tools {
namespace {

GrayImage pattern(std::uint32_t w, std::uint32_t h, bool two_tone) {
  GrayImage img(w, h);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      img.at(x, y) = two_tone ? ((x * 7 + y * 3) % 5 == 0 ? 0 : 255) : static_cast<std::uint8_t>((x * 31 + y * 17 + 1) & 0xFF);
  return img;
}

TEST(Png, RoundTrips) {
  for (bool two_tone : {true, false})
    for (auto [w, h] : {std::pair{1u, 1u}, std::pair{13u, 7u}, std::pair{576u, 40u}}) {
      // The width of 13 leaves padding bits in the last byte of a one-bit row.
      const GrayImage img = pattern(w, h, two_tone);
      const std::string file = encode_png(img);
      // Offset 24 is 8 bytes of signature, 4 of length, 4 of type and 8 of width and height.
      EXPECT_EQ(static_cast<int>(file[24]), two_tone ? 1 : 8);  // bit depth in the header
      auto back = decode_png(file);
      ASSERT_TRUE(back.has_value()) << back.error();
      EXPECT_EQ(*back, img);
    }
}

// A PNG file of raw (already filtered) scanlines, as other programs write them.
std::string file_of(std::uint32_t w, std::uint32_t h, int depth, int colour, const std::string& scanlines,
                    const std::string& palette = "") {
  auto u32 = [](std::uint32_t v) {
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>((v >> shift) & 0xFF);
    return s;
  };
  auto chunk = [&](const std::string& type, const std::string& data) {
    const std::string body = type + data;
    return u32(static_cast<std::uint32_t>(data.size())) + body +
           u32(static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
  };
  uLongf size = compressBound(static_cast<uLong>(scanlines.size()));
  std::string packed(size, '\0');
  compress(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(scanlines.data()),
           static_cast<uLong>(scanlines.size()));
  packed.resize(size);
  std::string header = u32(w) + u32(h);
  header += static_cast<char>(depth);
  header += static_cast<char>(colour);
  header += std::string(3, '\0');
  std::string out("\x89PNG\r\n\x1a\n", 8);
  out += chunk("IHDR", header);
  if (!palette.empty()) out += chunk("PLTE", palette);
  return out + chunk("IDAT", packed) + chunk("IEND", "");
}

TEST(Png, ReadsEveryRowFilter) {
  // Three grey pixels 10, 20, 30 on each row, written with filters 0 to 4:
  // none, sub, up, average, Paeth.
  std::string rows;
  rows += std::string("\x00\x0a\x14\x1e", 4);  // none
  rows += std::string("\x01\x0a\x0a\x0a", 4);  // sub: differences from the left
  rows += std::string("\x02\x00\x00\x00", 4);  // up: same as the row above
  rows += std::string("\x03\x05\x05\x05", 4);  // average: 10-(0+10)/2, 20-(10+20)/2, 30-(20+30)/2
  rows += std::string("\x04\x00\x00\x00", 4);  // Paeth: the pixel above is the best guess
  // Rows 2 to 4 build on the row above, so a mistake in one filter also shows in the rows after
  // it.
  auto img = decode_png(file_of(3, 5, 8, 0, rows));
  ASSERT_TRUE(img.has_value()) << img.error();
  for (std::uint32_t y = 0; y < 5; ++y)
    for (std::uint32_t x = 0; x < 3; ++x) EXPECT_EQ(img->at(x, y), 10 * (x + 1)) << x << "," << y;
  // On a first row Paeth's best guess is the pixel to the left.
  auto first = decode_png(file_of(3, 1, 8, 0, std::string("\x04\x0a\x0a\x0a", 4)));
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->pixels, (std::vector<std::uint8_t>{10, 20, 30}));
}

TEST(Png, ReadsColourAndPaletteFiles) {
  auto rgb = decode_png(file_of(2, 1, 8, 2, std::string("\x00\x00\x00\x00\xff\xff\xff", 7)));
  ASSERT_TRUE(rgb.has_value()) << rgb.error();
  EXPECT_EQ(rgb->pixels, (std::vector<std::uint8_t>{0, 255}));
  auto rgba = decode_png(file_of(1, 1, 8, 6, std::string("\x00\x00\x00\x00\x00", 5)));  // transparent black
  ASSERT_TRUE(rgba.has_value());
  EXPECT_EQ(rgba->pixels, (std::vector<std::uint8_t>{255}));
  // The bits 00001111 are four pixels of entry 0, white, then four of entry 1, black.
  auto pal = decode_png(file_of(8, 1, 1, 3, std::string("\x00\x0f", 2), std::string("\xff\xff\xff\x00\x00\x00", 6)));
  ASSERT_TRUE(pal.has_value()) << pal.error();
  EXPECT_EQ(pal->pixels, (std::vector<std::uint8_t>{255, 255, 255, 255, 0, 0, 0, 0}));
}

TEST(Png, RefusesDamage) {
  std::string file = encode_png(pattern(8, 8, true));
  EXPECT_EQ(decode_png("not a png").error(), "not a PNG file");
  // Losing 20 bytes takes the 12-byte IEND chunk and the last 8 bytes of IDAT.
  EXPECT_FALSE(decode_png(file.substr(0, file.size() - 20)).has_value());
  std::string flipped = file;
  // IDAT starts at offset 33, after the signature and the 25-byte IHDR chunk, so byte 40 is the
  // last letter of its type. The checksum covers the type, so the change is noticed.
  flipped[40] ^= 0x01;
  EXPECT_EQ(decode_png(flipped).error(), "PNG chunk checksum mismatch");
  // The scanline has the right length for one 16-bit pixel, so the format alone is at fault.
  EXPECT_EQ(decode_png(file_of(1, 1, 16, 0, std::string("\x00\x00\x00", 3))).error(), "unsupported PNG pixel format");
  // Two pixels need three bytes with the filter byte. These two inflate without error and fail on
  // the size comparison.
  EXPECT_EQ(decode_png(file_of(2, 1, 8, 0, std::string("\x00\x01", 2))).error(), "PNG image data is damaged");
  EXPECT_EQ(decode_png(file_of(1, 1, 8, 0, std::string("\x07\x01", 2))).error(), "unknown PNG row filter");
}

}  // namespace
}  // namespace escpos_tools
