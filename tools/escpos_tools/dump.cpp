/*
 * Turns a printer byte stream into text, one line for each command that parse() returns and in the
 * same order. dump_lines switches on the command's kind, words its parameters with the small
 * helpers above it and puts the offset in front. The code page is the only state carried from one
 * command to the next: initialise and code page commands set it, and later text is decoded with
 * it.
 */
#include "escpos_tools/dump.hpp"

#include <fmt/format.h>

#include "pos_core/base/utf8.hpp"

namespace escpos_tools {

namespace {

using pos_core::escpos::Codepage;

// The limit counts input bytes, not characters written: 200 bytes are shown in full, and a 201st
// gives the dots instead. Quotes and backslashes are escaped so the end of the text stays clear.
// Without a page, bytes from 0x80 up appear as hex.
std::string quoted(const std::vector<std::uint8_t>& bytes, std::optional<Codepage> page, std::size_t limit = 200) {
  std::string out = "\"";
  std::size_t n = 0;
  for (std::uint8_t b : bytes) {
    if (n++ == limit) {
      out += "...";
      break;
    }
    std::optional<char32_t> c;
    if (b >= 0x20 && b < 0x7F)
      c = b;
    else if (b >= 0x80 && page)
      c = pos_core::escpos::decode(*page, b);
    if (c && *c != '"' && *c != '\\')
      pos_core::utf8::append(out, *c);
    else if (c)
      out += std::string("\\") + static_cast<char>(*c);
    else
      out += fmt::format("\\x{:02X}", b);
  }
  return out + "\"";
}

std::string hex(const std::vector<std::uint8_t>& bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size() && i < 16; ++i) out += fmt::format("{}{:02X}", i ? " " : "", bytes[i]);
  if (bytes.size() > 16) out += " ...";
  return out;
}

// The parameter may be the number or its ASCII digit, so 1 and 49 both mean centre.
const char* align_name(unsigned n) {
  switch (n) {
    case 0: case '0': return "left";
    case 1: case '1': return "centre";
    case 2: case '2': return "right";
    default: return "unknown";
  }
}

const char* level_name(unsigned n) {
  switch (n) {
    case 0x30: return "L";
    case 0x31: return "M";
    case 0x32: return "Q";
    case 0x33: return "H";
    default: return "unknown";
  }
}

}  // namespace

std::vector<std::string> dump_lines(std::span<const std::uint8_t> stream) {
  std::vector<std::string> lines;
  std::optional<Codepage> page = Codepage::Cp437;
  for (const Command& c : parse(stream)) {
    std::string what;
    switch (c.op) {
      case Op::Text:
        what = fmt::format("text {} ({} bytes)", quoted(c.data, page), c.data.size());
        break;
      case Op::LineFeed: what = "LF"; break;
      case Op::Init:
        page = Codepage::Cp437;
        what = "ESC @  initialise";
        break;
      case Op::Align: what = fmt::format("ESC a {}  align {}", c.arg, align_name(c.arg)); break;
      case Op::Bold: what = fmt::format("ESC E {}  bold {}", c.arg, c.arg & 1 ? "on" : "off"); break;
      // The remainder treats 48, the ASCII digit 0, like 0: both are off, while 49 leaves 1 and is
      // on.
      case Op::Underline: what = fmt::format("ESC - {}  underline {}", c.arg, c.arg % 48 ? "on" : "off"); break;
      case Op::Feed: what = fmt::format("ESC d {}  feed {} lines", c.arg, c.arg); break;
      case Op::Codepage:
        // An unknown number leaves the page empty, so high bytes in later text show as hex until
        // another page is chosen or the printer is initialised.
        page = epson_codepage(c.arg);
        what = fmt::format("ESC t {}  code page {}", c.arg,
                           page ? std::string(pos_core::escpos::codepage_name(*page)) : std::string("unknown"));
        break;
      case Op::Pulse:
        // Pulse times come in units of 2 ms: 25 is shown as 50 ms.
        what = fmt::format("ESC p {} {} {}  drawer pulse, pin {}, {} ms on, {} ms off", c.arg, c.args[0], c.args[1],
                           c.arg & 1 ? 5 : 2, c.args[0] * 2, c.args[1] * 2);
        break;
      case Op::Size:
        what = fmt::format("GS ! 0x{:02X}  width x{}, height x{}", c.arg, ((c.arg >> 4) & 7) + 1, (c.arg & 7) + 1);
        break;
      case Op::Cut:
        // An argument is present only in the form that feeds before it cuts; the plain form has
        // none to read.
        what = c.args.empty() ? fmt::format("GS V {}  cut ({})", c.arg, c.arg % 48 ? "partial" : "full")
                              : fmt::format("GS V {} {}  feed {} dots and cut", c.arg, c.args[0], c.args[0]);
        break;
      case Op::Raster:
        what = fmt::format("GS v 0 {}  raster band {}x{} dots ({} bytes x {} rows)", c.arg, c.width_bytes * 8, c.rows,
                           c.width_bytes, c.rows);
        break;
      case Op::QrModel: what = fmt::format("GS ( k  QR model {}", c.arg == 0x32 ? "2" : c.arg == 0x31 ? "1" : "?"); break;
      case Op::QrModule: what = fmt::format("GS ( k  QR module {} dots", c.arg); break;
      case Op::QrLevel: what = fmt::format("GS ( k  QR level {}", level_name(c.arg)); break;
      case Op::QrStore:
        // QR data is given no page, so its high bytes stay visible as hex.
        what = fmt::format("GS ( k  QR store {} bytes {}", c.data.size(), quoted(c.data, std::nullopt, 80));
        break;
      case Op::QrPrint: what = "GS ( k  QR print"; break;
      case Op::QrOther: what = fmt::format("GS ( k  QR function {}", c.arg); break;
      case Op::Status: what = fmt::format("DLE EOT {}  status request", c.arg); break;
      case Op::Unknown:
        what = fmt::format("unknown {}{}", hex(c.data), c.truncated ? " (cut off by the end of the stream)" : "");
        break;
    }
    lines.push_back(fmt::format("{:06X}  {}", c.offset, what));
  }
  return lines;
}

}  // namespace escpos_tools
