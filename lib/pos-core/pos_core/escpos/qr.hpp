// QR code symbols for receipts, drawn by the QR encoder (qrcodegen).
//
// `encode_qr` makes a standard QR code (model 2, versions 1 to 40) of a byte
// string at a fixed error-correction level (never raised): the smallest
// version that holds the data, numeric or alphanumeric mode when every byte
// allows it and byte mode otherwise, the mask chosen by the encoder. Data that
// does not fit version 40 at the level fails with the text "data too long".
// The document builder (builder.hpp) turns a symbol into a raster image, or
// sends the data to printers that draw QR codes themselves.
//
// Pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "pos_core/base/error.hpp"

namespace pos_core::escpos {

// The error-correction level; the numbers are those of GS ( k function 069 less 0x30.
enum class QrLevel : std::uint8_t { L = 0, M = 1, Q = 2, H = 3 };

struct QrSymbol {
  int size = 0;                      // modules per side, 21 to 177
  std::vector<std::uint8_t> dark;    // size * size entries, row by row, 1 = dark

  bool at(int x, int y) const { return dark[static_cast<std::size_t>(y) * size + x] != 0; }
};

// The symbol, or a Validation error whose text is the encoder's ("data too long").
Result<QrSymbol> encode_qr(std::span<const std::uint8_t> data, QrLevel level);

}  // namespace pos_core::escpos
