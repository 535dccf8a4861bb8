/*
 * Tests QR printing along both of its paths: the command bytes sent to a printer that draws the
 * code itself, and the raster image sent to one that does not. For the image path, `drawn` makes a
 * profile without native QR, `data_for` finds data giving a wanted symbol size, and `bands` turns
 * the job's bytes back into pixels that can be measured. Failing calls must leave the job at the
 * two bytes it starts with. `encode_qr` is also tested directly.
 */
#include "pos_core/escpos/qr.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pos_core/escpos/builder.hpp"

namespace pos_core::escpos {
namespace {

std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

// EXPECT is used because ASSERT returns without a value and so cannot stand in a function that
// returns one.
EscPos job_for(PrinterProfile p) {
  auto job = EscPos::make(std::move(p));
  EXPECT_TRUE(job.has_value());
  return std::move(*job);
}

// Turning `native_qr` off is what sends the job down the image path; the width is set by each
// test.
PrinterProfile drawn(std::uint16_t dots) {
  PrinterProfile p = preset_58();
  p.dots = dots;
  p.native_qr = false;
  return p;
}

// The picture carried by consecutive GS v 0 bands starting at `at`.
struct Picture {
  std::uint32_t width = 0, height = 0;
  std::vector<std::vector<bool>> rows;
  // Leftmost and rightmost black columns, and the black run's top.
  std::uint32_t left() const {
    // The search starts at `width`, one past the last column, so an all-white picture answers
    // `width`.
    std::uint32_t best = width;
    for (const auto& r : rows)
      for (std::uint32_t x = 0; x < width; ++x)
        if (r[x]) best = std::min(best, x);
    return best;
  }
};

// Reads bands until the bytes stop looking like a band header, so whatever follows the image is
// ignored. If there is no band at `at`, the picture is empty with width 0.
Picture bands(const Bytes& b, std::size_t at) {
  Picture p;
  while (at + 8 <= b.size() && b[at] == 0x1D && b[at + 1] == 0x76) {
    // Both counts are two bytes, low byte first, and the width is in bytes: 48 and 0 mean 48 * 8 =
    // 384 dots.
    const std::uint32_t row_bytes = b[at + 4] | (b[at + 5] << 8), rows = b[at + 6] | (b[at + 7] << 8);
    p.width = row_bytes * 8;
    for (std::uint32_t y = 0; y < rows; ++y) {
      std::vector<bool> row(p.width);
      // The highest bit is the leftmost dot: column 10 is in byte 1 under the mask 0x80 >> 2 =
      // 0x20.
      for (std::uint32_t x = 0; x < p.width; ++x) row[x] = b[at + 8 + y * row_bytes + x / 8] & (0x80 >> (x % 8));
      p.rows.push_back(std::move(row));
    }
    // Steps over the 8 header bytes and the dots: a band of 128 rows at 48 bytes takes 8 + 6144 =
    // 6152 bytes.
    at += 8 + static_cast<std::size_t>(row_bytes) * rows;
  }
  p.height = static_cast<std::uint32_t>(p.rows.size());
  return p;
}

// Data that the encoder puts in a symbol of `modules` modules at the level
// (byte mode: lower-case letters); the size grows with the length, so a
// binary search finds the shortest such data.
std::string data_for(int modules, QrLevel level) {
  // A length that reaches the size stays in the range as `hi`, and one that does not is dropped
  // with `mid + 1`, so the range shrinks on each round and ends with `lo == hi`.
  std::size_t lo = 1, hi = kMaxQrBytes;
  while (lo < hi) {
    const std::size_t mid = (lo + hi) / 2;
    auto s = encode_qr(bytes_of(std::string(mid, 'q')), level);
    if (s && s->size >= modules)
      hi = mid;
    else
      lo = mid + 1;
  }
  return std::string(lo, 'q');
}

TEST(Qr, NativeSequence) {
  EscPos job = job_for(preset_80());
  ASSERT_TRUE(job.qr(std::string_view("ABC"), {Align::Center, QrLevel::M, 6}));
  // The two bytes after 0x6B count what follows them, low byte first: storing ABC sends 0x31 0x50
  // 0x30 and three data bytes, hence 6.
  const Bytes expect = {0x1B, 0x40,                                                  // ESC @
                        0x1B, 0x61, 0x01,                                            // centre
                        0x1D, 0x28, 0x6B, 0x04, 0x00, 0x31, 0x41, 0x32, 0x00,        // model 2
                        0x1D, 0x28, 0x6B, 0x03, 0x00, 0x31, 0x43, 0x06,              // module 6
                        0x1D, 0x28, 0x6B, 0x03, 0x00, 0x31, 0x45, 0x31,              // level M
                        0x1D, 0x28, 0x6B, 0x06, 0x00, 0x31, 0x50, 0x30, 0x41, 0x42, 0x43,  // store
                        0x1D, 0x28, 0x6B, 0x03, 0x00, 0x31, 0x51, 0x30,              // print
                        0x1B, 0x61, 0x00};                                           // back to left
  EXPECT_EQ(job.bytes(), expect);
  EXPECT_EQ(job.current_align(), Align::Left);
}

TEST(Qr, NativeClampsTheModuleAndKeepsTheAlignment) {
  struct Case {
    std::uint8_t module, sent;
    QrLevel level;
    std::uint8_t e;
  };
  // Module sizes outside 1 to 16 are brought to the nearer end: 0 is sent as 1 and 20 as 16.
  for (const Case& c : {Case{0, 1, QrLevel::L, 0x30}, Case{20, 16, QrLevel::Q, 0x32}, Case{16, 16, QrLevel::H, 0x33}}) {
    EscPos job = job_for(preset_80());
    job.align(Align::Right);
    ASSERT_TRUE(job.qr(std::string_view("x"), {Align::Left, c.level, c.module}));
    const Bytes& b = job.bytes();
    // The offset skips the start and the `align` call (5 bytes), the alignment set for the symbol
    // (3) and the model command (9); the size is byte 7 of the command after that. The level,
    // checked next, sits one 8-byte command further on.
    EXPECT_EQ(b[5 + 3 + 9 + 7], c.sent);
    EXPECT_EQ(b[5 + 3 + 9 + 8 + 7], c.e);
    // The job was right-aligned before the call, so its last command must put that back, not left.
    EXPECT_EQ(Bytes(b.end() - 3, b.end()), (Bytes{0x1B, 0x61, 0x02}));
    EXPECT_EQ(job.current_align(), Align::Right);
  }
}

TEST(Qr, DataLength) {
  for (bool native : {true, false}) {
    PrinterProfile p = native ? preset_80() : drawn(576);
    EscPos job = job_for(p);
    EXPECT_EQ(job.qr(std::string_view(""), {}).error(), error::validation("QR data must be 1 to 2953 bytes"));
    EXPECT_EQ(job.qr(std::string(2954, 'q'), {}).error(), error::validation("QR data must be 1 to 2953 bytes"));
    EXPECT_EQ(job.bytes().size(), 2u);  // nothing appended
    EXPECT_TRUE(job.qr(std::string_view("q"), {}));
    // With its quiet zone a version 40 symbol is 177 + 8 = 185 modules wide, so it also fits the
    // 576 dots of the drawn path.
    EXPECT_TRUE(job.qr(std::string(2953, 'q'), {Align::Center, QrLevel::L, 6}));  // version 40 holds 2953 bytes at L
  }
}

TEST(Qr, TooLongForTheLevel) {
  EscPos job = job_for(drawn(576));
  // 2953 bytes pass the length check, but level H leaves less room for data than L, so here it is
  // the encoder that refuses.
  auto r = job.qr(std::string(2953, 'q'), {Align::Center, QrLevel::H, 6});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), error::validation("QR code: data too long"));
  EXPECT_EQ(job.bytes().size(), 2u);
}

