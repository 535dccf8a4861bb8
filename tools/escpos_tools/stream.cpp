/*
 * Splits a printer byte stream into commands without drawing or judging them. A single reader
 * moves through the bytes, picks a branch from the lead byte and, after ESC or GS, from the
 * second, then checks that the whole command is present before taking it. Bytes it cannot name
 * become Unknown commands, so the results cover the stream end to end in order, and damaged input
 * yields commands rather than an error.
 */
#include "escpos_tools/stream.hpp"

#include <algorithm>

#include "pos_core/escpos/profile.hpp"

namespace escpos_tools {

namespace {

constexpr std::uint8_t LF = 0x0A, ESC = 0x1B, GS = 0x1D, DLE = 0x10;

// at() does not check its range, so each branch tests left() first. Every call of next() consumes
// at least one byte, which is what ends the loop in run().
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> s) : s_(s) {}

  std::vector<Command> run() {
    std::vector<Command> out;
    while (pos_ < s_.size()) out.push_back(next());
    return out;
  }

 private:
  std::size_t left() const { return s_.size() - pos_; }
  std::uint8_t at(std::size_t k) const { return s_[pos_ + k]; }

  Command take(Op op, std::size_t len, unsigned arg = 0) {
    Command c;
    c.op = op;
    c.offset = pos_;
    c.length = len;
    c.arg = arg;
    // After this, at() counts from the next command. Parameters must therefore be read before the
    // call, as its argument, or through c.offset afterwards.
    pos_ += len;
    return c;
  }

  // Keeps the raw bytes for the caller. The truncated flag separates a command cut off by the end
  // of the stream from one that is merely not recognised.
  Command unknown(std::size_t len, bool truncated) {
    len = std::min(len, left());
    Command c = take(Op::Unknown, len);
    c.data.assign(s_.begin() + static_cast<std::ptrdiff_t>(c.offset),
                  s_.begin() + static_cast<std::ptrdiff_t>(c.offset + len));
    c.truncated = truncated;
    return c;
  }

  // A command of `len` bytes whose last byte is its parameter.
  Command with_param(Op op, std::size_t len) {
    if (left() < len) return unknown(left(), true);
    return take(op, len, at(len - 1));
  }

  Command next() {
    const std::uint8_t b = at(0);
    if (b == LF) return take(Op::LineFeed, 1);
    if (b >= 0x20) {
      // Bytes from 0x80 up count as text too, and a whole run becomes one command. Decoding them
      // needs the selected code page and is left to the caller.
      std::size_t n = 0;
      while (n < left() && at(n) >= 0x20) ++n;
      Command c = take(Op::Text, n);
      c.data.assign(s_.begin() + static_cast<std::ptrdiff_t>(c.offset),
                    s_.begin() + static_cast<std::ptrdiff_t>(c.offset + n));
      return c;
    }
    if (b == ESC) return escape();
    if (b == GS) return group();
    if (b == DLE) {
      if (left() < 2) return unknown(1, true);
      if (at(1) == 0x04) return with_param(Op::Status, 3);
    }
    return unknown(1, false);
  }

  Command escape() {
    if (left() < 2) return unknown(1, true);
    switch (at(1)) {
      case '@': return take(Op::Init, 2);
      case 'a': return with_param(Op::Align, 3);
      case 'E': return with_param(Op::Bold, 3);
      case '-': return with_param(Op::Underline, 3);
      case 'd': return with_param(Op::Feed, 3);
      case 't': return with_param(Op::Codepage, 3);
      case 'p': {
        if (left() < 5) return unknown(left(), true);
        Command c = take(Op::Pulse, 5, at(2));
        c.args = {s_[c.offset + 3], s_[c.offset + 4]};
        return c;
      }
      // The length of an unlisted command is not known, so just its two bytes are taken; any
      // parameters after them are read as fresh input.
      default: return unknown(2, false);
    }
  }

  Command group() {
    if (left() < 2) return unknown(1, true);
    switch (at(1)) {
      case '!': return with_param(Op::Size, 3);
      case 'V': {
        if (left() < 3) return unknown(left(), true);
        const std::uint8_t m = at(2);
        if (m == 65 || m == 66) {  // cut after feeding n dots
          if (left() < 4) return unknown(left(), true);
          Command c = take(Op::Cut, 4, m);
          c.args = {s_[c.offset + 3]};
          return c;
        }
        return take(Op::Cut, 3, m);
      }
      case 'v': return raster();
      case '(': return function();
      default: return unknown(2, false);
    }
  }

  Command raster() {
    if (left() < 8) return unknown(left(), true);
    if (at(2) != '0') return unknown(3, false);
    // Low byte first: 48 00 in hex is 72 bytes, or 576 dots.
    const std::uint32_t width_bytes = at(4) | (at(5) << 8);
    const std::uint32_t rows = at(6) | (at(7) << 8);
    const std::size_t size = static_cast<std::size_t>(width_bytes) * rows;
    // The 8 header bytes were checked above, so the subtraction cannot wrap. A short picture is
    // taken whole as Unknown, which keeps its dots from being read as text.
    if (left() - 8 < size) return unknown(left(), true);
    Command c = take(Op::Raster, 8 + size, at(3));
    c.width_bytes = width_bytes;
    c.rows = rows;
    c.data.assign(s_.begin() + static_cast<std::ptrdiff_t>(c.offset + 8),
                  s_.begin() + static_cast<std::ptrdiff_t>(c.offset + 8 + size));
    return c;
  }

  // GS ( k pL pH cn fn ...: only the QR functions (cn 49) are named.
  Command function() {
    if (left() < 5) return unknown(left(), true);
    if (at(2) != 'k') return unknown(3, false);
    // Counts the bytes after the length field. Setting module size 6 sends 3, 0, 49, 67, 6: body
    // is 3 and the whole command 8 bytes.
    const std::size_t body = at(3) | (at(4) << 8);
    if (left() - 5 < body) return unknown(left(), true);
    const std::size_t len = 5 + body;
    // The size test makes the reads of bytes 5 and 6 valid. The full block is skipped, payload
    // included.
    if (body < 2 || at(5) != 49) {
      Command c = unknown(len, false);
      return c;
    }
    const std::uint8_t fn = at(6);
    const unsigned param = body >= 3 ? at(7) : 0;
    switch (fn) {
      case 65: return take(Op::QrModel, len, param);
      case 67: return take(Op::QrModule, len, param);
      case 69: return take(Op::QrLevel, len, param);
      case 80: {
        Command c = take(Op::QrStore, len);
        // Three body bytes come before the data, so storing five characters has a body of 8. With
        // nothing after them the data stays empty.
        if (body > 3)
          c.data.assign(s_.begin() + static_cast<std::ptrdiff_t>(c.offset + 8),
                        s_.begin() + static_cast<std::ptrdiff_t>(c.offset + len));
        return c;
      }
      case 81: return take(Op::QrPrint, len);
      default: return take(Op::QrOther, len, fn);
    }
  }

  std::span<const std::uint8_t> s_;
  std::size_t pos_ = 0;
};

}  // namespace

std::vector<Command> parse(std::span<const std::uint8_t> stream) { return Reader(stream).run(); }

std::optional<pos_core::escpos::Codepage> epson_codepage(unsigned number) {
  for (const auto& slot : pos_core::escpos::epson_codepages())
    if (slot.number == number) return slot.page;
  // Reached only when the table has no slot 2, so a table entry would win.
  if (number == 2) return pos_core::escpos::Codepage::Cp850;  // not in the standard slots
  return std::nullopt;
}

}  // namespace escpos_tools
