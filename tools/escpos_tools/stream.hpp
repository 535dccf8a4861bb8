// Reading an ESC/POS byte stream back into commands, for the dump and the
// preview tools.
//
// `parse` splits a stream into the commands the till writes (and the few a
// reviewer meets besides): text runs (bytes 0x20 and up), LF, ESC @, ESC a,
// ESC E, ESC -, ESC d, ESC t, ESC p, GS !, GS V, GS v 0 raster bands, the
// GS ( k QR functions and DLE EOT. Anything else becomes an Unknown command
// of the bytes it starts with; a command cut off by the end of the stream is
// an Unknown marked truncated. Never fails and never reads past the end.
//
// `epson_codepage` maps an ESC t number to the page it selects on Epson
// printers (0 cp437, 2 cp850, 16 cp1252, 17 cp866, 19 cp858).
//
// Pure functions; safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "pos_core/escpos/codepage.hpp"

namespace escpos_tools {

enum class Op {
  Text,       // data: the bytes of the run
  LineFeed,
  Init,       // ESC @
  Align,      // ESC a n
  Bold,       // ESC E n
  Underline,  // ESC - n
  Feed,       // ESC d n
  Codepage,   // ESC t n
  Pulse,      // ESC p m t1 t2
  Size,       // GS ! n
  Cut,        // GS V m [n]
  Raster,     // GS v 0 m: arg mode, width_bytes, rows, data
  QrModel,    // GS ( k fn 65: arg the model byte (0x32 model 2)
  QrModule,   // fn 67: arg dots
  QrLevel,    // fn 69: arg 0x30 + level
  QrStore,    // fn 80: data
  QrPrint,    // fn 81
  QrOther,    // another GS ( k function
  Status,     // DLE EOT n
  Unknown,    // data: the bytes; truncated when the stream ended inside a command
};

struct Command {
  Op op = Op::Unknown;
  std::size_t offset = 0;          // of the command's first byte
  std::size_t length = 0;          // bytes the command takes in the stream
  unsigned arg = 0;
  std::vector<unsigned> args;      // further parameters (ESC p, GS V)
  std::uint32_t width_bytes = 0;   // raster
  std::uint32_t rows = 0;          // raster
  std::vector<std::uint8_t> data;  // text bytes, raster rows, QR data, unknown bytes
  bool truncated = false;
};

std::vector<Command> parse(std::span<const std::uint8_t> stream);

std::optional<pos_core::escpos::Codepage> epson_codepage(unsigned number);

}  // namespace escpos_tools