TEST(Qr, EncoderAnswers) {
  auto small = encode_qr(bytes_of("ABC"), QrLevel::M);
  ASSERT_TRUE(small.has_value());
  EXPECT_EQ(small->size, 21);
  // The finder pattern's corner modules are dark.
  EXPECT_TRUE(small->at(0, 0));
  // The symbol is 21 modules wide, so 20 is the last column or row. The fourth corner has no
  // finder pattern and is not checked.
  EXPECT_TRUE(small->at(20, 0));
  EXPECT_TRUE(small->at(0, 20));
  // Digits and upper-case text use the denser modes: 41 digits fit version 1 at L.
  EXPECT_EQ(encode_qr(bytes_of(std::string(41, '7')), QrLevel::L)->size, 21);
  // The same length is tried in both cases: 25 capitals fit version 1 in alphanumeric mode, while
  // 25 small letters need byte mode and so version 2, with 25 modules a side.
  EXPECT_EQ(encode_qr(bytes_of(std::string(25, 'Z')), QrLevel::L)->size, 21);
  EXPECT_EQ(encode_qr(bytes_of(std::string(25, 'z')), QrLevel::L)->size, 25);
  // Bytes of any value, NUL included.
  const std::vector<std::uint8_t> binary = {0x00, 0xFF, 0x10, 0x00};
  EXPECT_TRUE(encode_qr(binary, QrLevel::H).has_value());
}

