/*
 * Turns grey images into PNG files and back, with zlib doing the deflate work and the checksums.
 * The writer packs the pixels into scanlines, compresses them in one go and wraps the result in
 * three chunks. The reader walks the chunks first, collecting header, palette and compressed
 * bytes, and judges size and format only once the end chunk is reached. It then inflates
 * everything, undoes the row filters top to bottom, since a row may depend on the one above, and
 * reduces each pixel to one grey byte.
 */
#include "escpos_tools/png.hpp"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdlib>

namespace escpos_tools {

namespace {

constexpr std::string_view kSignature("\x89PNG\r\n\x1a\n", 8);
// 67,108,864 pixels. The reader tests this before it sizes any buffer from the header, so a tiny
// file that claims a huge picture is refused without the allocation.
constexpr std::uint64_t kMaxPixels = 64ull << 20;

void put_u32(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}

// Big-endian, as PNG stores its numbers: 00 00 02 40 gives 576. The caller must have checked that
// four bytes exist. The cast to unsigned char keeps bytes from 0x80 up from being sign-extended
// over the higher ones.
std::uint32_t get_u32(std::string_view s, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t k = 0; k < 4; ++k) v = (v << 8) | static_cast<unsigned char>(s[at + k]);
  return v;
}

// The length counts the data alone, while the checksum covers type and data, hence the joined
// body.
void put_chunk(std::string& out, std::string_view type, std::string_view data) {
  put_u32(out, static_cast<std::uint32_t>(data.size()));
  std::string body(type);
  body += data;
  out += body;
  put_u32(out, static_cast<std::uint32_t>(
                   crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

// Picks the neighbour closest to a + b - c; ties go to a, then b, and the order matters for
// matching other PNG programs. With a=10, b=20, c=10 the estimate is 20, so b wins. The arguments
// are ints because the estimate can leave 0..255.
std::uint8_t paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return static_cast<std::uint8_t>(a);
  if (pb <= pc) return static_cast<std::uint8_t>(b);
  return static_cast<std::uint8_t>(c);
}

}  // namespace

std::string encode_png(const GrayImage& image) {
  const bool two_tone =
      std::all_of(image.pixels.begin(), image.pixels.end(), [](std::uint8_t p) { return p == 0 || p == 255; });
  const std::size_t stride = two_tone ? (image.width + 7) / 8 : image.width;
  std::string raw;
  raw.reserve((stride + 1) * image.height);
  for (std::uint32_t y = 0; y < image.height; ++y) {
    raw += '\0';  // no filter
    if (two_tone) {
      for (std::uint32_t x0 = 0; x0 < image.width; x0 += 8) {
        unsigned byte = 0;
        for (std::uint32_t k = 0; k < 8; ++k) {
          // The width test must come first: past the right edge, at() would read the next row. A
          // row 13 wide takes two bytes, the second with five pixels in its high bits and three
          // zero bits of padding.
          const bool white = x0 + k < image.width && image.at(x0 + k, y) == 255;
          byte = (byte << 1) | (white ? 1u : 0u);
        }
        raw += static_cast<char>(byte);
      }
    } else {
      raw.append(reinterpret_cast<const char*>(image.pixels.data()) + static_cast<std::size_t>(y) * image.width,
                 image.width);
    }
  }
  // Goes in as the buffer's capacity and comes back as the length used, which the resize below
  // trims to.
  uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(packed_size, '\0');
  compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size, reinterpret_cast<const Bytef*>(raw.data()),
            static_cast<uLong>(raw.size()), 9);
  packed.resize(packed_size);

  std::string out(kSignature);
  std::string header;
  put_u32(header, image.width);
  put_u32(header, image.height);
  header += static_cast<char>(two_tone ? 1 : 8);  // bit depth
  header += '\0';                                 // greyscale
  header += std::string(3, '\0');                 // deflate, adaptive filters, no interlace
  put_chunk(out, "IHDR", header);
  put_chunk(out, "IDAT", packed);
  put_chunk(out, "IEND", "");
  return out;
}

std::expected<GrayImage, std::string> decode_png(std::string_view file) {
  using Fail = std::unexpected<std::string>;
  // A file shorter than eight bytes fails here too, so the loop starts with at <= file.size() and
  // its subtractions cannot wrap.
  if (file.substr(0, 8) != kSignature) return Fail("not a PNG file");
  std::uint32_t width = 0, height = 0;
  int depth = 0, colour = -1;
  std::string compressed;
  std::vector<std::array<std::uint8_t, 3>> palette;
  bool ended = false;
  for (std::size_t at = 8; !ended;) {
    if (file.size() - at < 12) return Fail("PNG file is cut short");
    const std::uint32_t len = get_u32(file, at);
    // The 12 bytes are length, type and checksum. Subtracting from the known size, rather than
    // adding to len, keeps a huge len from overflowing the test.
    if (len > file.size() - at - 12) return Fail("PNG chunk runs past the end of the file");
    const std::string_view type = file.substr(at + 4, 4);
    const std::string_view data = file.substr(at + 8, len);
    const std::uint32_t crc = get_u32(file, at + 8 + len);
    if (crc != crc32(0, reinterpret_cast<const Bytef*>(file.data() + at + 4), len + 4))
      return Fail("PNG chunk checksum mismatch");
    if (type == "IHDR") {
      if (len != 13) return Fail("bad PNG header");
      width = get_u32(data, 0);
      height = get_u32(data, 4);
      depth = static_cast<unsigned char>(data[8]);
      colour = static_cast<unsigned char>(data[9]);
      if (data[10] != 0 || data[11] != 0) return Fail("unknown PNG compression or filter method");
      if (data[12] != 0) return Fail("interlaced PNG files are not supported");
    } else if (type == "PLTE") {
      for (std::size_t k = 0; k + 2 < data.size(); k += 3)
        palette.push_back({static_cast<std::uint8_t>(data[k]), static_cast<std::uint8_t>(data[k + 1]),
                           static_cast<std::uint8_t>(data[k + 2])});
    } else if (type == "IDAT") {
      // One zlib stream may be split over several IDAT chunks at any byte, so the pieces are
      // joined before inflating.
      compressed.append(data);
    } else if (type == "IEND") {
      ended = true;
    }
    at += 12 + len;
  }
  // A file without an IHDR chunk still has zero width and height and stops here.
  if (width == 0 || height == 0 || static_cast<std::uint64_t>(width) * height > kMaxPixels)
    return Fail("PNG image size out of range");
  std::size_t channels = 0;
  if (colour == 0 && (depth == 1 || depth == 2 || depth == 4 || depth == 8))
    channels = 1;
  else if (colour == 3 && (depth == 1 || depth == 2 || depth == 4 || depth == 8) && !palette.empty())
    channels = 1;
  else if (colour == 2 && depth == 8)
    channels = 3;
  else if (colour == 6 && depth == 8)
    channels = 4;
  else
    return Fail("unsupported PNG pixel format");

  const std::size_t bits_per_pixel = channels * static_cast<std::size_t>(depth);
  const std::size_t stride = (static_cast<std::size_t>(width) * bits_per_pixel + 7) / 8;
  const std::size_t step = std::max<std::size_t>(1, bits_per_pixel / 8);  // filter distance in bytes
  std::string raw((stride + 1) * height, '\0');
  uLongf raw_size = static_cast<uLongf>(raw.size());
  // Data too long for the buffer makes uncompress fail; data too short succeeds, so the size
  // comparison has to catch it.
  if (uncompress(reinterpret_cast<Bytef*>(raw.data()), &raw_size,
                 reinterpret_cast<const Bytef*>(compressed.data()), static_cast<uLong>(compressed.size())) != Z_OK ||
      raw_size != raw.size())
    return Fail("PNG image data is damaged");

  // The row above the first counts as all zeros, which the up, average and Paeth filters rely on.
  std::vector<std::uint8_t> prev(stride, 0), row(stride, 0);
  GrayImage image(width, height);
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::size_t base = y * (stride + 1);
    const auto filter = static_cast<unsigned char>(raw[base]);
    for (std::size_t i = 0; i < stride; ++i) {
      const int x = static_cast<unsigned char>(raw[base + 1 + i]);
      // Left, above and above-left, all already unfiltered. They lie a whole pixel away, so RGB
      // bytes look back three; pixels under a byte wide look back one byte.
      const int a = i >= step ? row[i - step] : 0, b = prev[i], c = i >= step ? prev[i - step] : 0;
      int v = 0;
      switch (filter) {
        case 0: v = x; break;
        case 1: v = x + a; break;
        case 2: v = x + b; break;
        case 3: v = x + (a + b) / 2; break;
        case 4: v = x + paeth(a, b, c); break;
        default: return Fail("unknown PNG row filter");
      }
      row[i] = static_cast<std::uint8_t>(v & 0xFF);
    }
    for (std::uint32_t x = 0; x < width; ++x) {
      std::uint8_t grey = 0;
      if (channels == 1) {
        const std::size_t bit = static_cast<std::size_t>(x) * depth;
        // Samples are packed from the high bits down. At depth 2, pixel 5 starts at bit 10: byte
        // 1, shifted right by 4, masked with 3.
        const unsigned sample = (row[bit / 8] >> (8 - depth - bit % 8)) & ((1u << depth) - 1);
        if (colour == 3) {
          if (sample >= palette.size()) return Fail("PNG palette index out of range");
          const auto& p = palette[sample];
          grey = static_cast<std::uint8_t>((p[0] + p[1] + p[2]) / 3);
        } else {
          // Stretches the sample to the full range: at depth 2 the values 0 to 3 become 0, 85, 170
          // and 255.
          grey = static_cast<std::uint8_t>(sample * 255 / ((1u << depth) - 1));
        }
      } else {
        const std::uint8_t* p = row.data() + static_cast<std::size_t>(x) * channels;
        grey = static_cast<std::uint8_t>((p[0] + p[1] + p[2]) / 3);
        // Alpha 0 gives 255 whatever the colour; black at alpha 128 gives 127.
        if (channels == 4) grey = static_cast<std::uint8_t>(255 - (255 - grey) * p[3] / 255);  // over white
      }
      image.at(x, y) = grey;
    }
    // The new row buffer holds stale bytes, but each is overwritten before the filters look at it.
    std::swap(prev, row);
  }
  return image;
}

}  // namespace escpos_tools
