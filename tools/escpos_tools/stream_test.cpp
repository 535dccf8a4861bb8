/*
 * Checks that parse recovers the commands the builder wrote, reads raster headers and marks
 * cut-off input, and that epson_codepage maps numbers to pages. The round trip gives one builder
 * job to both parse and dump_lines, so command i and dump line i describe the same bytes. Two
 * further tests rest on one rule: the lengths of the parsed commands add up to the size of the
 * stream.
 */
#include "escpos_tools/stream.hpp"

#include <gtest/gtest.h>

#include "escpos_tools/dump.hpp"
#include "pos_core/escpos/builder.hpp"

namespace escpos_tools {
namespace {

using pos_core::escpos::Bytes;

TEST(Stream, ReadsBackWhatTheBuilderWrites) {
  auto job = pos_core::escpos::EscPos::make(pos_core::escpos::preset_80());
  ASSERT_TRUE(job.has_value());
  job->align(pos_core::escpos::Align::Center);
  job->size(2);
  ASSERT_TRUE(job->line("Café"));
  job->normal();
  auto bitmap = pos_core::escpos::Bitmap::make(16, 3);
  bitmap->set(0, 0);
  ASSERT_TRUE(job->image(*bitmap));
  ASSERT_TRUE(job->qr(std::string_view("ABC"), {}));
  job->raw(Bytes{0x1B, 0x70, 0x00, 0x19, 0xFA});
  job->cut();
  const Bytes bytes = std::move(*job).into_bytes();

  std::vector<Op> ops;
  for (const Command& c : parse(bytes)) ops.push_back(c.op);
  // One line() call yields Text, Codepage, Text: the page is selected only when the é is reached.
  // The closing cut() accounts for both Feed and Cut.
  const std::vector<Op> expect = {Op::Init,  Op::Align, Op::Size, Op::Text, Op::Codepage, Op::Text,   Op::LineFeed,
                                  Op::Size,  Op::Bold,  Op::Underline, Op::Align, Op::Raster, Op::Align,
                                  Op::QrModel, Op::QrModule, Op::QrLevel, Op::QrStore, Op::QrPrint, Op::Align,
                                  Op::Pulse, Op::Feed, Op::Cut};
  EXPECT_EQ(ops, expect);

  const std::vector<std::string> lines = dump_lines(bytes);
  ASSERT_EQ(lines.size(), expect.size());
  EXPECT_EQ(lines[0], "000000  ESC @  initialise");
  // Offsets are in hex and sum the lengths before them: 2 bytes of ESC @ plus 3 of ESC a give 5.
  EXPECT_EQ(lines[2], "000005  GS ! 0x11  width x2, height x2");
  EXPECT_EQ(lines[3], "000008  text \"Caf\" (3 bytes)");
  EXPECT_EQ(lines[4], "00000B  ESC t 0  code page cp437");
  EXPECT_EQ(lines[5], "00000E  text \"é\" (1 bytes)");
  // substr(8) drops the six offset digits and two spaces, so a length change earlier in the job
  // leaves these checks alone.
  EXPECT_EQ(lines[11].substr(8), "GS v 0 0  raster band 16x3 dots (2 bytes x 3 rows)");
  EXPECT_EQ(lines[14].substr(8), "GS ( k  QR module 6 dots");
  EXPECT_EQ(lines[15].substr(8), "GS ( k  QR level M");
  EXPECT_EQ(lines[16].substr(8), "GS ( k  QR store 3 bytes \"ABC\"");
  // Pulse times count in units of 2 ms: 0x19 is 25, so 50 ms.
  EXPECT_EQ(lines[19].substr(8), "ESC p 0 25 250  drawer pulse, pin 2, 50 ms on, 500 ms off");
  EXPECT_EQ(lines[20].substr(8), "ESC d 4  feed 4 lines");
  EXPECT_EQ(lines[21].substr(8), "GS V 1  cut (partial)");
}

TEST(Stream, RasterBandData) {
  // Width and row count are low byte first: 02 00 and 02 00 mean 2 x 2 = 4 data bytes.
  const Bytes bytes = {0x1D, 0x76, 0x30, 0x00, 0x02, 0x00, 0x02, 0x00, 0xAA, 0xBB, 0xCC, 0xDD};
  const auto cmds = parse(bytes);
  ASSERT_EQ(cmds.size(), 1u);
  EXPECT_EQ(cmds[0].width_bytes, 2u);
  EXPECT_EQ(cmds[0].rows, 2u);
  EXPECT_EQ(cmds[0].data, (std::vector<std::uint8_t>{0xAA, 0xBB, 0xCC, 0xDD}));
}

TEST(Stream, CutOffAndUnknownCommands) {
  struct Case {
    Bytes bytes;
    bool truncated;
  };
  // The raster case announces 16 x 16 = 256 bytes and holds 2; the GS ( k case announces 16 and
  // holds 1.
  for (const Case& c : {Case{{0x1B}, true}, Case{{0x1B, 0x61}, true}, Case{{0x1D, 0x76, 0x30, 0x00, 0x10, 0x00, 0x10, 0x00, 1, 2}, true},
                        Case{{0x1D, 0x28, 0x6B, 0x10, 0x00, 0x31}, true}, Case{{0x1B, 0x7A}, false},
                        Case{{0x07}, false}}) {
    const auto cmds = parse(c.bytes);
    ASSERT_FALSE(cmds.empty());
    EXPECT_EQ(cmds[0].op, Op::Unknown);
    EXPECT_EQ(cmds[0].truncated, c.truncated);
    std::size_t total = 0;
    for (const Command& cmd : cmds) total += cmd.length;
    EXPECT_EQ(total, c.bytes.size());  // every byte is accounted for once
  }
}

TEST(Stream, AnyBytesParseToTheirFullLength) {
  // A deterministic scramble of command bytes, parameters and text.
  Bytes bytes;
  std::uint32_t state = 12345;
  for (int i = 0; i < 20000; ++i) {
    state = state * 1103515245 + 12345;
    // The top byte is used because the low bits of such a generator repeat after short cycles.
    const std::uint8_t pick = static_cast<std::uint8_t>(state >> 24);
    bytes.push_back(pick % 5 == 0 ? 0x1B : pick % 7 == 0 ? 0x1D : pick);
  }
  std::size_t total = 0;
  for (const Command& c : parse(bytes)) total += c.length;
  EXPECT_EQ(total, bytes.size());
  EXPECT_FALSE(dump_lines(bytes).empty());
}

TEST(Stream, EpsonCodepageNumbers) {
  using pos_core::escpos::Codepage;
  EXPECT_EQ(epson_codepage(0), Codepage::Cp437);
  EXPECT_EQ(epson_codepage(2), Codepage::Cp850);
  EXPECT_EQ(epson_codepage(16), Codepage::Cp1252);
  EXPECT_EQ(epson_codepage(17), Codepage::Cp866);
  EXPECT_EQ(epson_codepage(19), Codepage::Cp858);
  EXPECT_FALSE(epson_codepage(1).has_value());
}

}  // namespace
}  // namespace escpos_tools