struct ImageCase {
  const char* name;
  std::uint16_t dots;
  int modules;
  std::uint8_t module;
  std::uint32_t side, x;  // the drawn symbol's size and left edge, quiet zone included
};
void PrintTo(const ImageCase& c, std::ostream* os) { *os << c.name; }

class QrImage : public ::testing::TestWithParam<ImageCase> {};

TEST_P(QrImage, ScaledAndCentred) {
  const ImageCase& c = GetParam();
  const std::string data = data_for(c.modules, QrLevel::M);
  // Confirms the search result first, so that a wrong symbol size is not mistaken for a drawing
  // error.
  ASSERT_EQ(encode_qr(bytes_of(data), QrLevel::M)->size, c.modules);
  EscPos job = job_for(drawn(c.dots));
  ASSERT_TRUE(job.qr(data, {Align::Center, QrLevel::M, c.module}));
  // The image must start right after the two opening bytes; anything placed in between gives an
  // empty picture.
  const Picture pic = bands(job.bytes(), 2);
  EXPECT_EQ(pic.width, c.dots);
  EXPECT_EQ(pic.height, c.side);
  // The quiet zone is white: the first dark module starts 4 modules in.
  const std::uint32_t scale = c.side / static_cast<std::uint32_t>(c.modules + 8);
  // For Version10On384 the scale is 325 / 65 = 5, so the first dark column is 29 + 4 * 5 = 49.
  EXPECT_EQ(pic.left(), c.x + 4 * scale);
  EXPECT_TRUE(pic.rows[4 * scale][c.x + 4 * scale]);
  EXPECT_FALSE(pic.rows[4 * scale - 1][c.x + 4 * scale]);
  EXPECT_EQ(job.current_align(), Align::Left);  // the image path leaves the alignment alone
}

// Size 6 is asked for throughout and lowered where the paper is too narrow: 65 * 6 = 390 exceeds
// 384, so 5 is used and the side is 325. The left edge is half of what remains, rounded down: (384
// - 325) / 2 = 29.
INSTANTIATE_TEST_SUITE_P(
    Paper, QrImage,
    ::testing::Values(ImageCase{"Version10On384", 384, 57, 6, 325, 29},  // 65 x 5
                      ImageCase{"Version40On384", 384, 177, 6, 370, 7},  // 185 x 2
                      ImageCase{"Version1On176", 176, 21, 6, 174, 1},    // 29 x 6
                      ImageCase{"Version37On176", 176, 165, 6, 173, 1}), // 173 x 1
    [](const auto& info) { return std::string(info.param.name); });

TEST(Qr, TooLargeForNarrowPaper) {
  // 169 modules and the quiet zone make 177, one dot more than the paper has even at one dot a
  // module.
  const std::string data = data_for(169, QrLevel::M);
  EscPos job = job_for(drawn(176));
  auto r = job.qr(data, {Align::Center, QrLevel::M, 6});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), error::validation("The QR code is too large for this paper"));
  EXPECT_EQ(job.bytes().size(), 2u);
}

TEST(Qr, ImageAlignment) {
  const std::string data = "ABC";  // 21 modules, 29 with the quiet zone
  // On the right the edge is 384 - 174 = 210, and the first dark column is 24 dots further in, at
  // 234.
  for (auto [a, x] : {std::pair{Align::Left, 0u}, std::pair{Align::Right, 384u - 29u * 6u}}) {
    EscPos job = job_for(drawn(384));
    ASSERT_TRUE(job.qr(data, {a, QrLevel::M, 6}));
    EXPECT_EQ(bands(job.bytes(), 2).left(), x + 4 * 6);
  }
}

}  // namespace
}  // namespace pos_core::escpos

namespace pos_core::escpos {
namespace {

TEST(Qr, NativeModuleFitsThePaper) {
  const std::string data = data_for(65, QrLevel::M);  // 65 modules: 390 dots at size 6
  struct Case {
    PrinterProfile profile;
    std::uint8_t sent;
  };
  // 384 dots hold 65 modules at 5 dots each (325); 576 dots have room for the 6 asked for.
  for (const Case& c : {Case{preset_58(), 5}, Case{preset_80(), 6}}) {
    EscPos job = job_for(c.profile);
    ASSERT_TRUE(job.qr(data, {Align::Center, QrLevel::M, 6}));
    EXPECT_EQ(job.bytes()[2 + 3 + 9 + 7], c.sent) << c.profile.dots;
  }
}

}  // namespace
}  // namespace pos_core::escpos
